/*
 * Paints response curves over a logarithmic frequency grid, with band handles, parameter text and
 * a shaded selected band on top. Two images are cached: a grid page with axes and labels, and a
 * base page that is a copy of the grid with the curves stroked in. Calls that store data mark what
 * is stale and request a repaint; EnsurePages then rebuilds the grid before the base, because the
 * base starts as its copy. Handles, caption and selected band go over the base at paint time, so
 * changing them leaves both pages alone. Drawing and hit testing share the plot area that Relayout
 * caches per widget size.
 */
#include "curves/fft_draw.h"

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

namespace tessaly {

namespace {

constexpr int kTopMargin = 10;
constexpr int kRightMargin = 10;
// The left strip is sized for the widest label any scale could produce, less this much; the labels
// of the scales in use (+-18 dB, +-180 degrees) still fit.
constexpr int kLeftStripSlack = 26;
// Widget width in pixels from which XAxisLabels adds the extra frequencies between the four basic
// ones.
constexpr int kLabelWideWidth = 800;
// Points further out than this (in plot widths and heights) are moved to, not drawn to.
constexpr double kFarLeft = 2.0, kFarRight = 3.0, kFarAbove = 2.0, kFarBelow = 3.0;
// Coordinates handed to the painter stay within this many pixels, whatever the data holds.
constexpr double kPixelLimit = 1.0e6;
// The selected band's fill closes far outside any visible range.
constexpr double kFillLeftX = 10.0;
constexpr double kFillRightX = 20000.0;
const QColor kFillColour(128, 128, 128, 30);
// These two sizes are in points and pass through PixelsOfPoints, whereas LabelFont takes pixels
// directly.
constexpr int kNumberFontSize = 11;
constexpr int kSmallFontSize = 8;

// Converts at a fixed 96 dots per inch, whatever the screen reports, so text keeps its proportion
// to the pixel offsets used around the handles. 8 points give 10.67, rounded to 11 pixels; 11
// points give 15.
int PixelsOfPoints(int points) {
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QFont LabelFont(int pixelSize) {
    QFont f(QStringLiteral("Tahoma"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    return f;
}

QString StripTrailingZeros(QString s) {
    // Without a decimal point the zeros belong to the number itself: "100" must not shrink to "1".
    if (!s.contains('.')) return s;
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s;
}

// Pads the exponent with zeros to at least the given number of digits, at most four; a longer
// exponent is not cut. -5 with four digits becomes "E-0005".
QString ExponentText(int exponent, int digits) {
    const QString e = QString::number(std::abs(exponent)).rightJustified(std::clamp(digits, 0, 4), '0');
    return (exponent < 0 ? "E-" : "E+") + e;
}

// Inserts commas into the integer part, leaving a leading minus and the decimals untouched:
// "-1234567.50" becomes "-1,234,567.50".
QString GroupThousands(const QString& fixed) {
    const int dot = fixed.indexOf('.');
    const int intEnd = dot < 0 ? fixed.size() : dot;
    const int intStart = fixed.startsWith('-') ? 1 : 0;
    QString out = fixed.left(intStart);
    for (int i = intStart; i < intEnd; ++i) {
        // A comma goes in where the count of integer digits still to come is a multiple of three,
        // but not before the first digit, so "123456" does not start with one.
        if (i > intStart && (intEnd - i) % 3 == 0) out += ',';
        out += fixed[i];
    }
    return out + fixed.mid(intEnd);
}

// The pages keep their buffers: a copy into a page of the same size allocates nothing.
void CopyPage(const QImage& from, QImage& to) {
    // The raw copy below moves whole rows including their padding, so size, format and bytes per
    // line must all agree. The device pixel ratio is not compared; EnsurePages gives both pages
    // the same one.
    if (to.size() != from.size() || to.format() != from.format() || to.bytesPerLine() != from.bytesPerLine()) {
        to = from.copy();
        return;
    }
    std::memcpy(to.bits(), from.constBits(), static_cast<std::size_t>(from.sizeInBytes()));
}

// A polyline as its pixel columns show it: of the points that fall into one column the first, the
// lowest, the highest and the last, in their order along the line.
void ReduceToColumns(const QPolygonF& in, QPolygonF& out) {
    out.clear();
    out.reserve(std::min<qsizetype>(in.size(), 4 * 2048));
    qsizetype i = 0;
    while (i < in.size()) {
        // Groups are formed from neighbouring points along the line, so a line that turns back
        // into an earlier column starts a new group there. x therefore need not increase.
        const double column = std::floor(in[i].x());
        qsizetype lo = i, hi = i, j = i + 1;
        for (; j < in.size() && std::floor(in[j].x()) == column; ++j) {
            if (in[j].y() < in[lo].y()) lo = j;
            if (in[j].y() > in[hi].y()) hi = j;
        }
        const qsizetype last = j - 1;
        out.append(in[i]);
        // The two extremes are appended in line order, and the index checks stop a point from
        // being written twice. For y values 5, 2, 3, 7 in one column the highest is also the last,
        // so 5, 2, 7 remain.
        const qsizetype a = std::min(lo, hi), b = std::max(lo, hi);
        if (a != i && a != last) out.append(in[a]);
        if (b != i && b != last && b != a) out.append(in[b]);
        if (last != i) out.append(in[last]);
        i = j;
    }
}

// The polyline with every point dropped that lies within a tenth of a pixel of the chord that
// replaces it: smooth stretches become a few longer segments, corners and peaks stay where they are.
void Simplify(const QPolygonF& in, QPolygonF& out) {
    // Works greedily: from the last kept point it tries longer and longer chords until one fails,
    // keeps the end of the last good one and continues from there. The first and last points of
    // the input are kept.
    constexpr double kTolerance = 0.1;
    constexpr qsizetype kLongestStretch = 16;  // bounds the work per point
    out.clear();
    if (in.isEmpty()) return;
    out.append(in[0]);
    qsizetype anchor = 0;
    while (anchor < in.size() - 1) {
        qsizetype end = anchor + 1;
        for (qsizetype next = end + 1; next < in.size() && next - anchor <= kLongestStretch; ++next) {
            const QPointF chord = in[next] - in[anchor];
            const double length2 = QPointF::dotProduct(chord, chord);
            bool near = true;
            for (qsizetype k = anchor + 1; k < next && near; ++k) {
                const QPointF offset = in[k] - in[anchor];
                const double cross = chord.x() * offset.y() - chord.y() * offset.x();
                const double along = QPointF::dotProduct(chord, offset);
                // The cross product over the chord length is the distance from the chord's line;
                // both sides are squared to spare a root. For a chord from (0,0) to (10,0) and a
                // point (5,0.05) the cross product is 0.5, and 0.25 is within 0.01 * 100, so the
                // point may go. The range on along asks that the point project between the chord's
                // ends.
                near = cross * cross <= kTolerance * kTolerance * length2 && along >= 0.0 && along <= length2;
            }
            if (!near) break;
            end = next;
        }
        out.append(in[end]);
        anchor = end;
    }
}

}  // namespace

// Formats a number for labels. General treats precision as significant digits and switches to an
// exponent when the number is too large or small for them; Fixed, Number and Currency ignore
// precision and print digits decimals. In the exponent forms, digits is the least length of the
// exponent instead.
QString FormatPlotNumber(double value, TFloatFormat format, int precision, int digits) {
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    if (!std::isfinite(value)) return std::isnan(value) ? QStringLiteral("NAN") : value > 0 ? "INF" : "-INF";
    switch (format) {
        case TFloatFormat::General: {
            if (value == 0.0) return QStringLiteral("0");
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
            // The exponent is read from the already rounded text, so a value that rounds up into
            // the next decade counts as that decade. 99.9 at precision 2 prints as 1.0e+02 and,
            // since 2 is not below 2, ends up in exponent form.
            const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
            if (exponent < precision && std::fabs(value) >= 0.00001) {
                // Decimals are what is left of the significant digits after the integer part:
                // 1234.5 at precision 5 has exponent 3, so one decimal is printed. The lower limit
                // of zero matters only as a guard for the format.
                std::snprintf(buf, sizeof buf, "%.*f", std::max(0, precision - 1 - exponent), value);
                return StripTrailingZeros(QString::fromLatin1(buf));
            }
            // The buffer still holds the exponent form here, because the branch that overwrites it
            // has returned.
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
    // Qt does not clear the widget before an opaque paint, so paintEvent has to cover the whole
    // rectangle. It does so with the base page, whose background RedrawGrid fills edge to edge.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, and the stored mouse
    // position would go stale during a hover.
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

template <typename T>
void LMyFFTDrawPhase::StoreCurve(std::span<const T> y, const double* x, double firstX, double lastX,
                                 int plotNumber, Colour colour, int style) {
    // Storing under a known number replaces the data but keeps the plot's colour and style; the
    // arguments for those count only when the plot is new. A new plot goes to the front of the
    // list, which RedrawBase strokes first, so it lies beneath the older curves.
    auto it = FindPlot(plotNumber);
    if (it == plots_.end()) {
        PlotMember m;
        m.colour = colour;
        m.style = style;
        m.plotNumber = plotNumber;
        it = plots_.insert(plots_.begin(), std::move(m));
    }
    PlotMember& m = *it;
    const std::size_t n = y.size();
    m.y.assign(y.begin(), y.end());
    m.x.resize(n);
    if (x) {
        std::copy(x, x + n, m.x.begin());
    } else {
        // Spreads the points evenly so that the last one lands on lastX: five values from 0 to 100
        // are 25 apart. A single point gets step 0, which avoids a division by zero.
        const double step = n > 1 ? (lastX - firstX) / static_cast<double>(n - 1) : 0.0;
        for (std::size_t i = 0; i < n; ++i) m.x[i] = firstX + step * static_cast<double>(i);
    }
    // Equal neighbours pass as increasing. UpdatePixelRuns relies on this flag for its binary
    // searches and takes all points of a curve that is not sorted.
    m.xIncreasing = std::is_sorted(m.x.begin(), m.x.end());
    // The cached pixel lines belong to the old data; left valid, they would be stroked again in
    // place of the new curve.
    m.pixelRunsValid = false;
    CurvesChanged();
}

void LMyFFTDrawPhase::FFTDraw(std::span<const double> y, int plotNumber, Colour colour, int style) {
    // Without x values each point sits at its own index. The empty test keeps size() - 1 from
    // wrapping round to a huge unsigned number.
    StoreCurve(y, nullptr, 0.0, y.empty() ? 0.0 : static_cast<double>(y.size() - 1), plotNumber, colour,
               style);
}

void LMyFFTDrawPhase::FFTDraw(std::span<const float> y, int plotNumber, Colour colour, int style) {
    StoreCurve(y, nullptr, 0.0, y.empty() ? 0.0 : static_cast<double>(y.size() - 1), plotNumber, colour,
               style);
}

void LMyFFTDrawPhase::FFTDraw(std::span<const double> x, std::span<const double> y, int plotNumber,
                              Colour colour, int style) {
    // Surplus values of the longer span are dropped. The two zeros passed on as range are unused
    // when x values are given.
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
    CurvesChanged();
    return true;
}

std::vector<int> LMyFFTDrawPhase::PlotNumbers() const {
    std::vector<int> numbers;
    // The numbers come in list order, which is drawing order: the plot added last comes first.
    for (const PlotMember& m : plots_) numbers.push_back(m.plotNumber);
    return numbers;
}

bool LMyFFTDrawPhase::HasPlot(int plotNumber) const {
    return FindPlot(plotNumber) != plots_.end();
}

Colour LMyFFTDrawPhase::PlotColour(int plotNumber) const {
    const auto it = FindPlot(plotNumber);
    // An unknown plot yields 0, which is also the value of black; HasPlot tells the two cases
    // apart.
    return it == plots_.end() ? 0 : it->colour;
}

std::span<const double> LMyFFTDrawPhase::PlotValues(int plotNumber) const {
    const auto it = FindPlot(plotNumber);
    if (it == plots_.end()) return {};
    // This is a view into the stored curve, not a copy, so it must not be used after that plot is
    // stored again or removed.
    return it->y;
}

// ---------------------------------------------------------------------------------------------
// Handles

void LMyFFTDrawPhase::DrawBlock(double y, double x, Colour colour, int index, bool hidden, int style) {
    // The value comes before the position in the argument list. An index out of range is ignored
    // here, while GetBlock throws for it. Handles are overlays, so a repaint is enough and the
    // pages stay valid.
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
    // The values are stored either way but show only while all parameters are displayed; otherwise
    // SetParameterDisplay requests the repaint when that is switched on.
    if (allParameters_) PageChanged();
}

const LMyFFTDrawPhase::Block& LMyFFTDrawPhase::GetBlock(int index) const {
    // A negative index turns into a huge unsigned one, so at() throws std::out_of_range for it as
    // for one that is too large.
    return blocks_.at(static_cast<std::size_t>(index));
}

QPoint LMyFFTDrawPhase::BlockScreenPos(const Block& b) const {
    // The result is relative to the plot area's top left corner, not the widget's, and is cut to
    // whole pixels. DrawBlocks adds the corner before it draws.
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
    // Both positions are scaled before the comparison with 5, so a scale of 2 narrows the catch to
    // less than 2.5 widget pixels on either side.
    const double dx = std::fabs(xScale * (pos.x() - area.left()) - xScale * handle.x());
    // Written as a negation so that a distance that is not a number counts as a miss.
    if (!(dx < 5.0)) return false;
    // Whole curve units counted down from the top, so v is the negated value on a symmetric axis;
    // g is the handle's value negated the same way. The extra unit for handles below the middle
    // evens out the truncation, which otherwise favours the side towards the top.
    double v = std::trunc((pos.y() - area.top()) / GetPlotHeight() * (yMax_ - yMin_)) + yMin_;
    const double g = (yMax_ + yMin_) - b.y;
    if (g > 0) v += 1.0;
    // On an axis of -18 to 18 over 360 pixels, a handle at 6 has g = -6. A click 135 pixels down
    // gives trunc(13.5) - 18 = -5, one unit off, and hits; at 145 pixels v is -4, two units off,
    // and misses.
    return std::trunc(std::fabs(v - g)) < 2.0;
}

// Returns the handle under a widget position, or -1. From index 10 up the highest index wins at
// once; below 10 the scan goes on, so the lowest wins. With 3 and 7 overlapping the answer is 3,
// with 3 and 12 it is 12. BlockHit goes through GetBlock, so the block array must have more than
// 35 entries.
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
    // Besides placing the text, x and y mark which handle is the selected one: DrawBlocks compares
    // them exactly with the handle's own, so both calls must pass identical values. The sign of y
    // also picks the side towards which DrawSelectedBand closes some fills.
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
    // The curve is copied. DrawSelectedBand uses the index of a value as its x position, so the
    // curve needs one value per unit of the x axis, starting at 0.
    selected_.curve.assign(curve.begin(), curve.end());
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
    // No repaint is requested here, unlike in SetParameterDisplay; the change shows with the next
    // paint.
    curveDisplay_ = show;
}

void LMyFFTDrawPhase::SetParameterDisplay(bool all) {
    if (allParameters_ == all) return;
    allParameters_ = all;
    PageChanged();
}

// Lays out the text lines of one band without painting them. Kinds 0 to 2 show Q, frequency and
// gain, kinds 5, 10 and 11 the frequency alone, and the rest Q and frequency. 80 Hz reads "80.0Hz"
// and 1500 Hz reads "1.50KHz".
std::vector<PlotText> LMyFFTDrawPhase::ParameterText(int displayKind, double y, double x, double frequency,
                                                     double q) const {
    const QString qText = QString::asprintf("Q:%4.2f", q);
    const QString fText = frequency < 1000.0 ? QString::asprintf("%4.1fHz", frequency)
                                             : QString::asprintf("%4.2fKHz", frequency * 0.001);
    const QString gText = QString::asprintf("%4.1fdB", y);
    std::vector<std::pair<QString, int>> lines;  // text, offset from the handle
    // Text of a handle above zero goes below it and otherwise above it, so that it extends towards
    // the middle of a symmetric axis instead of over the edge. Lines are 13 pixels apart.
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
    // One caption is held, so a new call replaces the old one, and empty text removes it. The
    // position counts from the plot area's corner.
    caption_ = {text, fontName, fontSize, colour, QPoint(x, y)};
    PageChanged();
}

void LMyFFTDrawPhase::UpdateCurvePage() {
    // Shows curve changes that were stored while automatic redraw was off: they have already
    // marked the base page stale, and the paint requested here rebuilds it.
    update();
}

QImage LMyFFTDrawPhase::PageImage() {
    EnsurePages();
    if (base_.isNull()) return {};
    // Overlays are drawn into a copy, since drawing into the cached page would leave them there
    // for later paints. The copy keeps the device pixel ratio, so the painter still works in
    // widget coordinates.
    QImage page = base_.copy();
    QPainter p(&page);
    DrawOverlays(p);
    return page;
}

void LMyFFTDrawPhase::PlotsChanged() {
    // A stale grid brings the rest with it: EnsurePages then also drops the curves' pixel lines
    // and rebuilds the base page.
    gridDirty_ = true;
    CurvesChanged();
}

void LMyFFTDrawPhase::CurvesChanged() {
    // The mark is set even without automatic redraw, so the next paint from whatever cause
    // includes the change.
    baseDirty_ = true;
    if (autoRedraw_) update();
}

void LMyFFTDrawPhase::LayoutChanged() {
    // No widget has this size, so the next call of PlotArea lays out afresh even though the real
    // size is unchanged.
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
    // The layout needs no mark of its own, because PlotArea compares the size it was computed for
    // with the current one.
    gridDirty_ = true;
}

void LMyFFTDrawPhase::EnsurePages() {
    if (width() <= 0 || height() <= 0) {
        // Null pages tell paintEvent and PageImage that there is nothing to show.
        grid_ = base_ = QImage();
        return;
    }
    // Pages are held in device pixels: a widget of 500 by 250 at ratio 1.5 gets 750 by 375. A
    // change of ratio alone, as when the window moves to another screen, also forces new pages.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (grid_.size() != pixels || grid_.devicePixelRatio() != dpr) {
        for (QImage* page : {&grid_, &base_}) {
            *page = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            page->setDevicePixelRatio(dpr);
        }
        // Fresh images hold undefined pixels, so both pages must be drawn in full before use.
        gridDirty_ = true;
    }
    if (gridDirty_) {
        RedrawGrid();
        gridDirty_ = false;
        // Pixel lines depend on the axis ranges and the plot area, which may have changed along
        // with the grid.
        for (const PlotMember& m : plots_) m.pixelRunsValid = false;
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
    // Finds the plot area by trial: it starts with the labels that were asked for and, when they
    // leave no room, switches off the x labels or the y labels and tries again. Each flag can go
    // off once per layout, so the loop ends. The wishes in showXLabel_ and showYLabel_ stay
    // untouched, and labels return once the widget has grown.
    laidOutSize_ = size();
    const QFontMetrics fm(axisLabelFont_.font);
    xLabelsOn_ = showXLabel_;
    yLabelsOn_ = showYLabel_;
    for (;;) {
        const int bottom = xLabelsOn_ ? static_cast<int>(1.2 * fm.height()) : 0;
        int left = 0;
        if (yLabelsOn_) {
            const int precision = std::max(xLabelPrecision_, yLabelPrecision_);
            const int digits = std::max(xLabelDigits_, yLabelDigits_);
            int widest = 0;
            // Measures 201 texts, pi times powers of ten from -100 to 100, with the larger
            // precision and digit count of both axes. This is costly enough that the result must
            // stay cached rather than be computed per query.
            for (int i = -100; i <= 100; ++i)
                widest = std::max(widest,
                                  fm.horizontalAdvance(FormatPlotNumber(std::pow(10.0, i) * std::numbers::pi,
                                                                        yLabelFormat_, precision, digits)));
            left = std::max(0, widest - kLeftStripSlack);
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
        // At least one pixel in each direction remains, so the divisions by width and height in
        // PlotX, PlotY and BlockHit stay defined.
        area_ = QRect(left, kTopMargin, std::max(1, width() - kRightMargin - left), std::max(1, h));
        break;
    }
}

QRect LMyFFTDrawPhase::PlotArea() const {
    if (laidOutSize_ != size()) Relayout();
    return area_;
}

int LMyFFTDrawPhase::GetPlotWidth() const {
    return PlotArea().width();
}
int LMyFFTDrawPhase::GetPlotHeight() const {
    return PlotArea().height();
}

double LMyFFTDrawPhase::ScreenX(double x) const {
    // Counts from the left edge of the plot area, so callers add area.left() themselves. With a
    // range of 966 to 3840 over 400 pixels, 2403 lies at 200. The range must not be empty.
    return GetPlotWidth() * (x - xMin_) / (xMax_ - xMin_);
}

double LMyFFTDrawPhase::ScreenY(double y) const {
    const double h = GetPlotHeight();
    // Pixels grow downwards, so the maximum maps to 0 and the minimum to the full height: on -18
    // to 18 over 360 pixels, 6 lies at 120.
    return h - h * (y - yMin_) / (yMax_ - yMin_);
}

double LMyFFTDrawPhase::PlotX(double px) const {
    // The inverse of ScreenX, except that it takes widget coordinates and removes the area's left
    // edge itself. PlotY does the same for the vertical.
    const QRect area = PlotArea();
    return xMin_ + (px - area.left()) * (xMax_ - xMin_) / area.width();
}

double LMyFFTDrawPhase::PlotY(double py) const {
    const QRect area = PlotArea();
    return yMin_ - (py - area.top() - area.height()) * (yMax_ - yMin_) / area.height();
}

int LMyFFTDrawPhase::GridPoints() const {
    // Each step of fftNumber_ doubles the grid: 0 gives 256 points and 4 gives 4096.
    return 256 << static_cast<int>(fftNumber_);
}

double LMyFFTDrawPhase::HalfSampleRate() const {
    return 24000.0 * (static_cast<int>(sampleRate_) + 1);
}

double LMyFFTDrawPhase::GridPosition(double hz) const {
    // The x axis is logarithmic: 1 Hz lies at 0 and half the sample rate at GridPoints(). With
    // 4096 points and 48000 Hz, 1000 Hz lies at 4096 * 3 / 4.6812, about 2625. The frequency must
    // be above zero. GridFrequency is the inverse.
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
    // Negative numbers bring their own sign, and zero gets none because the rounding above has
    // already made it exact.
    if (plus && scaled > 0) text.prepend('+');
    return text + yLabel_;
}

std::vector<PlotText> LMyFFTDrawPhase::XAxisLabels() const {
    const QRect area = PlotArea();
    std::vector<PlotText> out;
    if (!xLabelsOn_) return out;
    std::vector<double> freqs = {20, 100, 1000, 10000};
    // The order of this list does not matter, since each label is placed by its own frequency.
    if (width() >= kLabelWideWidth) freqs.insert(freqs.end(), {20000, 50, 200, 500, 2000, 5000});
    const QFontMetrics fm(axisLabelFont_.font);
    for (double f : freqs) {
        const double x = GridPosition(f);
        if (x < xMin_ || x > xMax_) continue;
        const QString text = FrequencyLabel(f);
        const int w = fm.horizontalAdvance(text);
        const int centre = area.left() + static_cast<int>(ScreenX(x));
        // Centred under its grid line, starting one pixel below the plot area.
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
    // The top label hangs down from the upper edge and the bottom one stands on the lower edge,
    // while those between are centred on their grid lines; otherwise the outer two would stick out
    // by half their height.
    place(YValueLabel(yMax_, true), area.top());
    // Every second grid line, while the line before the step lies below the last but one.
    const double step = (yMax_ - yMin_) / (numHorzGrid_ + 1);
    // With 11 lines over -18 to 18 the step is 3 and i runs through 2, 4, 6, 8, 10, giving -12,
    // -6, 0, +6 and +12. With 7 lines the step is 4.5 and the labels fall at -9, 0 and +9 before
    // scaling.
    for (int i = 0; i < numHorzGrid_ - 1;) {
        i += 2;
        const int y = area.top() + static_cast<int>(ScreenY(yMin_ + i * step));
        place(YValueLabel(yMin_ + i * step, true), y - fm.height() / 2);
    }
    place(YValueLabel(yMin_, true), area.top() + static_cast<int>(ScreenY(yMin_)) - fm.height());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void LMyFFTDrawPhase::RedrawGrid() {
    QPainter p(&grid_);
    p.fillRect(rect(), background_);
    // The clip holds for grid and axes alone; it must be lifted before the labels, which stand in
    // the margins.
    p.save();
    p.setClipRect(PlotArea());
    DrawGrid(p);
    DrawAxis(p);
    p.restore();
    // The labels lie outside the plot area, where no curve reaches, so they can go under the curves.
    DrawLabels(p);
}

void LMyFFTDrawPhase::RedrawBase() {
    // Starting from the bare grid removes the previous curves. The strokes then follow list order,
    // each covering those before it.
    CopyPage(grid_, base_);
    for (const PlotMember& m : plots_) StrokeCurve(m);
}

void LMyFFTDrawPhase::DrawGrid(QPainter& p) const {
    const QRect area = PlotArea();
    const QColor grid = ColourToQColor(gridColor_);
    const QColor axis = ColourToQColor(axisColor_);
    if (showHorzGrid_ || (showHorzTicks_ && horzTickLength_ > 0)) {
        // The lines divide the range into one more part than there are lines, so none falls on
        // either end: 11 lines over 36 units are 3 apart.
        const double step = (yMax_ - yMin_) / (numHorzGrid_ + 1);
        for (int i = 1; i <= numHorzGrid_; ++i) {
            const int y = area.top() + static_cast<int>(ScreenY(yMin_ + i * step));
            p.setPen(grid);
            if (showHorzGrid_) p.drawLine(area.left(), y, area.right(), y);
            if (showHorzTicks_ && horzTickLength_ > 0)
                p.drawLine(area.left(), y, area.left() + horzTickLength_, y);
        }
    }
    if (showVertGrid_ || (showVertTicks_ && vertTickLength_ > 0)) {
        // Multiples first, then the decades over them, so a decade line is never hidden.
        for (int pass = 0; pass < 2; ++pass) {
            p.setPen(pass == 0 ? grid : axis);
            for (int i = 1; i <= 14; ++i) {
                // The first pass draws 2 to 10 times each power of ten, the second the power
                // itself in the axis colour. Ten times one decade is also the next decade, so the
                // second pass repaints that line. Values outside the visible range are skipped
                // below.
                for (int j = pass == 0 ? 2 : 1; j <= (pass == 0 ? 10 : 1); ++j) {
                    const double x = GridPosition(j * std::pow(10.0, i));
                    if (x < xMin_ || x > xMax_) continue;
                    const int px = area.left() + static_cast<int>(ScreenX(x));
                    if (showVertGrid_) p.drawLine(px, area.top(), px, area.bottom());
                    if (showVertTicks_ && vertTickLength_ > 0)
                        p.drawLine(px, area.bottom() - vertTickLength_, px, area.bottom());
                }
            }
        }
    }
}

void LMyFFTDrawPhase::DrawAxis(QPainter& p) const {
    const QRect area = PlotArea();
    p.setPen(ColourToQColor(axisColor_));
    p.setBrush(Qt::NoBrush);
    const int zeroY = area.top() + static_cast<int>(ScreenY(0.0));
    const int zeroX = area.left() + static_cast<int>(ScreenX(0.0));
    const bool zeroYIn = yMin_ <= 0 && yMax_ >= 0;
    const bool zeroXIn = xMin_ <= 0 && xMax_ >= 0;
    switch (axisStyle_) {
        case TMyAxisStyle::Box:
            // A one pixel outline reaches one pixel beyond the rectangle's width and height, so it
            // is shrunk to keep its right and bottom sides inside the clip.
            p.drawRect(area.adjusted(0, 0, -1, -1));
            break;
        case TMyAxisStyle::CenteredBox:
            p.drawRect(area.adjusted(0, 0, -1, -1));
            if (zeroYIn) p.drawLine(area.left(), zeroY, area.right(), zeroY);
            break;
        case TMyAxisStyle::Centered:
            if (zeroYIn) p.drawLine(area.left(), zeroY, area.right(), zeroY);
            if (zeroXIn) p.drawLine(zeroX, area.top(), zeroX, area.bottom());
            break;
        case TMyAxisStyle::LB:
            p.drawLine(area.left(), area.top(), area.left(), area.bottom());
            p.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
            break;
        case TMyAxisStyle::None:
            break;
    }
}

void LMyFFTDrawPhase::UpdatePixelRuns(const PlotMember& m) const {
    if (m.pixelRunsValid) return;
    // Marked before the early return, so a curve of fewer than two points, which has no line to
    // draw, is not looked at again on each redraw.
    m.pixelRunsValid = true;
    m.pixelRuns.clear();
    const std::size_t n = m.y.size();
    if (n < 2) return;
    const QRect area = PlotArea();
    const double w = area.width(), h = area.height();
    const double farL = area.left() - kFarLeft * w, farR = area.left() + w + kFarRight * w;
    const double farT = area.top() - kFarAbove * h, farB = area.top() + h + kFarBelow * h;
    // Points beyond the one next to each end of the visible range cannot reach the area.
    std::size_t lo = 0, hi = n - 1;
    if (m.xIncreasing) {
        // Both searches keep one point beyond the visible range, so the segments crossing the left
        // and right edges are still drawn. For x = 0, 10, 20, 30 and a range of 12 to 18, the
        // points 10 and 20 are kept.
        lo = static_cast<std::size_t>(std::lower_bound(m.x.begin(), m.x.end(), xMin_) - m.x.begin());
        lo = lo > 0 ? lo - 1 : 0;
        hi = static_cast<std::size_t>(std::upper_bound(m.x.begin(), m.x.end(), xMax_) - m.x.begin());
        hi = std::min(hi, n - 1);
    }
    const double sx = w / (xMax_ - xMin_), sy = h / (yMax_ - yMin_);
    std::vector<QPolygonF> runs(1);
    runs.back().reserve(static_cast<int>(hi - lo + 1));
    for (std::size_t i = lo; i <= hi; ++i) {
        // Unlike ScreenX, this includes the area's origin and keeps the fraction, which
        // StrokeCurve needs to smooth the edges.
        const double px = area.left() + (m.x[i] - xMin_) * sx;
        const double py = area.top() + h - (m.y[i] - yMin_) * sy;
        const bool finite = std::isfinite(px) && std::isfinite(py);
        if (finite && px >= farL && px <= farR && py >= farT && py <= farB) {
            runs.back().append(QPointF(px, py));
            continue;
        }
        // A far point is moved to without drawing; the next segment starts from it.
        if (runs.back().size() >= 2) runs.emplace_back();
        // What is cleared here is a new run or one with a single point, which draws nothing alone.
        // A far but finite point then opens the next run, while one that is not finite leaves a
        // gap in the curve.
        runs.back().clear();
        if (finite)
            runs.back().append(QPointF(std::clamp(px, -kPixelLimit, kPixelLimit),
                                       std::clamp(py, -kPixelLimit, kPixelLimit)));
    }
    // What a column shows of a steeper stretch is its first, lowest, highest and last point, so the
    // reduced line covers the same pixels as every point of the curve.
    const double dpr = base_.isNull() ? 1.0 : base_.devicePixelRatio();
    QPolygonF reduced;
    for (QPolygonF& run : runs) {
        if (run.size() < 2) continue;
        if (dpr != 1.0)
            for (QPointF& point : run) point *= dpr;
        ReduceToColumns(run, reduced);
        m.pixelRuns.emplace_back();
        Simplify(reduced, m.pixelRuns.back());
    }
}

// A line about 1.7 pixels wide, smoothed at its edges only: each pixel of the plot area takes the
// curve's colour in proportion to how close its centre lies to the nearest segment. The coverage
// of all segments is gathered first, so a pixel that two segments touch is blended once.
void LMyFFTDrawPhase::StrokeCurve(const PlotMember& m) {
    UpdatePixelRuns(m);
    const double dpr = base_.devicePixelRatio();
    const QRectF areaF = QRectF(PlotArea());
    const QRect clip = QRectF(areaF.topLeft() * dpr, areaF.size() * dpr).toAlignedRect() & base_.rect();
    if (clip.isEmpty()) return;
    const std::size_t cells = static_cast<std::size_t>(clip.width()) * static_cast<std::size_t>(clip.height());
    // Between calls the buffer is all zero, because the blending at the end clears the cells it
    // used. It is therefore refilled only when the number of cells changes.
    if (coverage_.size() != cells) coverage_.assign(cells, 0);
    // Full colour up to kSolidReach from the line, fading to nothing over the next pixel.
    constexpr double kSolidReach = 0.4;
    constexpr double kReach = kSolidReach + 1.0;
    // Each column remembers the rows that were touched, so blending visits those and not the whole
    // area. The starting values form an empty range: top lies below bottom, and an untouched
    // column is passed over.
    std::vector<int> top(static_cast<std::size_t>(clip.width()), clip.bottom() + 1);
    std::vector<int> bottom(static_cast<std::size_t>(clip.width()), clip.top() - 1);
    for (const QPolygonF& run : m.pixelRuns) {
        for (qsizetype i = 1; i < run.size(); ++i) {
            const QPointF a = run[i - 1], b = run[i];
            const int x0 = std::max(clip.left(), static_cast<int>(std::floor(std::min(a.x(), b.x()) - kReach)));
            const int x1 = std::min(clip.right(), static_cast<int>(std::ceil(std::max(a.x(), b.x()) + kReach)));
            const int y0 = std::max(clip.top(), static_cast<int>(std::floor(std::min(a.y(), b.y()) - kReach)));
            const int y1 = std::min(clip.bottom(), static_cast<int>(std::ceil(std::max(a.y(), b.y()) + kReach)));
            if (x0 > x1 || y0 > y1) continue;
            const double dx = b.x() - a.x(), dy = b.y() - a.y();
            const double length2 = dx * dx + dy * dy;
            for (int x = x0; x <= x1; ++x) {
                // Only the rows the segment passes within reach of this column can be covered.
                double from = a.y(), to = b.y();
                // Finds the part of the segment within reach of this column, which keeps the row
                // loop short on long slanted lines. For a nearly vertical segment the division
                // would blow up, so its full height is used instead.
                if (std::fabs(dx) > 1e-9) {
                    const double t0 = std::clamp((x + 0.5 - kReach - a.x()) / dx, 0.0, 1.0);
                    const double t1 = std::clamp((x + 0.5 + kReach - a.x()) / dx, 0.0, 1.0);
                    from = a.y() + t0 * dy;
                    to = a.y() + t1 * dy;
                }
                const int rowTop = std::max(y0, static_cast<int>(std::floor(std::min(from, to) - kReach)));
                const int rowBottom = std::min(y1, static_cast<int>(std::ceil(std::max(from, to) + kReach)));
                if (rowTop > rowBottom) continue;
                const std::size_t column = static_cast<std::size_t>(x - clip.left());
                top[column] = std::min(top[column], rowTop);
                bottom[column] = std::max(bottom[column], rowBottom);
                const double cx = x + 0.5 - a.x();
                for (int y = rowTop; y <= rowBottom; ++y) {
                    const double cy = y + 0.5 - a.y();
                    // t is the place on the segment nearest to the pixel's centre, held between
                    // its ends, which rounds the line's caps. Two equal points have no length; t
                    // is then 0 and the distance is taken to the point itself.
                    const double t = length2 > 0.0 ? std::clamp((cx * dx + cy * dy) / length2, 0.0, 1.0) : 0.0;
                    const double ex = cx - t * dx, ey = cy - t * dy;
                    const double distance2 = ex * ex + ey * ey;
                    if (distance2 >= kReach * kReach) continue;
                    // At a distance of 1.0 the coverage is (1.4 - 1.0) * 255, which is 102; up to
                    // 0.4 it is 255, and from 1.4 on the pixel has been skipped.
                    const auto value = static_cast<std::uint8_t>(
                        distance2 <= kSolidReach * kSolidReach
                            ? 255
                            : static_cast<int>((kReach - std::sqrt(distance2)) * 255.0 + 0.5));
                    std::uint8_t& cell =
                        coverage_[static_cast<std::size_t>(y - clip.top()) * static_cast<std::size_t>(clip.width()) +
                                  column];
                    // The larger value wins rather than the sum, so the joint of two segments is
                    // no heavier than the rest of the line.
                    cell = std::max(cell, value);
                }
            }
        }
    }
    const QRgb colour = ColourToQColor(m.colour).rgba();
    for (int x = clip.left(); x <= clip.right(); ++x) {
        const std::size_t column = static_cast<std::size_t>(x - clip.left());
        for (int y = top[column]; y <= bottom[column]; ++y) {
            std::uint8_t& cell =
                coverage_[static_cast<std::size_t>(y - clip.top()) * static_cast<std::size_t>(clip.width()) + column];
            if (cell == 0) continue;
            QRgb& pixel = reinterpret_cast<QRgb*>(base_.scanLine(y))[x];
            const int c = cell, rest = 255 - cell;
            // A weighted mean, rounded to the nearest level. The curve colour is opaque, so mixing
            // the channels directly also holds for the page's premultiplied format.
            auto mix = [&](int from, int to) { return (from * c + to * rest + 127) / 255; };
            pixel = qRgba(mix(qRed(colour), qRed(pixel)), mix(qGreen(colour), qGreen(pixel)),
                          mix(qBlue(colour), qBlue(pixel)), mix(qAlpha(colour), qAlpha(pixel)));
            // Restores the zero state on which the next curve relies.
            cell = 0;
        }
    }
}

void LMyFFTDrawPhase::DrawLabels(QPainter& p) const {
    p.setFont(axisLabelFont_.font);
    p.setPen(axisLabelFont_.colour);
    for (const PlotText& t : XAxisLabels())
        p.drawText(t.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t.text);
    for (const PlotText& t : YAxisLabels())
        p.drawText(t.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t.text);
}

void LMyFFTDrawPhase::DrawOverlays(QPainter& p) const {
    // Confines the overlays to the plot area. Later items cover earlier ones: handles first, then
    // the caption, then the selected band with its text.
    p.setClipRect(PlotArea());
    DrawBlocks(p);
    if (!caption_.text.isEmpty()) {
        QFont f(caption_.fontName);
        f.setStyleHint(QFont::Serif);
        f.setPixelSize(PixelsOfPoints(caption_.fontSize));
        p.setFont(f);
        p.setPen(ColourToQColor(caption_.colour));
        const QPoint at = PlotArea().topLeft() + caption_.pos;
        // The rectangle is far larger than the plot so that the caption is not cut off by its own
        // box; the clip set above still applies.
        p.drawText(QRect(at, QSize(4 * width(), 4 * height())), Qt::AlignLeft | Qt::AlignTop, caption_.text);
    }
    if (curveDisplay_) DrawSelectedBand(p);
}

void LMyFFTDrawPhase::DrawBlocks(QPainter& p) const {
    const QPoint origin = PlotArea().topLeft();
    const QFont numberFont = ScaledFont(kNumberFontSize);
    const QFont smallFont = ScaledFont(kSmallFontSize);
    for (int index = 0; index < kBlockCount; ++index) {
        const Block& b = blocks_[static_cast<std::size_t>(index)];
        if (b.hidden) continue;
        const QPoint c = origin + BlockScreenPos(b);
        const QColor colour = ColourToQColor(b.colour);
        // Circles need smoothing, while squares stay sharp on whole pixels. The hint is switched
        // off again after the loop so that it does not carry over into later drawing.
        p.setRenderHint(QPainter::Antialiasing, b.style == kNumberedCircle);
        p.setPen(QPen(colour, 5.0));
        p.setBrush(QBrush(colour, Qt::DiagCrossPattern));
        const QRect box(c.x() - 3, c.y() - 3, 6, 6);
        if (b.style == kNumberedCircle)
            p.drawEllipse(box);
        else
            p.drawRect(box);
        p.setPen(Qt::white);
        if (b.style == kLpfSquare || b.style == kHpfSquare) {
            p.setFont(smallFont);
            p.drawText(QRect(c.x() - 8, c.y() - 20, 100, 40), Qt::AlignLeft | Qt::AlignTop,
                       b.style == kLpfSquare ? QStringLiteral("LPF") : QStringLiteral("HPF"));
        } else {
            p.setFont(numberFont);
            p.drawText(QRect(c.x() - 3, c.y() - 23, 100, 40), Qt::AlignLeft | Qt::AlignTop,
                       QString::number(index + 1));
        }
        // The selected band's handle is left out while that band is displayed, since
        // DrawSelectedBand writes the same text at the same place in its own colour.
        if (allParameters_ && b.style == kNumberedCircle &&
            !(curveDisplay_ && b.x == selected_.x && b.y == selected_.y)) {
            constexpr int kAllPass1 = 7, kAllPass2 = 17;
            // Translates a block's kind into the display kind ParameterText expects: 7 becomes 5
            // and shows the frequency alone, 17 becomes 6, and the others move down by one, so 1
            // to 3 become 0 to 2 with three lines.
            const int kind = b.kind == kAllPass1 ? 5 : b.kind == kAllPass2 ? 6 : b.kind - 1;
            DrawParameterText(p, kind, b.y, b.x, b.frequency, b.q, Qt::white);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

void LMyFFTDrawPhase::DrawParameterText(QPainter& p, int displayKind, double y, double x, double frequency,
                                        double q, const QColor& colour) const {
    p.setFont(ScaledFont(kSmallFontSize));
    p.setPen(colour);
    for (const PlotText& t : ParameterText(displayKind, y, x, frequency, q))
        p.drawText(t.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t.text);
}

void LMyFFTDrawPhase::DrawSelectedBand(QPainter& p) const {
    const QRect area = PlotArea();
    const std::vector<double>& curve = selected_.curve;
    if (!curve.empty()) {
        const double range = yMax_ - yMin_;
        auto at = [&](double x, double y) {
            // Keep the outline finite and within reach of the painter, whatever the curve holds.
            if (std::isnan(y)) y = yMin_ - 1000.0 * range;
            // Infinite values are cut to a thousand ranges beyond the axis. The test for NaN has
            // to come first, because clamping does not remove one.
            y = std::clamp(y, yMin_ - 1000.0 * range, yMax_ + 1000.0 * range);
            return QPointF(area.left() + ScreenX(x), area.top() + ScreenY(y));
        };
        const double outer = selected_.y > 0 ? yMax_ : yMin_;
        QPolygonF poly;
        poly.reserve(static_cast<int>(curve.size()) + 4);
        // The opening point and the closing points after the curve decide what is filled: kind 0
        // the space between curve and zero line, kinds 1 and 2 the same with one end, left or
        // right, drawn out to the outer edge, and the rest the space down to the bottom.
        switch (selected_.fillKind) {
            case 0:
                poly << at(kFillLeftX, 0.0);
                break;
            case 1:
                poly << at(kFillLeftX, outer);
                break;
            case 2:
                poly << at(kFillLeftX, 0.0);
                break;
            default:
                poly << at(kFillLeftX, yMin_);
                break;
        }
        // Points beyond the one next to each end of the visible range only move the outline around
        // outside the area, as long as the closing points lie further out still.
        std::size_t first = 0, last = curve.size() - 1;
        // With a visible range of 966 to 3840 the indices 965 to 3841 remain, limited to the
        // curve's length. If the closing points were themselves in view, trimming would change the
        // visible outline, so the whole curve is kept then.
        if (xMin_ > kFillLeftX + 1.0 && xMax_ < kFillRightX - 1.0) {
            first =
                static_cast<std::size_t>(std::clamp(std::floor(xMin_) - 1.0, 0.0, static_cast<double>(last)));
            last =
                static_cast<std::size_t>(std::clamp(std::ceil(xMax_) + 1.0, 0.0, static_cast<double>(last)));
        }
        for (std::size_t i = first; i <= last; ++i) poly << at(static_cast<double>(i), curve[i]);
        switch (selected_.fillKind) {
            case 0:
                poly << at(kFillRightX, 0.0);
                break;
            case 1:
                poly << at(kFillRightX, 0.0) << at(kFillLeftX, 0.0);
                break;
            case 2:
                poly << at(kFillRightX, outer) << at(kFillRightX, 0.0);
                break;
            default:
                poly << at(kFillRightX, yMin_);
                break;
        }
        // The outline as its pixels show it, with smooth stretches as few longer edges.
        QPolygonF reduced, simplified;
        // These are widget pixels, because the painter applies the device pixel ratio itself,
        // whereas the curves were scaled by hand for StrokeCurve.
        ReduceToColumns(poly, reduced);
        Simplify(reduced, simplified);
        // Smoothing the edge of so faint a fill would change no pixel by more than a few levels.
        p.setPen(QPen(kFillColour, 1.0));
        p.setBrush(kFillColour);
        p.drawPolygon(simplified);
    }
    // Drawn even when there is no fill curve, and after the fill so that the text is not tinted by
    // it.
    DrawParameterText(p, selected_.paramKind, selected_.y, selected_.x, selected_.frequency, selected_.q,
                      ColourToQColor(selected_.colour));
}

// ---------------------------------------------------------------------------------------------
// Input

void LMyFFTDrawPhase::mousePressEvent(QMouseEvent* event) {
    // The position is in widget coordinates, the form HitTest takes, and not relative to the plot
    // area.
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void LMyFFTDrawPhase::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The plot coordinates are updated before the signal goes out, so a slot called directly from
    // it finds the current position.
    mouseX_ = PlotX(pos.x());
    mouseY_ = PlotY(pos.y());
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
    // Accepting the event keeps the key from travelling on to the parent widget.
    event->accept();
}

void ApplyResponsePlotSettings(LMyFFTDrawPhase& plot) {
    plot.SetSampleRate(TSampleRate::n96000);
    // The x limits are grid positions, not frequencies. With 4096 grid points and a half sample
    // rate of 48000 Hz they span about 12.7 Hz to 24.5 kHz.
    plot.SetXMin(966.0);
    plot.SetXMax(3840.0);
    plot.SetYMax(18.0);
    plot.SetYMin(-18.0);
    // The system's active-border grey: readable on black without competing with the curves.
    const QColor labelGrey(0xb4, 0xb4, 0xb4);
    plot.SetAxisLabelFont({LabelFont(11), labelGrey});
    // Only the font is replaced; the colour the plot already uses for the mouse coordinates is
    // kept.
    plot.SetMouseCoordFont({LabelFont(11), plot.MouseCoordFont().colour});
}

void ApplyPhaseAxis(LMyFFTDrawPhase& plot, bool phase) {
    plot.SetNumHorzGrid(phase ? 7 : 11);
    plot.SetYLabel(phase ? QString() : QStringLiteral("dB"));
    plot.SetYLabelScale(phase ? 10.0 : 1.0);
    plot.SetYMax(18.0);
    plot.SetYMin(-18.0);
}

}  // namespace tessaly
