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
//   cold_ratio    - the same for the first read-out of the process, which is not among the
//                   repetitions: it also shows the progress window for the first time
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
    // One read-out from the first query to the last block's arrival; null, or what went wrong.
    using Clock = std::chrono::steady_clock;
    auto readOut = [&](Clock::time_point& t0) -> const char* {
        watch.lastBlock.reset();
        watch.readOuts = 0;
        if (!link.OpenSerial(unit.PtyPath().toStdString())) return "no port";
        LinkEngine* engine = link.Engine();
        engine->SetPollSuspended(true);
        engine->SetTimeout(5000);
        auto* turnarounds = dynamic_cast<TurnaroundLog*>(engine);
        if (!turnarounds) return "no turnaround log";
        turnarounds->SetTurnaroundLog(true);
        unit.TakeTurnarounds();
        QTimer::singleShot(30'000, &watch.loop, &QEventLoop::quit);
        t0 = Clock::now();
        session.SendCommand(CM_MCS_CMD(session.DeviceId(), code::kLockState), true);
        watch.loop.exec();
        if (watch.readOuts != 1 || !watch.lastBlock) return "read-out did not finish";
        return nullptr;
    };
    // The window settles (the progress window's nested loop ends, the refresh is painted) before
    // the next read-out.
    auto settle = [] {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    };

    // The window is painted and builds its hidden pages after its first paint, as it has done by
    // the time a unit is found. The first read-out of the process also shows the progress window
    // the first time; it is shown on its own (cold_ratio) and left out of the figures.
    settle();
    Clock::time_point t0;
    if (const char* error = readOut(t0)) return state.SkipWithError(error);
    const double coldS = std::chrono::duration<double>(*watch.lastBlock - t0).count();
    const double coldWireS =
        kBitsPerByte * static_cast<double>(watch.stats.bytesWritten + watch.stats.bytesRead) / kBaud;
    link.CloseEngine();
    settle();

    PacedFigures figures;
    for (auto _ : state) {
        if (const char* error = readOut(t0)) return state.SkipWithError(error);
        if (!figures.Add(state, link, unit, watch.stats, t0, *watch.lastBlock))
            return state.SkipWithError("a frame had to be sent again");
        settle();
    }
    state.counters["cold_ratio"] = coldS / coldWireS;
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
