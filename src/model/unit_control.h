#pragma once
// The editor's one copy of what the unit holds: the current program, the slot table, the EEPROM
// header, the block assembly buffer and stored presets read from the unit. Every edit goes
// through a setter here, which applies it to the edited channel's link group and sends one
// command for the edited channel. Qt-free and single-threaded (user-interface thread only).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/commands.h"
#include "model/edit_history.h"
#include "model/preset_image.h"

namespace tessaly {

class ModelHost;

using unit::kEepromHeaderSize;
inline constexpr std::size_t kBlockBufferSize = kBlockSize * kBlockCount;  // 450

struct StoredPreset {
    std::uint8_t slot = 0;  // preset number (slot index + 1) once read from the unit
    PresetImage image;
};

class LUnitControl {
  public:
    // A null host never sends and is never told about curves.
    explicit LUnitControl(ModelHost* host);

    // Replaces the current program with the default image; the other members stay.
    void ResetToDefaults();

    // Accessors by channel index 0..7; a field the channel's side does not have reads as 0.
    std::uint16_t gain(int ch) const;
    int polarity(int ch) const;  // 1 when inverted
    int muted(int ch) const;     // 1 when the channel's mute bit is set
    std::uint16_t linkMask(int ch) const;
    std::uint16_t routeMask(int ch) const;
    Crossover crossover(int ch) const;
    PeqBand band(int ch, int b) const;
    bool bandBypassed(int ch, int b) const;
    GateParams gate(int ch) const;
    CompParams comp(int ch) const;
    std::uint16_t delay(int ch) const;
    std::uint16_t eqBypassMask(int ch) const;
    std::uint16_t delayUnit() const;
    std::uint16_t workStatus() const;
    std::uint16_t toneMode() const;
    std::uint16_t toneFreq() const;
    std::string presetName() const;  // all 14 bytes, padding included
    std::string name(int ch) const;  // up to the first zero byte

    // Link group of ch as a 4-bit mask over its own side.
    int LinkGroup(int ch) const;
    // The channel whose controls a page for ch shows: ch itself when its link mask is set, else
    // the first channel of its side whose mask holds it, else ch.
    int GroupLeader(int ch) const;

    // Setters take stored values. Those marked "group" write every member of ch's link group;
    // each sends one command for ch only, unless the host is updating the screen.
    void SetGain(int ch, std::uint16_t gain);       // group
    void SetMute(int ch, bool on);                  // group
    void SetPolarity(int ch, std::uint16_t value);  // group
    void SetGate(int ch, const GateParams& gate);   // group, inputs
    void SetComp(int ch, const CompParams& comp);   // group, outputs
    // group, outputs; also sets or clears bit b of each member's band-bypass word
    void SetPeqBand(int ch, int b, const PeqBand& band, bool bypass);
    void SetHighPass(int ch, std::uint16_t freqIndex, std::uint8_t slope);  // group, outputs
    void SetLowPass(int ch, std::uint16_t freqIndex, std::uint8_t slope);   // group, outputs
    void SetDelay(int ch, std::uint16_t samples);                           // group, outputs
    void SetDelayUnit(std::uint16_t unit);
    void SetRoute(int ch, std::uint16_t mask);                  // outputs
    void SetLinkMask(int ch, std::uint16_t mask);               // sent in append mode
    void SetInputSource(int ch, std::uint16_t source);          // inputs
    void SetChannelName(int ch, const ChannelNameBytes& name);  // sent in append mode
    // group, outputs: the members' bits of the equaliser-bypass mask. The unit keeps that bit for
    // the output named only, so every member is sent its own command, ch first.
    void SetEqBypass(int ch, bool on);
    // group, outputs: bands 6 down to 0 back to the default image's frequency with gain 0 dB,
    // Q index 25, Peak, not bypassed. Seven commands in append mode, so that none replaces another.
    void ResetPeqBands(int ch);
    // The current program's name; sent in append mode, as it starts a store.
    void SetPresetName(const PresetNameBytes& name);
    // 0 Memorize, 1 Forget, 2 U01; sent in append mode.
    void SetWorkStatus(std::uint16_t status);
    // The unit's test signal: 0 analog input, 1 pink noise, 2 white noise, 3 sine wave, with the
    // sine frequency index 0..30 (sent whatever the mode); sent in append mode. Kept in the model
    // like the unit keeps it, so a later refresh shows the signal that is playing.
    void SetTestSignal(std::uint16_t mode, std::uint16_t sineFreq);

    // A program from a preset file: image bytes 2..419 of `program` replace the current ones, and
    // the unit is sent the whole program in the file's apply order, even while the screen is
    // being updated (the open sets the guard around the whole apply). The caller refreshes the
    // screen and the curves afterwards.
    void ApplyProgram(const PresetImage& program);

    // Copies one channel's settings onto another of the same side; sends nothing.
    void CopyChannel(int src, int dst);

    // History. Every edit above is recorded, except those made while the screen is being updated
    // (they send nothing, so the unit did not change). Edits between BeginStep and the matching
    // EndStep are one step, named by the first name given.
    void BeginStep(StepName name = {});
    void EndStep();
    // Takes the last step back or does it again through the setters, so that the unit is sent
    // what differs, linked channels follow and the curves are told. The caller refreshes the
    // screen. False when there is nothing to undo or redo.
    bool Undo();
    bool Redo();
    const EditHistory& History() const { return history_; }
    // A read of the whole program from the unit: what came before cannot be taken back.
    void StartNewHistory();
    // The unit's program was changed from this editor since it was last read or stored in a
    // preset: an edit, an undo or redo, a side switch or an opened file. Closing the link now
    // leaves those changes in the unit's working memory alone.
    bool UnstoredEdits() const { return unstoredEdits_; }
    // The program went into one of the unit's presets.
    void MarkStored() { unstoredEdits_ = false; }

    // Two programs side by side, A (side 0) and B (side 1), each with its own history. The side
    // not shown exists once the current program has been copied to it.
    int Side() const { return side_; }
    bool HasOtherSide() const { return other_.has_value(); }
    void CopyToOtherSide();
    // Shows the other side: the unit is sent only the parameters that differ. False without one.
    bool SwitchSide();

    // Brings the program, the equaliser bypass and the delay unit to target's through the
    // setters, sending one command for each parameter that differs, in the order a preset file
    // is applied; the test signal and the working status stay. Not recorded. The target's linked
    // channels must hold the same settings, as every program the model itself made does: a group
    // write would otherwise undo a member's different value.
    void MoveTo(const PresetImage& target);

    PresetImage image;
    std::array<std::uint8_t, kPresetSlots> slotUsed{};
    std::array<std::uint8_t, kEepromHeaderSize> eepromHeader{};
    std::array<std::uint8_t, kBlockBufferSize> blockBuffer{};
    std::array<StoredPreset, kPresetSlots> stored{};

  private:
    class Change;
    struct ProgramSide {
        PresetImage image;
        EditHistory history;
    };

    template <typename Write>
    void ForGroup(int ch, Write write);
    bool Sending() const;
    std::uint8_t Id() const;
    void NotifyCurves(int ch);
    void WriteBand(int ch, int b, const PeqBand& band, bool bypass);

    ModelHost* host_;
    EditHistory history_;
    bool replaying_ = false;  // moving to a program: the setters' writes are not new steps
    bool unstoredEdits_ = false;
    int side_ = 0;
    std::optional<ProgramSide> other_;
};

}  // namespace tessaly
