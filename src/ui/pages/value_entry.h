#pragma once
// Typing a value into a field that otherwise only shows it: a double-click, or Enter while the
// field has the focus, opens the field for typing; Enter takes the typed number (in any usual
// spelling, see typed_value.h) to the nearest step of the field's grid and hands that step to the
// page, which makes the edit as its control would (one edit, one command); Escape or leaving the
// field gives the shown value back. A number outside the field's steps is refused with the range
// shown beside the field, and nothing is changed.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "model/typed_value.h"

class QLineEdit;

namespace tessaly {

class ValueEntry : public QObject {
    Q_OBJECT
  public:
    // The steps the field takes now; none while it takes no value (no band selected).
    using Steps = std::function<std::optional<std::pair<int, int>>()>;
    // Makes the edit with the step typed; the page then shows what the unit holds.
    using Commit = std::function<void(int step)>;

    // Watches `box`, which the entry leaves read-only between entries; parented to the box.
    static ValueEntry* Attach(QLineEdit* box, const NumberGrid& grid, Steps steps, Commit commit);
    // The entry watching `box`, if any.
    static ValueEntry* Of(const QLineEdit* box);

    bool Editing() const { return editing_; }
    // The refusal shown for the last entry; empty when it was taken.
    QString Refusal() const { return refusal_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ValueEntry(QLineEdit* box, const NumberGrid& grid, Steps steps, Commit commit);
    void Begin();
    void Finish();
    void Cancel();

    QLineEdit* box_;
    const NumberGrid& grid_;
    Steps steps_;
    Commit commit_;
    QString shown_;
    QString refusal_;
    bool editing_ = false;
};

// For a field the user types into directly, with no entry to open: reads `box`'s text on the grid's
// steps lo..hi. A number outside them is refused as an entry refuses it: the range is shown beside
// the box, the text stays selected for another try and FieldRefusal(box) names it until the next
// reading or CancelField. The caller makes the edit for Exact and Nearest.
TypedStep ReadFieldStep(QLineEdit* box, const NumberGrid& grid, int lo, int hi);
QString FieldRefusal(const QLineEdit* box);
// Escape in such a field: `shown` comes back and a refusal is taken down.
void CancelField(QLineEdit* box, const QString& shown);

// "from .. to ..": the range of a grid's steps lo..hi in the field's texts, for refusals and tooltips.
QString StepRangeText(const NumberGrid& grid, int lo, int hi);

}  // namespace tessaly
