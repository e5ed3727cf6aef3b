/*
 * Keeps a list of pretend HID devices, each of which one holder at a time can reserve. A report
 * written to a reserved device is recorded and passed to its responder; the answers join the
 * device's queue, and the device's own thread hands them to the sink. Each device's mutex guards
 * its queue and flags, while the controller's guards the recorded writes; a write takes the
 * device's first, then the controller's. The slot list has no lock, so plugging, enumerating,
 * reserving and releasing belong on one thread.
 */
#include "sim/sim_hid.h"

#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "link/usb_port.h"

namespace tessaly::sim {

class FakeHidController::Device final : public HidDevice {
  public:
    Device(FakeHidController& owner, HidDeviceInfo info, int reportLength, Responder responder,
           HidReportSink& sink)
        : owner_(owner),
          info_(std::move(info)),
          reportLength_(reportLength),
          responder_(std::move(responder)),
          sink_(sink),
          reader_([this] { Read(); }) {}
    ~Device() override { MarkReleased(); }

    const HidDeviceInfo& Info() const override { return info_; }
    int OutputReportLength() const override { return reportLength_; }

    bool WriteReport(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(mutex_);
        if (released_) {
            owner_.writesToReleased_.fetch_add(1);
            return false;
        }
        if (gone_) return false;  // pulled out before its owner heard of it: the write fails
        owner_.Record(info_.path, report);
        // The responder runs with mutex_ held, hence QueueLocked rather than Queue. A responder
        // that sent an input report to this same device would deadlock.
        if (responder_)
            for (Bytes& data : responder_(report)) QueueLocked({0, std::move(data), {}});
        return true;
    }

    void Queue(int reportId, Bytes data, std::optional<std::string> failure) {
        std::lock_guard lock(mutex_);
        QueueLocked({reportId, std::move(data), std::move(failure)});
    }

    // Waits for a write under way, and for the reading thread, which hands over nothing after.
    void MarkReleased() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        arrived_.notify_all();
        // The join waits for a sink call in progress, so a release from inside the sink would have
        // the thread wait for itself. After the first join joinable() is false, which lets the
        // destructor follow an explicit release.
        if (reader_.joinable()) reader_.join();
    }
    // Waits for a write under way; what has not been read yet is lost with the device.
    void MarkGone() {
        std::lock_guard lock(mutex_);
        gone_ = true;
        inputs_.clear();
    }

  private:
    struct Input {
        int reportId;
        Bytes data;
        std::optional<std::string> failure;
    };

    void QueueLocked(Input input) {
        // The caller holds mutex_. Input for a released, removed or failed device is dropped
        // silently.
        if (released_ || gone_ || failed_) return;
        inputs_.push_back(std::move(input));
        arrived_.notify_all();
    }

    void Read() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Release wins over waiting input: whatever is still queued then is not delivered. A
            // device that was pulled out leaves its thread waiting here until it is released.
            arrived_.wait(lock, [this] { return released_ || !inputs_.empty(); });
            if (released_) return;
            Input input = std::move(inputs_.front());
            inputs_.pop_front();
            // Set when the failure is taken off the queue, not when it is queued, so input ahead
            // of it is still delivered first.
            failed_ = input.failure.has_value();
            // The sink is called unlocked, so it can write to the device from its callback without
            // deadlocking on mutex_.
            lock.unlock();
            if (input.failure)
                sink_.ReadFailed(*input.failure);
            else
                sink_.InputReport(input.reportId, input.data);
            lock.lock();
        }
    }

    FakeHidController& owner_;
    const HidDeviceInfo info_;
    const int reportLength_;
    const Responder responder_;
    HidReportSink& sink_;
    std::mutex mutex_;  // a write against the release; guards the state below
    std::condition_variable arrived_;
    std::deque<Input> inputs_;  // waiting for the reading thread
    bool released_ = false;
    bool gone_ = false;
    bool failed_ = false;  // a read failed: nothing follows
    std::thread reader_;   // last: starts once the rest is set up
};

FakeHidController::FakeHidController(QObject* parent) : HidController(parent) {}

FakeHidController::~FakeHidController() {
    for (Slot& s : slots_)
        if (s.reserved) s.reserved->MarkReleased();
}

std::string FakeHidController::Plug(UsbId id, int outputReportLength, Responder responder,
                                    std::string serial) {
    // Numbers are not reused: the first device is /fake/hidraw0, and plugging it in again after a
    // removal gives it a new path.
    const std::string path = "/fake/hidraw" + std::to_string(nextNumber_++);
    slots_.push_back({{path, id, std::move(serial)}, outputReportLength, std::move(responder), nullptr});
    emit deviceChange();
    return path;
}

void FakeHidController::Unplug(const std::string& path) {
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->info.path != path) continue;
        if (it->reserved) it->reserved->MarkGone();
        // Copied because erase destroys the slot. The signals follow the erase so that a listener
        // that enumerates no longer finds the device.
        const HidDeviceInfo info = it->info;
        slots_.erase(it);
        emit deviceUnplug(QString::fromStdString(info.path), info.id.vendorId, info.id.productId);
        emit deviceChange();
        return;
    }
}

std::shared_ptr<FakeHidController::Device> FakeHidController::ReservedAt(const std::string& path) const {
    for (const Slot& s : slots_)
        if (s.info.path == path) return s.reserved;
    return nullptr;
}

void FakeHidController::SendInputReport(const std::string& path, int reportId, const Bytes& data) {
    if (const auto device = ReservedAt(path)) device->Queue(reportId, data, std::nullopt);
}

void FakeHidController::FailRead(const std::string& path, const QString& text) {
    if (const auto device = ReservedAt(path)) device->Queue(0, {}, text.toStdString());
}

std::vector<FakeHidController::Written> FakeHidController::Writes() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, since Record may extend the list from a writing thread once the lock is
    // dropped.
    return writes_;
}

int FakeHidController::Reserved() const {
    int n = 0;
    for (const Slot& s : slots_) n += s.reserved != nullptr;
    return n;
}

void FakeHidController::Record(const std::string& path, std::span<const std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    writes_.push_back({path, Bytes(report.begin(), report.end())});
}

std::vector<HidDeviceInfo> FakeHidController::Enumerate() {
    last_.clear();
    for (const Slot& s : slots_) last_.push_back(s.info);
    return last_;
}

std::shared_ptr<HidDevice> FakeHidController::Reserve(int index, HidReportSink& sink) {
    if (index < 0 || index >= static_cast<int>(last_.size())) return nullptr;
    for (Slot& s : slots_) {
        // The index refers to the last Enumerate, not to slots_, so the path is what identifies
        // the device. If two devices were listed and the first is then unplugged, index 1 still
        // finds the second, although it is now slot 0.
        if (s.info.path != last_[index].path) continue;
        if (s.reserved) return nullptr;  // in use
        s.reserved = std::make_shared<Device>(*this, s.info, s.outputReportLength, s.responder, sink);
        return s.reserved;
    }
    return nullptr;
}

void FakeHidController::Release(const std::shared_ptr<HidDevice>& device) {
    for (Slot& s : slots_) {
        if (s.reserved != device) continue;
        // The caller's shared pointer keeps the device alive, so reset alone would not run the
        // destructor and stop the reading thread.
        s.reserved->MarkReleased();
        s.reserved.reset();
    }
}

FakeHidController::Responder UnitResponder(SharedUnit& unit, int inputReportLength) {
    // The unit is captured by reference and must outlive every copy of this responder, including
    // those held by slots and devices.
    return [&unit, inputReportLength](std::span<const std::uint8_t> report) -> std::vector<Bytes> {
        // The first byte is the report ID, so a frame needs at least one more.
        if (report.size() < 2) return {};
        const Bytes frame = FrameOfInputReport(report.subspan(1));
        if (frame.empty()) return {};
        const SharedUnit::Outcome outcome = unit.Handle(frame);
        if (!outcome.reply) return {};
        Bytes data = *outcome.reply;
        // With a length of 65, a 10-byte reply gets 54 zeros to make 64 data bytes; a longer reply
        // is passed on uncut.
        if (static_cast<int>(data.size()) < inputReportLength - 1) data.resize(inputReportLength - 1, 0);
        return {data};
    };
}

}  // namespace tessaly::sim
