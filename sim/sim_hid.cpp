#include "sim/sim_hid.h"

#include "link/usb_port.h"

namespace tessaly::sim {

class FakeHidController::Device final : public HidDevice {
  public:
    Device(FakeHidController& owner, HidDeviceInfo info, int reportLength, Responder responder)
        : owner_(owner),
          info_(std::move(info)),
          reportLength_(reportLength),
          responder_(std::move(responder)) {}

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
        if (responder_) owner_.Deliver(info_.path, responder_(report));
        return true;
    }

    // Both wait for a write under way.
    void MarkReleased() {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    void MarkGone() {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }

  private:
    FakeHidController& owner_;
    const HidDeviceInfo info_;
    const int reportLength_;
    const Responder responder_;
    std::mutex mutex_;  // a write against the release
    bool released_ = false;
    bool gone_ = false;
};

FakeHidController::FakeHidController(QObject* parent) : HidController(parent) {}

FakeHidController::~FakeHidController() {
    for (Slot& s : slots_)
        if (s.reserved) s.reserved->MarkReleased();
}

std::string FakeHidController::Plug(UsbId id, int outputReportLength, Responder responder,
                                    std::string serial) {
    const std::string path = "/fake/hidraw" + std::to_string(nextNumber_++);
    slots_.push_back({{path, id, std::move(serial)}, outputReportLength, std::move(responder), nullptr});
    emit deviceChange();
    return path;
}

void FakeHidController::Unplug(const std::string& path) {
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->info.path != path) continue;
        if (it->reserved) it->reserved->MarkGone();
        const HidDeviceInfo info = it->info;
        slots_.erase(it);
        emit deviceUnplug(QString::fromStdString(info.path), info.id.vendorId, info.id.productId);
        emit deviceChange();
        return;
    }
}

void FakeHidController::SendInputReport(const std::string& path, int reportId, const Bytes& data) {
    emit deviceData(
        QString::fromStdString(path), reportId,
        QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
}

void FakeHidController::FailRead(const std::string& path, const QString& text) {
    emit deviceDataError(QString::fromStdString(path), text);
}

std::vector<FakeHidController::Written> FakeHidController::Writes() const {
    std::lock_guard lock(mutex_);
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

void FakeHidController::Deliver(const std::string& path, const std::vector<Bytes>& reports) {
    for (const Bytes& data : reports) answers_.Post([this, path, data] { SendInputReport(path, 0, data); });
}

std::vector<HidDeviceInfo> FakeHidController::Enumerate() {
    last_.clear();
    for (const Slot& s : slots_) last_.push_back(s.info);
    return last_;
}

std::shared_ptr<HidDevice> FakeHidController::Reserve(int index) {
    if (index < 0 || index >= static_cast<int>(last_.size())) return nullptr;
    for (Slot& s : slots_) {
        if (s.info.path != last_[index].path) continue;
        if (s.reserved) return nullptr;  // in use
        s.reserved = std::make_shared<Device>(*this, s.info, s.outputReportLength, s.responder);
        return s.reserved;
    }
    return nullptr;
}

void FakeHidController::Release(const std::shared_ptr<HidDevice>& device) {
    for (Slot& s : slots_) {
        if (s.reserved != device) continue;
        s.reserved->MarkReleased();
        s.reserved.reset();
    }
}

FakeHidController::Responder UnitResponder(SharedUnit& unit, int inputReportLength) {
    return [&unit, inputReportLength](std::span<const std::uint8_t> report) -> std::vector<Bytes> {
        if (report.size() < 2) return {};
        const Bytes frame = FrameOfInputReport(report.subspan(1));
        if (frame.empty()) return {};
        const SharedUnit::Outcome outcome = unit.Handle(frame);
        if (!outcome.reply) return {};
        Bytes data = *outcome.reply;
        if (static_cast<int>(data.size()) < inputReportLength - 1) data.resize(inputReportLength - 1, 0);
        return {data};
    };
}

}  // namespace tessaly::sim
