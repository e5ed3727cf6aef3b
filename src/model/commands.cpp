/*
 * Turns typed arguments into command payloads. Each constructor passes the id and its command code
 * to LCmd, then appends its values with Add and Add16, so the order of those calls is the payload
 * layout and must not be changed. Grouped parameters are first packed by EncodeComp, EncodeBand or
 * EncodeGate, and texts are brought to a fixed width by Pad. Arguments are not range-checked here,
 * so callers must pass values that fit.
 */
#include "model/commands.h"

#include <algorithm>

#include "protocol/codes.h"

namespace tessaly {

namespace {

using unit::kPasswordLen;

// Drops the high byte: 0x0103 becomes 0x03.
std::uint8_t Low(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// N cannot be deduced from the arguments, so each caller names the field width.
template <std::size_t N>
std::array<std::uint8_t, N> Pad(std::string_view text, std::uint8_t fill) {
    std::array<std::uint8_t, N> out;
    // Filling comes first because the array starts uninitialised and the copy covers only as many
    // bytes as the text has. An empty text leaves pure fill, and a text of N or more bytes leaves
    // no fill at all, so the field has no guaranteed terminator.
    out.fill(fill);
    std::copy_n(text.begin(), std::min(text.size(), N), out.begin());
    return out;
}

}  // namespace

ChannelNameBytes PadChannelName(std::string_view name) {
    return Pad<layout::kChannelNameLen>(name, 0);
}

PresetNameBytes PadPresetName(std::string_view name) {
    return Pad<layout::kPresetNameLen>(name, ' ');
}

std::span<const std::uint8_t> DownloadBlockBytes(const PresetImage& image, int block) {
    // The range check must precede the cast below, where a negative block would turn into a huge
    // offset.
    if (block < 0 || block >= kBlockCount) return {};
    const std::size_t at = kBlockSize * static_cast<std::size_t>(block);
    // With 50-byte blocks, block 2 covers image bytes 100..149. Block 8 starts at 400 and is cut
    // to 19 bytes, so a download does not write what follows byte 418.
    const std::size_t len = block == kBlockCount - 1 ? kLastBlockWriteSize : kBlockSize;
    return image.Field(at, len);
}

CM_MCS_COMP::CM_MCS_COMP(std::uint8_t id, std::uint8_t ch, const CompParams& comp) : LCmd(id, code::kComp) {
    Add(ch);
    Add(EncodeComp(comp));
}

CM_MCS_LOW_PASS::CM_MCS_LOW_PASS(std::uint8_t id, std::uint8_t ch, std::uint16_t freqIndex,
                                 std::uint8_t slope)
    : LCmd(id, code::kLowPass) {
    Add(ch);
    Add16(freqIndex);
    Add(slope);
}

CM_MCS_HIGH_PASS::CM_MCS_HIGH_PASS(std::uint8_t id, std::uint8_t ch, std::uint16_t freqIndex,
                                   std::uint8_t slope)
    : LCmd(id, code::kHighPass) {
    Add(ch);
    Add16(freqIndex);
    Add(slope);
}

CM_MCS_PEQ::CM_MCS_PEQ(std::uint8_t id, std::uint8_t ch, std::uint8_t band, const PeqBand& values,
                       bool bypass)
    : LCmd(id, code::kPeq) {
    Add(ch);
    Add(band);
    Add(EncodeBand(values));
    // The bypass flag follows the encoded band as a byte of its own, so every PEQ command carries
    // both the values and the bypass state.
    Add(static_cast<std::uint8_t>(bypass ? 1 : 0));
}

CM_MCS_GAIN::CM_MCS_GAIN(std::uint8_t id, std::uint8_t ch, std::uint16_t gain) : LCmd(id, code::kGain) {
    Add(ch);
    Add16(gain);
}

CM_MCS_MUTE::CM_MCS_MUTE(std::uint8_t id, std::uint8_t ch, bool muted) : LCmd(id, code::kMute) {
    Add(ch);
    Add(static_cast<std::uint8_t>(muted ? 1 : 0));
}

CM_MCS_POLARITY::CM_MCS_POLARITY(std::uint8_t id, std::uint8_t ch, std::uint16_t polarity)
    : LCmd(id, code::kPolarity) {
    Add(ch);
    // Compared with zero rather than narrowed: 0x0100 must give 1, but its low byte alone would
    // give 0.
    Add(static_cast<std::uint8_t>(polarity != 0 ? 1 : 0));
}

CM_MCS_DELAY::CM_MCS_DELAY(std::uint8_t id, std::uint8_t ch, std::uint16_t samples) : LCmd(id, code::kDelay) {
    Add(ch);
    Add16(samples);
}

CM_MCS_MATRIX::CM_MCS_MATRIX(std::uint8_t id, std::uint8_t ch, std::uint16_t routeMask)
    : LCmd(id, code::kMatrix) {
    Add(ch);
    // The mask is 16 bits wide but one byte is sent, so only routes in bits 0..7 reach the
    // payload.
    Add(Low(routeMask));
}

CM_MCS_CHANNEL_NAME::CM_MCS_CHANNEL_NAME(std::uint8_t id, std::uint8_t ch, const ChannelNameBytes& name)
    : LCmd(id, code::kChannelName) {
    Add(ch);
    // The array type fixes the field width, so the name must already have been padded, as
    // PadChannelName does.
    Add(name);
}

CM_MCS_GATE::CM_MCS_GATE(std::uint8_t id, std::uint8_t ch, const GateParams& gate) : LCmd(id, code::kGate) {
    Add(ch);
    Add(EncodeGate(gate));
}

CM_MCS_DELAYUNIT::CM_MCS_DELAYUNIT(std::uint8_t id, std::uint8_t unit) : LCmd(id, code::kDelayUnit) {
    Add(unit);
}

CM_MCS_PRESETNAME::CM_MCS_PRESETNAME(std::uint8_t id, const PresetNameBytes& name)
    : LCmd(id, code::kPresetName) {
    Add(name);
}

CM_MCS_WORK_MODE::CM_MCS_WORK_MODE(std::uint8_t id, std::uint8_t toneMode, std::uint8_t toneFreq)
    : LCmd(id, code::kWorkMode) {
    Add(toneMode);
    Add(toneFreq);
}

// The code alone is the command; there is no payload.
CM_MCS_MCU_RESET::CM_MCS_MCU_RESET(std::uint8_t id) : LCmd(id, code::kMcuReset) {}

CM_MCS_READ_EEPROM::CM_MCS_READ_EEPROM(std::uint8_t id, std::uint16_t address, std::uint8_t count)
    : LCmd(id, code::kReadEeprom) {
    Add16(address);
    Add(count);
}

CM_MCS_WRITE_EEPROM::CM_MCS_WRITE_EEPROM(std::uint8_t id, std::uint16_t address,
                                         std::span<const std::uint8_t> data)
    : LCmd(id, code::kWriteEeprom) {
    Add16(address);
    // The count travels in one byte ahead of the data, so data must hold at most 255 bytes.
    Add(static_cast<std::uint8_t>(data.size()));
    Add(data);
}

CM_MCS_DOWNLOAD::CM_MCS_DOWNLOAD(std::uint8_t id, std::uint8_t block, std::uint8_t slotIndex,
                                 std::span<const std::uint8_t> data)
    : LCmd(id, code::kDownload) {
    Add(block);
    Add(slotIndex);
    // No length is sent with the data, unlike the EEPROM write. The span goes out as given, so it
    // must be the piece that belongs to this block, as DownloadBlockBytes cuts it.
    Add(data);
}

CM_MCS_PASS_SUBMIT::CM_MCS_PASS_SUBMIT(std::uint8_t id, std::uint8_t kind, std::string_view password)
    : LCmd(id, code::kPassSubmit) {
    Add(kind);
    // Padding keeps the payload the same length for every password; CM_MCS_SET_LOCK pads
    // identically, so the same text gives the same bytes in both.
    Add(Pad<kPasswordLen>(password, 0));
}

CM_MCS_SET_LOCK::CM_MCS_SET_LOCK(std::uint8_t id, std::string_view password) : LCmd(id, code::kSetLock) {
    Add(Pad<kPasswordLen>(password, 0));
}

// These forms send whatever code they are given, without looking it up in the command table.
CM_MCS_CMD::CM_MCS_CMD(std::uint8_t id, std::uint8_t code) : LCmd(id, code) {}

CM_MCS_CMD::CM_MCS_CMD(std::uint8_t id, std::uint8_t code, std::uint8_t b0) : LCmd(id, code) {
    Add(b0);
}

CM_MCS_CMD::CM_MCS_CMD(std::uint8_t id, std::uint8_t code, std::uint8_t b0, std::uint8_t b1)
    : LCmd(id, code) {
    Add(b0);
    Add(b1);
}

CM_MCS_CMD::CM_MCS_CMD(std::uint8_t id, std::uint8_t code, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                       std::uint8_t b3)
    : LCmd(id, code) {
    Add(b0);
    Add(b1);
    Add(b2);
    Add(b3);
}

}  // namespace tessaly
