// Shown texts and typed-value conversions of the model's stored values.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "model/value_encoding.h"

namespace tessaly {
namespace {

// Pins the texts and numbers derived from stored values, at the points where step size, unit or
// range changes. The tests are tables without shared state: stored values go to the text
// functions, and typed delays go the other way to samples. The two delay tests belong together,
// since a typed value may be shown slightly smaller.
struct TextRow {
    int value;
    const char* text;
};

// Index 80 is -20 dB. Above it a step is 0.1 dB, so 280 gives 0; below it a step is 0.5 dB, so 0
// gives -20 - 40 = -60.
TEST(GainEncoding, TextsAcrossBothStepSizes) {
    const TextRow rows[] = {
        {280, "+0.0dB"}, {281, "+0.1dB"}, {400, "+12.0dB"}, {279, "-0.1dB"},
        {80, "-20.0dB"}, {79, "-20.5dB"}, {0, "-60.0dB"},
    };
    for (const auto& r : rows) EXPECT_EQ(GainText(r.value), r.text) << r.value;
}

TEST(GainEncoding, IndexToDbAcrossBothStepSizes) {
    EXPECT_DOUBLE_EQ(GainIndexToDb(80), -20.0);
    EXPECT_DOUBLE_EQ(GainIndexToDb(79), -20.5);
    EXPECT_DOUBLE_EQ(GainIndexToDb(0), -60.0);
    EXPECT_DOUBLE_EQ(GainIndexToDb(400), 12.0);
    // Strict growth also covers the change of step size between 79 and 80.
    for (int v = 1; v <= 400; ++v) EXPECT_GT(GainIndexToDb(v), GainIndexToDb(v - 1)) << v;
}

// Times are the index plus 1 ms, and only the compressor's are padded to three digits. Thresholds
// move by 0.5 dB around 180, so 220 is +20. Ratio indexes outside 0 to 15 give an empty text.
TEST(DynamicsEncoding, TimeThresholdRatioAndKneeTexts) {
    const struct {
        std::string got;
        const char* want;
    } rows[] = {
        {GateTimeText(0), "1ms"},
        {GateTimeText(99), "100ms"},
        {GateTimeText(2999), "3000ms"},
        {CompTimeText(50), " 51ms"},
        {CompTimeText(9), " 10ms"},
        {CompTimeText(2999), "3000ms"},
        {ThresholdText(180), "+0.0dB"},
        {ThresholdText(179), "-0.5dB"},
        {ThresholdText(0), "-90.0dB"},
        {ThresholdText(220), "+20.0dB"},
        {std::string(RatioText(0)), "1.0"},
        {std::string(RatioText(13)), "10"},
        {std::string(RatioText(14)), "20"},
        {std::string(RatioText(15)), "Limit"},
        {std::string(RatioText(16)), ""},
        {std::string(RatioText(-1)), ""},
        {KneeText(0), "0dB"},
        {KneeText(12), "12dB"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

// Slope names exist for 1 to 10; polarity 2 reads as on, like 1.
TEST(NamedValues, SlopeAndPolarityTexts) {
    const struct {
        std::string_view got;
        const char* want;
    } rows[] = {
        {SlopeName(0), ""},
        {SlopeName(1), "BW -6"},
        {SlopeName(5), "LK -12"},
        {SlopeName(10), "LK -24"},
        {SlopeName(11), ""},
        {PolarityKey(0), "SID_PHASE_OFF"},
        {PolarityKey(1), "SID_PHASE_ON"},
        {PolarityKey(2), "SID_PHASE_ON"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

// One millisecond is 44.1 samples, so 441 samples show 10.000 ms and 440 show 9.977.
TEST(DelayEncoding, ShownInEachUnit) {
    const struct {
        int samples;
        int unit;
        const char* text;
    } rows[] = {
        {0, 0, "0.000 ms"},    {29988, 0, "680.000 ms"}, {29988, 1, "233.580 m"}, {29988, 2, "766.329 ft"},
        {441, 0, "10.000 ms"}, {441, 2, "11.270 ft"},    {440, 0, "9.977 ms"},    {29987, 0, "679.977 ms"},
        {128, 1, "0.997 m"},   {39, 2, "0.997 ft"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DelayText(r.samples, r.unit), r.text) << r.samples << " unit " << r.unit;
}

// Fractions are dropped toward zero, so -5 ms, about -220.5 samples, becomes -220. A typed 680 ms
// gives 29987, shown as 679.977 ms. Results too large for an int stop at its limits.
TEST(DelayEncoding, TypedValueWithSinglePrecisionFactorsTruncates) {
    const struct {
        long double value;
        int unit;
        int samples;
    } rows[] = {
        {10, 0, 440},                      // 44.1f is just below 44.1
        {680, 0, 29987}, {700, 0, 30869},  // not clamped here
        {1, 1, 128},     {1, 2, 39},      {0, 2, 0}, {-5, 0, -220}, {1e12L, 0, INT_MAX}, {-1e12L, 1, INT_MIN},
    };
    for (const auto& r : rows)
        EXPECT_EQ(DelayUnitToSamples(r.value, r.unit), r.samples)
            << static_cast<double>(r.value) << " unit " << r.unit;
}

}  // namespace
}  // namespace tessaly
