#pragma once
// The main window's side of the USB link: which HID device is taken (the accepted vendor and
// product ID, one reserved device), how a frame becomes an output report, how an input report
// becomes received bytes of the USB engine, and what the removal of the device does.
//
// Owner thread, except UsbWrite, which the USB engine's worker calls, and the input reports, which
// the device's reading thread hands straight to the engine's receiver: only their traffic-log
// lines and a read error go to the owner's thread. A removal releases the device only after a
// write under way has finished; a later write finds no device and does nothing.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/hid_controller.h"
#include "link/owner_queue.h"

namespace tessaly {

// Where the USB engine's worker takes its received frames from. Fed on the device's reading thread.
class UsbReceiver {
  public:
    virtual ~UsbReceiver() = default;
    virtual void Received(std::span<const std::uint8_t> frame) = 0;
};

// Report ID byte and frame: a frame sent over USB has at most kUsbReportBufferSize - 1 bytes.
inline constexpr std::size_t kUsbReportBufferSize = 104;
inline constexpr char kDetectHidText[] = "Detect HID";
inline constexpr char kOffLineText[] = "OffLine";

// Report ID 0, the frame, zeros up to `reportLength`. Empty when the frame is empty or does not fit
// the report buffer.
Bytes BuildOutputReport(std::span<const std::uint8_t> frame, int reportLength);
// The one frame at the start of an input report's data; what follows it is padding. Empty when the
// data is shorter than the frame it announces.
Bytes FrameOfInputReport(std::span<const std::uint8_t> data);

class UsbPort : public QObject, private HidReportSink {
    Q_OBJECT
  public:
    UsbPort(HidController& controller, UsbId accepted, QObject* parent = nullptr);
    ~UsbPort() override;

    UsbId AcceptedId() const { return accepted_; }
    // A device is reserved (HidDevice set).
    bool HasDevice() const { return device_ != nullptr; }
    int DeviceIndex() const { return deviceIndex_; }
    // What the hidden status label shows: empty, "Detect HID" or "OffLine".
    const QString& StatusText() const { return status_; }

    // The present devices with the accepted IDs.
    std::vector<HidDeviceInfo> AcceptedDevices();
    // Only the device with this path or serial number is taken from now on; empty: any of them.
    void SetWanted(std::string pathOrSerial) { wanted_ = std::move(pathOrSerial); }
    // Goes through every present device; the first one with the accepted IDs (and wanted, when
    // set) that can be reserved becomes the device. Nothing changes while a device is reserved.
    void Enumerate();
    // Releases the reserved device and reserves it again, so that a scan starts on a fresh handle.
    void ReopenHidDevice();
    void SetTrafficLog(bool on) { trafficLog_.store(on); }

    // The USB engine's receiver takes the device's frames from now on; frames are written only
    // while one is attached.
    void Attach(std::shared_ptr<UsbReceiver> receiver);
    // Nothing reaches `receiver` after this returns.
    void Detach(const UsbReceiver* receiver);
    // Worker thread of the USB engine: one frame as one output report.
    void UsbWrite(const std::uint8_t* bytes, std::size_t count);

  signals:
    void statusChanged(const QString& text);
    // Queued to the owner in the order produced, from the worker and the owner alike.
    void trafficLine(const QString& line);
    // "READ ERROR: " and the system's text.
    void readError(const QString& text);
    // The device in use by the USB engine was removed.
    void engineDeviceRemoved();

  private:
    // HidReportSink: the reserved device's reading thread.
    void InputReport(int reportId, std::span<const std::uint8_t> data) override;
    void ReadFailed(const std::string& text) override;

    void OnUnplug(const QString& path, int vendorId, int productId);
    void ReleaseDevice();
    void SetStatus(const QString& text);
    void Log(const std::string& line);

    HidController& controller_;
    const UsbId accepted_;
    std::string wanted_;
    QString status_;
    int deviceIndex_ = 0;
    mutable std::mutex receiverMutex_;
    std::shared_ptr<UsbReceiver> receiver_;  // the USB engine's, guarded by receiverMutex_
    std::atomic<bool> trafficLog_{true};
    // Held for a whole write and for a release, so a device is never released under a write.
    mutable std::mutex writeMutex_;
    std::shared_ptr<HidDevice> device_;  // written on the owner thread under writeMutex_
    OwnerQueue lines_{this};
};

}  // namespace tessaly
