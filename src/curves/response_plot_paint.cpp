// The response plot's painting: the grid and axes page, each curve stroked once from its cached
// pixel outline, labels, overlays, band handles and the selected band's fill.
#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/response_plot.h"
#include "curves/response_plot_detail.h"

namespace tessaly {

using namespace fft_detail;

void LMyFFTDrawPhase::RedrawGrid() {
    QPainter p(&under_);
    p.fillRect(rect(), background_);
    p.save();
    p.setClipRect(PlotArea());
    DrawGrid(p);
    DrawAxis(p);
    p.restore();
    // The labels lie outside the plot area, where no curve reaches, so they can go under the curves.
    DrawLabels(p);
}

// The curves below the first one that changed come from the under page, made again (grid first)
// only when that first changed curve is another one than last time or the grid changed; the others
// are stroked again over it.
void LMyFFTDrawPhase::RedrawBase() {
    std::size_t first = 0;
    while (first < plots_.size() && !plots_[first].restroke && plots_[first].pixelRunsValid) ++first;
    const QRect clip = CurveClip();
    const auto columns = static_cast<std::size_t>(std::max(0, clip.width()));
    const bool moved = first != underCount_ && first < plots_.size();
    if (!underValid_ || moved || strokedTop_.size() != columns) {
        RedrawGrid();
        for (std::size_t i = 0; i < first; ++i) StrokeCurve(plots_[i], under_, false);
        underCount_ = first;
        underValid_ = true;
        CopyPage(under_, base_);
        strokedTop_.assign(columns, clip.bottom() + 1);
        strokedBottom_.assign(columns, clip.top() - 1);
    } else {
        RestoreStroked();
    }
    for (std::size_t i = underCount_; i < plots_.size(); ++i) StrokeCurve(plots_[i], base_, true);
    for (PlotMember& m : plots_) m.restroke = false;
}

void LMyFFTDrawPhase::RestoreStroked() {
    const QRect clip = CurveClip();
    uchar* to = base_.bits();
    const uchar* from = under_.constBits();
    const auto line = static_cast<std::size_t>(base_.bytesPerLine());
    for (int x = clip.left(); x <= clip.right(); ++x) {
        const auto column = static_cast<std::size_t>(x - clip.left());
        for (int y = strokedTop_[column]; y <= strokedBottom_[column]; ++y) {
            const std::size_t at =
                static_cast<std::size_t>(y) * line + static_cast<std::size_t>(x) * sizeof(QRgb);
            std::memcpy(to + at, from + at, sizeof(QRgb));
        }
        strokedTop_[column] = clip.bottom() + 1;
        strokedBottom_[column] = clip.top() - 1;
    }
}

void LMyFFTDrawPhase::DrawGrid(QPainter& p) const {
    const QRect area = PlotArea();
    const QColor grid = ColourToQColor(gridColor_);
    const QColor axis = ColourToQColor(axisColor_);
    if (showHorzGrid_ || (showHorzTicks_ && horzTickLength_ > 0)) {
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
        // The first index whose position passes the test, the positions being in order.
        auto firstWhere = [&](auto passes) {
            std::size_t from = 0, count = n;
            while (count > 0) {
                const std::size_t half = count / 2;
                if (passes(m.X(from + half))) {
                    count = half;
                } else {
                    from += half + 1;
                    count -= half + 1;
                }
            }
            return from;
        };
        lo = firstWhere([&](double x) { return !(x < xMin_); });
        lo = lo > 0 ? lo - 1 : 0;
        hi = firstWhere([&](double x) { return xMax_ < x; });
        hi = std::min(hi, n - 1);
    }
    const double sx = w / (xMax_ - xMin_), sy = h / (yMax_ - yMin_);
    // The runs lie one after the other in points, each as its first index and its length.
    QPolygonF points(static_cast<qsizetype>(hi - lo + 1));
    QPointF* to = points.data();
    std::vector<std::pair<qsizetype, qsizetype>> runs{{0, 0}};
    for (std::size_t i = lo; i <= hi; ++i) {
        const double px = area.left() + (m.X(i) - xMin_) * sx;
        const double py = area.top() + h - (m.y[i] - yMin_) * sy;
        const bool finite = std::isfinite(px) && std::isfinite(py);
        auto& run = runs.back();
        if (finite && px >= farL && px <= farR && py >= farT && py <= farB) {
            to[run.first + run.second++] = QPointF(px, py);
            continue;
        }
        // A far point is moved to without drawing; the next segment starts from it.
        if (run.second >= 2) runs.emplace_back(run.first + run.second, 0);
        auto& next = runs.back();
        next.second = 0;
        if (finite)
            to[next.first + next.second++] =
                QPointF(std::clamp(px, -kPixelLimit, kPixelLimit), std::clamp(py, -kPixelLimit, kPixelLimit));
    }
    // What a column shows of a steeper stretch is its first, lowest, highest and last point, so the
    // reduced line covers the same pixels as every point of the curve.
    const double dpr = base_.isNull() ? 1.0 : base_.devicePixelRatio();
    QPolygonF reduced;
    for (const auto& [first, length] : runs) {
        if (length < 2) continue;
        if (dpr != 1.0)
            for (qsizetype k = first; k < first + length; ++k) to[k] *= dpr;
        ReduceToColumns(to + first, length, reduced);
        m.pixelRuns.emplace_back();
        Simplify(reduced, m.pixelRuns.back());
        m.pixelRuns.back().squeeze();  // kept until the values or the scales change
    }
}

// A line about 1.7 pixels wide, smoothed at its edges only: each pixel of the plot area takes the
// curve's colour in proportion to how close its centre lies to the nearest segment. The coverage
// of all segments is gathered first, so a pixel that two segments touch is blended once.
QRect LMyFFTDrawPhase::CurveClip() const {
    const double dpr = base_.devicePixelRatio();
    const QRectF areaF = QRectF(PlotArea());
    return QRectF(areaF.topLeft() * dpr, areaF.size() * dpr).toAlignedRect() & base_.rect();
}

void LMyFFTDrawPhase::StrokeCurve(const PlotMember& m, QImage& page, bool track) {
    UpdatePixelRuns(m);
    const QRect clip = CurveClip();
    if (clip.isEmpty()) return;
    const std::size_t cells =
        static_cast<std::size_t>(clip.width()) * static_cast<std::size_t>(clip.height());
    if (coverage_.size() != cells) coverage_.assign(cells, 0);
    // Full colour up to kSolidReach from the line, fading to nothing over the next pixel.
    constexpr double kSolidReach = 0.4;
    constexpr double kReach = kSolidReach + 1.0;
    std::vector<int> top(static_cast<std::size_t>(clip.width()), clip.bottom() + 1);
    std::vector<int> bottom(static_cast<std::size_t>(clip.width()), clip.top() - 1);
    for (const QPolygonF& run : m.pixelRuns) {
        for (qsizetype i = 1; i < run.size(); ++i) {
            const QPointF a = run[i - 1], b = run[i];
            const int x0 =
                std::max(clip.left(), static_cast<int>(std::floor(std::min(a.x(), b.x()) - kReach)));
            const int x1 =
                std::min(clip.right(), static_cast<int>(std::ceil(std::max(a.x(), b.x()) + kReach)));
            const int y0 =
                std::max(clip.top(), static_cast<int>(std::floor(std::min(a.y(), b.y()) - kReach)));
            const int y1 =
                std::min(clip.bottom(), static_cast<int>(std::ceil(std::max(a.y(), b.y()) + kReach)));
            if (x0 > x1 || y0 > y1) continue;
            const double dx = b.x() - a.x(), dy = b.y() - a.y();
            const double length2 = dx * dx + dy * dy;
            for (int x = x0; x <= x1; ++x) {
                // Only the rows the segment passes within reach of this column can be covered.
                double from = a.y(), to = b.y();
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
                    const double t =
                        length2 > 0.0 ? std::clamp((cx * dx + cy * dy) / length2, 0.0, 1.0) : 0.0;
                    const double ex = cx - t * dx, ey = cy - t * dy;
                    const double distance2 = ex * ex + ey * ey;
                    if (distance2 >= kReach * kReach) continue;
                    const auto value = static_cast<std::uint8_t>(
                        distance2 <= kSolidReach * kSolidReach
                            ? 255
                            : static_cast<int>((kReach - std::sqrt(distance2)) * 255.0 + 0.5));
                    std::uint8_t& cell = coverage_[static_cast<std::size_t>(y - clip.top()) *
                                                       static_cast<std::size_t>(clip.width()) +
                                                   column];
                    cell = std::max(cell, value);
                }
            }
        }
    }
    const QRgb colour = ColourToQColor(m.colour).rgba();
    uchar* bits = page.bits();
    const auto line = static_cast<std::size_t>(page.bytesPerLine());
    for (int x = clip.left(); x <= clip.right(); ++x) {
        const std::size_t column = static_cast<std::size_t>(x - clip.left());
        if (track && top[column] <= bottom[column]) {
            strokedTop_[column] = std::min(strokedTop_[column], top[column]);
            strokedBottom_[column] = std::max(strokedBottom_[column], bottom[column]);
        }
        for (int y = top[column]; y <= bottom[column]; ++y) {
            std::uint8_t& cell =
                coverage_[static_cast<std::size_t>(y - clip.top()) * static_cast<std::size_t>(clip.width()) +
                          column];
            if (cell == 0) continue;
            QRgb& pixel = reinterpret_cast<QRgb*>(bits + static_cast<std::size_t>(y) * line)[x];
            const int c = cell, rest = 255 - cell;
            auto mix = [&](int from, int to) { return (from * c + to * rest + 127) / 255; };
            pixel = qRgba(mix(qRed(colour), qRed(pixel)), mix(qGreen(colour), qGreen(pixel)),
                          mix(qBlue(colour), qBlue(pixel)), mix(qAlpha(colour), qAlpha(pixel)));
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
    p.setClipRect(PlotArea());
    DrawBlocks(p);
    if (!caption_.text.isEmpty()) {
        QFont f(caption_.fontName);
        f.setStyleHint(QFont::Serif);
        f.setPixelSize(PixelsOfPoints(caption_.fontSize));
        p.setFont(f);
        p.setPen(ColourToQColor(caption_.colour));
        const QPoint at = PlotArea().topLeft() + caption_.pos;
        p.drawText(QRect(at, QSize(4 * width(), 4 * height())), Qt::AlignLeft | Qt::AlignTop, caption_.text);
    }
    if (curveDisplay_) DrawSelectedBand(p);
}

void LMyFFTDrawPhase::DrawBlocks(QPainter& p) const {
    const QPoint origin = PlotArea().topLeft();
    const QFont numberFont = ScaledFont(kNumberFontSize);
    const QFont smallFont = ScaledFont(kSmallFontSize);
    const QRect area = PlotArea();
    for (int index = 0; index < kBlockCount; ++index) {
        const Block& b = blocks_[static_cast<std::size_t>(index)];
        if (b.hidden) continue;
        const QPoint c = origin + BlockScreenPos(b);
        const bool withParameters = allParameters_ && b.style == kNumberedCircle;
        // Unused handles wait left of the range: what lies wholly outside the clip is not drawn. The
        // box with its wide pen, and the label, which its rectangle clips.
        if (!withParameters && !area.intersects(QRect(c.x() - 8, c.y() - 8, 17, 17)) &&
            !area.intersects(QRect(c.x() - 8, c.y() - 23, 105, 43)))
            continue;
        DrawHandleBox(p, c, ColourToQColor(b.colour), b.style == kNumberedCircle);
        p.setPen(Qt::white);
        if (b.style == kLpfSquare || b.style == kHpfSquare) {
            p.setFont(smallFont);
            DrawLabel(p, QPoint(c.x() - 8, c.y() - 20),
                      b.style == kLpfSquare ? QStringLiteral("LPF") : QStringLiteral("HPF"));
        } else {
            p.setFont(numberFont);
            DrawLabel(p, QPoint(c.x() - 3, c.y() - 23), QString::number(index + 1));
        }
        if (allParameters_ && b.style == kNumberedCircle &&
            !(curveDisplay_ && b.x == selected_.x && b.y == selected_.y)) {
            constexpr int kAllPass1 = 7, kAllPass2 = 17;
            const int kind = b.kind == kAllPass1 ? 5 : b.kind == kAllPass2 ? 6 : b.kind - 1;
            DrawParameterText(p, kind, b.y, b.x, b.frequency, b.q, Qt::white);
        }
    }
}

namespace {

// A handle's box: a wide pen around a hatched 6 x 6 square or circle centred on c.
void PaintHandleBox(QPainter& p, QPoint c, const QColor& colour, bool circle) {
    p.setRenderHint(QPainter::Antialiasing, circle);
    p.setPen(QPen(colour, 5.0));
    p.setBrush(QBrush(colour, Qt::DiagCrossPattern));
    const QRect box(c.x() - 3, c.y() - 3, 6, 6);
    if (circle)
        p.drawEllipse(box);
    else
        p.drawRect(box);
    p.setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace

// Each box is painted once into a sprite of its own and copied from there. The sprite is painted
// with the control's coordinates, so the hatching keeps its phase: one sprite per colour, shape and
// position modulo the hatch's 8 pixels. At a fractional pixel ratio a whole-pixel move of the
// control's coordinates is not one of the device's, and the box is painted in place.
void LMyFFTDrawPhase::DrawHandleBox(QPainter& p, QPoint c, const QColor& colour, bool circle) const {
    constexpr int kReach = 8;  // the wide pen and its smoothed edge stay within this of the centre
    constexpr int kHatch = 8;
    const qreal dpr = p.device()->devicePixelRatio();
    if (dpr != std::floor(dpr)) {
        PaintHandleBox(p, c, colour, circle);
        return;
    }
    if (spriteRatio_ != dpr) {
        handleSprites_.clear();
        spriteRatio_ = dpr;
    }
    const int phaseX = ((c.x() % kHatch) + kHatch) % kHatch, phaseY = ((c.y() % kHatch) + kHatch) % kHatch;
    const std::uint64_t key = (static_cast<std::uint64_t>(colour.rgba()) << 8) |
                              static_cast<std::uint64_t>((circle ? 64 : 0) | (phaseX << 3) | phaseY);
    auto it = handleSprites_.find(key);
    if (it == handleSprites_.end()) {
        constexpr int kSide = 2 * kReach + 1;
        QImage sprite(QSize(kSide, kSide) * static_cast<int>(dpr), QImage::Format_ARGB32_Premultiplied);
        sprite.setDevicePixelRatio(dpr);
        sprite.fill(Qt::transparent);
        QPainter sp(&sprite);
        // The sprite's top left stands for the point (phaseX - kReach, phaseY - kReach).
        sp.translate(kReach - phaseX, kReach - phaseY);
        PaintHandleBox(sp, QPoint(phaseX, phaseY), colour, circle);
        sp.end();
        it = handleSprites_.emplace(key, std::move(sprite)).first;
    }
    p.drawImage(QPoint(c.x() - kReach, c.y() - kReach), it->second);
}

// Short texts the plot draws at every paint keep their layout between paints, by font size (every
// font the plot draws them in is the axis label font at some size); they are drawn where a
// top-left-aligned text in a rectangle at topLeft would stand, and none is wider than the
// rectangles they stood in.
void LMyFFTDrawPhase::DrawLabel(QPainter& p, QPoint topLeft, const QString& text) const {
    const std::pair<int, QString> key{p.font().pixelSize(), text};
    auto it = labels_.find(key);
    if (it == labels_.end()) {
        if (labels_.size() >= kMaxLabels) labels_.clear();
        QStaticText label(text);
        label.setTextFormat(Qt::PlainText);
        label.prepare(QTransform(), p.font());
        it = labels_.emplace(key, std::move(label)).first;
    }
    p.drawStaticText(topLeft, it->second);
}

void LMyFFTDrawPhase::DrawParameterText(QPainter& p, int displayKind, double y, double x, double frequency,
                                        double q, const QColor& colour) const {
    p.setFont(ScaledFont(kSmallFontSize));
    p.setPen(colour);
    for (const PlotText& t : ParameterText(displayKind, y, x, frequency, q))
        DrawLabel(p, t.rect.topLeft(), t.text);
}

void LMyFFTDrawPhase::DrawSelectedBand(QPainter& p) const {
    const QRect area = PlotArea();
    const std::vector<double>& curve = selected_.curve;
    if (!curve.empty()) {
        const double range = yMax_ - yMin_;
        // ScreenX and ScreenY, with the plot size looked up once.
        const double w = area.width(), h = area.height();
        auto at = [&](double x, double y) {
            // Keep the outline finite and within reach of the painter, whatever the curve holds.
            if (std::isnan(y)) y = yMin_ - 1000.0 * range;
            y = std::clamp(y, yMin_ - 1000.0 * range, yMax_ + 1000.0 * range);
            return QPointF(area.left() + w * (x - xMin_) / (xMax_ - xMin_),
                           area.top() + (h - h * (y - yMin_) / (yMax_ - yMin_)));
        };
        const double outer = selected_.y > 0 ? yMax_ : yMin_;
        QPolygonF poly;
        poly.reserve(static_cast<int>(curve.size()) + 4);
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
        if (xMin_ > kFillLeftX + 1.0 && xMax_ < kFillRightX - 1.0) {
            first =
                static_cast<std::size_t>(std::clamp(std::floor(xMin_) - 1.0, 0.0, static_cast<double>(last)));
            last =
                static_cast<std::size_t>(std::clamp(std::ceil(xMax_) + 1.0, 0.0, static_cast<double>(last)));
        }
        const qsizetype opened = poly.size();
        poly.resize(opened + static_cast<qsizetype>(last - first + 1));
        QPointF* point = poly.data() + opened;
        for (std::size_t i = first; i <= last; ++i) *point++ = at(static_cast<double>(i), curve[i]);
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
        ReduceToColumns(poly, reduced);
        Simplify(reduced, simplified);
        // Smoothing the edge of so faint a fill would change no pixel by more than a few levels.
        p.setPen(QPen(kFillColour, 1.0));
        p.setBrush(kFillColour);
        p.drawPolygon(simplified);
    }
    DrawParameterText(p, selected_.paramKind, selected_.y, selected_.x, selected_.frequency, selected_.q,
                      ColourToQColor(selected_.colour));
}

// ---------------------------------------------------------------------------------------------
// Input

}  // namespace tessaly
