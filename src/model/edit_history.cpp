/*
 * Gathers byte changes into steps and moves them between an undo and a redo list. Begin and End
 * count nesting, Record merges each edit into the open step, and Commit files the net result when
 * the count returns to zero. Undo and Redo close an open step first, then replay one step onto the
 * image.
 */
#include "model/edit_history.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

bool KeptInHistory(std::size_t at) {
    using namespace layout;
    if (at >= kPresetName && at < kToneMode) return true;
    return at == kDelayUnit || at == kDelayUnit + 1 || at == kEqBypassMask || at == kEqBypassMask + 1;
}

void EditHistory::Begin(StepName name) {
    if (depth_++ == 0) {
        openName_ = name;
        // openBefore_ and openAfter_ need no reset, because their entries are read only for bytes
        // touched in this step.
        touched_.fill(false);
        openOrder_.clear();
    } else if (openName_.what == StepName::What::None) {
        openName_ = name;
    }
}

void EditHistory::End() {
    // An End that arrives after CloseStep or Clear has nothing left to close and is ignored.
    if (depth_ == 0) return;
    if (--depth_ == 0) Commit();
}

void EditHistory::CloseStep() {
    if (depth_ == 0) return;
    depth_ = 0;
    Commit();
}

void EditHistory::Record(StepName name, const PresetImage& before, const PresetImage& after) {
    if (std::memcmp(before.data(), after.data(), layout::kImageSize) == 0) return;
    Begin(name);
    for (std::size_t i = 0; i < layout::kImageSize; ++i) {
        if (before.data()[i] == after.data()[i] || !KeptInHistory(i)) continue;
        // The old value is saved only at the first touch and the new one every time, so edits 10
        // to 12 and 12 to 15 become one change from 10 to 15.
        if (!touched_[i]) {
            touched_[i] = true;
            openBefore_[i] = before.data()[i];
            openOrder_.push_back(static_cast<std::uint16_t>(i));
        }
        openAfter_[i] = after.data()[i];
    }
    End();
}

void EditHistory::Commit() {
    EditStep step{openName_, {}};
    std::sort(openOrder_.begin(), openOrder_.end());
    for (std::uint16_t at : openOrder_)
        if (openBefore_[at] != openAfter_[at]) step.changes.push_back({at, openBefore_[at], openAfter_[at]});
    openOrder_.clear();
    // A drag that ends where it started changed nothing the user could want back.
    if (step.changes.empty()) return;
    undo_.push_back(std::move(step));
    if (undo_.size() > kMaxSteps) undo_.pop_front();
    // Steps undone earlier no longer fit the new state. A step without net change returned above
    // and leaves them available.
    redo_.clear();
}

namespace {
// Applies the last step of `from` to `current`, backwards or forwards, and hands it to `to`.
template <class From, class To>
bool MoveLastStep(From& from, To& to, PresetImage& current, bool back) {
    if (from.empty()) return false;
    for (const ByteChange& c : from.back().changes) current.data()[c.at] = back ? c.before : c.after;
    // The step is moved out before pop_back destroys its emptied slot.
    to.push_back(std::move(from.back()));
    from.pop_back();
    return true;
}
}  // namespace

bool EditHistory::Undo(PresetImage& current) {
    CloseStep();
    return MoveLastStep(undo_, redo_, current, true);
}

bool EditHistory::Redo(PresetImage& current) {
    // If this commits a step with net changes, redo_ is emptied and Redo returns false.
    CloseStep();
    return MoveLastStep(redo_, undo_, current, false);
}

void EditHistory::Clear() {
    // An open step is dropped without being committed.
    depth_ = 0;
    openOrder_.clear();
    undo_.clear();
    redo_.clear();
}

}  // namespace tessaly
