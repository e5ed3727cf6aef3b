// The editor against the simulated unit on a pseudo-terminal: the scan finds it, the handshake
// passes or refuses it, and the read-out fills the model with the unit's program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <random>

#include "link/link_session.h"
#include "model/unit_control.h"
#include "model/unit_files.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/window/edit_menu.h"
#include "ui/window/main_window.h"
#include "ui/window/status_bar.h"

using namespace tessaly;

namespace {

struct ConnectTest : test::OnlineEditorTest {
    QPushButton* LinkButton() { return main->findChild<QPushButton*>("rzbMenuLink"); }
    TfmNetwork* Scan() { return static_cast<TfmNetwork*>(main->Windows().Find("fmNetwork")); }
};
}  // namespace

TEST_F(ConnectTest, FindsTheUnitReadsItsProgramAndGoesOnline) {
    StartEditor({}, [](sim::SimUnit& u) {
        // A program that differs from the default everywhere the read-out must carry it.
        PresetImage& img = u.State().current;
        for (std::size_t i = 2; i < layout::kImageSize; ++i)
            img.SetU8(i, static_cast<std::uint8_t>(i * 7 + 3));
        u.State().stored[4].SetU8(layout::kStoredMark, 0xFF);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Online() && LinkButton()->isEnabled(); },
                                kOnlineWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unit.Snapshot().received[0x27] == 9; }, kOnlineWaitMs));
    QTest::qWait(100);

    EXPECT_EQ(LinkButton()->text(), "OnLine");
    EXPECT_TRUE(LinkButton()->isChecked());
    EXPECT_EQ(main->findChild<QLabel*>("lbShowIp")->text(), unit.PtyPath());
    EXPECT_FALSE(Scan()->isVisible());
    EXPECT_FALSE(main->Windows().Find("fmProcess")->isVisible());

    const sim::SimState s = unit.Snapshot();
    for (auto [code, count] : {std::pair{16, 1}, {19, 1}, {44, 1}, {34, 1}, {20, 1}, {41, 30}, {39, 9}})
        EXPECT_EQ(s.received[code], static_cast<unsigned>(count)) << "code " << code;
    const auto& model = main->UnitModel();
    for (std::size_t i = 2; i < layout::kImageSize; ++i)
        ASSERT_EQ(model.image.U8(i), s.current.U8(i)) << "image byte " << i;
    EXPECT_EQ(model.slotUsed[4], 1);
    EXPECT_EQ(model.slotUsed[3], 0);
    EXPECT_TRUE(informationShown.isEmpty());
    // The attempt is over: no watchdog is left to start another one after a later broken link.
    EXPECT_FALSE(main->Connection().WatchdogRunning());

    // Switching pages grants the serial link one retransmission that does not count as a retry.
    auto* serial = dynamic_cast<SerialResends*>(main->Session().Engine());
    ASSERT_NE(serial, nullptr);
    ASSERT_EQ(serial->ExtraResends(), 0);
    main->SwitchPage(main->CurrentPage() == 8 ? 9 : 8);
    EXPECT_EQ(serial->ExtraResends(), 1);
}

TEST_F(ConnectTest, WrongVersionIsRefusedAndDisconnected) {
    StartEditor({.identity = "TESSALY V011"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !informationShown.isEmpty(); }, kOnlineWaitMs));
    EXPECT_EQ(informationShown.first(), "Wrong device version !!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->Session().HasEngine(); }, 2000));
    EXPECT_FALSE(main->Connection().Online());
    EXPECT_EQ(LinkButton()->text(), "OffLine");
    EXPECT_EQ(unit.Snapshot().received[0x2C], 0u);  // nothing read from a refused unit
}

TEST_F(ConnectTest, OtherProductIsRefused) {
    StartEditor({.identity = "XESSALY V010"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !informationShown.isEmpty(); }, kOnlineWaitMs));
    EXPECT_EQ(informationShown.first(), "Wrong device !!");
}

TEST_F(ConnectTest, UnitAnsweringFromAnotherAddressEndsTheAttempt) {
    StartEditor({.otherAddress = true});
    QString status;
    bool engineLeft = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Scan()->isVisible() || !Scan()->btnExit->isEnabled() || unit.Snapshot().received[0x10] == 0)
            return;
        status = Scan()->lblScan->text();
        engineLeft = main->Session().HasEngine();
        watch.stop();
        Scan()->btnExit->click();
    });
    watch.start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, kOnlineWaitMs));
    EXPECT_EQ(status, "No Device found.");
    EXPECT_FALSE(engineLeft);
    EXPECT_FALSE(main->Connection().Online());
    EXPECT_EQ(unit.Snapshot().received[0x13], 0u);  // the foreign answer never led to the identity request
}

TEST_F(ConnectTest, UnitThatStopsAnsweringShowsLinkBroken) {
    StartEditor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Online() && LinkButton()->isEnabled(); },
                                kOnlineWaitMs));
    // The scan dialog comes back modally: read it and leave it with Demo from inside its loop.
    QString shown;
    bool wasOnline = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Scan()->isVisible() || Scan()->lblScan->text() != "Link Broken") return;
        shown = Scan()->lblScan->text();
        wasOnline = main->Connection().Online();
        watch.stop();
        Scan()->btnExit->click();
    });
    watch.start(20);
    unit.SetFaults({.silent = true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, kOnlineWaitMs));
    EXPECT_EQ(shown, "Link Broken");
    EXPECT_FALSE(wasOnline);
    EXPECT_EQ(LinkButton()->text(), "OffLine");
    EXPECT_FALSE(main->Session().HasEngine());
}

TEST_F(ConnectTest, LockedUnitIsNotReadUntilUnlocked) {
    StartEditor({.locked = true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Online(); }, kOnlineWaitMs));
    QTest::qWait(1500);
    const sim::SimState s = unit.Snapshot();
    EXPECT_EQ(s.received[0x2C], 1u);
    EXPECT_EQ(s.received[0x22], 0u);
    EXPECT_EQ(s.received[0x27], 0u);
}

// With TESSALY_SCREENSHOTS=<folder>: the scan dialog while it scans and the main window online.
TEST_F(ConnectTest, ScreenshotsOnRequest) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    StartEditor({.replyDelayMs = 60});
    bool grabbed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (grabbed || !Scan()->isVisible() || !Scan()->lblScan->text().startsWith("Scanning")) return;
        grabbed = Scan()->grab().save(folder + "/scan_scanning.png");
    });
    watch.start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Online() && LinkButton()->isEnabled(); },
                                kOnlineWaitMs));
    EXPECT_TRUE(grabbed);
    unit.SetFaults({});
    QTest::qWait(200);
    EXPECT_TRUE(main->grab().save(folder + "/main_online.png"));
}

TEST(ScanScreenshot, NoDeviceFoundOnRequest) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    TfmMain main;
    main.CreateWindows();
    main.FormCreate();
    main.Connection().SetPortSource([] { return QStringList{}; });
    main.Connection().SetUnitAddress({0, 0, 0, 0});
    main.show();
    auto* scan = static_cast<TfmNetwork*>(main.Windows().Find("fmNetwork"));
    bool done = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!scan->isVisible() || !scan->btnExit->isEnabled()) return;
        done = scan->grab().save(folder + "/scan_no_device.png");
        watch.stop();
        scan->btnExit->click();
    });
    watch.start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, 5000));
    EXPECT_TRUE(done);
}

// The screen refresh with every page built fills the controls from the model and nothing else:
// on images of random bytes (fields out of their ranges included) it sends no command and leaves
// the model as it was.
TEST_F(ConnectTest, RefreshOfRandomImagesSendsNothingAndLeavesTheModelAlone) {
    StartEditor();
    WaitReadOut();
    std::mt19937 random(20240610);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        PresetImage& image = main->UnitModel().image;
        for (std::size_t i = 0; i < layout::kImageSize; ++i)
            image.SetU8(i, static_cast<std::uint8_t>(random() & 0xFF));
        const PresetImage before = image;
        QTest::qWait(50);
        const sim::SimState unitBefore = unit.Snapshot();
        main->RefreshFromModel();
        QTest::qWait(200);  // anything queued reaches the unit
        const sim::SimState unitAfter = unit.Snapshot();
        for (std::size_t i = 0; i < layout::kImageSize; ++i)
            ASSERT_EQ(main->UnitModel().image.U8(i), before.U8(i)) << "image byte " << i;
        for (unsigned code = 0; code < 256; ++code) {
            // The link's idle poll and the level requests run on their own timers.
            if (code == code::kPoll || code == 64) continue;
            EXPECT_EQ(unitAfter.received[code], unitBefore.received[code]) << "code " << code;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The status bar and the question before a disconnect, against the unit.

namespace {

// Answers the question before a disconnect, if one comes: notes that it came, then presses `key`
// (Escape) or clicks the Disconnect button (no key).
struct DisconnectAnswer {
    QTimer poll;
    bool asked = false;
    QString text;
    explicit DisconnectAnswer(std::optional<Qt::Key> key) {
        QObject::connect(&poll, &QTimer::timeout, [this, key] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d || d->objectName() != "fmDisconnect" || !d->isVisible()) return;
            poll.stop();
            asked = true;
            text = d->findChild<QLabel*>("lbDisconnect")->text();
            // With TESSALY_SCREENSHOTS=<folder>: the question, for a person to look at.
            if (const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOTS"); !folder.isEmpty())
                d->grab().save(folder + "/disconnect_question.png");
            if (key)
                QTest::keyClick(d, *key);
            else
                d->findChild<QPushButton*>("btnOK")->click();
        });
        poll.start(20);
    }
};

}  // namespace

// Edits that no preset holds make the link button ask first; Escape keeps the link and the
// button down, Disconnect closes it. Without such edits, or once they are stored, it disconnects
// at once, as it always did.
TEST_F(ConnectTest, DisconnectAsksWhileEditsAreNotStoredInAPreset) {
    StartEditor();
    ASSERT_NO_FATAL_FAILURE(WaitReadOut());
    auto reconnect = [&] {
        ASSERT_FALSE(main->Connection().Online());
        LinkButton()->click();
        WAIT_FOR(main->Connection().Ready() && LinkButton()->isEnabled() && !main->Session().EditsHeld(),
                 kOnlineWaitMs);
        WAIT_FOR(!main->Windows().process->isVisible(), kOnlineWaitMs);
    };
    const struct {
        const char* name;
        std::function<void()> before;
        std::optional<Qt::Key> answer;  // Escape; none: Disconnect
        bool asks;
        bool disconnects;
    } cases[] = {
        {"nothing edited", [] {}, Qt::Key_Escape, false, true},
        {"an edit, Escape", [&] { main->UnitModel().SetGain(0, 150); }, Qt::Key_Escape, true, false},
        {"an edit taken back: the unit was still changed", [&] { main->Edits().Undo(); }, std::nullopt, true,
         true},
        {"an edit stored in a preset",
         [&] {
             main->UnitModel().SetGain(4, 140);
             PresetNameBytes name{};
             std::copy_n("LIVE", 4, name.begin());
             main->Unit().Store(2, name);
             WAIT_FOR(unit.Snapshot().stored[2].U16(layout::OutputAt(0) + layout::kOutGain) == 140,
                      kOnlineWaitMs);
             WAIT_FOR(!main->Windows().process->isVisible(), kOnlineWaitMs);
         },
         Qt::Key_Escape, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!main->Connection().Online()) {
            ASSERT_NO_FATAL_FAILURE(reconnect());
        }
        c.before();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(LinkButton()->isChecked());
        DisconnectAnswer answer(c.answer);
        LinkButton()->click();
        if (c.disconnects) {
            WAIT_FOR(!main->Connection().Online(), kOnlineWaitMs);
        }
        QTest::qWait(300);
        EXPECT_EQ(answer.asked, c.asks);
        if (c.asks) {
            EXPECT_EQ(answer.text,
                      "The unit holds edits that are not stored in a preset. Disconnect anyway?");
        }
        EXPECT_EQ(main->Connection().Online(), !c.disconnects);
        EXPECT_EQ(LinkButton()->isChecked(), !c.disconnects);
        EXPECT_EQ(LinkButton()->text(), c.disconnects ? "OffLine" : "OnLine");
    }
    // The edit kept by Escape is still in the unit.
    EXPECT_TRUE(informationShown.isEmpty());
}

// The status bar names the link, the unit's ID and its panel lock as the unit is reached, and
// keeps the last failure: a refused unit, a unit that stopped answering.
TEST_F(ConnectTest, StatusBarShowsTheLinkTheIdTheLockAndTheLastFailure) {
    StartEditor({.locked = true});
    UnitStatusBar& bar = main->StatusLine();
    WAIT_FOR(main->Unit().Stage() == SessionStage::Locked, kOnlineWaitMs);
    EXPECT_EQ(bar.LinkLabel()->text(), "Serial: " + unit.PtyPath());
    EXPECT_EQ(bar.IdLabel()->text(), "Unit ID: 1");
    EXPECT_EQ(bar.LockLabel()->text(), "Panel locked");
    EXPECT_EQ(bar.ErrorLabel()->text(), "");
    main->Unit().Unlock("0000");  // the simulated unit's factory password
    WAIT_FOR(main->Connection().Ready(), kOnlineWaitMs);
    EXPECT_EQ(bar.LockLabel()->text(), "Panel unlocked");

    // The unit falls silent: the link breaks and the scan comes back, which the user leaves.
    QTimer leaveScan;
    QObject::connect(&leaveScan, &QTimer::timeout, [&] {
        if (Scan()->isVisible() && Scan()->lblScan->text() == "Link Broken") Scan()->btnExit->click();
    });
    leaveScan.start(20);
    unit.SetFaults({.silent = true});
    WAIT_FOR(!main->Connection().Online() && !Scan()->isVisible(), kOnlineWaitMs);
    leaveScan.stop();
    EXPECT_EQ(bar.ErrorLabel()->text(), "Last error: The unit did not answer in time.");
    EXPECT_EQ(bar.LinkLabel()->text(), "Not connected");
    EXPECT_EQ(bar.LockLabel()->text(), "Panel: –");
    main->SelectLanguage(3);
    EXPECT_EQ(bar.ErrorLabel()->text(), "Letzter Fehler: Das Gerät hat nicht rechtzeitig geantwortet.");
    main->SelectLanguage(2);

    // A unit of another version is refused: its message is the last failure now.
    unit.SetFaults({.identity = "TESSALY V011"});
    LinkButton()->click();
    WAIT_FOR(!informationShown.isEmpty(), kOnlineWaitMs);
    EXPECT_EQ(bar.ErrorLabel()->text(), "Last error: Wrong device version !!");
}

// A file named at start is opened once the start's read-out has ended, so the unit's own program
// does not replace it: the unit ends up with the file's program.
TEST_F(ConnectTest, FileGivenAtStartIsOpenedAfterTheReadOut) {
    QTemporaryDir folder;
    PresetImage program = PresetImage::Default();
    program.SetU16(layout::OutputAt(1) + layout::kOutGain, 133);
    const Bytes bytes = files::BuildPresetFile(program);
    const QString path = folder.filePath("start.prs");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    f.close();
    StartEditor();
    main->OpenFileAtStart(path);  // as the program does right after show()
    ASSERT_NO_FATAL_FAILURE(WaitReadOut());
    WAIT_FOR(unit.Snapshot().current.U16(layout::OutputAt(1) + layout::kOutGain) == 133, kOnlineWaitMs);
    EXPECT_EQ(main->UnitModel().image.U16(layout::OutputAt(1) + layout::kOutGain), 133);
    EXPECT_EQ(unit.Snapshot().received[code::kReadBlock], 9u);
    EXPECT_TRUE(informationShown.isEmpty());
}
