#pragma once
// The worker's road to the owner on the user-interface thread. Errors, traffic lines and received
// frames go into one mailbox in the order produced; a relay object living on the owner's thread
// empties it whenever it is told to. After handing over a frame the worker waits until the owner
// has handled it, as a blocking queued call would, but the wait can be abandoned: Shutdown(),
// called by Close on the owner's thread, releases a worker that sits in a delivery, whether the
// owner has not reached the frame yet or is itself inside it and closing the engine from there.
// Nothing new enters the mailbox after Shutdown() returns, and nothing already in it is handed
// over afterwards: a frame or error from before Close never reaches the owner after Close. Traffic
// lines are dropped while a few thousand wait already, so an owner that cannot keep up with a
// flooded link is not buried under them; frames and errors are never dropped.
//
// A handler that throws ends only itself: the delivery still finishes, the worker goes on, and the
// message reaches the owner's OnHandlerFailed.
//
// Only the relay's wake-up crosses Qt's event queue, and it carries no data: what travels between
// the threads is guarded by this file's own mutexes, which keeps the hand-over visible to
// ThreadSanitizer.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "link/frame.h"
#include "link/link_owner.h"

namespace tessaly {

class OwnerChannel {
  public:
    // Owner thread. Errors are posted with `engineId`, the engine this channel serves.
    OwnerChannel(QObject* ownerContext, LinkOwner* owner, std::uint64_t engineId);
    // Any thread: the last holder may be a worker that outlived its engine.
    ~OwnerChannel();
    OwnerChannel(const OwnerChannel&) = delete;
    OwnerChannel& operator=(const OwnerChannel&) = delete;

    // Worker thread. Returns once the owner has handled the frame, or at once when shut down (the
    // frame is then dropped, or still handled by an owner already inside it). `next`, if given,
    // is run by the owner's thread right after its handler, before the worker is released; true
    // when it was. Never after a shut-down: the worker then takes it itself.
    bool DeliverAndWait(const Bytes& frame, const std::function<void()>* next = nullptr);

    // The same in two halves, so that the worker can go back to waiting on its device meanwhile.
    // Post hands the frame over and returns at once: null when shut down (the frame is dropped).
    // Wait returns as DeliverAndWait does, with the same answer about `next`.
    struct Delivery;
    std::shared_ptr<Delivery> Post(const Bytes& frame, std::function<void()> next);
    bool Wait(const std::shared_ptr<Delivery>& delivery);
    void PostError(int code, int info);
    void PostLine(std::string line);

    // Owner thread.
    void Shutdown();
    // An error from Close itself, after Shutdown.
    void PostFinalError(int code, int info);

    struct Mailbox;

  private:
    std::shared_ptr<Mailbox> box_;
};

}  // namespace tessaly
