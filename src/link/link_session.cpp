#include "link/link_session.h"

#include <stdexcept>

namespace tessaly {

LinkSession::LinkSession(QObject* ownerContext, LinkOwner* owner)
    : ownerContext_(ownerContext), owner_(owner) {}

LinkSession::~LinkSession() {
    CloseEngine();
}

bool LinkSession::OpenSerial(const std::string& port) {
    CloseEngine();
    auto engine = std::make_unique<LCommProc>(ownerContext_, owner_, deviceId_);
    engine->SetTrafficLog(trafficLog_);
    if (!engine->Open(port, kUnitBaud, kUnitByteSize, Parity::None, StopBits::One)) return false;
    comEngine_ = std::move(engine);
    return true;
}

void LinkSession::CloseEngine() {
    if (!comEngine_) return;
    comEngine_->Close();
    comEngine_.reset();
}

bool LinkSession::SendCommand(const LCmd& cmd, bool append) {
    if (!comEngine_) return false;
    Bytes frame;
    try {
        frame = BuildFrame(cmd);
    } catch (const std::length_error&) {
        return false;
    }
    return comEngine_->Enqueue(std::move(frame), append);
}

void LinkSession::SetLinkTimeout(int ms) {
    if (comEngine_) comEngine_->SetTimeout(ms);
}

void LinkSession::SetLinkRetries(int count) {
    if (comEngine_) comEngine_->SetRetryLimit(count);
}

void LinkSession::SetPollSuspended(bool on) {
    if (comEngine_) comEngine_->SetPollSuspended(on);
}

bool LinkSession::SetDeviceId(int id) {
    if (id == deviceId_ || id < kMinDeviceId || id > kMaxDeviceId) return false;
    deviceId_ = static_cast<std::uint8_t>(id);
    if (comEngine_) comEngine_->SetDeviceId(deviceId_);
    return true;
}

void LinkSession::SetExtraResends(int n) {
    if (comEngine_) comEngine_->SetExtraResends(n);
}

void LinkSession::SetTrafficLog(bool on) {
    trafficLog_ = on;
    if (comEngine_) comEngine_->SetTrafficLog(on);
}

}  // namespace tessaly
