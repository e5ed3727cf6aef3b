// The response plot control's property setters: each says whether the change moves the layout,
// the base page (grid, curves, labels) or nothing that is drawn.
#include <algorithm>

#include "curves/response_plot.h"

namespace tessaly {

void LMyFFTDrawPhase::SetAxisColor(Colour v) {
    axisColor_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetAxisStyle(TMyAxisStyle v) {
    axisStyle_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetShowXLabel(bool v) {
    showXLabel_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetShowYLabel(bool v) {
    showYLabel_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetYLabelScale(double v) {
    yLabelScale_ = v;
    PlotsChanged();
}

// An empty range is avoided by moving the maximum: with yMin_ at -20, SetYMax(-20) stores -19. The
// four limit setters share this rule.
void LMyFFTDrawPhase::SetYMax(double v) {
    yMax_ = v;
    if (yMax_ == yMin_) yMax_ = yMin_ + 1.0;
    PlotsChanged();
}

// The bound just set stays as given and the maximum gives way, so the order of two calls matters.
// Going from 0…10 to -10…0, SetYMax(0) first meets the old minimum and becomes 1, leaving -10…1;
// SetYMin(-10) first gives the wanted range.
void LMyFFTDrawPhase::SetYMin(double v) {
    yMin_ = v;
    if (yMax_ == yMin_) yMax_ = yMin_ + 1.0;
    PlotsChanged();
}

// Only the upper bound is adjusted here too: with xMin_ at 0, a request for 0 ends as 1.
void LMyFFTDrawPhase::SetXMax(double v) {
    xMax_ = v;
    if (xMax_ == xMin_) xMax_ = xMin_ + 1.0;
    PlotsChanged();
}

// May change xMax_ as well, so read both limits again after setting the minimum.
void LMyFFTDrawPhase::SetXMin(double v) {
    xMin_ = v;
    if (xMax_ == xMin_) xMax_ = xMin_ + 1.0;
    PlotsChanged();
}

void LMyFFTDrawPhase::SetXLabelPrecision(int v) {
    xLabelPrecision_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetYLabelPrecision(int v) {
    yLabelPrecision_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetXLabelDigits(int v) {
    xLabelDigits_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetYLabelDigits(int v) {
    yLabelDigits_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetXLabelFormat(TFloatFormat v) {
    xLabelFormat_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetYLabelFormat(TFloatFormat v) {
    yLabelFormat_ = v;
    LayoutChanged();
}
void LMyFFTDrawPhase::SetShowVertGrid(bool v) {
    showVertGrid_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetShowHorzGrid(bool v) {
    showHorzGrid_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetShowVertTicks(bool v) {
    showVertTicks_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetShowHorzTicks(bool v) {
    showHorzTicks_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetVertTickLength(int v) {
    vertTickLength_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetHorzTickLength(int v) {
    horzTickLength_ = v;
    PlotsChanged();
}
// A negative count is stored as 0, so code that reads numHorzGrid_ can rely on it not being
// negative.
void LMyFFTDrawPhase::SetNumHorzGrid(int v) {
    numHorzGrid_ = std::max(0, v);
    PlotsChanged();
}
void LMyFFTDrawPhase::SetGridColor(Colour v) {
    gridColor_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetYLabel(const QString& v) {
    yLabel_ = v;
    PlotsChanged();
}
// labels_ is emptied before the layout is redone, so that nothing it held under the previous font
// is used with the new one.
void LMyFFTDrawPhase::SetAxisLabelFont(const PlotFont& v) {
    axisLabelFont_ = v;
    labels_.clear();
    LayoutChanged();
}
void LMyFFTDrawPhase::SetFFTNuimber(TFFTNumber v) {
    fftNumber_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetSampleRate(TSampleRate v) {
    sampleRate_ = v;
    PlotsChanged();
}
void LMyFFTDrawPhase::SetBackgroundColor(const QColor& v) {
    background_ = v;
    PlotsChanged();
}

}  // namespace tessaly
