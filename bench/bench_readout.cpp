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

#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "bench/paced_exchange.h"
#include "model/commands.h"

using namespace tessaly;

namespace {

using namespace tessaly::bench;

void ConnectionReadOut(benchmark::State& state) {
    sim::SimRunner unit;
    if (!StartPacedUnit(unit)) return state.SkipWithError("simulated unit did not start");
    PacedFigures figures;
    for (auto _ : state) {
        test::HeadlessEditor editor;
        QEventLoop loop;
        LinkStats s;
        std::chrono::steady_clock::time_point t1;
        // Taken inside the last block's handling: the poll it queues is not part of the read-out.
        editor.onReadOut = [&] {
            t1 = std::chrono::steady_clock::now();
            s = editor.session.Engine()->Stats();
            loop.quit();
        };
        LinkEngine* engine = OpenPaced(editor, unit);
        if (!engine) return state.SkipWithError("no port");
        engine->SetTimeout(5000);
        QTimer::singleShot(30'000, &loop, &QEventLoop::quit);

        const auto t0 = std::chrono::steady_clock::now();
        editor.SendCommand(CM_MCS_CMD(editor.DeviceId(), code::kLockState), true);
        loop.exec();
        if (editor.readOuts != 1) return state.SkipWithError("read-out did not finish");
        if (!figures.Add(state, editor, unit, s, t0, t1))
            return state.SkipWithError("a frame had to be sent again");
    }
    figures.Report(state, "exchanges");
}

}  // namespace

BENCHMARK(ConnectionReadOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
