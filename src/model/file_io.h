#pragma once
// Reading and writing the editor's files on the PC, and the name a save gives them.

#include <QString>
#include <cstddef>
#include <optional>
#include <span>

#include "model/unit_files.h"

namespace tessaly::files {

// The name a save writes: the chosen name up to the first "." followed by the kind's extension in
// all lower or all upper case, then the lower-case extension.
QString FileNameForSaving(const QString& chosen, FileKind kind);

// At most `limit` bytes from the start of the file; nothing when it cannot be opened.
std::optional<Bytes> ReadFileStart(const QString& path, std::size_t limit);
// The longest start of each kind worth reading: one byte more than a preset file tells a
// too-long one; a unit file's bytes after its last record are ignored.
inline constexpr std::size_t kPresetReadLimit = kPresetFileSize + 1;
inline constexpr std::size_t kUnitReadLimit = kUnitFileSize;

// Writes all the bytes or none: a failed save leaves an existing file as it was. A link is
// followed; a pipe or a character device is written through, and a folder or other special file
// refused (file_write.h). On failure the reason is put into `error` when given.
bool WriteFileAtomically(const QString& path, std::span<const std::uint8_t> bytes, QString* error = nullptr);

}  // namespace tessaly::files
