// The conversation with the unit, byte for byte: scripted sessions through the main window and
// through the command-line tool's CliUnit against the simulated unit on a pseudo-terminal, with
// every frame the unit takes and every frame it sends back recorded in order, compared line by line
// with the traces kept in tests/ui/window/traces/<scenario>.txt. Whatever moves between the window, the
// model and the link, the same clicks must still put the same bytes on the wire.
//
// A trace line is "> " and the hex bytes of a frame the unit received (editor to unit), "< " and
// those of a frame the unit sent back, or "# " and the name of the step that follows. Frames are
// taken at the unit's end (SimRunner::SetTap), so nothing of the editor's side is touched.
//
// Record the traces again, after a change that is meant to alter the conversation:
//     TESSALY_RECORD_TRACES=1 build/bin/test_wire_traces_sim
// and read the difference (git diff tests/ui/window/traces) before committing it.
//
// Frames that only timing makes are kept off the wire, not filtered out of the comparison: the
// level meters' request (code 64), which the window sends every 300 ms while online, is suspended
// by stretching the window's level timer, and the link's own keep-alive poll (code 18 after 2 s of
// quiet) by suspending it each time a unit has passed the identity check. The polls that the
// editor sends as a step of its own (after a read-out, a store, an upload) stay in the traces.
// Between steps the test waits until the link has been idle for a while, so each step starts on
// a quiet line and the order of the frames is fixed.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "cli/cli_unit.h"
#include "cli/parameter_edit.h"
#include "editors/peq_allpass.h"
#include "model/unit_control.h"
#include "model/unit_files.h"
#include "protocol/codes.h"
#include "tests/support/online_editor.h"
#include "tests/support/random_program.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/dialogs/lock_dialogs.h"
#include "ui/dialogs/name_dialogs.h"
#include "ui/dialogs/preset_windows.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/pages/level_meters.h"
#include "ui/window/file_chooser.h"
#include "ui/window/unit_storage.h"

using namespace tessaly;

namespace {

constexpr int kStepWaitMs = 30000;
// Checks, 10 ms apart, that must all find the link idle before a step counts as over.
constexpr int kQuietChecks = 5;

// Every frame the unit takes and sends, in the order it handles them, with the steps' names.
class WireTrace {
  public:
    void Attach(sim::SimRunner& unit) {
        unit.SetTap([this](std::span<const std::uint8_t> frame, const std::optional<Bytes>& reply) {
            std::lock_guard lock(mutex_);
            lines_.push_back(Line('>', frame));
            if (reply) lines_.push_back(Line('<', *reply));
        });
    }
    void Mark(const std::string& step) {
        std::lock_guard lock(mutex_);
        lines_.push_back("# " + step);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Frames recorded since line `from`.
    int FramesSince(std::size_t from) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (std::size_t i = from; i < lines_.size(); ++i) n += lines_[i][0] != '#';
        return n;
    }
    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

  private:
    static std::string Line(char direction, std::span<const std::uint8_t> bytes) {
        std::string s{direction};
        char hex[4];
        for (std::uint8_t b : bytes) {
            std::snprintf(hex, sizeof hex, " %02X", b);
            s += hex;
        }
        return s;
    }

    mutable std::mutex mutex_;  // guards lines_: the tap writes from the unit's thread
    std::vector<std::string> lines_;
};

// Writes the trace when recording; otherwise reports the first line that differs from the kept
// one, with the lines around it on both sides.
void CompareWithKept(const std::string& scenario, const std::vector<std::string>& got) {
    const std::string path = std::string(TESSALY_TRACE_DIR) + "/" + scenario + ".txt";
    if (qEnvironmentVariable("TESSALY_RECORD_TRACES") == QLatin1String("1")) {
        QDir().mkpath(QString::fromUtf8(TESSALY_TRACE_DIR));
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& l : got) out << l << '\n';
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        std::printf("recorded %zu lines into %s\n", got.size(), path.c_str());
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "no kept trace " << path << "; record it with TESSALY_RECORD_TRACES=1";
    std::vector<std::string> kept;
    for (std::string l; std::getline(in, l);) kept.push_back(l);
    std::size_t i = 0;
    while (i < kept.size() && i < got.size() && kept[i] == got[i]) ++i;
    if (i == kept.size() && i == got.size()) return;
    constexpr std::size_t kAround = 4;
    const auto around = [&](const std::vector<std::string>& lines) {
        std::ostringstream s;
        const std::size_t from = i > kAround ? i - kAround : 0;
        for (std::size_t k = from; k < std::min(lines.size(), i + kAround + 1); ++k)
            s << (k == i ? " => " : "    ") << k + 1 << ": " << lines[k] << '\n';
        if (i >= lines.size()) s << " => " << i + 1 << ": (end)\n";
        return s.str();
    };
    ADD_FAILURE() << scenario << ": the conversation differs from " << path << " first at line " << i + 1
                  << " (kept " << kept.size() << " lines, recorded " << got.size() << ")\n"
                  << "kept:\n"
                  << around(kept) << "recorded:\n"
                  << around(got);
}

// The unit every scenario meets: a program of its own, two stored presets with names, U05 current.
void PrepareUnit(sim::SimUnit& u) {
    u.State().current = test::RandomProgram(11);
    u.State().current.SetU8(layout::kStoredMark, 0);
    for (auto [slot, seed, name] : {std::tuple{0, 21u, "Hall"}, {4, 25u, "Stage"}}) {
        PresetImage img = test::RandomProgram(seed);
        img.SetU8(layout::kStoredMark, 0xFF);
        const std::string padded =
            (std::string(name) + std::string(layout::kPresetNameLen, ' ')).substr(0, layout::kPresetNameLen);
        std::copy_n(padded.begin(), layout::kPresetNameLen,
                    img.Field(layout::kPresetName, layout::kPresetNameLen).begin());
        u.State().stored[static_cast<std::size_t>(slot)] = img;
    }
    u.State().currentPreset = 5;
}

// Answers the file dialogs: opens and saves take the next path given.
struct ListedFiles : FileChooser {
    QStringList opens, saves;
    QString OpenFileName(files::FileKind) override { return opens.isEmpty() ? QString() : opens.takeFirst(); }
    QString SaveFileName(files::FileKind) override { return saves.isEmpty() ? QString() : saves.takeFirst(); }
    bool ConfirmReplace(const QString&) override { return true; }
};

struct WireTraceTest : test::OnlineEditorTest {
    WireTrace trace;
    QTemporaryDir dir;
    ListedFiles* chooser = nullptr;

    void SetUp() override { trace.Attach(unit); }
    void TearDown() override {
        test::OnlineEditorTest::TearDown();
        unit.SetTap({});
    }

    // The main window against the prepared unit, with the timing-driven requests suspended (see the
    // head of this file), up to the end of the read-out.
    void Connect() {
        ASSERT_NO_FATAL_FAILURE(StartEditor({}, PrepareUnit));
        main->Component<LevelMeters>()->PollTimer()->setInterval(INT_MAX);
        QObject::connect(&main->Connection(), &ConnectionManager::wentOnline, main.get(),
                         [w = main.get()] { w->SetPollSuspended(true); });
        auto given = std::make_unique<ListedFiles>();
        chooser = given.get();
        main->Storage().SetFileChooser(std::move(given));
        ASSERT_NO_FATAL_FAILURE(WaitReadOut());
        WAIT_FOR(main->Connection().Ready(), kStepWaitMs);
        ASSERT_NO_FATAL_FAILURE(Settle());
    }

    // Nothing in flight, nothing queued, no exchange waiting for its next answer. (A locked unit
    // keeps the edits held while the link is quiet.)
    bool LinkIdle() {
        const LinkEngine* e = main->Session().Engine();
        if (!e) return true;
        return !e->HasQueued() && !e->Busy() && main->Replies().pendingStep == PendingStep::None;
    }
    // Waits until the link has stayed idle for kQuietChecks checks in a row.
    void Settle() {
        QElapsedTimer waited;
        waited.start();
        for (int quiet = 0; quiet < kQuietChecks;) {
            QTest::qWait(10);
            quiet = LinkIdle() ? quiet + 1 : 0;
            ASSERT_LT(waited.elapsed(), kStepWaitMs) << "the link never fell quiet";
        }
    }
    // One step on a quiet line: its name into the trace, the action, then quiet again. A step that
    // sends nothing is a broken script.
    void Step(const std::string& name, const std::function<void()>& action) {
        ASSERT_NO_FATAL_FAILURE(Settle());
        trace.Mark(name);
        const std::size_t from = trace.Size();
        action();
        ASSERT_NO_FATAL_FAILURE(Settle());
        EXPECT_GT(trace.FramesSince(from), 0) << name << " sent nothing";
    }

    template <class W>
    W* Get(const QString& name) {
        W* w = main->findChild<W*>(name);
        if (!w) ADD_FAILURE() << "no control " << name.toStdString();
        return w;
    }
    void Page(const char* button) { Get<QPushButton>(button)->click(); }
    void Type(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Runs a handler that may wait in a modal window from the event loop, as a menu click does.
    static void Click(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }
    // Opens a preset list with `open`, chooses `row` once the list shows, then gives the name
    // window `name` (unless null) and OK, as a user would. The windows wait modally inside the
    // event loop, so a timer answers them from there.
    void ChooseInPresetList(const std::function<void()>& open, TfmPresetList* list, int row,
                            const QString& name) {
        TfmStoreName* nameWindow = main->Windows().storeName;
        int stage = 0;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (stage == 0 && list->isVisible()) {
                stage = 1;
                QTimer::singleShot(0, [=] { list->ChooseRow(row); });
            } else if (stage == 1 && nameWindow->isVisible()) {
                stage = 2;
                if (!name.isNull()) nameWindow->edName->setText(name);
                nameWindow->btnOK->click();
            }
        });
        driver.start(10);
        Click(open);
        WAIT_FOR(stage == 2 && !list->isVisible() && !nameWindow->isVisible(), kStepWaitMs);
    }
    // Waits for the unlock dialog and gives it a password as typed, with Enter.
    void AnswerPassword(const QString& password) {
        TfmLockPassWord* unlock = main->Windows().lockPassWord;
        WAIT_FOR(unlock->isVisible() && unlock->edName->text().isEmpty(), kStepWaitMs);
        QTest::keyClicks(unlock->edName, password);
        QTest::keyClick(unlock->edName, Qt::Key_Return);
    }

    // --- the scenarios ---

    // Scan, first query, identity, lock state, slot table, preset names and program, up to ready.
    void ConnectionChain() {
        trace.Mark("connect");
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    // One edit of every kind the window sends, each made as its control or dialog makes it.
    void EveryEdit() {
        ASSERT_NO_FATAL_FAILURE(Connect());
        keptFrom = trace.Size();
        Step("input gain InA, fader one step up",
             [&] { QTest::keyClick(Get<QSlider>("isGainBackupInA"), Qt::Key_Up); });
        Step("output gain Out2, fader one step down",
             [&] { QTest::keyClick(Get<QSlider>("isGainBackupOut2"), Qt::Key_Down); });
        Step("mute InC", [&] { Get<QPushButton>("rzbMuteBackupInC")->click(); });
        Step("polarity Out1", [&] { Get<QPushButton>("rzbPhaseBackupOut1")->click(); });
        Step("gate attack InC 250 ms", [&] {
            Page("rzbMenuGate");
            Type(Get<QLineEdit>("cvdGateAttackInC"), "250");
        });
        Step("compressor ratio Out4 1:2", [&] {
            Page("rzbMenuComp");
            Type(Get<QLineEdit>("cvdCompRatioOut4"), "1:2");
        });
        Step("route InB to Out4", [&] {
            Page("rzbMenuMatrix");
            Get<QPushButton>("rzbBMatrixOut4")->click();
        });
        Step("delay Out3 12.5", [&] {
            Page("rzbMenuDelay");
            Type(Get<QLineEdit>("cvdDelayOut3"), "12.5");
        });
        Step("high cut Out2 frequency", [&] {
            Page("rzbMenuOut2");
            Get<QSlider>("isHighCutFreqOut2")->setValue(200);
        });
        Step("EQ band 5 of Out1 at 2.5 kHz in its band editor", [&] {
            Page("rzbMenuOut1");
            Type(Get<TMyPEQAllpass>("peqPeqOut1")->FreqEdit(4), "2.5k");
        });
        Step("channel name Out2 \"Bass\"", [&] {
            TfmChannelName* single = main->Windows().channelName;
            single->Prepare(5, "Out2");
            single->edName->setText("Bass");
            single->btnOK->click();
        });
        Step("link dialog: Out3 follows Out1, Set", [&] {
            TfmLinkSel* links = main->Windows().linkSel;
            links->show();
            links->findChild<QPushButton*>("rzb3LinkOut1")->click();
            links->bnSet->click();
        });
        Step("copy InA onto InC", [&] {
            TfmCopy* copy = main->Windows().copy;
            copy->show();
            copy->cbInSource->setCurrentIndex(0);
            copy->cbInDestination->setCurrentIndex(2);
            copy->bnInChCopy->click();
            copy->bnExit->click();
        });
        Step("working status Forget", [&] { main->SetWorkingStatus(1); });
        EXPECT_TRUE(DifferingBytes().empty());
    }

    // Upload to a file, store U03, recall U01, then the file downloaded, which ends the link.
    void StorageExchanges() {
        ASSERT_NO_FATAL_FAILURE(Connect());
        keptFrom = trace.Size();
        const QString file = dir.filePath("unit.unt");
        Step("upload the unit into a file", [&] {
            chooser->saves = {dir.filePath("unit")};
            Click([&] { main->Storage().UploadClick(); });
            WAIT_FOR(QFile::exists(file) && chooser->saves.isEmpty(), kStepWaitMs);
        });
        Step("store U03 \"Live\"", [&] {
            ChooseInPresetList([&] { main->Storage().StoreClick(); }, main->Windows().storeList, 2, "Live");
            WAIT_FOR(!main->Windows().process->isVisible(), kStepWaitMs);
        });
        Step("recall U01", [&] {
            ChooseInPresetList([&] { main->Storage().RecallClick(); }, main->Windows().recallList, 1,
                               QString());
            WAIT_FOR(!main->Windows().process->isVisible(), kStepWaitMs);
        });
        Step("download the file", [&] {
            chooser->opens = {file};
            main->Storage().DownloadClick();
            WAIT_FOR(!main->Session().HasEngine(), kStepWaitMs);
        });
        EXPECT_EQ(unit.Snapshot().restarts, 1u);
    }

    // The panel lock set from the window, which ends the link; then the locked unit found again,
    // a wrong password refused and the right one taking the editor on to the read-out.
    void LockAndUnlock() {
        ASSERT_NO_FATAL_FAILURE(Connect());
        keptFrom = trace.Size();
        Step("lock with password ab12", [&] {
            main->LockClick();
            TfmLockSetup* lock = main->Windows().lockSetup;
            lock->edName->setText("ab12");
            lock->btnOK->click();
            WAIT_FOR(!main->Session().HasEngine(), kStepWaitMs);
        });
        Step("connect to the locked unit", [&] {
            main->findChild<QPushButton*>("rzbMenuLink")->click();  // returns once the scan found it
            WAIT_FOR(main->Windows().lockPassWord->isVisible(), kStepWaitMs);
        });
        Step("wrong password 1234", [&] {
            AnswerPassword("1234");
            WAIT_FOR(informationShown.contains("Password Error!!"), kStepWaitMs);
        });
        Step("password ab12", [&] {
            AnswerPassword("ab12");
            WAIT_FOR(main->Connection().Ready(), kStepWaitMs);
        });
        EXPECT_FALSE(unit.Snapshot().locked);
        EXPECT_TRUE(DifferingBytes().empty());
    }

    // The command-line tool's CliUnit on the same unit: connection, one set, a backup.
    void CommandLine() {
        QString error;
        ASSERT_TRUE(unit.Start({.pty = true}, {}, &error)) << error.toStdString();
        unit.Edit(PrepareUnit);
        cli::CliUnit cli;
        trace.Mark("connect");
        ASSERT_TRUE(cli.Connect(unit.PtyPath(), 1, std::nullopt)) << cli.Error().toStdString();
        trace.Mark("set out2.gain -3.5dB");
        const auto changed = cli::SetParameter(cli.Model().image, "out2.gain", {"-3.5dB"}, &error);
        ASSERT_TRUE(changed) << error.toStdString();
        cli::ApplyDifferences(cli.Model(), *changed);
        ASSERT_TRUE(cli.WaitSent()) << cli.Error().toStdString();
        trace.Mark("backup");
        Bytes file;
        ASSERT_TRUE(cli.Backup(file)) << cli.Error().toStdString();
        EXPECT_EQ(file.size(), files::kUnitFileSize);
        // The backup is over once its file is complete, with the closing poll still queued; the
        // tool itself may close the link before that poll leaves. Here it is waited for.
        ASSERT_TRUE(cli.WaitSent()) << cli.Error().toStdString();
        cli.Close();
    }

    std::vector<std::string> Recorded() const {
        const std::vector<std::string> all = trace.Lines();
        return {all.begin() + static_cast<std::ptrdiff_t>(keptFrom), all.end()};
    }
    // The trace is compared from this line on; the read-out before it is the connect scenario's.
    std::size_t keptFrom = 0;
};

struct Scenario {
    const char* name;
    void (WireTraceTest::*run)();
};

const Scenario kScenarios[] = {
    {"connect", &WireTraceTest::ConnectionChain},
    {"edits", &WireTraceTest::EveryEdit},
    {"unit_storage", &WireTraceTest::StorageExchanges},
    {"lock", &WireTraceTest::LockAndUnlock},
    {"cli", &WireTraceTest::CommandLine},
};

void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

struct WireTraces : WireTraceTest, ::testing::WithParamInterface<Scenario> {};

TEST_P(WireTraces, MatchTheKeptConversation) {
    ASSERT_NO_FATAL_FAILURE((this->*GetParam().run)());
    CompareWithKept(GetParam().name, Recorded());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WireTraces, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
