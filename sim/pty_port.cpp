/*
 * Opens a pseudo-terminal pair in raw mode and moves bytes through its master end without blocking
 * the event loop. Incoming bytes are drained when the read notifier fires and emitted as one
 * block. Outgoing bytes join unsent_ and leave at once as far as the kernel takes them; the write
 * notifier sends the rest later. Write does nothing while master_ is negative, and an Open that
 * fails midway undoes itself through Close.
 */
#include "sim/pty_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessaly::sim {

namespace {
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kPathMax = 128;

QString Errno(const char* what) {
    return QStringLiteral("%1: %2").arg(what, std::strerror(errno));
}
}  // namespace

PtyPort::PtyPort(QObject* parent) : QObject(parent) {}

PtyPort::~PtyPort() {
    Close();
}

bool PtyPort::Open(QString* error) {
    auto fail = [&](const char* what) {
        // The message is built before Close, whose system calls may overwrite errno.
        if (error) *error = Errno(what);
        Close();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return fail("posix_openpt");
    // OnReadable reads until the call fails with EAGAIN; on a blocking descriptor that last read
    // would hang the thread.
    if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) < 0 ||
        ::fcntl(master_, F_SETFD, FD_CLOEXEC) < 0)
        return fail("fcntl");
    if (::grantpt(master_) < 0) return fail("grantpt");
    if (::unlockpt(master_) < 0) return fail("unlockpt");
    char path[kPathMax] = {};
    if (::ptsname_r(master_, path, sizeof path) != 0) return fail("ptsname_r");
    slavePath_ = QString::fromLocal8Bit(path);

    slave_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return fail("open slave");
    termios tio{};
    if (::tcgetattr(slave_, &tio) < 0) return fail("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slave_, TCSANOW, &tio) < 0) return fail("tcsetattr");

    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PtyPort::OnReadable);
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    // A terminal can nearly always take bytes, so this notifier would fire constantly if it were
    // enabled with nothing to send.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyPort::OnWritable);
    return true;
}

void PtyPort::Close() {
    // The notifiers go before the descriptors they watch are closed. The resets below make a
    // second Close harmless.
    delete readNotifier_;
    delete writeNotifier_;
    readNotifier_ = writeNotifier_ = nullptr;
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

void PtyPort::OnReadable() {
    QByteArray got;
    char buf[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: drained
    }
    if (!got.isEmpty()) emit Received(got);
}

void PtyPort::Write(const std::uint8_t* data, std::size_t size) {
    if (master_ < 0) return;
    unsent_.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    OnWritable();
}

void PtyPort::OnWritable() {
    while (!unsent_.isEmpty()) {
        const ssize_t n = ::write(master_, unsent_.constData(), static_cast<std::size_t>(unsent_.size()));
        if (n > 0) {
            // A write may be partial: with 100 bytes queued and 60 taken, the loop tries again
            // with the remaining 40.
            unsent_.remove(0, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    writeNotifier_->setEnabled(!unsent_.isEmpty());
}

}  // namespace tessaly::sim
