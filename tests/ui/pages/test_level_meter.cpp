// LProgressBar: segment geometry, the Position rule, and the zone colours.
#include <gtest/gtest.h>

#include "curves/level_meter.h"

using namespace tessaly;

namespace {

// Colours of the segments from the top.
std::vector<Colour> Colours(const LProgressBar& m) {
    std::vector<Colour> c;
    for (int i = 0; i < m.SegmentCount(); ++i) c.push_back(m.SegmentColour(i));
    return c;
}

// An input meter as the main window sets it: 1 red, 2 yellow, 6 green, Max 9.
struct InputMeter : ::testing::Test {
    LProgressBar m;
    void SetUp() override {
        m.SetZones(1, 2, 6);
        m.SetMax(9);
    }
};

}  // namespace

TEST(LProgressBarShape, ConstructionDefaultsAndOverlappingSegments) {
    LProgressBar m;
    EXPECT_EQ(m.size(), QSize(14, 132));
    EXPECT_EQ(m.SegmentCount(), 5);
    EXPECT_EQ(Colours(m), (std::vector<Colour>{kMaroon, kOlive, kGreen, kGreen, kGreen}));
    EXPECT_EQ(m.Max(), 100);
    EXPECT_EQ(m.Position(), 0);
    // Height 132 over 5: each 132 div 5 + 2 = 28 high, tops trunc(132 / 5 * i) - 1.
    const int tops[] = {-1, 25, 51, 78, 104};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.SegmentRect(i), QRect(0, tops[i], 14, 28));
    }
    m.resize(20, 208);  // a new size places the segments again
    m.SetZones(1, 2, 6);
    EXPECT_EQ(m.SegmentRect(8), QRect(0, 183, 20, 25));
}

TEST_F(InputMeter, PositionLightsThatManySegmentsFromTheBottom) {
    m.SetPosition(4);
    EXPECT_EQ(Colours(m),
              (std::vector<Colour>{kMaroon, kOlive, kOlive, kGreen, kGreen, kLime, kLime, kLime, kLime}));
    m.SetPosition(8);
    EXPECT_EQ(Colours(m),
              (std::vector<Colour>{kMaroon, kYellow, kYellow, kLime, kLime, kLime, kLime, kLime, kLime}));
    m.SetPosition(12);  // above Max: stored as Max, all lit
    EXPECT_EQ(m.Position(), 9);
    EXPECT_EQ(m.LitCount(), 9);
    EXPECT_EQ(m.SegmentColour(0), kRed);
    m.SetPosition(-3);  // below Min
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.LitCount(), 0);
}

TEST(LProgressBarPosition, MaxLightsEverySegmentWhateverTheRounding) {
    // 1/3 in single precision lies above a third, so 1 / step truncates to 2 of 3 segments.
    LProgressBar m;
    m.SetZones(1, 1, 1);
    m.SetMax(1);
    m.SetPosition(1);
    EXPECT_EQ(m.LitCount(), 3);
}

TEST(LProgressBarPosition, LimitLampIsOneSegmentOfTheMiddleZone) {
    LProgressBar lamp;
    lamp.SetZones(0, 1, 0);
    lamp.SetSecondColor(kLimitLampOff);
    lamp.SetLSecondColor(kLimitLampOn);
    lamp.SetMax(1);
    EXPECT_EQ(Colours(lamp), std::vector<Colour>{kLimitLampOff});
    lamp.SetPosition(1);
    EXPECT_EQ(Colours(lamp), std::vector<Colour>{kLimitLampOn});
    lamp.SetPosition(0);
    EXPECT_EQ(Colours(lamp), std::vector<Colour>{kLimitLampOff});
}

TEST_F(InputMeter, ZonesAreToldApartByTheColourASegmentShows) {
    // With zone 3 as plain as zone 2, a lit zone-3 segment takes zone 2's lit colour.
    m.SetThirdColor(kOlive);
    m.SetPosition(2);
    EXPECT_EQ(m.SegmentColour(8), kYellow);
    EXPECT_EQ(m.SegmentColour(6), kOlive);
}

TEST_F(InputMeter, ColourWrites) {
    m.SetPosition(3);
    // A lit colour reaches only the zone's segments that show the old lit colour.
    m.SetLThirdColor(0x123456);
    EXPECT_EQ(m.SegmentColour(8), 0x123456u);
    EXPECT_EQ(m.SegmentColour(5), kGreen);
    // A plain colour paints the whole zone at once, lit segments included.
    m.SetThirdColor(0x00AA00);
    for (int i = 3; i < 9; ++i) EXPECT_EQ(m.SegmentColour(i), 0x00AA00u) << i;
}

TEST_F(InputMeter, NewZoneCountRebuildsDarkAndKeepsThePositionUnshown) {
    m.SetPosition(5);
    m.SetThirdNum(4);
    EXPECT_EQ(m.SegmentCount(), 7);
    EXPECT_EQ(m.LitCount(), 0);
    EXPECT_EQ(m.Position(), 5);
    m.SetPosition(5);  // the same value changes nothing
    EXPECT_EQ(m.LitCount(), 0);
    m.SetPosition(6);
    EXPECT_GT(m.LitCount(), 0);
}
