/*
 * Keeps the edited program as one byte image and carries each edit to the undo history and the
 * unit. A typical setter checks its channel, opens a Change that remembers the image, writes the
 * field, often for the whole link group, and sends a command unless the host is missing or
 * refreshing its screen. The Change records the difference when the setter returns. Undo, redo and
 * a switch of sides run the same setters through MoveTo with replaying_ set, so the unit follows
 * while the history gains no entry.
 */
#include "model/unit_control.h"

#include <algorithm>
#include <utility>

#include "model/model_host.h"
#include "model/unit_files.h"
#include "model/value_encoding.h"
#include "protocol/codes.h"

namespace tessaly {

namespace {

using namespace layout;

// Passed as the last argument of SendCommand. Sequences in which no command may replace another
// use kAppend; settings where the latest value is enough use kCoalesce.
constexpr bool kAppend = true;
constexpr bool kCoalesce = false;
// The Q index every band takes when the equaliser is reset, the default image's.
constexpr std::uint8_t kResetQIndex = 25;

std::size_t InField(int ch, std::size_t field) {
    return InputAt(ch) + field;
}
// Outputs are numbered after the inputs, so kInputs comes off the channel number before it picks
// an output block.
std::size_t OutField(int ch, std::size_t field) {
    return OutputAt(ch - kInputs) + field;
}
// Whatever is not an input is treated as an output, so callers have to check the channel number
// first.
std::size_t SideField(int ch, std::size_t inField, std::size_t outField) {
    return IsInput(ch) ? InField(ch, inField) : OutField(ch, outField);
}
std::size_t MuteMaskOf(int ch) {
    return IsInput(ch) ? kInputMuteMask : kOutputMuteMask;
}
bool IsChannel(int ch) {
    return IsInput(ch) || IsOutput(ch);
}
// Keeps the low eight bits: 0x0104 becomes 0x04.
std::uint8_t Byte(int v) {
    return static_cast<std::uint8_t>(v);
}

}  // namespace

// Records what one public edit did to the image as part of the open step, or as a step of its own.
class LUnitControl::Change {
  public:
    using What = StepName::What;
    // Whether to record is decided once, here, and the destructor follows that answer. Setters
    // that run while the host refreshes its screen normally leave no entry; evenWhileRefreshing
    // overrides that, but not a replay, which is never recorded.
    Change(LUnitControl& m, What what, int ch = -1, int band = -1, bool evenWhileRefreshing = false)
        : m_(m),
          name_{what, ch, band},
          on_(!m.replaying_ && (evenWhileRefreshing || m.host_ == nullptr || !m.host_->UpdatingScreen())) {
        // The copy has to come before the setter's first write, so a Change is declared ahead of
        // any write to the image.
        if (on_) before_ = m.image;
    }
    // A copy would record the same edit a second time when it is destroyed.
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    ~Change() {
        if (!on_) return;
        m_.history_.Record(name_, before_, m_.image);
        // An edit that leaves the same bytes behind does not count as unstored.
        if (m_.host_ != nullptr && !(before_ == m_.image)) m_.unstoredEdits_ = true;
    }

  private:
    LUnitControl& m_;
    StepName name_;
    bool on_;
    PresetImage before_;
};

LUnitControl::LUnitControl(ModelHost* host) : host_(host) {
    ResetToDefaults();
}

// Replaces the image directly: no command goes out and no undo step is made.
void LUnitControl::ResetToDefaults() {
    image = PresetImage::Default();
}

// Like the other channel readers, this answers a number outside its range with zero or an empty
// value instead of reading the image there.
std::uint16_t LUnitControl::gain(int ch) const {
    return IsChannel(ch) ? image.U16(SideField(ch, kInGain, kOutGain)) : 0;
}

// Any stored value other than zero reads as 1.
int LUnitControl::polarity(int ch) const {
    return IsChannel(ch) && image.U16(SideField(ch, kInPolarity, kOutPolarity)) != 0 ? 1 : 0;
}

int LUnitControl::muted(int ch) const {
    return IsChannel(ch) ? (image.U16(MuteMaskOf(ch)) >> SidePos(ch)) & 1 : 0;
}

std::uint16_t LUnitControl::linkMask(int ch) const {
    return IsChannel(ch) ? image.U16(SideField(ch, kInLinkMask, kOutLinkMask)) : 0;
}

std::uint16_t LUnitControl::routeMask(int ch) const {
    return IsOutput(ch) ? image.U16(OutField(ch, kOutRouteMask)) : 0;
}

Crossover LUnitControl::crossover(int ch) const {
    return IsOutput(ch) ? image.CrossoverOf(ch) : Crossover{};
}

PeqBand LUnitControl::band(int ch, int b) const {
    return IsOutput(ch) && b >= 0 && b < kBands ? image.Band(ch, b) : PeqBand{};
}

bool LUnitControl::bandBypassed(int ch, int b) const {
    if (!IsOutput(ch) || b < 0 || b >= kBands) return false;
    // Each output has its own 16-bit mask, two bytes apart, with one bit for each band.
    return (image.U16(kBandBypassMask + 2 * static_cast<std::size_t>(SidePos(ch))) >> b) & 1;
}

GateParams LUnitControl::gate(int ch) const {
    return IsInput(ch) ? image.Gate(ch) : GateParams{};
}

CompParams LUnitControl::comp(int ch) const {
    return IsOutput(ch) ? image.Comp(ch) : CompParams{};
}

std::uint16_t LUnitControl::delay(int ch) const {
    return IsOutput(ch) ? image.U16(OutField(ch, kOutDelay)) : 0;
}

// Returns the mask shared by the outputs, not the bit of ch; the caller picks the bit.
std::uint16_t LUnitControl::eqBypassMask(int ch) const {
    return IsOutput(ch) ? image.U16(kEqBypassMask) : 0;
}

std::uint16_t LUnitControl::delayUnit() const {
    return image.U16(kDelayUnit);
}
std::uint16_t LUnitControl::workStatus() const {
    return image.U16(kWorkStatus);
}
std::uint16_t LUnitControl::toneMode() const {
    return image.U16(kToneMode);
}
std::uint16_t LUnitControl::toneFreq() const {
    return image.U16(kToneFreq);
}
std::string LUnitControl::presetName() const {
    return image.PresetName();
}
std::string LUnitControl::name(int ch) const {
    return IsChannel(ch) ? image.ChannelName(ch) : std::string();
}

int LUnitControl::LinkGroup(int ch) const {
    // The namespace is needed: inside the class a plain LinkGroup would find this member, not the
    // free function.
    return tessaly::LinkGroup(image, ch);
}

// A channel with a link mask of its own leads itself. Otherwise the first channel on the same side
// whose mask names it is the leader: with mask 0b0100 on the side's first channel, the one at
// position 2 gets that first channel. With no such mask the channel itself is returned.
int LUnitControl::GroupLeader(int ch) const {
    if (!IsChannel(ch) || linkMask(ch) != 0) return ch;
    const int base = IsOutput(ch) ? kInputs : 0;
    for (int l = base; l < base + kInputs; ++l)
        if (linkMask(l) & (1 << SidePos(ch))) return l;
    return ch;
}

template <typename Write>
void LUnitControl::ForGroup(int ch, Write write) {
    // Bit k stands for the channel at position k of the same side, so a group never crosses from
    // inputs to outputs. The group must contain ch itself, because setters write the edited
    // channel only through this loop. It is read once, before the first write.
    const int group = LinkGroup(ch);
    const int base = IsOutput(ch) ? kInputs : 0;
    for (int k = 0; k < kInputs; ++k)
        if (group & (1 << k)) write(base + k);
}

// Does not look at replaying_: undo and redo must reach the unit although they are not recorded.
bool LUnitControl::Sending() const {
    return host_ != nullptr && !host_->UpdatingScreen();
}

// Uses host_ without a test, so call it only after Sending() or a check of host_.
std::uint8_t LUnitControl::Id() const {
    return host_->DeviceId();
}

void LUnitControl::NotifyCurves(int ch) {
    if (host_ == nullptr) return;
    // Every member's curves changed, not only the edited output's.
    host_->CurvesChanged(ch);
    ForGroup(ch, [&](int k) {
        if (k != ch) host_->CurvesChanged(k);
    });
}

// The image changes for the whole group, but one command goes out, with the edited channel's
// number. Most of the group setters below work the same way.
void LUnitControl::SetGain(int ch, std::uint16_t gain) {
    if (!IsChannel(ch)) return;
    const Change change(*this, Change::What::Gain, ch);
    ForGroup(ch, [&](int k) { image.SetU16(SideField(k, kInGain, kOutGain), gain); });
    if (Sending()) host_->SendCommand(CM_MCS_GAIN(Id(), Byte(ch), gain), kCoalesce);
}

void LUnitControl::SetMute(int ch, bool on) {
    if (!IsChannel(ch)) return;
    const Change change(*this, Change::What::Mute, ch);
    const std::size_t maskAt = MuteMaskOf(ch);
    // The mask is read again for each member, since the one before has just changed it: switching
    // on positions 1 and 2 takes 0b0001 to 0b0011 and then to 0b0111.
    ForGroup(ch, [&](int k) {
        const unsigned bit = 1u << SidePos(k);
        const unsigned mask = image.U16(maskAt);
        image.SetU16(maskAt, static_cast<std::uint16_t>(on ? mask | bit : mask & ~bit));
    });
    if (Sending()) host_->SendCommand(CM_MCS_MUTE(Id(), Byte(ch), on), kCoalesce);
}

void LUnitControl::SetPolarity(int ch, std::uint16_t value) {
    if (!IsChannel(ch)) return;
    const Change change(*this, Change::What::Polarity, ch);
    ForGroup(ch, [&](int k) { image.SetU16(SideField(k, kInPolarity, kOutPolarity), value); });
    if (Sending()) host_->SendCommand(CM_MCS_POLARITY(Id(), Byte(ch), value), kCoalesce);
}

void LUnitControl::SetGate(int ch, const GateParams& gate) {
    if (!IsInput(ch)) return;
    const Change change(*this, Change::What::Gate, ch);
    ForGroup(ch, [&](int k) { image.SetGate(k, gate); });
    if (Sending()) host_->SendCommand(CM_MCS_GATE(Id(), Byte(ch), gate), kCoalesce);
}

void LUnitControl::SetComp(int ch, const CompParams& comp) {
    if (!IsOutput(ch)) return;
    const Change change(*this, Change::What::Comp, ch);
    ForGroup(ch, [&](int k) { image.SetComp(k, comp); });
    if (Sending()) host_->SendCommand(CM_MCS_COMP(Id(), Byte(ch), comp), kCoalesce);
}

// Checks neither ch nor b and neither records nor sends; its callers do that. Band and bypass bit
// are written together for each member of the group.
void LUnitControl::WriteBand(int ch, int b, const PeqBand& band, bool bypass) {
    ForGroup(ch, [&](int k) {
        image.SetBand(k, b, band);
        // The unit keeps the bypass it is sent; the model must too, or a saved preset, a copy
        // or the next refresh would bring back the band the user had bypassed.
        const std::size_t maskAt = kBandBypassMask + 2 * static_cast<std::size_t>(SidePos(k));
        const unsigned bit = 1u << b;
        const unsigned mask = image.U16(maskAt);
        image.SetU16(maskAt, static_cast<std::uint16_t>(bypass ? mask | bit : mask & ~bit));
    });
}

void LUnitControl::SetPeqBand(int ch, int b, const PeqBand& band, bool bypass) {
    if (!IsOutput(ch) || b < 0 || b >= kBands) return;
    const Change change(*this, Change::What::Peq, ch, b);
    WriteBand(ch, b, band, bypass);
    if (Sending()) host_->SendCommand(CM_MCS_PEQ(Id(), Byte(ch), Byte(b), band, bypass), kCoalesce);
    NotifyCurves(ch);
}

// Gain, Q, type and bypass are set here; the rest of each band comes from the default image. One
// Change spans the loop, so a single undo brings all the bands back.
void LUnitControl::ResetPeqBands(int ch) {
    if (!IsOutput(ch)) return;
    const Change change(*this, Change::What::EqReset, ch);
    const PresetImage defaults = PresetImage::Default();
    for (int b = kBands - 1; b >= 0; --b) {
        PeqBand band = defaults.Band(ch, b);
        band.gain = kBandGainZeroIndex;
        band.q = kResetQIndex;
        band.type = 0;
        WriteBand(ch, b, band, false);
        // Appended, because each command carries a different band and all of them have to reach
        // the unit.
        if (Sending()) host_->SendCommand(CM_MCS_PEQ(Id(), Byte(ch), Byte(b), band, false), kAppend);
    }
    NotifyCurves(ch);
}

// Frequency and slope travel in one command, so a caller changing one of them has to pass the
// current value of the other.
void LUnitControl::SetHighPass(int ch, std::uint16_t freqIndex, std::uint8_t slope) {
    if (!IsOutput(ch)) return;
    const Change change(*this, Change::What::HighPass, ch);
    ForGroup(ch, [&](int k) {
        image.SetU16(OutField(k, kOutHpfFreq), freqIndex);
        image.SetU8(OutField(k, kOutHpfSlope), slope);
    });
    if (Sending()) host_->SendCommand(CM_MCS_HIGH_PASS(Id(), Byte(ch), freqIndex, slope), kCoalesce);
    NotifyCurves(ch);
}

void LUnitControl::SetLowPass(int ch, std::uint16_t freqIndex, std::uint8_t slope) {
    if (!IsOutput(ch)) return;
    const Change change(*this, Change::What::LowPass, ch);
    ForGroup(ch, [&](int k) {
        image.SetU16(OutField(k, kOutLpfFreq), freqIndex);
        image.SetU8(OutField(k, kOutLpfSlope), slope);
    });
    if (Sending()) host_->SendCommand(CM_MCS_LOW_PASS(Id(), Byte(ch), freqIndex, slope), kCoalesce);
    NotifyCurves(ch);
}

void LUnitControl::SetDelay(int ch, std::uint16_t samples) {
    if (!IsOutput(ch)) return;
    const Change change(*this, Change::What::Delay, ch);
    ForGroup(ch, [&](int k) { image.SetU16(OutField(k, kOutDelay), samples); });
    if (Sending()) host_->SendCommand(CM_MCS_DELAY(Id(), Byte(ch), samples), kCoalesce);
}

void LUnitControl::SetDelayUnit(std::uint16_t unit) {
    const Change change(*this, Change::What::DelayUnit);
    image.SetU16(kDelayUnit, unit);
    // The image keeps all 16 bits of the unit, the command only the low byte.
    if (Sending()) host_->SendCommand(CM_MCS_DELAYUNIT(Id(), Byte(unit)), kCoalesce);
}

// Routing belongs to the single output: it is not spread over the link group.
void LUnitControl::SetRoute(int ch, std::uint16_t mask) {
    if (!IsOutput(ch)) return;
    const Change change(*this, Change::What::Route, ch);
    image.SetU16(OutField(ch, kOutRouteMask), mask);
    if (Sending()) host_->SendCommand(CM_MCS_MATRIX(Id(), Byte(ch), mask), kCoalesce);
}

// Changes the mask alone; no setting is copied between the channels that become linked.
void LUnitControl::SetLinkMask(int ch, std::uint16_t mask) {
    if (!IsChannel(ch)) return;
    const Change change(*this, Change::What::Link, ch);
    image.SetU16(SideField(ch, kInLinkMask, kOutLinkMask), mask);
    // Link changes come as a sequence over several channels; none may replace another.
    if (Sending()) host_->SendCommand(CM_MCS_CMD(Id(), code::kLink, Byte(ch), Byte(mask & 0xFF)), kAppend);
}

void LUnitControl::SetInputSource(int ch, std::uint16_t source) {
    if (!IsInput(ch)) return;
    const Change change(*this, Change::What::InputSource, ch);
    image.SetU16(InField(ch, kInSource), source);
    if (Sending())
        host_->SendCommand(CM_MCS_CMD(Id(), code::kInputSource, Byte(ch), Byte(source & 0xFF)), kCoalesce);
}

void LUnitControl::SetChannelName(int ch, const ChannelNameBytes& name) {
    if (!IsChannel(ch)) return;
    const Change change(*this, Change::What::ChannelName, ch);
    // The input's name offset is used for outputs as well, so both channel layouts must keep the
    // name at the same place.
    std::copy(name.begin(), name.end(),
              image.Field(layout::ChannelAt(ch) + kInName, kChannelNameLen).begin());
    // Names of several channels are sent one after another; none may replace another.
    if (Sending()) host_->SendCommand(CM_MCS_CHANNEL_NAME(Id(), Byte(ch), name), kAppend);
}

void LUnitControl::SetEqBypass(int ch, bool on) {
    if (!IsOutput(ch)) return;
    const Change change(*this, Change::What::EqBypass, ch);
    ForGroup(ch, [&](int k) {
        const unsigned bit = 1u << SidePos(k);
        const unsigned mask = image.U16(kEqBypassMask);
        image.SetU16(kEqBypassMask, static_cast<std::uint16_t>(on ? mask | bit : mask & ~bit));
    });
    // Unlike the other group settings, this one is sent for each member by number, the edited
    // output first.
    if (!Sending()) return;
    auto send = [&](int k) {
        host_->SendCommand(CM_MCS_CMD(Id(), code::kEqBypass, Byte(k), Byte(on)), kCoalesce);
    };
    send(ch);
    ForGroup(ch, [&](int k) {
        if (k != ch) send(k);
    });
}

void LUnitControl::SetPresetName(const PresetNameBytes& name) {
    const Change change(*this, Change::What::PresetName);
    std::copy(name.begin(), name.end(), image.Field(kPresetName, kPresetNameLen).begin());
    if (Sending()) host_->SendCommand(CM_MCS_PRESETNAME(Id(), name), kAppend);
}

// Opens no Change, so the work status is neither undone nor counted as an unstored edit.
// SetTestSignal does the same.
void LUnitControl::SetWorkStatus(std::uint16_t status) {
    image.SetU16(kWorkStatus, status);
    if (Sending()) host_->SendCommand(CM_MCS_CMD(Id(), code::kWorkStatus, Byte(status)), kAppend);
}

void LUnitControl::ApplyProgram(const PresetImage& program) {
    // The open sets the screen guard around the whole apply; the program changed all the same.
    const Change change(*this, Change::What::PresetFile, -1, -1, true);
    // Only the bytes from kProgramFirst up to, but not including, kProgramEnd are taken over; the
    // rest of the image stays as it was.
    std::copy(program.bytes().begin() + files::kProgramFirst, program.bytes().begin() + files::kProgramEnd,
              image.bytes().begin() + files::kProgramFirst);
    if (host_ == nullptr) return;
    // Checks for a host but not Sending(), which would be false under the screen guard and keep
    // the program from the unit. The commands are built from the image after the copy.
    for (const LCmd& cmd : files::ProgramCommands(image, Id())) host_->SendCommand(cmd, kAppend);
}

void LUnitControl::SetTestSignal(std::uint16_t mode, std::uint16_t sineFreq) {
    image.SetU16(kToneMode, mode);
    image.SetU16(kToneFreq, sineFreq);
    if (Sending()) host_->SendCommand(CM_MCS_WORK_MODE(Id(), Byte(mode), Byte(sineFreq)), kAppend);
}

// Changes the image only; no command goes out and no curve is redrawn from here.
void LUnitControl::CopyChannel(int src, int dst) {
    const Change change(*this, Change::What::Copy, dst);
    CopyChannelSettings(image, src, dst);
}

// Edits made between BeginStep and EndStep are recorded as parts of one step, so a single undo
// takes them all back.
void LUnitControl::BeginStep(StepName name) {
    history_.Begin(name);
}

void LUnitControl::EndStep() {
    history_.End();
}

void LUnitControl::StartNewHistory() {
    history_.Clear();
    unstoredEdits_ = false;
}

// The history works on a copy, since MoveTo has to compare the current image with the target to
// know what to send. Returns false, with nothing changed, when there is no step to take back.
bool LUnitControl::Undo() {
    PresetImage target = image;
    if (!history_.Undo(target)) return false;
    MoveTo(target);
    return true;
}

bool LUnitControl::Redo() {
    PresetImage target = image;
    if (!history_.Redo(target)) return false;
    MoveTo(target);
    return true;
}

// The other side starts with the current image and an empty history, replacing what it held
// before. The open step is closed first, so later edits cannot join it.
void LUnitControl::CopyToOtherSide() {
    history_.CloseStep();
    other_ = ProgramSide{image, {}};
}

// Returns false until CopyToOtherSide has filled the other side.
bool LUnitControl::SwitchSide() {
    if (!other_) return false;
    history_.CloseStep();
    // The current image and history are put aside before MoveTo overwrites the image. The other
    // side's history can then take over, and other_ is replaced last because MoveTo still reads
    // its image.
    ProgramSide shown{image, std::move(history_)};
    MoveTo(other_->image);
    history_ = std::move(other_->history);
    other_ = std::move(shown);
    side_ ^= 1;
    return true;
}

// Brings the image to the target through the public setters, sending only what differs. A byte
// that KeptInHistory admits needs a branch in the loop below; otherwise all three passes run and
// it still differs.
void LUnitControl::MoveTo(const PresetImage& target) {
    // Silences each Change opened by the setters below; the earlier value is put back at the end.
    const bool wasReplaying = std::exchange(replaying_, true);
    const PresetImage before = image;
    // Compares with the image as it is now, so what a group write has already brought to the
    // target is skipped.
    auto differs = [&](std::size_t at, std::size_t len) {
        return !std::equal(image.data() + at, image.data() + at + len, target.data() + at);
    };
    // XOR leaves a 1 where the masks disagree: 0b0101 against 0b0001 gives 0b0100, so only bit 2
    // differs.
    auto bitDiffers = [&](std::size_t maskAt, int bit) {
        return ((image.U16(maskAt) ^ target.U16(maskAt)) >> bit & 1u) != 0;
    };
    auto nameOf = [&](int ch) {
        ChannelNameBytes name{};
        const auto field = target.Field(ChannelAt(ch) + kInName, kChannelNameLen);
        std::copy(field.begin(), field.end(), name.begin());
        return name;
    };
    auto tracked = [&] {
        for (std::size_t i = 0; i < kImageSize; ++i)
            if (KeptInHistory(i) && image.data()[i] != target.data()[i]) return false;
        return true;
    };
    // The order is the preset file's: a leader's link is restored before its followers' settings,
    // so that each setting reaches the channels the target links it to. A setting of a linked
    // channel also writes its group, so a later member that already matches is not sent again.
    // A second pass mends what a group write undid in an unusual target; a third finds nothing.
    for (int pass = 0; pass < 3 && !tracked(); ++pass) {
        if (differs(kPresetName, kPresetNameLen)) {
            PresetNameBytes name{};
            const auto field = target.Field(kPresetName, kPresetNameLen);
            std::copy(field.begin(), field.end(), name.begin());
            SetPresetName(name);
        }
        for (int ch = 0; ch < kInputs; ++ch) {
            const std::size_t at = InputAt(ch);
            if (differs(at + kInName, kChannelNameLen)) SetChannelName(ch, nameOf(ch));
            if (differs(at + kInSource, 2)) SetInputSource(ch, target.U16(at + kInSource));
            if (differs(at + kInGate, kGateSize)) SetGate(ch, target.Gate(ch));
            // Suppose inputs 0 and 1 are linked at gain 50 and the target has them unlinked at 100
            // and 200. This sets both to 100, the link is removed below, and input 1 then differs
            // and gets its 200 alone.
            if (differs(at + kInGain, 2)) SetGain(ch, target.U16(at + kInGain));
            if (differs(at + kInPolarity, 2)) SetPolarity(ch, target.U16(at + kInPolarity));
            if (differs(at + kInLinkMask, 2)) SetLinkMask(ch, target.U16(at + kInLinkMask));
        }
        for (int ch = kInputs; ch < kChannels; ++ch) {
            const std::size_t at = OutputAt(ch - kInputs);
            const Crossover x = target.CrossoverOf(ch);
            if (differs(at + kOutName, kChannelNameLen)) SetChannelName(ch, nameOf(ch));
            if (differs(at + kOutRouteMask, 2)) SetRoute(ch, target.U16(at + kOutRouteMask));
            if (differs(at + kOutHpfFreq, 2) || differs(at + kOutHpfSlope, 1))
                SetHighPass(ch, x.hpfFreq, x.hpfSlope);
            if (differs(at + kOutLpfFreq, 2) || differs(at + kOutLpfSlope, 1))
                SetLowPass(ch, x.lpfFreq, x.lpfSlope);
            if (differs(at + kOutComp, kCompSize)) SetComp(ch, target.Comp(ch));
            if (differs(at + kOutGain, 2)) SetGain(ch, target.U16(at + kOutGain));
            if (differs(at + kOutPolarity, 2)) SetPolarity(ch, target.U16(at + kOutPolarity));
            if (differs(at + kOutDelay, 2)) SetDelay(ch, target.U16(at + kOutDelay));
            if (differs(at + kOutLinkMask, 2)) SetLinkMask(ch, target.U16(at + kOutLinkMask));
        }
        // Mutes come after all the links, so a group write reaches the channels linked in the
        // target, and a member whose bit it has already set right is passed over.
        for (int ch = 0; ch < kChannels; ++ch)
            if (bitDiffers(MuteMaskOf(ch), SidePos(ch)))
                SetMute(ch, (target.U16(MuteMaskOf(ch)) >> SidePos(ch) & 1u) != 0);
        for (int ch = kInputs; ch < kChannels; ++ch) {
            const std::size_t bypassAt = kBandBypassMask + 2 * static_cast<std::size_t>(SidePos(ch));
            // One command carries both the band and its bypass, so a difference in either sends
            // the two together.
            for (int b = 0; b < kBands; ++b)
                if (differs(BandAt(SidePos(ch), b), kPeqBandSize) || bitDiffers(bypassAt, b))
                    SetPeqBand(ch, b, target.Band(ch, b), (target.U16(bypassAt) >> b & 1u) != 0);
        }
        // Not part of a preset file: after it, as the pages send them.
        for (int ch = kInputs; ch < kChannels; ++ch)
            if (bitDiffers(kEqBypassMask, SidePos(ch)))
                SetEqBypass(ch, (target.U16(kEqBypassMask) >> SidePos(ch) & 1u) != 0);
        if (differs(kDelayUnit, 2)) SetDelayUnit(target.U16(kDelayUnit));
    }
    replaying_ = wasReplaying;
    // The setters' own Change objects were off during the replay, so the flag is set here. Any net
    // difference counts, even an undo back to what was last stored.
    if (host_ != nullptr && !(before == image)) unstoredEdits_ = true;
}

}  // namespace tessaly
