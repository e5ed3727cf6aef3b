#pragma once
// The static transfer curve of a gate or a compressor: output level over input level, both on a
// fixed -100 … +20 dB scale. Series 1 is the curve (white, 2 px), series 2 the threshold marker
// (light red dot). The user cannot zoom or edit; the axes never move.

#include <QPointF>
#include <QWidget>
#include <optional>
#include <vector>

#include "curves/colours.h"

namespace tessaly {

class LTransferPlot : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kAxisMin = -100.0;
    static constexpr double kAxisSpan = 120.0;
    static constexpr double kXMajorStep = 20.0;
    static constexpr double kYMajorStep = 10.0;
    static constexpr Colour kMarkerColour = 8421631;  // 0x8080FF, a light red

    explicit LTransferPlot(QWidget* parent = nullptr);

    // Series 1: the points in order, joined by straight lines.
    void SetCurve(std::vector<QPointF> points);
    const std::vector<QPointF>& Curve() const { return curve_; }
    // Series 2: one marker point, or none.
    void SetMarker(std::optional<QPointF> marker);
    const std::optional<QPointF>& Marker() const { return marker_; }

    // Widget position of a point in dB, for the current size.
    QPointF ToWidget(QPointF db) const;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QRectF PlotArea() const;

    std::vector<QPointF> curve_;
    std::optional<QPointF> marker_;
};

}  // namespace tessaly
