// The editor against the simulated unit on USB through a fake HID device: the scan tries USB
// first, the handshake and the whole read-out run over reports, and pulling the device out while
// online breaks the link.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "link/link_session.h"
#include "link/usb_port.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_hid.h"
#include "tests/support/answer_information.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/dialogs/traffic_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/options.h"

using namespace tessaly;

namespace {

constexpr int kWaitMs = 20000;

struct UsbEditorTest : ::testing::Test {
    sim::SharedUnit unit;
    sim::FakeHidController* hid = nullptr;
    std::string unitPath, otherPath;
    std::unique_ptr<TfmMain> main;

    void StartEditor() {
        main = std::make_unique<TfmMain>();
        main->CreateWindows();
        auto fake = std::make_unique<sim::FakeHidController>();
        hid = fake.get();
        // Another HID device is plugged in too, and a serial port that does not exist follows USB.
        otherPath = hid->Plug({0x046D, 0xC077}, 9);
        unitPath = hid->Plug(kDefaultUsbId, sim::kSimReportLength, sim::UnitResponder(unit));
        main->SetHidController(std::move(fake), kDefaultUsbId);
        main->FormCreate();
        main->Connection().SetPortSource([] { return QStringList{"/dev/tessaly-no-such-port"}; });
        main->Connection().SetUnitAddress({0, 0, 0, 0});
        main->show();
    }
    TfmNetwork* Scan() { return static_cast<TfmNetwork*>(main->Windows().Find("fmNetwork")); }

    void TearDown() override {
        if (main) main->Session().CloseEngine();
        main.reset();
    }
};

TEST_F(UsbEditorTest, ScanTriesUsbFirstAndReadsTheWholeUnitOverReports) {
    unit.Edit([](sim::SimUnit& u) {
        PresetImage& img = u.State().current;
        for (std::size_t i = 2; i < layout::kImageSize; ++i)
            img.SetU8(i, static_cast<std::uint8_t>(i * 5 + 1));
    });
    StartEditor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Ready(); }, kWaitMs));

    EXPECT_EQ(main->Connection().CurrentLink(), ActiveLink::Usb);
    EXPECT_EQ(main->Connection().ScanPosition(), 1);  // USB, before the serial port
    EXPECT_EQ(main->findChild<QLabel*>("lbShowIp")->text(), "USB");
    const sim::SimState s = unit.Snapshot();
    for (auto [code, count] : {std::pair{16, 1}, {19, 1}, {44, 1}, {41, 30}, {39, 9}})
        EXPECT_EQ(s.received[code], static_cast<unsigned>(count)) << "code " << code;
    for (std::size_t i = 2; i < layout::kImageSize; ++i)
        ASSERT_EQ(main->UnitModel().image.U8(i), s.current.U8(i)) << "image byte " << i;

    // Every report went to the unit's device, each as long as its output report.
    const auto writes = hid->Writes();
    ASSERT_FALSE(writes.empty());
    for (const auto& w : writes) {
        EXPECT_EQ(w.path, unitPath);
        EXPECT_EQ(w.report.size(), static_cast<std::size_t>(sim::kSimReportLength));
        EXPECT_EQ(w.report[0], 0);
    }
}

TEST_F(UsbEditorTest, PullingTheUnitOutWhileOnlineShowsLinkBroken) {
    StartEditor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Ready(); }, kWaitMs));

    QString shown;
    qint64 after = -1;
    QElapsedTimer clock;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Scan()->isVisible() || Scan()->lblScan->text() != "Link Broken") return;
        shown = Scan()->lblScan->text();
        after = clock.elapsed();
        watch.stop();
        Scan()->btnExit->click();
    });
    watch.start(10);
    clock.start();
    hid->Unplug(unitPath);
    EXPECT_FALSE(main->Usb()->HasDevice());
    EXPECT_EQ(main->Usb()->StatusText(), kOffLineText);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, kWaitMs));
    EXPECT_EQ(shown, "Link Broken");
    EXPECT_GE(after, ConnectionManager::kDisconnectDelayMs);
    EXPECT_FALSE(main->Connection().Online());
    EXPECT_FALSE(main->Session().HasEngine());
    EXPECT_EQ(hid->WritesToReleased(), 0);
}

TEST_F(UsbEditorTest, ReadErrorOfTheUnitsDeviceIsShownInTheInformationBox) {
    StartEditor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Ready(); }, kWaitMs));
    QStringList shown;
    QTimer answer;
    test::AnswerInformation(answer, main->Windows().information, shown);
    // Another device's failing read is none of the editor's business.
    hid->FailRead(otherPath, "Broken pipe");
    hid->FailRead(unitPath, "Input/output error");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, kWaitMs));
    QTest::qWait(100);
    EXPECT_EQ(shown, QStringList{"READ ERROR: Input/output error"});
}

TEST_F(UsbEditorTest, TrafficLogTakesLinesOnlyWhileOpenNewestSelected) {
    StartEditor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Connection().Ready(); }, kWaitMs));
    TfmHidData* log = main->Windows().hidData;
    QTest::qWait(50);
    EXPECT_TRUE(log->Lines().isEmpty());  // the whole read-out ran while it was closed

    main->ShowServiceWindow("HidData");
    ASSERT_TRUE(log->isVisible());
    EXPECT_FALSE(log->isModal());
    // A level poll and its answer: the request goes out as a report and comes back as one.
    const auto has = [&](const char* prefix) {
        const QStringList lines = log->Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.startsWith(prefix); });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return has("USB W 00  10 02 ") && has("USB R 00  10 02 "); }, kWaitMs));
    log->Flush();
    EXPECT_EQ(log->hbHidData->currentIndex().row(), log->hbHidData->model()->rowCount() - 1);

    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (!folder.isEmpty()) {
        // A serial unit's lines beside the USB ones, as the serial engine formats them.
        const Bytes poll{0x10, 0x02, 0x01, 0x00, 0x01, 0x12, 0x10, 0x03, 0x13};
        main->OnTrafficLine(FormatTrafficLine("COM W ", poll));
        main->OnTrafficLine(FormatTrafficLine("COM R ", poll));
        log->Flush();
        QTest::qWait(50);
        log->grab().save(folder + "/traffic_log.png");
        main->ShowServiceWindow("MemoShow");
        main->Windows().memo->grab().save(folder + "/message_list.png");
    }

    log->bnClear->click();
    EXPECT_EQ(log->hbHidData->model()->rowCount(), 0);
    log->hide();
    const auto before = log->Lines().size();
    QTest::qWait(300);
    log->Flush();
    EXPECT_EQ(log->Lines().size(), before);
}

}  // namespace
