#pragma once
// Dragging the handles of a response plot. A press grabs the handle the plot's hit test names (a
// crossover handle before any band, then the lowest band); the handle stays held until the
// release; while none is held the cursor shows whether a press would grab one, by the very same
// test. The pointer is turned into what the unit takes: a frequency on its 1/30-octave grid and a
// band gain in 0.1 dB steps within +-12 dB. What a drag changes is the page's business: it hears
// of the grab, every step and the release.

#include <QObject>
#include <QPoint>

namespace tessaly {

class LMyFFTDrawPhase;

class HandleDrag : public QObject {
    Q_OBJECT
  public:
    static constexpr int kNoHandle = -1;
    static constexpr int kBandHandles = 7;  // handles 0..6 are the bands
    static constexpr int kLowCutHandle = 10;
    static constexpr int kHighCutHandle = 11;

    explicit HandleDrag(LMyFFTDrawPhase& draw);

    int Held() const { return held_; }
    // The frequency under control pixel column x, snapped to the unit's grid, 19.7 Hz .. 20.16 kHz.
    double FrequencyAt(int x) const;
    // The band gain under control pixel row y, truncated to 0.1 dB towards zero, +-12 dB at most.
    double GainAt(int y) const;

  signals:
    // A band handle was grabbed; the page selects the band.
    void bandGrabbed(int band);
    void bandMoved(int band, double frequency, double gain);
    void crossoverMoved(bool lowCut, double frequency);
    void released();

  private:
    void Press(Qt::MouseButton button, QPoint pos);
    void Move(QPoint pos);
    void Release();

    LMyFFTDrawPhase& draw_;
    int held_ = kNoHandle;
    QPoint lastMove_{-1, -1};
};

}  // namespace tessaly
