// Discovery on a network of the test's own: the test runs itself again inside a new network
// namespace with a virtual Ethernet pair, so its multicast and broadcast datagrams never leave the
// machine. Where namespaces are not permitted it is skipped.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "link/link_session.h"
#include "link/lnet.h"
#include "protocol/frame_layout.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "tests/support/private_network.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

// The PC at 10.9.0.1, two units at 10.9.0.20 and 10.9.0.5, all on one side of the pair.
constexpr char kSetup[] =
    "ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
    "ip addr add 10.9.0.20/24 dev v0 && ip addr add 10.9.0.5/24 dev v0 && ip link set v1 up && "
    "ip link set v0 up && ip route add 224.0.0.0/4 dev v0";

struct DiscoveryTest : test::OnlineEditorTest {
    sim::SimRunner second;
    void TearDown() override {
        test::OnlineEditorTest::TearDown();
        second.Stop();
    }
};

}  // namespace

TEST_F(DiscoveryTest, TwoUnitsAnswerAndTheEditorConnectsToTheFirstListed) {
    if (!test::InsidePrivateNetwork())
        return test::RunInPrivateNetwork("DiscoveryTest.TwoUnitsAnswerAndTheEditorConnectsToTheFirstListed",
                                         kSetup);
    QString error;
    const auto at = [](const char* a) {
        return sim::SimEndpoints{.tcpPort = kUnitTcpPort,
                                 .udpPort = kUnitUdpPort,
                                 .address = *ParseDottedAddress(a),
                                 .discovery = true};
    };
    ASSERT_TRUE(unit.Start(at("10.9.0.5"), {}, &error)) << error.toStdString();
    ASSERT_TRUE(second.Start(at("10.9.0.20"), {}, &error)) << error.toStdString();

    main = std::make_unique<TfmMain>();
    main->CreateWindows();
    main->Connection().SendDiscovery();
    EXPECT_EQ(main->Session().Net().LocalAddress(), "10.9.0.1");
    EXPECT_EQ(main->Session().Net().BroadcastAddress(), "10.9.0.255");
    WAIT_FOR(main->Connection().Addresses().Entries().size() == 2, 5000);
    QTest::qWait(200);  // the second answers of both units change nothing
    const std::vector<Ipv4> listed{{10, 9, 0, 5}, {10, 9, 0, 20}};
    EXPECT_EQ(main->Connection().Addresses().Entries(), listed);
    EXPECT_EQ(main->Connection().UnitAddress(), (Ipv4{10, 9, 0, 5}));

    main->FormCreate();
    main->Connection().SetPortSource([] { return QStringList{}; });
    main->show();
    WAIT_FOR(main->Connection().Ready() && !main->Session().EditsHeld(), kOnlineWaitMs);
    EXPECT_GT(unit.Snapshot().received[code::kHello], 0u);
    EXPECT_EQ(second.Snapshot().received[code::kHello], 0u);
}

// While online with the unit at 10.9.0.5, a stranger at 10.9.0.20 sends well-formed answers from
// the unit's port (program blocks of another program, a preset number, names, levels) through the
// connection and the read-out: they are logged and change nothing.
TEST_F(DiscoveryTest, FramesFromAnotherAddressChangeNothing) {
    if (!test::InsidePrivateNetwork())
        return test::RunInPrivateNetwork("DiscoveryTest.FramesFromAnotherAddressChangeNothing", kSetup);
    QString error;
    ASSERT_TRUE(unit.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = Ipv4{10, 9, 0, 5}},
                           {.replyDelayMs = 5}, &error))
        << error.toStdString();
    unit.Edit([](sim::SimUnit& u) {
        PresetImage& img = u.State().current;
        for (std::size_t i = 2; i < layout::kImageSize; ++i)
            img.SetU8(i, static_cast<std::uint8_t>(i * 5 + 1));
    });
    const auto hexOf = [](const Bytes& f) {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size())).toHex());
    };
    const std::uint8_t id = unit::kMinDeviceId;
    QStringList foreign;
    for (std::uint8_t block = 0; block < unit::kBlockCount; ++block) {
        Bytes payload{block};
        payload.resize(1 + unit::kBlockSize, 0x55);
        foreign << hexOf(EncodeFrame(id, 0, code::kSelectStored, payload));
    }
    const Bytes name{0, 'F', 'O', 'R', 'E', 'I', 'G', 'N', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    foreign << hexOf(EncodeFrame(id, 0, code::kPresetNumber, Bytes{7}))
            << hexOf(EncodeFrame(id, 0, code::kReadName, name)) << hexOf(EncodeFrame(id, 0, code::kAck, {}));

    main = std::make_unique<TfmMain>();
    main->CreateWindows();
    int strangerLines = 0;
    QObject::connect(main.get(), &TfmMain::trafficLine, [&](const QString& line) {
        if (line.startsWith("UDP R ") && line.contains("55 55 55")) ++strangerLines;
    });
    main->FormCreate();
    main->Connection().SetPortSource([] { return QStringList{}; });
    main->Connection().SetUnitAddress({10, 9, 0, 5});
    main->show();
    // From the moment the engine exists: before it, a datagram is a unit answering discovery.
    WAIT_FOR(main->Session().HasEngine(), kOnlineWaitMs);
    QProcess stranger;
    stranger.start(
        FOREIGN_DATAGRAMS_BIN,
        QStringList{"10.9.0.20", "10.9.0.1", QString::number(main->Session().Net().LocalUdpPort()), "3000"} +
            foreign);
    WAIT_FOR(main->Connection().Ready() && !main->Session().EditsHeld(), kOnlineWaitMs);
    // Waited for in the event loop: the link goes on meanwhile.
    WAIT_FOR(stranger.state() == QProcess::NotRunning, 10000);
    EXPECT_EQ(stranger.exitCode(), 0);
    QTest::qWait(200);

    EXPECT_GT(strangerLines, 0);  // they did arrive
    EXPECT_TRUE(DifferingBytes().empty());
    EXPECT_TRUE(main->Connection().Ready());
    EXPECT_TRUE(main->Connection().Addresses().Entries().empty());
    EXPECT_EQ(main->Connection().UnitAddress(), (Ipv4{10, 9, 0, 5}));
}
