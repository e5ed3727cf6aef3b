#pragma once
// The unit's level reply (code 64) as numbers: eight 24-bit magnitudes, sent middle, high, low, and
// the limiter flags. The meters of the window and the tool's status read it through these.

#include <cstddef>
#include <cstdint>

#include "protocol/codes.h"

namespace tessaly {

using unit::kLevelPayloadSize;
inline constexpr std::size_t kLimiterFlagsAt = 24;

// The 24-bit magnitude of one channel as sent (middle, high, low) to the value the level is taken
// from; FF FF FF is silence.
std::uint32_t LevelValue(std::uint8_t middle, std::uint8_t high, std::uint8_t low);
// 20·log10((v + 1e-6)·2^-27), in dB.
double LevelDb(std::uint32_t v);

}  // namespace tessaly
