/*
 * Answers the engine's frames from a unit in the same process, with an event counter giving the
 * worker a descriptor to wait on. Written bytes are assembled into frames and handled at once; the
 * replies gather in an inbox, and the counter keeps the descriptor readable until they are
 * fetched. The opener builds and starts an engine for kInProcessPort alone, and a failed start
 * gives a null engine.
 */
#include "sim/sim_link.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

#include "sim/frame_assembler.h"

namespace tessaly::sim {

namespace {

class InProcessDevice final : public LinkDevice {
  public:
    explicit InProcessDevice(SharedUnit& unit) : unit_(unit), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~InProcessDevice() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

    int InputFd() const override { return fd_; }

    ReadStatus ReadAvailable(Bytes& out) override {
        // The counter is emptied before the inbox is taken, so a reply queued in between leaves
        // the descriptor readable; in the other order its wake-up could be lost.
        std::uint64_t n;
        while (::read(fd_, &n, sizeof n) > 0) {
        }
        std::lock_guard lock(mutex_);
        out.insert(out.end(), inbox_.begin(), inbox_.end());
        inbox_.clear();
        return ReadStatus::Ok;
    }

    void Write(std::span<const std::uint8_t> bytes) override {
        bool answered = false;
        for (const Bytes& frame : assembler_.Feed(bytes)) {
            const SharedUnit::Outcome outcome = unit_.Handle(frame);
            if (!outcome.reply) continue;
            std::lock_guard lock(mutex_);
            inbox_.insert(inbox_.end(), outcome.reply->begin(), outcome.reply->end());
            answered = true;
        }
        // Signalled once, after the replies are in the inbox, so one wake-up finds the whole
        // batch.
        if (answered) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
        }
    }

    // Drops a half-assembled frame too. The counter may stay raised, so the next read can bring no
    // bytes and still be Ok.
    void Purge() override {
        std::lock_guard lock(mutex_);
        inbox_.clear();
        assembler_.Clear();
    }

  private:
    SharedUnit& unit_;
    const int fd_;
    FrameAssembler assembler_;  // worker thread only
    std::mutex mutex_;          // guards inbox_
    Bytes inbox_;
};

}  // namespace

SimEngine::SimEngine(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId)
    : WorkerEngine(LinkKind::Serial, ownerContext, owner, deviceId) {}

bool SimEngine::Open(SharedUnit& unit) {
    if (Used()) return false;
    auto device = std::make_unique<InProcessDevice>(unit);
    if (!device->Ok()) return false;
    return StartOn(std::move(device));
}

LinkSession::PortOpener InProcessOpener(SharedUnit& unit) {
    return [&unit](const std::string& port, QObject* ctx, LinkOwner* owner,
                   std::uint8_t deviceId) -> std::unique_ptr<LinkEngine> {
        if (port != kInProcessPort) return nullptr;
        auto engine = std::make_unique<SimEngine>(ctx, owner, deviceId);
        if (!engine->Open(unit)) return nullptr;
        return engine;
    };
}

}  // namespace tessaly::sim
