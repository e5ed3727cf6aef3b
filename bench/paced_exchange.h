#pragma once
// What the paced-link benchmarks share: the simulated unit on a pseudo-terminal at 115 200 baud,
// a headless editor whose serial engine is opened on it for one timed exchange, and the figures
// kept across iterations: the exchange's time over the wire time of its bytes, the engine's
// turnaround and the gap seen from the unit's end of the line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "link/link_engine.h"
#include "link/link_session.h"
#include "sim/sim_runner.h"
#include "testing/headless_editor.h"

namespace tessaly::bench {

inline constexpr int kBaud = 115200;
inline constexpr double kBitsPerByte = 10;

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

inline bool StartPacedUnit(sim::SimRunner& unit) {
    return unit.Start({.pty = true}, {.paceBaud = kBaud});
}

// Opens the editor's serial engine on the unit with the poll, the traffic log and retries out of
// the way and the turnaround log on; null when the port does not open.
inline LinkEngine* OpenPaced(test::HeadlessEditor& editor, sim::SimRunner& unit) {
    editor.logging = false;
    if (!editor.session.OpenSerial(unit.PtyPath().toStdString())) return nullptr;
    LinkEngine* engine = editor.session.Engine();
    engine->SetTrafficLog(false);
    engine->SetPollSuspended(true);
    auto* turnarounds = dynamic_cast<TurnaroundLog*>(engine);
    if (!turnarounds) return nullptr;
    turnarounds->SetTurnaroundLog(true);
    unit.TakeTurnarounds();
    return engine;
}

class PacedFigures {
  public:
    // One finished exchange from t0 to t1 with the engine's figures taken at t1; closes the engine.
    // False when a frame had to be sent again, which makes the timing meaningless.
    bool Add(benchmark::State& state, test::HeadlessEditor& editor, sim::SimRunner& unit, const LinkStats& s,
             std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1) {
        return Add(state, editor.session, unit, s, t0, t1);
    }
    // The same for the engine of any session (the main window's).
    bool Add(benchmark::State& state, LinkSession& link, sim::SimRunner& unit, const LinkStats& s,
             std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1) {
        for (int us : dynamic_cast<TurnaroundLog&>(*link.Engine()).TakeTurnarounds())
            turnarounds_.push_back(us);
        for (int us : unit.TakeTurnarounds()) gaps_.push_back(us);
        link.CloseEngine();
        const double wireS = kBitsPerByte * static_cast<double>(s.bytesWritten + s.bytesRead) / kBaud;
        const double tookS = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(tookS);
        ratios_.push_back(tookS / wireS);
        wires_.push_back(wireS * 1e3);
        frames_ = static_cast<double>(s.framesWritten);
        return s.retransmissions == 0;
    }
    void Report(benchmark::State& state, const char* framesName) const {
        state.counters["ratio"] = Median(ratios_);
        if (!ratios_.empty()) {
            state.counters["ratio_min"] = *std::min_element(ratios_.begin(), ratios_.end());
            state.counters["ratio_max"] = *std::max_element(ratios_.begin(), ratios_.end());
        }
        state.counters["turnaround_us"] = Median(turnarounds_);
        state.counters["line_gap_us"] = Median(gaps_);
        state.counters["wire_ms"] = Median(wires_);
        state.counters[framesName] = frames_;
    }

  private:
    std::vector<double> ratios_, wires_, turnarounds_, gaps_;
    double frames_ = 0;
};

}  // namespace tessaly::bench
