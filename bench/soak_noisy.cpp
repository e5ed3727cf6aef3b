// Whole-unit backups on a noisy serial line: `tessaly-cli backup` as a process, again and again,
// against the simulated unit on a pseudo-terminal paced at 115 200 baud, first on a clean line, then
// on one that loses and alters a share of the reply bytes. A backup counts as a success when the
// tool ends well and its file equals the clean line's. Prints the successes and each noisy backup's
// time over the clean line's median; exits non-zero when fewer than all but one succeed or one takes
// longer than 1.5 times the clean time.
//
//     build/bin/soak_noisy [--runs N] [--share P] [--pace BAUD] [--seed S] [--cli PATH] [--limit-s S]
//
// --share is the share of reply bytes hit, half of them lost and half altered (default 0.002);
// --pace 0 runs the line unpaced; --cli times another build of the tool.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_unit.h"
#include "model/preset_image.h"
#include "sim/sim_runner.h"

using namespace tessaly;

namespace {

constexpr double kTimeGoal = 1.5;
constexpr int kStoredEvery = 3;  // every third slot holds a stored preset

struct Options {
    int runs = 20;
    double share = 0.002;
    int paceBaud = 115200;
    std::uint32_t seed = 1;
    QString cli = TESSALY_CLI_BIN;
    int limitS = 120;
};

struct Run {
    bool ok = false;
    double seconds = 0;
};

// One backup as a process; its file is read back into `file`.
Run Backup(const Options& o, const QString& pty, const QString& path, QByteArray& file) {
    QFile::remove(path);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(o.cli, {"--serial", pty, "backup", path});
    const bool finished = p.waitForFinished(o.limitS * 1000);
    Run r;
    r.seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    if (!finished) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QFile f(path);
    file = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One more backup of the same kind in this process, for what the link did on the way.
void PrintLinkFigures(const QString& pty) {
    cli::CliUnit cli;
    Bytes file;
    const bool ok = cli.Connect(pty, 1, std::nullopt) && cli.Backup(file);
    const LinkStats s = cli.Stats();
    std::printf(
        "  in process: %s; frames %llu, retransmissions %llu, damaged answers %llu, dropped damaged "
        "%llu, unmatched %llu, duplicates %llu, reply time-outs %llu\n",
        ok ? "ok" : "FAILED", static_cast<unsigned long long>(s.framesWritten),
        static_cast<unsigned long long>(s.retransmissions), static_cast<unsigned long long>(s.damagedAnswers),
        static_cast<unsigned long long>(s.damaged), static_cast<unsigned long long>(s.unmatched),
        static_cast<unsigned long long>(s.duplicates), static_cast<unsigned long long>(s.timeouts));
}

// Runs `o.runs` backups against one simulated unit with `faults`; `reference` is the expected file,
// or empty to take the first good one.
std::vector<Run> Series(const Options& o, const sim::SimFaults& faults, QByteArray& reference,
                        const QString& path) {
    sim::SimRunner unit;
    std::vector<Run> runs;
    if (!unit.Start({.pty = true}, faults)) {
        std::fprintf(stderr, "soak_noisy: the simulated unit did not start\n");
        return runs;
    }
    unit.Edit([](sim::SimUnit& u) {
        for (int k = 0; k < kPresetSlots; k += kStoredEvery) {
            u.State().stored[static_cast<std::size_t>(k)] = PresetImage::Default();
            u.State().stored[static_cast<std::size_t>(k)].SetU8(layout::kStoredMark, 0xFF);
            u.State().stored[static_cast<std::size_t>(k)].SetU8(layout::kPresetName,
                                                                static_cast<std::uint8_t>('A' + k));
        }
    });
    for (int i = 0; i < o.runs; ++i) {
        QByteArray file;
        Run r = Backup(o, unit.PtyPath(), path, file);
        if (r.ok && reference.isEmpty()) reference = file;
        r.ok = r.ok && file == reference;
        runs.push_back(r);
        std::printf("  %2d: %s %.3f s\n", i + 1, r.ok ? "ok    " : "FAILED", r.seconds);
        std::fflush(stdout);
    }
    PrintLinkFigures(unit.PtyPath());
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--runs") o.runs = std::stoi(v);
        if (a == "--share") o.share = std::stod(v);
        if (a == "--pace") o.paceBaud = std::stoi(v);
        if (a == "--seed") o.seed = static_cast<std::uint32_t>(std::stoul(v));
        if (a == "--cli") o.cli = QString::fromLocal8Bit(v);
        if (a == "--limit-s") o.limitS = std::stoi(v);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("backup.unt");
    QByteArray reference;

    std::printf("clean line, %d baud:\n", o.paceBaud);
    const std::vector<Run> clean = Series(o, {.paceBaud = o.paceBaud, .seed = o.seed}, reference, path);
    std::vector<double> cleanTimes;
    for (const Run& r : clean)
        if (r.ok) cleanTimes.push_back(r.seconds);
    if (cleanTimes.empty()) {
        std::printf("no backup succeeded on the clean line\n");
        return 1;
    }
    const double cleanS = Median(cleanTimes);

    std::printf("noisy line, %g %% of reply bytes lost and %g %% altered:\n", o.share * 50, o.share * 50);
    const std::vector<Run> noisy = Series(
        o, {.dropBytes = o.share / 2, .corruptBytes = o.share / 2, .paceBaud = o.paceBaud, .seed = o.seed},
        reference, path);
    int ok = 0;
    int inTime = 0;
    std::vector<double> ratios;
    for (const Run& r : noisy) {
        const double ratio = r.seconds / cleanS;
        ratios.push_back(ratio);
        if (r.ok) ++ok;
        if (r.ok && ratio <= kTimeGoal) ++inTime;
    }
    std::printf("clean: %zu of %d succeeded, median %.3f s\n", cleanTimes.size(), o.runs, cleanS);
    std::printf(
        "noisy: %d of %d succeeded, %d within %.1f x the clean time; time ratio median %.2f, worst %.2f\n",
        ok, o.runs, inTime, kTimeGoal, Median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    return inTime >= o.runs - 1 ? 0 : 1;
}
