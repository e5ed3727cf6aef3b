#pragma once
// Putting bytes into a file of the PC's file system: the one place that knows how the system writes
// a file safely. One implementation per platform (file_write_posix.cpp).

#include <QString>
#include <cstdint>
#include <functional>
#include <span>

namespace tessaly::files {

// Writes `bytes` as the whole content of `path`.
// - A regular file, or a name nothing has yet: the bytes go into a new file in the same folder,
//   every byte written, flushed and synced to the disk, which then takes the name in one step. Until
//   then the old file stays as it was; after a failure it is still byte for byte the same. An
//   existing file keeps its permissions.
// - A symbolic link is followed: the file it points to gets the bytes and the link stays a link.
// - A pipe or a character device is written through as a stream; a pipe needs a reader already.
// - Anything else (a folder, a socket, a block device) is refused, and so is a name under /dev,
//   /proc or /sys that does not exist: a mistyped device never becomes a file there.
// False on failure, with the reason in `error` when given.
bool WriteFileBytes(const QString& path, std::span<const std::uint8_t> bytes, QString* error);

// The steps of a save in which the system can refuse, for tests that make one of them fail.
enum class SaveStep { Create, Write, Sync, Replace };
// Asked before each step of every later save: a result other than 0 fails that step with this
// system error number. An empty function removes the fault.
using SaveFault = std::function<int(SaveStep)>;
void SetSaveFault(SaveFault fault);

}  // namespace tessaly::files
