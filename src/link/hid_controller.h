#pragma once
// The HID access the USB link needs: enumeration with vendor and product IDs, reserving one
// device, its output report length, writing one output report, input reports and read errors
// handed to a sink, and events for arrival and removal. Each platform has its own implementation
// in a file of its own; tests and the demo use a fake device behind the same interface.
//
// Arrival and removal are emitted on the controller's (the owner's) thread. Input reports and read
// errors reach the sink on the thread that reads the device, so that they go to the link's worker
// without a detour through the owner's thread. WriteReport runs on a link worker.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

struct UsbId {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool operator==(const UsbId&) const = default;
};

struct HidDeviceInfo {
    std::string path;  // unique among the present devices
    UsbId id;
    std::string serial;  // the device's serial number; empty when it reports none
};

// Where a reserved device's input reports go, one at a time in arrival order, on the thread that
// reads the device (never the owner's).
class HidReportSink {
  public:
    virtual ~HidReportSink() = default;
    // Report ID and the report's data bytes, without the ID.
    virtual void InputReport(int reportId, std::span<const std::uint8_t> data) = 0;
    // A read of the device failed with the system's text; no report follows.
    virtual void ReadFailed(const std::string& text) = 0;
};

// One reserved device.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    virtual const HidDeviceInfo& Info() const = 0;
    // Bytes of one output report, the report ID byte included.
    virtual int OutputReportLength() const = 0;
    // One output report: byte 0 is the report ID. False when the device refused it.
    virtual bool WriteReport(std::span<const std::uint8_t> report) = 0;
};

class HidController : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~HidController() override = default;

    // The devices present now; Reserve takes an index into the latest list.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Opens the device and starts delivering its input reports to `sink`, which must stay until
    // Release returns; null when the device is gone or in use.
    virtual std::shared_ptr<HidDevice> Reserve(int index, HidReportSink& sink) = 0;
    // Stops the input reports (none reaches the sink after this returns) and closes the device; the
    // caller no longer writes to it.
    virtual void Release(const std::shared_ptr<HidDevice>& device) = 0;

  signals:
    void deviceChange();
    void deviceUnplug(const QString& path, int vendorId, int productId);
};

}  // namespace tessaly
