/*
 * Turns wheel travel over a slider or its attached fields into whole slider steps, and a Ctrl
 * double-click on the slider into its factory position. Attach puts one filter object on the
 * slider and its fields, so they share a single remainder of unfinished wheel travel. ForwardWheel
 * works differently: it resends the wheel event to another control, which handles it itself.
 */
#include "ui/pages/field_habits.h"

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace tessaly {

namespace {
constexpr int kNotch = 120;  // one notch of a usual wheel, in eighths of a degree
}

SliderHabits* SliderHabits::Attach(QAbstractSlider* slider, Factory factory, std::vector<QWidget*> fields) {
    auto* habits = new SliderHabits(slider, std::move(factory));
    slider->installEventFilter(habits);
    for (QWidget* f : fields)
        if (f) f->installEventFilter(habits);
    return habits;
}

SliderHabits::SliderHabits(QAbstractSlider* slider, Factory factory)
    : QObject(slider), slider_(slider), factory_(std::move(factory)) {}

bool SliderHabits::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (!slider_->isEnabled()) return true;
            const QPoint d = wheel->angleDelta();
            wheelRest_ += d.y() != 0 ? d.y() : d.x();
            const int steps = wheelRest_ / kNotch;
            // Keeps what is short of a notch: three turns of 50 give 150, so one step and 30 left
            // over. Division truncates towards zero, so -150 gives one step down and leaves -30.
            wheelRest_ -= steps * kNotch;
            // Up (or away) raises the value on every slider, whichever way it is drawn.
            if (steps != 0) slider_->setValue(slider_->value() + steps * slider_->singleStep());
            wheel->accept();
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (watched != slider_ || !(mouse->modifiers() & Qt::ControlModifier) ||
                mouse->button() != Qt::LeftButton || !slider_->isEnabled())
                return false;
            // Without a factory position the slider stays put, but the double-click is still
            // consumed.
            if (const auto factory = factory_()) slider_->setValue(*factory);
            return true;
        }
        default:
            return false;
    }
}

namespace {
class WheelForward : public QObject {
  public:
    WheelForward(QWidget* field, QWidget* control) : QObject(field), control_(control) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !control_ || !control_->isEnabled()) return false;
        QCoreApplication::sendEvent(control_, event);
        return true;
    }

  private:
    // Becomes null when the control is destroyed first; the filter then lets the wheel through to
    // the field.
    QPointer<QWidget> control_;
};
}  // namespace

void ForwardWheel(QWidget* field, QWidget* control) {
    field->installEventFilter(new WheelForward(field, control));
}

}  // namespace tessaly
