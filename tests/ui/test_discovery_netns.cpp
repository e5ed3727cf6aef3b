// Discovery on a network of the test's own: the test runs itself again inside a new network
// namespace with a virtual Ethernet pair, so its multicast and broadcast datagrams never leave the
// machine. Where namespaces are not permitted it is skipped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "link/link_session.h"
#include "link/lnet.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "ui/main_window.h"

using namespace tessaly;

namespace {

constexpr char kInsideMark[] = "TESSALY_TEST_NETNS";
constexpr int kSetupFailed = 77;
// The PC at 10.9.0.1, two units at 10.9.0.20 and 10.9.0.5, all on one side of the pair.
constexpr char kSetup[] =
    "ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
    "ip addr add 10.9.0.20/24 dev v0 && ip addr add 10.9.0.5/24 dev v0 && ip link set v1 up && "
    "ip link set v0 up && ip route add 224.0.0.0/4 dev v0";

bool Inside() {
    return qEnvironmentVariableIsSet(kInsideMark);
}

// Runs this one test again inside a new network namespace; skips where that is not permitted.
void RunInsideNamespace(const char* testName) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInsideMark, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral("(%1) || exit %2; exec \"$0\" --gtest_filter=%3")
                               .arg(kSetup)
                               .arg(kSetupFailed)
                               .arg(QString::fromLatin1(testName));
    child.start("unshare", {"-rn", "sh", "-c", script, QCoreApplication::applicationFilePath()});
    if (!child.waitForStarted(5000))
        GTEST_SKIP() << "unshare is not available: no private network to test in";
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() != 0 && !out.contains("[ RUN")) {
        GTEST_SKIP() << "no private network namespace permitted here (unshare -rn and a veth pair): "
                     << out.toStdString();
    }
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

struct DiscoveryTest : test::OnlineEditorTest {
    sim::SimRunner second;
    void TearDown() override {
        test::OnlineEditorTest::TearDown();
        second.Stop();
    }
};

}  // namespace

TEST_F(DiscoveryTest, TwoUnitsAnswerAndTheEditorConnectsToTheFirstListed) {
    if (!Inside())
        return RunInsideNamespace("DiscoveryTest.TwoUnitsAnswerAndTheEditorConnectsToTheFirstListed");
    QString error;
    const auto at = [](const char* a) {
        return sim::SimEndpoints{
            .tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = QHostAddress(a), .discovery = true};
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
