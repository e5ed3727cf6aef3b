#pragma once
// One class per command the editor sends. Each only fixes its command code and lays out its
// payload; the argument order of every constructor is the payload order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "link/frame.h"
#include "model/preset_image.h"
#include "protocol/codes.h"

namespace tessaly {

using ChannelNameBytes = std::array<std::uint8_t, layout::kChannelNameLen>;
using PresetNameBytes = std::array<std::uint8_t, layout::kPresetNameLen>;

// Names travel as fixed-width 8-bit fields: channel names zero-padded, preset names space-padded.
// Longer texts are cut. The text is taken as Latin-1 bytes.
ChannelNameBytes PadChannelName(std::string_view name);
PresetNameBytes PadPresetName(std::string_view name);

// Image blocks of the whole-unit transfer.
using unit::kBlockCount;
using unit::kBlockSize;
inline constexpr std::size_t kLastBlockWriteSize = 19;  // block 8 writes image bytes 400..418 only
// The image bytes that a download writes for block 0..8; empty for any other block.
std::span<const std::uint8_t> DownloadBlockBytes(const PresetImage& image, int block);

class CM_MCS_COMP : public LCmd {
  public:
    CM_MCS_COMP(std::uint8_t id, std::uint8_t ch, const CompParams& comp);
};

class CM_MCS_LOW_PASS : public LCmd {
  public:
    CM_MCS_LOW_PASS(std::uint8_t id, std::uint8_t ch, std::uint16_t freqIndex, std::uint8_t slope);
};

class CM_MCS_HIGH_PASS : public LCmd {
  public:
    CM_MCS_HIGH_PASS(std::uint8_t id, std::uint8_t ch, std::uint16_t freqIndex, std::uint8_t slope);
};

class CM_MCS_PEQ : public LCmd {
  public:
    CM_MCS_PEQ(std::uint8_t id, std::uint8_t ch, std::uint8_t band, const PeqBand& values, bool bypass);
};

class CM_MCS_GAIN : public LCmd {
  public:
    CM_MCS_GAIN(std::uint8_t id, std::uint8_t ch, std::uint16_t gain);
};

class CM_MCS_MUTE : public LCmd {
  public:
    CM_MCS_MUTE(std::uint8_t id, std::uint8_t ch, bool muted);
};

class CM_MCS_POLARITY : public LCmd {
  public:
    // Any non-zero polarity goes out as 1.
    CM_MCS_POLARITY(std::uint8_t id, std::uint8_t ch, std::uint16_t polarity);
};

class CM_MCS_DELAY : public LCmd {
  public:
    CM_MCS_DELAY(std::uint8_t id, std::uint8_t ch, std::uint16_t samples);
};

class CM_MCS_MATRIX : public LCmd {
  public:
    CM_MCS_MATRIX(std::uint8_t id, std::uint8_t ch, std::uint16_t routeMask);
};

class CM_MCS_CHANNEL_NAME : public LCmd {
  public:
    CM_MCS_CHANNEL_NAME(std::uint8_t id, std::uint8_t ch, const ChannelNameBytes& name);
};

class CM_MCS_GATE : public LCmd {
  public:
    CM_MCS_GATE(std::uint8_t id, std::uint8_t ch, const GateParams& gate);
};

class CM_MCS_DELAYUNIT : public LCmd {
  public:
    CM_MCS_DELAYUNIT(std::uint8_t id, std::uint8_t unit);
};

class CM_MCS_PRESETNAME : public LCmd {
  public:
    CM_MCS_PRESETNAME(std::uint8_t id, const PresetNameBytes& name);
};

class CM_MCS_WORK_MODE : public LCmd {
  public:
    CM_MCS_WORK_MODE(std::uint8_t id, std::uint8_t toneMode, std::uint8_t toneFreq);
};

class CM_MCS_MCU_RESET : public LCmd {
  public:
    explicit CM_MCS_MCU_RESET(std::uint8_t id);
};

class CM_MCS_READ_EEPROM : public LCmd {
  public:
    CM_MCS_READ_EEPROM(std::uint8_t id, std::uint16_t address, std::uint8_t count);
};

class CM_MCS_WRITE_EEPROM : public LCmd {
  public:
    // The byte count sent is data.size().
    CM_MCS_WRITE_EEPROM(std::uint8_t id, std::uint16_t address, std::span<const std::uint8_t> data);
};

class CM_MCS_DOWNLOAD : public LCmd {
  public:
    CM_MCS_DOWNLOAD(std::uint8_t id, std::uint8_t block, std::uint8_t slotIndex,
                    std::span<const std::uint8_t> data);
};

// Passwords are the first four characters of the Latin-1 text, zero-padded to four.
class CM_MCS_PASS_SUBMIT : public LCmd {
  public:
    CM_MCS_PASS_SUBMIT(std::uint8_t id, std::uint8_t kind, std::string_view password);
};

class CM_MCS_SET_LOCK : public LCmd {
  public:
    CM_MCS_SET_LOCK(std::uint8_t id, std::string_view password);
};

// Commands without a class of their own: the code is given, with no, one, two or four payload bytes.
class CM_MCS_CMD : public LCmd {
  public:
    CM_MCS_CMD(std::uint8_t id, std::uint8_t code);
    CM_MCS_CMD(std::uint8_t id, std::uint8_t code, std::uint8_t b0);
    CM_MCS_CMD(std::uint8_t id, std::uint8_t code, std::uint8_t b0, std::uint8_t b1);
    CM_MCS_CMD(std::uint8_t id, std::uint8_t code, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
               std::uint8_t b3);
};

}  // namespace tessaly
