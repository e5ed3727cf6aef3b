/*
 * Ties a worker's life to its engine: StartOn hands it an opened device, and Close or destruction
 * stops it.
 */
#include "link/link_engine.h"

namespace tessaly {

ActiveLink ActiveLinkOf(const LinkEngine* engine) {
    return engine ? TraitsOf(engine->Kind()).active : ActiveLink::None;
}

WorkerEngine::WorkerEngine(LinkKind kind, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : kind_(kind), worker_(std::make_shared<LinkWorker>(kind, ownerContext, owner, deviceId)) {}

WorkerEngine::~WorkerEngine() {
    worker_->Close();
}

void WorkerEngine::Close() {
    worker_->Close();
}

bool WorkerEngine::StartOn(std::unique_ptr<LinkDevice> device) {
    // used_ is set only after a successful start, so a failed attempt does not use up the engine.
    if (used_ || !device || !worker_->Start(std::move(device))) return false;
    used_ = true;
    return true;
}

}  // namespace tessaly
