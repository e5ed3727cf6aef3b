#pragma once
// A HID device controller with no hardware behind it, for tests and the demo: devices are plugged
// in and pulled out by calls, every output report is recorded, and a reserved device's answers
// arrive as input reports on a reading thread of its own, as a real controller delivers them. The
// simulated unit on USB is one such device answering through the shared unit.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "link/frame.h"
#include "link/hid_controller.h"
#include "sim/shared_unit.h"

namespace tessaly::sim {

inline constexpr int kSimReportLength = 65;  // report ID and 64 data bytes, both ways

class FakeHidController final : public HidController {
  public:
    // Worker thread: the data of the input reports (without report ID) that answer one output report.
    using Responder = std::function<std::vector<Bytes>(std::span<const std::uint8_t> report)>;

    struct Written {
        std::string path;
        Bytes report;
    };

    explicit FakeHidController(QObject* parent = nullptr);
    ~FakeHidController() override;

    // Adds a device and reports the change; returns its path.
    std::string Plug(UsbId id, int outputReportLength, Responder responder = {}, std::string serial = {});
    // Removes the device: a removal and a change are reported, and a reservation of it ends.
    void Unplug(const std::string& path);
    // An input report as the device would send it; only a reserved device's reaches anyone.
    void SendInputReport(const std::string& path, int reportId, const Bytes& data);
    // A read of the reserved device failed with the system's `text`.
    void FailRead(const std::string& path, const QString& text);

    std::vector<Written> Writes() const;
    // Writes that reached a device after its owner had released it. (Writes to a device pulled out
    // but not yet released fail, as they would on the system.)
    int WritesToReleased() const { return writesToReleased_.load(); }
    int Reserved() const;

    std::vector<HidDeviceInfo> Enumerate() override;
    std::shared_ptr<HidDevice> Reserve(int index, HidReportSink& sink) override;
    void Release(const std::shared_ptr<HidDevice>& device) override;

  private:
    class Device;
    friend class Device;
    void Record(const std::string& path, std::span<const std::uint8_t> report);
    std::shared_ptr<Device> ReservedAt(const std::string& path) const;

    struct Slot {
        HidDeviceInfo info;
        int outputReportLength;
        Responder responder;
        std::shared_ptr<Device> reserved;
    };
    std::vector<Slot> slots_;  // owner thread
    std::vector<HidDeviceInfo> last_;
    int nextNumber_ = 0;
    mutable std::mutex mutex_;  // guards writes_
    std::vector<Written> writes_;
    std::atomic<int> writesToReleased_{0};
};

// The simulated unit as a USB device: each output report's frame goes to `unit`, and its reply
// comes back in one input report padded to `inputReportLength` - 1 data bytes.
FakeHidController::Responder UnitResponder(SharedUnit& unit, int inputReportLength = kSimReportLength);

}  // namespace tessaly::sim
