#pragma once
// The simulated unit shared by its links, which may run on other threads than the tests or the
// editor looking at it.

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_unit.h"

namespace tessaly::sim {

// The unit behind a lock, so a test or the editor can look at it while the links run elsewhere.
class SharedUnit {
  public:
    struct Outcome {
        std::optional<Bytes> reply;
        int delayMs = 0;
        int baud = 0;
    };

    Outcome Handle(std::span<const std::uint8_t> frame);
    // Sees every frame the unit is handed on any link and the reply it makes (none when it keeps
    // silent), in the order the unit takes them: a recorder of the conversation as the unit has
    // it. Runs on the link's thread with the unit locked, so it must not call back into the unit.
    using Tap = std::function<void(std::span<const std::uint8_t> frame, const std::optional<Bytes>& reply)>;
    void SetTap(Tap tap);
    // The line's quiet time from the last byte of a reply to the first byte of the next request,
    // in microseconds, as the unit's end of a stream link sees it.
    void NoteTurnaround(int us);
    std::vector<int> TakeTurnarounds();
    SimState Snapshot() const;
    SimFaults Faults() const;
    void SetFaults(const SimFaults& faults);
    template <class F>
    auto Edit(F&& f) {
        std::lock_guard lock(mutex_);
        return f(unit_);
    }

  private:
    static constexpr std::size_t kTurnaroundsKept = 1 << 16;
    mutable std::mutex mutex_;  // guards unit_, turnarounds_ and tap_
    SimUnit unit_;
    std::vector<int> turnarounds_;
    Tap tap_;  // guarded by mutex_
};

}  // namespace tessaly::sim
