/*
 * Each builder makes a widget under its parent, which then owns it, passes it through Named for
 * its name and tag, applies its own settings and ends in Placed, which adds role and geometry and
 * hands back the same pointer.
 */
#include "ui/window/control_factory.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace tessaly {

namespace {
template <class W>
W* Placed(W* w, const char* role, const QRect& r) {
    // With a null role the property stays unset, so style rules that select on a role pass the
    // control by.
    if (role) w->setProperty("role", role);
    w->setGeometry(r);
    return w;
}
}  // namespace

QLabel* MakeLabel(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                  const char* role, Qt::Alignment align) {
    auto* l = Named(new QLabel(text, parent), name, tag);
    l->setAlignment(align);
    return Placed(l, role, r);
}

QLineEdit* MakeValueBox(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                        bool readOnly, const char* role) {
    auto* e = Named(new QLineEdit(text, parent), name, tag);
    e->setReadOnly(readOnly);
    e->setAlignment(Qt::AlignCenter);
    if (readOnly) e->setFocusPolicy(Qt::NoFocus);
    return Placed(e, role, r);
}

QPushButton* MakeButton(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                        const char* role, bool checkable, Qt::FocusPolicy focus) {
    auto* b = Named(new QPushButton(text, parent), name, tag);
    b->setCheckable(checkable);
    b->setFocusPolicy(focus);
    return Placed(b, role, r);
}

QSlider* MakeSlider(QWidget* parent, const QString& name, int tag, Qt::Orientation orientation, int min,
                    int max, const QRect& r, const char* role) {
    auto* s = Named(new QSlider(orientation, parent), name, tag);
    // Setting the range also pulls the value into it: a new slider stands at 0, so a min of 9
    // moves it to 9.
    s->setRange(min, max);
    return Placed(s, role, r);
}

}  // namespace tessaly
