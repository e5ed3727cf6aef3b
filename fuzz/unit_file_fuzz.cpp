// Arbitrary bytes as a unit file. Two ways in: the input as the whole file (with the magic put in
// front when it starts with 'M'), or, when it starts with 'P', a complete file of two stored presets
// patched at the offsets the input names, cut to a length the input names, so that damaged records,
// slot numbers and cut points all get tried. An accepted file may only carry whole presets that the
// unit can hold, each in its own slot, and has the line ends and empty records of the format.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "model/unit_files.h"

using namespace tessaly;

namespace {

Bytes TwoPresetFile() {
    std::array<std::uint8_t, unit::kEepromHeaderSize> header{};
    std::array<std::uint8_t, kPresetSlots> used{};
    std::array<StoredPreset, kPresetSlots> stored{};
    for (int k : {3, 29}) {
        used[static_cast<std::size_t>(k)] = 1;
        stored[static_cast<std::size_t>(k)].slot = static_cast<std::uint8_t>(k + 1);
        stored[static_cast<std::size_t>(k)].image = PresetImage::Default();
        stored[static_cast<std::size_t>(k)].image.SetU8(layout::kStoredMark, 0xFF);
    }
    return files::BuildUnitFile(header, used, stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes file;
    if (size >= 3 && data[0] == 'P') {
        static const Bytes base = TwoPresetFile();
        file = base;
        const std::size_t cut = (static_cast<std::size_t>(data[1]) << 8 | data[2]) % (file.size() + 1);
        for (std::size_t i = 3; i + 2 < size; i += 3) {
            const std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) * 2 % file.size();
            file[at] = data[i + 2];
        }
        file.resize(file.size() - cut / 64);
    } else if (size > 0 && data[0] == 'M') {
        file.assign(files::kMagic, files::kMagic + files::kMagicSize);
        file.insert(file.end(), data + 1, data + size);
    } else {
        file.assign(data, data + size);
    }
    const auto unit = files::ParseUnitFile(file);
    if (!unit) return 0;
    if (file.size() < files::kUnitFileMinSize) std::abort();
    int carried = 0;
    for (int k = 0; k < kPresetSlots; ++k) {
        const std::size_t at = files::kRecordsAt + files::kRecordStride * static_cast<std::size_t>(k);
        if (at + files::kRecordSize < file.size() && file[at + files::kRecordSize] != '\r') std::abort();
        if (at + files::kRecordSize + 1 < file.size() && file[at + files::kRecordSize + 1] != '\n')
            std::abort();
        if (at < file.size() && file[at] != k + 1)
            for (std::size_t i = at; i < std::min(file.size(), at + files::kRecordSize); ++i)
                if (file[i] != files::kEmptyRecordByte) std::abort();
        if (!unit->Carries(k)) continue;
        ++carried;
        const std::size_t end =
            files::kRecordsAt + files::kRecordStride * static_cast<std::size_t>(k) + files::kRecordSize;
        if (end > file.size() || unit->SlotNumber(k) != k + 1 || !files::RecordFault(unit->Image(k)).empty())
            std::abort();
    }
    if (carried != unit->StoredCount()) std::abort();
    return 0;
}
