/*
 * Serialises access to one simulated unit: each method holds the same mutex for its whole call and
 * hands results back by value, so callers keep no reference to guarded state.
 */
#include "sim/shared_unit.h"

#include <utility>

namespace tessaly::sim {

SharedUnit::Outcome SharedUnit::Handle(std::span<const std::uint8_t> frame) {
    std::lock_guard lock(mutex_);
    // Braced initialisers run left to right, so the delay and baud are read after the frame has
    // been handled.
    Outcome out{unit_.HandleFrame(frame), unit_.Faults().replyDelayMs, unit_.Faults().paceBaud};
    if (tap_) tap_(frame, out.reply);
    return out;
}

void SharedUnit::SetTap(Tap tap) {
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

void SharedUnit::NoteTurnaround(int us) {
    std::lock_guard lock(mutex_);
    // Once the list is full, new values are dropped and the oldest stay until TakeTurnarounds
    // empties it.
    if (turnarounds_.size() < kTurnaroundsKept) turnarounds_.push_back(us);
}

std::vector<int> SharedUnit::TakeTurnarounds() {
    std::lock_guard lock(mutex_);
    return std::exchange(turnarounds_, {});
}

SimState SharedUnit::Snapshot() const {
    std::lock_guard lock(mutex_);
    return unit_.State();
}

SimFaults SharedUnit::Faults() const {
    std::lock_guard lock(mutex_);
    return unit_.Faults();
}

void SharedUnit::SetFaults(const SimFaults& faults) {
    std::lock_guard lock(mutex_);
    unit_.SetFaults(faults);
}

}  // namespace tessaly::sim
