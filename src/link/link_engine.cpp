#include "link/link_engine.h"

namespace tessaly {

ActiveLink ActiveLinkOf(const LinkEngine* engine) {
    if (!engine) return ActiveLink::None;
    switch (engine->Kind()) {
        case LinkKind::Serial:
            return ActiveLink::Serial;
        case LinkKind::Usb:
            return ActiveLink::Usb;
        case LinkKind::Network:
            return ActiveLink::Network;
    }
    return ActiveLink::None;
}

WorkerEngine::WorkerEngine(LinkKind kind, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : kind_(kind), worker_(std::make_shared<LinkWorker>(kind, ownerContext, owner, deviceId)) {}

WorkerEngine::~WorkerEngine() {
    worker_->Close();
}

void WorkerEngine::Close() {
    worker_->Close();
}

void WorkerEngine::SetExtraResends(int n) {
    if (kind_ == LinkKind::Serial) Core().SetExtraResends(n);
}

bool WorkerEngine::StartOn(std::unique_ptr<LinkDevice> device) {
    if (used_ || !device || !worker_->Start(std::move(device))) return false;
    used_ = true;
    return true;
}

}  // namespace tessaly
