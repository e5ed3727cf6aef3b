#include "ui/pages/value_entry.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

#include "ui/text/localisation.h"

namespace tessaly {

ValueEntry* ValueEntry::Attach(QLineEdit* box, const NumberGrid& grid, Steps steps, Commit commit) {
    auto* entry = new ValueEntry(box, grid, std::move(steps), std::move(commit));
    box->installEventFilter(entry);
    // Reached by Tab; a click of the mouse leaves the focus where it was, as before.
    if (box->focusPolicy() == Qt::NoFocus) box->setFocusPolicy(Qt::TabFocus);
    return entry;
}

ValueEntry* ValueEntry::Of(const QLineEdit* box) {
    return box ? box->findChild<ValueEntry*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ValueEntry::ValueEntry(QLineEdit* box, const NumberGrid& grid, Steps steps, Commit commit)
    : QObject(box), box_(box), grid_(grid), steps_(std::move(steps)), commit_(std::move(commit)) {}

QString StepRangeText(const NumberGrid& grid, int lo, int hi) {
    return GetSidText("SID_ENTRY_RANGE").arg(grid.text(lo), grid.text(hi));
}

namespace {
constexpr char kRefusal[] = "typedRefusal";
}  // namespace

TypedStep ReadFieldStep(QLineEdit* box, const NumberGrid& grid, int lo, int hi) {
    const TypedStep typed = ReadTypedStep(box->text(), grid, lo, hi);
    if (typed.outcome != TypedStep::Outcome::OutOfRange) {
        if (!FieldRefusal(box).isEmpty()) QToolTip::hideText();
        box->setProperty(kRefusal, QString());
        return typed;
    }
    const QString refusal = StepRangeText(grid, lo, hi);
    box->setProperty(kRefusal, refusal);
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), refusal, box);
    box->selectAll();
    return typed;
}

QString FieldRefusal(const QLineEdit* box) {
    return box->property(kRefusal).toString();
}

void CancelField(QLineEdit* box, const QString& shown) {
    if (!FieldRefusal(box).isEmpty()) QToolTip::hideText();
    box->setProperty(kRefusal, QString());
    box->setText(shown);
    box->end(false);
}

void ValueEntry::Begin() {
    if (editing_ || !box_->isEnabled() || !steps_()) return;
    editing_ = true;
    refusal_.clear();
    shown_ = box_->text();
    box_->setReadOnly(false);
    box_->setFocus(Qt::OtherFocusReason);
    box_->selectAll();
}

void ValueEntry::Cancel() {
    if (!editing_) return;
    editing_ = false;
    refusal_.clear();
    box_->setReadOnly(true);
    box_->setText(shown_);
    QToolTip::hideText();
}

void ValueEntry::Finish() {
    const auto steps = steps_();
    if (!steps) return Cancel();
    const TypedStep typed = ReadTypedStep(box_->text(), grid_, steps->first, steps->second);
    if (typed.outcome == TypedStep::Outcome::OutOfRange || typed.outcome == TypedStep::Outcome::NotANumber) {
        // The entry stays open for another try; nothing reaches the model.
        refusal_ = StepRangeText(grid_, steps->first, steps->second);
        QToolTip::showText(box_->mapToGlobal(QPoint(0, box_->height())), refusal_, box_);
        box_->selectAll();
        return;
    }
    editing_ = false;
    refusal_.clear();
    QToolTip::hideText();
    box_->setReadOnly(true);
    // The page's handler writes what the unit now holds; an entry of the step already held leaves
    // the field as it was.
    box_->setText(shown_);
    commit_(typed.index);
}

bool ValueEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            if (!editing_) {
                Begin();
                return editing_;
            }
            return false;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (!editing_) {
                if (!enter || key->modifiers() & ~Qt::KeypadModifier) return false;
                Begin();
                return editing_;
            }
            if (enter) {
                Finish();
            } else if (key->key() == Qt::Key_Escape) {
                Cancel();
            } else {
                // Typing goes to the field alone, not to the page's keys on it (a band's arrows).
                static_cast<QObject*>(box_)->event(event);
            }
            return true;
        }
        case QEvent::ShortcutOverride:
            // Escape and Enter belong to the entry while it is open, not to a dialog or a shortcut.
            if (editing_) event->accept();
            return false;
        case QEvent::FocusOut: {
            // Focus that goes to another window or a menu comes back to the field.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) Cancel();
            return false;
        }
        default:
            return false;
    }
}

}  // namespace tessaly
