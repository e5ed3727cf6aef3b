#include "link/lusb.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

namespace tessaly {

// Received blocks waiting for the worker; the eventfd wakes it.
class UsbInbox {
  public:
    UsbInbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~UsbInbox() {
        if (fd_ >= 0) ::close(fd_);
    }
    UsbInbox(const UsbInbox&) = delete;
    UsbInbox& operator=(const UsbInbox&) = delete;

    int Fd() const { return fd_; }

    // Blocks that arrive before the worker took the last one are kept behind it, not written over.
    void Put(std::span<const std::uint8_t> bytes) {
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

class UsbLinkDevice final : public LinkDevice {
  public:
    UsbLinkDevice(UsbPort& port, std::shared_ptr<UsbInbox> inbox) : port_(port), inbox_(std::move(inbox)) {}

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

LUsb::LUsb(UsbPort& port, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : WorkerEngine(LinkKind::Usb, ownerContext, owner, deviceId),
      port_(port),
      inbox_(std::make_shared<UsbInbox>()) {}

LUsb::~LUsb() {
    LUsb::Close();
}

bool LUsb::Open() {
    if (Used() || inbox_->Fd() < 0) return false;
    port_.Attach(this);
    if (StartOn(std::make_unique<UsbLinkDevice>(port_, inbox_))) return true;
    port_.Detach(this);
    return false;
}

void LUsb::Close() {
    WorkerEngine::Close();
    port_.Detach(this);
}

void LUsb::OnData(std::span<const std::uint8_t> bytes) {
    if (IsOpen()) inbox_->Put(bytes);
}

void LUsb::SetTrafficLog(bool on) {
    WorkerEngine::SetTrafficLog(on);
    port_.SetTrafficLog(on);
}

LUsbProc::LUsbProc(UsbPort& port, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : LUsb(port, ownerContext, owner, deviceId) {}

}  // namespace tessaly
