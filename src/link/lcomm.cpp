#include "link/lcomm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace tessaly {

namespace {

std::optional<speed_t> SpeedFor(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return std::nullopt;
    }
}

// The serial driver: a tty in raw mode, read and written without blocking.
class LComm final : public LinkDevice {
  public:
    explicit LComm(int fd) : fd_(fd) {}
    ~LComm() override {
        tcflush(fd_, TCIOFLUSH);
        ::close(fd_);  // also drops the flock
    }

    int InputFd() const override { return fd_; }

    ReadStatus ReadAvailable(Bytes& out) override {
        std::uint8_t chunk[512];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                out.insert(out.end(), chunk, chunk + n);
                continue;
            }
            // A raw tty with VMIN = VTIME = 0 reads 0 when it is drained; a port that went away
            // shows as an error here or as a hang-up in the wait.
            if (n == 0) return ReadStatus::Ok;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStatus::Ok;
            return ReadStatus::Gone;
        }
    }

    void Write(std::span<const std::uint8_t> bytes) override {
        unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
        ContinueWrite();
    }

    bool WritePending() const override { return !unsent_.empty(); }
    // The port is non-blocking: what it cannot take now waits in unsent_.
    bool WritesFromOwner() const override { return true; }

    void ContinueWrite() override {
        while (!unsent_.empty()) {
            const ssize_t n = ::write(fd_, unsent_.data(), unsent_.size());
            if (n > 0) {
                unsent_.erase(unsent_.begin(), unsent_.begin() + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // poll() says when
            unsent_.clear();  // a failed port is reported by the wait, not here
            return;
        }
    }

    void Purge() override {
        unsent_.clear();
        tcflush(fd_, TCIOFLUSH);
    }

  private:
    const int fd_;
    Bytes unsent_;
};

thread_local int lastOpenError = 0;

std::string DevicePath(const std::string& port) {
    return port.find('/') == std::string::npos ? "/dev/" + port : port;
}

}  // namespace

std::unique_ptr<LinkDevice> OpenTty(const std::string& port, int baud, int byteSize, Parity parity,
                                    StopBits stopBits) {
    lastOpenError = 0;
    const std::optional<speed_t> speed = SpeedFor(baud);
    if (!speed || byteSize < 5 || byteSize > 8 || stopBits == StopBits::OnePointFive) return nullptr;
    const int fd = ::open(DevicePath(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastOpenError = errno;
        return nullptr;
    }
    auto fail = [fd] {
        ::close(fd);
        return nullptr;
    };
    // Exclusive: another editor holding the port fails the lock; TIOCEXCL keeps out other
    // programs that open it afterwards.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lastOpenError = EBUSY;
        return fail();
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return fail();
    // The frames are binary: no echo, no line editing, no CR/LF translation and no XON/XOFF
    // (codes 17 and 19 are XON and XOFF). Hardware flow control stays as the system had it.
    const tcflag_t rtscts = tio.c_cflag & CRTSCTS;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | rtscts;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[byteSize - 5];
    switch (parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (stopBits == StopBits::Two) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return fail();
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail();
    ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<LComm>(fd);
}

int LastTtyOpenError() {
    return lastOpenError;
}

LCommProc::LCommProc(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : WorkerEngine(LinkKind::Serial, ownerContext, owner, deviceId) {}

bool LCommProc::Open(const std::string& port, int baud, int byteSize, Parity parity, StopBits stopBits) {
    if (baud < kMinBaud || baud > kMaxBaud || byteSize < 5 || byteSize > 8 || Used()) return false;
    return StartOn(OpenTty(port, baud, byteSize, parity, stopBits));
}

}  // namespace tessaly
