#pragma once
// The one interface every link to a unit offers the session: the serial engine, the in-process link
// to the simulated unit, and the USB and network engines. Owner thread only. What only some
// engines have, or only the benchmarks ask, sits in small interfaces of its own beside it
// (SerialResends, TurnaroundLog), which the code that needs it casts to.
//
// Every engine built on a LinkWorker shares WorkerEngine; what differs between them is how the
// device is opened, which each engine's own Open does before it calls StartOn, and the row of its
// link kind in kLinkTraits.

#include <QObject>
#include <cstdint>
#include <memory>

#include "link/frame.h"
#include "link/link_owner.h"
#include "link/link_worker.h"
#include "link/transport_core.h"

namespace tessaly {

class LinkEngine;
ActiveLink ActiveLinkOf(const LinkEngine* engine);

class LinkEngine {
  public:
    virtual ~LinkEngine() = default;

    virtual LinkKind Kind() const = 0;
    // Unique over the process; link errors name it so that a closed engine's cannot be mistaken
    // for the current one's.
    virtual std::uint64_t Id() const = 0;
    virtual bool IsOpen() const = 0;
    // Stops the poll, drops the queue and anything not yet delivered, and stops the worker. A
    // closed engine is never opened again.
    virtual void Close() = 0;

    // The one way frames reach the unit. False when refused (not open, not a frame, too long).
    virtual bool Enqueue(Bytes frame, bool append) = 0;
    virtual void SetTimeout(int ms) = 0;
    virtual void SetRetryLimit(int n) = 0;
    // Retransmissions of a request that changes nothing in the unit, while above RetryLimit(); 0: off.
    virtual void SetReadOnlyRetryLimit(int n) = 0;
    virtual void SetPollSuspended(bool on) = 0;
    virtual void SetDeviceId(std::uint8_t id) = 0;
    virtual std::uint8_t DeviceId() const = 0;
    virtual void SetTrafficLog(bool on) = 0;
    virtual bool Busy() const = 0;
    // Frames wait behind the one in flight. While the answer to the last of them is delivered, the
    // engine is still busy but has nothing left to send.
    virtual bool HasQueued() const = 0;
    virtual LinkStats Stats() const = 0;
};

// Retransmissions of an unanswered frame that do not count against the retry limit: only engines
// whose link kind has them (LinkTraits::extraResends) offer this.
class SerialResends {
  public:
    virtual void SetExtraResends(int n) = 0;
    virtual int ExtraResends() const = 0;

  protected:
    ~SerialResends() = default;
};

// For the benchmarks: microseconds from the last byte of a reply to the write of the frame its
// handling queued, kept while switched on.
class TurnaroundLog {
  public:
    virtual void SetTurnaroundLog(bool on) = 0;
    virtual std::vector<int> TakeTurnarounds() = 0;

  protected:
    ~TurnaroundLog() = default;
};

class WorkerEngine : public LinkEngine, public TurnaroundLog {
  public:
    WorkerEngine(const WorkerEngine&) = delete;
    WorkerEngine& operator=(const WorkerEngine&) = delete;
    ~WorkerEngine() override;

    LinkKind Kind() const override { return kind_; }
    std::uint64_t Id() const override { return worker_->EngineId(); }
    bool IsOpen() const override { return worker_->IsOpen(); }
    void Close() override;

    bool Enqueue(Bytes frame, bool append) override { return Core().Enqueue(std::move(frame), append); }
    void SetTimeout(int ms) override { Core().SetTimeout(ms); }
    void SetRetryLimit(int n) override { Core().SetRetryLimit(n); }
    void SetReadOnlyRetryLimit(int n) override { Core().SetReadOnlyRetryLimit(n); }
    void SetPollSuspended(bool on) override { Core().SetPollSuspended(on); }
    void SetDeviceId(std::uint8_t id) override { Core().SetDeviceId(id); }
    std::uint8_t DeviceId() const override { return Core().DeviceId(); }
    void SetTrafficLog(bool on) override { Core().SetTrafficLog(on); }
    bool Busy() const override { return Core().Busy(); }
    bool HasQueued() const override { return Core().HasQueued(); }
    LinkStats Stats() const override { return Core().Stats(); }
    void SetTurnaroundLog(bool on) override { Core().SetTurnaroundLog(on); }
    std::vector<int> TakeTurnarounds() override { return Core().TakeTurnarounds(); }

  protected:
    WorkerEngine(LinkKind kind, QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);
    // For an engine that offers SerialResends.
    void SetCoreExtraResends(int n) { Core().SetExtraResends(n); }
    int CoreExtraResends() const { return Core().ExtraResends(); }
    // Starts the worker on an opened device. False when the engine was opened before (a closed
    // engine is never reopened) or the thread cannot start.
    bool StartOn(std::unique_ptr<LinkDevice> device);
    bool Used() const { return used_; }

    TransportCore& Core() { return worker_->Core(); }
    const TransportCore& Core() const { return worker_->Core(); }

  private:
    const LinkKind kind_;
    std::shared_ptr<LinkWorker> worker_;
    bool used_ = false;
};

}  // namespace tessaly
