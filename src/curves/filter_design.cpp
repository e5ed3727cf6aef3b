/*
 * Computes the coefficients of audio filter sections and holds the stage table of the crossover
 * slopes. DesignSection turns frequency into K and gain into A, then calls the peak and shelf
 * helpers or fills in the coefficients in its own switch. For a crossover, CrossoverStages gives
 * the stages of a slope code, StageKind turns a stage's order into a filter kind, and
 * DesignSection takes that kind with the stage's a and b. No state is kept between calls.
 */
#include "curves/filter_design.h"

#include <cmath>
#include <numbers>

namespace tessaly {

namespace {

// The expressions keep the unit's order of operations, so that a gain of 0 dB gives numerator
// and denominator bit for bit equal, and so a section that is exactly flat.
Biquad Peak(double K, double A, double Q, bool boost) {
    // A is at least 1, because the sign of the gain arrives separately as boost. At the centre
    // frequency only the K / Q terms remain, and their ratio is A. A * K / Q is evaluated as (A *
    // K) / Q, so with A = 1 it has the same bits as K / Q.
    Biquad c;
    if (boost) {
        const double D = 1 + K / Q + K * K;
        c.b0 = (1 + A * K / Q + K * K) / D;
        c.b1 = 2 * (K * K - 1) / D;
        c.b2 = (1 - A * K / Q + K * K) / D;
        c.a1 = c.b1;
        c.a2 = (1 - K / Q + K * K) / D;
    } else {
        // A cut is the boost with numerator and denominator exchanged, so 6 dB of cut undoes 6 dB
        // of boost at the same frequency and Q.
        const double D = 1 + A * K / Q + K * K;
        c.b0 = (1 + K / Q + K * K) / D;
        c.b1 = 2 * (K * K - 1) / D;
        c.b2 = (1 - K / Q + K * K) / D;
        c.a1 = c.b1;
        c.a2 = (1 - A * K / Q + K * K) / D;
    }
    return c;
}

Biquad LowShelf(double K, double A, double Q, bool boost) {
    const double sA = std::sqrt(A);
    Biquad c;
    if (boost) {
        // At DC the coefficient sums are 4 * A * K * K / D over 4 * K * K / D, a gain of A; at
        // Nyquist both alternating sums are 4 / D, a gain of 1.
        const double D = 1 + K / Q + K * K;
        c.b0 = (1 + sA * K / Q + A * K * K) / D;
        c.b1 = 2 * (A * K * K - 1) / D;
        c.b2 = (1 - sA * K / Q + A * K * K) / D;
        c.a1 = 2 * (K * K - 1) / D;
        c.a2 = (1 - K / Q + K * K) / D;
    } else {
        const double D = 1 + sA * K / Q + A * K * K;
        c.b0 = (1 + K / Q + K * K) / D;
        c.b1 = 2 * (K * K - 1) / D;
        c.b2 = (1 - K / Q + K * K) / D;
        c.a1 = 2 * (A * K * K - 1) / D;
        c.a2 = (1 - sA * K / Q + A * K * K) / D;
    }
    return c;
}

Biquad HighShelf(double K, double A, double Q, bool boost) {
    const double sA = std::sqrt(A);
    Biquad c;
    if (boost) {
        // Here A sits on the constant term instead of on K * K, which moves the gain of A to
        // Nyquist and leaves DC at 1.
        const double D = 1 + K / Q + K * K;
        c.b0 = (A + sA * K / Q + K * K) / D;
        c.b1 = 2 * (K * K - A) / D;
        c.b2 = (A - sA * K / Q + K * K) / D;
        c.a1 = 2 * (K * K - 1) / D;
        c.a2 = (1 - K / Q + K * K) / D;
    } else {
        // Numerator and denominator are normalised by different terms; the product is still
        // unity at DC and 1/A at Nyquist.
        const double D1 = A + sA * K / Q + K * K;
        // D2 equals D1 / A. Dividing by it brings the leading denominator coefficient to the 1
        // that Biquad implies.
        const double D2 = 1 + K / (Q * sA) + K * K / A;
        c.b0 = (1 + K / Q + K * K) / D1;
        c.b1 = 2 * (K * K - 1) / D1;
        c.b2 = (1 - K / Q + K * K) / D1;
        c.a1 = 2 * (K * K / A - 1) / D2;
        c.a2 = (1 - K / (Q * sA) + K * K / A) / D2;
    }
    return c;
}

}  // namespace

Biquad DesignSection(FilterKind kind, double gain, double frequency, double q, float a, float b) {
    // K is 1 at 24000 Hz, a quarter of the sample rate, and about 0.0327 at 1000 Hz. The frequency
    // has to stay above 0 and below 48000 Hz, where the tangent has its pole.
    const double K = std::tan(std::numbers::pi * frequency / kSampleRate);
    // Only the size of the gain counts here: +6 dB and -6 dB both give A of about 1.995, and boost
    // tells them apart.
    const double A = std::pow(10.0, std::fabs(gain) / 20.0);
    const bool boost = gain >= 0;
    // Widened before use so that fa / fb below is a double division, not a float one.
    const double fa = a;
    const double fb = b;
    // Starts as a pass-through, so the first-order cases can leave b2 and a2 at zero.
    Biquad c;
    switch (kind) {
        case FilterKind::Peak:
            return Peak(K, A, q, boost);
        case FilterKind::LowShelf:
            return LowShelf(K, A, q, boost);
        case FilterKind::HighShelf:
            return HighShelf(K, A, q, boost);
        case FilterKind::HighPassQ:
        case FilterKind::LowPassQ: {
            // Both kinds share this denominator and have a gain of q at the corner. With K = 1 and
            // q = 0.7071, D is 3.4142, the low-pass b0 is 0.2929, a1 is 0 and a2 is 0.1716.
            const double D = 1 + K / q + K * K;
            if (kind == FilterKind::HighPassQ) {
                c.b0 = 1 / D;
                c.b1 = -2 / D;
                c.b2 = 1 / D;
            } else {
                c.b0 = K * K / D;
                c.b1 = 2 * K * K / D;
                c.b2 = K * K / D;
            }
            c.a1 = 2 * (K * K - 1) / D;
            c.a2 = (1 - K / q + K * K) / D;
            return c;
        }
        case FilterKind::AllPass1: {
            // Magnitude is 1 at every frequency, since numerator and denominator hold the same two
            // values in reverse order, both negated. The output is inverted at DC and in phase at
            // Nyquist.
            const double cc = (1 - K) / (1 + K);
            c.b0 = cc;
            c.b1 = -1;
            c.a1 = -cc;
            return c;
        }
        case FilterKind::AllPass2: {
            // The numerator is the denominator read backwards (b0 = a2, b1 = a1, b2 = 1), which
            // keeps the magnitude at 1. The phase passes through 180 degrees at the given
            // frequency.
            const double D = 1 + K / q + K * K;
            c.b0 = (1 - K / q + K * K) / D;
            c.b1 = 2 * (K * K - 1) / D;
            c.b2 = 1;
            c.a1 = c.b1;
            c.a2 = c.b0;
            return c;
        }
        case FilterKind::LowPass1: {
            // The prototype coefficient divides K here, so it must not be zero. With K = 1 and a =
            // 1, u is 1 and the section averages two neighbouring samples.
            const double u = K / fa;
            c.b0 = u / (1 + u);
            c.b1 = c.b0;
            c.a1 = (u - 1) / (1 + u);
            return c;
        }
        case FilterKind::HighPass1: {
            // Replacing s by 1/s turns the low-pass prototype into a high-pass, which is why the
            // coefficient multiplies K instead of dividing it.
            const double D = 1 + fa * K;
            c.b0 = 1 / D;
            c.b1 = -1 / D;
            c.a1 = (fa * K - 1) / D;
            return c;
        }
        case FilterKind::LowPass2:
        case FilterKind::HighPass2: {
            // b is not read for these kinds; the squared term has a fixed factor of 1. An a of
            // 1.4142 gives the same section as q = 0.7071 above.
            const double D = 1 + fa * K + K * K;
            if (kind == FilterKind::LowPass2) {
                c.b0 = K * K / D;
                c.b1 = 2 * K * K / D;
                c.b2 = K * K / D;
            } else {
                c.b0 = 1 / D;
                c.b1 = -2 / D;
                c.b2 = 1 / D;
            }
            c.a1 = 2 * (K * K - 1) / D;
            c.a2 = (1 - fa * K + K * K) / D;
            return c;
        }
        case FilterKind::LowPassAB: {
            // All terms are divided by b to bring the constant one to 1, so b must not be zero.
            // With b = 1 this equals LowPass2.
            const double cc = K * K / fb;
            const double D = 1 + (fa / fb) * K + cc;
            c.b0 = cc / D;
            c.b1 = 2 * cc / D;
            c.b2 = cc / D;
            c.a1 = 2 * (cc - 1) / D;
            c.a2 = (1 - (fa / fb) * K + cc) / D;
            return c;
        }
        case FilterKind::HighPassAB: {
            // Under the 1/s substitution b lands on K * K, so no division by it is needed.
            const double D = 1 + fa * K + fb * K * K;
            c.b0 = 1 / D;
            c.b1 = -2 / D;
            c.b2 = 1 / D;
            c.a1 = 2 * (fb * K * K - 1) / D;
            c.a2 = (1 - fa * K + fb * K * K) / D;
            return c;
        }
        case FilterKind::Flat:
            break;
    }
    return Biquad{};
}

FilterKind KindForType(int typeIndex) {
    // The position in this array is the type index. LowPassQ comes before HighPassQ, the reverse
    // of their enum values, so the index cannot simply be cast.
    static constexpr FilterKind kinds[] = {FilterKind::Peak,     FilterKind::LowShelf,  FilterKind::HighShelf,
                                           FilterKind::LowPassQ, FilterKind::HighPassQ, FilterKind::AllPass1,
                                           FilterKind::AllPass2};
    if (typeIndex < 0 || typeIndex >= static_cast<int>(std::size(kinds))) return FilterKind::Flat;
    return kinds[typeIndex];
}

namespace {

using Order = CrossoverStage::Order;
// Keeps a slot empty. Several rows begin with it, so a reader must skip empty stages and not stop
// at the first one.
constexpr CrossoverStage kNone{};
constexpr CrossoverStage First(float a) {
    return {Order::First, a, 0.0f};
}
// a is 1/Q, so 1.4142 means a Q of 0.7071 and 0.7654 a Q of about 1.307.
constexpr CrossoverStage Second(float a) {
    return {Order::Second, a, 1.0f};
}
constexpr CrossoverStage AB(float a, float b) {
    return {Order::SecondAB, a, b};
}

// Butterworth (1/Q per second-order stage), Bessel (normalised to -3 dB at the corner) and
// Linkwitz-Riley (two equal Butterworth filters) designs by slope code. The first Bessel-48
// stage's b is the textbook 0.3162 (with its digits transposed, 0.3126, the corner would move
// to -3.023 dB).
constexpr std::array<std::array<CrossoverStage, kCrossoverStages>, kHighestSlopeCode + 1> kStages = {{
    {},                                                                                  // 0 bypass
    {First(1.0f)},                                                                       // 1 BW 6
    {First(1.0f)},                                                                       // 2 BL 6
    {kNone, Second(1.4142f)},                                                            // 3 BW 12
    {kNone, AB(1.3617f, 0.618f)},                                                        // 4 BL 12
    {First(1.0f), First(1.0f)},                                                          // 5 LK 12
    {First(1.0f), Second(1.0f)},                                                         // 6 BW 18
    {First(0.756f), AB(0.9996f, 0.4772f)},                                               // 7 BL 18
    {kNone, Second(0.7654f), Second(1.8478f)},                                           // 8 BW 24
    {kNone, AB(1.3397f, 0.4889f), AB(0.7743f, 0.389f)},                                  // 9 BL 24
    {Second(1.4142f), Second(1.4142f)},                                                  // 10 LK 24
    {First(1.0f), Second(0.618f), Second(1.618f)},                                       // 11 BW 30
    {First(0.6656f), AB(1.1402f, 0.4128f), AB(0.6216f, 0.3245f)},                        // 12 BL 30
    {kNone, Second(0.5176f), Second(1.4142f), Second(1.9319f)},                          // 13 BW 36
    {kNone, AB(1.2217f, 0.3887f), AB(0.9686f, 0.3505f), AB(0.5131f, 0.2756f)},           // 14 BL 36
    {First(1.0f), First(1.0f), Second(1.0f), Second(1.0f)},                              // 15 LK 36
    {First(1.0f), Second(0.445f), Second(1.247f), Second(1.8019f)},                      // 16 BW 42
    {First(0.5937f), AB(1.0944f, 0.3395f), AB(0.8304f, 0.3011f), AB(0.4332f, 0.2381f)},  // 17 BL 42
    {kNone, Second(0.3902f), Second(1.1111f), Second(1.6629f), Second(1.9616f)},         // 18 BW 48
    {kNone, AB(1.1112f, 0.3162f), AB(0.9754f, 0.2979f), AB(0.7202f, 0.2621f),
     AB(0.3728f, 0.2087f)},                                                // 19 BL 48
    {Second(1.8478f), Second(1.8478f), Second(0.7654f), Second(0.7654f)},  // 20 LK 48
}};

}  // namespace

const std::array<CrossoverStage, kCrossoverStages>& CrossoverStages(int slopeCode) {
    // Negative and too large codes both fall back to row 0, whose stages are all Order::None, so
    // the index below stays in range.
    if (slopeCode < 0 || slopeCode > kHighestSlopeCode) slopeCode = 0;
    return kStages[static_cast<std::size_t>(slopeCode)];
}

// One table row serves both directions: a and b stay the same, and the kind chosen here decides
// whether DesignSection applies them as low-pass or high-pass.
FilterKind StageKind(CrossoverStage::Order order, bool highPass) {
    switch (order) {
        case Order::First:
            return highPass ? FilterKind::HighPass1 : FilterKind::LowPass1;
        case Order::Second:
            return highPass ? FilterKind::HighPass2 : FilterKind::LowPass2;
        case Order::SecondAB:
            return highPass ? FilterKind::HighPassAB : FilterKind::LowPassAB;
        case Order::None:
            break;
    }
    return FilterKind::Flat;
}

}  // namespace tessaly
