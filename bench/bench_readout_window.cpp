// The connection read-out (lock state, slot table, preset number, 30 names, nine blocks) through the
// whole editor: its main window shown, against the simulated unit on a pseudo-terminal paced at
// 115 200 baud in both directions, through the real serial engine, reply handler and every screen
// update the read-out makes (preset lists and texts, the progress window and its bar, shown modally
// a little after the start as the editor shows it). bench_readout measures the same without a
// window. Offscreen by default; on the X server when DISPLAY is set (QT_QPA_PLATFORM, when set,
// has the last word).
// Counters:
//   ratio, ratio_min, ratio_max - time from the first query to the last block's arrival over the
//                   wire time of every byte exchanged, median, least and most over the repetitions
//   goal          - the most the ratio may be
//   turnaround_us - median time from the last byte of a reply to the write of the next request,
//                   inside the engine
//   line_gap_us   - the same seen from the unit's end of the line
//   wire_ms, exchanges - the wire time and the number of frames written, for scale
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <optional>

#include "bench/bench_main_window.h"
#include "bench/paced_exchange.h"
#include "model/commands.h"
#include "model/reply_handler.h"
#include "session/session_observer.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"
#include "ui/window/unit_storage.h"

using namespace tessaly;

namespace {

using namespace tessaly::bench;

constexpr double kReadOutGoal = 1.03;

// Beside the window, on the same session: notes when the last block's handling begins (its first
// word to the observers is the progress at its end) and when the read-out has ended.
class ReadOutWatch final : public SessionObserver {
  public:
    void SetProgressPosition(int position, int maximum) override {
        if (maximum == kProgramBlocks && position == maximum && !lastBlock) {
            lastBlock = std::chrono::steady_clock::now();
            stats = link->Engine()->Stats();
        }
    }
    void UnitRead() override {
        ++readOuts;
        loop.quit();
    }

    LinkSession* link = nullptr;
    QEventLoop loop;
    std::optional<std::chrono::steady_clock::time_point> lastBlock;
    LinkStats stats;
    int readOuts = 0;
};

void WindowReadOut(benchmark::State& state) {
    sim::SimRunner unit;
    if (!StartPacedUnit(unit)) return state.SkipWithError("simulated unit did not start");
    auto main = MakeMain();
    UnitSession& session = main->Unit();
    LinkSession& link = session.Link();
    // Told first, so that the window's work on the last block is not counted in the read-out.
    ReadOutWatch watch;
    watch.link = &link;
    session.RemoveObserver(main.get());
    session.RemoveObserver(&main->Storage());
    session.AddObserver(&watch);
    session.AddObserver(main.get());
    session.AddObserver(&main->Storage());
    PacedFigures figures;
    for (auto _ : state) {
        watch.lastBlock.reset();
        watch.readOuts = 0;
        if (!link.OpenSerial(unit.PtyPath().toStdString())) return state.SkipWithError("no port");
        LinkEngine* engine = link.Engine();
        engine->SetPollSuspended(true);
        engine->SetTimeout(5000);
        auto* turnarounds = dynamic_cast<TurnaroundLog*>(engine);
        if (!turnarounds) return state.SkipWithError("no turnaround log");
        turnarounds->SetTurnaroundLog(true);
        unit.TakeTurnarounds();
        QTimer::singleShot(30'000, &watch.loop, &QEventLoop::quit);

        const auto t0 = std::chrono::steady_clock::now();
        session.SendCommand(CM_MCS_CMD(session.DeviceId(), code::kLockState), true);
        watch.loop.exec();
        if (watch.readOuts != 1 || !watch.lastBlock) return state.SkipWithError("read-out did not finish");
        if (!figures.Add(state, link, unit, watch.stats, t0, *watch.lastBlock))
            return state.SkipWithError("a frame had to be sent again");
        // The window settles (the progress window's nested loop ends, the refresh is painted)
        // before the next read-out.
        QEventLoop settle;
        QTimer::singleShot(50, &settle, &QEventLoop::quit);
        settle.exec();
    }
    session.RemoveObserver(&watch);
    figures.Report(state, "exchanges");
    state.counters["goal"] = kReadOutGoal;
}

}  // namespace

BENCHMARK(WindowReadOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    TessalyApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
