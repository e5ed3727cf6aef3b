#pragma once
// The USB link on the reserved HID device of a UsbPort. Its driver `LUsb` (in lusb.cpp) is the
// worker's device: its writes go through the port's UsbWrite, and the frames of the device's input
// reports reach it from the device's reading thread, which wakes the worker. LUsbProc is the engine
// the main window talks to. Owner thread only, except what the worker and the reading thread do.

#include <QObject>
#include <memory>

#include "link/link_engine.h"
#include "link/usb_port.h"

namespace tessaly {

class UsbInbox;

class LUsbProc final : public WorkerEngine {
  public:
    LUsbProc(UsbPort& port, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);
    ~LUsbProc() override;
    // Starts the worker; fails only when the engine was opened before or the thread cannot start.
    bool Open();
    void Close() override;
    void SetTrafficLog(bool on) override;

  private:
    UsbPort& port_;
    std::shared_ptr<UsbInbox> inbox_;
};

}  // namespace tessaly
