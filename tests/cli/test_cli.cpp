// tessaly-cli as a process against the simulated unit on a pseudo-terminal: what it reports, the
// files it reads and writes, and how it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <map>

#include "cli/cli_unit.h"
#include "cli/program_json.h"
#include "link/frame.h"
#include "link/lnet.h"
#include "link/usb_id.h"
#include "link/usb_port.h"
#include "model/commands.h"
#include "model/file_io.h"
#include "model/program_texts.h"
#include "model/unit_files.h"
#include "model/value_encoding.h"
#include "protocol/codes.h"
#include "sim/sim_hid.h"
#include "sim/sim_runner.h"
#include "tests/support/private_network.h"
#include "tests/support/random_program.h"
#include "tests/support/small_disk.h"

namespace tessaly {
namespace {

// A run's code stays -1 and its texts stay empty when the tool did not end in the time Cli waits,
// so a check for 0 or 1 fails for a tool that hangs. raw holds the bytes that out shows decoded as
// UTF-8: compare preset and unit files by raw, because decoding would change bytes that are no
// valid text.
struct CliRun {
    int code = -1;
    QString out, err;
    QByteArray raw;  // stdout as bytes
};

// Programs of different seeds differ in InC's gain, Out2's delay, one band's gain and the name, so
// that a test can tell which program the unit or a file holds. Seed 3 gives InC the gain index
// 103, Out2 the delay 3000, the fourth band of channel 5 (Out2, since the four inputs come first)
// the gain index 63, and the name "Room 3".
PresetImage Program(int seed) {
    PresetImage img = PresetImage::Default();
    img.SetU16(layout::InputAt(2) + layout::kInGain, static_cast<std::uint16_t>(100 + seed));
    img.SetU16(layout::OutputAt(1) + layout::kOutDelay, static_cast<std::uint16_t>(1000 * seed));
    img.SetBand(5, 3, {static_cast<std::uint16_t>(60 + seed), 150, 40, 2});
    // copy_n reads kPresetNameLen characters whatever the string's length, so the spaces must make
    // even a one-digit seed's name that long. What lies beyond is cut off.
    const std::string name = "Room " + std::to_string(seed) + "         ";
    std::copy_n(name.begin(), layout::kPresetNameLen,
                img.Field(layout::kPresetName, layout::kPresetNameLen).begin());
    return img;
}

// Writes frames as a dry run prints them: two hex digits a byte, a space between bytes, one line a
// frame. The loop leaves a space behind the last byte; trimmed() takes it off before the line
// break, since the tests compare this text with the tool's output exactly.
QString FramesOf(const std::vector<LCmd>& cmds) {
    QString text;
    for (const LCmd& c : cmds) {
        QString line;
        for (std::uint8_t b : BuildFrame(c)) line += QString::asprintf("%02X ", b);
        text += line.trimmed() + '\n';
    }
    return text;
}

// Each test gets a simulated unit of its own on a pseudo-terminal and an empty folder. The usual
// course is to put the unit into a state with Edit, run the tool as a separate process with Cli,
// then look at the exit code, the output, the files and the unit's Snapshot. Nothing of the tool's
// own state carries over from one Cli call to the next; what the unit holds does.
struct CliTest : ::testing::Test {
    sim::SimRunner unit;
    QTemporaryDir dir;

    // A start that fails here keeps the test's body from running, because the ASSERT in Start is a
    // fatal failure within SetUp. Called from a test's body, the same ASSERT leaves Start alone
    // and the body goes on.
    void SetUp() override { Start({}); }
    // Replaces the running unit by one with the given faults, for tests that need it locked or
    // silent. Ask for unit.PtyPath() after the call and do not keep an older one, as Cli does by
    // reading it anew for each run.
    void Start(const sim::SimFaults& faults) {
        unit.Stop();
        QString error;
        ASSERT_TRUE(unit.Start({.pty = true}, faults, &error)) << error.toStdString();
    }
    // The tool on the unit's pty; `password`, when given, in TESSALY_PASSWORD, which is otherwise
    // kept from it.
    // `input`, when given, is the tool's stdin.
    CliRun Cli(QStringList args, bool withUnit = true, const QString& password = {},
               const QByteArray& input = {}) {
        // The port goes in front of what the caller gives, so args may begin with a command or
        // with options that belong before one, such as --strict or --dry-run. Tests that name
        // their own link, or need none, pass withUnit = false.
        if (withUnit) args = QStringList{"--serial", unit.PtyPath()} + args;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("TESSALY_PASSWORD");
        if (!password.isEmpty()) env.insert("TESSALY_PASSWORD", password);
        p.setProcessEnvironment(env);
        p.start(TESSALY_CLI_BIN, args);
        // The test is for null and not for empty: a null array means that no stdin was asked for,
        // while an empty one that is not null would close the channel at once and let the tool
        // read an end of file. closeWriteChannel takes effect once the bytes written before it are
        // out, so the tool sees the whole input and then its end.
        if (!input.isNull()) {
            p.write(input);
            p.closeWriteChannel();
        }
        CliRun r;
        // Two minutes are a limit for a tool that hangs and not a time any test counts on. On this
        // return p is destroyed, which kills the process, and the caller sees the code -1.
        if (!p.waitForFinished(120000)) return r;
        r.code = p.exitCode();
        r.raw = p.readAllStandardOutput();
        r.out = QString::fromUtf8(r.raw);
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    QString Path(const char* name) const { return dir.filePath(name); }
    // A file that cannot be read comes back as no bytes, so two missing files would compare equal.
    // Check the exit code of the run that wrote the file, or the size, before relying on such a
    // comparison.
    Bytes File(const char* name) const { return files::ReadFileStart(Path(name), 20000).value_or(Bytes{}); }
    // Counts the frames with this code that have reached the unit. Where an earlier run in the
    // same test has talked to the unit already, take the count before the run in question and
    // compare with it afterwards instead of with 0.
    unsigned Received(std::uint8_t code) { return unit.Snapshot().received[code]; }
};

TEST_F(CliTest, InfoTellsWhatTheUnitHolds) {
    // Index 6 is preset U07: the array counts from 0 and the labels from 1. The mark byte is set
    // along with the program to make the slot one that info lists; the other slots are left alone
    // and must not get a line.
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

    // The unit is given another program before the write. Were Program(3) still in it, the
    // comparison below would hold even if the write had done nothing.
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(4); });
    const CliRun w = Cli({"write", Path("a.prs")});
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    const PresetImage now = unit.Snapshot().current;
    // Bytes 16 to 433 of the file stand in the image from byte 2 on, that is 14 places earlier,
    // 418 bytes in all. The same three numbers are used wherever a test compares a written file
    // with the unit's program.
    EXPECT_TRUE(std::equal(a.begin() + 16, a.begin() + 434, now.bytes().begin() + 2));
    ASSERT_EQ(Cli({"read", Path("b.prs")}).code, 0);
    EXPECT_EQ(File("b.prs"), a);

    // The dry run needs no unit and prints the 125 frames of the apply.
    const CliRun dry = Cli({"write", Path("a.prs"), "--dry-run"}, false);
    // No port is passed here (withUnit is false), so an exit code of 0 shows by itself that the
    // frames are worked out from the file alone.
    ASSERT_EQ(dry.code, 0);
    EXPECT_EQ(dry.out.split('\n', Qt::SkipEmptyParts).size(), 125);
    EXPECT_TRUE(dry.out.startsWith("10 02 00 01 0F 26 52 6F 6F 6D 20 33"));
}

TEST_F(CliTest, BackupFactoryResetRestoreBackupGivesTheSameFile) {
    unit.Edit([](sim::SimUnit& u) {
        // The first slot, one in the middle and the last: indices 0, 11 and 29 are the presets
        // U01, U12 and U30 that the dry run lists further down.
        for (int k : {0, 11, 29}) {
            u.State().stored[k] = Program(k);
            u.State().stored[k].SetU8(layout::kStoredMark, 0xFF);
        }
    });
    const CliRun first = Cli({"backup", Path("first.unt")});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.isEmpty());  // no progress bar when stdout is not a terminal
    // The factory reset is handed to the simulated unit directly and not sent by the tool, so this
    // test does not depend on the tool's own command for it. The ASSERT after it makes sure that
    // slot 11 is really empty; otherwise the restore would have nothing to prove.
    unit.Edit([](sim::SimUnit& u) { u.HandleFrame(BuildFrame(CM_MCS_CMD(1, code::kFactoryDefault))); });
    ASSERT_FALSE(unit.Snapshot().SlotUsed(11));
    // A dry run checks the file and lists the restore's steps without a unit; nothing reaches it.
    const unsigned hellos = Received(code::kHello);
    const CliRun dry = Cli({"restore", Path("first.unt"), "--dry-run"}, false);
    ASSERT_EQ(dry.code, 0) << dry.err.toStdString();
    // The stored name is padded with spaces to its full length, while the tool prints it without
    // them. The lambda trims it the same way for the comparison.
    const auto name = [](int k) { return QString::fromStdString(Program(k).PresetName()).trimmed(); };
    EXPECT_EQ(dry.out, QStringLiteral("1. factory settings: every stored preset is cleared\n"
                                      "2. preset U01 \"%1\"\n3. preset U12 \"%2\"\n4. preset U30 \"%3\"\n"
                                      "5. the unit restarts (3 presets)\n")
                           .arg(name(0), name(11), name(29)));
    QFile::copy(Path("first.unt"), Path("cut.unt"));
    QFile::resize(Path("cut.unt"), 1000);
    EXPECT_EQ(Cli({"--dry-run", "restore", Path("cut.unt")}).code, 1);
    // Neither the good file nor the cut one made the tool greet the unit, although the second run
    // was given the unit's port. The cut file is a copy, because first.unt itself is still needed
    // for the restore and the last comparison.
    EXPECT_EQ(Received(code::kHello), hellos);
    ASSERT_FALSE(unit.Snapshot().SlotUsed(11));
    const CliRun restore = Cli({"restore", Path("first.unt")});
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    // The count covers the unit's whole life in this test: neither the backups, the dry runs nor
    // the factory reset above restart it, the one real restore does so once.
    EXPECT_EQ(Received(code::kMcuReset), 1u);
    ASSERT_EQ(Cli({"backup", Path("second.unt")}).code, 0);
    // Equal files after a reset and a restore mean that a backup holds whatever the restore needs
    // to bring the slots back. The size check below keeps two unreadable files, which File gives
    // as no bytes, from passing as equal.
    EXPECT_EQ(File("second.unt"), File("first.unt"));
    EXPECT_EQ(File("first.unt").size(), files::kUnitFileSize);
}

TEST(ProgramJson, GivesBackEveryByteAndRefusesWhatTheUnitCannotHold) {
    // The list holds the default program first, then the random ones by seed, then the one with
    // odd values, so the k printed with a failure is 0 for the default, the seed itself for 1 to
    // 40, and 41 for the last.
    std::vector<PresetImage> programs{PresetImage::Default()};
    for (std::uint32_t seed = 1; seed <= 40; ++seed) programs.push_back(test::RandomProgram(seed));
    PresetImage odd = test::RandomProgram(99);
    odd.SetU16(layout::InputAt(1) + layout::kInPolarity, 5);  // any non-zero polarity is kept as it is
    const char name[8] = {'A', 0, 'B', 0, 0, 0, 0, 0};        // bytes behind the end of a name survive
    std::copy_n(name, 8, odd.Field(layout::OutputAt(2), 8).begin());
    // Four outputs and seven bands make 28 places, and since 4 and 7 share no factor, 28 steps in
    // a row fill each place once. Later steps overwrite earlier ones, so what stays are the values
    // of i = 273 to 300: for i = 300 that is output channel 4, band 6, with gain 59, frequency
    // 300, Q 98 and type 6. The loop over single indices further down goes through the whole
    // range.
    for (int i = 0; i <= 300; ++i)
        odd.SetBand(4 + i % 4, i % 7,
                    {static_cast<std::uint16_t>(i % 241), static_cast<std::uint16_t>(i),
                     static_cast<std::uint8_t>(i % 101), static_cast<std::uint8_t>(i % 7)});
    programs.push_back(odd);
    for (std::size_t k = 0; k < programs.size(); ++k) {
        QString error;
        const auto back =
            cli::ProgramFromJson(cli::ProgramToJson(programs[k]), PresetImage::Default(), &error);
        ASSERT_TRUE(back) << k << " " << error.toStdString();
        // Compared as preset files, so the check is on the bytes a file carries. ASSERT before it
        // stops at the first program that is refused, because *back must not be read when there is
        // no result.
        EXPECT_EQ(files::BuildPresetFile(*back), files::BuildPresetFile(programs[k])) << k;
    }
    // Every frequency and Q index comes back from its text.
    for (int i = 0; i <= 300; ++i) {
        // The frequency runs through its 301 indices, once in a band and once in a high-pass
        // filter, and i % 101 takes the Q through 0 to 100 on the way. Neighbouring indices must
        // therefore have texts that differ enough to be told apart again.
        PresetImage img = PresetImage::Default();
        img.SetBand(5, 2, {120, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i % 101), 0});
        img.SetU16(layout::OutputAt(3) + layout::kOutHpfFreq, static_cast<std::uint16_t>(i));
        const auto back = cli::ProgramFromJson(cli::ProgramToJson(img), PresetImage::Default(), nullptr);
        ASSERT_TRUE(back) << i;
        // Whole images can be compared here, since the one converted and the one the reading
        // starts from are both made from Default().
        EXPECT_EQ(*back, img) << i;
    }

    QJsonObject json = cli::ProgramToJson(PresetImage::Default());
    // Qt's JSON arrays and objects are values: outs and out2 are copies, and a change in them does
    // not reach json until each is put back into the one around it, innermost first. Without the
    // two assignments after the gain the program would still be a valid one and no error would
    // come.
    QJsonArray outs = json["outputs"].toArray();
    QJsonObject out2 = outs[1].toObject();
    out2["gain"] = "+12.5dB";
    outs[1] = out2;
    json["outputs"] = outs;
    QString error;
    EXPECT_FALSE(cli::ProgramFromJson(json, PresetImage::Default(), &error));
    EXPECT_EQ(error,
              "out2.gain: \"+12.5dB\" lies outside -60.0dB..+12.0dB in 0.1 dB steps, 0.5 dB below -20.0dB");
    json.remove("name");
    EXPECT_FALSE(cli::ProgramFromJson(json, PresetImage::Default(), &error));
}

// The program's JSON with the value at `place` ("outputs.1.peq.2.q": keys and list positions)
// replaced.
QJsonValue Replaced(const QJsonValue& in, QStringList place, const QJsonValue& value) {
    // The recursion ends where the path is used up: the value takes the place of whatever stood
    // there. For "outputs.1.peq.2.q" the calls go down through an object, a list, an object, a
    // list and an object, and each puts the changed copy back on the way up.
    if (place.isEmpty()) return value;
    // place is passed by value, so taking the first part off shortens this call's copy and the
    // rest goes on to the next one.
    const QString key = place.takeFirst();
    if (in.isArray()) {
        QJsonArray a = in.toArray();
        // A list position must exist already, because QJsonArray's operator[] does not make the
        // list longer. A key missing from an object, in the branch below, would be added.
        a[key.toInt()] = Replaced(a[key.toInt()], place, value);
        return a;
    }
    QJsonObject o = in.toObject();
    o[key] = Replaced(o.value(key), place, value);
    return o;
}

// Everything but the one place stays as ProgramToJson wrote it, so a refusal or a change that a
// test sees comes from that one value.
QJsonObject ProgramWith(const PresetImage& program, const char* place, const QJsonValue& value) {
    return Replaced(cli::ProgramToJson(program), QString(place).split('.'), value).toObject();
}

TEST(ProgramJson, AFieldOfAnotherTypeIsRefusedByItsPath) {
    // A QJsonValue made without arguments is JSON's null. The rows use it to ask for a refusal of
    // null where a string, a switch, an object or a list belongs.
    const QJsonValue null;
    // place counts as the JSON does, from 0, and the expected message names the field as the user
    // writes it: "outputs.1.peq.2.q" is reported as out2.peq3.q, and "inputs.2.gain" as inC.gain.
    // A wrong value that is a container itself is shown as compact JSON. Between them the rows put
    // a wrong type at the top level, at a channel, at a group within it and at single fields.
    const struct {
        const char* place;
        QJsonValue value;
        const char* error;
    } rows[] = {
        {"outputs.0.inputs", 1, "out1.inputs: 1 is not a string"},
        {"outputs.1.inputs", null, "out2.inputs: null is not a string"},
        {"outputs.2.inputs", -1, "out3.inputs: -1 is not a string"},
        {"outputs.3.inputs", QJsonArray{"InA"}, "out4.inputs: [\"InA\"] is not a string"},
        {"inputs.0.link", 0, "inA.link: 0 is not a string"},
        {"outputs.0.mute", null, "out1.mute: null is not one of on/off, true/false, yes/no, 1/0"},
        {"outputs.1.peq.2.bypass", QJsonObject{},
         "out2.peq3.bypass: {} is not one of on/off, true/false, yes/no, 1/0"},
        {"inputs.2.gain", 0, "inC.gain: 0 is not a string"},
        {"inputs.1.polarity", 1, "inB.polarity: 1 is not a string"},
        {"inputs.0.source", null, "inA.source: null is not a string"},
        {"inputs.3.gate", null, "inD.gate: null is not an object"},
        {"inputs.0.gate.hold", 10, "inA.gate.hold: 10 is not a string"},
        {"outputs.0.hpf", "80Hz", "out1.hpf: \"80Hz\" is not an object"},
        {"outputs.0.lpf.freq", 20000, "out1.lpf.freq: 20000 is not a string"},
        {"outputs.1.peq", QJsonObject{}, "out2.peq: {} is not a list"},
        {"outputs.1.peq.2", QJsonArray{}, "out2.peq3: [] is not an object"},
        {"outputs.1.peq.2.q", 4, "out2.peq3.q: 4 is not a string"},
        {"outputs.2.comp.ratio", 2, "out3.comp.ratio: 2 is not a string"},
        {"outputs.3.delay", 0, "out4.delay: 0 is not a string"},
        {"outputs.3.name", 5, "out4.name: 5 is not a name"},
        {"name", QJsonObject{{"hex", 5}}, "name: {\"hex\":5} is not a name"},
        {"inputs", QJsonObject{}, "inputs: {} is not a list"},
        {"outputs", null, "outputs: null is not a list"},
        {"inputs.0", "InA", "inA: \"InA\" is not an object"},
    };
    for (const auto& r : rows) {
        QString error;
        EXPECT_FALSE(cli::ProgramFromJson(ProgramWith(PresetImage::Default(), r.place, r.value),
                                          PresetImage::Default(), &error))
            << r.place;
        EXPECT_EQ(error.toStdString(), r.error) << r.place;
    }
}

TEST_F(CliTest, AJsonFileWithAFieldOfAnotherTypeSendsNothing) {
    unit.Edit([](sim::SimUnit& u) {
        // Out2 is fed by InA and InB and is muted, neither being left to the default, so that a
        // write which applied part of the file before finding the error would show in the
        // comparison at the end.
        u.State().current.SetU16(layout::OutputAt(1) + layout::kOutRouteMask, 0b0011);
        u.State().current.SetU16(layout::kOutputMuteMask, 0b0010);
    });
    const PresetImage before = unit.Snapshot().current;
    const QString path = Path("routes.json");
    // The file differs from the unit's program in the form of one field only: the inputs are given
    // as a list of names where a single string is wanted.
    const QByteArray text =
        QJsonDocument(ProgramWith(before, "outputs.1.inputs", QJsonArray{"InA", "InB"})).toJson();
    ASSERT_TRUE(files::WriteFileAtomically(path, Bytes(text.begin(), text.end())));
    const CliRun run = Cli({"write", path});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "tessaly-cli: " + path + ": out2.inputs: [\"InA\",\"InB\"] is not a string\n");
    // Three unsigned counts add up to 0 only if each of them is 0. With no greeting among them,
    // the file must have been read and refused before the tool spoke to the unit. The sum can be
    // compared with 0 because this is the test's first run of the tool.
    EXPECT_EQ(Received(code::kMatrix) + Received(code::kMute) + Received(code::kHello), 0u);
    EXPECT_EQ(unit.Snapshot().current, before);
}

TEST_F(CliTest, ConvertAndDiffWithoutAUnit) {
    ASSERT_TRUE(files::WriteFileAtomically(Path("a.prs"), files::BuildPresetFile(Program(2))));
    ASSERT_EQ(Cli({"convert", Path("a.prs"), Path("a.json")}, false).code, 0);
    ASSERT_EQ(Cli({"convert", Path("a.json"), Path("b.prs")}, false).code, 0);
    EXPECT_EQ(File("b.prs"), File("a.prs"));

    // Three changes, made in another order than the one diff prints: its lines go by channel, with
    // both of InA's before Out1's. A gain index counts 0.1 dB steps around 280, which is 0 dB, so
    // 245 is (245 - 280) / 10 = -3.5 dB. The mute mask has one bit for each input, InA's being the
    // lowest.
    PresetImage changed = Program(2);
    changed.SetU16(layout::InputAt(0) + layout::kInGain, 245);  // -3.5 dB
    changed.SetU8(layout::OutputAt(0) + layout::kOutHpfSlope, 10);
    changed.SetU16(layout::kInputMuteMask, 1);
    ASSERT_TRUE(files::WriteFileAtomically(Path("c.prs"), files::BuildPresetFile(changed)));
    // The two sides need not have the same format: a.json is the converted a.prs, so the
    // differences printed are the three made above and none that the conversion brought in.
    const CliRun diff = Cli({"diff", Path("a.json"), Path("c.prs")}, false);
    EXPECT_EQ(diff.code, 1);  // as diff and cmp: 1 when different
    EXPECT_EQ(diff.out, "ina.gain: +0.0dB -> -3.5dB\nina.mute: off -> on\nout1.hpf.slope: off -> LK -24\n");

    // The unit against a file: "-" is the unit's current program.
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(2); });
    const CliRun same = Cli({"diff", "-", Path("a.prs")});
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.code, 0);
    const CliRun missing = Cli({"diff", Path("a.prs"), Path("none.prs")}, false);
    // An exit code of 2 sets a diff that could not be made apart from one that found differences,
    // which ends with 1. A script that takes 1 for "different" depends on this.
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err, "tessaly-cli: cannot read " + Path("none.prs") + "\n");
    // The way from the unit to a JSON file and on to a preset file must end at the same bytes as
    // the preset file built directly.
    EXPECT_EQ(Cli({"read", Path("u.json")}).code, 0);
    EXPECT_EQ(Cli({"convert", Path("u.json"), Path("u.prs")}, false).code, 0);
    EXPECT_EQ(File("u.prs"), File("a.prs"));
}

TEST_F(CliTest, SetAndGetEveryKindOfParameterWithLinkedChannelsFollowing) {
    unit.Edit([](sim::SimUnit& u) {  // Out3 follows Out1
        // Bits 0 and 2 in Out1's mask make it the leader of itself and Out3; a follower's own mask
        // is 0. Both have to be set for the link to be whole.
        u.State().current.SetU16(layout::OutputAt(0) + layout::kOutLinkMask, 0b0101);
        u.State().current.SetU16(layout::OutputAt(2) + layout::kOutLinkMask, 0);
    });
    // Each row gives the arguments after "set" and a check on the unit's program afterwards. The
    // numbers are stored indices: an attack of 20 ms is kept as 19, and a delay counts 44.1 steps
    // to the millisecond, so 2.5 ms is 110.25 steps and becomes 110. The masks have one bit per
    // input or band from the lowest up: InA and InD are 0b1001, the fifth band 0b10000.
    const struct {
        QStringList args;
        std::function<bool(const PresetImage&)> holds;
    } rows[] = {
        {{"out1.gain", "-3.5dB"},
         [](const PresetImage& p) {
             // The setting names Out1 alone, and Out3, which follows it, must hold the same gain
             // index.
             return p.U16(layout::OutputAt(0) + layout::kOutGain) == 245 &&
                    p.U16(layout::OutputAt(2) + layout::kOutGain) == 245;
         }},
        {{"out2.peq3", "freq=1.2kHz", "q=4", "gain=-6dB", "type=high shelf"},
         [](const PresetImage& p) {
             // Out2 is channel 5 and its third band has index 2. A band's gain counts 0.1 dB steps
             // around 120, so -6 dB is 60. The frequency counts 30 steps to the octave from 19.69
             // Hz: 1200 Hz lies about 177.9 steps above it, and the nearest is 178.
             const PeqBand b = p.Band(5, 2);
             return b.gain == 60 && b.type == 2 && b.freq == 178 && b.q == 40;
         }},
        {{"ina.mute", "on"}, [](const PresetImage& p) { return p.U16(layout::kInputMuteMask) == 1; }},
        {{"out3.hpf", "80Hz", "lr24"},
         [](const PresetImage& p) {
             // This time the setting is given to the follower: channel 6 is Out3, and its leader
             // Out1, channel 4, must take the new slope as well.
             return p.CrossoverOf(6).hpfSlope == 10 && p.CrossoverOf(4).hpfSlope == 10;
         }},
        {{"inb.gate.attack", "20ms"}, [](const PresetImage& p) { return p.Gate(1).attack == 19; }},
        {{"out4.comp", "ratio=Limit", "knee=6dB"},
         [](const PresetImage& p) { return p.Comp(7).ratio == 15 && p.Comp(7).knee == 6; }},
        {{"out4.delay", "2.5ms"},
         [](const PresetImage& p) { return p.U16(layout::OutputAt(3) + layout::kOutDelay) == 110; }},
        {{"inc.name", "Drums"}, [](const PresetImage& p) { return p.ChannelName(2) == "Drums"; }},
        {{"out2.inputs", "InA,InD"},
         [](const PresetImage& p) { return p.U16(layout::OutputAt(1) + layout::kOutRouteMask) == 0b1001; }},
        {{"out2.peq5.bypass", "on"},
         [](const PresetImage& p) { return p.U16(layout::kBandBypassMask + 2) == 0b10000; }},
        {{"name", "Show"}, [](const PresetImage& p) { return p.PresetName() == "Show          "; }},
    };
    // The rows share one unit and build on each other's changes, so each check looks at its own
    // fields and not at the whole program. A row added here must not count on defaults that an
    // earlier row has changed.
    for (const auto& r : rows) {
        const CliRun run = Cli(QStringList{"set"} + r.args);
        EXPECT_EQ(run.code, 0) << r.args.join(' ').toStdString() << " " << run.err.toStdString();
        EXPECT_TRUE(r.holds(unit.Snapshot().current)) << r.args.join(' ').toStdString();
    }
    EXPECT_EQ(Cli({"get", "out1.gain"}).out, "out1.gain: -3.5dB\n");
    // The path of a group prints a line for each field in it, which for a band are frequency, Q,
    // gain, type and bypass.
    EXPECT_EQ(Cli({"get", "out2.peq3"}).out.count('\n'), 5);
    // A copy of the counts before the refused call. Earlier rows did send gains, so the number is
    // compared with this copy and not with 0.
    const auto before = unit.Snapshot().received;
    const CliRun bad = Cli({"set", "out1.gain", "+13dB"});
    EXPECT_EQ(bad.err,
              "tessaly-cli: out1.gain: \"+13dB\" lies outside -60.0dB..+12.0dB in 0.1 dB steps, 0.5 dB below "
              "-20.0dB\n");
    EXPECT_EQ(unit.Snapshot().received[code::kGain], before[code::kGain]);
}

// Every number takes one rule, in set and in files: any usual spelling, with or without its unit;
// between two of the unit's steps the nearest, said on stderr (or refused with --strict); beyond
// the range refused with the range and its steps.
TEST_F(CliTest, ValuesTakeEveryUsualSpellingAndTheNearestStepIsSaid) {
    // These read the fields the rows change: Out1's gain, the third band of Out2 (channel 5, index
    // 2), the ratio of Out4 (channel 7) and Out4's delay.
    auto outGain = [](const PresetImage& p) { return p.U16(layout::OutputAt(0) + layout::kOutGain); };
    auto band = [](const PresetImage& p) { return p.Band(5, 2); };
    auto ratio = [](const PresetImage& p) { return p.Comp(7).ratio; };
    auto delay = [](const PresetImage& p) { return p.U16(layout::OutputAt(3) + layout::kOutDelay); };
    const QString nearest = ", the nearest of the unit's steps\n";
    // A row without holds expects the program to stay as it was. A value halfway between two steps
    // has its expected side written out: -3.55 dB becomes 245, which is -3.5 dB, as a channel's
    // gain, but 84, which is -3.6 dB, as a band's. The delay shows the general case: 12 ms are
    // 529.2 steps of 1/44.1 ms, so 529 is stored and the notice names 529 / 44.1 = 11.9955 ms.
    const struct {
        QStringList args;
        int code;
        std::function<bool(const PresetImage&)> holds;  // none: the program is unchanged
        QString err;
    } rows[] = {
        {{"out1.gain", "-3"}, 0, [&](const PresetImage& p) { return outGain(p) == 250; }, ""},
        {{"out1.gain", "-3.5 dB"}, 0, [&](const PresetImage& p) { return outGain(p) == 245; }, ""},
        {{"out1.gain", "-3.0"}, 0, [&](const PresetImage& p) { return outGain(p) == 250; }, ""},
        {{"out1.gain", "-3.55dB"},
         0,
         [&](const PresetImage& p) { return outGain(p) == 245; },
         "tessaly-cli: out1.gain: -3.55dB taken as -3.5dB" + nearest},
        {{"--strict", "set", "out1.gain", "-3.55dB"},
         1,
         {},
         "tessaly-cli: out1.gain: \"-3.55dB\" lies between the unit's steps (0.1 dB steps, 0.5 dB below "
         "-20.0dB); the nearest is -3.5dB\n"},
        {{"out1.gain", "+13dB"},
         1,
         {},
         "tessaly-cli: out1.gain: \"+13dB\" lies outside -60.0dB..+12.0dB in 0.1 dB steps, 0.5 dB below "
         "-20.0dB\n"},
        {{"out1.gain", "3Hz"}, 1, {}, "tessaly-cli: out1.gain: \"3Hz\" is not a level in dB\n"},
        {{"out2.peq3", "freq=1k", "q=4", "gain=-6"},
         0,
         [&](const PresetImage& p) { return band(p).freq == 170 && band(p).q == 40 && band(p).gain == 60; },
         ""},
        {{"out2.peq3.freq", "1.2 kHz"},
         0,
         [&](const PresetImage& p) { return band(p).freq == 178; },
         "tessaly-cli: out2.peq3.freq: 1.2 kHz taken as 1203.03Hz" + nearest},
        {{"out2.peq3", "freq=1200Hz", "gain=-3.55dB"},
         0,
         [&](const PresetImage& p) { return band(p).freq == 178 && band(p).gain == 84; },
         "tessaly-cli: out2.peq3.freq: 1200Hz taken as 1203.03Hz" + nearest +
             "tessaly-cli: out2.peq3.gain: -3.55dB taken as -3.6dB" + nearest},
        {{"out2.peq3.freq", "1kHz"}, 0, [&](const PresetImage& p) { return band(p).freq == 170; }, ""},
        {{"--strict", "set", "out2.peq3.q", "4.1"}, 1, {}, ""},
        {{"out2.peq3.freq", "21k"},
         1,
         {},
         "tessaly-cli: out2.peq3.freq: \"21k\" lies outside 19.69Hz..20158.74Hz in 1/30-octave steps\n"},
        {{"out4.delay", "12 ms"},
         0,
         [&](const PresetImage& p) { return delay(p) == 529; },
         "tessaly-cli: out4.delay: 12 ms taken as 11.9955ms" + nearest},
        {{"out4.comp.ratio", "4"}, 0, [&](const PresetImage& p) { return ratio(p) == 9; }, ""},
        {{"out4.comp.ratio", "10.0"}, 0, [&](const PresetImage& p) { return ratio(p) == 13; }, ""},
        {{"out4.comp.ratio", "4:1"}, 0, [&](const PresetImage& p) { return ratio(p) == 9; }, ""},
        {{"out4.comp.ratio", "10"}, 0, [&](const PresetImage& p) { return ratio(p) == 13; }, ""},
        {{"out4.comp.ratio", "4.0"}, 0, [&](const PresetImage& p) { return ratio(p) == 9; }, ""},
        {{"inb.gate.hold", "12 ms"}, 0, [](const PresetImage& p) { return p.Gate(1).hold == 11; }, ""},
        {{"out1.polarity", "7"},
         1,
         {},
         "tessaly-cli: out1.polarity: \"7\" is not a polarity: normal or inverted (off or on, 0 or 1)\n"},
        {{"ina.source", "digital"},
         1,
         {},
         "tessaly-cli: inA.source: this unit has no digital input option\n"},
    };
    for (const auto& r : rows) {
        // Rows that begin with an option bring the word "set" themselves, since --strict has to
        // stand before it. The others get it put in front here.
        const QStringList args = r.args.first().startsWith("--") ? r.args : QStringList{"set"} + r.args;
        // Taken anew for each row, because accepted rows go on changing the program: a refused row
        // is compared with what the row before it left, not with the start of the test.
        const PresetImage before = unit.Snapshot().current;
        const CliRun run = Cli(args);
        const std::string what = args.join(' ').toStdString();
        EXPECT_EQ(run.code, r.code) << what << " " << run.err.toStdString();
        // A refused row may leave its message out, as the one with --strict and the Q of 4.1 does,
        // and is then held only to its exit code and to the program staying the same. An accepted
        // row is always compared, so an empty err there means that no notice may appear.
        if (!r.err.isEmpty() || r.code == 0) {
            EXPECT_EQ(run.err, r.err) << what;
        }
        if (r.holds) {
            EXPECT_TRUE(r.holds(unit.Snapshot().current)) << what;
        } else {
            EXPECT_EQ(unit.Snapshot().current, before) << what;
        }
    }
    // A unit with the option takes the digital input.
    unit.Edit([](sim::SimUnit& u) { u.State().digitalInput = true; });
    EXPECT_EQ(Cli({"set", "ina.source", "digital"}).code, 0);

    // A file: the same spellings, the same notices, the same refusal with --strict.
    QJsonObject json = cli::ProgramToJson(PresetImage::Default());
    QJsonArray outs = json["outputs"].toArray();
    // Copies again: hpf and comp go back into out1, out1 into outs and outs into json, or the file
    // would be written with the default values.
    QJsonObject out1 = outs[0].toObject(), hpf = out1["hpf"].toObject(), comp = out1["comp"].toObject();
    hpf["freq"] = "1kHz";
    comp["ratio"] = "4";
    out1["hpf"] = hpf;
    out1["comp"] = comp;
    out1["gain"] = "-3.55 dB";
    outs[0] = out1;
    json["outputs"] = outs;
    const QByteArray text = QJsonDocument(json).toJson();
    ASSERT_TRUE(files::WriteFileAtomically(Path("spelled.json"), Bytes(text.begin(), text.end())));
    // The table above has sent gains already, so the strict write is measured against this count.
    const unsigned gains = Received(code::kGain);
    const CliRun strict = Cli({"--strict", "write", Path("spelled.json")});
    EXPECT_EQ(strict.code, 1);
    EXPECT_TRUE(strict.err.contains("out1.gain: \"-3.55 dB\" lies between the unit's steps"))
        << strict.err.toStdString();
    EXPECT_EQ(Received(code::kGain), gains);
    const CliRun write = Cli({"write", Path("spelled.json")});
    ASSERT_EQ(write.code, 0) << write.err.toStdString();
    // Of the three spelled values only the gain brings a notice. 1 kHz is index 170 and the ratio
    // "4" index 9, and both are taken without a word, as on the command line.
    EXPECT_EQ(write.err, "tessaly-cli: out1.gain: -3.55 dB taken as -3.5dB" + nearest);
    const PresetImage now = unit.Snapshot().current;
    EXPECT_EQ(now.CrossoverOf(4).hpfFreq, 170);
    EXPECT_EQ(now.Comp(4).ratio, 9);
    EXPECT_EQ(outGain(now), 245);
    const CliRun convert = Cli({"convert", Path("spelled.json"), Path("spelled.prs")}, false);
    EXPECT_EQ(convert.code, 0);
    // The conversion reads the file by the same rule as the write, so its notices must be the same
    // text, unit or no unit.
    EXPECT_EQ(convert.err, write.err);
}

// A name reaches the terminal with its control characters escaped and JSON with them as JSON
// escapes; a name the unit cannot hold is refused with the reason unless --lossy takes it.
TEST_F(CliTest, NamesPrintEscapedAndOnlyNamesTheUnitHoldsAreTaken) {
    unit.Edit([](sim::SimUnit& u) {
        // The preset's name has to fill 14 bytes: eight characters, two of them control
        // characters, and six spaces. The hex escape ends at '[', which is no hex digit. The
        // channel's name is built from a list of characters, because a string made from a literal
        // would end at the first zero.
        const std::string preset = "A\x1b[2JB\nC      ", channel{'X', '\x1b', '\n', 0, 0, 0, 0, 0};
        std::copy_n(preset.begin(), layout::kPresetNameLen,
                    u.State().current.Field(layout::kPresetName, layout::kPresetNameLen).begin());
        std::copy_n(channel.begin(), layout::kChannelNameLen,
                    u.State().current.Field(layout::InputAt(2), layout::kChannelNameLen).begin());
        // Stored after both names are in the current program, so that slot U03 carries the same
        // preset name and info has to escape it in two places.
        u.State().stored[2] = u.State().current;
        u.State().stored[2].SetU8(layout::kStoredMark, 0xFF);
    });
    const CliRun info = Cli({"info"});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.endsWith("current preset: F00 A\\x1b[2JB\\nC\nslot U03: A\\x1b[2JB\\nC\n"))
        << info.out.toStdString();
    // The name's own line break comes out as a backslash and an n, while the real one behind it
    // ends the line. The zeros that fill the channel's name are not printed.
    EXPECT_EQ(Cli({"get", "inc.name"}).out, "inc.name: X\\x1b\\n\n");
    const CliRun name = Cli({"get", "name"});
    // get gives the preset's name with the spaces that fill it, where info leaves them out.
    EXPECT_EQ(name.out, "name: A\\x1b[2JB\\nC      \n");
    ASSERT_EQ(Cli({"read", Path("names.json")}).code, 0);
    QFile json(Path("names.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QByteArray text = json.readAll();
    EXPECT_TRUE(text.contains(R"("name": "X\u001b\n")")) << text.toStdString();

    // A row without holds expects the current program unchanged; the refused store checks the slot
    // instead, index 4 being slot 5. What counts is the number of characters, so a line break at
    // the end makes "Overhead" nine characters long. With --lossy a character outside the code
    // page becomes a question mark and a name that is too long is cut at the unit's length, each
    // said on stderr. The é is in the code page, as the single byte 0xE9, and needs no option.
    const struct {
        QStringList args;
        int code;
        QString err;
        std::function<bool(const sim::SimState&)> holds;
    } rows[] = {
        {{"set", "name", "Fifteen chars!!"},
         1,
         "tessaly-cli: name: \"Fifteen chars!!\" is 15 characters long, the unit holds 14; --lossy takes it "
         "as far as the unit can\n",
         {}},
        {{"store", "5", "Fifteen chars!!"},
         1,
         "tessaly-cli: NAME: \"Fifteen chars!!\" is 15 characters long, the unit holds 14; --lossy takes it "
         "as far as the unit can\n",
         [](const sim::SimState& s) { return !s.SlotUsed(4); }},
        {{"set", "ind.name", "Δrums"},
         1,
         "tessaly-cli: inD.name: \"Δrums\" holds Δ, which the unit's code page does not; --lossy takes it as "
         "far as the unit can\n",
         {}},
        {{"set", "ind.name", "Overhead\n"},
         1,
         "tessaly-cli: inD.name: \"Overhead\\n\" is 9 characters long, the unit holds 8; --lossy takes it as "
         "far as the unit can\n",
         {}},
        {{"--lossy", "set", "ind.name", "Δrums"},
         0,
         "tessaly-cli: inD.name: \"Δrums\" taken as \"?rums\"\n",
         [](const sim::SimState& s) { return s.current.ChannelName(3) == "?rums"; }},
        {{"--lossy", "store", "5", "Fifteen chars!!"},
         0,
         "tessaly-cli: NAME: \"Fifteen chars!!\" taken as \"Fifteen chars!\"\n",
         [](const sim::SimState& s) { return s.StoredName(4) == "Fifteen chars!"; }},
        {{"set", "ind.name", "Café"},
         0,
         "",
         [](const sim::SimState& s) { return s.current.ChannelName(3) == "Caf\xe9"; }},
    };
    for (const auto& r : rows) {
        const PresetImage before = unit.Snapshot().current;
        const CliRun run = Cli(r.args);
        EXPECT_EQ(run.code, r.code) << r.args.join(' ').toStdString();
        EXPECT_EQ(run.err, r.err) << r.args.join(' ').toStdString();
        if (r.holds)
            EXPECT_TRUE(r.holds(unit.Snapshot())) << r.args.join(' ').toStdString();
        else
            EXPECT_EQ(unit.Snapshot().current, before) << r.args.join(' ').toStdString();
    }
}

// The password from a file, from the environment or from a prompt without echo; one the unit
// cannot hold is refused before the unit is reached, and never shown.
TEST_F(CliTest, PasswordsComeFromAFileTheEnvironmentOrThePromptAndAreChecked) {
    Start({.locked = true});
    auto file = [this](const char* name, const QByteArray& text) {
        // EXPECT and not ASSERT, since ASSERT needs a function that returns nothing and this
        // lambda returns the path. The file is closed when f goes out of scope, so its text is on
        // disk before the tool is started.
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return Path(name);
    };
    // The line break at the end of a password file is no part of the password: the first file is
    // accepted with it, and the second is refused because of its fifth character.
    const QString good = file("good", "0000\n"), longer = file("long", "00000\n");
    // An empty environment leaves TESSALY_PASSWORD out of the tool's environment altogether. In
    // the third row the file and the variable disagree, and the run succeeds only if the file
    // wins. The two bytes 0xCE 0x94 are one character in UTF-8, so that password is short enough
    // and is refused for the code page alone.
    const struct {
        QStringList args;
        QString environment;
        int code;
        QString err;
    } rows[] = {
        {{"--password-file", good, "info"}, "", 0, ""},
        {{"info"}, "0000", 0, ""},
        {{"--password-file", good, "info"}, "1234", 0, ""},  // the file before the environment
        {{"--password", "00000", "info"},
         "",
         1,
         "tessaly-cli: the password given is longer than the 4 characters the unit holds\n"},
        {{"--password-file", longer, "info"},
         "",
         1,
         "tessaly-cli: the password given is longer than the 4 characters the unit holds\n"},
        {{"info"},
         "00\xce\x94",
         1,
         "tessaly-cli: the password given holds a character outside the unit's code page\n"},
        {{"--password-file", Path("none"), "info"},
         "",
         1,
         "tessaly-cli: cannot read the password file " + Path("none") + "\n"},
    };
    for (const auto& r : rows) {
        Start({.locked = true});  // an accepted password leaves the unit unlocked
        // Counted after the fresh start and before the run, so that the refused rows can show that
        // no password was sent to the unit.
        const unsigned submitted = Received(code::kPassSubmit);
        const CliRun run = Cli(r.args, true, QString::fromUtf8(r.environment.toUtf8()));
        const std::string what = r.args.join(' ').toStdString() + " / " + r.environment.toStdString();
        EXPECT_EQ(run.code, r.code) << what << " " << run.err.toStdString();
        EXPECT_EQ(run.err, r.err) << what;
        if (r.code == 0) {
            // info still says locked although the password was accepted: the line tells of the
            // lock on the panel and not of this connection having got past it.
            EXPECT_TRUE(run.out.contains("panel lock: locked")) << what;
        }
        if (r.code != 0) {
            EXPECT_EQ(Received(code::kPassSubmit), submitted) << what;
        }
        // Checked for accepted and refused rows alike. The passwords that are too long contain
        // these four characters as well, so an error message quoting one of them would fail here.
        EXPECT_FALSE(run.out.contains("0000") || run.err.contains("0000")) << what;
    }
    EXPECT_TRUE(Cli({"--help"}, false).out.contains("Other users see it in the process list"));

    // At a terminal the tool asks, and the terminal does not echo what is typed.
    Start({.locked = true});
    // A second pseudo-terminal, this one for the tool's stdin. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test program. grantpt and unlockpt must come before the other
    // end can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);  // keeps an echo readable
    ASSERT_GE(slave, 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TESSALY_PASSWORD");
    p.setProcessEnvironment(env);
    // Only stdin is the terminal; stdout and stderr stay pipes that the test can read. ptsname
    // hands out a buffer that a later call may overwrite, so its text is copied into a QString at
    // once.
    p.setStandardInputFile(QString::fromLocal8Bit(ptsname(master)));
    // waitForReadyRead waits for the current read channel alone. The prompt comes on stderr, so
    // without this line the loop below would wait for output on stdout.
    p.setReadChannel(QProcess::StandardError);
    p.start(TESSALY_CLI_BIN, {"--serial", unit.PtyPath(), "info"});
    QByteArray err;
    while (!err.contains("Password: ") && p.waitForReadyRead(20000)) err += p.readAllStandardError();
    ASSERT_TRUE(err.contains("The unit's panel is locked. Password: ")) << err.toStdString();
    // Typed only after the prompt has been seen. A terminal echoes input as it arrives, so a
    // password written before the tool has turned the echo off would appear on the master side and
    // fail the check at the end.
    ASSERT_EQ(::write(master, "0000\n", 5), 5);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("panel lock: locked"));
    // If nothing was echoed there is nothing to read, and a blocking read would hang the test.
    // With O_NONBLOCK it returns at once with an error, n is not above 0 and the check passes.
    // Other output, such as a line break, is allowed; only the password itself must not be there.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char echoed[64] = {};
    const auto n = ::read(master, echoed, sizeof echoed);
    EXPECT_FALSE(n > 0 && std::string(echoed, static_cast<std::size_t>(n)).find("0000") != std::string::npos);
    ::close(slave);
    ::close(master);
}

// Ctrl-C during a restore: the preset being written is finished, the unit restarts, and the tool
// says exactly which presets the unit now holds and how to finish.
TEST_F(CliTest, AnInterruptedRestoreSaysWhatTheUnitHolds) {
    // In ascending order, because the restore goes through the slots that way and the expected
    // lists below are cut from this one by position.
    const std::vector<int> kept = {0, 3, 7, 11, 20, 29};
    unit.Edit([&](sim::SimUnit& u) {
        for (int k : kept) {
            u.State().stored[k] = Program(k);
            u.State().stored[k].SetU8(layout::kStoredMark, 0xFF);
        }
    });
    ASSERT_EQ(Cli({"backup", Path("six.unt")}).code, 0);
    unit.Edit([](sim::SimUnit& u) { u.HandleFrame(BuildFrame(CM_MCS_CMD(1, code::kFactoryDefault))); });
    // Each reply is held back by 5 ms, which stretches the restore enough for a signal to reach
    // the tool in the middle of it. The faults are set after the backup so that the backup itself
    // runs at full speed.
    unit.SetFaults({.replyDelayMs = 5});

    QProcess p;
    p.start(TESSALY_CLI_BIN, {"--serial", unit.PtyPath(), "restore", Path("six.unt")});
    ASSERT_TRUE(p.waitForStarted());
    // The first preset's blocks are arriving.
    for (int i = 0; i < 20000 && Received(code::kDownload) == 0; ++i) QThread::usleep(500);
    // The loop above gives up after 20000 waits of half a millisecond, some ten seconds. This
    // tells a restore that never began from one that was interrupted, before any signal is sent.
    ASSERT_GT(Received(code::kDownload), 0u);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    // A process that dies of the signal would be reported as crashed. A normal exit shows that the
    // tool caught it and ended by itself, with 130, the shell's custom of 128 plus the signal's
    // number 2.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The first group is the number of presets restored, the second the list of them and the third
    // the list of those left out. One digit is enough for the count, as the file holds six.
    static const QRegularExpression said(
        "^tessaly-cli: interrupted: the unit now holds its factory settings and (\\d) of the 6 presets of "
        "\\S+ \\(([^)]*)\\); not restored: ([^;]*); to finish, run again: tessaly-cli --serial \\S+ restore "
        "\\S+six.unt\n$");
    const auto m = said.match(err);
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    const int restored = m.captured(1).toInt();
    // The signal was sent while the first preset was arriving, and a preset that was begun is
    // finished, so at least one is there. All six would mean that the signal came too late to
    // interrupt anything.
    ASSERT_GE(restored, 1);
    ASSERT_LT(restored, 6);
    QStringList in, left;
    // The first `restored` entries of kept are in the unit and the others are not. With two
    // restored, the lists are "U01, U04" and "U08, U12, U21, U30".
    for (std::size_t i = 0; i < kept.size(); ++i)
        (static_cast<int>(i) < restored ? in : left) << QString::asprintf("U%02d", kept[i] + 1);
    EXPECT_EQ(m.captured(2), in.join(", "));
    EXPECT_EQ(m.captured(3), left.join(", "));

    // The unit, read back by the tool, holds exactly those and restarted once.
    unit.SetFaults({});
    // The restart belongs to an interrupted restore too, and it must have happened once and not a
    // second time on the way out.
    EXPECT_EQ(Received(code::kMcuReset), 1u);
    const CliRun info = Cli({"info"});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    QStringList used;
    // Characters 5 to 7 of a line such as "slot U07: Room 7" are the label. The list read back
    // from the unit has to be the one the message claimed, which ties the tool's words to what the
    // unit really holds.
    for (const QString& line : info.out.split('\n'))
        if (line.startsWith("slot ")) used << line.mid(5, 3);
    EXPECT_EQ(used, in);
    for (int i = 0; i < restored; ++i)
        EXPECT_EQ(
            unit.Snapshot().stored[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])].PresetName(),
            Program(kept[static_cast<std::size_t>(i)]).PresetName());

    // An interrupted backup leaves no file.
    unit.SetFaults({.replyDelayMs = 5});
    QProcess b;
    b.start(TESSALY_CLI_BIN, {"--serial", unit.PtyPath(), "backup", Path("cut.unt")});
    ASSERT_TRUE(b.waitForStarted());
    // The runs before this one have read stored blocks too, so the loop waits for the count to
    // move on from here and not for it to leave 0.
    const unsigned reads = Received(code::kReadStoredBlock);
    for (int i = 0; i < 20000 && Received(code::kReadStoredBlock) == reads; ++i) QThread::usleep(500);
    ::kill(static_cast<pid_t>(b.processId()), SIGINT);
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(b.exitCode(), 130);
    EXPECT_EQ(QString::fromUtf8(b.readAllStandardError()),
              "tessaly-cli: interrupted: " + Path("cut.unt") + " not written\n");
    // The file must appear only when the whole unit has been read: a backup cut short leaves
    // nothing that could be taken for a complete one.
    EXPECT_FALSE(QFile::exists(Path("cut.unt")));

    // An interrupted write: the setting being sent is answered, and the count is said.
    ASSERT_TRUE(files::WriteFileAtomically(Path("nine.prs"), files::BuildPresetFile(Program(9))));
    // A gain is one of the settings a write sends, so a rise above this count means that the write
    // is under way. The delayed replies set for the backup are still in force and leave time for
    // the signal.
    const unsigned gains = Received(code::kGain);
    QProcess w;
    w.start(TESSALY_CLI_BIN, {"--serial", unit.PtyPath(), "write", Path("nine.prs")});
    ASSERT_TRUE(w.waitForStarted());
    for (int i = 0; i < 20000 && Received(code::kGain) == gains; ++i) QThread::usleep(500);
    ::kill(static_cast<pid_t>(w.processId()), SIGTERM);
    ASSERT_TRUE(w.waitForFinished(60000));
    // The signal here is SIGTERM and not Ctrl-C, and the exit code is 130 all the same: it stands
    // for "interrupted" and does not tell which signal came.
    EXPECT_EQ(w.exitCode(), 130);
    static const QRegularExpression written(
        "^tessaly-cli: interrupted: (\\d+) of the 125 settings of \\S+nine.prs reached the unit; its current "
        "program now mixes them with what it held before, and nothing was stored; to finish, run again: "
        "tessaly-cli --serial \\S+ write \\S+nine.prs\n$");
    const QString writeErr = QString::fromUtf8(w.readAllStandardError());
    const auto n = written.match(writeErr);
    ASSERT_TRUE(n.hasMatch()) << writeErr.toStdString();
    // Strictly between the ends: one setting at least was seen to arrive before the signal, and
    // 125 would be a write that had run to its end.
    EXPECT_GT(n.captured(1).toInt(), 0);
    EXPECT_LT(n.captured(1).toInt(), 125);
}

// Every command is in --help and has its own; an unknown one is refused, --help or not.
TEST_F(CliTest, HelpNamesEveryCommand) {
    const QString help = Cli({"--help"}, false).out;
    for (const char* name : {"backup", "convert",         "diff",       "get",   "info",
                             "read",   "recall",          "restore",    "set",   "store",
                             "write",  "status",          "params",     "probe", "lock",
                             "unlock", "factory-default", "eq-reset",   "copy",  "name",
                             "id",     "address",         "test-signal"}) {
        // Looked for at the start of a line behind two spaces, as the list of commands is set out,
        // so that a word in the running text does not count as the command's entry.
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1").arg(name))) << name;
        const CliRun one = Cli({name, "--help"}, false);
        EXPECT_EQ(one.code, 0) << name;
        EXPECT_TRUE(one.out.startsWith("Usage: tessaly-cli ")) << name;
        // In a command's own usage line its name follows the bracket that closes the options,
        // which is what the "] " in front of it stands for.
        EXPECT_TRUE(one.out.contains(QStringLiteral("] %1").arg(name))) << one.out.toStdString();
    }
    const CliRun unknown = Cli({"frobnicate", "--help"}, false);
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "tessaly-cli: unknown command \"frobnicate\"; see --help\n");
}

TEST_F(CliTest, FilesTheToolWritesAreFilesItReadsBack) {
    // The working status behind a stored program never goes back to the unit from a file.
    unit.Edit([](sim::SimUnit& u) {
        // The stored program gets a working status other than 0 behind the part that a restore
        // sends. The backup must still be a file that the restore accepts, which the exit code
        // below shows.
        u.State().stored[2] = Program(2);
        u.State().stored[2].SetU8(layout::kStoredMark, 0xFF);
        u.State().stored[2].SetU16(layout::kWorkStatus, 3);
    });
    ASSERT_EQ(Cli({"backup", Path("status.unt")}).code, 0);
    const CliRun restore = Cli({"restore", Path("status.unt")});
    EXPECT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_EQ(Received(code::kMcuReset), 1u);

    // A value the unit holds but no file takes: the field is named and nothing is written.
    unit.Edit([](sim::SimUnit& u) {
        // The 5 is the gate's hold, a value the unit can hold and a file does not take, as the
        // messages below say. It goes into InA's gate in the current program, for read, and into
        // InD's gate in slot index 4, for backup, which therefore names U05 and inD.
        u.State().current.SetGate(0, {0, 0, 5, 0});
        u.State().stored[4] = Program(4);
        u.State().stored[4].SetU8(layout::kStoredMark, 0xFF);
        u.State().stored[4].SetGate(3, {0, 0, 5, 0});
    });
    // Both formats are tried, since the refusal must not depend on the file's extension. The
    // message begins with the file and the field.
    for (const char* name : {"hold.prs", "hold.json"}) {
        const CliRun read = Cli({"read", Path(name)});
        EXPECT_EQ(read.code, 1) << name;
        EXPECT_TRUE(read.err.startsWith("tessaly-cli: " + Path(name) + " not written: inA.gate.hold"))
            << read.err.toStdString();
        EXPECT_FALSE(QFile::exists(Path(name))) << name;
    }
    const CliRun backup = Cli({"backup", Path("hold.unt")});
    EXPECT_EQ(backup.code, 1);
    EXPECT_EQ(backup.err, "tessaly-cli: " + Path("hold.unt") +
                              " not written: U05 inD.gate.hold = 5 lies outside what a unit file takes\n");
    EXPECT_FALSE(QFile::exists(Path("hold.unt")));
}

TEST_F(CliTest, DryRunSendsNothingToTheUnit) {
    const PresetImage program = unit.Snapshot().current;
    const CliRun set = Cli({"set", "out1.gain", "-3.5dB", "--dry-run"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    // Channel 4 is Out1, behind the four inputs, and 245 is the index of -3.5 dB. The program
    // comes from the unit even in a dry run, so the unit is connected; what must not reach it are
    // the frames printed here.
    EXPECT_EQ(set.out, FramesOf({CM_MCS_GAIN(1, 4, 245)}));
    const CliRun link = Cli({"--dry-run", "set", "out1.link", "Out1,Out2"});
    ASSERT_EQ(link.code, 0) << link.err.toStdString();
    // The order matters: the new follower Out2 first gets a copy of Out1's settings, then Out1's
    // mask names both channels (0b0011), then Out2's mask is cleared. The frames are compared as
    // one text, so a change of order fails as well.
    EXPECT_EQ(link.out,
              FramesOf({CM_MCS_CMD(1, code::kCopyChannel, 4, 5), CM_MCS_CMD(1, code::kLink, 4, 0b0011),
                        CM_MCS_CMD(1, code::kLink, 5, 0), CM_MCS_CMD(1, code::kPoll)}));
    EXPECT_EQ(Received(code::kGain) + Received(code::kCopyChannel) + Received(code::kLink), 0u);
    EXPECT_EQ(unit.Snapshot().current, program);

    const std::array<std::uint8_t, kEepromHeaderSize> header{};
    const std::array<std::uint8_t, kPresetSlots> used{};
    const std::array<StoredPreset, kPresetSlots> stored{};
    ASSERT_TRUE(files::WriteFileAtomically(Path("empty.unt"), files::BuildUnitFile(header, used, stored)));
    // The dry runs above did greet the unit, so the refused commands are measured from here. store
    // and recall must be turned down before any contact.
    const unsigned hellos = Received(code::kHello);
    for (const QStringList& args : {QStringList{"store", "3", "X"}, QStringList{"recall", "2"}}) {
        const CliRun r = Cli(QStringList{"--dry-run"} + args);
        EXPECT_EQ(r.code, 1) << args.first().toStdString();
        EXPECT_TRUE(r.err.contains("--dry-run is refused")) << r.err.toStdString();
    }
    EXPECT_EQ(Received(code::kHello), hellos);
}

TEST_F(CliTest, SwitchesTakeOnlyTheirDocumentedWords) {
    // The rows run in this order on one unit, and mute is what the bit holds after each. A refused
    // word keeps what the row before it left: "toggle" and "mute" come after "TRUE" and find 1,
    // "2" comes after "no" and finds 0. Words are taken in any case, and an empty one is refused.
    const struct {
        const char* word;
        int code;
        unsigned mute;  // InA's mute bit afterwards
    } rows[] = {
        {"yes", 0, 1}, {"off", 0, 0}, {"TRUE", 0, 1}, {"toggle", 1, 1}, {"mute", 1, 1},
        {"no", 0, 0},  {"2", 1, 0},   {"On", 0, 1},   {"", 1, 1},
    };
    for (const auto& r : rows) {
        const CliRun run = Cli({"set", "ina.mute", r.word});
        EXPECT_EQ(run.code, r.code) << r.word;
        EXPECT_EQ(unit.Snapshot().current.U16(layout::kInputMuteMask) & 1u, r.mute) << r.word;
        if (r.code == 0) continue;
        EXPECT_EQ(run.err, QStringLiteral("tessaly-cli: inA.mute: \"%1\" is not one of on/off, true/false, "
                                          "yes/no, 1/0\n")
                               .arg(r.word))
            << r.word;
    }
    EXPECT_TRUE(Cli({"--help"}, false).out.contains("on/off, true/false, yes/no, 1/0"));

    // In a file: JSON true and false, the same words as strings, 1 and 0; nothing else.
    auto withSwitches = [](const QJsonValue& mute, const QJsonValue& bypass) {
        // The change is made in the innermost copy and put back level by level: band into peq, peq
        // into out2, out2 into outs and outs into json. The places are InB's mute and the bypass
        // of Out2's third band.
        QJsonObject json = cli::ProgramToJson(PresetImage::Default());
        QJsonArray ins = json["inputs"].toArray(), outs = json["outputs"].toArray();
        QJsonObject inB = ins[1].toObject(), out2 = outs[1].toObject();
        QJsonArray peq = out2["peq"].toArray();
        QJsonObject band = peq[2].toObject();
        inB["mute"] = mute;
        band["bypass"] = bypass;
        peq[2] = band;
        out2["peq"] = peq;
        ins[1] = inB;
        outs[1] = out2;
        json["inputs"] = ins;
        json["outputs"] = outs;
        return json;
    };
    // on is the state both switches must have after an accepted file, so mute and bypass always
    // mean the same in those rows, if in different spellings. Each refused row has one bad value
    // beside a good one. The array may share its name with the namespace, because a name before ::
    // is looked up among namespaces and types only.
    const struct {
        QJsonValue mute, bypass;
        bool accepted, on;
    } files[] = {
        {"on", "Yes", true, true},     {false, 0, true, false}, {"true", 1, true, true},
        {"maybe", true, false, false}, {true, 2, false, false}, {QJsonValue(), false, false, false},
    };
    for (const auto& f : files) {
        const QString path = Path("switches.json");
        const QByteArray text = QJsonDocument(withSwitches(f.mute, f.bypass)).toJson();
        ASSERT_TRUE(files::WriteFileAtomically(path, Bytes(text.begin(), text.end())));
        const PresetImage before = unit.Snapshot().current;
        const CliRun run = Cli({"write", path});
        EXPECT_EQ(run.code == 0, f.accepted) << text.toStdString();
        const PresetImage now = unit.Snapshot().current;
        if (!f.accepted) {
            EXPECT_TRUE(run.err.contains("is not one of on/off, true/false, yes/no, 1/0"))
                << run.err.toStdString();
            EXPECT_EQ(now, before);
            continue;
        }
        // InB is bit 1 of the input mask. The bypass masks are two bytes for each output, so
        // Out2's begins 2 bytes in, and its third band is bit 2. The shift is done before the &.
        EXPECT_EQ((now.U16(layout::kInputMuteMask) >> 1 & 1u) != 0, f.on);
        EXPECT_EQ((now.U16(layout::kBandBypassMask + 2) >> 2 & 1u) != 0, f.on);
    }
}

TEST_F(CliTest, LinkingCopiesToNewFollowersAndSetsEveryMaskAsTheLinkDialogDoes) {
    unit.Edit([](sim::SimUnit& u) {
        // Out1 gets the gain 245 and the delay 300, Out3 the gain 300. These are the values that
        // tell afterwards whether Out3 was overwritten with Out1's. Out3 also begins as the leader
        // of Out4, which the new link has to undo.
        PresetImage& p = u.State().current;
        p.SetU16(layout::OutputAt(0) + layout::kOutGain, 245);
        p.SetU16(layout::OutputAt(0) + layout::kOutDelay, 300);
        p.SetU16(layout::OutputAt(2) + layout::kOutGain, 300);
        p.SetU16(layout::OutputAt(2) + layout::kOutLinkMask, 0b1100);  // Out4 follows Out3
        p.SetU16(layout::OutputAt(3) + layout::kOutLinkMask, 0);
    });
    auto masks = [this] {
        // One snapshot serves the four masks, so they all belong to the same moment.
        const PresetImage p = unit.Snapshot().current;
        std::vector<unsigned> m;
        for (int o = 0; o < kOutputs; ++o) m.push_back(p.U16(layout::OutputAt(o) + layout::kOutLinkMask));
        return m;
    };
    const CliRun link = Cli({"set", "out1.link", "Out1,Out3"});
    ASSERT_EQ(link.code, 0) << link.err.toStdString();
    EXPECT_EQ(link.out, "out1.link: Out1,Out3\n");
    // Out3 took Out1's settings, and Out4, which can follow no follower, follows no one.
    EXPECT_EQ(masks(), (std::vector<unsigned>{0b0101, 0b0010, 0, 0b1000}));
    // Out3 is the one new follower, so one copy is sent. Out4 is only set free and gets no copy.
    EXPECT_EQ(Received(code::kCopyChannel), 1u);
    const PresetImage p = unit.Snapshot().current;
    // Out3 had the gain 300 before; 245 comes from Out1, and so does the delay of 300.
    EXPECT_EQ(p.U16(layout::OutputAt(2) + layout::kOutGain), 245);
    EXPECT_EQ(p.U16(layout::OutputAt(2) + layout::kOutDelay), 300);

    // Out3 leads itself again: both masks change, nothing is copied.
    ASSERT_EQ(Cli({"set", "out3.link", "Out3"}).code, 0);
    EXPECT_EQ(masks(), (std::vector<unsigned>{0b0001, 0b0010, 0b0100, 0b1000}));
    EXPECT_EQ(Received(code::kCopyChannel), 1u);

    // Out3 cannot lead Out1, which comes before it, even though the opposite link of the same two
    // channels is allowed. Both refused calls must leave the masks as the step before set them,
    // which is checked after them.
    const CliRun before = Cli({"set", "out3.link", "Out1,Out3"});
    EXPECT_EQ(before.err, "tessaly-cli: out3.link: a channel can only lead the channels after it\n");
    const CliRun none = Cli({"set", "out2.link", "none"});
    EXPECT_EQ(none.err,
              "tessaly-cli: out2.link: the list must name the channel itself, which leads the others\n");
    EXPECT_EQ(masks(), (std::vector<unsigned>{0b0001, 0b0010, 0b0100, 0b1000}));
}

TEST(CliNet, InfoAndReadOverTheNetwork) {
    // Loopback only, on an address no other test uses (the unit's ports are fixed).
    const Ipv4 address{127, 0, 0, 64};
    // No CliTest here: that fixture's unit sits on a pseudo-terminal, and this one listens on the
    // network ports instead.
    sim::SimRunner unit;
    QString error;
    ASSERT_TRUE(
        unit.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = address}, {}, &error))
        << error.toStdString();
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(6); });
    QTemporaryDir dir;
    QProcess p;
    // The text after --net has to name the same address as the constant above, because nothing
    // else ties the two together.
    p.start(TESSALY_CLI_BIN, {"--net", "127.0.0.64", "read", dir.filePath("n.prs")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // ReadFileStart's result is compared without value_or, so a file that was not written has no
    // value and differs from any program.
    EXPECT_EQ(files::ReadFileStart(dir.filePath("n.prs"), 1000), files::BuildPresetFile(Program(6)));
}

TEST_F(CliTest, UsbAnswersAsTheSerialLinkDoesAndNoUnitIsOneLine) {
    // The simulated unit on a fake HID device inside the tool, beside the same unit on the pty.
    const QStringList usb{"--simulate-usb"};
    // The unit inside the tool is a fresh one for each run. Its answers match those of the unit on
    // the pty only as long as both hold what they start with, so no Edit may come before these
    // comparisons.
    const CliRun info = Cli(usb + QStringList{"info"}, false);
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    EXPECT_EQ(info.out, Cli({"info"}).out);
    ASSERT_EQ(Cli(usb + QStringList{"read", Path("usb.prs")}, false).code, 0);
    ASSERT_EQ(Cli({"read", Path("serial.prs")}).code, 0);
    EXPECT_EQ(File("usb.prs"), File("serial.prs"));
    ASSERT_TRUE(files::WriteFileAtomically(Path("p5.prs"), files::BuildPresetFile(Program(5))));
    // Only the exit code and stderr can be checked, since the unit that took the program is gone
    // with the process.
    const CliRun write = Cli(usb + QStringList{"write", Path("p5.prs")}, false);
    EXPECT_EQ(write.code, 0) << write.err.toStdString();
    EXPECT_TRUE(write.err.isEmpty());

    // The system's HID devices, none of which carries this ID.
    const CliRun none = Cli({"--usb", "--usb-id", "FFFF:FFFE", "info"}, false);
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "tessaly-cli: no unit on USB (FFFF:FFFE)\n");
}

// The test's controller handed to a unit's session, which owns what it is given: the test keeps
// looking at the devices and their writes.
class BorrowedHid final : public HidController {
  public:
    explicit BorrowedHid(HidController& hid) : hid_(hid) {
        // Whoever is given this object connects to its signals and not to those of the controller
        // behind it, so plugging and unplugging are passed on signal to signal.
        connect(&hid, &HidController::deviceChange, this, &HidController::deviceChange);
        connect(&hid, &HidController::deviceUnplug, this, &HidController::deviceUnplug);
    }
    std::vector<HidDeviceInfo> Enumerate() override { return hid_.Enumerate(); }
    std::shared_ptr<HidDevice> Reserve(int index, HidReportSink& sink) override {
        return hid_.Reserve(index, sink);
    }
    void Release(const std::shared_ptr<HidDevice>& device) override { hid_.Release(device); }

  private:
    // Only borrowed: the controller must outlive this object. In the test below hid is declared
    // before each unit and so is destroyed after it.
    HidController& hid_;
};

TEST(CliUsb, TakesTheNamedOfSeveralUnitsAndWritesItsProgramOverReports) {
    sim::SharedUnit first, second;
    sim::FakeHidController hid;
    // Two units with the same USB ID, told apart by the serials A1 and B2, and a third device with
    // another ID, which must not be counted among the units.
    const std::string firstPath =
        hid.Plug(kDefaultUsbId, sim::kSimReportLength, sim::UnitResponder(first), "A1");
    const std::string secondPath =
        hid.Plug(kDefaultUsbId, sim::kSimReportLength, sim::UnitResponder(second), "B2");
    hid.Plug({0x046D, 0xC077}, 9);
    second.Edit([](sim::SimUnit& u) { u.State().current = Program(2); });
    {
        // The block ends the first connection attempt before the second one begins, so the two
        // never share the fake controller. With no serial given and two units to choose from, the
        // tool must not pick one: it lists both, and no report has been written to either.
        cli::CliUnit unit;
        EXPECT_FALSE(unit.ConnectUsb(std::make_unique<BorrowedHid>(hid), kDefaultUsbId, {}, 1, std::nullopt));
        EXPECT_EQ(unit.Error(),
                  QStringLiteral("2 units on USB (%1); choose one with --usb-device: "
                                 "%2 serial A1, %3 serial B2")
                      .arg(QString::asprintf("%04X:%04X", kDefaultUsbId.vendorId, kDefaultUsbId.productId),
                           QString::fromStdString(firstPath), QString::fromStdString(secondPath)));
        EXPECT_TRUE(hid.Writes().empty());
    }
    cli::CliUnit unit;
    ASSERT_TRUE(unit.ConnectUsb(std::make_unique<BorrowedHid>(hid), kDefaultUsbId, "B2", 1, std::nullopt))
        << unit.Error().toStdString();
    EXPECT_EQ(files::BuildPresetFile(unit.Model().image), files::BuildPresetFile(Program(2)));
    ASSERT_TRUE(unit.WriteProgram(files::BuildPresetFile(Program(5)))) << unit.Error().toStdString();
    const Bytes written = files::BuildPresetFile(Program(5));
    // The offsets of the serial test apply here as well: byte 16 of the file is byte 2 of the
    // image.
    EXPECT_TRUE(std::equal(written.begin() + 16, written.begin() + 434,
                           second.Snapshot().current.bytes().begin() + 2));
    EXPECT_EQ(first.Snapshot().received[code::kHello], 0u);
    // Taken together with the first unit's count of greetings, this shows that the unit that was
    // not named got nothing: each report went to the path of the one with serial B2.
    for (const auto& w : hid.Writes()) ASSERT_EQ(w.path, secondPath);
}

// The tool reaches every link without Qt Network, whose libraries would only cost start time.
TEST(CliStart, LoadsNoQtNetwork) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The instrumented build keeps references to every library it links, which the release build
    // drops as unused: what this checks is the tool as it is shipped.
    GTEST_SKIP() << "a sanitizer build links every library it is given";
#endif
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LD_DEBUG=libs makes the dynamic loader write each library it searches for to stderr, which
    // is where the names are looked for below.
    env.insert("LD_DEBUG", "libs");
    p.setProcessEnvironment(env);
    p.start(TESSALY_CLI_BIN, {"--version"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString loaded = QString::fromLocal8Bit(p.readAllStandardError());
    // Without this the test would also pass on a system whose loader traces nothing, as the name
    // looked for next would be missing there too.
    ASSERT_TRUE(loaded.contains("find library=libQt6Core")) << "the loader traced nothing";
    EXPECT_FALSE(loaded.contains("libQt6Network"));
}

TEST_F(CliTest, StoreAndRecall) {
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(5); });
    ASSERT_EQ(Cli({"store", "4", "Live"}).code, 0);
    // Slot 4 is index 3. The name is filled with spaces to its 14 characters.
    EXPECT_EQ(unit.Snapshot().StoredName(3), "Live          ");
    // 0 stands for the factory preset F00 and is good for recall alone. Storing takes the slots 1
    // to 30, as the refusal below says.
    ASSERT_EQ(Cli({"recall", "0"}).code, 0);
    EXPECT_EQ(unit.Snapshot().current.PresetName(), "Default Preset");
    const CliRun bad = Cli({"store", "31", "X"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "tessaly-cli: SLOT must lie within 1..30\n");
}

TEST_F(CliTest, FailuresEndWithOneClearLine) {
    // A damaged file: refused before the unit is reached.
    ASSERT_TRUE(files::WriteFileAtomically(Path("cut.prs"), Bytes(435, 0)));
    // The file is 435 zero bytes: the parentheses in Bytes(435, 0) give a count and a value, where
    // braces would make two bytes.
    const CliRun damaged = Cli({"write", Path("cut.prs")});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("is not a preset file")) << damaged.err.toStdString();
    EXPECT_EQ(damaged.err.count('\n'), 1);
    EXPECT_EQ(Received(code::kHello), 0u);

    // A locked unit without a password: nothing but the way to its lock state, and no password.
    Start({.locked = true});
    // Cli's stdin is a pipe and not a terminal, so the tool does not ask as it does in the
    // password test but says how the password can be given.
    const CliRun locked = Cli({"info"});
    EXPECT_EQ(locked.code, 1);
    EXPECT_EQ(locked.err,
              "tessaly-cli: the unit's panel is locked: give its password with --password-file, "
              "TESSALY_PASSWORD or --password\n");
    EXPECT_EQ(Received(code::kPassSubmit), 0u);
    // The refused password and the right one are tried on the same unit, so a refusal must not
    // keep the next attempt from working.
    EXPECT_EQ(Cli({"--password", "1234", "info"}).err, "tessaly-cli: the unit refused the password\n");
    const CliRun unlocked = Cli({"--password", "0000", "info"});
    EXPECT_EQ(unlocked.code, 0) << unlocked.err.toStdString();
    EXPECT_TRUE(unlocked.out.contains("panel lock: locked"));

    // A silent unit: the transport's time-outs, then one line.
    Start({.silent = true});
    // The exit code alone would not do: it is the single line of text that tells a unit which is
    // there but silent from a port that cannot be opened.
    const CliRun silent = Cli({"info"});
    EXPECT_EQ(silent.code, 1);
    EXPECT_EQ(silent.err, "tessaly-cli: the unit does not answer\n");

    EXPECT_EQ(Cli({"frobnicate"}).err, "tessaly-cli: unknown command \"frobnicate\"; see --help\n");
    EXPECT_EQ(Cli({"info"}, false).err,
              "tessaly-cli: no unit given: use --serial PATH, --net ADDR or --simulate\n");
}

// On a full disk every command that writes a file fails with the reason, and the file it would
// have replaced stays as it was: a good backup is not lost to a failed one.
TEST_F(CliTest, ASaveOntoAFullDiskExitsWithTheReasonAndKeepsTheOldFile) {
    // When the small disks are not in place yet, the test is handed over to RunWithSmallDisks and
    // nothing below is run in this call.
    if (!test::OnSmallDisks()) return test::RunWithSmallDisks();
    unit.Edit([](sim::SimUnit& u) {
        u.State().stored[4] = Program(5);
        u.State().stored[4].SetU8(layout::kStoredMark, 0xFF);
        u.State().current = Program(6);
    });
    TESSALY_SMALL_DISK(disk, Path("disk"), 32);
    const QString church = disk.path + "/church.unt";
    // The files that must survive are written while the disk still has room. The size check after
    // it matters, because an unreadable file would become an empty one here and would then be
    // compared with itself.
    ASSERT_EQ(Cli({"backup", church}).code, 0);
    const Bytes backup = files::ReadFileStart(church, 20000).value_or(Bytes{});
    ASSERT_EQ(backup.size(), files::kUnitFileSize);
    ASSERT_TRUE(files::WriteFileAtomically(Path("a.prs"), files::BuildPresetFile(Program(2))));
    // Program(1) on the disk, Program(6) in the unit and Program(2) in the file to convert are all
    // different, so a write that got through would show in the comparison.
    ASSERT_TRUE(files::WriteFileAtomically(disk.path + "/a.prs", files::BuildPresetFile(Program(1))));
    ASSERT_TRUE(files::WriteFileAtomically(disk.path + "/a.json", Bytes{'{', '}'}));
    // Filled only after the three old files are in place, so the commands below find a target to
    // replace but no room for its successor.
    disk.Fill();
    const std::map<QString, Bytes> before = {{church, backup},
                                             {disk.path + "/a.prs", files::BuildPresetFile(Program(1))},
                                             {disk.path + "/a.json", Bytes{'{', '}'}}};

    // One row for each command that writes a file from a different source: the whole unit, its
    // current program, and another file. Only the last needs no unit.
    const struct {
        QStringList args;
        QString target;
        bool withUnit;
    } rows[] = {
        {{"backup", church}, church, true},
        {{"read", disk.path + "/a.prs"}, disk.path + "/a.prs", true},
        {{"convert", Path("a.prs"), disk.path + "/a.json"}, disk.path + "/a.json", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const CliRun run = Cli(r.args, r.withUnit);
        EXPECT_EQ(run.code, 1);
        // The reason is the system's own text for ENOSPC, asked for here rather than written out,
        // so that the test holds whatever wording the system uses.
        EXPECT_EQ(run.err, QStringLiteral("tessaly-cli: cannot write %1: %2\n")
                               .arg(r.target, QString::fromLocal8Bit(std::strerror(ENOSPC))));
        // All three files are read after each row, so a command that spares its own target but
        // harms a neighbour is found too.
        for (const auto& [path, bytes] : before)
            EXPECT_EQ(files::ReadFileStart(path, 20000), bytes) << path.toStdString();
    }
}

// A pipe with a reader and a device take the program as a stream and stay what they are.
TEST_F(CliTest, ConvertOntoAPipeOrADeviceWritesThroughIt) {
    const Bytes program = files::BuildPresetFile(Program(2));
    ASSERT_TRUE(files::WriteFileAtomically(Path("a.prs"), program));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe")).constData(), 0600), 0);
    // Opened before the tool runs, so that the tool finds a reader at the pipe. Without O_NONBLOCK
    // this open would wait for a writer that is started only afterwards.
    const int reader = ::open(QFile::encodeName(Path("pipe")).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const CliRun piped = Cli({"convert", Path("a.prs"), Path("pipe")}, false);
    EXPECT_EQ(piped.code, 0) << piped.err.toStdString();
    // More room than the program takes, so that surplus bytes would show as a difference. The tool
    // has ended by now, and what it wrote waits in the pipe because the reader was kept open.
    Bytes got(2000);
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, program);

    // A null device of the test's own, so that a failure cannot touch the machine's.
    ASSERT_EQ(::mknod(QFile::encodeName(Path("null")).constData(), S_IFCHR | 0666, makedev(1, 3)), 0)
        << std::strerror(errno) << " (a device node needs root)";
    const CliRun nulled = Cli({"convert", Path("a.prs"), Path("null")}, false);
    EXPECT_EQ(nulled.code, 0) << nulled.err.toStdString();
    // lstat looks at the name itself. Saving through a new file that is renamed into place would
    // leave a regular file where the pipe or the device had been.
    for (const char* name : {"pipe", "null"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(Path(name)).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) << name;
    }
    // QDir lists pipes and devices only with QDir::System, and hidden names only with
    // QDir::Hidden. The exact list also shows that no temporary file was left beside them.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{"a.prs", "null", "pipe"}));
}

// Every file argument takes - for stdin or stdout; a stream's format comes from --format or, on
// stdin, from its first bytes.
TEST_F(CliTest, PipesCarryEveryFileAndAStreamsFormatIsGivenOrTold) {
    unit.Edit([](sim::SimUnit& u) {
        u.State().current = Program(3);
        u.State().stored[4] = Program(5);
        u.State().stored[4].SetU8(layout::kStoredMark, 0xFF);
    });
    // The program as a QByteArray, so that it can be given as stdin and compared with stdout.
    const QByteArray prs = [] {
        const Bytes b = files::BuildPresetFile(Program(3));
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }();
    // The expected JSON and unit file are what the tool itself writes to named files, so the table
    // below checks that a stream carries the same bytes as a file.
    ASSERT_EQ(Cli({"read", Path("p.json")}).code, 0);
    ASSERT_EQ(Cli({"backup", Path("u.unt")}).code, 0);
    QFile jsonFile(Path("p.json")), unitFile(Path("u.unt"));
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly) && unitFile.open(QIODevice::ReadOnly));
    const QByteArray json = jsonFile.readAll(), unt = unitFile.readAll();

    // file is null when the result is expected on stdout; otherwise it names the file to read. In
    // the last three rows stdin's format is not given and has to be told from its first bytes, and
    // where there is a target file its extension gives the format to write.
    const struct {
        QStringList args;
        bool withUnit;
        QByteArray input;
        QByteArray out;  // stdout, or the file "out.*" when the args name one
        const char* file;
    } rows[] = {
        {{"read", "-", "--format", "prs"}, true, {}, prs, nullptr},
        {{"read", "-", "--format", "json"}, true, {}, json, nullptr},
        {{"--format", "json", "read", "-"}, true, {}, json, nullptr},
        {{"read", "/dev/stdout", "--format", "json"}, true, {}, json, nullptr},
        {{"backup", "-"}, true, {}, unt, nullptr},
        {{"convert", Path("p.json"), "-", "--format", "prs"}, false, {}, prs, nullptr},
        {{"convert", "-", "-", "--format", "json"}, false, prs, json, nullptr},
        {{"convert", "-", Path("out.json")}, false, prs, json, "out.json"},
        {{"convert", "-", Path("out.prs")}, false, json, prs, "out.prs"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        // An empty input is passed as a null array, which Cli takes as no stdin at all rather than
        // as an empty one.
        const CliRun run = Cli(r.args, r.withUnit, {}, r.input.isEmpty() ? QByteArray() : r.input);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        if (!r.file) {
            // raw and not out, because a preset or unit file is no UTF-8 text.
            EXPECT_EQ(run.raw, r.out);
            continue;
        }
        QFile f(Path(r.file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), r.out);
    }

    // stdin into the unit: a program, then a whole unit.
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(4); });
    // The unit was given Program(4) just before, so finding Program(3) in it proves that the bytes
    // came through stdin.
    const CliRun write = Cli({"write", "-"}, true, {}, prs);
    ASSERT_EQ(write.code, 0) << write.err.toStdString();
    const Bytes written = files::BuildPresetFile(Program(3));
    EXPECT_TRUE(
        std::equal(written.begin() + 16, written.begin() + 434, unit.Snapshot().current.bytes().begin() + 2));
    // The slot is overwritten with the default program first, so that Program(5)'s name can only
    // come back through the restore.
    unit.Edit([](sim::SimUnit& u) { u.State().stored[4] = PresetImage::Default(); });
    const CliRun restore = Cli({"restore", "-"}, true, {}, unt);
    ASSERT_EQ(restore.code, 0) << restore.err.toStdString();
    EXPECT_EQ(unit.Snapshot().StoredName(4), Program(5).PresetName());

    // Where the format cannot be told, nothing is written and the unit is not reached.
    const struct {
        QStringList args;
        QByteArray input;
        const char* err;
    } refused[] = {
        {{"read", "-"}, {}, "read -: give the format of stdout with --format prs or --format json"},
        {{"convert", Path("p.json"), "-"},
         {},
         "convert to -: give the format of stdout with --format prs or "
         "--format json"},
        {{"convert", "-", Path("x.prs")},
         "hello",
         "stdin is not a preset file or holds values the unit cannot take"},
        {{"backup", "-", "--format", "json"}, {}, "backup writes a unit file: --format unt or none"},
        {{"read", "-", "--format", "xml"}, {}, "--format takes prs, unt or json"},
    };
    // Each refused row is given the unit's port, so a tool that connected before it had settled
    // the format would raise this count.
    const unsigned hellos = Received(code::kHello);
    for (const auto& r : refused) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const CliRun run = Cli(r.args, true, {}, r.input);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, QStringLiteral("tessaly-cli: %1\n").arg(r.err));
        EXPECT_TRUE(run.raw.isEmpty());
    }
    EXPECT_EQ(Received(code::kHello), hellos);
    EXPECT_FALSE(QFile::exists(Path("x.prs")));

    // A mistyped device is never made as a file under /dev.
    const QString noDevice = QStringLiteral("/dev/tessaly-cli-test-%1").arg(::getpid());
    const CliRun dev = Cli({"convert", Path("p.json"), noDevice}, false);
    // The result is noted and the file removed before anything is checked, so that a failing test
    // leaves nothing behind under /dev. The process ID in the name keeps two runs of the test
    // apart.
    const bool made = QFile::exists(noDevice);
    if (made) QFile::remove(noDevice);
    EXPECT_FALSE(made);
    EXPECT_EQ(dev.code, 1);
    EXPECT_EQ(dev.err,
              QStringLiteral("tessaly-cli: cannot write %1: no such device; no file is made under /dev, "
                             "/proc or /sys\n")
                  .arg(noDevice));
}

QJsonObject JsonOf(const CliRun& run) {
    // fromJson refuses anything that follows the first document, so passing here means that stdout
    // holds one document and nothing else. EXPECT is used because the function returns a value;
    // after a failure the caller gets an empty object and its own checks fail in turn.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.raw, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << ": " << run.raw.toStdString();
    EXPECT_TRUE(doc.isObject());
    return doc.object();
}

QStringList KeysOf(const QJsonObject& o) {
    // Sorted, so the lists the tests compare with must be written in alphabetical order.
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// --json gives one document, whose keys are the ones the README documents.
TEST_F(CliTest, JsonReportsAreOneDocumentWithTheDocumentedKeys) {
    unit.Edit([](sim::SimUnit& u) {
        u.State().current = Program(7);
        u.State().stored[6] = Program(7);
        u.State().stored[6].SetU8(layout::kStoredMark, 0xFF);
        u.State().currentPreset = 7;
    });
    ASSERT_TRUE(files::WriteFileAtomically(Path("a.prs"), files::BuildPresetFile(Program(2))));
    const QStringList preset{"label", "name", "number"};
    // code is 1 for diff because the file holds Program(2) and the unit Program(7): a difference
    // found is no failure of the command. The row for probe names the unit's port itself and shuts
    // out the machine's own ports, USB devices and the network, so that the result does not depend
    // on where the test runs.
    const struct {
        QStringList args;
        bool withUnit;
        int code;
        QStringList keys;
    } rows[] = {
        {{"info", "--json"}, true, 0, {"current_preset", "digital_input", "identity", "locked", "slots"}},
        {{"get", "--json", "ina.gain", "out2.peq4"}, true, 0, {"parameters"}},
        {{"diff", "--json", Path("a.prs"), "-"}, true, 1, {"differences", "same"}},
        {{"status", "--json"}, true, 0, {"inputs", "locked", "outputs", "preset"}},
        {{"params", "--json"}, false, 0, {"parameters"}},
        {{"--serial", unit.PtyPath(), "--ports", "none", "--usb-id", "FFFF:FFFE", "--no-discovery", "probe",
          "--json"},
         false,
         0,
         {"units"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const CliRun run = Cli(r.args, r.withUnit);
        EXPECT_EQ(run.code, r.code) << run.err.toStdString();
        const QJsonObject doc = JsonOf(run);
        EXPECT_EQ(KeysOf(doc), r.keys);
        // probe is the one command here that has options in front of it, so it is looked for in
        // the list; in the other rows the command is the first argument.
        const QString name = r.args.contains("probe") ? QStringLiteral("probe") : r.args.first();
        if (name == "info") {
            EXPECT_EQ(KeysOf(doc["current_preset"].toObject()), preset);
            EXPECT_EQ(doc["current_preset"]["label"].toString(), "U07");
            EXPECT_EQ(KeysOf(doc["slots"][0].toObject()), preset);
            EXPECT_EQ(doc["identity"].toString(), "TESSALY V010");
        } else if (name == "get") {
            EXPECT_EQ(doc["parameters"]["ina.gain"].toString(), "+0.0dB");
            EXPECT_EQ(doc["parameters"]["out2.peq4.type"].toString(), "high shelf");
            // One entry for ina.gain and five for the fields of the band: a group is spread out
            // into its single paths in JSON too.
            EXPECT_EQ(doc["parameters"].toObject().size(), 6);
        } else if (name == "diff") {
            EXPECT_EQ(doc["same"], false);
            EXPECT_EQ(KeysOf(doc["differences"][0].toObject()), (QStringList{"a", "b", "path"}));
        } else if (name == "status") {
            EXPECT_EQ(KeysOf(doc["preset"].toObject()), preset);
            EXPECT_EQ(KeysOf(doc["inputs"][0].toObject()), (QStringList{"channel", "level_db"}));
            EXPECT_EQ(KeysOf(doc["outputs"][3].toObject()), (QStringList{"channel", "level_db", "limiting"}));
        } else if (name == "params") {
            EXPECT_EQ(KeysOf(doc["parameters"][0].toObject()), (QStringList{"max_length", "path", "type"}));
        } else if (name == "probe") {
            EXPECT_EQ(KeysOf(doc["units"][0].toObject()),
                      (QStringList{"address", "identity", "link", "locked", "preset"}));
        }
    }
    // A command without a report refuses --json rather than printing text where JSON is awaited.
    const CliRun read = Cli({"read", Path("r.prs"), "--json"});
    EXPECT_EQ(read.code, 1);
    EXPECT_TRUE(read.raw.isEmpty());
}

// One reading: the preset, the lock and every channel's level and limiter flag as the unit reports
// them; --watch reads on until Ctrl-C, which ends it with exit code 0.
TEST_F(CliTest, StatusReadsLevelsAndLimitersAndWatchEndsAtAnInterrupt) {
    unit.Edit([](sim::SimUnit& u) {
        PresetImage p = PresetImage::Default();
        // Bit 1 is InB and bit 2 is Out3. A muted channel has no level, which JSON gives as null
        // and the text as -inf.
        p.SetU16(layout::kInputMuteMask, 0b0010);   // InB silent
        p.SetU16(layout::kOutputMuteMask, 0b0100);  // Out3 silent
        // kInputs is the index of the first channel behind the inputs, so this is Out1's
        // compressor. Out2 keeps its default and serves as the channel that does not limit.
        CompParams comp = p.Comp(kInputs);
        comp.ratio = 4;
        comp.threshold = 0;  // the lowest threshold: Out1 limits whatever it plays
        p.SetComp(kInputs, comp);
        u.State().current = p;
    });
    const QJsonObject doc = JsonOf(Cli({"status", "--json"}));
    EXPECT_TRUE(doc["inputs"][1]["level_db"].isNull());
    EXPECT_TRUE(doc["inputs"][0]["level_db"].isDouble());
    EXPECT_TRUE(doc["outputs"][2]["level_db"].isNull());
    EXPECT_EQ(doc["outputs"][0]["limiting"], true);
    EXPECT_EQ(doc["outputs"][1]["limiting"], false);
    EXPECT_EQ(doc["preset"]["label"].toString(), "F00");
    const CliRun text = Cli({"status"});
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.out.contains("InB -inf")) << text.out.toStdString();
    EXPECT_TRUE(text.out.endsWith("limiting: Out1\n")) << text.out.toStdString();
    EXPECT_EQ(text.out.count('\n'), 1);

    QProcess watch;
    watch.start(TESSALY_CLI_BIN, {"--serial", unit.PtyPath(), "status", "--watch", "10", "--json"});
    ASSERT_TRUE(watch.waitForStarted());
    // Output arrives in pieces that need not end with a line, so the pieces are gathered and the
    // line breaks counted over the whole. Three lines show that the tool goes on reading after its
    // first report.
    QByteArray lines;
    while (lines.count('\n') < 3 && watch.waitForReadyRead(10000)) lines += watch.readAllStandardOutput();
    const unsigned asked = Received(code::kLevels);
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(10000));
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    // An interrupt is the normal end of a watch, so the code is 0 here and not the 130 of an
    // interrupted restore or write.
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
    lines += watch.readAllStandardOutput();
    EXPECT_GE(asked, 3u);
    // In a watch each line is a JSON document of its own. The text ends with a line break, so the
    // split leaves an empty last part, which is skipped.
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty()) continue;
        EXPECT_EQ(KeysOf(QJsonDocument::fromJson(line).object()),
                  (QStringList{"inputs", "locked", "outputs", "preset"}))
            << line.toStdString();
    }
    EXPECT_EQ(Cli({"status", "--watch", "0"}).err, "tessaly-cli: RATE_HZ must lie above 0 and at most 10\n");
}

// params lists every path get and set take, from the reading that checks them: each path is
// accepted by get, and each end of its range by set.
TEST_F(CliTest, ParamsListsEveryPathGetAndSetTakeWithItsRange) {
    unit.Edit([](sim::SimUnit& u) { u.State().digitalInput = true; });
    // The number of entries asserted below is 1 + 40 + 204 = 245. An output's 51 are its name and
    // inputs (2), the filters (4), the bands (35), the compressor (5), and gain, polarity, delay,
    // mute and link (5). A new parameter changes this sum.
    const QJsonArray params = JsonOf(Cli({"params", "--json"}, false))["parameters"].toArray();
    // The preset's name; per input name, source, gain, polarity, mute, link and the gate's four; per
    // output name, inputs, two filters of two, seven bands of five, the compressor's five, gain,
    // polarity, delay, mute and link.
    ASSERT_EQ(params.size(), 1 + 4 * 10 + 4 * 51);
    // Filled as the parameters are gone through: paths for one get, low and high for one set each
    // with the two ends of every range, and links apart from them, because a link must be set in a
    // call of its own.
    QStringList paths, low, high;
    QList<std::pair<QString, QString>> links;
    for (const QJsonValue& v : params) {
        const QJsonObject p = v.toObject();
        const QString path = p["path"].toString(), type = p["type"].toString();
        paths << path;
        QStringList choices;
        for (const QJsonValue& c : p["choices"].toArray()) choices << c.toString();
        QString lo, hi;
        // The two ends depend on the type: a number's least and greatest value, a name of one
        // character and one of full length, one channel and all of them, and otherwise the first
        // and the last choice. The unit was given the digital input above so that every choice of
        // a source can be taken.
        if (type == "number") {
            lo = p["min"].toString();
            hi = p["max"].toString();
        } else if (type == "name") {
            lo = "x";
            hi = QString(p["max_length"].toInt(), 'x');
        } else if (type == "channels") {
            lo = choices.first();
            hi = choices.join(',');
        } else {
            ASSERT_GE(choices.size(), 2) << path.toStdString();
            lo = choices.first();
            hi = choices.last();
        }
        if (path.endsWith(".link")) {
            // A channel leads only itself and the channels after it.
            const QString own = path.section('.', 0, 0);
            // Finds the channel's own place among the choices, written there as "Out2" and in the
            // path as "out2". For out2.link the place is 1, and the two values tried are "Out2"
            // alone and "Out2,Out3,Out4". The ASSERT after the loop catches a list that does not
            // name the channel, before choices[at] is read.
            qsizetype at = 0;
            while (at < choices.size() && choices[at].toLower() != own) ++at;
            ASSERT_LT(at, choices.size()) << path.toStdString();
            links.append({path, choices[at]});
            links.append({path, choices.mid(at).join(',')});
            continue;
        }
        low << path + "=" + lo;
        high << path + "=" + hi;
    }
    const CliRun get = Cli(QStringList{"get"} + paths);
    ASSERT_EQ(get.code, 0) << get.err.toStdString();
    // One line for each path, so none of the listed paths is a group that would spread into
    // several.
    EXPECT_EQ(get.out.count('\n'), paths.size());
    for (const QStringList& ends : {low, high}) {
        // With --strict a value between two steps would be refused. The described ends must
        // therefore be steps themselves, written just as set takes them, and no notice may appear.
        const CliRun set = Cli(QStringList{"set", "--dry-run", "--strict"} + ends);
        EXPECT_EQ(set.code, 0) << set.err.toStdString();
        EXPECT_TRUE(set.err.isEmpty()) << set.err.toStdString();
    }
    for (const auto& [path, all] : links) {
        const CliRun set = Cli({"set", "--dry-run", path, all});
        EXPECT_EQ(set.code, 0) << path.toStdString() << ": " << set.err.toStdString();
    }
    // The described ends are the ends: one step beyond is refused.
    EXPECT_EQ(Cli({"set", "--dry-run", "out1.gain=12.1dB"}).code, 1);
    EXPECT_EQ(Cli({"set", "--dry-run", "out1.peq1.q=0.3"}).code, 1);
}

TEST_F(CliTest, SeveralSettingsAreAllCheckedBeforeTheFirstIsSent) {
    // The last setting has two equals signs: the first one parts the path from the value, and the
    // name is "K=1".
    const CliRun set = Cli({"set", "out1.gain=-3", "out2.mute=on", "ina.name=K=1"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, "out1.gain: -3.0dB\nout2.mute: on\nina.name: K=1\n");
    const PresetImage now = unit.Snapshot().current;
    EXPECT_DOUBLE_EQ(GainIndexToDb(now.U16(layout::OutputAt(0) + layout::kOutGain)), -3.0);
    EXPECT_EQ(now.U16(layout::kOutputMuteMask) & 0b10, 0b10);

    // Each row begins with a gain that is good and differs from the one the unit holds. If the
    // settings were sent one by one as they are read, that gain would be in the unit by the time
    // the second one is refused.
    const struct {
        QStringList args;
        QString err;
    } rows[] = {
        {{"set", "out1.gain=-6", "out2.mute=maybe"},
         "out2.mute: \"maybe\" is not one of on/off, true/false, yes/no, 1/0; nothing sent"},
        {{"set", "out1.gain=-6", "out9.gain=0"}, "out9.gain: no such parameter; nothing sent"},
        {{"set", "out1.gain=-6", "out2.mute"},
         "\"out2.mute\": several settings are each PATH=VALUE; nothing sent"},
        {{"set", "out1.gain=-6", "out2.link=Out2,Out3"},
         "a link is set on its own, in a call of its own; nothing sent"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const CliRun run = Cli(r.args);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "tessaly-cli: " + r.err + "\n");
        // now is the program after the one accepted call and is not taken again, so all the rows
        // are held to the same state.
        EXPECT_EQ(unit.Snapshot().current.bytes(), now.bytes());
    }
}

// Each service reaches the unit through the session's verb and leaves the unit as the editor's
// would.
TEST_F(CliTest, TheEditorsServicesAreCommands) {
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(3); });
    const PresetImage defaults = PresetImage::Default();
    // The rows run in this order on one unit. One with neither output nor check is expected to
    // fail. The ID is changed last of all, and the row after it names the new ID with --id; a new
    // service belongs before these two.
    const struct {
        QStringList args;
        QString password;
        QString out;
        std::function<void(const sim::SimState&)> check;
    } rows[] = {
        {{"name", "outb", "x"}, {}, {}, nullptr},  // refused below
        {{"test-signal", "sine", "1k"},
         {},
         "test signal: sine 1KHz\n",
         [](const sim::SimState& s) {
             EXPECT_EQ(s.current.U16(layout::kToneMode), 3);
             EXPECT_EQ(s.current.U16(layout::kToneFreq), 17);
         }},
        {{"name", "out2", "Sub"},
         {},
         "out2.name: Sub\n",
         [](const sim::SimState& s) {
             EXPECT_EQ(s.current.Field(layout::OutputAt(1) + layout::kOutName, 3)[0], 'S');
         }},
        {{"copy", "inc", "ina"},
         {},
         "inc copied to ina\n",
         [](const sim::SimState& s) {
             // Program(3) gives InC the gain index 103 and leaves InA at its default, so the two
             // are equal only after the copy.
             EXPECT_EQ(s.current.U16(layout::InputAt(0) + layout::kInGain),
                       s.current.U16(layout::InputAt(2) + layout::kInGain));
         }},
        {{"eq-reset", "out2"},
         {},
         {},
         [&defaults](const sim::SimState& s) {
             // Program(3) had changed the frequency and gain of the fourth band of Out2, channel
             // 5, so at least that band has something to be reset.
             for (int b = 0; b < kBands; ++b) {
                 EXPECT_EQ(s.current.Band(5, b).freq, defaults.Band(5, b).freq);
                 EXPECT_EQ(s.current.Band(5, b).gain, kBandGainZeroIndex);
             }
         }},
        {{"lock"}, "1234", "panel locked\n", [](const sim::SimState& s) { EXPECT_TRUE(s.locked); }},
        {{"unlock"}, "1234", "panel unlocked\n", [](const sim::SimState& s) { EXPECT_FALSE(s.locked); }},
        {{"address", "192.168.1.50"},
         {},
         "address: 192.168.1.50\n",
         [](const sim::SimState& s) {
             EXPECT_EQ(s.netAddress, (std::array<std::uint8_t, 4>{192, 168, 1, 50}));
         }},
        {{"factory-default"},
         {},
         "factory settings; current preset F00 Default Preset\n",
         [](const sim::SimState& s) { EXPECT_EQ(s.received[code::kFactoryDefault], 1u); }},
        {{"id", "7"}, {}, "id: 7\n", [](const sim::SimState& s) { EXPECT_EQ(s.deviceId, 7); }},
        {{"--id", "7", "id"}, {}, "id: 7\n", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const CliRun run = Cli(r.args, true, r.password);
        // The row for an unknown channel comes through here: code 1, and the loop goes on without
        // looking at the unit.
        if (!r.check && r.out.isEmpty()) {
            EXPECT_EQ(run.code, 1);
            continue;
        }
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        // A row with a check but no text, such as eq-reset, leaves the output unchecked and is
        // judged by the unit's state alone.
        if (!r.out.isEmpty()) {
            EXPECT_EQ(run.out, r.out);
        }
        if (r.check) r.check(unit.Snapshot());
    }
    // Arguments are checked before the unit is reached, and services refuse a dry run.
    const unsigned hellos = Received(code::kHello);
    // The first entry names its type so that the braced ones after it are taken as lists of
    // strings too. Among the cases are a channel of the wrong kind, a copy from an input to an
    // output and a name of nine characters, one more than a channel holds.
    for (const QStringList& bad : {QStringList{"eq-reset", "ina"},
                                   {"copy", "ina", "out1"},
                                   {"id", "251"},
                                   {"address", "224.0.0.1"},
                                   {"test-signal", "sine", "1001"},
                                   {"test-signal", "pink", "1k"},
                                   {"name", "ina", "NineChars"},
                                   {"factory-default", "--dry-run"}}) {
        EXPECT_EQ(Cli(bad).code, 1) << bad.join(' ').toStdString();
    }
    EXPECT_EQ(Received(code::kHello), hellos);
}

// probe lists each unit that answers on the ports and devices it is given, locked or not, and
// nothing for a port where no unit answers.
TEST_F(CliTest, ProbeListsEveryUnitThatAnswers) {
    unit.Edit([](sim::SimUnit& u) {
        u.State().stored[6] = Program(7);
        u.State().stored[6].SetU8(layout::kStoredMark, 0xFF);
        u.State().currentPreset = 7;
        u.State().current = Program(7);
    });
    // A second unit with a pseudo-terminal of its own, locked, beside the fixture's open one.
    sim::SimRunner locked{sim::SimRunner::SerialOnly{}};
    QString error;
    ASSERT_TRUE(locked.Start({.pty = true}, {.locked = true}, &error)) << error.toStdString();
    // Both ports are named here, so Cli must not add the first one again. The port that does not
    // exist must neither appear in the list nor end the search.
    const CliRun run = Cli({"--serial", unit.PtyPath(), "--serial", locked.PtyPath(), "--ports",
                            Path("no-such-port"), "--simulate-usb", "--no-discovery", "probe", "--json"},
                           false);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonArray units = JsonOf(run)["units"].toArray();
    // Two serial units and the one on USB. The checks go by position: first the serial ports in
    // the order they were given, then USB.
    ASSERT_EQ(units.size(), 3) << run.out.toStdString();
    EXPECT_EQ(units[0]["link"].toString(), "serial");
    EXPECT_EQ(units[0]["address"], unit.PtyPath());
    EXPECT_EQ(units[0]["locked"], false);
    EXPECT_EQ(units[0]["preset"]["label"].toString(), "U07");
    EXPECT_EQ(units[0]["preset"]["name"].toString(), "Room 7");
    EXPECT_EQ(units[1]["address"], locked.PtyPath());
    EXPECT_EQ(units[1]["locked"], true);
    // A locked unit is listed with its lock state, but its preset is null, and the count below
    // shows that no password was tried to find out more.
    EXPECT_TRUE(units[1]["preset"].isNull());
    EXPECT_EQ(locked.Snapshot().received[code::kPassSubmit], 0u);
    EXPECT_EQ(units[2]["link"].toString(), "usb");
    EXPECT_EQ(units[2]["identity"].toString(), "TESSALY V010");

    // Nothing is left to search: no ports, no device with this ID and no discovery. An empty
    // result is said on stderr and ends with 1, so that a script can tell it from a find.
    const CliRun none = Cli({"--ports", "none", "--usb-id", "FFFF:FFFE", "--no-discovery", "probe"}, false);
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "tessaly-cli: no unit found\n");
}

// Network units answer discovery: probe lists them with their address. Only inside a network of
// the test's own: the PC at 10.9.0.1, the unit at 10.9.0.5.
TEST(CliProbe, FindsANetworkUnitByDiscovery) {
    // Outside the private network the test hands itself over to RunInPrivateNetwork, by its full
    // name and with the commands that set the network up. The name in the string must follow any
    // renaming of the test.
    if (!test::InsidePrivateNetwork())
        return test::RunInPrivateNetwork(
            "CliProbe.FindsANetworkUnitByDiscovery",
            "ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
            "ip addr add 10.9.0.5/24 dev v0 && ip link set v1 up && ip link set v0 up && "
            "ip route add 224.0.0.0/4 dev v0");
    sim::SimRunner unit;
    QString error;
    ASSERT_TRUE(unit.Start({.tcpPort = kUnitTcpPort,
                            .udpPort = kUnitUdpPort,
                            .address = *ParseDottedAddress("10.9.0.5"),
                            .discovery = true},
                           {}, &error))
        << error.toStdString();
    unit.Edit([](sim::SimUnit& u) { u.State().current = Program(6); });
    QProcess p;
    // The tool is given no address. With ports and USB shut out, discovery is the only way it can
    // find the unit.
    p.start(TESSALY_CLI_BIN, {"--ports", "none", "--usb-id", "FFFF:FFFE", "probe", "--json"});
    ASSERT_TRUE(p.waitForFinished(60000));
    // The fields are filled in the order of CliRun: out stays empty, and stdout goes into raw,
    // which is what JsonOf reads.
    const CliRun run{
        p.exitCode(), {}, QString::fromUtf8(p.readAllStandardError()), p.readAllStandardOutput()};
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonArray units = JsonOf(run)["units"].toArray();
    ASSERT_EQ(units.size(), 1) << run.raw.toStdString();
    EXPECT_EQ(units[0]["link"].toString(), "network");
    EXPECT_EQ(units[0]["address"].toString(), "10.9.0.5");
    EXPECT_EQ(units[0]["preset"]["name"].toString(), "Room 6");
    EXPECT_GT(unit.Snapshot().received[code::kHello], 0u);

    // --no-discovery sends none.
    QProcess quiet;
    // The same command without discovery finds nothing, which shows that the unit above was not
    // reached in another way.
    quiet.start(TESSALY_CLI_BIN, {"--ports", "none", "--usb-id", "FFFF:FFFE", "--no-discovery", "probe"});
    ASSERT_TRUE(quiet.waitForFinished(60000));
    EXPECT_EQ(quiet.exitCode(), 1);
    EXPECT_EQ(quiet.readAllStandardError(), "tessaly-cli: no unit found\n");
}

// A port or an address where no unit can be reached is refused with the reason, at once.
TEST_F(CliTest, AnUnreachableUnitIsRefusedWithTheReason) {
    const QString missing = Path("ttyUSB9");
    EXPECT_EQ(Cli({"--serial", missing, "info"}, false).err,
              QStringLiteral("tessaly-cli: cannot open %1: no such serial port\n").arg(missing));
    // A port another program holds.
    const int held = ::open(QFile::encodeName(unit.PtyPath()).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // The lock belongs to this opening of the port, so the tool, which opens the port for itself,
    // runs into it. LOCK_NB makes the test fail at once instead of waiting if the port is held
    // already.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Cli({"info"}).err,
              QStringLiteral("tessaly-cli: cannot open %1: the port is busy, another program holds "
                             "it\n")
                  .arg(unit.PtyPath()));
    ::close(held);
    // Loopback on an address no other test uses: nothing listens on the unit's port there.
    const CliRun closed = Cli({"--net", "127.0.0.93", "info"}, false);
    EXPECT_EQ(closed.code, 1);
    EXPECT_EQ(closed.err,
              "tessaly-cli: nothing answers at 127.0.0.93 port 9761: the connection was refused\n");
}

// The progress bar goes to stderr only when it is a terminal, and ends full with a line break.
TEST_F(CliTest, TheProgressBarEndsFullOnATerminalAndIsNotDrawnElsewhere) {
    unit.Edit([](sim::SimUnit& u) {
        for (int k : {1, 8}) {
            u.State().stored[k] = Program(k);
            u.State().stored[k].SetU8(layout::kStoredMark, 0xFF);
        }
    });
    // Cli reads stdout and stderr through pipes, so neither is a terminal and the tool must stay
    // silent on both.
    const CliRun plain = Cli({"backup", Path("a.unt")});
    ASSERT_EQ(plain.code, 0);
    EXPECT_TRUE(plain.err.isEmpty()) << plain.err.toStdString();
    EXPECT_TRUE(plain.out.isEmpty()) << plain.out.toStdString();

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    QProcess p;
    // Only stderr goes to the terminal here, and that is enough for the bar to be drawn.
    p.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
    p.start(TESSALY_CLI_BIN, {"--serial", unit.PtyPath(), "backup", Path("b.unt")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    QByteArray shown;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The tool has ended, so what it drew is waiting to be read. The loop stops at an end or an
    // error, and with O_NONBLOCK it cannot hang when nothing is left.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    ::close(master);
    // The terminal may turn a line break into a carriage return and a line feed, hence the
    // optional \r. The 30 marks are the full bar, and equal numbers on both sides of the slash
    // mean that the last state drawn is the finished one.
    static const QRegularExpression last(QStringLiteral("\\[#{30}\\] (\\d+)/(\\d+)\\r?\\n$"));
    const auto m = last.match(QString::fromLatin1(shown));
    ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
    EXPECT_EQ(m.captured(1), m.captured(2));
}

// Small things a script relies on: one version for every program, --help-all, and options after
// the command either taken or sent where they belong.
TEST_F(CliTest, VersionsHelpAllAndOptionsAfterTheCommand) {
    const QString version = Cli({"--version"}, false).out;
    QProcess sim;
    // The simulator is started directly, since Cli runs the command-line tool alone. Both programs
    // must print the same kVersionText behind their own names.
    sim.start(TESSALY_SIM_BIN, {"--version"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(version, "tessaly-cli " + QString::fromLatin1(kVersionText.data(), kVersionText.size()) + "\n");
    EXPECT_EQ(QString::fromUtf8(sim.readAllStandardOutput()),
              "tessaly-sim " + QString::fromLatin1(kVersionText.data(), kVersionText.size()) + "\n");

    const CliRun all = Cli({"--help-all"}, false);
    EXPECT_EQ(all.code, 0);
    EXPECT_TRUE(all.out.startsWith("Usage: ")) << all.out.toStdString();
    EXPECT_TRUE(all.out.contains("--qmljsdebugger"))
        << all.out.toStdString();  // the runtime's, beside the tool's

    // --json is taken behind the command as well as before it, while --id there is refused with a
    // line that shows where it belongs, rather than being passed over in silence.
    const CliRun late = Cli({"get", "ina.gain", "--json"});
    EXPECT_EQ(late.code, 0) << late.err.toStdString();
    const QJsonObject lateDoc = JsonOf(late);
    EXPECT_EQ(lateDoc["parameters"]["ina.gain"].toString(), "+0.0dB");
    const CliRun misplaced = Cli({"info", "--id", "3"});
    EXPECT_EQ(misplaced.code, 1);
    EXPECT_EQ(misplaced.err, "tessaly-cli: --id belongs before the command: tessaly-cli --id ... info ...\n");
}

}  // namespace
}  // namespace tessaly
