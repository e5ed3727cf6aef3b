#include "link/owner_channel.h"

#include <QCoreApplication>
#include <QEvent>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tessaly {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Traffic-log lines waiting for the owner; more are dropped until it has caught up, so that a
// link flooded faster than the owner shows its lines cannot pile them up.
constexpr std::size_t kWaitingLinesKept = 4096;

}  // namespace

struct OwnerChannel::Delivery {
    enum class State { Pending, Running, Done, Abandoned };
    Delivery(const Bytes& f, std::function<void()> n) : frame(f), next(std::move(n)) {}
    std::mutex mutex;  // guards state and nextRun
    std::condition_variable changed;
    State state = State::Pending;
    bool nextRun = false;
    const Bytes frame;  // the owner's copy: it stays valid even if the engine is gone meanwhile
    const std::function<void()> next;  // the worker's next step; empty for none

    // Owner thread, once its handler has returned: takes the worker's next step unless the
    // delivery was abandoned meanwhile (the engine closed from inside the handler), in which case
    // the worker is already on its way and takes it itself.
    void RunNext() {
        if (!next) return;
        {
            std::lock_guard lock(mutex);
            if (state != State::Running) return;
            nextRun = true;
        }
        next();
    }

    void Finish(State from, State to) {
        {
            std::lock_guard lock(mutex);
            if (state != from) return;
            state = to;
        }
        changed.notify_all();
    }
};

namespace {

using Delivery = OwnerChannel::Delivery;

struct Item {
    enum class Kind { Line, Error, Frame } kind;
    std::string line;
    int code = 0;
    int info = 0;
    std::shared_ptr<Delivery> delivery;
};

class OwnerRelay;

}  // namespace

struct OwnerChannel::Mailbox {
    LinkOwner* owner = nullptr;
    std::uint64_t engineId = 0;
    // Guards everything below. Held while waking the relay, so that no wake-up reaches a relay that
    // is gone: the relay clears itself under it when its owner context takes it down.
    std::mutex mutex;
    OwnerRelay* relay = nullptr;
    bool shut = false;
    bool wakePending = false;
    std::deque<Item> items;
    std::size_t lines = 0;  // the lines among `items`
    std::shared_ptr<Delivery> current;

    // Caller holds `mutex`.
    void PushLocked(Item item);
    void Drain();
    void Hand(Item& item);
};

namespace {

class OwnerRelay final : public QObject {
  public:
    OwnerRelay(std::shared_ptr<OwnerChannel::Mailbox> box, QObject* parent)
        : QObject(parent), box_(std::move(box)) {}
    ~OwnerRelay() override {
        std::shared_ptr<Delivery> d;
        {
            std::lock_guard lock(box_->mutex);
            box_->relay = nullptr;
            box_->shut = true;
            d = std::move(box_->current);
        }
        if (d) d->Finish(Delivery::State::Pending, Delivery::State::Abandoned);
    }

    // Only the channel posts custom events to this private object, so the event need not be read.
    void customEvent(QEvent*) override { box_->Drain(); }

  private:
    std::shared_ptr<OwnerChannel::Mailbox> box_;
};

}  // namespace

void OwnerChannel::Mailbox::PushLocked(Item item) {
    if (item.kind == Item::Kind::Line) ++lines;
    items.push_back(std::move(item));
    if (wakePending || !relay) return;
    wakePending = true;
    QCoreApplication::postEvent(relay, new QEvent(kDrainEvent));
}

void OwnerChannel::Mailbox::Drain() {
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex);
            if (items.empty()) {
                wakePending = false;
                return;
            }
            item = std::move(items.front());
            items.pop_front();
            if (item.kind == Item::Kind::Line) --lines;
        }
        std::string failure;
        try {
            Hand(item);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unknown error";
        }
        // However the handler ended, the worker waiting on this frame goes on.
        if (item.delivery) {
            item.delivery->RunNext();
            item.delivery->Finish(Delivery::State::Running, Delivery::State::Done);
        }
        if (!failure.empty()) owner->OnHandlerFailed(failure);
    }
}

void OwnerChannel::Mailbox::Hand(Item& item) {
    switch (item.kind) {
        case Item::Kind::Line:
            owner->OnTrafficLine(item.line);
            break;
        case Item::Kind::Error:
            owner->OnEngineError(engineId, item.code, item.info);
            break;
        case Item::Kind::Frame: {
            Delivery& d = *item.delivery;
            {
                std::lock_guard lock(d.mutex);
                if (d.state != Delivery::State::Pending) return;
                d.state = Delivery::State::Running;
            }
            owner->OnFrameReceived(d.frame);
            break;
        }
    }
}

OwnerChannel::OwnerChannel(QObject* ownerContext, LinkOwner* owner, std::uint64_t engineId)
    : box_(std::make_shared<Mailbox>()) {
    box_->owner = owner;
    box_->engineId = engineId;
    box_->relay = new OwnerRelay(box_, ownerContext);
}

OwnerChannel::~OwnerChannel() {
    std::lock_guard lock(box_->mutex);
    if (box_->relay) box_->relay->deleteLater();
}

bool OwnerChannel::DeliverAndWait(const Bytes& frame, const std::function<void()>* next) {
    const auto d = Post(frame, next ? *next : std::function<void()>());
    return d && Wait(d);
}

std::shared_ptr<Delivery> OwnerChannel::Post(const Bytes& frame, std::function<void()> next) {
    auto d = std::make_shared<Delivery>(frame, std::move(next));
    std::lock_guard lock(box_->mutex);
    if (box_->shut) return nullptr;
    box_->current = d;
    box_->PushLocked({Item::Kind::Frame, {}, 0, 0, d});
    return d;
}

bool OwnerChannel::Wait(const std::shared_ptr<Delivery>& d) {
    bool nextRun = false;
    {
        std::unique_lock lock(d->mutex);
        d->changed.wait(lock, [&] {
            return d->state == Delivery::State::Done || d->state == Delivery::State::Abandoned;
        });
        nextRun = d->nextRun;
    }
    std::lock_guard lock(box_->mutex);
    if (box_->current == d) box_->current.reset();
    return nextRun;
}

void OwnerChannel::PostError(int code, int info) {
    std::lock_guard lock(box_->mutex);
    if (!box_->shut) box_->PushLocked({Item::Kind::Error, {}, code, info, nullptr});
}

void OwnerChannel::PostLine(std::string line) {
    std::lock_guard lock(box_->mutex);
    if (!box_->shut && box_->lines < kWaitingLinesKept)
        box_->PushLocked({Item::Kind::Line, std::move(line), 0, 0, nullptr});
}

void OwnerChannel::PostFinalError(int code, int info) {
    std::lock_guard lock(box_->mutex);
    box_->PushLocked({Item::Kind::Error, {}, code, info, nullptr});
}

void OwnerChannel::Shutdown() {
    std::shared_ptr<Delivery> d;
    std::deque<Item> dropped;
    {
        std::lock_guard lock(box_->mutex);
        box_->shut = true;
        d = std::move(box_->current);
        dropped.swap(box_->items);
        box_->lines = 0;
    }
    for (Item& item : dropped)
        if (item.delivery) item.delivery->Finish(Delivery::State::Pending, Delivery::State::Abandoned);
    if (!d) return;
    d->Finish(Delivery::State::Pending, Delivery::State::Abandoned);
    // An owner already inside the frame is the one calling us; the worker need not wait for it.
    d->Finish(Delivery::State::Running, Delivery::State::Abandoned);
}

}  // namespace tessaly
