#pragma once
// The USB link: LUsb runs the link worker on the reserved HID device of a UsbPort; its writes go
// through the port's UsbWrite and its received bytes come from the port's input reports through
// OnData. LUsbProc is the engine the main window talks to. Owner thread only, except what the
// worker does.

#include <QObject>
#include <memory>
#include <span>

#include "link/link_engine.h"
#include "link/usb_port.h"

namespace tessaly {

class UsbInbox;

class LUsb : public WorkerEngine {
  public:
    ~LUsb() override;
    // Starts the worker; fails only when the engine was opened before or the thread cannot start.
    virtual bool Open();
    void Close() override;
    // One block of received bytes (owner thread), fed to the frame assembly in order.
    void OnData(std::span<const std::uint8_t> bytes);
    void SetTrafficLog(bool on) override;

  protected:
    LUsb(UsbPort& port, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);

  private:
    UsbPort& port_;
    std::shared_ptr<UsbInbox> inbox_;
};

class LUsbProc : public LUsb {
  public:
    LUsbProc(UsbPort& port, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);
};

}  // namespace tessaly
