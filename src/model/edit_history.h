#pragma once
// Undo and redo of the program being edited. A step is what one user action changed: every byte
// of the image it touched, with its value before the action and after it. Steps keep the program
// and the two unit-wide settings the pages edit (equaliser bypass, delay unit); the test signal
// and the working status say how the unit runs, not how it is tuned, and are not taken back.
// Qt-free; the model records into it and moves the unit back and forth.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "model/preset_image.h"

namespace tessaly {

// What a step changed, for the menu ("Undo Out2 PEQ 3"); the first name given to a step stays.
struct StepName {
    enum class What : std::uint8_t {
        None,
        Gain,
        Mute,
        Polarity,
        Gate,
        Comp,
        Peq,
        HighPass,
        LowPass,
        Delay,
        DelayUnit,
        Route,
        Link,
        InputSource,
        ChannelName,
        EqBypass,
        EqReset,
        PresetName,
        PresetFile,
        Copy,
    };
    What what = What::None;
    int ch = -1;    // channel 0..7, or -1 for the whole program
    int band = -1;  // equaliser band 0..6, or -1
    bool operator==(const StepName&) const = default;
};

struct ByteChange {
    std::uint16_t at;
    std::uint8_t before;
    std::uint8_t after;
};

struct EditStep {
    StepName name;
    std::vector<ByteChange> changes;
};

// True for the image bytes a step keeps.
bool KeptInHistory(std::size_t at);

class EditHistory {
  public:
    // The oldest step goes when a new one would exceed this many. A step holds only the bytes it
    // changed (four bytes each), so a full history of single edits stays within a few tens of
    // kilobytes and one of whole-program steps within about two megabytes.
    static constexpr std::size_t kMaxSteps = 1000;

    // Opens a step; opens inside an open step join it, and it closes with the last End.
    void Begin(StepName name);
    void End();
    bool StepOpen() const { return depth_ > 0; }
    // Closes the open step whatever the depth, so that undo never splits a user action.
    void CloseStep();

    // What one edit changed, from the image before it to the image after it: joins the open
    // step, or is a step of its own when none is open.
    void Record(StepName name, const PresetImage& before, const PresetImage& after);

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    StepName UndoName() const { return undo_.empty() ? StepName{} : undo_.back().name; }
    StepName RedoName() const { return redo_.empty() ? StepName{} : redo_.back().name; }
    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }

    // `current` with the last step's bytes set back to their old values (Undo) or forward to
    // their new ones (Redo); the step moves to the other list. False when there is none.
    bool Undo(PresetImage& current);
    bool Redo(PresetImage& current);

    void Clear();

  private:
    void Commit();

    int depth_ = 0;
    StepName openName_;
    std::array<bool, layout::kImageSize> touched_{};
    std::array<std::uint8_t, layout::kImageSize> openBefore_{};
    std::array<std::uint8_t, layout::kImageSize> openAfter_{};
    std::vector<std::uint16_t> openOrder_;
    std::deque<EditStep> undo_;
    std::vector<EditStep> redo_;
};

}  // namespace tessaly
