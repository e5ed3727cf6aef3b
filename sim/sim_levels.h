#pragma once
// Level meters of the simulated unit. Each input carries a signal whose level wanders by a seeded
// random walk, one step per level request; outputs mix their routed inputs after the input gains,
// apply their own gain and mutes, and raise their limiter flag while the compressor would act.

#include <array>
#include <cstdint>
#include <random>

#include "link/frame.h"
#include "model/preset_image.h"
#include "model/value_encoding.h"

namespace tessaly::sim {

using unit::kLevelPayloadSize;

// Levels below are in meter dB: 0 is the meter's "+0" mark (the editor shows 20·log10(V·2^-27)
// + 38 there) and also the scale of the compressor threshold.
inline constexpr double kMeterOffsetDb = 38.0;
inline constexpr double kWalkLowDb = -40.0;
inline constexpr double kWalkHighDb = 10.0;
inline constexpr double kWalkStepDb = 3.0;
inline constexpr double kSilenceDb = -120.0;

// Three level bytes in the unit's order (middle, high, low) for a meter-dB value; silence is FF FF FF.
std::array<std::uint8_t, 3> EncodeLevel(double meterDb);

class LevelSource {
  public:
    explicit LevelSource(std::uint32_t seed);
    // The 25-byte level reply for the current program; advances the walk by one step.
    Bytes Next(const PresetImage& img);

  private:
    std::mt19937 rng_;
    std::array<double, kInputs> inputDb_{};
};

}  // namespace tessaly::sim
