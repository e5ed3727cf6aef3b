// The editor against the simulated unit on a pseudo-terminal: the scan finds it, the handshake
// passes or refuses it, and the read-out fills the model with the unit's program.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <random>

#include "link/link_session.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/window/main_window.h"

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
