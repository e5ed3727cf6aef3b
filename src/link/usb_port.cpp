/*
 * Reserves one HID device with the accepted IDs and carries frames between it and the attached
 * receiver. Outgoing frames are padded into reports under writeMutex_; incoming reports are cut
 * back to their frame and passed on under receiverMutex_. No function here takes one of these
 * locks while holding the other. Reservation follows the controller's change and unplug signals,
 * and Enumerate does nothing until an earlier device has been released.
 */
#include "link/usb_port.h"

#include <QLoggingCategory>
#include <cstdio>

#include "link/transport_core.h"
#include "protocol/frame_layout.h"

Q_LOGGING_CATEGORY(lcUsb, "tessaly.usb")

namespace tessaly {

namespace {
// "USB W " or "USB R ", the report ID with two blanks, then the frame.
std::string ReportLine(const char* prefix, int reportId, std::span<const std::uint8_t> frame) {
    char id[8];
    // The mask keeps the number to two digits, so with the blanks and the terminator it fills five
    // of the eight bytes.
    std::snprintf(id, sizeof id, "%02X  ", reportId & 0xFF);
    return FormatTrafficLine(std::string(prefix) + id, frame);
}
}  // namespace

Bytes BuildOutputReport(std::span<const std::uint8_t> frame, int reportLength) {
    if (frame.empty() || frame.size() > kUsbReportBufferSize - 1) return {};
    // The larger size wins: a 10-byte frame gives 65 bytes when the device asks for 65, and 11
    // when it states no length.
    Bytes report(std::max<std::size_t>(frame.size() + 1, reportLength > 0 ? reportLength : 0), 0);
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    return report;
}

Bytes FrameOfInputReport(std::span<const std::uint8_t> data) {
    // The length byte must be present before it can be read below.
    if (data.size() <= frame::kLengthAt) return {};
    const std::size_t size = std::size_t{data[frame::kLengthAt]} + kFrameOverhead;
    if (data.size() < size) return {};
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
}

UsbPort::UsbPort(HidController& controller, UsbId accepted, QObject* parent)
    : QObject(parent), controller_(controller), accepted_(accepted) {
    connect(&controller_, &HidController::deviceChange, this, &UsbPort::Enumerate);
    connect(&controller_, &HidController::deviceUnplug, this, &UsbPort::OnUnplug);
}

UsbPort::~UsbPort() {
    ReleaseDevice();
}

std::vector<HidDeviceInfo> UsbPort::AcceptedDevices() {
    std::vector<HidDeviceInfo> out;
    for (const HidDeviceInfo& d : controller_.Enumerate())
        if (d.id == accepted_) out.push_back(d);
    return out;
}

void UsbPort::Enumerate() {
    if (device_) return;
    const std::vector<HidDeviceInfo> devices = controller_.Enumerate();
    // Reserve takes a position in the full list, so the filtering happens inside the loop; an
    // index into AcceptedDevices could name another device.
    for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
        if (devices[i].id != accepted_) continue;
        if (!wanted_.empty() && devices[i].path != wanted_ && devices[i].serial != wanted_) continue;
        std::shared_ptr<HidDevice> device = controller_.Reserve(i, *this);
        // A device that cannot be reserved does not end the search.
        if (!device) continue;
        {
            std::lock_guard lock(writeMutex_);
            device_ = std::move(device);
        }
        deviceIndex_ = i;
        SetStatus(kDetectHidText);
        return;
    }
}

void UsbPort::ReopenHidDevice() {
    if (!device_) {
        Enumerate();
        return;
    }
    ReleaseDevice();
    Enumerate();
}

void UsbPort::ReleaseDevice() {
    std::shared_ptr<HidDevice> released;
    {
        // Waits for a write under way, then empties device_; the local pointer keeps the device
        // alive for Release, which runs without the lock.
        std::lock_guard lock(writeMutex_);
        released.swap(device_);
    }
    if (released) controller_.Release(released);
}

void UsbPort::Attach(std::shared_ptr<UsbReceiver> receiver) {
    std::lock_guard lock(receiverMutex_);
    receiver_ = std::move(receiver);
}

void UsbPort::Detach(const UsbReceiver* receiver) {
    std::lock_guard lock(receiverMutex_);
    // The comparison keeps a late Detach of an old receiver from removing its successor.
    // InputReport holds this lock during Received, so calling Detach from inside Received would
    // deadlock.
    if (receiver_.get() == receiver) receiver_.reset();
}

void UsbPort::SetStatus(const QString& text) {
    if (status_ == text) return;
    status_ = text;
    emit statusChanged(text);
}

void UsbPort::Log(const std::string& line) {
    lines_.Post([this, l = QString::fromStdString(line)] { emit trafficLine(l); });
}

void UsbPort::UsbWrite(const std::uint8_t* bytes, std::size_t count) {
    {
        // Let go before the write, so a slow device does not hold up InputReport.
        std::lock_guard lock(receiverMutex_);
        if (!receiver_) return;
    }
    const std::span<const std::uint8_t> frame(bytes, count);
    std::lock_guard lock(writeMutex_);
    if (!device_) return;
    const Bytes report = BuildOutputReport(frame, device_->OutputReportLength());
    if (report.empty()) {
        qCWarning(lcUsb) << "frame of" << count << "bytes does not fit an output report";
        return;
    }
    // Logged before the write, so that the line is queued ahead of the answer's.
    if (trafficLog_.load()) Log(ReportLine("USB W ", report[0], frame));
    // The caller is told nothing of a refusal; to the engine it is a frame without an answer.
    if (!device_->WriteReport(report)) qCInfo(lcUsb) << "output report refused";
}

void UsbPort::InputReport(int reportId, std::span<const std::uint8_t> data) {
    const Bytes frame = FrameOfInputReport(data);
    if (frame.empty()) {
        qCInfo(lcUsb) << "input report without a whole frame dropped," << data.size() << "bytes";
        return;
    }
    // Logged before the engine can see the frame, so that the line is queued ahead of whatever its
    // handling writes.
    if (trafficLog_.load()) Log(ReportLine("USB R ", reportId, frame));
    std::lock_guard lock(receiverMutex_);
    if (receiver_) receiver_->Received(frame);
}

void UsbPort::ReadFailed(const std::string& text) {
    lines_.Post([this, t = QString::fromStdString(text)] { emit readError("READ ERROR: " + t); });
}

void UsbPort::OnUnplug(const QString& path, int vendorId, int productId) {
    if (UsbId{static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(productId)} != accepted_)
        return;
    // A second unit with the same IDs may be the one unplugged, so the path decides.
    if (!device_ || path.toStdString() != device_->Info().path) return;
    ReleaseDevice();
    if (status_ == kDetectHidText) SetStatus(kOffLineText);
    // Copied out so that the signal is emitted unlocked: a directly connected slot may call
    // Detach, which takes the same mutex.
    bool attached;
    {
        std::lock_guard lock(receiverMutex_);
        attached = receiver_ != nullptr;
    }
    if (attached) emit engineDeviceRemoved();
}

}  // namespace tessaly
