/*
 * Keeps at most one engine and stands between it and the owner. Each opening closes the old engine
 * first, and the new one reports to the session and is installed only once it is open. Commands
 * pass the edit hold and the framing before they reach the engine's queue. The device ID and the
 * traffic-log switch are kept here for later engines, whereas timeouts, retry limits and poll
 * suspension go only to the current engine and are lost with it.
 */
#include "link/link_session.h"

#include <QLoggingCategory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSession, "tessaly.link")

namespace tessaly {

LinkSession::LinkSession(QObject* ownerContext, LinkOwner* owner)
    : ownerContext_(ownerContext), owner_(owner) {}

LinkSession::~LinkSession() {
    CloseEngine();
}

bool LinkSession::OpenSerial(const std::string& port) {
    CloseEngine();
    LinkOwner* const reportTo = this;
    std::unique_ptr<LinkEngine> engine;
    // Null from the opener lets the serial port be tried; an engine that it returns unopened makes
    // the call fail instead.
    if (opener_) engine = opener_(port, ownerContext_, reportTo, deviceId_);
    if (!engine) {
        auto serial = std::make_unique<LCommProc>(ownerContext_, reportTo, deviceId_);
        if (serial->Open(port, kUnitBaud, kUnitByteSize, Parity::None, StopBits::One))
            engine = std::move(serial);
    }
    if (!engine || !engine->IsOpen()) return false;
    engine->SetTrafficLog(trafficLog_);
    engine_ = std::move(engine);
    return true;
}

NetPort& LinkSession::Net() {
    if (!net_) {
        net_ = std::make_unique<NetPort>();
        net_->SetLog([this](const std::string& line) { owner_->OnTrafficLine(line); });
        net_->SetNetLog(trafficLog_);
    }
    return *net_;
}

bool LinkSession::OpenNetwork() {
    CloseEngine();
    LinkOwner* const reportTo = this;
    auto engine = std::make_unique<LNetProc>(ownerContext_, reportTo, deviceId_, Net());
    if (!engine->Open()) return false;
    engine->SetTrafficLog(trafficLog_);
    engine_ = std::move(engine);
    return true;
}

bool LinkSession::OpenUsb() {
    CloseEngine();
    if (!usbOpener_) return false;
    std::unique_ptr<LinkEngine> engine = usbOpener_(ownerContext_, this, deviceId_);
    if (!engine || !engine->IsOpen()) return false;
    engine->SetTrafficLog(trafficLog_);
    engine_ = std::move(engine);
    return true;
}

void LinkSession::CloseEngine() {
    // Cleared before the early return, so the hold ends even when no engine is left.
    editsHeld_ = false;
    if (!engine_) return;
    engine_->Close();
    engine_.reset();
}

void LinkSession::OnEngineError(std::uint64_t engine, int code, int info) {
    // Errors arrive queued, possibly after a replacement: with engine 7 current, one from engine 6
    // stops here.
    if (!engine_ || engine_->Id() != engine) {
        qCInfo(lcSession) << "error" << code << "of closed engine" << engine << "ignored";
        return;
    }
    owner_->OnLinkError(code, info);
}

bool LinkSession::SendCommand(const LCmd& cmd, bool append) {
    if (!engine_) return false;
    if (editsHeld_ && !code::ReachesUnreadUnit(cmd.GetCmd())) {
        qCDebug(lcSession) << "command" << cmd.GetCmd() << "held back: the unit is not read yet";
        return false;
    }
    Bytes frame;
    try {
        frame = BuildFrame(cmd);
    } catch (const std::length_error&) {
        return false;
    }
    return engine_->Enqueue(std::move(frame), append);
}

void LinkSession::SetLinkTimeout(int ms) {
    if (engine_) engine_->SetTimeout(ms);
}

void LinkSession::SetLinkRetries(int count) {
    if (engine_) engine_->SetRetryLimit(count);
}

void LinkSession::SetReadOnlyRetries(bool on) {
    if (engine_) engine_->SetReadOnlyRetryLimit(on ? kReadOnlyRetries : 0);
}

void LinkSession::SetPollSuspended(bool on) {
    if (engine_) engine_->SetPollSuspended(on);
}

bool LinkSession::SetDeviceId(int id) {
    // The range is checked on the int, before the narrowing below: 257 would otherwise be stored
    // as 1.
    if (id == deviceId_ || id < unit::kMinDeviceId || id > unit::kMaxDeviceId) return false;
    deviceId_ = static_cast<std::uint8_t>(id);
    if (engine_) engine_->SetDeviceId(deviceId_);
    return true;
}

void LinkSession::SetExtraResends(int n) {
    // The cast gives null both without an engine and for one lacking SerialResends, so either case
    // does nothing.
    if (auto* serial = dynamic_cast<SerialResends*>(engine_.get())) serial->SetExtraResends(n);
}

void LinkSession::SetTrafficLog(bool on) {
    trafficLog_ = on;
    if (net_) net_->SetNetLog(on);
    if (engine_) engine_->SetTrafficLog(on);
}

}  // namespace tessaly
