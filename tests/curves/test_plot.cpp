// The Plot's slots, total and drawing calls, and the passes that fill it from the editor and
// the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "curves/plot.h"
#include "curves/plot_target.h"
#include "curves/response_grid.h"
#include "curves/response_passes.h"
#include "model/unit_control.h"
#include "model/value_grid.h"

namespace tessaly {
namespace {

// Records what a Plot asks of its control.
class RecordingTarget : public PlotTarget {
  public:
    // The points are copied out of the span, so a test can still read them after the plot has
    // recomputed the slot they came from.
    struct Curve {
        std::vector<double> y;
        Colour colour;
    };
    // One handle, filled in two halves: DrawBlock sets position, colour and style,
    // SetBlockParameter the filter values. Map entries start value-initialised, so a half that has
    // not arrived reads as zeros.
    struct Block {
        double y, x;
        Colour colour;
        int style;
        double frequency, gain, q;
        FilterKind kind;
    };
    struct Param {
        int kind;
        double y, x, frequency, q;
        Colour colour;
    };

    // A later draw with the same number replaces the earlier one, so the map holds the latest
    // curve for each plot number.
    void FFTDraw(std::span<const double> y, int plotNumber, Colour colour, int) override {
        curves[plotNumber] = {{y.begin(), y.end()}, colour};
    }
    // Returns true only if a curve with that number was held, since erase counts the entries it
    // removed.
    bool RemovePlot(int plotNumber) override { return curves.erase(plotNumber) > 0; }
    void DrawBlock(double y, double x, Colour colour, int index, bool, int style) override {
        Block& b = blocks[index];
        b.y = y, b.x = x, b.colour = colour, b.style = style;
    }
    void SetBlockParameter(int index, double frequency, double gain, double q, FilterKind kind) override {
        Block& b = blocks[index];
        b.frequency = frequency, b.gain = gain, b.q = q, b.kind = kind;
    }
    void DrawParam(int kind, double y, double x, double frequency, double q, Colour colour) override {
        param = {kind, y, x, frequency, q, colour};
    }
    void DrawCurveFill(int, std::span<const double> curve) override {
        fill.assign(curve.begin(), curve.end());
    }
    void SetCurveDisplay(bool show) override { detailShown = show; }

    std::map<int, Curve> curves;
    std::map<int, Block> blocks;
    Param param{};
    std::vector<double> fill;
    bool detailShown = false;
};

// GridPosition gives a fractional position, so it is rounded to index a curve. 1000 Hz lies at
// about 2625, for example.
int NearestPoint(double hz) {
    return static_cast<int>(std::lround(GridPosition(hz)));
}

// An empty span gives 0. A NaN point leaves m as it was, because the comparison inside std::max is
// then false.
double MaxAbs(ConstCurveSpan c) {
    double m = 0;
    for (double v : c) m = std::max(m, std::fabs(v));
    return m;
}

// Each mode gets its own target and plot, so nothing drawn in the first round can satisfy the
// checks of the second.
TEST(NewPlot, TotalIsFlatInBothModes) {
    for (bool phase : {false, true}) {
        RecordingTarget target;
        Plot plot(&target);
        plot.SetPhaseMode(phase);
        // As a mode switch does: recompute every section as it stands, then the total.
        for (int s = 0; s < Plot::kSlots; ++s) {
            const PlotSlot& p = plot.Slot(s);
            plot.ComputeSection(s, p.gain, p.frequency, p.q, p.kind);
        }
        plot.DrawTotal(4);
        for (double v : plot.Curve(Plot::kTotalSlot)) ASSERT_EQ(v, 0.0) << phase;
        // Checked before the lookups below, because operator[] would insert an empty curve for a
        // missing number and hide that nothing was drawn.
        ASSERT_EQ(target.curves.count(Plot::kTotalSlot), 1u);
        // Colours hold red in the lowest byte and blue in the highest, so 0x0000ff is red and
        // 0xffff00 is aqua.
        EXPECT_EQ(target.curves[Plot::kTotalSlot].colour, 0x0000ffu);  // Out1 red
        EXPECT_EQ(target.curves[Plot::kTotalSlot].y.size(), 4096u);
    }
}

TEST(EqualiserPass, PeakOfSixDecibelsAtOneKilohertzAndItsMirror) {
    Plot plot;
    ComputeBand(plot, 0, {1000.0, 6.0, 1.0, 0, false});
    const auto boost = plot.Curve(0);
    const int k = NearestPoint(1000.0);
    EXPECT_NEAR(boost[k], 6.0, 0.01);
    EXPECT_LT(std::fabs(boost[NearestPoint(20.0)]), 0.02);
    EXPECT_LT(std::fabs(boost[NearestPoint(20000.0)]), 0.05);
    // Copied because the second ComputeBand refills slot 0, and the boost must outlive that for
    // the comparison.
    const std::vector<double> up(boost.begin(), boost.end());
    ComputeBand(plot, 0, {1000.0, -6.0, 1.0, 0, false});
    // A cut is the reciprocal of the boost with the same gain, so in decibels the two curves are
    // negatives of each other at every point, not only at the centre.
    for (int i = 0; i < Plot::kPoints; ++i) ASSERT_NEAR(plot.Curve(0)[i], -up[i], 1e-12) << i;
}

// Bypass splits what is drawn from what is computed. The handle stays at the editor's gain of 9.5,
// while the section behind it becomes Flat with gain 0 and keeps its frequency and Q.
TEST(EqualiserPass, BypassedBandIsExactlyFlatButItsHandleKeepsItsGain) {
    RecordingTarget target;
    Plot plot(&target);
    ComputeBand(plot, 3, {250.0, 9.5, 4.0, 0, true});
    for (double v : plot.Curve(3)) ASSERT_EQ(v, 0.0);
    // at() throws when no handle was drawn, so a missing call fails the test instead of reading a
    // zeroed entry.
    const auto& h = target.blocks.at(3);
    EXPECT_EQ(h.y, 9.5);
    EXPECT_DOUBLE_EQ(h.x, GridPosition(250.0));
    EXPECT_EQ(h.style, Plot::kBandHandle);
    EXPECT_EQ(h.colour, 0xffff00u);  // band 4 aqua
    EXPECT_EQ(h.kind, FilterKind::Flat);
    EXPECT_EQ(h.gain, 0.0);
    EXPECT_EQ(h.frequency, 250.0);
    EXPECT_EQ(h.q, 4.0);
}

TEST(EqualiserPass, TypeIndexChoosesTheKind) {
    // The position in this array is the type index, so its order is what the test pins: 0 is Peak,
    // 4 is HighPassQ, 6 is AllPass2.
    const FilterKind kinds[] = {FilterKind::Peak,     FilterKind::LowShelf,  FilterKind::HighShelf,
                                FilterKind::LowPassQ, FilterKind::HighPassQ, FilterKind::AllPass1,
                                FilterKind::AllPass2};
    Plot plot;
    std::vector<BandValues> bands;
    for (int t = 0; t < 7; ++t) bands.push_back({IndexToFreq(31 + 35 * t), 3.0, 0.71, t, false});
    ComputePeqCurves(plot, bands, 5);
    for (int t = 0; t < 7; ++t) EXPECT_EQ(plot.Slot(t).kind, kinds[t]) << t;
}

TEST(EqualiserPass, FullPassDrawsSevenHandlesAndTheTotalOfTheBands) {
    RecordingTarget target;
    Plot plot(&target);
    std::vector<BandValues> bands;
    // Gains run from -6 to 6 dB and the types cycle through 0, 1 and 2. Band 2 is bypassed at -2
    // dB, so the handle check below also covers a handle whose curve is flat.
    for (int b = 0; b < 7; ++b)
        bands.push_back({IndexToFreq(31 + 40 * b), -6.0 + 2.0 * b, 1.4, b % 3, b == 2});
    ComputePeqCurves(plot, bands, 6);
    for (int b = 0; b < 7; ++b) EXPECT_EQ(target.blocks.at(b).y, bands[b].gain) << b;
    EXPECT_EQ(target.curves.at(Plot::kTotalSlot).colour, 0x00ffffu);  // Out3 yellow
    // Every 97th point is enough here, 43 of the 4096.
    for (int i = 0; i < Plot::kPoints; i += 97) {
        double sum = 0;
        // Slots 0 to 11 make up the total. The crossover stages in slots 13 to 17 and the overlays
        // from 18 on stay out of it, or they would be counted wrongly.
        for (int s = 0; s < 12; ++s) sum += plot.Curve(s)[i];
        ASSERT_NEAR(plot.Curve(Plot::kTotalSlot)[i], sum, 1e-9) << i;
    }
}

// Compares a plot changed step by step with one computed once from the final values. Equality is
// exact, so a total kept by subtracting the old curve and adding the new one would fail on
// rounding residue.
TEST(EqualiserPass, DragStepsEndWhereAFullRecomputeEnds) {
    for (bool phase : {false, true}) {
        std::vector<BandValues> bands;
        for (int b = 0; b < 7; ++b) bands.push_back({IndexToFreq(31 + 40 * b), 2.0 * b - 5.0, 2.0, b, false});
        Crossover before{40, 250, 8, 10};
        Plot dragged;
        dragged.SetPhaseMode(phase);
        ComputePeqCurves(dragged, bands, 4);
        ComputeLowCutCurve(dragged, before, 4);
        ComputeHighCutCurve(dragged, before, 4);
        for (int step = 0; step < 30; ++step) {  // one band moves, the rest stay
            // Over the 30 steps the frequency grows about 4.3 times, and the gain falls from 12 to
            // -11.2 dB.
            bands[2].frequency *= 1.05;
            bands[2].gain = 12.0 - step * 0.8;
            ComputeBand(dragged, 2, bands[2]);
            dragged.DrawTotal(4);
            // Reads follow steps 0, 7, 14, 21 and 28 only, so updates both with and without a read
            // in between must lead to the same end.
            if (step % 7 == 0) dragged.Curve(2);  // the selected band's fill reads its curve now and then
        }
        Crossover after = before;
        after.hpfFreq = 55;
        after.hpfSlope = 3;
        // Only the high-pass fields differ between before and after, so the high cut computed
        // earlier still holds and must match the fresh plot without being recomputed.
        ComputeLowCutCurve(dragged, after, 4);

        Plot fresh;
        fresh.SetPhaseMode(phase);
        ComputeOutputCurves(fresh, bands, after, 4);
        for (int s : {2, 10, 11, Plot::kTotalSlot})
            for (int i = 0; i < Plot::kPoints; ++i)
                ASSERT_EQ(dragged.Curve(s)[i], fresh.Curve(s)[i]) << phase << " slot " << s << " point " << i;
    }
}

TEST(CrossoverPass, LinkwitzRileyAndButterworthLevelsAtTheCorner) {
    const int corner = 2625;
    // Taking the corner from the grid puts it exactly on a point, so the level can be read there
    // without an error from the nearest-point distance.
    const double f0 = Grid().freq[corner];
    const struct {
        int code;
        double db;
    } rows[] = {{10, -6.02}, {8, -3.01}};
    for (const auto& r : rows) {
        Plot plot;
        ComputeCrossover(plot, true, r.code, f0);
        ComputeCrossover(plot, false, r.code, f0);
        EXPECT_NEAR(plot.Curve(Plot::kLowCutSlot)[corner], r.db, 0.01) << r.code;
        EXPECT_NEAR(plot.Curve(Plot::kHighCutSlot)[corner], r.db, 0.01) << r.code;
    }
}

TEST(CrossoverPass, BypassIsFlatWithItsHandleAtZeroOnTheFrequency) {
    RecordingTarget target;
    Plot plot(&target);
    // Slope code 0 is bypass. The frequency still matters, since it places the handle.
    ComputeCrossover(plot, true, 0, 120.0);
    ComputeCrossover(plot, false, 0, 9000.0);
    EXPECT_EQ(MaxAbs(plot.Curve(Plot::kLowCutSlot)), 0.0);
    EXPECT_EQ(MaxAbs(plot.Curve(Plot::kHighCutSlot)), 0.0);
    const auto& low = target.blocks.at(Plot::kLowCutSlot);
    EXPECT_EQ(low.y, 0.0);
    EXPECT_DOUBLE_EQ(low.x, GridPosition(120.0));
    EXPECT_EQ(low.style, Plot::kLowCutHandle);
    EXPECT_EQ(low.colour, 0xf0fbffu);  // cream
    const auto& high = target.blocks.at(Plot::kHighCutSlot);
    EXPECT_DOUBLE_EQ(high.x, GridPosition(9000.0));
    EXPECT_EQ(high.style, Plot::kHighCutHandle);
    EXPECT_EQ(high.colour, 0x008080u);  // olive
}

TEST(CrossoverPass, ResultCarriesTheLastStageAndNoStaleStages) {
    Plot plot;
    ComputeCrossover(plot, false, 20, 2000.0);
    // Code 20 runs several stages, but the slot describes just one of them, the last.
    EXPECT_EQ(plot.Slot(Plot::kHighCutSlot).kind, FilterKind::LowPass2);
    EXPECT_EQ(plot.Slot(Plot::kHighCutSlot).a, 0.7654f);
    EXPECT_EQ(plot.Slot(Plot::kHighCutSlot).frequency, 2000.0);

    // Down to one first-order stage: the four stages of code 20 must not linger in the sum.
    ComputeCrossover(plot, false, 2, 2000.0);
    // Copied because the next ComputeCrossover refills the slot. Codes 2 and 1 are both a single
    // first-order stage, so their curves must be identical.
    const std::vector<double> bessel6(plot.Curve(Plot::kHighCutSlot).begin(),
                                      plot.Curve(Plot::kHighCutSlot).end());
    EXPECT_EQ(plot.Slot(Plot::kHighCutSlot).kind, FilterKind::LowPass1);
    ComputeCrossover(plot, false, 1, 2000.0);
    for (int i = 0; i < Plot::kPoints; ++i) ASSERT_EQ(plot.Curve(Plot::kHighCutSlot)[i], bessel6[i]) << i;
    // The comparison above would pass if both curves held the same leftovers, so the stage slots
    // are checked directly. A single stage must leave all five at zero.
    for (int s = 13; s <= 17; ++s) EXPECT_EQ(MaxAbs(plot.Curve(s)), 0.0) << s;
}

TEST(CrossoverPass, ReadsTheModelInSinglePrecisionAndDrawsTheTotal) {
    LUnitControl model(nullptr);
    model.SetHighPass(5, 170, 10);
    model.SetLowPass(5, 240, 3);
    RecordingTarget target;
    Plot plot(&target);
    ComputeLowCutCurve(plot, model, 5);
    ComputeHighCutCurve(plot, model, 5);
    EXPECT_EQ(plot.Slot(Plot::kLowCutSlot).frequency, 1000.0);
    // The double is rounded to float and widened again, as the pass reads the model, so equality
    // can be exact. 1000 above needs no casts because float holds it exactly.
    EXPECT_EQ(plot.Slot(Plot::kHighCutSlot).frequency,
              static_cast<double>(static_cast<float>(IndexToFreq(240))));
    EXPECT_EQ(plot.Slot(Plot::kLowCutSlot).kind, FilterKind::HighPass2);
    EXPECT_EQ(plot.Slot(Plot::kHighCutSlot).kind, FilterKind::LowPass2);
    EXPECT_EQ(target.curves.at(Plot::kTotalSlot).colour, 0x00ff00u);  // Out2 lime
    // Code 10 is at -6.02 dB at its corner. The low-pass lies far enough above to change this by
    // less than the tolerance.
    EXPECT_NEAR(plot.Curve(Plot::kTotalSlot)[NearestPoint(1000.0)], -6.0, 0.1);

    // An input has no crossover: flat at the lowest frequency.
    Plot input;
    ComputeLowCutCurve(input, model, 1);
    EXPECT_EQ(MaxAbs(input.Curve(Plot::kTotalSlot)), 0.0);
    EXPECT_EQ(input.Slot(Plot::kLowCutSlot).frequency,
              static_cast<double>(static_cast<float>(IndexToFreq(0))));
}

TEST(CrossoverPass, IndexBeyondTheRangeStaysBelowNyquist) {
    Crossover xo;
    xo.lpfFreq = 4000;  // as a damaged image could hold
    // A working slope, because a bypassed one would be flat and the finite check below would show
    // nothing about the frequency.
    xo.lpfSlope = 8;
    Plot plot;
    ComputeHighCutCurve(plot, xo, 4);
    EXPECT_EQ(plot.Slot(Plot::kHighCutSlot).frequency, CrossoverFrequency(kFreqIndexMax));
    for (double v : plot.Curve(Plot::kTotalSlot)) ASSERT_TRUE(std::isfinite(v));
}

TEST(PhaseMode, LowCutButterworthTwelveIsNinetyDegreesAtItsCorner) {
    const int corner = 2000;
    Plot plot;
    plot.SetPhaseMode(true);
    ComputeCrossover(plot, true, 3, Grid().freq[corner]);
    // Phase curves are in tens of degrees, so 9.0 is 90 degrees and a full turn is 36.
    EXPECT_NEAR(plot.Curve(Plot::kLowCutSlot)[corner], 9.0, 1e-6);
    // Point 0 is 1 Hz and the corner is near 190 Hz, so the phase still misses 180 degrees by
    // about 1.414/190 radians, or 0.04 on this scale.
    EXPECT_NEAR(plot.Curve(Plot::kLowCutSlot)[0], 18.0, 0.1);  // +180 degrees far below
}

TEST(PhaseMode, TotalStaysOnScaleWhateverIsStacked) {
    // Seven high-passes and an eighth-order low-cut pile up nearly 2000 degrees of phase
    // below their corners, beyond what two wraps bring back.
    Plot plot;
    plot.SetPhaseMode(true);
    // Type 4 is HighPassQ, which adds nearly 180 degrees far below its corner.
    std::vector<BandValues> bands(7, BandValues{15000.0, 0.0, 0.71, 4, false});
    ComputePeqCurves(plot, bands, 4);
    ComputeCrossover(plot, true, 20, 18000.0);
    ComputeCrossover(plot, false, 19, 20000.0);
    plot.DrawTotal(4);
    double rawMax = 0;
    for (int i = 0; i < Plot::kPoints; ++i) {
        double sum = 0;
        for (int s = 0; s < 12; ++s) sum += plot.Curve(s)[i];
        rawMax = std::max(rawMax, std::fabs(sum));
        const double total = plot.Curve(Plot::kTotalSlot)[i];
        ASSERT_LE(std::fabs(total), 18.0) << i;
        // Wrapping may only remove whole turns, so the difference divided by 36 must be an
        // integer. A raw sum of 198 comes back as 18 after five turns.
        const double turns = (sum - total) / 36.0;
        ASSERT_NEAR(turns, std::round(turns), 1e-9) << i;
    }
    // Two wraps reach no further than 18 + 2 * 36 = 90, so this proves that the stack really needs
    // more than two.
    EXPECT_GT(rawMax, 90.0);
}

TEST(Drawing, BandDetailShowsTheSlotAndHides) {
    RecordingTarget target;
    Plot plot(&target);
    ComputeBand(plot, 1, {440.0, -4.5, 2.5, 0, false});
    // Gain and Q are passed in, but the frequency and its grid position are not, so the 440 Hz
    // expected below must come from slot 1.
    plot.ShowBandDetail(0, 1, -4.5, 2.5, true);
    EXPECT_TRUE(target.detailShown);
    EXPECT_EQ(target.param.kind, 0);
    EXPECT_EQ(target.param.y, -4.5);
    EXPECT_DOUBLE_EQ(target.param.x, GridPosition(440.0));
    EXPECT_EQ(target.param.frequency, 440.0);
    EXPECT_EQ(target.param.q, 2.5);
    EXPECT_EQ(target.param.colour, 0x00ffffu);
    EXPECT_TRUE(std::equal(target.fill.begin(), target.fill.end(), plot.Curve(1).begin()));
    // std::equal compares only as many points as the fill holds, so an empty fill would pass it.
    // The size closes that gap.
    EXPECT_EQ(target.fill.size(), 4096u);
    plot.ShowBandDetail(0, 1, 0, 0, false);
    EXPECT_FALSE(target.detailShown);
}

TEST(Drawing, SlotCurvesAndOverlayCopies) {
    RecordingTarget target;
    Plot out1;
    ComputeBand(out1, 0, {100.0, 8.0, 1.0, 1, false});
    out1.ComputeTotal();
    Plot out2(&target);
    out2.SetCurve(Plot::kFirstOverlaySlot, out1.Curve(Plot::kTotalSlot));
    out2.DrawSlotCurve(Plot::kFirstOverlaySlot, CurveColour(4));
    // The literal 18 also pins the number of the first overlay slot.
    ASSERT_EQ(target.curves.count(18), 1u);
    EXPECT_EQ(target.curves[18].colour, 0x0000ffu);
    EXPECT_TRUE(std::equal(target.curves[18].y.begin(), target.curves[18].y.end(),
                           out1.Curve(Plot::kTotalSlot).begin()));
    // Overlays are not part of the output's own total.
    out2.ComputeTotal();
    EXPECT_EQ(MaxAbs(out2.Curve(Plot::kTotalSlot)), 0.0);
    out2.RemoveSlotCurve(18);
    EXPECT_EQ(target.curves.count(18), 0u);
}

TEST(ModelBands, IndicesBecomeEditorValuesAndStayInRange) {
    LUnitControl model(nullptr);
    model.SetPeqBand(6, 2, PeqBand{154, 170, 16, 2}, true);
    const BandValues v = BandFromModel(model, 6, 2);
    EXPECT_EQ(v.frequency, 1000.0);
    EXPECT_NEAR(v.gain, 3.4, 1e-12);
    EXPECT_EQ(v.q, 1.0);
    EXPECT_EQ(v.type, 2);
    EXPECT_TRUE(v.bypass);

    // Frequency, gain and Q are held to the ends of their ranges, while the type is left to the
    // section design.
    model.SetPeqBand(6, 3, PeqBand{999, 999, 250, 9}, false);  // as a damaged image could hold
    const BandValues w = BandFromModel(model, 6, 3);
    EXPECT_EQ(w.frequency, IndexToFreq(kFreqIndexMax));
    EXPECT_NEAR(w.gain, 12.0, 1e-12);
    EXPECT_EQ(w.q, 128.0);
    Plot plot;
    ComputeBand(plot, 3, w);
    // The band carries 12 dB of gain, so type 9 would show clearly if it were taken for a peak or
    // a shelf.
    EXPECT_EQ(MaxAbs(plot.Curve(3)), 0.0);  // an unknown type is flat
}

}  // namespace
}  // namespace tessaly
