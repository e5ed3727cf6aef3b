#pragma once
// The HID access the USB link needs: enumeration with vendor and product IDs, reserving one
// device, its output report length, writing one output report, and events for input reports,
// read errors, arrival and removal. Each platform has its own implementation in a file of its own;
// tests and the demo use a fake device behind the same interface.
//
// Events are emitted on the controller's (the owner's) thread. WriteReport runs on a link worker.

#include <QByteArray>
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
    // Opens the device and starts delivering its input reports; null when it is gone or in use.
    virtual std::shared_ptr<HidDevice> Reserve(int index) = 0;
    // Stops the input reports and closes the device; the caller no longer writes to it.
    virtual void Release(const std::shared_ptr<HidDevice>& device) = 0;

  signals:
    void deviceChange();
    // Report ID and the report's data bytes, without the ID, in arrival order.
    void deviceData(const QString& path, int reportId, const QByteArray& data);
    void deviceDataError(const QString& path, const QString& text);
    void deviceUnplug(const QString& path, int vendorId, int productId);
};

}  // namespace tessaly
