#pragma once
// Connects a Plot to the response plot control. Kept apart from the control so that the control
// depends only on plain arrays, and header-only so that only the code using it compiles it.

#include "curves/plot_target.h"
#include "curves/response_plot.h"

namespace tessaly {

class FFTDrawTarget final : public PlotTarget {
  public:
    explicit FFTDrawTarget(LMyFFTDrawPhase& draw) : draw_(draw) {}

    void FFTDraw(std::span<const double> y, int plotNumber, Colour colour, int style) override {
        draw_.FFTDraw(y, plotNumber, colour, style);
    }
    bool RemovePlot(int plotNumber) override { return draw_.RemovePlot(plotNumber); }
    void DrawBlock(double y, double x, Colour colour, int index, bool hidden, int style) override {
        draw_.DrawBlock(y, x, colour, index, hidden, style);
    }
    void SetBlockParameter(int index, double frequency, double gain, double q, FilterKind kind) override {
        draw_.SetBlockParameter(index, frequency, gain, q, static_cast<int>(kind));
    }
    void DrawParam(int displayKind, double y, double x, double frequency, double q, Colour colour) override {
        draw_.DrawParam(displayKind, y, x, frequency, q, colour);
    }
    void DrawCurveFill(int displayKind, std::span<const double> curve) override {
        draw_.DrawCurveFill(displayKind, curve);
    }
    void SetCurveDisplay(bool show) override { draw_.SetCurveDisplay(show); }

    LMyFFTDrawPhase& Draw() const { return draw_; }

  private:
    LMyFFTDrawPhase& draw_;
};

}  // namespace tessaly
