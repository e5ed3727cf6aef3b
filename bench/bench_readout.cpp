// The connection read-out (lock state, slot table, preset number, 30 names, nine blocks) against the
// simulated unit on a pseudo-terminal, paced at 115 200 baud in both directions, through the real
// serial engine and reply handler, the owner sleeping in its event loop as the editor does.
// Counters:
//   ratio         - time of the whole read-out over the wire time of every byte exchanged (goal <= 1.03)
//   turnaround_us - median time from the last byte of a reply to the write of the next request,
//                   inside the engine
//   line_gap_us   - the same seen from the unit's end of the line: from its last reply byte leaving
//                   to the first byte of the next request arriving (pseudo-terminal both ways)
//   wire_ms, exchanges - the wire time and the number of frames written, for scale
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "model/commands.h"
#include "sim/sim_runner.h"
#include "tests/support/headless_editor.h"

using namespace tessaly;

namespace {

constexpr int kBaud = 115200;
constexpr double kBitsPerByte = 10;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void ConnectionReadOut(benchmark::State& state) {
    sim::SimRunner unit;
    if (!unit.Start({.pty = true}, {.paceBaud = kBaud}))
        return state.SkipWithError("simulated unit did not start");
    std::vector<double> ratios, turnarounds, wires, gaps;
    double exchanges = 0;
    for (auto _ : state) {
        test::HeadlessEditor editor;
        editor.logging = false;
        QEventLoop loop;
        LinkStats s;
        std::chrono::steady_clock::time_point t1;
        // Taken inside the last block's handling: the poll it queues is not part of the read-out.
        editor.onReadOut = [&] {
            t1 = std::chrono::steady_clock::now();
            s = editor.session.Engine()->Stats();
            loop.quit();
        };
        if (!editor.session.OpenSerial(unit.PtyPath().toStdString())) return state.SkipWithError("no port");
        LinkEngine& engine = *editor.session.Engine();
        engine.SetTrafficLog(false);
        engine.SetPollSuspended(true);
        engine.SetTimeout(5000);
        engine.SetTurnaroundLog(true);
        QTimer::singleShot(30'000, &loop, &QEventLoop::quit);

        unit.TakeTurnarounds();
        const auto t0 = std::chrono::steady_clock::now();
        editor.SendCommand(CM_MCS_CMD(editor.DeviceId(), code::kLockState), true);
        loop.exec();
        if (editor.readOuts != 1) return state.SkipWithError("read-out did not finish");
        const std::vector<int> ta = engine.TakeTurnarounds();
        for (int us : unit.TakeTurnarounds()) gaps.push_back(us);
        editor.session.CloseEngine();

        const double wireS = kBitsPerByte * static_cast<double>(s.bytesWritten + s.bytesRead) / kBaud;
        const double tookS = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(tookS);
        ratios.push_back(tookS / wireS);
        wires.push_back(wireS * 1e3);
        for (int us : ta) turnarounds.push_back(us);
        exchanges = static_cast<double>(s.framesWritten);
        if (s.retransmissions != 0) return state.SkipWithError("a frame had to be sent again");
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["turnaround_us"] = Median(turnarounds);
    state.counters["line_gap_us"] = Median(gaps);
    state.counters["wire_ms"] = Median(wires);
    state.counters["exchanges"] = exchanges;
}

}  // namespace

BENCHMARK(ConnectionReadOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
