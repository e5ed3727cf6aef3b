// tessaly-cli as a process against the simulated unit on a pseudo-terminal: what it reports, the
// files it reads and writes, and how it fails.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "link/frame.h"
#include "model/commands.h"
#include "model/file_io.h"
#include "model/unit_files.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"

namespace tessaly {
namespace {

struct CliRun {
    int code = -1;
    QString out, err;
};

PresetImage Program(int seed) {
    PresetImage img = PresetImage::Default();
    img.SetU16(layout::InputAt(2) + layout::kInGain, static_cast<std::uint16_t>(100 + seed));
    img.SetU16(layout::OutputAt(1) + layout::kOutDelay, static_cast<std::uint16_t>(1000 * seed));
    img.SetBand(5, 3, {static_cast<std::uint16_t>(60 + seed), 150, 40, 2});
    const std::string name = "Room " + std::to_string(seed) + "         ";
    std::copy_n(name.begin(), layout::kPresetNameLen,
                img.Field(layout::kPresetName, layout::kPresetNameLen).begin());
    return img;
}

struct CliTest : ::testing::Test {
    sim::SimRunner unit;
    QTemporaryDir dir;

    void SetUp() override { Start({}); }
    void Start(const sim::SimFaults& faults) {
        unit.Stop();
        QString error;
        ASSERT_TRUE(unit.Start({.pty = true}, faults, &error)) << error.toStdString();
    }
    CliRun Cli(QStringList args, bool withUnit = true) {
        if (withUnit) args = QStringList{"--serial", unit.PtyPath()} + args;
        QProcess p;
        p.start(TESSALY_CLI_BIN, args);
        CliRun r;
        if (!p.waitForFinished(120000)) return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QString Path(const char* name) const { return dir.filePath(name); }
    Bytes File(const char* name) const { return files::ReadFileStart(Path(name), 20000).value_or(Bytes{}); }
    unsigned Received(std::uint8_t code) { return unit.Snapshot().received[code]; }
};

TEST_F(CliTest, InfoTellsWhatTheUnitHolds) {
    unit.Edit([](sim::SimUnit& u) {
        u.State().stored[6] = Program(7);
        u.State().stored[6].SetU8(layout::kStoredMark, 0xFF);
        u.State().currentPreset = 7;
        u.State().current = Program(7);
    });
    const CliRun r = Cli({"info"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              "identity: TESSALY V010\npanel lock: unlocked\ndigital input: no\n"
              "current preset: U07 Room 7\nslot U07: Room 7\n");
}

TEST_F(CliTest, ReadAndWriteGiveTheSameBytes) {
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(3); });
    ASSERT_EQ(Cli({"read", Path("a.prs")}).code, 0);
    const Bytes a = File("a.prs");
    ASSERT_EQ(a, files::BuildPresetFile(Program(3)));

    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(4); });
    const CliRun w = Cli({"write", Path("a.prs")});
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    const PresetImage now = unit.Snapshot().current;
    EXPECT_TRUE(std::equal(a.begin() + 16, a.begin() + 434, now.bytes().begin() + 2));
    ASSERT_EQ(Cli({"read", Path("b.prs")}).code, 0);
    EXPECT_EQ(File("b.prs"), a);

    // The dry run needs no unit and prints the 125 frames of the apply.
    const CliRun dry = Cli({"write", Path("a.prs"), "--dry-run"}, false);
    ASSERT_EQ(dry.code, 0);
    EXPECT_EQ(dry.out.split('\n', Qt::SkipEmptyParts).size(), 125);
    EXPECT_TRUE(dry.out.startsWith("10 02 00 01 0F 26 52 6F 6F 6D 20 33"));
}

TEST_F(CliTest, BackupFactoryResetRestoreBackupGivesTheSameFile) {
    unit.Edit([](sim::SimUnit& u) {
        for (int k : {0, 11, 29}) {
            u.State().stored[k] = Program(k);
            u.State().stored[k].SetU8(layout::kStoredMark, 0xFF);
        }
    });
    const CliRun first = Cli({"backup", Path("first.unt")});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.isEmpty());  // no progress bar when stdout is not a terminal
    unit.Edit([](sim::SimUnit& u) { u.HandleFrame(BuildFrame(CM_MCS_CMD(1, code::kFactoryDefault))); });
    ASSERT_FALSE(unit.Snapshot().SlotUsed(11));
    const CliRun restore = Cli({"restore", Path("first.unt")});
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_EQ(Received(code::kMcuReset), 1u);
    ASSERT_EQ(Cli({"backup", Path("second.unt")}).code, 0);
    EXPECT_EQ(File("second.unt"), File("first.unt"));
    EXPECT_EQ(File("first.unt").size(), files::kUnitFileSize);
}

TEST_F(CliTest, StoreAndRecall) {
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(5); });
    ASSERT_EQ(Cli({"store", "4", "Live"}).code, 0);
    EXPECT_EQ(unit.Snapshot().StoredName(3), "Live          ");
    ASSERT_EQ(Cli({"recall", "0"}).code, 0);
    EXPECT_EQ(unit.Snapshot().current.PresetName(), "Default Preset");
    const CliRun bad = Cli({"store", "31", "X"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "tessaly-cli: SLOT must lie within 1..30\n");
}

TEST_F(CliTest, FailuresEndWithOneClearLine) {
    // A damaged file: refused before the unit is reached.
    ASSERT_TRUE(files::WriteFileAtomically(Path("cut.prs"), Bytes(435, 0)));
    const CliRun damaged = Cli({"write", Path("cut.prs")});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("is not a preset file")) << damaged.err.toStdString();
    EXPECT_EQ(damaged.err.count('\n'), 1);
    EXPECT_EQ(Received(code::kHello), 0u);

    // A locked unit without a password: nothing but the way to its lock state, and no password.
    Start({.locked = true});
    const CliRun locked = Cli({"info"});
    EXPECT_EQ(locked.code, 1);
    EXPECT_EQ(locked.err, "tessaly-cli: the unit's panel is locked: give its password with --password\n");
    EXPECT_EQ(Received(code::kPassSubmit), 0u);
    EXPECT_EQ(Cli({"--password", "1234", "info"}).err, "tessaly-cli: the unit refused the password\n");
    const CliRun unlocked = Cli({"--password", "0000", "info"});
    EXPECT_EQ(unlocked.code, 0) << unlocked.err.toStdString();
    EXPECT_TRUE(unlocked.out.contains("panel lock: locked"));

    // A silent unit: the transport's time-outs, then one line.
    Start({.silent = true});
    const CliRun silent = Cli({"info"});
    EXPECT_EQ(silent.code, 1);
    EXPECT_EQ(silent.err, "tessaly-cli: the unit does not answer\n");

    EXPECT_EQ(Cli({"frobnicate"}).err, "tessaly-cli: unknown command \"frobnicate\"; see --help\n");
    EXPECT_EQ(Cli({"info"}, false).err, "tessaly-cli: no unit given: use --serial PATH or --simulate\n");
}

}  // namespace
}  // namespace tessaly
