#pragma once
// The wheel and the default on a fader or slider and on the fields that show its value: a turn of
// the wheel over any of them moves the slider one step of its grid (one notch, one step; the grids
// have no finer step, so Shift steps the same), and a double-click on the slider with Ctrl held
// returns it to the factory value. The slider's own handler makes the edit, as for a drag.

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

class QAbstractSlider;
class QWidget;

namespace tessaly {

class SliderHabits : public QObject {
    Q_OBJECT
  public:
    // The slider position of the factory value; none when there is nothing to return to.
    using Factory = std::function<std::optional<int>()>;

    // Watches `slider` and `fields`; parented to the slider.
    static SliderHabits* Attach(QAbstractSlider* slider, Factory factory, std::vector<QWidget*> fields = {});

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    SliderHabits(QAbstractSlider* slider, Factory factory);

    QAbstractSlider* slider_;
    Factory factory_;
    int wheelRest_ = 0;  // eighths of a degree not yet turned into a step (fine-grained wheels)
};

// The wheel over `field` turns `control` (a spin control that takes the wheel itself).
void ForwardWheel(QWidget* field, QWidget* control);

}  // namespace tessaly
