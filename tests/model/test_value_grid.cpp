// The unit's value grid: frequency, gain and Q indices and their round trips.

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "model/value_grid.h"

namespace tessaly {
namespace {

// The ratio is compared by its bit pattern, so a value off by a single last bit fails, although it
// would pass a decimal comparison.
TEST(FrequencyRule, RatioIsTheDoubleOfTheThirtiethRootOfTwo) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kFreqRatio), 0x3FF05FBD4D5B4D5Aull);
}

// Index 170 is the anchor at exactly 1000 Hz, hence its zero tolerance, and a step multiplies by
// the ratio. Index 300 is 130 steps up: 1000 * 2^(130/30) = 20158.7.
TEST(FrequencyRule, IndexToFreqExamples) {
    const struct {
        int index;
        double hz;
        double tolerance;
    } rows[] = {{0, 19.686266, 1e-6},
                {169, 977.160, 1e-3},
                {170, 1000.0, 0.0},
                {171, 1023.374, 1e-3},
                {300, 20158.737, 1e-3}};
    for (const auto& r : rows) EXPECT_NEAR(IndexToFreq(r.index), r.hz, r.tolerance) << r.index;
}

// 1011 Hz lies 0.47 of a step above index 170 and stays there, while 1012 Hz lies 0.52 above and
// moves to 171. 10 Hz gives -29, so a caller needing a valid index must clamp the result itself.
TEST(FrequencyRule, FreqToIndexRoundsHalfDownAndDoesNotClamp) {
    const struct {
        double hz;
        int index;
    } rows[] = {{1000, 170},  {1011, 170}, {1012, 171},  {20, 1},  {19.7, 0},
                {20160, 300}, {19.6, 0},   {20170, 300}, {10, -29}};
    for (const auto& r : rows) EXPECT_EQ(FreqToIndex(r.hz), r.index) << r.hz;
}

// A logarithm has no finite value here, and converting such a result to int is undefined in C++,
// so the function has to deliver INT_MIN explicitly.
TEST(FrequencyRule, ZeroOrNegativeHertzSaturatesLow) {
    EXPECT_EQ(FreqToIndex(0.0), INT_MIN);
    EXPECT_EQ(FreqToIndex(-5.0), INT_MIN);
}

TEST(FrequencyRule, EveryIndexSurvivesTheRoundTrip) {
    for (int i = 0; i <= kFreqIndexMax; ++i) EXPECT_EQ(FreqToIndex(IndexToFreq(i)), i) << i;
}

// The tenths of a dB are cut before 120 is added. -3.47 gives -34.7, then -34, then 86; cutting
// the finished sum 85.3 would give 85.
TEST(GainRule, GainToIndexTruncatesTowardZero) {
    const struct {
        double db;
        int index;
    } rows[] = {{-3.4, 86},  {-3.47, 86}, {0.05, 120}, {-0.05, 120},
                {0.15, 121}, {3.47, 154}, {-12, 0},    {12, 240}};
    for (const auto& r : rows) EXPECT_EQ(GainToIndex(r.db), r.index) << r.db;
}

TEST(GainRule, IndexToGainAndBack) {
    EXPECT_EQ(IndexToGain(120), 0.0L);
    EXPECT_NEAR(static_cast<double>(IndexToGain(0)), -12.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(IndexToGain(240)), 12.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(IndexToGain(86)), -3.4, 1e-12);
    EXPECT_NEAR(static_cast<double>(IndexToGain(150)), 3.0, 1e-12);
    // Because GainToIndex truncates, a gain that came out a hair nearer zero than its tenth would
    // lose a step: -3.39999 would read as 87 instead of 86.
    for (int p = 0; p <= 240; ++p) EXPECT_EQ(GainToIndex(static_cast<double>(IndexToGain(p))), p) << p;
}

// The step is 100 minus the rounded count n of factors 1.0596 below 128. For Q 10,
// ln(12.8)/ln(1.0596) is 44.04, giving step 56.
TEST(QRule, QToIndexExamplesAndUnclampedEnds) {
    const struct {
        double q;
        int step;
    } rows[] = {{128, 100}, {10, 56}, {3, 35}, {1.0, 16}, {0.71, 10}, {0.5, 4}, {0.4, 0}};
    for (const auto& r : rows) EXPECT_EQ(QToIndex(r.q), r.step) << r.q;
    EXPECT_GT(QToIndex(200), 100);
    EXPECT_LT(QToIndex(0.1), 0);
    EXPECT_EQ(QToIndex(0.0), INT_MIN);
}

TEST(QRule, StepCountRoundsOnItsTenDecimalText) {
    // n = ln(128/Q)/ln(1.0596); a count within 1e-10 below x.5 already reads as x.5 and rounds up.
    const struct {
        double n;
        int step;
    } rows[] = {{2.49999999999, 97}, {2.4999, 98}, {2.5001, 97}, {3.0, 97}};
    for (const auto& r : rows) EXPECT_EQ(QToIndex(128.0 / std::pow(1.0596, r.n)), r.step) << r.n;
}

TEST(QRule, EveryEditorTableEntryMapsToItsStep) {
    for (int s = 0; s <= kQStepMax; ++s)
        EXPECT_EQ(QToIndex(kQTable[static_cast<std::size_t>(s)]), s) << kQTable[s];
}

// An empty text passes, so a true result does not promise that there is a number to parse. Signs
// and exponents are refused.
TEST(NumericText, DigitsSeparatorsAndSpacesOnly) {
    const struct {
        const char* text;
        bool numeric;
    } rows[] = {{"", true},    {"12.5", true}, {"1,5", true},   {"1 000", true},
                {"-5", false}, {"abc", false}, {"10ms", false}, {"1e3", false}};
    for (const auto& r : rows) EXPECT_EQ(IsNumericText(r.text), r.numeric) << '"' << r.text << '"';
}

}  // namespace
}  // namespace tessaly
