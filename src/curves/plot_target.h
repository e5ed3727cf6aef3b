#pragma once
// What a Plot needs from the control that shows its curves. The response plot control
// implements it; keeping it abstract keeps the response math free of any GUI toolkit.

#include <span>

#include "curves/colours.h"
#include "curves/filter_design.h"

namespace tessaly {

class PlotTarget {
  public:
    virtual ~PlotTarget() = default;

    // Add curve plotNumber (x = 0, 1, ... in grid units), or replace its values and keep its
    // colour and style when it is already shown.
    virtual void FFTDraw(std::span<const double> y, int plotNumber, Colour colour, int style) = 0;
    virtual bool RemovePlot(int plotNumber) = 0;
    // Handle index at (x grid units, y curve units); style 1 band, 2 high-cut, 3 low-cut.
    virtual void DrawBlock(double y, double x, Colour colour, int index, bool hidden, int style) = 0;
    virtual void SetBlockParameter(int index, double frequency, double gain, double q, FilterKind kind) = 0;
    // The selected band's parameter text and its translucent fill under curve.
    virtual void DrawParam(int displayKind, double y, double x, double frequency, double q,
                           Colour colour) = 0;
    virtual void DrawCurveFill(int displayKind, std::span<const double> curve) = 0;
    virtual void SetCurveDisplay(bool show) = 0;
};

}  // namespace tessaly
