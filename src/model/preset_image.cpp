/*
 * Builds, reads and edits the fixed-offset byte image of a preset. The Encode and Decode functions
 * turn gate, compressor and band structs into bytes and back, and the typed accessors of
 * PresetImage pair them with an offset from the layout. Default fills a starting image partly
 * through those accessors. LinkGroup and CopyChannelSettings work on a given image by channel
 * index, which runs across both sides, so output records are reached by subtracting kInputs first.
 */
#include "model/preset_image.h"

#include <cstring>

namespace tessaly {

namespace {
// Low byte first whatever the host's byte order: 280 (0x0118) is stored as 18 01.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint16_t kDefaultBandFreq[kBands] = {31, 71, 118, 161, 200, 240, 270};
}  // namespace

std::array<std::uint8_t, layout::kGateSize> EncodeGate(const GateParams& g) {
    std::array<std::uint8_t, layout::kGateSize> a{};
    Put16(&a[0], g.attack);
    Put16(&a[2], g.release);
    Put16(&a[4], g.hold);
    Put16(&a[6], g.threshold);
    return a;
}

// The two single bytes come first, so the three words start at offset 2 and fill the 8 bytes
// exactly.
std::array<std::uint8_t, layout::kCompSize> EncodeComp(const CompParams& c) {
    std::array<std::uint8_t, layout::kCompSize> a{};
    a[0] = c.ratio;
    a[1] = c.knee;
    Put16(&a[2], c.attack);
    Put16(&a[4], c.release);
    Put16(&a[6], c.threshold);
    return a;
}

std::array<std::uint8_t, layout::kPeqBandSize> EncodeBand(const PeqBand& b) {
    std::array<std::uint8_t, layout::kPeqBandSize> a{};
    Put16(&a[0], b.gain);
    Put16(&a[2], b.freq);
    a[4] = b.q;
    a[5] = b.type;
    return a;
}

// The values are matched to the struct by member order, so reordering the members of GateParams
// would swap them without a compile error.
GateParams DecodeGate(std::span<const std::uint8_t, layout::kGateSize> p) {
    return {Get16(&p[0]), Get16(&p[2]), Get16(&p[4]), Get16(&p[6])};
}

CompParams DecodeComp(std::span<const std::uint8_t, layout::kCompSize> p) {
    return {p[0], p[1], Get16(&p[2]), Get16(&p[4]), Get16(&p[6])};
}

PeqBand DecodeBand(std::span<const std::uint8_t, layout::kPeqBandSize> p) {
    return {Get16(&p[0]), Get16(&p[2]), p[4], p[5]};
}

PresetImage PresetImage::Default() {
    using namespace layout;
    // The constructor zeroes every byte, so fields not set below, such as the mute masks, bypass
    // words and output delays, start at 0.
    PresetImage img;
    const char* presetName = "Default Preset";
    // The text is exactly kPresetNameLen (14) characters, so the field is filled without a
    // terminator. A shorter literal would need its own length here, or the copy could read past
    // its end.
    std::memcpy(img.data() + kPresetName, presetName, kPresetNameLen);

    static const char* const inNames[kInputs] = {"InA", "InB", "InC", "InD"};
    static const char* const outNames[kOutputs] = {"Out1", "Out2", "Out3", "Out4"};
    for (int i = 0; i < kInputs; ++i) {
        const std::size_t at = InputAt(i);
        // Just the letters are copied; the zero bytes left after them are what ends the name in
        // ChannelName.
        std::memcpy(img.data() + at + kInName, inNames[i], std::strlen(inNames[i]));
        img.SetU16(at + kInSource, 0);
        img.SetGate(i, GateParams{49, 499, 99, 0});
        img.SetU16(at + kInGain, 280);
        img.SetU16(at + kInPolarity, 0);
        // Each mask holds the channel's own bit alone (1, 2, 4, 8), so every channel starts as its
        // own leader without followers.
        img.SetU16(at + kInLinkMask, static_cast<std::uint16_t>(1u << i));
    }
    for (int o = 0; o < kOutputs; ++o) {
        const int ch = kInputs + o;
        const std::size_t at = OutputAt(o);
        std::memcpy(img.data() + at + kOutName, outNames[o], std::strlen(outNames[o]));
        img.SetU16(at + kOutRouteMask, static_cast<std::uint16_t>(1u << o));
        img.SetU16(at + kOutHpfFreq, 0);
        img.SetU16(at + kOutLpfFreq, 300);
        for (int b = 0; b < kBands; ++b) img.SetBand(ch, b, PeqBand{120, kDefaultBandFreq[b], 25, 0});
        img.SetComp(ch, CompParams{0, 0, 49, 499, 220});
        img.SetU16(at + kOutGain, 280);
        img.SetU16(at + kOutLinkMask, static_cast<std::uint16_t>(1u << o));
    }
    return img;
}

// Field does not check its range, so the index must be an input, 0..3.
GateParams PresetImage::Gate(int in) const {
    return DecodeGate(
        Field(layout::InputAt(in) + layout::kInGate, layout::kGateSize).first<layout::kGateSize>());
}

void PresetImage::SetGate(int in, const GateParams& g) {
    const auto enc = EncodeGate(g);
    std::memcpy(data() + layout::InputAt(in) + layout::kInGate, enc.data(), enc.size());
}

// Takes a channel index 4..7, not an output number: channel 4 is output 0, whose compressor lies
// at 112 + 58 = 170.
CompParams PresetImage::Comp(int ch) const {
    return DecodeComp(Field(layout::OutputAt(ch - kInputs) + layout::kOutComp, layout::kCompSize)
                          .first<layout::kCompSize>());
}

void PresetImage::SetComp(int ch, const CompParams& c) {
    const auto enc = EncodeComp(c);
    std::memcpy(data() + layout::OutputAt(ch - kInputs) + layout::kOutComp, enc.data(), enc.size());
}

// Channel 5, band 2 is output 1: 186 + 16 + 2 * 6 = 214. Neither index is checked.
PeqBand PresetImage::Band(int ch, int b) const {
    return DecodeBand(
        Field(layout::BandAt(ch - kInputs, b), layout::kPeqBandSize).first<layout::kPeqBandSize>());
}

void PresetImage::SetBand(int ch, int b, const PeqBand& band) {
    const auto enc = EncodeBand(band);
    std::memcpy(data() + layout::BandAt(ch - kInputs, b), enc.data(), enc.size());
}

Crossover PresetImage::CrossoverOf(int ch) const {
    const std::size_t at = layout::OutputAt(ch - kInputs);
    return {U16(at + layout::kOutHpfFreq), U16(at + layout::kOutLpfFreq), U8(at + layout::kOutHpfSlope),
            U8(at + layout::kOutLpfSlope)};
}

std::string PresetImage::PresetName() const {
    return std::string(reinterpret_cast<const char*>(data() + layout::kPresetName), layout::kPresetNameLen);
}

std::string PresetImage::ChannelName(int ch) const {
    const auto* p = reinterpret_cast<const char*>(data() + layout::ChannelAt(ch));
    // A name that fills all 8 bytes has no terminator, so the length test has to come before the
    // byte is read.
    std::size_t n = 0;
    while (n < layout::kChannelNameLen && p[n] != '\0') ++n;
    return std::string(p, n);
}

// A channel whose own mask holds its bit is a leader and returns that mask. Otherwise the first
// earlier channel whose mask holds the bit supplies the group, and a channel found nowhere stands
// alone. With masks 3, 0, 4, 8 channel 1 has no own bit, finds itself in mask 0 and returns 3.
int LinkGroup(const PresetImage& img, int ch) {
    const bool out = IsOutput(ch);
    const int k = SidePos(ch);
    auto mask = [&](int pos) {
        const std::size_t off =
            out ? layout::OutputAt(pos) + layout::kOutLinkMask : layout::InputAt(pos) + layout::kInLinkMask;
        return static_cast<int>(img.U16(off));
    };
    if (mask(k) & (1 << k)) return mask(k) & 0xF;
    for (int j = 0; j < k; ++j)
        if (mask(j) & (1 << k)) return mask(j) & 0xF;
    return 1 << k;
}

// A source and destination on different sides match neither branch, and the image stays unchanged.
void CopyChannelSettings(PresetImage& img, int src, int dst) {
    using namespace layout;
    // Replaces bit d with the value of bit s and keeps the others: mask 0b0001 with s = 0 and d =
    // 2 becomes 0b0101.
    auto copyBit = [&](std::size_t maskOff, int s, int d) {
        std::uint16_t m = img.U16(maskOff);
        m = static_cast<std::uint16_t>((m & ~(1u << d)) | (((m >> s) & 1u) << d));
        img.SetU16(maskOff, m);
    };
    if (IsInput(src) && IsInput(dst)) {
        copyBit(kInputMuteMask, src, dst);
        // One run of 22 + 2 - 10 = 14 bytes, from the gate to the end of the link mask. Name and
        // source lie before it and are kept. memmove also allows src and dst to be the same
        // channel.
        std::memmove(img.data() + InputAt(dst) + kInGate, img.data() + InputAt(src) + kInGate,
                     kInLinkMask + 2 - kInGate);
    } else if (IsOutput(src) && IsOutput(dst)) {
        const int s = src - kInputs, d = dst - kInputs;
        img.SetU16(kBandBypassMask + 2 * d, img.U16(kBandBypassMask + 2 * s));
        copyBit(kOutputMuteMask, s, d);
        copyBit(kEqBypassMask, s, d);
        // One run of 70 + 2 - 10 = 62 bytes that ends just before the link mask at 72, so outputs
        // keep their links, unlike inputs. A field moved within the record may enter or leave this
        // run.
        std::memmove(img.data() + OutputAt(d) + kOutHpfFreq, img.data() + OutputAt(s) + kOutHpfFreq,
                     kOutDelay + 2 - kOutHpfFreq);
    }
}

}  // namespace tessaly
