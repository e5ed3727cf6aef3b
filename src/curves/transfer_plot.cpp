/*
 * Paints a fixed-scale plot with one curve and an optional marker. The setters only store their
 * data and ask for a repaint; paintEvent then draws the whole picture anew from curve_ and
 * marker_. Positions go through ToWidget, which reads the current size through PlotArea on each
 * call, so a resize leaves no stored geometry to refresh.
 */
#include "curves/transfer_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "curves/level_meter.h"

namespace tessaly {

namespace {
// The margins hold the tick labels: those on the left end 6 px before the plot, those below start
// 4 px under it.
constexpr int kLeftMargin = 40;
constexpr int kRightMargin = 14;
constexpr int kTopMargin = 10;
constexpr int kBottomMargin = 22;
constexpr double kMinorStep = 5.0;

const QColor kBackground(14, 16, 19);
const QColor kPlotBackground(8, 9, 11);
const QColor kMinorGrid(28, 32, 38);
const QColor kMajorGrid(48, 54, 63);
const QColor kZeroLine(78, 88, 102);
const QColor kUnityLine(70, 110, 150);
const QColor kTickText(150, 158, 170);
}  // namespace

LTransferPlot::LTransferPlot(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole
    // rectangle itself, as its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);
}

void LTransferPlot::SetCurve(std::vector<QPointF> points) {
    curve_ = std::move(points);
    update();
}

void LTransferPlot::SetMarker(std::optional<QPointF> marker) {
    marker_ = marker;
    update();
}

QRectF LTransferPlot::PlotArea() const {
    // The size stays at least 1 by 1, even when the margins take up more than the widget has.
    return QRectF(kLeftMargin, kTopMargin, std::max(1, width() - kLeftMargin - kRightMargin),
                  std::max(1, height() - kTopMargin - kBottomMargin));
}

QPointF LTransferPlot::ToWidget(QPointF db) const {
    // The vertical axis is flipped because widget y grows downwards. In a widget 654 px wide the
    // plot is 600 px wide, so -40 dB lands at 40 + 60 / 120 * 600 = 340. Values off the scale are
    // not clamped here; the clip in paintEvent cuts them.
    const QRectF a = PlotArea();
    return {a.left() + (db.x() - kAxisMin) / kAxisSpan * a.width(),
            a.bottom() - (db.y() - kAxisMin) / kAxisSpan * a.height()};
}

void LTransferPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const QRectF a = PlotArea();
    p.fillRect(a, kPlotBackground);
    const double max = kAxisMin + kAxisSpan;

    // Grid: minor lines every 5 dB, major every 20 dB across and 10 dB up, 0 dB brighter.
    for (double v = kAxisMin; v <= max + 1e-9; v += kMinorStep) {
        const double x = ToWidget({v, 0}).x();
        const double y = ToWidget({0, v}).y();
        const bool zero = std::abs(v) < 1e-9;
        // Comparing with 0.0 exactly works because the axis start and the steps are whole numbers:
        // -80 is 20 above the start and counts as major, -75 leaves a remainder of 5.
        const bool majorX = std::fmod(v - kAxisMin, kXMajorStep) == 0.0;
        const bool majorY = std::fmod(v - kAxisMin, kYMajorStep) == 0.0;
        p.setPen(QPen(zero ? kZeroLine : majorX ? kMajorGrid : kMinorGrid, 1));
        // The half pixel puts the 1 px line on the centre of a pixel column.
        p.drawLine(QPointF(std::round(x) + 0.5, a.top()), QPointF(std::round(x) + 0.5, a.bottom()));
        p.setPen(QPen(zero ? kZeroLine : majorY ? kMajorGrid : kMinorGrid, 1));
        p.drawLine(QPointF(a.left(), std::round(y) + 0.5), QPointF(a.right(), std::round(y) + 0.5));
    }

    // Tick labels: every major step across, every second major step up (room for the text).
    p.setPen(kTickText);
    const QFontMetrics fm(font());
    for (double v = kAxisMin; v <= max + 1e-9; v += kXMajorStep) {
        const QString t = QString::number(static_cast<int>(v));
        const double x = ToWidget({v, 0}).x();
        p.drawText(QRectF(x - 20, a.bottom() + 4, 40, fm.height()), Qt::AlignHCenter | Qt::AlignTop, t);
    }
    for (double v = kAxisMin; v <= max + 1e-9; v += 2 * kYMajorStep) {
        const QString t = QString::number(static_cast<int>(v));
        const double y = ToWidget({0, v}).y();
        p.drawText(QRectF(0, y - fm.height() / 2.0, kLeftMargin - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, t);
    }

    // The clip keeps off-scale curve parts out of the margins; the extra pixel spares strokes that
    // run along the edge.
    p.setClipRect(a.adjusted(-1, -1, 1, 1));
    p.setRenderHint(QPainter::Antialiasing, true);
    // A faint unity line: where a curve leaves it, the processor acts.
    p.setPen(QPen(kUnityLine, 1, Qt::DashLine));
    p.drawLine(ToWidget({kAxisMin, kAxisMin}), ToWidget({max, max}));

    // A single point has no line to draw, so it shows nothing.
    if (curve_.size() >= 2) {
        QPainterPath path(ToWidget(curve_.front()));
        for (std::size_t i = 1; i < curve_.size(); ++i) path.lineTo(ToWidget(curve_[i]));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    if (marker_) {
        const QColor c = ColourToQColor(kMarkerColour);
        p.setPen(QPen(c.darker(160), 1));
        p.setBrush(c);
        p.drawEllipse(ToWidget(*marker_), 5.0, 5.0);
    }
    // The frame comes last and unclipped, so it covers the ends of the grid lines and the curve.
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kMajorGrid, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(a);
}

}  // namespace tessaly
