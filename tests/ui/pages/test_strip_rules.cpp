// Texts, typed delays and delay-graphic geometry of the channel strips.
#include <gtest/gtest.h>

#include <string>

#include "ui/pages/strip_rules.h"

using namespace tessaly;

namespace {

struct GainCase {
    int position;
    const char* text;
};

class GainTextTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainTextTest, ShowsTheLevelOfThePosition) {
    EXPECT_EQ(FormatGainText(GetParam().position), GetParam().text);
}

// The scale has two slopes that meet at -200: 0.1 dB a step above it and 0.5 dB a step below. So
// -201 is -20.5dB, and -280 is -20 - 80 * 0.5 = -60.0dB. Zero carries a plus sign.
INSTANTIATE_TEST_SUITE_P(Positions, GainTextTest,
                         ::testing::Values(GainCase{-200, "-20.0dB"}, GainCase{-201, "-20.5dB"},
                                           GainCase{-280, "-60.0dB"}, GainCase{0, "+0.0dB"},
                                           GainCase{120, "+12.0dB"}, GainCase{-1, "-0.1dB"},
                                           GainCase{-199, "-19.9dB"}, GainCase{-279, "-59.5dB"}));

struct DelayTextCase {
    int samples;
    int unit;
    const char* text;
};

class DelayTextTest : public ::testing::TestWithParam<DelayTextCase> {};

TEST_P(DelayTextTest, ShowsTheDelayInTheUnit) {
    EXPECT_EQ(FormatDelayText(GetParam().samples, GetParam().unit), GetParam().text);
}

// Units are 0 for ms, 1 for metres and 2 for feet, at 44.1 samples per ms: 29988 / 44.1 = 680. The
// last digit is rounded, not cut: 441 samples are about 11.2695 ft and show as 11.270.
INSTANTIATE_TEST_SUITE_P(
    Samples, DelayTextTest,
    ::testing::Values(DelayTextCase{29988, 0, "680.000 ms"}, DelayTextCase{29988, 1, "233.580 m"},
                      DelayTextCase{29988, 2, "766.329 ft"}, DelayTextCase{440, 0, "9.977 ms"},
                      DelayTextCase{441, 0, "10.000 ms"}, DelayTextCase{441, 2, "11.270 ft"},
                      DelayTextCase{128, 1, "0.997 m"}, DelayTextCase{39, 2, "0.997 ft"},
                      DelayTextCase{0, 1, "0.000 m"}));

using Outcome = DelayEntry::Outcome;

struct ParseCase {
    const char* text;
    int unit;
    Outcome outcome;
    int samples;  // Accepted only
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing case would be listed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" unit " << c.unit;
}

class ParseDelayTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDelayTest, TypedTextBecomesSamplesOrIsRefused) {
    const ParseCase& c = GetParam();
    const DelayEntry e = ParseDelayText(c.text, c.unit);
    EXPECT_EQ(e.outcome, c.outcome);
    // The 0 in the refused cases is only a filler, so samples are compared for accepted text
    // alone.
    if (c.outcome == Outcome::Accepted) {
        EXPECT_EQ(e.samples, c.samples);
    }
}

// Results are whole samples: .5 ms is 22.05 and becomes 22. "10" gives 440, one less than the 441
// that displays as 10.000 ms, and "680" likewise gives 29987. Larger values stop at 29988. Empty
// text, a minus sign or leftover letters are Rejected, while digits, dots, commas and blanks that
// form no number are NotANumber.
INSTANTIATE_TEST_SUITE_P(
    Milliseconds, ParseDelayTest,
    ::testing::Values(
        ParseCase{"10", 0, Outcome::Accepted, 440}, ParseCase{"10ms", 0, Outcome::Accepted, 440},
        ParseCase{"10Ms", 0, Outcome::Accepted, 440}, ParseCase{"10mS", 0, Outcome::Accepted, 440},
        ParseCase{"10MS", 0, Outcome::Accepted, 440}, ParseCase{"10 ms", 0, Outcome::Accepted, 440},
        ParseCase{" 10 ", 0, Outcome::Accepted, 440}, ParseCase{"680", 0, Outcome::Accepted, 29987},
        ParseCase{"700", 0, Outcome::Accepted, 29988}, ParseCase{"0", 0, Outcome::Accepted, 0},
        ParseCase{".5", 0, Outcome::Accepted, 22}, ParseCase{"5.", 0, Outcome::Accepted, 220},
        ParseCase{"99999999999999999999999", 0, Outcome::Accepted, 29988},
        // Each spelling found in what is left cuts two characters, wherever it stood.
        ParseCase{"10MSms", 0, Outcome::Accepted, 440}, ParseCase{"10msMS", 0, Outcome::Rejected, 0},
        ParseCase{"ms10", 0, Outcome::Rejected, 0}, ParseCase{"ms", 0, Outcome::Rejected, 0},
        ParseCase{"", 0, Outcome::Rejected, 0}, ParseCase{"-5", 0, Outcome::Rejected, 0},
        ParseCase{"abc", 0, Outcome::Rejected, 0}, ParseCase{"1e3", 0, Outcome::Rejected, 0},
        ParseCase{"1.2.3", 0, Outcome::NotANumber, 0}, ParseCase{"1,5", 0, Outcome::NotANumber, 0},
        ParseCase{"1 5", 0, Outcome::NotANumber, 0}, ParseCase{" ", 0, Outcome::NotANumber, 0},
        ParseCase{".", 0, Outcome::NotANumber, 0}));

// One metre is about 128.4 samples, cut to 128; 234 m lies beyond the 233.580 m maximum and is
// held at 29988.
INSTANTIATE_TEST_SUITE_P(
    Metres, ParseDelayTest,
    ::testing::Values(ParseCase{"1", 1, Outcome::Accepted, 128}, ParseCase{"1m", 1, Outcome::Accepted, 128},
                      ParseCase{"1M", 1, Outcome::Accepted, 128}, ParseCase{"1 m", 1, Outcome::Accepted, 128},
                      // The second spelling is looked for in the text the first one left.
                      ParseCase{"1Mm", 1, Outcome::Accepted, 128}, ParseCase{"1mM", 1, Outcome::Rejected, 0},
                      ParseCase{"10 ms", 1, Outcome::Rejected, 0},
                      ParseCase{"234", 1, Outcome::Accepted, 29988}));

// One foot is about 39.1 samples. A suffix of another unit is refused, not converted.
INSTANTIATE_TEST_SUITE_P(
    Feet, ParseDelayTest,
    ::testing::Values(ParseCase{"1", 2, Outcome::Accepted, 39}, ParseCase{"1ft", 2, Outcome::Accepted, 39},
                      ParseCase{"1Ft", 2, Outcome::Accepted, 39}, ParseCase{"1fT", 2, Outcome::Accepted, 39},
                      ParseCase{"1FT", 2, Outcome::Accepted, 39}, ParseCase{"1 ft", 2, Outcome::Accepted, 39},
                      ParseCase{"1 m", 2, Outcome::Rejected, 0}, ParseCase{"ft", 2, Outcome::Rejected, 0}));

// The run is 1005 - 90 = 915 pixels, starting at 40. Half the maximum delay gives 40 + 457.5, cut
// to 497.
TEST(DelayGraphic, MarkerRunsFromTheLineStartToNinetyBeforeItsEnd) {
    EXPECT_EQ(DelayMarkerLeft(1005, 0), 40);
    EXPECT_EQ(DelayMarkerLeft(1005, 29988), 955);
    EXPECT_EQ(DelayMarkerLeft(1005, 14994), 497);
    EXPECT_EQ(DelayMarkerLeft(1005, 1), 40);  // truncating
}

TEST(DelayGraphic, DashesCoverTheRunInSixPixelStepsUpTo254) {
    // Only the first element names std::pair; the bare braces after it take their type from there.
    // 915 / 6 = 152.5 gives 152 dashes, and negative runs give none.
    for (auto [pixels, dashes] :
         {std::pair{-30, 0}, {0, 0}, {5, 0}, {6, 1}, {915, 152}, {1524, 254}, {5000, 254}})
        EXPECT_EQ(DelayDashes(pixels), std::string(static_cast<std::size_t>(dashes), '-')) << pixels;
}

TEST(DelayGraphic, GrabZoneIsTheMarkerSeenFromTheLine) {
    // Marker at the line's start (left 40 in the panel) covers 0..29 on the line; the line is 52 high.
    EXPECT_TRUE(InDelayMarkerZone(15, 26, 40, 52));
    // The edges themselves are outside: x = 0 and x = 30 miss, as do y = 11 and y = 41, each 15
    // away from the middle at 26.
    EXPECT_TRUE(InDelayMarkerZone(1, 12, 40, 52));
    EXPECT_FALSE(InDelayMarkerZone(0, 26, 40, 52));
    EXPECT_FALSE(InDelayMarkerZone(30, 26, 40, 52));
    EXPECT_FALSE(InDelayMarkerZone(15, 11, 40, 52));
    EXPECT_FALSE(InDelayMarkerZone(15, 41, 40, 52));
    EXPECT_TRUE(InDelayMarkerZone(930, 26, 955, 52));
}

// Travel is the pointer's x less 15, half the marker's width, so 930 is the first position that
// reaches 915.
TEST(DelayGraphic, DragPastTheRightEndStopsAtTheMaximum) {
    EXPECT_EQ(DelayDragTravel(5000, 1005), 915);
    EXPECT_EQ(DelayDragSamples(DelayDragTravel(5000, 1005), 1005), 29988);
    EXPECT_EQ(DelayDragTravel(930, 1005), 915);
    EXPECT_EQ(DelayDragTravel(15, 1005), 0);
    EXPECT_EQ(DelayDragSamples(0, 1005), 0);
    EXPECT_LT(DelayDragSamples(DelayDragTravel(-40, 1005), 1005), 0);  // the slider clamps it
    // The marker lands under the pointer, give or take the pixel that truncation loses.
    const int travel = DelayDragTravel(400, 1005);
    // Travel 385 is about 12617.9 samples; cut to 12617, that maps back to 384.97 pixels, so the
    // marker would stand at 424 instead of 425.
    EXPECT_NEAR(DelayMarkerLeft(1005, DelayDragSamples(travel, 1005)), travel + 40, 1);
}

}  // namespace
