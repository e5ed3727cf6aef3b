// Start-up to the first paint: the editor is started as a process on the offscreen platform, with
// discovery off and the unit address on loopback, and quits at its main window's first paint
// (TESSALY_QUIT_AT_FIRST_PAINT). The figure is the process's wall time from start to exit, beside
// goal_ms; the median of the repetitions is the one to read.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr double kGoalMs = 200.0;

void StartToFirstPaint(benchmark::State& state) {
    QTemporaryDir runtime;  // a single-instance key of its own, so a running editor is not asked
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESSALY_QUIT_AT_FIRST_PAINT", "1");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("TMPDIR", runtime.path());
    env.insert("USER", "tessaly-startup-bench");
    for (auto _ : state) {
        QProcess editor;
        editor.setProcessEnvironment(env);
        editor.start(TESSALY_EDITOR_BIN, {"--no-discovery", "--unit-address", "127.0.0.1"});
        if (!editor.waitForFinished(30000) || editor.exitCode() != 0) {
            state.SkipWithError("the editor did not start and quit at its first paint");
            return;
        }
    }
    state.counters["goal_ms"] = kGoalMs;
}
BENCHMARK(StartToFirstPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
