#pragma once
// The worker thread of one open link: it waits on the device, the transmit wake-up and the stop
// request with the core's deadline, feeds received bytes and time-outs to the TransportCore, and
// reaches the owner through an OwnerChannel. Device-specific work (opening, reading, writing) sits
// behind LinkDevice, so the serial driver and later the USB and network drivers share this loop.
//
// Lifetime: the engine holds a LinkWorker through a shared pointer and so does the running thread.
// Close() waits a bounded time for the thread; a thread that does not end in time keeps everything
// it uses alive and releases it when it finally returns.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "link/owner_channel.h"
#include "link/transport_core.h"

namespace tessaly {

inline constexpr std::chrono::milliseconds kCloseWait{5000};

class LinkDevice {
  public:
    enum class ReadStatus { Ok, Gone };
    // One descriptor the worker waits on for the device, and what the wait found.
    struct Wait {
        int fd = -1;
        bool write = false;  // room to write is waited for as well
        bool readable = false;
        bool writable = false;
        bool failed = false;  // an error or a hang-up
    };
    static constexpr std::size_t kMaxWaits = 4;

    virtual ~LinkDevice() = default;
    // Called on the owner's thread before the worker starts: the worker's wake-up may be used from
    // any thread, and its traffic lines reach the owner in order with the frames it delivers.
    virtual void Started(CoreLink& worker) { (void)worker; }
    // Descriptor polled for input; -1 when the device has none.
    virtual int InputFd() const { return -1; }
    // Appends every byte waiting now, in arrival order.
    virtual ReadStatus ReadAvailable(Bytes& out) {
        (void)out;
        return ReadStatus::Ok;
    }
    // Starts writing; the worker does not wait for the bytes to leave.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    // Bytes accepted by Write() that the device could not take yet.
    virtual bool WritePending() const { return false; }
    virtual void ContinueWrite() {}
    // Drops everything unsent and unread.
    virtual void Purge() {}
    // Write() never blocks, so the owner's thread may write a frame itself while the worker waits:
    // a frame sent on an idle link then leaves without waiting for the worker to wake.
    virtual bool WritesFromOwner() const { return false; }
    // After such a write: the worker must wait on something it did not wait on before (room for
    // the unwritten rest, a new connection), so it has to be woken after all.
    virtual bool NeedsNewWait() const { return WritePending(); }

    // What the worker waits on, at most kMaxWaits; by default InputFd(), and room to write while a
    // write is pending. Asked before every wait.
    virtual std::size_t Waits(std::span<Wait> waits);
    // After every wait, with what it found: by default the pending write goes on when there is
    // room, and ReadAvailable() runs when the descriptor has input or failed, a failure making the
    // device Gone. Received bytes are appended to `out`.
    virtual ReadStatus Ready(std::span<const Wait> waits, Bytes& out);
};

class LinkWorker final : public CoreLink, public std::enable_shared_from_this<LinkWorker> {
  public:
    LinkWorker(LinkKind kind, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);
    ~LinkWorker() override;

    std::uint64_t EngineId() const { return engineId_; }
    TransportCore& Core() { return core_; }
    const TransportCore& Core() const { return core_; }

    // Opens the core and starts the thread on `device`. False when already started or when the
    // thread cannot be started.
    bool Start(std::unique_ptr<LinkDevice> device);
    // Owner thread: stop the poll, drop the queue, stop the thread within `wait`; error 5 when it
    // did not end in time. Safe to call from inside the owner's frame handler.
    void Close(std::chrono::milliseconds wait = kCloseWait);
    // True from Start() until Close() or until the thread ended on a device failure.
    bool IsOpen() const { return core_.IsOpen(); }

    // CoreLink
    void WriteToLink(std::span<const std::uint8_t> bytes) override;
    bool DeliverFrame(const Bytes& frame, const std::function<void()>& next) override;
    bool HandOver(const Bytes& frame, const std::function<void()>& next) override;
    void ReportError(int code, int info) override;
    void TrafficLine(std::string line) override;
    void WakeWorker() override;
    void FrameWaiting() override;

  private:
    void Run();
    // What the next wait is on and until when, taken from the device and the core.
    void PlanWait();
    // Back from a wait with a frame handed over: waits until the owner has handled it and takes
    // the next step if the owner did not.
    void FinishHandOver(std::unique_lock<std::mutex>& turn);

    const std::uint64_t engineId_;
    SteadyLinkClock clock_;
    std::unique_ptr<LinkDevice> device_;
    OwnerChannel channel_;
    TransportCore core_;
    int wakeFd_ = -1;  // eventfd: transmit and stop requests
    // The worker's turn: the worker holds it except while it waits, on the device or for the owner
    // to handle a frame, and the device and the core's worker side are used only by its holder (or
    // by the owner's thread taking the worker's next step inside a delivery). The owner's thread
    // only ever tries it, so a frame handler that sends never waits for the worker that is
    // delivering to it.
    std::mutex turn_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Worker thread only: the next wait, planned before a hand-over gives the core and the device
    // to the owner's thread until the handling is over.
    std::array<LinkDevice::Wait, LinkDevice::kMaxWaits> waits_{};
    std::size_t waitCount_ = 0;
    LinkTime wakeAt_{};
    std::shared_ptr<OwnerChannel::Delivery> handedOver_;
    std::function<void()> handedNext_;
    std::mutex endMutex_;  // guards ended_
    std::condition_variable endChanged_;
    bool ended_ = false;
    bool started_ = false;  // owner thread only
};

}  // namespace tessaly
