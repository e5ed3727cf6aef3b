/*
 * Converts programs and whole-unit backups between memory images and file bytes, and lists the
 * commands that put a program into the unit. Both file kinds open with the same magic; each has a
 * Build function and a Parse counterpart, which checks the form and the value ranges before it
 * returns anything, and gives a reason for a refusal on request. The range checks meet in
 * ProgramFault, which walks inputs, outputs and masks and reports the first bad field. Writers,
 * readers and checks share the layout offsets, so a change to one affects the others.
 */
#include "model/unit_files.h"

#include <algorithm>
#include <cstring>
#include <string>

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
// The low bits set, one for each band: three bands would give 8 - 1 = 7, binary 111.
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

bool HasMagic(std::span<const std::uint8_t> file) {
    return file.size() >= kMagicSize && std::memcmp(file.data(), kMagic, kMagicSize) == 0;
}

void AppendMagic(Bytes& out) {
    out.insert(out.end(), kMagic, kMagic + kMagicSize);
}

std::string ChannelPath(int ch) {
    // Gives inA for channel 0 and out1 for the first output. The explicit std::string makes the
    // plus signs append; a bare literal plus a char would move the pointer instead.
    return IsInput(ch) ? std::string("in") + static_cast<char>('A' + ch)
                       : "out" + std::to_string(ch - kInputs + 1);
}

// Collects the first field found outside its range, as "path = value".
class RangeCheck {
  public:
    void Field(const std::string& path, unsigned value, unsigned lo, unsigned hi) {
        // Only the first fault is kept, so the order of the calls decides which field a refused
        // file is blamed on; an empty text means that none was found.
        if (fault_.empty() && (value < lo || value > hi)) fault_ = path + " = " + std::to_string(value);
    }
    void Field(const std::string& path, unsigned value, unsigned hi) { Field(path, value, 0, hi); }
    std::string Fault() && { return std::move(fault_); }

  private:
    std::string fault_;
};

void CheckInput(RangeCheck& r, const PresetImage& img, int in) {
    const std::size_t at = InputAt(in);
    const std::string p = ChannelPath(in);
    const GateParams g = img.Gate(in);
    r.Field(p + ".source", img.U16(at + kInSource), kMaxSource);
    r.Field(p + ".gate.attack", g.attack, kMaxAttack);
    r.Field(p + ".gate.release", g.release, kMaxRelease);
    // Hold has a lower bound too: 8 on the first input is below kMinHold and is reported as
    // "inA.gate.hold = 8".
    r.Field(p + ".gate.hold", g.hold, kMinHold, kMaxHold);
    r.Field(p + ".gate.threshold", g.threshold, kMaxGateThreshold);
    r.Field(p + ".gain", img.U16(at + kInGain), static_cast<unsigned>(kGainMax));
    r.Field(p + ".link", img.U16(at + kInLinkMask), kMaxSideMask);
}

void CheckOutput(RangeCheck& r, const PresetImage& img, int o) {
    // The layout offsets take the output's own index, the image accessors the channel index over
    // both sides, so both are kept.
    const int ch = kInputs + o;
    const std::size_t at = OutputAt(o);
    const std::string p = ChannelPath(ch);
    const Crossover x = img.CrossoverOf(ch);
    r.Field(p + ".inputs", img.U16(at + kOutRouteMask), kMaxSideMask);
    r.Field(p + ".hpf.freq", x.hpfFreq, kMaxFreqIndex);
    r.Field(p + ".lpf.freq", x.lpfFreq, kMaxFreqIndex);
    r.Field(p + ".hpf.slope", x.hpfSlope, kMaxSlope);
    r.Field(p + ".lpf.slope", x.lpfSlope, kMaxSlope);
    for (int b = 0; b < kBands; ++b) {
        const PeqBand band = img.Band(ch, b);
        const std::string bp = p + ".peq" + std::to_string(b + 1);
        r.Field(bp + ".gain", band.gain, kMaxBandGain);
        r.Field(bp + ".freq", band.freq, kMaxFreqIndex);
        r.Field(bp + ".q", band.q, kMaxQ);
        r.Field(bp + ".type", band.type, kMaxBandType);
    }
    const CompParams c = img.Comp(ch);
    r.Field(p + ".comp.ratio", c.ratio, kMaxRatio);
    r.Field(p + ".comp.knee", c.knee, kMaxKnee);
    r.Field(p + ".comp.attack", c.attack, kMaxAttack);
    r.Field(p + ".comp.release", c.release, kMinCompRelease, kMaxRelease);
    r.Field(p + ".comp.threshold", c.threshold, kMaxCompThreshold);
    r.Field(p + ".gain", img.U16(at + kOutGain), static_cast<unsigned>(kGainMax));
    r.Field(p + ".delay", img.U16(at + kOutDelay), static_cast<unsigned>(kDelayMaxSamples));
    r.Field(p + ".link", img.U16(at + kOutLinkMask), kMaxSideMask);
}

// The program's fields among image bytes 2..end-1; a word that `end` cuts is judged by its low
// byte alone.
std::string ProgramFault(const PresetImage& img, std::size_t end) {
    RangeCheck r;
    for (int i = 0; i < kInputs; ++i) CheckInput(r, img, i);
    for (int o = 0; o < kOutputs; ++o) CheckOutput(r, img, o);
    r.Field("inputs.mute", img.U16(kInputMuteMask), kMaxSideMask);
    r.Field("outputs.mute", img.U16(kOutputMuteMask), kMaxSideMask);
    for (int o = 0; o < kOutputs; ++o) {
        const std::size_t at = kBandBypassMask + 2 * static_cast<std::size_t>(o);
        // The end is exclusive and the word fills at and at + 1. With end 420 a word at 418 is
        // read whole; with end 419 its high byte lies outside, and U16 would mix in a byte that
        // the record did not supply.
        r.Field(ChannelPath(kInputs + o) + ".bypass", at + 1 < end ? img.U16(at) : img.U8(at), kMaxBandMask);
    }
    return std::move(r).Fault();
}

}  // namespace

std::string PresetFault(const PresetImage& img) {
    return ProgramFault(img, kProgramEnd);
}

// Judges an image rebuilt from a unit file's record, so the end is that of the downloaded bytes
// instead of the whole program's.
std::string RecordFault(const PresetImage& img) {
    return ProgramFault(img, kDownloadedImageBytes);
}

bool ProgramInRange(const PresetImage& img) {
    return PresetFault(img).empty();
}

Bytes BuildPresetFile(const PresetImage& image) {
    Bytes out;
    out.reserve(kPresetFileSize);
    AppendMagic(out);
    // ParsePresetFile refuses any length but kPresetFileSize, so a change to what is appended here
    // needs that constant changed too.
    out.insert(out.end(), image.bytes().begin() + kProgramFirst, image.bytes().begin() + kProgramEnd);
    out.push_back(kCr);
    out.push_back(kLf);
    return out;
}

std::optional<PresetImage> ParsePresetFile(std::span<const std::uint8_t> file, const PresetImage& base,
                                           std::string* why) {
    if (file.size() != kPresetFileSize || !HasMagic(file)) {
        if (why) *why = "not a preset file";
        return std::nullopt;
    }
    // Work goes on in a copy of base, which supplies the image bytes outside the program.
    PresetImage img = base;
    std::copy(file.begin() + kMagicSize, file.begin() + kMagicSize + (kProgramEnd - kProgramFirst),
              img.bytes().begin() + kProgramFirst);
    // The check reads fields through the image's accessors, so it can run only after the file's
    // bytes are laid over; on a fault the copy is dropped and base was never written.
    if (std::string fault = PresetFault(img); !fault.empty()) {
        if (why) *why = std::move(fault);
        return std::nullopt;
    }
    return img;
}

// The order is preset name, inputs, outputs, mutes, then the bands with a poll after each one.
// With four channels a side that is 1 + 24 + 36 + 8 = 69 commands, plus two for each band of each
// output. The link mask comes last among a channel's own settings.
std::vector<LCmd> ProgramCommands(const PresetImage& img, std::uint8_t id) {
    auto byte = [](unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); };
    auto nameOf = [&img](int ch) {
        ChannelNameBytes name{};
        // The offset kInName is added for outputs too, so this holds only while the name sits at
        // the same place in both kinds of channel.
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
        // Each output has its own two-byte word with one bit per band: 5, binary 101, marks bands
        // 0 and 2 as bypassed.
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
    // The record's first byte is the slot number and not image data, hence the + 1. Image bytes
    // that the record does not reach keep what a new PresetImage holds.
    std::copy(r.begin() + 1, r.end(), img.bytes().begin());
    return img;
}

int UnitFile::StoredCount() const {
    int n = 0;
    // The same Carries test picks the presets in SendNextStoredPreset, so the progress maximum
    // matches what a full download sends.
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
            // ParseUnitFile demands that this byte equal k + 1, so a slot marked used must have
            // been read from the unit before; an unread StoredPreset still has 0 here.
            out.push_back(stored[k].slot);
            const auto& img = stored[k].image.bytes();
            out.insert(out.end(), img.begin(), img.begin() + (kRecordSize - 1));
        } else {
            // An unused slot still takes a whole record, which keeps record k at kRecordsAt +
            // kRecordStride * k for the reader.
            out.insert(out.end(), kRecordSize, kEmptyRecordByte);
        }
        out.push_back(kCr);
        out.push_back(kLf);
    }
    return out;
}

std::optional<UnitFile> ParseUnitFile(std::span<const std::uint8_t> file, std::string* why) {
    auto refuse = [why](std::string reason) -> std::optional<UnitFile> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (file.size() < kUnitFileMinSize || !HasMagic(file)) return refuse("not a unit file");
    UnitFile unit;
    std::copy_n(file.begin() + kHeaderAt, kEepromHeaderSize, unit.header.begin());
    for (std::size_t k = 0; k < kPresetSlots; ++k) {
        Record& r = unit.records[k];
        const std::size_t at = kRecordsAt + kRecordStride * k;
        // The inner min keeps the unsigned subtraction from wrapping when the record starts past
        // the end. For a file of 1000 bytes, a start at 1200 gives 0 and a start at 900 gives 100,
        // or kRecordSize if that is smaller.
        const std::size_t have = std::min(kRecordSize, file.size() - std::min(file.size(), at));
        const std::string slot = "U" + std::string(k < 9 ? "0" : "") + std::to_string(k + 1);
        // Filled first, so that a record missing from the file, or cut without the stored mark, is
        // left as an empty slot.
        std::fill(r.begin(), r.end(), kEmptyRecordByte);
        if (have == 0) continue;
        // Line ends and records of these two forms are what every writer of unit files puts there:
        // a file without them is some other file behind the right magic, whose header and records
        // must not reach the unit. The line end of a cut last record may be missing.
        for (std::size_t i = 0; i < 2 && at + kRecordSize + i < file.size(); ++i)
            if (file[at + kRecordSize + i] != (i == 0 ? kCr : kLf)) return refuse(slot + " has no line end");
        const auto present = file.subspan(at, have);
        const bool empty =
            std::all_of(present.begin(), present.end(), [](std::uint8_t b) { return b == kEmptyRecordByte; });
        // A record that is not empty is a preset of the slot its first byte names, and the download
        // writes every block of a preset into that slot, so that byte must name slot k itself.
        if (!empty && present[0] != k + 1) return refuse(slot + " names slot " + std::to_string(present[0]));
        if (have < kRecordSize) {
            // A cut record that shows the stored mark was a preset: writing what is left of it would
            // put a partial preset into the unit, so the whole file is refused. Without the mark it
            // was an empty slot.
            if (have >= 2 && file[at + 1] == kStoredMarkValue) return refuse(slot + " is cut short");
            continue;
        }
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), kRecordSize, r.begin());
        // The download skips a record that carries no preset, so its values are not judged.
        if (!unit.Carries(static_cast<int>(k))) continue;
        if (std::string fault = RecordFault(unit.Image(static_cast<int>(k))); !fault.empty())
            return refuse(slot + " " + fault);
    }
    return unit;
}

}  // namespace tessaly::files
