/*
 * Translates mouse events on the plot into grab, move and release signals carrying frequencies and
 * gains. Press stores the handle in held_, Move reports values for it or only updates the cursor
 * when none is held, and Release clears it. FrequencyAt and GainAt do the conversion from pixels.
 */
#include "curves/handle_drag.h"

#include <algorithm>
#include <cmath>

#include "curves/response_plot.h"
#include "model/value_grid.h"

namespace tessaly {

namespace {

// Frequencies the mouse can reach, and what lies beyond them.
constexpr double kMouseFreqLow = 19.6;
// Replaces a snapped value below 19.6 Hz, and a pointer position that yields no usable frequency.
constexpr double kMouseFreqLowest = 19.7;
constexpr double kMouseFreqHighest = 20160.0;
constexpr double kMouseGainLimit = 12.0;
// Pointer positions far outside the plot still give a finite index.
constexpr int kMouseIndexSpan = 1000;

}  // namespace

// The plot becomes the QObject parent and deletes this object along with itself.
HandleDrag::HandleDrag(LMyFFTDrawPhase& draw) : QObject(&draw), draw_(draw) {
    connect(&draw, &LMyFFTDrawPhase::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos) { Press(button, pos); });
    connect(&draw, &LMyFFTDrawPhase::mouseMove, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, QPoint pos) { Move(pos); });
    connect(&draw, &LMyFFTDrawPhase::mouseUp, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) { Release(); });
}

double HandleDrag::FrequencyAt(int x) const {
    const double hz = draw_.GridFrequency(draw_.PlotX(x));
    if (!std::isfinite(hz) || hz <= 0.0) return kMouseFreqLowest;
    const int index = std::clamp(FreqToIndex(hz), -kMouseIndexSpan, kMouseIndexSpan);
    double f = IndexToFreq(index);
    if (f < kMouseFreqLow) f = kMouseFreqLowest;
    if (f > kMouseFreqHighest) f = kMouseFreqHighest;
    return f;
}

double HandleDrag::GainAt(int y) const {
    const QRect area = draw_.PlotArea();
    // The negated gain under the pointer, not truncated.
    double u =
        static_cast<double>(y - area.top()) / area.height() * (draw_.YMax() - draw_.YMin()) + draw_.YMin();
    u = std::clamp(u, -kMouseGainLimit, kMouseGainLimit);
    // With u = -3.27 the product is 32.7, truncated to 32, giving 3.2 dB; u = 3.27 gives -3.2 dB.
    return std::trunc(-10.0 * u) * 0.1;
}

void HandleDrag::Press(Qt::MouseButton button, QPoint pos) {
    held_ = kNoHandle;
    if (button != Qt::LeftButton) return;
    const int h = draw_.HitTest(pos);
    if (h >= 0 && h < kBandHandles)
        emit bandGrabbed(h);
    else if (h != kLowCutHandle && h != kHighCutHandle)
        return;
    // Set after bandGrabbed, so a directly connected slot still sees Held() return kNoHandle.
    held_ = h;
}

void HandleDrag::Move(QPoint pos) {
    // Press leaves lastMove_ alone, so an event repeating the last position starts no drag.
    if (pos == lastMove_) return;
    lastMove_ = pos;
    if (held_ == kNoHandle) {
        draw_.setCursor(draw_.HitTest(pos) >= 0 ? Qt::CrossCursor : Qt::ArrowCursor);
        return;
    }
    if (held_ < kBandHandles)
        emit bandMoved(held_, FrequencyAt(pos.x()), GainAt(pos.y()));
    else
        emit crossoverMoved(held_ == kLowCutHandle, FrequencyAt(pos.x()));
}

void HandleDrag::Release() {
    held_ = kNoHandle;
    // Sent for any button, even when no handle was held.
    emit released();
}

}  // namespace tessaly
