#pragma once
// Second-order sections of an output's signal path, designed the way the unit does: the
// bilinear transform prewarped at f0, at a 96 kHz sample rate. Plain C++, no Qt.

#include <array>
#include <cstdint>

namespace tessaly {

inline constexpr double kSampleRate = 96000.0;

enum class FilterKind : std::int32_t {
    Peak = 1,
    LowShelf = 2,
    HighShelf = 3,
    HighPassQ = 4,
    LowPassQ = 5,
    AllPass1 = 7,
    Flat = 10,
    LowPass1 = 11,
    LowPass2 = 12,
    LowPassAB = 13,
    HighPass1 = 14,
    HighPass2 = 15,
    HighPassAB = 16,
    AllPass2 = 17,
};

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
};

// Coefficients of one section. gain in dB, frequency in Hz; a and b are the analogue prototype
// coefficients of the crossover kinds (ignored by the others). A code outside the table is Flat.
Biquad DesignSection(FilterKind kind, double gain, double frequency, double q, float a, float b);

// Band editor type index 0..6 to its kind; anything else is Flat.
FilterKind KindForType(int typeIndex);

// One stage of a crossover design: a first-order section 1/(1 + a s), or a second-order one
// 1/(1 + a s + b s^2) (b = 1 for the plain second-order kinds, whose a is 1/Q).
struct CrossoverStage {
    enum class Order : std::uint8_t { None, First, Second, SecondAB };
    Order order = Order::None;
    float a = 0.0f;
    float b = 0.0f;
};

inline constexpr int kCrossoverStages = 5;
inline constexpr int kHighestSlopeCode = 20;

// Stages of a slope code (1..20; codes 1..10 are the ones the slope lists offer), in the order
// they fill the working slots. A code outside 1..20 has no stages (bypass).
const std::array<CrossoverStage, kCrossoverStages>& CrossoverStages(int slopeCode);

// The section kind of a stage for a high-pass (low-cut) or low-pass (high-cut) crossover.
FilterKind StageKind(CrossoverStage::Order order, bool highPass);

}  // namespace tessaly
