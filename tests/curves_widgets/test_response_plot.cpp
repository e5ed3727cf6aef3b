// The response plot control: mapping, layout and labels, the plot list, handles and their hit
// test, parameter texts, and what actually lands in the painted page.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "curves/plot.h"
#include "curves/response_passes.h"
#include "curves/response_plot.h"
#include "curves/response_plot_target.h"
#include "editors/peq_allpass.h"
#include "model/value_grid.h"

namespace tessaly {
namespace {

// Drives a real LMyFFTDrawPhase and checks it by three routes: its coordinate conversions, the
// label and text boxes it returns, and the pixels of PageImage. The fixture sizes the control and
// applies the response plot settings, and its helpers turn curve units into control pixels through
// PlotArea, ScreenX and ScreenY. Horizontal curve units are grid positions on a logarithmic
// frequency scale, so a frequency goes through Grid first. The pixel checks rest on that
// conversion, so look at the mapping test first when many fail. Later tests feed the control
// through Plot and FFTDrawTarget, send it mouse events and save pictures on request.
constexpr Colour kRed = 0x0000ff;
// Colour keeps red in the low byte and blue in the high one, the reverse of the usual RRGGBB:
// 0xffff00 is painted as QColor(0, 255, 255), which the page test checks.
constexpr Colour kLime = 0x00ff00;
constexpr Colour kAqua = 0xffff00;

// One value for each of the 4096 grid points, so a test may look at whichever column suits it and
// expect the same height.
std::vector<double> Flat(double value) {
    return std::vector<double>(4096, value);
}

struct FftDrawTest : ::testing::Test {
    LMyFFTDrawPhase draw;
    void SetUp() override {
        draw.resize(1070, 255);
        // Sets the axes the numbers below rely on: 966 to 3840 across, -18 to 18 upwards, and a
        // frequency scale that ends at 48000 Hz.
        ApplyResponsePlotSettings(draw);
    }
    // Control pixel of a value pair, fractional.
    QPointF At(double x, double y) const {
        // ScreenX and ScreenY count from the corner of the plot area, so its offset must be added
        // before the result can stand for a mouse position or a page pixel.
        const QRect a = draw.PlotArea();
        return QPointF(a.left() + draw.ScreenX(x), a.top() + draw.ScreenY(y));
    }
    // Cuts off the fraction of the offset, which gives the pixel that contains the point and not
    // the nearest one.
    QPoint Pixel(double x, double y) const {
        const QRect a = draw.PlotArea();
        return QPoint(a.left() + static_cast<int>(draw.ScreenX(x)),
                      a.top() + static_cast<int>(draw.ScreenY(y)));
    }
    double Grid(double hz) const { return draw.GridPosition(hz); }
    // Takes the list by value because it sorts it; the caller can still index its own list in the
    // order the control returned.
    static QStringList TextsTopToBottom(std::vector<PlotText> texts) {
        std::sort(texts.begin(), texts.end(),
                  [](const PlotText& a, const PlotText& b) { return a.rect.top() < b.rect.top(); });
        QStringList out;
        for (const PlotText& t : texts) out << t.text;
        return out;
    }
};

TEST_F(FftDrawTest, MappingPutsTheAxisEndsOnTheAreaEdgesAnd1kHzOnItsGridPosition) {
    const QRect a = draw.PlotArea();
    EXPECT_EQ(a.top(), 10);
    EXPECT_EQ(a.left() + a.width(), 1070 - 10);
    EXPECT_GT(a.left(), 20);
    EXPECT_EQ(draw.GetPlotWidth(), a.width());
    EXPECT_EQ(draw.GetPlotHeight(), a.height());

    // The position is 4096 * log10(hz) / log10(48000), here 4096 * 3 / 4.68124, or about 2624.95.
    EXPECT_NEAR(Grid(1000.0), 4096.0 * 3.0 / std::log10(48000.0), 1e-9);
    EXPECT_NEAR(Grid(1000.0), 2625.0, 0.5);
    // The inverse, at the axis ends: 966 * 4.68124 / 4096 = 1.104, and 10 to that power is about
    // 12.7 Hz.
    EXPECT_NEAR(draw.GridFrequency(966.0), 12.7, 0.05);
    EXPECT_NEAR(draw.GridFrequency(3840.0), 24500.0, 100.0);
    EXPECT_NEAR(draw.GridFrequency(Grid(1234.5)), 1234.5, 1e-9);

    EXPECT_DOUBLE_EQ(draw.ScreenX(966.0), 0.0);
    EXPECT_DOUBLE_EQ(draw.ScreenX(3840.0), a.width());
    // Screen y runs downwards, so the upper axis end is 0 and the lower one the full height.
    EXPECT_DOUBLE_EQ(draw.ScreenY(18.0), 0.0);
    EXPECT_DOUBLE_EQ(draw.ScreenY(-18.0), a.height());
    // 2874 is the axis span, 3840 - 966.
    EXPECT_NEAR(draw.ScreenX(Grid(1000.0)), a.width() * (Grid(1000.0) - 966.0) / 2874.0, 1e-9);
    EXPECT_NEAR(draw.PlotX(At(Grid(1000.0), 0).x()), Grid(1000.0), 1e-9);
    EXPECT_NEAR(draw.PlotY(At(0, -7.5).y()), -7.5, 1e-9);

    // A fresh control keeps its own defaults: 48 kHz sample rate, 1030 .. 4130.
    LMyFFTDrawPhase fresh;
    EXPECT_EQ(fresh.size(), QSize(500, 250));
    // At 48 kHz the scale ends at half the rate, 24000 Hz, which moves 1 kHz up to about 2805.
    EXPECT_NEAR(fresh.GridPosition(1000.0), 4096.0 * 3.0 / std::log10(24000.0), 1e-9);
    EXPECT_DOUBLE_EQ(fresh.ScreenX(1030.0), 0.0);
}

// Equal ends would leave a span of zero to divide by in the mapping. The upper end gives way
// whichever one is set: raising the minimum to 18 pushes the maximum to 19, and lowering the
// maximum to 966 makes it 967.
TEST_F(FftDrawTest, EqualAxisEndsAreSeparatedByOneUnit) {
    draw.SetYMin(18.0);
    EXPECT_DOUBLE_EQ(draw.YMax(), 19.0);
    draw.SetXMax(966.0);
    EXPECT_DOUBLE_EQ(draw.XMax(), 967.0);
}

// Phase uses the same -18 to 18 scale at ten degrees per unit, so +180 sits at 18 and +90 at 9.
TEST_F(FftDrawTest, VerticalLabelsReadDecibelsOrDegreesOnEverySecondGridLine) {
    struct Case {
        bool phase;
        QStringList texts;
    };
    const Case cases[] = {
        {false, {"+18dB", "+12dB", "+6dB", "0dB", "-6dB", "-12dB", "-18dB"}},
        {true, {"+180", "+90", "0", "-90", "-180"}},
    };
    for (const Case& c : cases) {
        ApplyPhaseAxis(draw, c.phase);
        const std::vector<PlotText> labels = draw.YAxisLabels();
        EXPECT_EQ(TextsTopToBottom(labels), c.texts);
        // Distance between grid lines in curve units. Labels 6 dB apart on every second line mean
        // a step of 3; phase labels 90 degrees, or 9 units, apart mean 4.5.
        const double step = 36.0 / (draw.NumHorzGrid() + 1);
        for (const PlotText& t : labels) {
            EXPECT_EQ(t.rect.right(), draw.PlotArea().left() - 3) << t.text.toStdString();
            EXPECT_LE(t.rect.bottom(), draw.PlotArea().bottom() + 1) << t.text.toStdString();
        }
        // The middle labels are centred on their lines.
        for (std::size_t i = 1; i + 1 < labels.size(); ++i) {
            const double value = -18.0 + 2.0 * static_cast<double>(i) * step;
            EXPECT_NEAR(labels[i].rect.center().y(), Pixel(0, value).y(), 1.0)
                << labels[i].text.toStdString();
        }
    }
}

TEST_F(FftDrawTest, FrequencyLabelsDependOnWidthAndSitOnTheirGridPositions) {
    // Sorts by text, as the expected lists are sorted too, so the order in which the control
    // returns its labels does not matter.
    const auto texts = [&] {
        QStringList out;
        for (const PlotText& t : draw.XAxisLabels()) out << t.text;
        out.sort();
        return out;
    };
    QStringList wide = {"20Hz", "50Hz", "100Hz", "200Hz", "500Hz", "1KHz", "2KHz", "5KHz", "10KHz", "20KHz"};
    wide.sort();
    EXPECT_EQ(texts(), wide);
    for (const PlotText& t : draw.XAxisLabels()) {
        if (t.text != "1KHz") continue;
        EXPECT_NEAR(t.rect.center().x(), Pixel(Grid(1000.0), 0).x(), 1.0);
        EXPECT_EQ(t.rect.top(), draw.PlotArea().bottom() + 2);
    }
    // The labels follow the current width: ten at 1070, four at 799.
    draw.resize(799, 255);
    QStringList narrow = {"20Hz", "100Hz", "1KHz", "10KHz"};
    narrow.sort();
    EXPECT_EQ(texts(), narrow);
}

TEST_F(FftDrawTest, FFTDrawReplacesByNumberKeepingColourAndAddsNewestFirst) {
    const std::vector<double> a = Flat(1.0), b = Flat(2.0);
    const std::vector<float> c(4096, 3.0f);
    draw.FFTDraw(a, 12, kRed);
    draw.FFTDraw(b, 19, kLime);
    // Number 12 exists already, so its values change while its red and its place behind 19 stay;
    // the aqua passed here is ignored. The float values read back as doubles.
    draw.FFTDraw(c, 12, kAqua, 0);
    EXPECT_EQ(draw.PlotNumbers(), (std::vector<int>{19, 12}));
    EXPECT_EQ(draw.PlotColour(12), kRed);
    EXPECT_EQ(draw.PlotValues(12).size(), 4096u);
    EXPECT_DOUBLE_EQ(draw.PlotValues(12)[100], 3.0);

    // The result tells whether the number was in the list. Asking for the values of a missing
    // number gives an empty vector, as the last check of this group shows.
    EXPECT_FALSE(draw.RemovePlot(7));
    EXPECT_TRUE(draw.RemovePlot(12));
    EXPECT_EQ(draw.PlotNumbers(), (std::vector<int>{19}));
    EXPECT_TRUE(draw.PlotValues(12).empty());

    // The other forms place x explicitly or spread it; replacing may change the point count.
    const std::vector<double> xs = {1000.0, 2000.0, 3000.0};
    draw.FFTDraw(xs, std::vector<double>{0.0, 1.0, 2.0}, 19, kRed);
    EXPECT_EQ(draw.PlotValues(19).size(), 3u);
    EXPECT_EQ(draw.PlotColour(19), kLime);
    draw.FFTDraw(std::vector<double>{0.0, 1.0, 2.0}, 1000.0, 3000.0, 5, kRed);
    EXPECT_EQ(draw.PlotNumbers(), (std::vector<int>{5, 19}));
}

TEST_F(FftDrawTest, HandleHitNeedsFivePixelsAcrossAndTheTruncatedUnitsUpOrDown) {
    struct Case {
        double handleY;
        double dxPixels;  // pointer offset from the handle's screen x
        double pointerY;  // curve units
        double xScale;
        bool hit;
    };
    const Case cases[] = {
        {6.0, 0, 6.0, 1.0, true},    {6.0, 4, 6.0, 1.0, true},   {6.0, 5, 6.0, 1.0, false},
        {6.0, -4, 6.0, 1.0, true},   {6.0, 3, 6.0, 1.5, true},   {6.0, 4, 6.0, 1.5, false},
        {6.0, 0, 6.9, 1.0, true},    {6.0, 0, 7.3, 1.0, false},  {6.0, 0, 4.2, 1.0, true},
        {6.0, 0, 3.8, 1.0, false},   {-6.0, 0, -6.0, 1.0, true}, {-6.0, 0, -6.9, 1.0, true},
        {-6.0, 0, -7.3, 1.0, false}, {-6.0, 0, -4.2, 1.0, true}, {-6.0, 0, -3.8, 1.0, false},
        {0.0, 0, 0.5, 1.0, true},    {0.0, 0, -1.5, 1.0, true},  {0.0, 0, 2.5, 1.0, false},
    };
    const double x = Grid(1000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.handleY << " dx " << c.dxPixels << " y " << c.pointerY << " scale " << c.xScale);
        // Drawing block 0 again moves it, so one slot serves all the cases.
        draw.DrawBlock(c.handleY, x, kRed, 0, false, LMyFFTDrawPhase::kNumberedCircle);
        // GetBlockPos is relative to the plot area, like ScreenX, while BlockHit expects control
        // pixels.
        const QPointF pointer(draw.PlotArea().left() + draw.GetBlockPos(0).x() + c.dxPixels,
                              At(x, c.pointerY).y());
        EXPECT_EQ(draw.BlockHit(0, pointer, c.xScale), c.hit);
    }
    // With the fifth argument true the handle cannot be hit, even at its exact centre.
    draw.DrawBlock(0.0, x, kRed, 0, true, LMyFFTDrawPhase::kNumberedCircle);
    EXPECT_FALSE(draw.BlockHit(0, At(x, 0.0)));
}

TEST_F(FftDrawTest, HitTestPrefersCrossoversThenTheLowestBand) {
    const double x1k = Grid(1000.0), x200 = Grid(200.0), x5k = Grid(5000.0);
    draw.DrawBlock(0.0, x1k, kRed, 5, false, 1);
    // Drawn after 5 at the same spot, yet 3 has to win by its number and not by drawing order.
    draw.DrawBlock(0.0, x1k, kRed, 3, false, 1);
    draw.DrawBlock(0.0, x200, kRed, 2, false, 1);
    // Shares its place with band 2. A rule of lowest number alone would return 2, so this shows
    // that the crossover handles 10 and 11 are tried before the bands.
    draw.DrawBlock(0.0, x200, kRed, 10, false, LMyFFTDrawPhase::kHpfSquare);
    draw.DrawBlock(6.0, x5k, kRed, 11, false, LMyFFTDrawPhase::kLpfSquare);
    EXPECT_EQ(draw.HitTest(At(x1k, 0.0)), 3);
    EXPECT_EQ(draw.HitTest(At(x200, 0.0)), 10);
    EXPECT_EQ(draw.HitTest(At(x5k, 6.0)), 11);
    // Nothing lies within reach here, which is reported as -1.
    EXPECT_EQ(draw.HitTest(At(x5k, -6.0)), -1);
    // Untouched handles sit at grid position 0, far left of the area.
    EXPECT_LT(draw.GetBlockPos(20).x(), 0);
}

// The kind decides which lines appear: 0 and 1 give Q, frequency and gain, 3 and 6 leave out the
// gain, 5 and 11 show the frequency alone. Hertz changes to kilohertz at 1000, and a positive gain
// has a space where the minus sign would be.
TEST_F(FftDrawTest, ParameterTextFormatsAndSitsBelowPositiveAndAboveOtherGains) {
    struct Case {
        int kind;
        double gain, frequency, q;
        QStringList lines;
    };
    const Case cases[] = {
        {0, 6.0, 1000.0, 0.71, {"Q:0.71", "1.00KHz", " 6.0dB"}},
        {1, -3.5, 999.9, 1.0, {"Q:1.00", "999.9Hz", "-3.5dB"}},
        {3, 0.0, 19.7, 0.71, {"Q:0.71", "19.7Hz"}},
        {6, 2.0, 20160.0, 12.0, {"Q:12.00", "20.16KHz"}},
        {5, 0.0, 120.0, 0.0, {"120.0Hz"}},
        {11, 0.0, 18000.0, 0.0, {"18.00KHz"}},
    };
    const double x = Grid(1000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<PlotText> text = draw.ParameterText(c.kind, c.gain, x, c.frequency, c.q);
        QStringList lines;
        for (const PlotText& t : text) lines << t.text;
        EXPECT_EQ(lines, c.lines);
        const int handleY = Pixel(x, c.gain).y();
        for (const PlotText& t : text) {
            EXPECT_EQ(t.rect.left(), Pixel(x, 0).x() - 20);
            // The side depends on the gain passed in, even for a kind that does not print it: kind
            // 6 with gain 2.0 goes below. Zero counts with the negative gains and goes above.
            if (c.gain > 0)
                EXPECT_GE(t.rect.top(), handleY + 20);
            else
                EXPECT_LE(t.rect.top(), handleY - 43);
        }
    }
}

TEST_F(FftDrawTest, PageShowsCurvesGridHandlesFillAndCaptionWhereTheMappingSays) {
    const double x = Grid(750.0);  // between grid lines
    draw.FFTDraw(Flat(6.0), 2, kRed);
    draw.FFTDraw(Flat(6.0), 3, kLime);  // newer, so drawn under the older red one
    draw.DrawBlock(-9.0, Grid(3500.0), kAqua, 4, false, LMyFFTDrawPhase::kNumberedCircle);
    QImage page = draw.PageImage();

    const QPoint curve = Pixel(x, 6.0);
    bool red = false;
    // Accepts the row above or below, since the stroke may not fall exactly on the truncated row.
    for (int dy = -1; dy <= 1; ++dy) {
        const QColor c = page.pixelColor(curve + QPoint(0, dy));
        red = red || (c.red() > 200 && c.green() < 60);
    }
    EXPECT_TRUE(red);
    // Grid lines are 3 dB apart, so -10.5 lies midway between two of them and shows bare
    // background, while -3.0 below falls on a line.
    EXPECT_EQ(page.pixelColor(Pixel(x, -10.5)), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(Pixel(x, -3.0)), ColourToQColor(draw.GridColor()));
    // The same height as the black check, but at 1 kHz, where a vertical line in the axis colour
    // runs.
    EXPECT_EQ(page.pixelColor(Pixel(Grid(1000.0), -10.5)), ColourToQColor(draw.AxisColor()));
    EXPECT_EQ(page.pixelColor(Pixel(Grid(3500.0), -9.0)), QColor(0, 255, 255));

    // The selected band's fill shows only while the display is on, and under the curve for kind 3.
    draw.DrawCurveFill(3, Flat(6.0));
    // Supplies the band's details while the display is still off, so the next check must find the
    // page unchanged.
    draw.DrawParam(3, 6.0, x, 750.0, 0.71, kBandDetailColour);
    EXPECT_EQ(draw.PageImage().pixelColor(Pixel(x, -10.5)), QColor(Qt::black));
    draw.SetCurveDisplay(true);
    // The display switch is followed by UpdateCurvePage before the page is read, both when turning
    // it on and when turning it off.
    draw.UpdateCurvePage();
    const QColor filled = draw.PageImage().pixelColor(Pixel(x, -10.5));
    // A faint tint and not a solid colour: brighter than black but far below full, with red and
    // blue equal.
    EXPECT_GT(filled.red(), 5);
    EXPECT_LT(filled.red(), 40);
    EXPECT_EQ(filled.red(), filled.blue());
    EXPECT_EQ(draw.PageImage().pixelColor(Pixel(x, 13.5)), QColor(Qt::black));
    draw.SetCurveDisplay(false);
    draw.UpdateCurvePage();
    EXPECT_EQ(draw.PageImage().pixelColor(Pixel(x, -10.5)), QColor(Qt::black));

    // Counts exact matches, so softened letter edges are left out. The caption grey has three
    // equal bytes and reads the same in either byte order.
    const auto captionPixels = [&] {
        const QImage img = draw.PageImage();
        int n = 0;
        for (int yy = 0; yy < img.height(); ++yy)
            for (int xx = 0; xx < img.width(); ++xx) n += img.pixelColor(xx, yy) == QColor(0xf0, 0xf0, 0xf0);
        return n;
    };
    draw.DrawTextA(draw.width() / 3, draw.height() / 4, 60, 0xf0f0f0, "Times New Roman", "BYPASS");
    EXPECT_GT(captionPixels(), 500);
    // An empty text takes the caption away, and the count of zero also shows that nothing else on
    // the page has this grey.
    draw.DrawTextA(draw.width() / 3, draw.height() / 4, 60, 0xf0f0f0, "Times New Roman", "");
    EXPECT_EQ(captionPixels(), 0);
}

// Curves keep their pixel outline between paints: a change of values or of scale must still reach
// the page, and a steep stretch must stay an unbroken line from one level to the other.
TEST_F(FftDrawTest, CurveFollowsNewValuesNewScalesAndStaysUnbrokenWhereSteep) {
    const double x = Grid(750.0);
    // Fetches the page anew on each call; an image kept from before the change would hide a stale
    // outline.
    const auto redNear = [&](QPoint p) {
        const QImage page = draw.PageImage();
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor c = page.pixelColor(p + QPoint(0, dy));
            if (c.red() > 200 && c.green() < 60) return true;
        }
        return false;
    };
    draw.FFTDraw(Flat(6.0), 2, kRed);
    EXPECT_TRUE(redNear(Pixel(x, 6.0)));
    draw.FFTDraw(Flat(-6.0), 2, kRed);
    EXPECT_FALSE(redNear(Pixel(x, 6.0)));
    EXPECT_TRUE(redNear(Pixel(x, -6.0)));
    // The same value has to move on the page: -6 lies at 24/36 of the height on the old scale and
    // at 30/72... of the span above the lower end, that is 42/72 from the top, on the new one.
    draw.SetYMin(-36.0);
    draw.SetYMax(36.0);
    EXPECT_TRUE(redNear(Pixel(x, -6.0)));
    draw.SetYMin(-18.0);
    draw.SetYMax(18.0);

    // A step from -12 to +12 between two grid points: every row between the levels is coloured in
    // the columns of the step.
    std::vector<double> step = Flat(-12.0);
    const auto at = static_cast<std::size_t>(std::lround(x));
    std::fill(step.begin() + static_cast<std::ptrdiff_t>(at), step.end(), 12.0);
    draw.FFTDraw(step, 2, kRed);
    const QImage page = draw.PageImage();
    // More than two grid points share a pixel column at this width, so both sides of the step fall
    // in one column or in neighbours; one further column on each side allows for the stroke's
    // width.
    const int left = Pixel(at - 1.0, 0.0).x(), right = Pixel(static_cast<double>(at), 0.0).x();
    for (int y = Pixel(x, 12.0).y(); y <= Pixel(x, -12.0).y(); ++y) {
        bool red = false;
        for (int px = left - 1; px <= right + 1; ++px) {
            const QColor c = page.pixelColor(px, y);
            red = red || (c.red() > 200 && c.green() < 60);
        }
        EXPECT_TRUE(red) << "row " << y;
    }
}

// The page keeps the curves that did not change and restores only what the last strokes touched:
// after every kind of change, and after the control was hidden (which gives its pages up) and
// changed meanwhile, the page must be what a plot that draws the same curves from scratch shows.
TEST_F(FftDrawTest, PageAfterEachChangeEqualsAFreshPlotsPage) {
    // The sine repeats every 2 * pi * period points, so 150 gives a wave about 942 points long.
    const auto wave = [](double level, double swing, double period) {
        std::vector<double> v(4096);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = level + swing * std::sin(static_cast<double>(i) / period);
        return v;
    };
    // Builds the reference in a new control that has no earlier page to reuse. YMax is the one
    // scale value copied, as it is the one the steps change.
    const auto fresh = [&] {
        LMyFFTDrawPhase other;
        other.resize(draw.size());
        ApplyResponsePlotSettings(other);
        other.SetYMax(draw.YMax());
        const std::vector<int> numbers = draw.PlotNumbers();  // newest first
        // Each new number goes to the front of the list, so replaying from the oldest rebuilds the
        // same order, and with it which curve covers which.
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
            other.FFTDraw(draw.PlotValues(*it), *it, draw.PlotColour(*it));
        return other.PageImage();
    };
    // A hidden widget gets no paint events, so without this the event processing in the loop would
    // not exercise repainting.
    draw.show();
    // The steps run in order and each builds on the page the last one left, so moving one changes
    // what the later ones test. Curve 12 was added first and is painted last, which makes it the
    // top curve.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"three curves",
         [&] {
             draw.FFTDraw(wave(3.0, 6.0, 150.0), 12, kRed);
             draw.FFTDraw(wave(0.0, 2.0, 90.0), 18, kLime);
             draw.FFTDraw(wave(-4.0, 5.0, 40.0), 19, kAqua);
         }},
        {"the top curve", [&] { draw.FFTDraw(wave(5.0, 7.0, 120.0), 12, kRed); }},
        {"the top curve again", [&] { draw.FFTDraw(wave(-6.0, 9.0, 60.0), 12, kRed); }},
        {"the top curve a third time", [&] { draw.FFTDraw(wave(1.0, 3.0, 200.0), 12, kRed); }},
        {"a curve below", [&] { draw.FFTDraw(wave(8.0, 1.0, 30.0), 18, kLime); }},
        {"the top curve after that", [&] { draw.FFTDraw(wave(-2.0, 4.0, 70.0), 12, kRed); }},
        {"hidden, changed, shown",
         [&] {
             draw.hide();
             draw.FFTDraw(wave(2.0, 8.0, 110.0), 19, kAqua);
             draw.FFTDraw(wave(-1.0, 6.0, 50.0), 12, kRed);
             draw.show();
         }},
        {"a curve removed", [&] { draw.RemovePlot(18); }},
        {"a curve added", [&] { draw.FFTDraw(wave(6.0, 2.0, 20.0), 20, kLime); }},
        {"a new scale", [&] { draw.SetYMax(24.0); }},
        {"the top curve on the new scale", [&] { draw.FFTDraw(wave(4.0, 10.0, 80.0), 12, kRed); }},
    };
    for (const auto& step : steps) {
        step.change();
        QCoreApplication::processEvents();  // the paints the changes asked for
        EXPECT_EQ(draw.PageImage(), fresh()) << "after " << step.what;
    }
}

TEST_F(FftDrawTest, PlotDrawsThroughTheTarget) {
    FFTDrawTarget target(draw);
    Plot plot(&target);
    // The handle call further down passes just the band and gain; its frequency and kind come from
    // what the plot stored here, so this has to run first.
    plot.ComputeSection(0, 6.0, 1000.0, 1.0, FilterKind::Peak);
    plot.DrawTotal(4);
    plot.DrawBandHandle(0, 6.0, Plot::kBandHandle);
    ASSERT_TRUE(draw.HasPlot(Plot::kTotalSlot));
    EXPECT_EQ(draw.PlotColour(Plot::kTotalSlot), CurveColour(4));
    // Grid(1000.0) is about 2624.95 and the value is read at point 2625, which is why a small
    // tolerance is needed.
    EXPECT_NEAR(draw.PlotValues(Plot::kTotalSlot)[static_cast<std::size_t>(std::lround(Grid(1000.0)))], 6.0,
                0.05);
    const LMyFFTDrawPhase::Block& b = draw.GetBlock(0);
    EXPECT_NEAR(b.x, Grid(1000.0), 1e-9);
    EXPECT_EQ(b.colour, HandleColour(0));
    EXPECT_EQ(b.kind, static_cast<int>(FilterKind::Peak));
    EXPECT_EQ(draw.HitTest(At(Grid(1000.0), 6.0)), 0);
}

TEST_F(FftDrawTest, MouseIsReportedInControlPixelsAndTracked) {
    QSignalSpy down(&draw, &LMyFFTDrawPhase::mouseDown);
    QSignalSpy up(&draw, &LMyFFTDrawPhase::mouseUp);
    QSignalSpy move(&draw, &LMyFFTDrawPhase::mouseMove);
    const QPoint p = Pixel(Grid(1000.0), 6.0);
    QTest::mousePress(&draw, Qt::LeftButton, Qt::ShiftModifier, p);
    QTest::mouseMove(&draw, p + QPoint(10, 0));
    QTest::mouseRelease(&draw, Qt::LeftButton, Qt::NoModifier, p + QPoint(10, 0));
    // Stops the test here on a wrong count, because the lines below index the first recorded
    // signal.
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down[0][0].value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_EQ(down[0][1].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    EXPECT_EQ(down[0][2].toPoint(), p);
    ASSERT_GE(move.count(), 1);
    // Checks the last move, since more than one may be delivered.
    EXPECT_EQ(move.last()[2].toPoint(), p + QPoint(10, 0));
    // The control keeps the latest pointer place in curve units, while its signals carry pixels.
    EXPECT_NEAR(draw.MouseX(), draw.PlotX(p.x() + 10), 1e-9);
    EXPECT_NEAR(draw.MouseY(), draw.PlotY(p.y()), 1e-9);
    EXPECT_EQ(up.count(), 1);
}

// Saved only when TESSALY_SCREENSHOTS names a folder: an output page's plot in magnitude and in
// phase with a band selected, the all-parameters view with the bypass caption, and the band editor.
TEST(FftDrawScreenshots, SavePlotsAndEditor) {
    const char* folder = std::getenv("TESSALY_SCREENSHOTS");
    // Unset and empty both skip, and the skip leaves the test before a folder is created.
    if (!folder || !*folder) GTEST_SKIP() << "TESSALY_SCREENSHOTS not set";
    QDir().mkpath(folder);
    const std::vector<BandValues> bands = {
        {80.0, 4.5, 0.71, 1, false},   {250.0, -3.0, 1.4, 0, false},  {1000.0, 6.0, 2.0, 0, false},
        {3150.0, -4.5, 3.0, 0, false}, {8000.0, 3.0, 0.71, 2, false}, {12500.0, -2.0, 4.0, 0, true},
        {16000.0, 0.0, 1.0, 0, false},
    };
    LMyFFTDrawPhase draw;
    draw.resize(1070, 255);
    ApplyResponsePlotSettings(draw);
    FFTDrawTarget target(draw);
    Plot plot(&target);
    // Has no target, so it just computes; its total is copied into slot 19 of the first plot,
    // which draws it as a second curve.
    Plot other;
    // Both plots and the axis must switch together, or curves in degrees would be drawn against
    // decibel labels. Everything is then computed again in the new mode.
    const auto compute = [&](bool phase) {
        plot.SetPhaseMode(phase);
        other.SetPhaseMode(phase);
        ApplyPhaseAxis(draw, phase);
        ComputePeqCurves(plot, bands, 4);
        ComputeCrossover(plot, true, 3, 40.0);
        ComputeCrossover(plot, false, 10, 18000.0);
        plot.DrawTotal(4);
        other.ComputeSection(0, -5.0, 400.0, 1.0, FilterKind::Peak);
        other.ComputeSection(1, 0.0, 1.0, 0.71, FilterKind::HighPassQ);
        other.ComputeSection(10, 0.0, 120.0, 0.71, FilterKind::HighPassQ);
        other.ComputeSection(11, 0.0, 2500.0, 0.71, FilterKind::LowPassQ);
        other.ComputeTotal();
        plot.SetCurve(19, other.Curve(Plot::kTotalSlot));
        plot.DrawSlotCurve(19, CurveColour(5));
        // The figures 6.0 and 2.0 repeat the gain and Q of the third band, at 1000 Hz.
        plot.ShowBandDetail(0, 2, 6.0, 2.0, true);
        draw.UpdateCurvePage();
    };
    compute(false);
    EXPECT_TRUE(draw.grab().save(QString(folder) + "/plot_magnitude.png"));
    compute(true);
    EXPECT_TRUE(draw.grab().save(QString(folder) + "/plot_phase.png"));
    // Returns to magnitude, as the phase picture left the plots and axis in degrees.
    compute(false);
    draw.SetParameterDisplay(true);
    draw.DrawTextA(draw.width() / 3, draw.height() / 4, 60, 0xf0f0f0, "Times New Roman", "BYPASS");
    EXPECT_TRUE(draw.grab().save(QString(folder) + "/plot_all_parameters_bypass.png"));

    TMyPEQAllpass peq;
    peq.resize(520, 240);
    peq.SetChannelNumber(7);
    peq.SetBypassBackColor(QColor(0xc0, 0xc0, 0xc0));
    for (int b = 0; b < 7; ++b) {
        const BandValues& v = bands[static_cast<std::size_t>(b)];
        peq.SetEqParamValue(b, v.frequency, 0, v.gain, v.type, v.bypass);
        // Has to come after SetEqParamValue, which has just written Q step 0. QToIndex turns the Q
        // into a step and the clamp keeps it within 0 to 100.
        peq.SetQValue(b, std::clamp(QToIndex(v.q), 0, 100));
    }
    peq.SetNowIndex(2);
    peq.show();
    EXPECT_TRUE(peq.grab().save(QString(folder) + "/band_editor.png"));
}

}  // namespace
}  // namespace tessaly
