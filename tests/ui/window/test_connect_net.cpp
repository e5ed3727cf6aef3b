// The editor against the simulated unit on the network: TCP and UDP on a loopback address of the
// test's own, found by the scan's network attempt and read like a unit on a cable.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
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
#include "ui/dialogs/scan_dialog.h"
#include "ui/dialogs/traffic_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/status_bar.h"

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
            unit.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = kUnit}, faults, &error))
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
    EXPECT_EQ(main->StatusLine().LinkLabel()->text(), "Network: 127.0.0.62");
    EXPECT_EQ(main->StatusLine().LockLabel()->text(), "Panel unlocked");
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

namespace {

// Two units on loopback addresses of this test's own; discovery answers are handed to the socket
// event as they would arrive, so nothing is multicast.
struct AddressListTest : NetConnectTest {
    sim::SimRunner other;
    void TearDown() override {
        NetConnectTest::TearDown();
        other.Stop();
    }
    static sim::SimEndpoints At(const Ipv4& a) {
        return {.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = a};
    }
    void Answer(const char* from) {
        main->Connection().Net().IdUDPServerUDPRead(
            "TESSALY V010", *ParseDottedAddress(QString::fromLatin1(from)), kUnitUdpPort);
    }
};

}  // namespace

// The list shows the answering units in their order; choosing one aims the scan at it. Online, a
// new address is told to the unit, which answers at its old address and moves; the link follows it.
TEST_F(AddressListTest, ChosenUnitIsConnectedAndFollowedToItsNewAddress) {
    const Ipv4 chosen{127, 0, 0, 66}, first{127, 0, 0, 65}, moved{127, 0, 0, 67};
    QString error;
    ASSERT_TRUE(unit.Start(At(chosen), {}, &error)) << error.toStdString();
    ASSERT_TRUE(other.Start(At(first), {}, &error)) << error.toStdString();
    main = std::make_unique<TfmMain>();
    main->CreateWindows();
    auto* list = main->findChild<QComboBox*>("rzcIpAddress");
    EXPECT_FALSE(list->isVisibleTo(main.get()));
    Answer("127.0.0.66");
    Answer("127.0.0.65");
    Answer("127.0.0.66");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "127.0.0.65");
    EXPECT_EQ(list->itemText(1), "127.0.0.66");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(main->Connection().UnitAddress(), first);
    EXPECT_TRUE(list->isVisibleTo(main.get()));
    EXPECT_TRUE(main->findChild<QLabel*>("lbIp")->isVisibleTo(main.get()));

    list->setCurrentIndex(1);
    emit list->activated(1);
    EXPECT_EQ(main->Connection().UnitAddress(), chosen);
    EXPECT_EQ(main->Session().Net().Target(), chosen);
    EXPECT_EQ(main->findChild<QLineEdit*>("edIp4")->text(), "66");

    main->FormCreate();
    main->Connection().SetPortSource([] { return QStringList{}; });
    main->show();
    WaitReady();
    EXPECT_EQ(other.Snapshot().received[code::kHello], 0u);
    EXPECT_FALSE(list->isEnabled());  // no other unit while one is connected
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (!folder.isEmpty()) {
        EXPECT_TRUE(main->grab().save(folder + "/address_list_online.png"));
    }

    main->SelectUnitAddress(moved);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main->Session().Net().TcpConnected() && main->Session().Net().Target() == moved; },
        5000));
    EXPECT_EQ(unit.Snapshot().netAddress, moved);
    // The command went to the unit at its old address before the sockets moved.
    EXPECT_GE(unit.Snapshot().received[code::kSetAddress], 1u);
    const unsigned muteBefore = unit.Snapshot().received[code::kMute];
    main->UnitModel().SetMute(4, true);
    WAIT_FOR(unit.Snapshot().received[code::kMute] > muteBefore, 5000);
    QTest::qWait(300);
    EXPECT_TRUE(main->Connection().Ready());
    EXPECT_TRUE(DifferingBytes().empty());
    EXPECT_EQ(main->Connection().UnitAddress(), moved);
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
    EXPECT_EQ(log->hbHidData->currentIndex().row(), log->hbHidData->model()->rowCount() - 1);
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (!folder.isEmpty()) {
        EXPECT_TRUE(log->grab().save(folder + "/traffic_log_net.png"));
    }
}
