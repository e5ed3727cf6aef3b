/*
 * Keeps the curves, handles, selected band and caption of a plot widget, maps between curve units
 * and pixels, and paints the result in two layers. The curves go into a cached base page, and the
 * overlays are drawn over it at every paint. Setters do not draw: they mark what is out of date
 * and ask for an update, and EnsurePages rebuilds the marked parts at the next paint. The layout
 * is cached in the same way and worked out again when PlotArea finds that the size has changed.
 * Mouse and key events are passed on as signals, so what a drag does is decided by whoever
 * receives them.
 */
#include "curves/response_plot.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "curves/response_plot_detail.h"

namespace tessaly {

using namespace fft_detail;

QString FormatPlotNumber(double value, TFloatFormat format, int precision, int digits) {
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    // Infinities and NaN have to leave here: snprintf writes them without an exponent, so the
    // searches for 'e' and 'E' below would return null.
    if (!std::isfinite(value)) return std::isnan(value) ? QStringLiteral("NAN") : value > 0 ? "INF" : "-INF";
    switch (format) {
        case TFloatFormat::General: {
            if (value == 0.0) return QStringLiteral("0");
            char buf[64];
            // The exponent is read from the rounded text, not from the value, so a carry is
            // counted. With precision 4, 999.96 prints as 1.000e+03; the exponent is then 3 and
            // the fixed form below gets 4 - 1 - 3 = 0 decimals, which gives 1000.
            std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
            const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
            // Plain notation is used while the whole part fits the precision and the value is at
            // least 0.00001. These limits also keep the text inside buf: at most 18 digits before
            // the point and 22 after it. At precision 4, 123456 has exponent 5 and takes the
            // exponent form.
            if (exponent < precision && std::fabs(value) >= 0.00001) {
                std::snprintf(buf, sizeof buf, "%.*f", std::max(0, precision - 1 - exponent), value);
                return StripTrailingZeros(QString::fromLatin1(buf));
            }
            QString mantissa = QString::fromLatin1(buf, static_cast<int>(std::strchr(buf, 'e') - buf));
            return StripTrailingZeros(mantissa) + ExponentText(exponent, digits);
        }
        case TFloatFormat::Exponent: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
            const char* e = std::strchr(buf, 'E');
            return QString::fromLatin1(buf, static_cast<int>(e - buf)) +
                   ExponentText(std::atoi(e + 1), digits);
        }
        case TFloatFormat::Fixed:
            // A large value in fixed notation can run to some 300 digits, so the text goes into a
            // string that grows and not into a fixed buffer.
            return QString::asprintf("%.*f", digits, value);
        case TFloatFormat::Number:
            return GroupThousands(QString::asprintf("%.*f", digits, value));
        case TFloatFormat::Currency:
            return "$" + GroupThousands(QString::asprintf("%.*f", digits, value));
    }
    return {};
}

LMyFFTDrawPhase::LMyFFTDrawPhase(QWidget* parent) : QWidget(parent) {
    axisLabelFont_ = {LabelFont(11), QColor(255, 255, 0)};
    mouseCoordFont_ = {LabelFont(11), QColor(0, 255, 0)};
    // Tells Qt not to erase the background first, so paintEvent has to cover the whole widget,
    // even when there is no page to show.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends move events only while a button is held, and the pointer position
    // would stand still during hovering.
    setMouseTracking(true);
    resize(500, 250);
}

LMyFFTDrawPhase::~LMyFFTDrawPhase() = default;

// ---------------------------------------------------------------------------------------------
// Curves

std::vector<LMyFFTDrawPhase::PlotMember>::iterator LMyFFTDrawPhase::FindPlot(int plotNumber) {
    return std::find_if(plots_.begin(), plots_.end(),
                        [&](const PlotMember& m) { return m.plotNumber == plotNumber; });
}

std::vector<LMyFFTDrawPhase::PlotMember>::const_iterator LMyFFTDrawPhase::FindPlot(int plotNumber) const {
    return std::find_if(plots_.begin(), plots_.end(),
                        [&](const PlotMember& m) { return m.plotNumber == plotNumber; });
}

// Stores the values under plotNumber, replacing the old ones or adding a new curve at the front of
// plots_. The colour and style passed in count only when the curve is created; a later call
// changes the values and positions and leaves its look and its place in the order alone. With x
// null the positions run evenly from firstX to lastX. The values are copied, so the caller's
// buffer may go away afterwards.
template <typename T>
void LMyFFTDrawPhase::StoreCurve(std::span<const T> y, const double* x, double firstX, double lastX,
                                 int plotNumber, Colour colour, int style) {
    auto it = FindPlot(plotNumber);
    if (it == plots_.end()) {
        underValid_ = false;
        PlotMember m;
        m.colour = colour;
        m.style = style;
        m.plotNumber = plotNumber;
        it = plots_.insert(plots_.begin(), std::move(m));
    }
    PlotMember& m = *it;
    const std::size_t n = y.size();
    m.y.assign(y.begin(), y.end());
    if (x) {
        m.x.assign(x, x + n);
        // Equal neighbours still count as increasing, just as a step of 0 does for evenly spaced
        // positions.
        m.xIncreasing = std::is_sorted(m.x.begin(), m.x.end());
    } else {
        // Evenly spaced positions are worked out when read, not kept.
        std::vector<double>().swap(m.x);
        m.firstX = firstX;
        // Five values from 0 to 100 give a step of 100 / 4 = 25. One value or none has no interval
        // to divide by, so the step is 0.
        m.stepX = n > 1 ? (lastX - firstX) / static_cast<double>(n - 1) : 0.0;
        m.xIncreasing = m.stepX >= 0.0;
    }
    m.pixelRunsValid = false;
    m.restroke = true;
    CurvesChanged();
}

void LMyFFTDrawPhase::FFTDraw(std::span<const double> y, int plotNumber, Colour colour, int style) {
    // Positions are the indices 0..size - 1. The empty case is handled apart because size() - 1 is
    // unsigned and would wrap to a huge number.
    StoreCurve(y, nullptr, 0.0, y.empty() ? 0.0 : static_cast<double>(y.size() - 1), plotNumber, colour,
               style);
}

void LMyFFTDrawPhase::FFTDraw(std::span<const float> y, int plotNumber, Colour colour, int style) {
    StoreCurve(y, nullptr, 0.0, y.empty() ? 0.0 : static_cast<double>(y.size() - 1), plotNumber, colour,
               style);
}

void LMyFFTDrawPhase::FFTDraw(std::span<const double> x, std::span<const double> y, int plotNumber,
                              Colour colour, int style) {
    // Spans of different length are cut to the shorter one, since StoreCurve reads as many
    // positions from x as there are values in y.
    const std::size_t n = std::min(x.size(), y.size());
    StoreCurve(y.first(n), x.data(), 0.0, 0.0, plotNumber, colour, style);
}

void LMyFFTDrawPhase::FFTDraw(std::span<const double> y, double firstX, double lastX, int plotNumber,
                              Colour colour, int style) {
    StoreCurve(y, nullptr, firstX, lastX, plotNumber, colour, style);
}

bool LMyFFTDrawPhase::RemovePlot(int plotNumber) {
    const auto it = FindPlot(plotNumber);
    if (it == plots_.end()) return false;
    plots_.erase(it);
    underValid_ = false;
    CurvesChanged();
    return true;
}

std::vector<int> LMyFFTDrawPhase::PlotNumbers() const {
    std::vector<int> numbers;
    for (const PlotMember& m : plots_) numbers.push_back(m.plotNumber);
    return numbers;
}

bool LMyFFTDrawPhase::HasPlot(int plotNumber) const {
    return FindPlot(plotNumber) != plots_.end();
}

Colour LMyFFTDrawPhase::PlotColour(int plotNumber) const {
    const auto it = FindPlot(plotNumber);
    return it == plots_.end() ? 0 : it->colour;
}

// The span looks into the stored curve and does not own it: it must not be used after that plot
// has been redrawn or removed. An unknown number gives an empty span.
std::span<const double> LMyFFTDrawPhase::PlotValues(int plotNumber) const {
    const auto it = FindPlot(plotNumber);
    if (it == plots_.end()) return {};
    return it->y;
}

// ---------------------------------------------------------------------------------------------
// Handles

void LMyFFTDrawPhase::DrawBlock(double y, double x, Colour colour, int index, bool hidden, int style) {
    // An index outside the handle table is ignored, here and in SetBlockParameter, whereas
    // GetBlock throws for it.
    if (index < 0 || index >= kBlockCount) return;
    Block& b = blocks_[static_cast<std::size_t>(index)];
    b.x = x;
    b.y = y;
    b.colour = colour;
    b.hidden = hidden;
    b.style = style;
    PageChanged();
}

void LMyFFTDrawPhase::SetBlockParameter(int index, double frequency, double gain, double q, int kind) {
    if (index < 0 || index >= kBlockCount) return;
    Block& b = blocks_[static_cast<std::size_t>(index)];
    b.frequency = frequency;
    b.gain = gain;
    b.q = q;
    b.kind = kind;
    // These values matter to the picture only while the parameters of all handles are on show;
    // otherwise storing them needs no repaint.
    if (allParameters_) PageChanged();
}

const LMyFFTDrawPhase::Block& LMyFFTDrawPhase::GetBlock(int index) const {
    return blocks_.at(static_cast<std::size_t>(index));
}

// The result is relative to the top left corner of the plot area, not of the widget, and is cut to
// whole pixels. Add the origin of PlotArea before comparing it with mouse positions, as BlockHit
// does by subtracting that origin from the pointer.
QPoint LMyFFTDrawPhase::BlockScreenPos(const Block& b) const {
    return QPoint(static_cast<int>(ScreenX(b.x)), static_cast<int>(ScreenY(b.y)));
}

QPoint LMyFFTDrawPhase::GetBlockPos(int index) const {
    return BlockScreenPos(GetBlock(index));
}

bool LMyFFTDrawPhase::BlockHit(int index, QPointF pos, double xScale) const {
    const Block& b = GetBlock(index);
    if (b.hidden) return false;
    const QRect area = PlotArea();
    const QPoint handle = BlockScreenPos(b);
    // xScale sets the reach sideways: at 1 the pointer must be less than 5 pixels from the handle,
    // at 2 less than 2.5.
    const double dx = std::fabs(xScale * (pos.x() - area.left()) - xScale * handle.x());
    if (!(dx < 5.0)) return false;
    // Whole curve units counted down from the top, so v is the negated value on a symmetric axis;
    // g is the handle's value negated the same way. The extra unit for handles below the middle
    // evens out the truncation, which otherwise favours the side towards the top.
    double v = std::trunc((pos.y() - area.top()) / GetPlotHeight() * (yMax_ - yMin_)) + yMin_;
    const double g = (yMax_ + yMin_) - b.y;
    if (g > 0) v += 1.0;
    // On an axis of -18..+18 that is 360 pixels high, a handle at +6 lies 120 pixels down and has
    // g = -6. A pointer at 120 gives trunc(12) - 18 = -6, a difference of 0. Differences below 2
    // are hits, so the pointer may be from 110 up to just under 140. A handle at -6 lies at 240
    // and, with the extra unit, takes 220 up to just under 250, the mirror image.
    return std::trunc(std::fabs(v - g)) < 2.0;
}

// Finds the handle under the pointer, or -1. Handles from 10 up win over those below: the search
// runs downwards and returns the first of them it meets. Below 10 it goes on to the end, so the
// lowest index wins. With hits on 2 and 5 the result is 2; with hits on 5 and 11 it is 11.
int LMyFFTDrawPhase::HitTest(QPointF pos, double xScale) const {
    constexpr int kFirstTested = 35;
    constexpr int kFirstCrossoverHandle = 10;
    int hit = -1;
    for (int h = kFirstTested; h >= 0; --h) {
        if (!BlockHit(h, pos, xScale)) continue;
        if (h >= kFirstCrossoverHandle) return h;
        hit = h;
    }
    return hit;
}

// ---------------------------------------------------------------------------------------------
// Selected band

void LMyFFTDrawPhase::DrawParam(int displayKind, double y, double x, double frequency, double q,
                                Colour colour) {
    selected_.paramKind = displayKind;
    selected_.y = y;
    selected_.x = x;
    selected_.frequency = frequency;
    selected_.q = q;
    selected_.colour = colour;
    PageChanged();
}

template <typename T>
void LMyFFTDrawPhase::StoreFill(int displayKind, std::span<const T> curve) {
    selected_.fillKind = displayKind;
    selected_.curve.assign(curve.begin(), curve.end());
    // Both fill overloads end here, and float curves are widened to double, so the drawing code
    // has one type to deal with.
    PageChanged();
}

void LMyFFTDrawPhase::DrawCurveFill(int displayKind, std::span<const double> curve) {
    StoreFill(displayKind, curve);
}

void LMyFFTDrawPhase::DrawCurveFill(int displayKind, std::span<const float> curve) {
    StoreFill(displayKind, curve);
}

void LMyFFTDrawPhase::SetCurveDisplay(bool show) {
    if (curveDisplay_ == show) return;
    curveDisplay_ = show;
}

void LMyFFTDrawPhase::SetParameterDisplay(bool all) {
    if (allParameters_ == all) return;
    allParameters_ = all;
    PageChanged();
}

// Works out the lines of text beside a handle and their rectangles in widget coordinates. Kinds
// 0..2 show Q, frequency and gain, kinds 5, 10 and 11 only the frequency, and the others Q and
// frequency. The text goes on the side towards the middle of a symmetric axis: below a handle with
// positive y, above it otherwise. Lines are 13 pixels apart.
std::vector<PlotText> LMyFFTDrawPhase::ParameterText(int displayKind, double y, double x, double frequency,
                                                     double q) const {
    const QString qText = QString::asprintf("Q:%4.2f", q);
    const QString fText = frequency < 1000.0 ? QString::asprintf("%4.1fHz", frequency)
                                             : QString::asprintf("%4.2fKHz", frequency * 0.001);
    const QString gText = QString::asprintf("%4.1fdB", y);
    std::vector<std::pair<QString, int>> lines;  // text, offset from the handle
    const bool below = y > 0;
    if (displayKind >= 0 && displayKind <= 2) {
        lines = below ? decltype(lines){{qText, 20}, {fText, 33}, {gText, 46}}
                      : decltype(lines){{qText, -69}, {fText, -56}, {gText, -43}};
    } else if (displayKind == 5 || displayKind == 10 || displayKind == 11) {
        lines = {{fText, below ? 20 : -43}};
    } else {
        lines =
            below ? decltype(lines){{qText, 20}, {fText, 33}} : decltype(lines){{qText, -69}, {fText, -56}};
    }
    const QRect area = PlotArea();
    // ScreenX and ScreenY count from the plot area, so its origin is added here; the text starts
    // 20 pixels left of the handle.
    const int left = area.left() + static_cast<int>(ScreenX(x)) - 20;
    const int handleY = area.top() + static_cast<int>(ScreenY(y));
    const QFontMetrics fm(ScaledFont(kSmallFontSize));
    std::vector<PlotText> out;
    for (const auto& [text, offset] : lines)
        out.push_back({text, QRect(left, handleY + offset, fm.horizontalAdvance(text), fm.height())});
    return out;
}

// ---------------------------------------------------------------------------------------------
// Caption and pages

void LMyFFTDrawPhase::DrawTextA(int x, int y, int fontSize, Colour colour, const QString& fontName,
                                const QString& text) {
    caption_ = {text, fontName, fontSize, colour, QPoint(x, y)};
    PageChanged();
}

// With autoRedraw_ off, CurvesChanged only marks the base page. A caller can then store several
// curves and show them together with one call to this.
void LMyFFTDrawPhase::UpdateCurvePage() {
    update();
}

QImage LMyFFTDrawPhase::PageImage() {
    EnsurePages();
    if (base_.isNull()) return {};
    // The overlays go onto a copy because base_ is used again by later paints, which draw their
    // own overlays over it.
    QImage page = base_.copy();
    QPainter p(&page);
    DrawOverlays(p);
    return page;
}

// The widest of the redraw requests: grid, stored curves and base page are all made again.
// CurvesChanged keeps the grid, and PageChanged repaints only the overlays over the existing base
// page.
void LMyFFTDrawPhase::PlotsChanged() {
    gridDirty_ = true;
    underValid_ = false;
    CurvesChanged();
}

void LMyFFTDrawPhase::CurvesChanged() {
    baseDirty_ = true;
    if (autoRedraw_) update();
}

void LMyFFTDrawPhase::LayoutChanged() {
    // No widget has a size of -1 by -1, so the next call to PlotArea is sure to run Relayout even
    // though the real size is the same.
    laidOutSize_ = QSize(-1, -1);
    PlotsChanged();
}

void LMyFFTDrawPhase::PageChanged() {
    update();
}

void LMyFFTDrawPhase::paintEvent(QPaintEvent*) {
    EnsurePages();
    QPainter p(this);
    if (base_.isNull()) {
        p.fillRect(rect(), background_);
        return;
    }
    // The overlays go straight onto the screen: they change with every step and cost less to draw
    // than a page of their own would cost to copy.
    p.drawImage(QPointF(0, 0), base_);
    DrawOverlays(p);
}

void LMyFFTDrawPhase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    gridDirty_ = true;
}

// A plot that is not shown keeps its curves but none of its pages and pixel outlines; the next paint
// makes them again.
void LMyFFTDrawPhase::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    under_ = base_ = QImage();
    handleSprites_.clear();
    labels_.clear();
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity
    // for as long as the plot stays hidden.
    std::vector<std::uint8_t>().swap(coverage_);
    std::vector<int>().swap(strokedTop_);
    std::vector<int>().swap(strokedBottom_);
    for (const PlotMember& m : plots_) std::vector<QPolygonF>().swap(m.pixelRuns);
    // The outlines have just been emptied while their valid flags are still set. This makes
    // EnsurePages reset those flags before anything is drawn from them.
    gridDirty_ = true;
}

// Brings the pages up to date in a fixed order, each step marking what depends on it: a new size
// or pixel ratio makes the grid dirty, and a dirty grid makes the outlines, the under page and the
// base page dirty. When nothing is marked it costs a few comparisons, so each paint can call it.
void LMyFFTDrawPhase::EnsurePages() {
    if (width() <= 0 || height() <= 0) {
        under_ = base_ = QImage();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // Pages are held in device pixels: 500 x 250 at a ratio of 1.5 becomes 750 x 375. Setting the
    // ratio on the images lets the drawing code go on working in widget coordinates.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (base_.size() != pixels || base_.devicePixelRatio() != dpr) {
        for (QImage* page : {&under_, &base_}) {
            // Opaque: the background covers the whole page, and the copy to the screen needs no
            // blending.
            *page = QImage(pixels, QImage::Format_RGB32);
            page->setDevicePixelRatio(dpr);
        }
        gridDirty_ = true;
    }
    if (gridDirty_) {
        gridDirty_ = false;
        for (const PlotMember& m : plots_) m.pixelRunsValid = false;
        underValid_ = false;
        baseDirty_ = true;
    }
    if (baseDirty_) {
        RedrawBase();
        baseDirty_ = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry

// Geometry queries may come before the first paint, so the layout is a cache that const code fills.
void LMyFFTDrawPhase::Relayout() const {
    laidOutSize_ = size();
    const QFontMetrics fm(axisLabelFont_.font);
    xLabelsOn_ = showXLabel_;
    yLabelsOn_ = showYLabel_;
    // Labels that leave no room for the plot are dropped. A pass can only switch one kind off and
    // start again, so the loop ends after three passes at most. Both flags start from the user's
    // settings on every layout, which brings the labels back when the widget grows.
    for (;;) {
        const int bottom = xLabelsOn_ ? static_cast<int>(1.2 * fm.height()) : 0;
        int left = 0;
        if (yLabelsOn_) {
            const int precision = std::max(xLabelPrecision_, yLabelPrecision_);
            const int digits = std::max(xLabelDigits_, yLabelDigits_);
            WidestLabel& w = widestLabel_;
            // Measuring means formatting 201 numbers, so the width is kept until the font, format,
            // precision or digits change. Resizing alone does not repeat it.
            if (w.font != axisLabelFont_.font || w.format != yLabelFormat_ || w.precision != precision ||
                w.digits != digits) {
                int widest = 0;
                for (int i = -100; i <= 100; ++i)
                    widest = std::max(
                        widest, fm.horizontalAdvance(FormatPlotNumber(std::pow(10.0, i) * std::numbers::pi,
                                                                      yLabelFormat_, precision, digits)));
                w = {axisLabelFont_.font, yLabelFormat_, precision, digits, widest};
            }
            left = std::max(0, w.width - kLeftStripSlack);
        }
        const int h = height() - kTopMargin - bottom;
        if (h <= 0 && xLabelsOn_) {
            xLabelsOn_ = false;
            continue;
        }
        if (left > width() && yLabelsOn_) {
            yLabelsOn_ = false;
            continue;
        }
        // At least one pixel each way, since PlotX and PlotY divide by the size of this area.
        area_ = QRect(left, kTopMargin, std::max(1, width() - kRightMargin - left), std::max(1, h));
        break;
    }
}

QRect LMyFFTDrawPhase::PlotArea() const {
    // Only a new size is noticed here. Other changes that move the area, such as a label setting,
    // have to go through LayoutChanged.
    if (laidOutSize_ != size()) Relayout();
    return area_;
}

int LMyFFTDrawPhase::GetPlotWidth() const {
    return PlotArea().width();
}
int LMyFFTDrawPhase::GetPlotHeight() const {
    return PlotArea().height();
}

// Gives the distance from the left edge of the plot area, whereas PlotX takes a widget position
// that includes that edge. With limits 966 and 3840 and a width of 500, position 2625 (about 1000
// Hz) comes out near 289.
double LMyFFTDrawPhase::ScreenX(double x) const {
    return GetPlotWidth() * (x - xMin_) / (xMax_ - xMin_);
}

double LMyFFTDrawPhase::ScreenY(double y) const {
    const double h = GetPlotHeight();
    return h - h * (y - yMin_) / (yMax_ - yMin_);
}

double LMyFFTDrawPhase::PlotX(double px) const {
    const QRect area = PlotArea();
    return xMin_ + (px - area.left()) * (xMax_ - xMin_) / area.width();
}

double LMyFFTDrawPhase::PlotY(double py) const {
    const QRect area = PlotArea();
    return yMin_ - (py - area.top() - area.height()) * (yMax_ - yMin_) / area.height();
}

int LMyFFTDrawPhase::GridPoints() const {
    // A setting of 4 gives 256 * 16 = 4096 points, the length of the shared response grid.
    return 256 << static_cast<int>(fftNumber_);
}

double LMyFFTDrawPhase::HalfSampleRate() const {
    return 24000.0 * (static_cast<int>(sampleRate_) + 1);
}

// The inverse of GridFrequency: 1 Hz lies at 0 and half the sample rate at GridPoints(). hz must
// be above zero, as 0 gives minus infinity.
double LMyFFTDrawPhase::GridPosition(double hz) const {
    return GridPoints() * std::log10(hz) / std::log10(HalfSampleRate());
}

double LMyFFTDrawPhase::GridFrequency(double x) const {
    return std::pow(10.0, x * std::log10(HalfSampleRate()) / GridPoints());
}

QFont LMyFFTDrawPhase::ScaledFont(int pointSize) const {
    QFont f = axisLabelFont_.font;
    f.setPixelSize(PixelsOfPoints(pointSize));
    return f;
}

QString LMyFFTDrawPhase::FrequencyLabel(double hz) const {
    if (hz < 1000.0) return FormatPlotNumber(hz, xLabelFormat_, xLabelPrecision_, xLabelDigits_) + "Hz";
    return FormatPlotNumber(hz * 0.001, xLabelFormat_, xLabelPrecision_, xLabelDigits_) + "KHz";
}

QString LMyFFTDrawPhase::YValueLabel(double value, bool plus) const {
    double scaled = value * yLabelScale_;
    // Grid values are sums of fractions of the range; keep rounding dust from printing as 1E-0015.
    if (std::fabs(scaled) < 1e-9 * std::max(1.0, std::fabs((yMax_ - yMin_) * yLabelScale_))) scaled = 0.0;
    QString text = FormatPlotNumber(scaled, yLabelFormat_, yLabelPrecision_, yLabelDigits_);
    // The sign is decided after rounding dust has been set to zero, so the middle of a symmetric
    // axis gets no plus.
    if (plus && scaled > 0) text.prepend('+');
    return text + yLabel_;
}

std::vector<PlotText> LMyFFTDrawPhase::XAxisLabels() const {
    // PlotArea comes before the test of xLabelsOn_ because it may run Relayout, which decides
    // whether there is room for the labels. YAxisLabels keeps the same order.
    const QRect area = PlotArea();
    std::vector<PlotText> out;
    if (!xLabelsOn_) return out;
    std::vector<double> freqs = {20, 100, 1000, 10000};
    if (width() >= kLabelWideWidth) freqs.insert(freqs.end(), {20000, 50, 200, 500, 2000, 5000});
    const QFontMetrics fm(axisLabelFont_.font);
    for (double f : freqs) {
        const double x = GridPosition(f);
        if (x < xMin_ || x > xMax_) continue;
        const QString text = FrequencyLabel(f);
        const int w = fm.horizontalAdvance(text);
        const int centre = area.left() + static_cast<int>(ScreenX(x));
        out.push_back({text, QRect(centre - w / 2, area.top() + area.height() + 1, w, fm.height())});
    }
    return out;
}

std::vector<PlotText> LMyFFTDrawPhase::YAxisLabels() const {
    const QRect area = PlotArea();
    std::vector<PlotText> out;
    if (!yLabelsOn_) return out;
    const QFontMetrics fm(axisLabelFont_.font);
    const int right = area.left() - 2;
    auto place = [&](const QString& text, int top) {
        const int w = fm.horizontalAdvance(text);
        out.push_back({text, QRect(right - w, top, w, fm.height())});
    };
    place(YValueLabel(yMax_, true), area.top());
    // Every second grid line, while the line before the step lies below the last but one.
    const double step = (yMax_ - yMin_) / (numHorzGrid_ + 1);
    // With 11 lines on -18..+18 the step is 36 / 12 = 3, and i takes the values 2, 4, 6, 8, 10, so
    // -12, -6, 0, 6 and 12 are labelled. With 7 lines the step is 4.5 and the labels are at -9, 0
    // and 9. The ends of the axis are placed separately.
    for (int i = 0; i < numHorzGrid_ - 1;) {
        i += 2;
        const int y = area.top() + static_cast<int>(ScreenY(yMin_ + i * step));
        place(YValueLabel(yMin_ + i * step, true), y - fm.height() / 2);
    }
    // This label ends at the bottom edge and the one for yMax_ starts at the top edge, so neither
    // sticks out of the plot area as a centred label would.
    place(YValueLabel(yMin_, true), area.top() + static_cast<int>(ScreenY(yMin_)) - fm.height());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void LMyFFTDrawPhase::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void LMyFFTDrawPhase::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The position in curve units is stored before the signal goes out, so a receiver that reads
    // it back gets the value for this move.
    mouseX_ = PlotX(pos.x());
    mouseY_ = PlotY(pos.y());
    // A move has no button of its own, so the set of buttons held down is sent; press and release
    // send the one that changed.
    emit mouseMove(event->buttons(), event->modifiers(), pos);
}

void LMyFFTDrawPhase::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

void LMyFFTDrawPhase::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    emit mouseLeave();
}

void LMyFFTDrawPhase::keyPressEvent(QKeyEvent* event) {
    emit keyDown(event->key(), event->modifiers());
    // Accepting the event stops Qt from passing the key on to the parent widget as well.
    event->accept();
}

void ApplyResponsePlotSettings(LMyFFTDrawPhase& plot) {
    plot.SetSampleRate(TSampleRate::n96000);
    // On a grid of 4096 points up to 48 kHz, the limits 966 and 3840 show about 12.7 Hz to 24.5
    // kHz.
    plot.SetXMin(966.0);
    plot.SetXMax(3840.0);
    plot.SetYMax(18.0);
    plot.SetYMin(-18.0);
    // The system's active-border grey: readable on black without competing with the curves.
    const QColor labelGrey(0xb4, 0xb4, 0xb4);
    plot.SetAxisLabelFont({LabelFont(11), labelGrey});
    plot.SetMouseCoordFont({LabelFont(11), plot.MouseCoordFont().colour});
}

// Switches the vertical axis between gain and phase. Phase curves are in tens of degrees, so the
// same limits of -18..+18 serve both, and a label scale of 10 makes the ends read -180 and 180.
// Seven lines give steps of 45 degrees, eleven give steps of 3 dB.
void ApplyPhaseAxis(LMyFFTDrawPhase& plot, bool phase) {
    plot.SetNumHorzGrid(phase ? 7 : 11);
    plot.SetYLabel(phase ? QString() : QStringLiteral("dB"));
    plot.SetYLabelScale(phase ? 10.0 : 1.0);
    plot.SetYMax(18.0);
    plot.SetYMin(-18.0);
}

}  // namespace tessaly
