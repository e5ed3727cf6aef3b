#pragma once
// The two files the editor keeps on the PC, as bytes: a preset file holds one program (image bytes
// 2..419), a unit file holds the unit's EEPROM header and its 30 preset slots. Both are outside
// input: a file is accepted only when its size and magic are right and every value it sends to the
// unit lies within the range the unit holds. A writer checks what it writes by the same rule, so
// that no file is written that its own loader would refuse. Plain C++; reading and writing the
// files is in file_io.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/frame.h"
#include "model/commands.h"
#include "model/preset_image.h"
#include "model/unit_control.h"

namespace tessaly::files {

inline constexpr char kMagic[] = "***TESSALYV010**";
inline constexpr std::size_t kMagicSize = 16;

// Preset file: magic, image bytes 2..419, CR LF.
inline constexpr std::size_t kPresetFileSize = 436;
inline constexpr std::size_t kProgramFirst = layout::kPresetName;  // image byte 2
inline constexpr std::size_t kProgramEnd = layout::kToneMode;      // image byte 420, not stored
inline constexpr std::size_t kImageToFile = kMagicSize - kProgramFirst;

// Unit file: magic, 34 header bytes, then per slot a 430-byte record and CR LF.
inline constexpr std::size_t kHeaderAt = kMagicSize;
inline constexpr std::size_t kRecordsAt = kHeaderAt + kEepromHeaderSize;  // 50
inline constexpr std::size_t kRecordSize = 430;
inline constexpr std::size_t kRecordStride = kRecordSize + 2;
inline constexpr std::size_t kUnitFileSize = kRecordsAt + kRecordStride * kPresetSlots;  // 13010
inline constexpr std::size_t kUnitFileMinSize = 12950;
inline constexpr std::uint8_t kEmptyRecordByte = 100;
inline constexpr std::uint8_t kStoredMarkValue = 0xFF;

enum class FileKind { Preset, Unit };

// The 436 bytes of a preset file of this image.
Bytes BuildPresetFile(const PresetImage& image);

// The program a preset file carries: image bytes 2..419 from the file, the rest from `base`.
// Nothing when the file must be refused: wrong size or magic, or a value out of range; the reason
// then goes into `why` when given.
std::optional<PresetImage> ParsePresetFile(std::span<const std::uint8_t> file, const PresetImage& base,
                                           std::string* why = nullptr);

// The commands that put a program into the unit, in the order of opening a preset file: the preset
// name, each input's six, each output's nine, eight mutes, then per output seven bands each with a
// poll behind it (125 commands). All go in append mode so that none replaces another.
std::vector<LCmd> ProgramCommands(const PresetImage& image, std::uint8_t id);

using Record = std::array<std::uint8_t, kRecordSize>;

struct UnitFile {
    std::array<std::uint8_t, kEepromHeaderSize> header{};
    std::array<Record, kPresetSlots> records{};

    // Record k holds a preset when its image's stored mark is set.
    bool Carries(int k) const { return records.at(static_cast<std::size_t>(k))[1] == kStoredMarkValue; }
    int SlotNumber(int k) const { return records.at(static_cast<std::size_t>(k))[0]; }
    // Record bytes 1..429 as image bytes 0..428; image byte 429 is not in the file and reads 0.
    PresetImage Image(int k) const;
    int StoredCount() const;
};

// The bytes of a unit file: a slot's record when it is used, else 430 bytes of 100.
Bytes BuildUnitFile(std::span<const std::uint8_t, kEepromHeaderSize> header,
                    std::span<const std::uint8_t, kPresetSlots> slotUsed,
                    std::span<const StoredPreset, kPresetSlots> stored);

// Nothing when the file is shorter than 12 950 bytes, has another magic, lacks the CR LF after a
// record, holds a record that is neither 430 bytes of 100 nor one of its own slot, or a preset
// record that the unit could not hold: a value out of range, or cut short by the end of the file.
// A record without the stored mark, whole or cut, is an empty slot. Bytes after the 30th record
// are ignored. The reason for a refusal goes into `why` when given.
std::optional<UnitFile> ParseUnitFile(std::span<const std::uint8_t> file, std::string* why = nullptr);

// A download writes image bytes 0..418 of each stored preset; the rest of a record stays in the file.
inline constexpr std::size_t kDownloadedImageBytes = kBlockSize * (kBlockCount - 1) + kLastBlockWriteSize;

// The first field outside the range the unit holds, as "path = value" (e.g. "inC.gate.hold = 5"),
// or empty. PresetFault looks at the fields a preset file's apply order sends (image bytes 2..419),
// RecordFault at those among the image bytes a download writes: the test signal, delay unit,
// working status and equaliser bypass behind them never reach the unit from a file.
std::string PresetFault(const PresetImage& image);
std::string RecordFault(const PresetImage& image);
bool ProgramInRange(const PresetImage& image);

}  // namespace tessaly::files
