#pragma once
// What the main window's send helpers forward to: at most one engine, and the device ID that every
// engine created here starts with. Owner thread only.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "link/frame.h"
#include "link/lcomm.h"
#include "link/link_owner.h"

namespace tessaly {

inline constexpr int kMinDeviceId = 1;
inline constexpr int kMaxDeviceId = 250;

class LinkSession {
  public:
    LinkSession(QObject* ownerContext, LinkOwner* owner);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Closes and destroys any engine, then opens `port` at 115200 8N1 with a new serial engine.
    // On failure no engine is left.
    bool OpenSerial(const std::string& port);
    // Closes and destroys the active engine, if any.
    void CloseEngine();
    bool HasEngine() const { return comEngine_ != nullptr; }
    LCommProc* ComEngine() const { return comEngine_.get(); }

    // Frames the command and queues it; false when offline or refused (frame too long for the link).
    bool SendCommand(const LCmd& cmd, bool append);
    void SetLinkTimeout(int ms);
    void SetLinkRetries(int count);
    void SetPollSuspended(bool on);
    // Ignored (false) when `id` equals the current ID or lies outside 1..250; otherwise stores it,
    // passes it to the active engine and returns true, so the caller updates what shows it.
    bool SetDeviceId(int id);
    std::uint8_t DeviceId() const { return deviceId_; }
    // Page switches ask the serial engine for one retransmission that does not count as a retry.
    void SetExtraResends(int n);
    void SetTrafficLog(bool on);

  private:
    QObject* const ownerContext_;
    LinkOwner* const owner_;
    std::uint8_t deviceId_ = kMinDeviceId;
    bool trafficLog_ = true;
    std::unique_ptr<LCommProc> comEngine_;
};

}  // namespace tessaly
