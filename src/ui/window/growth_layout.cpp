/*
 * Each rectangle is computed from the stored design geometry plus the rule's share of the growth,
 * not from the previous layout, so repeated resizing adds up no rounding error.
 */
#include "ui/window/growth_layout.h"

namespace tessaly {

void GrowthLayout::Add(QWidget* w, const GrowthRule& rule) {
    if (w) entries_.push_back({w, w->geometry(), rule});
}

void GrowthLayout::Apply(const WindowGrowth& growth) const {
    for (const Entry& e : entries_) {
        // The QPointer reads null once its widget has been deleted.
        if (!e.widget) continue;
        QRect r = e.widget->geometry();
        if (growth.width) {
            const int d = *growth.width;
            r.setRect(e.design.x() + e.rule.left.Of(d), r.y(), e.design.width() + e.rule.width.Of(d),
                      r.height());
        }
        if (growth.height) {
            const int h = *growth.height;
            r.setRect(r.x(), e.design.y() + e.rule.top.Of(h), r.width(),
                      e.design.height() + e.rule.height.Of(h));
        }
        if (r != e.widget->geometry()) e.widget->setGeometry(r);
    }
}

}  // namespace tessaly
