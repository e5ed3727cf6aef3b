#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "model/file_write.h"

namespace tessaly::files {

namespace {

// Guards `fault`, which a test may set while another thread saves.
std::mutex faultMutex;
SaveFault fault;

int Fault(SaveStep step) {
    std::lock_guard lock(faultMutex);
    return fault ? fault(step) : 0;
}

QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

constexpr int kMaxLinkHops = 40;

// Folders of the system's devices and settings: a name there that does not exist is a mistyped
// device, never a file to be made.
bool UnderSystemFolder(const std::string& path) {
    for (const char* folder : {"/dev/", "/proc/", "/sys/"})
        if (path.rfind(folder, 0) == 0) return true;
    return false;
}
constexpr int kTempNameAttempts = 100;
// Keeps the name of the file being written within the longest name a folder entry may have.
constexpr std::size_t kTempNameKeep = 200;

// The name the bytes belong to behind any symbolic links; a link to nothing names the file it
// points to, which the save then makes.
int FollowLinks(std::string& path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= target.size()) return ENAMETOOLONG;
        target.resize(static_cast<std::size_t>(n));
        if (target.empty()) return ENOENT;
        if (target.front() != '/') {
            const auto slash = path.rfind('/');
            if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
        }
        path = std::move(target);
    }
    return ELOOP;
}

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (const int err = Fault(SaveStep::Write)) return err;
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The file keeps its permissions, and root saving over someone's file leaves it theirs. A file
// system without owners or modes (a memory stick) refuses these; the save goes on all the same.
void KeepModeAndOwner(int fd, const struct stat& old) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) return;
    if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) return;
}

// A new file beside the old one takes its name only once every byte of it is on the disk.
QString ReplaceRegularFile(const std::string& target, const struct stat* old,
                           std::span<const std::uint8_t> bytes) {
    const auto slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return Reason(EISDIR);

    if (const int err = Fault(SaveStep::Create)) return Reason(err);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
        temp = folder + "/." + name.substr(0, kTempNameKeep) + "." +
               std::to_string(QRandomGenerator::global()->generate()) + ".part";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Reason(errno);
    }
    if (fd < 0) return Reason(EEXIST);

    if (old) KeepModeAndOwner(fd, *old);
    int err = WriteAll(fd, bytes);
    if (!err) err = Fault(SaveStep::Sync);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err) err = Fault(SaveStep::Replace);
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return Reason(err);
    }
    // The new name itself is on the disk once the folder is; a folder that cannot be synced
    // (some file systems refuse) still holds the complete file.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// A pipe or a device takes the bytes as they come; there is no old content to keep.
QString WriteStream(const std::string& target, bool pipe, std::span<const std::uint8_t> bytes) {
    // Opening a pipe nobody reads would wait for ever.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (pipe && errno == ENXIO) return QStringLiteral("nothing reads from the pipe");
        return Reason(errno);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // A reader that goes away must fail the save, not end the program.
    sigset_t sigpipe, before, pending;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, &before);
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    int err = WriteAll(fd, bytes);
    if (err == EPIPE && !wasPending) {
        const timespec none{};
        while (sigtimedwait(&sigpipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (::close(fd) != 0 && !err) err = errno;
    return err ? Reason(err) : QString();
}

}  // namespace

bool WriteFileBytes(const QString& path, std::span<const std::uint8_t> bytes, QString* error) {
    std::string target = QFile::encodeName(path).toStdString();
    QString why;
    struct stat st {};
    bool exists = false;
    // A name that leads to a pipe or a device through the system's own links (/dev/stdout, whose
    // link names a pipe that has no path) is written through as it is named.
    if (!target.empty() && ::stat(target.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        why = WriteStream(target, S_ISFIFO(st.st_mode), bytes);
        if (!why.isEmpty() && error) *error = why;
        return why.isEmpty();
    }
    if (target.empty()) {
        why = Reason(ENOENT);
    } else if (const int err = FollowLinks(target)) {
        why = Reason(err);
    } else if (::stat(target.c_str(), &st) == 0) {
        exists = true;
    } else if (errno != ENOENT) {
        why = Reason(errno);
    }
    if (why.isEmpty()) {
        if (!exists && UnderSystemFolder(target))
            why = QStringLiteral("no such device; no file is made under /dev, /proc or /sys");
        else if (!exists || S_ISREG(st.st_mode))
            why = ReplaceRegularFile(target, exists ? &st : nullptr, bytes);
        else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
            why = WriteStream(target, S_ISFIFO(st.st_mode), bytes);
        else if (S_ISDIR(st.st_mode))
            why = Reason(EISDIR);
        else
            why = QStringLiteral("only a file, a pipe or a character device can be written");
    }
    if (!why.isEmpty() && error) *error = why;
    return why.isEmpty();
}

void SetSaveFault(SaveFault f) {
    std::lock_guard lock(faultMutex);
    fault = std::move(f);
}

}  // namespace tessaly::files
