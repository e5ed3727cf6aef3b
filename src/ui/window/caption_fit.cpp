/*
 * Makes captions fit their controls by shrinking the font in whole pixels. FitCaptions treats a
 * group of widgets together and sets the size found through their style sheets, while FitName
 * changes no widget and returns a font with one or two lines for the caller to use. CaptionButton
 * adds word wrap to a push button's caption. The size a widget had at its first fit is kept as a
 * property on it, and later fits start from that size.
 */
#include "ui/window/caption_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <vector>

namespace tessaly {

namespace {

// The size the widget's style gives it, kept from the first fit: later fits start from there.
constexpr char kStylePixelSize[] = "captionStylePixelSize";

// Without the kept value a second fit would start from the size SetPixelSize had already reduced,
// and captions could never grow back.
int StylePixelSize(QWidget* w) {
    const QVariant kept = w->property(kStylePixelSize);
    if (kept.isValid()) return kept.toInt();
    // Polishing applies the style sheet's font, which font() may not reflect before the widget is
    // first shown.
    w->ensurePolished();
    // pixelSize() is -1 for a font given in points; QFontInfo then supplies the size in pixels.
    const int size = w->font().pixelSize() > 0 ? w->font().pixelSize() : QFontInfo(w->font()).pixelSize();
    w->setProperty(kStylePixelSize, size);
    return size;
}

// Read through the property system, so labels and buttons need no separate cases. A widget without
// the property gives an empty text.
QString CaptionText(const QWidget* w) {
    return w->property("text").toString();
}

bool Wraps(const QWidget* w) {
    return w->property("wordWrap").toBool();
}

// A label keeps two pixels of air on either side, so that it never runs into its neighbour's
// caption;
// a button's border keeps it apart.
bool Fits(const QFont& f, const QWidget* w, const QRect& room) {
    // A label 100 pixels wide offers 96 to its text. The width is checked for wrapped text as
    // well, since a single word wider than the room cannot be broken and sticks out.
    const QString text = CaptionText(w);
    const bool wrap = Wraps(w);
    const int air = qobject_cast<const QLabel*>(w) ? 2 : 0;
    const QRect inner = room.adjusted(air, 0, -air, 0);
    int flags = Qt::AlignCenter;
    if (wrap) flags |= Qt::TextWordWrap;
    const QRect need = QFontMetrics(f).boundingRect(inner, flags, text);
    return need.width() <= inner.width() && need.height() <= inner.height();
}

// Takes over the widget's own style sheet: it holds this one font rule, or nothing at the style's
// size. Comparing first avoids the restyling that setting a sheet causes.
void SetPixelSize(QWidget* w, int size) {
    const QString sheet =
        size == StylePixelSize(w) ? QString() : QStringLiteral("font-size: %1px;").arg(size);
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

int Width(const QFontMetrics& fm, const QString& s) {
    return fm.horizontalAdvance(s);
}

// The two lines of the best split of name at font metrics fm: at a space when one is given,
// otherwise between any two characters; the split whose wider line is narrowest.
QStringList BestSplit(const QString& name, const QFontMetrics& fm, bool atSpaces) {
    QStringList best;
    int bestWidth = 0;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const bool space = name[i] == QLatin1Char(' ');
        // Splitting at spaces considers only the spaces, and splitting between characters passes
        // over them.
        if (atSpaces != space) continue;
        const QString first = name.left(i).trimmed();
        // The space itself is dropped: "Sub Left" splits at i = 3 into "Sub" and "Left".
        const QString second = name.mid(atSpaces ? i + 1 : i).trimmed();
        if (first.isEmpty() || second.isEmpty()) continue;
        const int w = std::max(Width(fm, first), Width(fm, second));
        // The strict comparison keeps the earliest of equally wide splits.
        if (best.isEmpty() || w < bestWidth) {
            best = {first, second};
            bestWidth = w;
        }
    }
    return best;
}

bool LinesFit(const QStringList& lines, const QFontMetrics& fm, const QSize& room) {
    // An empty list means BestSplit found no place to split. Counting it as not fitting sends
    // FitName on to its next attempt.
    if (lines.isEmpty()) return false;
    int widest = 0;
    for (const QString& l : lines) widest = std::max(widest, Width(fm, l));
    return widest <= room.width() && fm.lineSpacing() * static_cast<int>(lines.size()) <= room.height();
}

}  // namespace

// The area the caption may occupy, in the widget's own coordinates. Widgets that are neither
// labels nor buttons offer their whole rectangle.
QRect CaptionRoom(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        const int m = l->margin();
        return l->contentsRect().adjusted(m, m, -m, -m);
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        // Radio buttons and check boxes need their own element, because their indicator takes part
        // of the width.
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QRadioButton*>(b)) element = QStyle::SE_RadioButtonContents;
        if (qobject_cast<const QCheckBox*>(b)) element = QStyle::SE_CheckBoxContents;
        return b->style()->subElementRect(element, &opt, b);
    }
    return w->rect();
}

// The floor bounds the largest style size in the group. With sizes 14 and 12 and a floor of 10,
// the step goes up to 4, which gives 10 and 8. Null entries are ignored, and a group without
// widgets counts as fitting.
bool FitCaptions(std::span<QWidget* const> group, int floorPixelSize) {
    std::vector<QWidget*> widgets;
    for (QWidget* w : group)
        if (w) widgets.push_back(w);
    if (widgets.empty()) return true;
    int largest = 0;
    for (QWidget* w : widgets) largest = std::max(largest, StylePixelSize(w));
    // Every widget shrinks by the same steps from its own style's size.
    auto allFit = [&widgets](int step) {
        return std::all_of(widgets.begin(), widgets.end(), [step](QWidget* w) {
            // Sizes are tried on a copy of the font, so no widget changes until the step is
            // settled.
            QFont f = w->font();
            f.setPixelSize(std::max(1, StylePixelSize(w) - step));
            return Fits(f, w, CaptionRoom(w));
        });
    };
    int step = 0;
    bool fits = allFit(step);
    while (!fits && largest - step > floorPixelSize) fits = allFit(++step);
    // Applied even when nothing fitted; the result false then tells the caller that some caption
    // is still too large at the last step.
    for (QWidget* w : widgets) SetPixelSize(w, std::max(1, StylePixelSize(w) - step));
    return fits;
}

void CaptionButton::setWordWrap(bool on) {
    wordWrap_ = on;
    update();
}

void CaptionButton::paintEvent(QPaintEvent* e) {
    if (!wordWrap_) {
        QPushButton::paintEvent(e);
        return;
    }
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString text = opt.text;
    // Cleared so that the style draws the button without its caption; the wrapped text is drawn
    // separately below.
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
    // The same style element that CaptionRoom measures for a push button.
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    style()->drawItemText(&p, room, Qt::AlignCenter | Qt::TextWordWrap, opt.palette, isEnabled(), text,
                          QPalette::ButtonText);
}

// With a base of 16 and floors of 12 and 9, one line is tried from 16 down to 12, then two lines
// from 16 down to 9. One line at a small size therefore wins over two lines at a larger one.
NameLayout FitName(const QString& name, const QFont& base, const QSize& room, int oneLineFloor,
                   int twoLineFloor) {
    const QString text = name.trimmed();
    QFont f = base;
    const int top = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
    for (int size = top; size >= oneLineFloor; --size) {
        f.setPixelSize(size);
        if (LinesFit({text}, QFontMetrics(f), room)) return {f, {text}};
    }
    // A single character cannot be split, so it is returned at the last size tried.
    if (text.size() < 2) return {f, {text}};
    QStringList lines;
    for (int size = top; size >= twoLineFloor; --size) {
        f.setPixelSize(size);
        const QFontMetrics fm(f);
        // At equal size a split at a space comes first, but a larger size split inside a word
        // still wins over a smaller one split at a space.
        for (bool atSpaces : {true, false}) {
            lines = BestSplit(text, fm, atSpaces);
            if (LinesFit(lines, fm, room)) return {f, lines};
        }
    }
    // Nothing fitted: the last split is returned at the smallest size tried. lines is empty when
    // the base size is already below twoLineFloor and the loop never ran.
    return {f, lines.isEmpty() ? QStringList{text} : lines};
}

}  // namespace tessaly
