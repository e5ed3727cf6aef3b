/*
 * Runs calls posted from any thread on the owner's thread. Post appends to a deque and wakes a
 * relay object, a child of the owner; Qt delivers that wake-up on the owner's thread, where Run
 * empties the deque. Queue and relay share ownership of the state, so it outlives whichever goes
 * first.
 */
#include "link/owner_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <deque>
#include <mutex>

namespace tessaly {

namespace {

const QEvent::Type kRunEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class QueueRelay;

}  // namespace

struct OwnerQueue::Shared {
    // Guards everything below; held while waking the relay, so that no wake-up reaches a relay that
    // is gone.
    std::mutex mutex;
    QueueRelay* relay = nullptr;
    // True from the posting of a wake-up until Run finds the deque empty, so three quick posts
    // cost one event.
    bool wakePending = false;
    std::deque<std::function<void()>> calls;

    void Run() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex);
                if (calls.empty()) {
                    wakePending = false;
                    return;
                }
                call = std::move(calls.front());
                calls.pop_front();
            }
            // Made without the mutex held, so that the call may itself Post; this same loop then
            // picks up what it added.
            call();
        }
    }
};

namespace {

class QueueRelay final : public QObject {
  public:
    QueueRelay(std::shared_ptr<OwnerQueue::Shared> shared, QObject* parent)
        : QObject(parent), shared_(std::move(shared)) {}
    ~QueueRelay() override {
        std::lock_guard lock(shared_->mutex);
        shared_->relay = nullptr;
        shared_->calls.clear();
    }

    // Only the queue posts custom events to this private object.
    void customEvent(QEvent*) override { shared_->Run(); }

  private:
    std::shared_ptr<OwnerQueue::Shared> shared_;
};

}  // namespace

OwnerQueue::OwnerQueue(QObject* owner) : shared_(std::make_shared<Shared>()) {
    shared_->relay = new QueueRelay(shared_, owner);
}

OwnerQueue::~OwnerQueue() {
    QueueRelay* relay = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        relay = shared_->relay;
    }
    // Deleted outside the lock, because the relay's destructor takes the same non-recursive mutex.
    // The pointer is null when the owner has already destroyed its child.
    delete relay;  // clears the relay under the mutex
}

void OwnerQueue::Post(std::function<void()> call) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->relay) return;
    shared_->calls.push_back(std::move(call));
    if (shared_->wakePending) return;
    shared_->wakePending = true;
    QCoreApplication::postEvent(shared_->relay, new QEvent(kRunEvent));
}

}  // namespace tessaly
