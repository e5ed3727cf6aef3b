#pragma once
// The small builders every page uses for its controls: each control gets the name the design
// gives it (for tests, screenshots and style sheets), the channel's Tag, a style role and its
// geometry at the design size.

#include <QRect>
#include <QString>
#include <Qt>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace tessaly {

inline constexpr int kNoTag = -1;

// The design's name, and the channel's Tag unless tag is kNoTag.
template <class W>
W* Named(W* w, const QString& name, int tag) {
    w->setObjectName(name);
    if (tag != kNoTag) w->setProperty("Tag", tag);
    return w;
}

// role: the style sheet's "role" property; null sets none.
QLabel* MakeLabel(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                  const char* role, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
// A centred value box; a read-only one takes no keyboard focus unless the caller gives it.
QLineEdit* MakeValueBox(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                        bool readOnly, const char* role = nullptr);
QPushButton* MakeButton(QWidget* parent, const QString& name, int tag, const QString& text, const QRect& r,
                        const char* role, bool checkable, Qt::FocusPolicy focus = Qt::NoFocus);
QSlider* MakeSlider(QWidget* parent, const QString& name, int tag, Qt::Orientation orientation, int min,
                    int max, const QRect& r, const char* role = nullptr);

}  // namespace tessaly
