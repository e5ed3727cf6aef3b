/*
 * Merges button clicks, wheel notches and arrow keys into one clamped setter, which signals only
 * when the position really changes. A range change passes through the same setter, so listeners
 * hear of a position moved by code just as of one moved by the user. The two child buttons are
 * laid out by hand on a resize.
 */
#include "ui/pages/dyn_updown.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

namespace tessaly {

namespace {
constexpr int kAutoRepeatDelayMs = 350;
constexpr int kAutoRepeatIntervalMs = 90;
}  // namespace

LUpDown::LUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setFocusPolicy(Qt::WheelFocus);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(kAutoRepeatDelayMs);
        b->setAutoRepeatInterval(kAutoRepeatIntervalMs);
        // Without a focus of their own the buttons cannot take the arrow keys from the spinner.
        b->setFocusPolicy(Qt::NoFocus);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setObjectName("up");
    down_->setObjectName("down");
    connect(up_, &QToolButton::clicked, this, [this] { setValue(value_ + 1); });
    connect(down_, &QToolButton::clicked, this, [this] { setValue(value_ - 1); });
}

void LUpDown::setRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = std::max(minimum, maximum);
    // Pulls the held position into the new range: 0 under 9..20 becomes 9 and is signalled.
    setValue(value_);
}

void LUpDown::setValue(int v) {
    v = std::clamp(v, min_, max_);
    if (v == value_) return;
    value_ = v;
    emit valueChanged(v);
}

void LUpDown::wheelEvent(QWheelEvent* e) {
    // A delta of 240 gives two steps; below 120 the division gives 0.
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0) setValue(value_ + steps);
    e->accept();
}

void LUpDown::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Up:
            setValue(value_ + 1);
            break;
        case Qt::Key_Down:
            setValue(value_ - 1);
            break;
        default:
            QWidget::keyPressEvent(e);
            return;
    }
    e->accept();
}

void LUpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace tessaly
