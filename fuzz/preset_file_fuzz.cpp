// Arbitrary bytes as a preset file. A refused file must leave nothing behind; an accepted one must
// hold only values the unit can take, give back its own bytes when saved again, and turn into the
// full apply sequence. Inputs starting with 'M' get the magic in front, so the checks behind the
// magic are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "model/unit_files.h"

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes file;
    if (size > 0 && data[0] == 'M') {
        file.assign(files::kMagic, files::kMagic + files::kMagicSize);
        file.insert(file.end(), data + 1, data + size);
    } else {
        file.assign(data, data + size);
    }
    const PresetImage base = PresetImage::Default();
    const auto program = files::ParsePresetFile(file, base);
    if (!program) return 0;
    if (file.size() != files::kPresetFileSize || !files::ProgramInRange(*program)) std::abort();
    const Bytes again = files::BuildPresetFile(*program);
    // The closing line end is not read, so only the bytes before it must come back.
    if (std::memcmp(again.data(), file.data(), files::kPresetFileSize - 2) != 0) std::abort();
    for (std::size_t i : {std::size_t{0}, std::size_t{1}})
        if (program->U8(i) != base.U8(i)) std::abort();
    for (std::size_t i = files::kProgramEnd; i < layout::kImageSize; ++i)
        if (program->U8(i) != base.U8(i)) std::abort();
    if (files::ProgramCommands(*program, 1).size() != 125) std::abort();
    return 0;
}
