// The editor's resident memory: the editor is started as a process against the simulated unit
// inside it (--simulate --no-discovery, a scratch home and runtime folder, so neither an editor
// already running nor its settings come into it). With TESSALY_SHOW_EVERY_PAGE it says "online"
// once the unit's program has been read and the meters have run a while, then opens every page in
// turn and says "every page shown". At each line the benchmark reads the process's VmRSS from
// /proc/<pid>/status: rss_online_mb at the first view online, rss_all_pages_mb after every page,
// the figure to hold against goal_mb. Offscreen, or on the display in DISPLAY.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr double kGoalMb = 60.0;
constexpr int kLineWaitMs = 60000;

// VmRSS of the process in MB, or nothing when it cannot be read.
std::optional<double> ResidentMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');  // "VmRSS:" number "kB"
        bool ok = false;
        const double kb = fields.value(1).toDouble(&ok);
        if (ok) return kb / 1024.0;
    }
    return std::nullopt;
}

// Waits for the editor to write the line wanted on standard output.
bool WaitForLine(QProcess& editor, const QByteArray& wanted) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kLineWaitMs) {
        while (editor.canReadLine())
            if (editor.readLine().trimmed() == wanted) return true;
        if (editor.state() != QProcess::Running) return false;
        editor.waitForReadyRead(200);
    }
    return false;
}

void ResidentMemory(benchmark::State& state) {
    QTemporaryDir scratch;
    QDir(scratch.path()).mkdir("run");
    QFile::setPermissions(scratch.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", scratch.path());
    env.insert("XDG_RUNTIME_DIR", scratch.path() + "/run");
    env.insert("XDG_CONFIG_HOME", scratch.path() + "/config");
    env.insert("TMPDIR", scratch.path());
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", env.value("DISPLAY").isEmpty() ? "offscreen" : "xcb");
    env.insert("TESSALY_SHOW_EVERY_PAGE", "1");
    std::vector<double> online, allPages;
    for (auto _ : state) {
        QElapsedTimer run;
        run.start();
        QProcess editor;
        editor.setProcessEnvironment(env);
        editor.setProcessChannelMode(QProcess::SeparateChannels);
        editor.setStandardInputFile(QProcess::nullDevice());
        editor.start(TESSALY_EDITOR_BIN, {"--simulate", "--no-discovery"});
        std::optional<double> first, last;
        if (editor.waitForStarted(10000) && WaitForLine(editor, "online"))
            first = ResidentMb(editor.processId());
        if (first && WaitForLine(editor, "every page shown")) last = ResidentMb(editor.processId());
        editor.kill();
        editor.waitForFinished(10000);
        if (!first || !last) {
            state.SkipWithError("the editor did not come online and show every page");
            return;
        }
        online.push_back(*first);
        allPages.push_back(*last);
        state.SetIterationTime(static_cast<double>(run.elapsed()) / 1000.0);
    }
    state.counters["rss_online_mb"] = *std::max_element(online.begin(), online.end());
    state.counters["rss_all_pages_mb"] = *std::max_element(allPages.begin(), allPages.end());
    state.counters["goal_mb"] = kGoalMb;
}

double Smallest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Largest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(ResidentMemory)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest)
    ->ReportAggregatesOnly(true);

}  // namespace
