#pragma once
// Calls handed from any thread to run on the thread of a QObject (the owner), in the order they were
// posted. The calls and their data cross under this queue's own mutex; only a wake-up without data
// crosses Qt's event queue, so the hand-over stays visible to ThreadSanitizer (Qt's own reference
// counts of queued calls are not).
//
// Calls posted after the queue is gone, or still waiting when it goes, are dropped.

#include <QObject>
#include <functional>
#include <memory>

namespace tessaly {

class OwnerQueue {
  public:
    // Owner thread: the calls run on `owner`'s thread while `owner` lives.
    explicit OwnerQueue(QObject* owner);
    ~OwnerQueue();
    OwnerQueue(const OwnerQueue&) = delete;
    OwnerQueue& operator=(const OwnerQueue&) = delete;

    // Any thread.
    void Post(std::function<void()> call);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace tessaly
