// The widget-free gate and compressor rules: typed thresholds, times, ratios and knees, the box
// texts, the transfer curves, and the decoding of the unit's level reply.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "curves/level_meter.h"
#include "model/value_encoding.h"
#include "ui/pages/dyn_rules.h"

using namespace tessaly;
using namespace tessaly::dyn;

namespace {

struct Typed {
    const char* text;
    int current;
    Entry outcome;
    int position;  // checked when Changed
};

void Check(const Typed& t, const EntryResult& r) {
    EXPECT_EQ(r.outcome, t.outcome);
    if (t.outcome == Entry::Changed) {
        EXPECT_EQ(r.position, t.position);
    }
}

}  // namespace

TEST(TypedThreshold, SnapsTowardZeroOntoHalfDecibelsAndClamps) {
    // clang-format off
    const Typed cases[] = {
        {"-10.3", 0, Entry::Changed, -20},     // -10.0dB
        {"-10.5", 0, Entry::Changed, -21},     // -10.5dB
        {"-10.7", 0, Entry::Changed, -21},     // -10.5dB
        {"10.49", 0, Entry::Changed, 20},      // +10.0dB
        {"25", 0, Entry::Changed, 40},         // +20.0dB, the top of the compressor's range
        {"-95", 0, Entry::Changed, -180},      // -90.0dB
        {"10", -40, Entry::Changed, 20},       // the gate slider then clamps to 0
        {"10.5dB", 0, Entry::Changed, 21},     // suffix
        {"10.5 DB", 0, Entry::Changed, 21},    // suffix leaves "10.5 "
        {"-0.3", -40, Entry::Changed, 0},      // the integer part "-0" reads 0
        {"+5", 0, Entry::Changed, 10},
        {"-10.5", -21, Entry::Unchanged, 0},   // already there
        {"-95", -180, Entry::Unchanged, 0},    // clamped onto the present position
        {"", 0, Entry::Rejected, 0},
        {"-", 0, Entry::Rejected, 0},
        {".", 0, Entry::Rejected, 0},
        {"abc", 0, Entry::Rejected, 0},
        {"1.2.3", 0, Entry::Rejected, 0},      // two points
        {"--5", 0, Entry::Rejected, 0},        // two minus signs
        {"5.", 0, Entry::Rejected, 0},         // nothing after the point
        {"5dBm", 0, Entry::Rejected, 0},       // the suffix strip takes "Bm", the 'd' remains
    };
    // clang-format on
    for (const Typed& t : cases) {
        SCOPED_TRACE(t.text);
        Check(t, TypedThreshold(t.text, t.current));
    }
}

TEST(TypedThreshold, UnreadableIntegerPartOrDecimalThrowsLikeThePlatformConversion) {
    for (const char* text : {".3", "-.2", "1. 5", "1.,5", "1,2.3"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TypedThreshold(text, 0), std::invalid_argument);
    }
    EXPECT_EQ(TypedThreshold(".5", 0).position, 1);  // a .5 keeps the text and needs no integer part
}

TEST(TypedTime, ClampsToTheSliderRangeAndReadsTheLeadingInteger) {
    struct Time {
        const char* text;
        int min, max, current;
        Entry outcome;
        int position;
    };
    const Time cases[] = {
        {"0", 9, 998, 99, Entry::Changed, 9},          // gate hold: 10ms
        {"5000", 0, 2999, 499, Entry::Changed, 2999},  // gate release: 3000ms
        {"10", 9, 998, 99, Entry::Changed, 9},         // exactly Min + 1
        {"12.7", 0, 998, 49, Entry::Changed, 11},      // reads 12
        {"100ms", 0, 998, 49, Entry::Changed, 99},
        {"100 MS", 0, 998, 49, Entry::Changed, 99},
        {"1", 0, 998, 49, Entry::Changed, 0},
        {"50", 0, 998, 49, Entry::Unchanged, 0},
        {"abc", 0, 998, 49, Entry::Rejected, 0},
        {"-5", 0, 998, 49, Entry::Rejected, 0},  // no sign allowed
        {"", 0, 998, 49, Entry::Rejected, 0},
        {"ms", 0, 998, 49, Entry::Rejected, 0},  // nothing left
    };
    for (const Time& t : cases) {
        SCOPED_TRACE(t.text);
        const EntryResult r = TypedTime(t.text, t.min, t.max, t.current);
        EXPECT_EQ(r.outcome, t.outcome);
        if (t.outcome == Entry::Changed) {
            EXPECT_EQ(r.position, t.position);
        }
    }
}

TEST(TypedRatio, PicksTheFirstTableEntryNotBelowTheValue) {
    // clang-format off
    const Typed cases[] = {
        {"1:4", 0, Entry::Changed, 9},     // 1:4.0
        {"3.2", 0, Entry::Changed, 8},     // 1:3.5
        {"25", 0, Entry::Changed, 15},     // Limit
        {"20", 0, Entry::Changed, 14},
        {"20.1", 0, Entry::Changed, 15},
        {"1:1.0", 0, Entry::Changed, 0},
        {"0.5", 0, Entry::Changed, 0},
        {"1:10", 0, Entry::Changed, 13},
        {"1.1dB", 0, Entry::Changed, 1},
        {"2:1", 0, Entry::Rejected, 0},    // a ratio must begin with 1:
        {":", 0, Entry::Rejected, 0},
        {".", 0, Entry::Rejected, 0},
        {"", 0, Entry::Rejected, 0},
        {"1::4", 0, Entry::Rejected, 0},
        {"1:4.", 0, Entry::Rejected, 0},   // nothing after the point
        {"1:4x", 0, Entry::Rejected, 0},
        {"-2", 0, Entry::Rejected, 0},
    };
    // clang-format on
    for (const Typed& t : cases) {
        SCOPED_TRACE(t.text);
        Check(t, TypedRatio(t.text));
    }
}

TEST(TypedKnee, ClampsTruncatesAndComparesWithThePresentPosition) {
    // clang-format off
    const Typed cases[] = {
        {"3", 6, Entry::Changed, 3},       // unchanged only when equal to the present position
        {"6", 6, Entry::Unchanged, 0},
        {"15", 6, Entry::Changed, 12},
        {"-3", 6, Entry::Changed, 0},
        {"3dB", 6, Entry::Changed, 3},
        {"3.7", 6, Entry::Changed, 3},
        {"3.2", 3, Entry::Unchanged, 0},   // snapped to "3"
        {"abc", 6, Entry::Rejected, 0},
        {"", 6, Entry::Rejected, 0},
    };
    // clang-format on
    for (const Typed& t : cases) {
        SCOPED_TRACE(t.text);
        Check(t, TypedKnee(t.text, t.current));
    }
    EXPECT_THROW(TypedKnee("3,5", 6), std::invalid_argument);  // the number conversion's own error
    EXPECT_THROW(TypedKnee("1+2", 6), std::invalid_argument);
}

TEST(DynamicsTexts, SliderAndTypedVariants) {
    EXPECT_EQ(FormatRatioText(0), "1:1.0");
    EXPECT_EQ(FormatRatioText(13), "1:10");
    EXPECT_EQ(FormatRatioText(15), "Limit");
    EXPECT_EQ(TypedThresholdText(0), "+0.0dB");
    EXPECT_EQ(TypedThresholdText(-1), "-0.5dB");
    EXPECT_EQ(TypedThresholdText(40), "+20.0dB");
    EXPECT_EQ(ThresholdText(0), "-90.0dB");
    // A compressor time moved by the slider is right-aligned in three places; typed, it is not.
    EXPECT_EQ(CompTimeText(50), " 51ms");
    EXPECT_EQ(TypedTimeText(50), "51ms");
    EXPECT_EQ(GateTimeText(2999), "3000ms");
}

TEST(TransferCurves, CompressorExamplesAndGate) {
    using P = CurvePoint;
    const TransferPoints limit = CompCurve(40, 15, 0);
    EXPECT_EQ(limit.curve, (std::vector<P>{{20, 20}, {20, 20}, {20, 20}, {-100, -100}}));

    const TransferPoints fourToOne = CompCurve(-40, 9, 6);
    EXPECT_EQ(fourToOne.curve, (std::vector<P>{{20, -10}, {-14, -18.5}, {-26, -26}, {-100, -100}}));
    EXPECT_NEAR(fourToOne.marker.x, -19.8, 1e-9);
    EXPECT_NEAR(fourToOne.marker.y, -20.4, 1e-9);

    const TransferPoints gate = GateCurve(-120);
    EXPECT_EQ(gate.curve, (std::vector<P>{{20, 20}, {-60, -60}, {-60, -100}}));
}

TEST(LevelDecode, BytesToMeterSteps) {
    struct Level {
        std::uint8_t middle, high, low;
        int input, output;
    };
    const Level cases[] = {
        {0xFF, 0xFF, 0xFF, 0, 0},                            // silence, not full scale
        {0x00, 0x00, 0x00, 0, 0}, {0x00, 0x01, 0x00, 8, 7},  // 2^24: -18.06 dB
        {0x00, 0x10, 0x00, 9, 8},                            // +6.02 dB lights everything
        {0x01, 0x00, 0x00, 0, 0},                            // 2^16: -66.2 dB
        {0xFF, 0xFF, 0xFE, 9, 8},                            // only all three FF mean silence
    };
    for (const Level& l : cases) {
        SCOPED_TRACE(testing::Message() << int(l.middle) << ' ' << int(l.high) << ' ' << int(l.low));
        const double db = LevelDb(LevelValue(l.middle, l.high, l.low));
        EXPECT_EQ(LevelCount(db, true), l.input);
        EXPECT_EQ(LevelCount(db, false), l.output);
    }
    EXPECT_NEAR(LevelDb(LevelValue(0x00, 0x01, 0x00)), -18.0618, 1e-4);
}

TEST(LevelDecode, LevelExactlyAtAThresholdDoesNotPassIt) {
    // The last input threshold is 20, the last output threshold 26, both 38 dB above the scale.
    EXPECT_EQ(LevelCount(-18.0, true), 8);
    EXPECT_EQ(LevelCount(std::nextafter(-18.0, 0.0), true), 9);
    EXPECT_EQ(LevelCount(-12.0, false), 7);
    EXPECT_EQ(LevelCount(std::nextafter(-12.0, 0.0), false), 8);
    EXPECT_EQ(LevelCount(-63.0, true), 0);
    EXPECT_EQ(LevelCount(-63.0, false), 0);
}
