#pragma once
// A TransportCore on a hand-driven clock and a link that records what the core does with it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/frame.h"
#include "link/transport_core.h"

namespace tessaly::test {

class FakeClock final : public LinkClock {
  public:
    LinkTime Now() const override { return now; }
    LinkTime now{};
};

class RecordingLink final : public CoreLink {
  public:
    void WriteToLink(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
    }
    bool DeliverFrame(const Bytes& frame, const std::function<void()>& next) override {
        delivered.push_back(frame);
        if (onDeliver) onDeliver(frame);
        if (!ownerTakesNext) return false;
        next();  // as the owner's thread does right after its handler
        return true;
    }
    void ReportError(int code, int info) override { errors.emplace_back(code, info); }
    void TrafficLine(std::string line) override { lines.push_back(std::move(line)); }
    void WakeWorker() override { ++wakes; }

    std::vector<Bytes> writes;
    std::vector<Bytes> delivered;
    std::vector<std::pair<int, int>> errors;
    std::vector<std::string> lines;
    int wakes = 0;
    std::function<void(const Bytes&)> onDeliver;  // the owner's reply handler
    bool ownerTakesNext = false;                  // the delivery runs the worker's next step
};

// A frame the editor sends: 10 02 00 id L code payload 10 03 xor.
inline Bytes Command(std::uint8_t code, Bytes payload = {}, std::uint8_t id = 1) {
    class Raw : public LCmd {
      public:
        Raw(std::uint8_t i, std::uint8_t c, const Bytes& p) : LCmd(i, c) { Add(p); }
    };
    return BuildFrame(Raw(id, code, payload));
}

// A frame the unit sends: its address in byte 2.
inline Bytes Reply(std::uint8_t code, Bytes payload = {}, std::uint8_t unit = 1) {
    Bytes f{kDle, kStx, unit, 0x00, static_cast<std::uint8_t>(payload.size() + 1), code};
    for (std::uint8_t b : payload) f.push_back(b);
    f.push_back(kDle);
    f.push_back(kEtx);
    f.push_back(XorOf(f));
    return f;
}

class CoreHarness {
  public:
    explicit CoreHarness(LinkKind kind = LinkKind::Serial, std::uint8_t deviceId = 1)
        : core(kind, clock, link, deviceId) {}

    void Open() {
        core.Open();
        core.StartWorker();
    }
    // Enqueue, then one worker pass, as the transmit wake-up would cause.
    bool Send(Bytes frame, bool append = false) {
        const bool ok = core.Enqueue(std::move(frame), append);
        core.Service({});
        return ok;
    }
    void Feed(const Bytes& bytes) { core.Service(bytes); }
    // Runs the worker up to `ms` later, waking at every deadline on the way.
    void RunFor(int ms) {
        const LinkTime end = clock.now + std::chrono::milliseconds(ms);
        for (LinkTime next = core.NextWakeAt(); next <= end; next = core.NextWakeAt()) {
            clock.now = std::max(clock.now, next);
            core.Service({});
        }
        clock.now = end;
    }

    FakeClock clock;
    RecordingLink link;
    TransportCore core;
};

}  // namespace tessaly::test
