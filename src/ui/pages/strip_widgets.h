#pragma once
// Widgets of the channel strips: a fader-style slider and the delay line that takes the marker
// drag. Both keep the plain Qt behaviour that the handlers rely on (valueChanged also fires when
// code sets the value; mouse events arrive relative to the line).

#include <QColor>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QMouseEvent;

namespace tessaly {

class StripFader : public QSlider {
    Q_OBJECT
  public:
    struct Mark {
        int value;
        QString label;  // empty: tick only
    };
    explicit StripFader(QWidget* parent = nullptr);
    void SetMarks(std::vector<Mark> marks, int labelWidth);
    void SetAccent(const QColor& accent) { accent_ = accent; }
    // Vertical centre of the fader cap at a value, in the widget's pixels.
    int CapCentre(int value) const;
    QRect CapRect() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    int TrackX() const;
    int ValueAt(int y) const;

    std::vector<Mark> marks_;
    int labelWidth_ = 0;
    QColor accent_{0x9c, 0xff, 0x3c};
    int grabOffset_ = 0;
    bool dragging_ = false;
    // A drag with Shift held moves the value a tenth as far per pixel, from where Shift came in.
    bool fine_ = false;
    int fineFromY_ = 0;
    int fineFromValue_ = 0;
};

// The dashed delay line of one output; forwards its mouse events with the position on the line.
class StripDelayLine : public QLabel {
    Q_OBJECT
  public:
    using MouseHandler = std::function<void(StripDelayLine*, QMouseEvent*)>;
    explicit StripDelayLine(QWidget* parent = nullptr);
    void SetHandlers(MouseHandler down, MouseHandler move, MouseHandler up);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    MouseHandler down_, move_, up_;
};

// The 30 x 30 marker picture of an output's delay, in the output's curve colour.
QPixmap DelayMarkerPicture(int outputChannel);

// A monospaced font in which one '-' advances exactly `dashWidth` pixels.
QFont DashFont(int dashWidth);

}  // namespace tessaly
