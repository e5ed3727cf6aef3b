// The editor against the simulated unit on the network: TCP and UDP on a loopback address of the
// test's own, found by the scan's network attempt and read like a unit on a cable.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "link/link_session.h"
#include "link/lnet.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "ui/main_window.h"
#include "ui/scan_dialog.h"
#include "ui/traffic_windows.h"

using namespace tessaly;

namespace {

// Loopback only, and an address no other test uses, since the unit's ports are fixed.
const Ipv4 kUnit{127, 0, 0, 62};

struct NetConnectTest : test::OnlineEditorTest {
    QPushButton* LinkButton() { return main->findChild<QPushButton*>("rzbMenuLink"); }
    TfmNetwork* Scan() { return static_cast<TfmNetwork*>(main->Windows().Find("fmNetwork")); }

    // The unit on its network ports only; the editor has no serial port to try.
    void StartNetEditor(const sim::SimFaults& faults = {}) {
        QString error;
        ASSERT_TRUE(
            unit.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = HostAddressOf(kUnit)},
                       faults, &error))
            << error.toStdString();
        unit.Edit([](sim::SimUnit& u) {
            PresetImage& img = u.State().current;
            for (std::size_t i = 2; i < layout::kImageSize; ++i)
                img.SetU8(i, static_cast<std::uint8_t>(i * 5 + 1));
        });
        main = std::make_unique<TfmMain>();
        main->CreateWindows();
        main->FormCreate();
        main->Connection().SetPortSource([] { return QStringList{}; });
        main->Connection().SetUnitAddress(kUnit);
        main->show();
    }
    void WaitReady() { WAIT_FOR(main->Connection().Ready() && !main->Session().EditsHeld(), kOnlineWaitMs); }
};

}  // namespace

TEST_F(NetConnectTest, ScanFindsTheUnitByItsAddressAndReadsIt) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    StartNetEditor({.replyDelayMs = 20});
    QStringList statuses;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Scan()->isVisible()) return;
        const QString s = Scan()->lblScan->text();
        if (!statuses.isEmpty() && statuses.last() == s) return;
        statuses << s;
        if (!folder.isEmpty() && s.startsWith("Connecting IP:"))
            Scan()->grab().save(folder + "/scan_net.png");
    });
    watch.start(5);
    WaitReady();
    watch.stop();
    unit.SetFaults({});
    QTest::qWait(200);

    EXPECT_EQ(main->Session().Engine()->Kind(), LinkKind::Network);
    EXPECT_TRUE(main->Session().Net().TcpConnected());
    EXPECT_EQ(main->findChild<QLabel*>("lbShowIp")->text(), "IP : 127.0.0.62");
    EXPECT_TRUE(DifferingBytes().empty());
    EXPECT_TRUE(statuses.contains("Scan Ethernet")) << statuses.join(" | ").toStdString();
    EXPECT_TRUE(statuses.contains("Connecting IP:127.0.0.62")) << statuses.join(" | ").toStdString();
    // Every request went out as a datagram and on the stream.
    EXPECT_EQ(unit.Snapshot().received[code::kReadBlock], 18u);
    EXPECT_TRUE(informationShown.isEmpty());
    if (!folder.isEmpty()) {
        EXPECT_TRUE(main->grab().save(folder + "/main_online_net.png"));
    }
}

TEST_F(NetConnectTest, UnitGoneShowsLinkBroken) {
    StartNetEditor();
    WaitReady();
    QString shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!Scan()->isVisible() || Scan()->lblScan->text() != "Link Broken") return;
        shown = Scan()->lblScan->text();
        watch.stop();
        Scan()->btnExit->click();
    });
    watch.start(20);
    unit.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, kOnlineWaitMs));
    EXPECT_EQ(shown, "Link Broken");
    EXPECT_FALSE(main->Connection().Online());
    EXPECT_FALSE(main->Session().HasEngine());
    EXPECT_FALSE(main->Session().Net().TcpConnected());
}

TEST_F(NetConnectTest, TrafficLogKeepsDatagramsWhileClosedAndNetLinesOnlyWhileOpen) {
    StartNetEditor();
    WaitReady();
    TfmHidData* log = main->Windows().hidData;
    const auto count = [&](const char* prefix) {
        const QStringList lines = log->Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& l) { return l.startsWith(prefix); });
    };
    // The unit answered every request of the read-out by datagram too, while the log was closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("UDP R 10 02 ") >= 18; }, kOnlineWaitMs));
    EXPECT_EQ(count("NET "), 0);

    main->ShowServiceWindow("HidData");
    ASSERT_TRUE(log->isVisible());
    // The level poll goes on: its frames are logged now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("NET W 10 02 ") > 0 && count("NET R 10 02 ") > 0; },
                                kOnlineWaitMs));
    log->Flush();
    EXPECT_EQ(log->hbHidData->currentRow(), log->hbHidData->count() - 1);
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (!folder.isEmpty()) EXPECT_TRUE(log->grab().save(folder + "/traffic_log_net.png"));
}
