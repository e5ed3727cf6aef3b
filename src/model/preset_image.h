#pragma once
// The 430-byte little-endian image of one preset. It is at once the editor's model of the
// current program, the unit's block-transfer format and the record in preset and unit files,
// so it is kept as bytes and every field is read and written at its fixed offset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/codes.h"

namespace tessaly {

inline constexpr int kInputs = 4;
inline constexpr int kOutputs = 4;
inline constexpr int kChannels = 8;  // 0..3 InA..InD, 4..7 Out1..Out4
inline constexpr int kBands = 7;
using unit::kPresetSlots;

inline bool IsInput(int ch) {
    return ch >= 0 && ch < kInputs;
}
inline bool IsOutput(int ch) {
    return ch >= kInputs && ch < kChannels;
}
// Position of a channel on its own side (0..3).
inline int SidePos(int ch) {
    return IsOutput(ch) ? ch - kInputs : ch;
}

namespace layout {
inline constexpr std::size_t kImageSize = 430;
inline constexpr std::size_t kStoredMark = 0;
inline constexpr std::size_t kPresetName = 2;
inline constexpr std::size_t kPresetNameLen = 14;
inline constexpr std::size_t kInputBase = 16;
inline constexpr std::size_t kInputSize = 24;
inline constexpr std::size_t kOutputBase = 112;
inline constexpr std::size_t kOutputSize = 74;
inline constexpr std::size_t kInputMuteMask = 408;
inline constexpr std::size_t kOutputMuteMask = 410;
inline constexpr std::size_t kBandBypassMask = 412;  // one word per output
inline constexpr std::size_t kToneMode = 420;
inline constexpr std::size_t kToneFreq = 422;
inline constexpr std::size_t kDelayUnit = 424;
inline constexpr std::size_t kWorkStatus = 426;
inline constexpr std::size_t kEqBypassMask = 428;

inline constexpr std::size_t kChannelNameLen = 8;

// Input record
inline constexpr std::size_t kInName = 0;
inline constexpr std::size_t kInSource = 8;
inline constexpr std::size_t kInGate = 10;
inline constexpr std::size_t kInGain = 18;
inline constexpr std::size_t kInPolarity = 20;
inline constexpr std::size_t kInLinkMask = 22;

// Output record
inline constexpr std::size_t kOutName = 0;
inline constexpr std::size_t kOutRouteMask = 8;
inline constexpr std::size_t kOutHpfFreq = 10;
inline constexpr std::size_t kOutLpfFreq = 12;
inline constexpr std::size_t kOutHpfSlope = 14;
inline constexpr std::size_t kOutLpfSlope = 15;
inline constexpr std::size_t kOutPeq = 16;
inline constexpr std::size_t kPeqBandSize = 6;
inline constexpr std::size_t kOutComp = 58;
inline constexpr std::size_t kOutGain = 66;
inline constexpr std::size_t kOutPolarity = 68;
inline constexpr std::size_t kOutDelay = 70;
inline constexpr std::size_t kOutLinkMask = 72;

inline constexpr std::size_t kGateSize = 8;
inline constexpr std::size_t kCompSize = 8;

inline constexpr std::size_t InputAt(int i) {
    return kInputBase + kInputSize * static_cast<std::size_t>(i);
}
inline constexpr std::size_t OutputAt(int o) {
    return kOutputBase + kOutputSize * static_cast<std::size_t>(o);
}
inline constexpr std::size_t BandAt(int o, int b) {
    return OutputAt(o) + kOutPeq + kPeqBandSize * static_cast<std::size_t>(b);
}
// Record of a channel by channel index (input or output).
inline constexpr std::size_t ChannelAt(int ch) {
    return ch < kInputs ? InputAt(ch) : OutputAt(ch - kInputs);
}
}  // namespace layout

struct GateParams {
    std::uint16_t attack = 0;
    std::uint16_t release = 0;
    std::uint16_t hold = 0;
    std::uint16_t threshold = 0;
    bool operator==(const GateParams&) const = default;
};

struct CompParams {
    std::uint8_t ratio = 0;
    std::uint8_t knee = 0;
    std::uint16_t attack = 0;
    std::uint16_t release = 0;
    std::uint16_t threshold = 0;
    bool operator==(const CompParams&) const = default;
};

struct PeqBand {
    std::uint16_t gain = 0;
    std::uint16_t freq = 0;
    std::uint8_t q = 0;
    std::uint8_t type = 0;
    bool operator==(const PeqBand&) const = default;
};

struct Crossover {
    std::uint16_t hpfFreq = 0;
    std::uint16_t lpfFreq = 0;
    std::uint8_t hpfSlope = 0;
    std::uint8_t lpfSlope = 0;
    bool operator==(const Crossover&) const = default;
};

// Record encodings in memory order; the same bytes travel in the gate, compressor and band commands.
std::array<std::uint8_t, layout::kGateSize> EncodeGate(const GateParams& g);
std::array<std::uint8_t, layout::kCompSize> EncodeComp(const CompParams& c);
std::array<std::uint8_t, layout::kPeqBandSize> EncodeBand(const PeqBand& b);
GateParams DecodeGate(std::span<const std::uint8_t, layout::kGateSize> bytes);
CompParams DecodeComp(std::span<const std::uint8_t, layout::kCompSize> bytes);
PeqBand DecodeBand(std::span<const std::uint8_t, layout::kPeqBandSize> bytes);

class PresetImage {
  public:
    using Raw = std::array<std::uint8_t, layout::kImageSize>;

    PresetImage() { bytes_.fill(0); }
    explicit PresetImage(const Raw& raw) : bytes_(raw) {}
    static PresetImage Default();

    const Raw& bytes() const { return bytes_; }
    Raw& bytes() { return bytes_; }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }

    std::uint8_t U8(std::size_t off) const { return bytes_.at(off); }
    std::uint16_t U16(std::size_t off) const {
        return static_cast<std::uint16_t>(bytes_.at(off) | (bytes_.at(off + 1) << 8));
    }
    void SetU8(std::size_t off, std::uint8_t v) { bytes_.at(off) = v; }
    void SetU16(std::size_t off, std::uint16_t v) {
        bytes_.at(off) = static_cast<std::uint8_t>(v & 0xFF);
        bytes_.at(off + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    std::span<std::uint8_t> Field(std::size_t off, std::size_t len) {
        return std::span<std::uint8_t>(bytes_).subspan(off, len);
    }
    std::span<const std::uint8_t> Field(std::size_t off, std::size_t len) const {
        return std::span<const std::uint8_t>(bytes_).subspan(off, len);
    }

    // Typed views of the records (by channel index; callers pass a channel of the right side).
    GateParams Gate(int in) const;
    void SetGate(int in, const GateParams& g);
    CompParams Comp(int ch) const;
    void SetComp(int ch, const CompParams& c);
    PeqBand Band(int ch, int b) const;
    void SetBand(int ch, int b, const PeqBand& band);
    Crossover CrossoverOf(int ch) const;

    // Name fields as raw 8-bit text (Latin-1), padding left in place.
    std::string PresetName() const;
    std::string ChannelName(int ch) const;

    bool operator==(const PresetImage&) const = default;

  private:
    Raw bytes_;
};

// Same-side channels an edit of ch applies to, as a 4-bit mask over that side.
int LinkGroup(const PresetImage& img, int ch);

// Copies the settings of channel src onto dst of the same side: inputs take the mute bit and gate,
// gain, polarity and link mask; outputs take band-bypass word, mute and EQ-bypass bits, crossover,
// bands, compressor, gain, polarity and delay. Names, input source, routing and output links stay.
void CopyChannelSettings(PresetImage& img, int src, int dst);

}  // namespace tessaly
