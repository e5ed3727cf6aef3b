#include "model/unit_control.h"

#include <algorithm>

#include "model/model_host.h"
#include "model/unit_files.h"
#include "model/value_encoding.h"
#include "protocol/codes.h"

namespace tessaly {

namespace {

using namespace layout;

constexpr bool kAppend = true;
constexpr bool kCoalesce = false;
// The Q index every band takes when the equaliser is reset, the default image's.
constexpr std::uint8_t kResetQIndex = 25;

std::size_t InField(int ch, std::size_t field) {
    return InputAt(ch) + field;
}
std::size_t OutField(int ch, std::size_t field) {
    return OutputAt(ch - kInputs) + field;
}
std::size_t SideField(int ch, std::size_t inField, std::size_t outField) {
    return IsInput(ch) ? InField(ch, inField) : OutField(ch, outField);
}
std::size_t MuteMaskOf(int ch) {
    return IsInput(ch) ? kInputMuteMask : kOutputMuteMask;
}
bool IsChannel(int ch) {
    return IsInput(ch) || IsOutput(ch);
}
std::uint8_t Byte(int v) {
    return static_cast<std::uint8_t>(v);
}

}  // namespace

LUnitControl::LUnitControl(ModelHost* host) : host_(host) {
    ResetToDefaults();
}

void LUnitControl::ResetToDefaults() {
    image = PresetImage::Default();
}

std::uint16_t LUnitControl::gain(int ch) const {
    return IsChannel(ch) ? image.U16(SideField(ch, kInGain, kOutGain)) : 0;
}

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
    return tessaly::LinkGroup(image, ch);
}

int LUnitControl::GroupLeader(int ch) const {
    if (!IsChannel(ch) || linkMask(ch) != 0) return ch;
    const int base = IsOutput(ch) ? kInputs : 0;
    for (int l = base; l < base + kInputs; ++l)
        if (linkMask(l) & (1 << SidePos(ch))) return l;
    return ch;
}

template <typename Write>
void LUnitControl::ForGroup(int ch, Write write) {
    const int group = LinkGroup(ch);
    const int base = IsOutput(ch) ? kInputs : 0;
    for (int k = 0; k < kInputs; ++k)
        if (group & (1 << k)) write(base + k);
}

bool LUnitControl::Sending() const {
    return host_ != nullptr && !host_->UpdatingScreen();
}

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

void LUnitControl::SetGain(int ch, std::uint16_t gain) {
    if (!IsChannel(ch)) return;
    ForGroup(ch, [&](int k) { image.SetU16(SideField(k, kInGain, kOutGain), gain); });
    if (Sending()) host_->SendCommand(CM_MCS_GAIN(Id(), Byte(ch), gain), kCoalesce);
}

void LUnitControl::SetMute(int ch, bool on) {
    if (!IsChannel(ch)) return;
    const std::size_t maskAt = MuteMaskOf(ch);
    ForGroup(ch, [&](int k) {
        const unsigned bit = 1u << SidePos(k);
        const unsigned mask = image.U16(maskAt);
        image.SetU16(maskAt, static_cast<std::uint16_t>(on ? mask | bit : mask & ~bit));
    });
    if (Sending()) host_->SendCommand(CM_MCS_MUTE(Id(), Byte(ch), on), kCoalesce);
}

void LUnitControl::SetPolarity(int ch, std::uint16_t value) {
    if (!IsChannel(ch)) return;
    ForGroup(ch, [&](int k) { image.SetU16(SideField(k, kInPolarity, kOutPolarity), value); });
    if (Sending()) host_->SendCommand(CM_MCS_POLARITY(Id(), Byte(ch), value), kCoalesce);
}

void LUnitControl::SetGate(int ch, const GateParams& gate) {
    if (!IsInput(ch)) return;
    ForGroup(ch, [&](int k) { image.SetGate(k, gate); });
    if (Sending()) host_->SendCommand(CM_MCS_GATE(Id(), Byte(ch), gate), kCoalesce);
}

void LUnitControl::SetComp(int ch, const CompParams& comp) {
    if (!IsOutput(ch)) return;
    ForGroup(ch, [&](int k) { image.SetComp(k, comp); });
    if (Sending()) host_->SendCommand(CM_MCS_COMP(Id(), Byte(ch), comp), kCoalesce);
}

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
    WriteBand(ch, b, band, bypass);
    if (Sending()) host_->SendCommand(CM_MCS_PEQ(Id(), Byte(ch), Byte(b), band, bypass), kCoalesce);
    NotifyCurves(ch);
}

void LUnitControl::ResetPeqBands(int ch) {
    if (!IsOutput(ch)) return;
    const PresetImage defaults = PresetImage::Default();
    for (int b = kBands - 1; b >= 0; --b) {
        PeqBand band = defaults.Band(ch, b);
        band.gain = kBandGainZeroIndex;
        band.q = kResetQIndex;
        band.type = 0;
        WriteBand(ch, b, band, false);
        if (Sending()) host_->SendCommand(CM_MCS_PEQ(Id(), Byte(ch), Byte(b), band, false), kAppend);
    }
    NotifyCurves(ch);
}

void LUnitControl::SetHighPass(int ch, std::uint16_t freqIndex, std::uint8_t slope) {
    if (!IsOutput(ch)) return;
    ForGroup(ch, [&](int k) {
        image.SetU16(OutField(k, kOutHpfFreq), freqIndex);
        image.SetU8(OutField(k, kOutHpfSlope), slope);
    });
    if (Sending()) host_->SendCommand(CM_MCS_HIGH_PASS(Id(), Byte(ch), freqIndex, slope), kCoalesce);
    NotifyCurves(ch);
}

void LUnitControl::SetLowPass(int ch, std::uint16_t freqIndex, std::uint8_t slope) {
    if (!IsOutput(ch)) return;
    ForGroup(ch, [&](int k) {
        image.SetU16(OutField(k, kOutLpfFreq), freqIndex);
        image.SetU8(OutField(k, kOutLpfSlope), slope);
    });
    if (Sending()) host_->SendCommand(CM_MCS_LOW_PASS(Id(), Byte(ch), freqIndex, slope), kCoalesce);
    NotifyCurves(ch);
}

void LUnitControl::SetDelay(int ch, std::uint16_t samples) {
    if (!IsOutput(ch)) return;
    ForGroup(ch, [&](int k) { image.SetU16(OutField(k, kOutDelay), samples); });
    if (Sending()) host_->SendCommand(CM_MCS_DELAY(Id(), Byte(ch), samples), kCoalesce);
}

void LUnitControl::SetDelayUnit(std::uint16_t unit) {
    image.SetU16(kDelayUnit, unit);
    if (Sending()) host_->SendCommand(CM_MCS_DELAYUNIT(Id(), Byte(unit)), kCoalesce);
}

void LUnitControl::SetRoute(int ch, std::uint16_t mask) {
    if (!IsOutput(ch)) return;
    image.SetU16(OutField(ch, kOutRouteMask), mask);
    if (Sending()) host_->SendCommand(CM_MCS_MATRIX(Id(), Byte(ch), mask), kCoalesce);
}

void LUnitControl::SetLinkMask(int ch, std::uint16_t mask) {
    if (!IsChannel(ch)) return;
    image.SetU16(SideField(ch, kInLinkMask, kOutLinkMask), mask);
    // Link changes come as a sequence over several channels; none may replace another.
    if (Sending()) host_->SendCommand(CM_MCS_CMD(Id(), code::kLink, Byte(ch), Byte(mask & 0xFF)), kAppend);
}

void LUnitControl::SetInputSource(int ch, std::uint16_t source) {
    if (!IsInput(ch)) return;
    image.SetU16(InField(ch, kInSource), source);
    if (Sending())
        host_->SendCommand(CM_MCS_CMD(Id(), code::kInputSource, Byte(ch), Byte(source & 0xFF)), kCoalesce);
}

void LUnitControl::SetChannelName(int ch, const ChannelNameBytes& name) {
    if (!IsChannel(ch)) return;
    std::copy(name.begin(), name.end(),
              image.Field(layout::ChannelAt(ch) + kInName, kChannelNameLen).begin());
    // Names of several channels are sent one after another; none may replace another.
    if (Sending()) host_->SendCommand(CM_MCS_CHANNEL_NAME(Id(), Byte(ch), name), kAppend);
}

void LUnitControl::SetEqBypass(int ch, bool on) {
    if (!IsOutput(ch)) return;
    ForGroup(ch, [&](int k) {
        const unsigned bit = 1u << SidePos(k);
        const unsigned mask = image.U16(kEqBypassMask);
        image.SetU16(kEqBypassMask, static_cast<std::uint16_t>(on ? mask | bit : mask & ~bit));
    });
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
    std::copy(name.begin(), name.end(), image.Field(kPresetName, kPresetNameLen).begin());
    if (Sending()) host_->SendCommand(CM_MCS_PRESETNAME(Id(), name), kAppend);
}

void LUnitControl::SetWorkStatus(std::uint16_t status) {
    image.SetU16(kWorkStatus, status);
    if (Sending()) host_->SendCommand(CM_MCS_CMD(Id(), code::kWorkStatus, Byte(status)), kAppend);
}

void LUnitControl::ApplyProgram(const PresetImage& program) {
    std::copy(program.bytes().begin() + files::kProgramFirst, program.bytes().begin() + files::kProgramEnd,
              image.bytes().begin() + files::kProgramFirst);
    if (host_ == nullptr) return;
    for (const LCmd& cmd : files::ProgramCommands(image, Id())) host_->SendCommand(cmd, kAppend);
}

void LUnitControl::CopyChannel(int src, int dst) {
    CopyChannelSettings(image, src, dst);
}

}  // namespace tessaly
