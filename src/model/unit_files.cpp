#include "model/unit_files.h"

#include <algorithm>
#include <cstring>

#include "model/value_encoding.h"
#include "protocol/codes.h"

namespace tessaly::files {

namespace {

using namespace layout;

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// Largest values the unit holds, field by field (smallest where it is not 0).
constexpr unsigned kMaxSource = 1;
constexpr unsigned kMaxSideMask = 0x0F;
constexpr unsigned kMaxBandMask = (1u << kBands) - 1;
constexpr unsigned kMaxFreqIndex = 300;
constexpr unsigned kMaxSlope = 10;
constexpr unsigned kMaxBandGain = 240;
constexpr unsigned kMaxQ = 100;
constexpr unsigned kMaxBandType = 6;
constexpr unsigned kMaxAttack = 998;
constexpr unsigned kMaxRelease = 2999;
constexpr unsigned kMinHold = 9, kMaxHold = 998;
constexpr unsigned kMaxGateThreshold = 180;
constexpr unsigned kMaxRatio = 15;
constexpr unsigned kMaxKnee = 12;
constexpr unsigned kMinCompRelease = 9;
constexpr unsigned kMaxCompThreshold = 220;
constexpr unsigned kMaxToneMode = 3;
constexpr unsigned kMaxToneFreq = 30;
constexpr unsigned kMaxDelayUnit = 2;
constexpr unsigned kMaxWorkStatus = 2;

bool Within(unsigned v, unsigned lo, unsigned hi) {
    return v >= lo && v <= hi;
}

bool HasMagic(std::span<const std::uint8_t> file) {
    return file.size() >= kMagicSize && std::memcmp(file.data(), kMagic, kMagicSize) == 0;
}

void AppendMagic(Bytes& out) {
    out.insert(out.end(), kMagic, kMagic + kMagicSize);
}

bool InputInRange(const PresetImage& img, int in) {
    const std::size_t at = InputAt(in);
    const GateParams g = img.Gate(in);
    return img.U16(at + kInSource) <= kMaxSource && g.attack <= kMaxAttack && g.release <= kMaxRelease &&
           Within(g.hold, kMinHold, kMaxHold) && g.threshold <= kMaxGateThreshold &&
           img.U16(at + kInGain) <= static_cast<unsigned>(kGainMax) &&
           img.U16(at + kInLinkMask) <= kMaxSideMask;
}

bool OutputInRange(const PresetImage& img, int o) {
    const int ch = kInputs + o;
    const std::size_t at = OutputAt(o);
    const Crossover x = img.CrossoverOf(ch);
    if (img.U16(at + kOutRouteMask) > kMaxSideMask || x.hpfFreq > kMaxFreqIndex ||
        x.lpfFreq > kMaxFreqIndex || x.hpfSlope > kMaxSlope || x.lpfSlope > kMaxSlope)
        return false;
    for (int b = 0; b < kBands; ++b) {
        const PeqBand band = img.Band(ch, b);
        if (band.gain > kMaxBandGain || band.freq > kMaxFreqIndex || band.q > kMaxQ ||
            band.type > kMaxBandType)
            return false;
    }
    const CompParams c = img.Comp(ch);
    return c.ratio <= kMaxRatio && c.knee <= kMaxKnee && c.attack <= kMaxAttack &&
           Within(c.release, kMinCompRelease, kMaxRelease) && c.threshold <= kMaxCompThreshold &&
           img.U16(at + kOutGain) <= static_cast<unsigned>(kGainMax) &&
           img.U16(at + kOutDelay) <= static_cast<unsigned>(kDelayMaxSamples) &&
           img.U16(at + kOutLinkMask) <= kMaxSideMask;
}

}  // namespace

bool ProgramInRange(const PresetImage& img) {
    for (int i = 0; i < kInputs; ++i)
        if (!InputInRange(img, i)) return false;
    for (int o = 0; o < kOutputs; ++o)
        if (!OutputInRange(img, o)) return false;
    if (img.U16(kInputMuteMask) > kMaxSideMask || img.U16(kOutputMuteMask) > kMaxSideMask) return false;
    for (int o = 0; o < kOutputs; ++o)
        if (img.U16(kBandBypassMask + 2 * static_cast<std::size_t>(o)) > kMaxBandMask) return false;
    return true;
}

bool StoredImageInRange(const PresetImage& img) {
    // Byte 429, the high byte of the equaliser-bypass word, is not kept in a unit file.
    return ProgramInRange(img) && img.U16(kToneMode) <= kMaxToneMode && img.U16(kToneFreq) <= kMaxToneFreq &&
           img.U16(kDelayUnit) <= kMaxDelayUnit && img.U16(kWorkStatus) <= kMaxWorkStatus &&
           img.U8(kEqBypassMask) <= kMaxSideMask;
}

Bytes BuildPresetFile(const PresetImage& image) {
    Bytes out;
    out.reserve(kPresetFileSize);
    AppendMagic(out);
    out.insert(out.end(), image.bytes().begin() + kProgramFirst, image.bytes().begin() + kProgramEnd);
    out.push_back(kCr);
    out.push_back(kLf);
    return out;
}

std::optional<PresetImage> ParsePresetFile(std::span<const std::uint8_t> file, const PresetImage& base) {
    if (file.size() != kPresetFileSize || !HasMagic(file)) return std::nullopt;
    PresetImage img = base;
    std::copy(file.begin() + kMagicSize, file.begin() + kMagicSize + (kProgramEnd - kProgramFirst),
              img.bytes().begin() + kProgramFirst);
    if (!ProgramInRange(img)) return std::nullopt;
    return img;
}

std::vector<LCmd> ProgramCommands(const PresetImage& img, std::uint8_t id) {
    auto byte = [](unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); };
    auto nameOf = [&img](int ch) {
        ChannelNameBytes name{};
        const auto field = img.Field(ChannelAt(ch) + kInName, kChannelNameLen);
        std::copy(field.begin(), field.end(), name.begin());
        return name;
    };
    std::vector<LCmd> out;
    PresetNameBytes presetName{};
    const auto nameField = img.Field(kPresetName, kPresetNameLen);
    std::copy(nameField.begin(), nameField.end(), presetName.begin());
    out.push_back(CM_MCS_PRESETNAME(id, presetName));

    for (int ch = 0; ch < kInputs; ++ch) {
        const std::size_t at = InputAt(ch);
        out.push_back(CM_MCS_CHANNEL_NAME(id, byte(ch), nameOf(ch)));
        out.push_back(CM_MCS_CMD(id, code::kInputSource, byte(ch), byte(img.U16(at + kInSource))));
        out.push_back(CM_MCS_GATE(id, byte(ch), img.Gate(ch)));
        out.push_back(CM_MCS_GAIN(id, byte(ch), img.U16(at + kInGain)));
        out.push_back(CM_MCS_POLARITY(id, byte(ch), img.U16(at + kInPolarity)));
        out.push_back(CM_MCS_CMD(id, code::kLink, byte(ch), byte(img.U16(at + kInLinkMask))));
    }
    for (int ch = kInputs; ch < kChannels; ++ch) {
        const std::size_t at = OutputAt(ch - kInputs);
        const Crossover x = img.CrossoverOf(ch);
        out.push_back(CM_MCS_CHANNEL_NAME(id, byte(ch), nameOf(ch)));
        out.push_back(CM_MCS_MATRIX(id, byte(ch), img.U16(at + kOutRouteMask)));
        out.push_back(CM_MCS_HIGH_PASS(id, byte(ch), x.hpfFreq, x.hpfSlope));
        out.push_back(CM_MCS_LOW_PASS(id, byte(ch), x.lpfFreq, x.lpfSlope));
        out.push_back(CM_MCS_COMP(id, byte(ch), img.Comp(ch)));
        out.push_back(CM_MCS_GAIN(id, byte(ch), img.U16(at + kOutGain)));
        out.push_back(CM_MCS_POLARITY(id, byte(ch), img.U16(at + kOutPolarity)));
        out.push_back(CM_MCS_DELAY(id, byte(ch), img.U16(at + kOutDelay)));
        out.push_back(CM_MCS_CMD(id, code::kLink, byte(ch), byte(img.U16(at + kOutLinkMask))));
    }
    for (int ch = 0; ch < kInputs; ++ch)
        out.push_back(CM_MCS_MUTE(id, byte(ch), (img.U16(kInputMuteMask) >> ch) & 1u));
    for (int ch = kInputs; ch < kChannels; ++ch)
        out.push_back(CM_MCS_MUTE(id, byte(ch), (img.U16(kOutputMuteMask) >> SidePos(ch)) & 1u));
    for (int ch = kInputs; ch < kChannels; ++ch) {
        const unsigned bypass = img.U16(kBandBypassMask + 2 * static_cast<std::size_t>(SidePos(ch)));
        for (int b = 0; b < kBands; ++b) {
            out.push_back(CM_MCS_PEQ(id, byte(ch), byte(b), img.Band(ch, b), (bypass >> b) & 1u));
            out.push_back(CM_MCS_CMD(id, code::kPoll));
        }
    }
    return out;
}

PresetImage UnitFile::Image(int k) const {
    PresetImage img;
    const Record& r = records.at(static_cast<std::size_t>(k));
    std::copy(r.begin() + 1, r.end(), img.bytes().begin());
    return img;
}

int UnitFile::StoredCount() const {
    int n = 0;
    for (int k = 0; k < kPresetSlots; ++k) n += Carries(k) ? 1 : 0;
    return n;
}

Bytes BuildUnitFile(std::span<const std::uint8_t, kEepromHeaderSize> header,
                    std::span<const std::uint8_t, kPresetSlots> slotUsed,
                    std::span<const StoredPreset, kPresetSlots> stored) {
    Bytes out;
    out.reserve(kUnitFileSize);
    AppendMagic(out);
    out.insert(out.end(), header.begin(), header.end());
    for (std::size_t k = 0; k < kPresetSlots; ++k) {
        if (slotUsed[k] == 1) {
            out.push_back(stored[k].slot);
            const auto& img = stored[k].image.bytes();
            out.insert(out.end(), img.begin(), img.begin() + (kRecordSize - 1));
        } else {
            out.insert(out.end(), kRecordSize, kEmptyRecordByte);
        }
        out.push_back(kCr);
        out.push_back(kLf);
    }
    return out;
}

std::optional<UnitFile> ParseUnitFile(std::span<const std::uint8_t> file) {
    if (file.size() < kUnitFileMinSize || !HasMagic(file)) return std::nullopt;
    UnitFile unit;
    std::copy_n(file.begin() + kHeaderAt, kEepromHeaderSize, unit.header.begin());
    for (std::size_t k = 0; k < kPresetSlots; ++k) {
        Record& r = unit.records[k];
        const std::size_t at = kRecordsAt + kRecordStride * k;
        const std::size_t have = std::min(kRecordSize, file.size() - std::min(file.size(), at));
        std::fill(r.begin(), r.end(), kEmptyRecordByte);
        if (have < kRecordSize) {
            // A cut record that shows the stored mark was a preset: writing what is left of it would
            // put a partial preset into the unit, so the whole file is refused. Without the mark it
            // was an empty slot.
            if (have >= 2 && file[at + 1] == kStoredMarkValue) return std::nullopt;
            continue;
        }
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), kRecordSize, r.begin());
        if (!unit.Carries(static_cast<int>(k))) continue;
        // The download writes every block of record k into the slot its first byte names, so that
        // byte must name slot k itself.
        if (r[0] != k + 1 || !StoredImageInRange(unit.Image(static_cast<int>(k)))) return std::nullopt;
    }
    return unit;
}

}  // namespace tessaly::files
