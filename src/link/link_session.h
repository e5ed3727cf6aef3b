#pragma once
// What the main window's send helpers forward to: at most one engine, and the device ID that every
// engine created here starts with. Owner thread only.
//
// Engines report to the session, which passes frames and lines on to the owner and keeps the
// owner from hearing a closed engine's late error: that error belongs to a link that is already
// gone, and acting on it would break the next connection.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/frame.h"
#include "link/lcomm.h"
#include "link/link_engine.h"
#include "link/link_owner.h"
#include "link/lnet.h"
#include "protocol/codes.h"

namespace tessaly {

class LinkSession final : private LinkOwner {
  public:
    // Opens an engine for `port`, reporting to `owner`, or returns null. Lets tests and the
    // in-process simulated unit stand behind a port name.
    using PortOpener = std::function<std::unique_ptr<LinkEngine>(
        const std::string& port, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)>;

    LinkSession(QObject* ownerContext, LinkOwner* owner);
    ~LinkSession() override;
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Ports the opener takes are opened by it; every other port as a serial port at 115200 8N1.
    void SetPortOpener(PortOpener opener) { opener_ = std::move(opener); }
    // Opens the USB engine on the reserved device, or returns null.
    using UsbOpener = std::function<std::unique_ptr<LinkEngine>(QObject* ownerContext, LinkOwner* owner,
                                                                std::uint8_t deviceId)>;
    void SetUsbOpener(UsbOpener opener) { usbOpener_ = std::move(opener); }

    // Closes and destroys any engine, then opens `port` with a new engine. On failure no engine is
    // left.
    bool OpenSerial(const std::string& port);
    // Closes and destroys any engine, then opens a network engine on the sockets of Net(). On
    // failure no engine is left.
    bool OpenNetwork();
    // The editor's sockets, created at first use and kept for the whole run.
    NetPort& Net();
    // As OpenSerial, with the USB engine; false without a USB opener.
    bool OpenUsb();
    // Closes and destroys the active engine, if any.
    void CloseEngine();
    bool HasEngine() const { return engine_ != nullptr; }
    LinkEngine* Engine() const { return engine_.get(); }

    // Frames the command and queues it; false when offline, held back (below) or refused (frame too
    // long for the link).
    bool SendCommand(const LCmd& cmd, bool append);
    // While set, only the commands that find, unlock and read a unit are sent; every other one is
    // dropped, whichever control made it. The connection sets it for each unit it opens and clears
    // it once that unit's program has been read. Closing the engine clears it.
    void HoldEdits(bool on) { editsHeld_ = on; }
    bool EditsHeld() const { return editsHeld_; }
    void SetLinkTimeout(int ms);
    void SetLinkRetries(int count);
    // While the unit is read whole (the read-out after connecting, a whole-unit upload), requests
    // that change nothing in it get kReadOnlyRetries retransmissions: a long read on a noisy line
    // should not end for a few damaged answers in a row.
    void SetReadOnlyRetries(bool on);
    void SetPollSuspended(bool on);
    // Ignored (false) when `id` equals the current ID or lies outside 1..250; otherwise stores it,
    // passes it to the active engine and returns true, so the caller updates what shows it.
    bool SetDeviceId(int id);
    std::uint8_t DeviceId() const { return deviceId_; }
    // Page switches ask the serial engine for one retransmission that does not count as a retry.
    void SetExtraResends(int n);
    void SetTrafficLog(bool on);

  private:
    // LinkOwner: what the engines report.
    void OnFrameReceived(const Bytes& frame) override { owner_->OnFrameReceived(frame); }
    void OnLinkError(int code, int info) override { owner_->OnLinkError(code, info); }
    void OnTrafficLine(const std::string& line) override { owner_->OnTrafficLine(line); }
    void OnEngineError(std::uint64_t engine, int code, int info) override;
    void OnHandlerFailed(const std::string& message) override { owner_->OnHandlerFailed(message); }

    QObject* const ownerContext_;
    LinkOwner* const owner_;
    PortOpener opener_;
    UsbOpener usbOpener_;
    std::uint8_t deviceId_ = unit::kMinDeviceId;
    bool trafficLog_ = true;
    bool editsHeld_ = false;
    std::unique_ptr<NetPort> net_;  // outlives every engine, which writes through it
    std::unique_ptr<LinkEngine> engine_;
};

}  // namespace tessaly
