// `tessaly-cli backup` as a process against the simulated unit on a pseudo-terminal paced at
// 115 200 baud, beside the wire time of the bytes the same backup exchanges (counted by running its
// code once in this process). The process's start and end are in the time, as a user waits for them.
// Counters:
//   ratio       - the process's wall time over that wire time (goal <= 1.05)
//   wire_ms     - the wire time
//   start_ms    - `tessaly-cli --version` as a process: what starting and ending the program costs
//                 before any unit is reached, most of it the loading of the Qt libraries
//   line_gap_us - from the last byte of a reply leaving the unit to the next frame reaching it
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "bench/paced_exchange.h"
#include "cli/cli_unit.h"

using namespace tessaly;
using namespace tessaly::bench;

namespace {

// Seconds `tessaly-cli ARGS` took as a process, or nothing when it failed.
std::optional<double> TimedRun(const QStringList& args, int timeoutMs) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(TESSALY_CLI_BIN, args);
    if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0) return std::nullopt;
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

void CliBackup(benchmark::State& state) {
    sim::SimRunner unit;
    if (!StartPacedUnit(unit)) return state.SkipWithError("simulated unit did not start");
    unit.Edit([](sim::SimUnit& u) {
        for (int k = 0; k < kPresetSlots; k += 3) {
            u.State().stored[static_cast<std::size_t>(k)] = PresetImage::Default();
            u.State().stored[static_cast<std::size_t>(k)].SetU8(layout::kStoredMark, 0xFF);
        }
    });
    double wireS = 0;
    {
        cli::CliUnit cli;
        Bytes file;
        if (!cli.Connect(unit.PtyPath(), 1, std::nullopt) || !cli.Backup(file))
            return state.SkipWithError("the backup failed in process");
        const LinkStats s = cli.Stats();
        wireS = kBitsPerByte * static_cast<double>(s.bytesWritten + s.bytesRead) / kBaud;
    }
    QTemporaryDir dir;
    std::vector<double> ratios, starts, gaps;
    unit.TakeTurnarounds();
    for (auto _ : state) {
        const auto tookS = TimedRun({"--serial", unit.PtyPath(), "backup", dir.filePath("b.unt")}, 60000);
        if (!tookS) return state.SkipWithError("tessaly-cli failed");
        state.SetIterationTime(*tookS);
        ratios.push_back(*tookS / wireS);
        for (int us : unit.TakeTurnarounds()) gaps.push_back(us);
        // Outside the timed run: the manual time above is all the benchmark counts.
        if (const auto startS = TimedRun({"--version"}, 10000)) starts.push_back(*startS * 1e3);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["wire_ms"] = wireS * 1e3;
    state.counters["start_ms"] = Median(starts);
    state.counters["line_gap_us"] = Median(gaps);
}

}  // namespace

BENCHMARK(CliBackup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
