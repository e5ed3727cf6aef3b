// What the traffic log costs while the editor is online: the main window on the offscreen platform
// against the simulated unit on loopback TCP and UDP, polling levels as it always does; every level
// reply also arrives as a datagram and adds a "UDP R " line, whether the log is open or not. The
// event loop runs for a period in each of three states, and the CPU time of the user-interface
// thread and of the whole process (the unit's thread and the engine's worker included) is reported
// as a share of one core:
//   empty_*  - an empty log, closed: the editor's own cost, for comparison
//   closed_* - a full log (kTrafficLogLines lines), closed
//   open_*   - the same full log, open and following
// lines_per_s is the rate of lines the log took while open. Goal: a full log adds under goal_pct
// of a core to the user-interface thread (closed_ui_pct and open_ui_pct against empty_ui_pct).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <memory>

#include "link/link_session.h"
#include "link/net_channels.h"
#include "link/transport_core.h"
#include "sim/sim_runner.h"
#include "ui/dialogs/traffic_windows.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

constexpr double kGoalPct = 2.0;
// Loopback only, on an address of this benchmark's own: the unit's ports are fixed.
const Ipv4 kUnit{127, 0, 0, 71};

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

struct Share {
    double ui = 0;
    double process = 0;
};

// The event loop for periodMs; the CPU time used meanwhile, per second of wall time, in percent.
Share Measure(int periodMs) {
    const double ui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double p0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    RunFor(periodMs);
    const double wall = periodMs / 1000.0;
    return {100.0 * (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0) / wall,
            100.0 * (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0) / wall};
}

void LogCost(benchmark::State& state) {
    const int periodMs = static_cast<int>(state.range(0));
    sim::SimRunner unit;
    QString error;
    if (!unit.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = kUnit}, {}, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    auto main = std::make_unique<TfmMain>();
    main->CreateWindows();
    main->FormCreate();
    main->Connection().SetPortSource([] { return QStringList{}; });
    main->Connection().SetUnitAddress(kUnit);
    main->show();
    TfmHidData* log = main->Windows().hidData;
    int lines = 0;
    QObject::connect(main.get(), &TfmMain::trafficLine, [&] { ++lines; });
    if (!WaitFor([&] { return main->Connection().Ready() && !main->Session().EditsHeld(); }, 20000)) {
        state.SkipWithError("the editor did not come online");
        return;
    }
    RunFor(1000);
    for (auto _ : state) {
        log->Clear();
        RunFor(500);
        const Share empty = Measure(periodMs);

        // A level reply as the unit sends it, as many times as the log holds.
        Bytes reply{0x10, 0x02, 0x01, 0x00, 0x11, 0x40};
        for (int i = 0; i < 16; ++i) reply.push_back(static_cast<std::uint8_t>(0x20 + i));
        reply.insert(reply.end(), {0x10, 0x03, 0x00});
        const std::string line = FormatTrafficLine(kUdpReadPrefix, reply);
        for (int i = 0; i < kTrafficLogLines; ++i) main->OnTrafficLine(line);
        if (!WaitFor([&] { return log->Lines().size() >= kTrafficLogLines; }, 60000)) {
            state.SkipWithError("the log did not fill");
            return;
        }
        RunFor(1000);
        const Share closed = Measure(periodMs);

        main->ShowServiceWindow("HidData");
        RunFor(1000);
        lines = 0;
        const Share open = Measure(periodMs);
        state.counters["lines_per_s"] = lines * 1000.0 / periodMs;
        log->hide();

        state.counters["empty_ui_pct"] = empty.ui;
        state.counters["empty_process_pct"] = empty.process;
        state.counters["closed_ui_pct"] = closed.ui;
        state.counters["closed_process_pct"] = closed.process;
        state.counters["open_ui_pct"] = open.ui;
        state.counters["open_process_pct"] = open.process;
    }
    state.counters["goal_pct"] = kGoalPct;
    main->Session().CloseEngine();
    main.reset();
    unit.Stop();
}
// The argument is the length of each period in milliseconds.
BENCHMARK(LogCost)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
