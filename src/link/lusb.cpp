#include "link/lusb.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

namespace tessaly {

// Received frames waiting for the worker; the eventfd wakes it.
class UsbInbox final : public UsbReceiver {
  public:
    UsbInbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~UsbInbox() override {
        if (fd_ >= 0) ::close(fd_);
    }
    UsbInbox(const UsbInbox&) = delete;
    UsbInbox& operator=(const UsbInbox&) = delete;

    int Fd() const { return fd_; }

    // Frames that arrive before the worker took the last one are kept behind it, not written over.
    void Received(std::span<const std::uint8_t> bytes) override {
        {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
    }

    void Take(Bytes& out) {
        std::uint64_t n;
        while (::read(fd_, &n, sizeof n) > 0) {
        }
        std::lock_guard lock(mutex_);
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        bytes_.clear();
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        bytes_.clear();
    }

  private:
    const int fd_;
    std::mutex mutex_;  // guards bytes_
    Bytes bytes_;
};

namespace {

// The USB driver: the worker waits on the inbox and writes through the port.
class LUsb final : public LinkDevice {
  public:
    LUsb(UsbPort& port, std::shared_ptr<UsbInbox> inbox) : port_(port), inbox_(std::move(inbox)) {}

    int InputFd() const override { return inbox_->Fd(); }
    ReadStatus ReadAvailable(Bytes& out) override {
        inbox_->Take(out);
        return ReadStatus::Ok;
    }
    void Write(std::span<const std::uint8_t> bytes) override { port_.UsbWrite(bytes.data(), bytes.size()); }
    void Purge() override { inbox_->Clear(); }

  private:
    UsbPort& port_;
    const std::shared_ptr<UsbInbox> inbox_;
};

}  // namespace

LUsbProc::LUsbProc(UsbPort& port, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : WorkerEngine(LinkKind::Usb, ownerContext, owner, deviceId),
      port_(port),
      inbox_(std::make_shared<UsbInbox>()) {}

LUsbProc::~LUsbProc() {
    LUsbProc::Close();
}

bool LUsbProc::Open() {
    if (Used() || inbox_->Fd() < 0) return false;
    port_.Attach(inbox_);
    if (StartOn(std::make_unique<LUsb>(port_, inbox_))) return true;
    port_.Detach(inbox_.get());
    return false;
}

void LUsbProc::Close() {
    // Detached first: no frame reaches the inbox once the worker has purged it.
    port_.Detach(inbox_.get());
    WorkerEngine::Close();
}

void LUsbProc::SetTrafficLog(bool on) {
    WorkerEngine::SetTrafficLog(on);
    port_.SetTrafficLog(on);
}

}  // namespace tessaly
