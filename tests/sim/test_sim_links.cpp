// The simulated unit on its real links: pseudo-terminal, TCP and UDP on loopback, and the program.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QUdpSocket>

#include "protocol/codes.h"
#include "sim/frame_assembler.h"
#include "sim/reply_pacer.h"
#include "sim/sim_runner.h"
#include "sim_test_util.h"

using namespace tessaly;
using namespace tessaly::sim;
using tessaly::sim::testing::EditorFrame;
using tessaly::sim::testing::Text;

namespace {

constexpr int kReplyWaitMs = 10000;  // generous: only a broken link ever waits this long
constexpr int kProcessWaitMs = 10000;

// QCoreApplication keeps references to argc and argv, so both are static and outlive it. The
// static pointer makes the setup run once, and an application that already exists is left in use.
void EnsureApp() {
    static int argc = 1;
    static char name[] = "test_sim_links";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Writes one frame and returns the first complete frame that comes back.
std::optional<LCmd> Exchange(QIODevice& dev, const Bytes& frame) {
    dev.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    // The assembler lives for one exchange, so bytes that follow the first frame in the same read
    // are dropped with it. Callers must send one request at a time.
    FrameAssembler assembler;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kReplyWaitMs) {
        // No event loop runs here. The blocking waits are what move the bytes, so pending output
        // is pushed out before a reply is awaited.
        if (dev.bytesToWrite() > 0) dev.waitForBytesWritten(kReplyWaitMs);
        // Data already buffered is taken without waiting, because waitForReadyRead waits for new
        // data. The timeout is the time left of the total, so several partial reads do not extend
        // it.
        if (!dev.bytesAvailable() && !dev.waitForReadyRead(static_cast<int>(kReplyWaitMs - waited.elapsed())))
            continue;
        const QByteArray got = dev.readAll();
        const auto frames = assembler.Feed(
            {reinterpret_cast<const std::uint8_t*>(got.constData()), static_cast<std::size_t>(got.size())});
        if (!frames.empty()) return LCmd(frames.front());
    }
    return std::nullopt;
}

// The payload of a gain command: channel, then the value with its low byte first. Channel 6 with
// 0x0123 gives 06 23 01.
Bytes Le16(int ch, std::uint16_t v) {
    return {static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(v & 0xFF),
            static_cast<std::uint8_t>(v >> 8)};
}

// Inputs take 24 bytes each from 16 and outputs 74 bytes each from 112. Channel 1 gives 16 + 24 +
// 18 = 58, and channel 6 gives 112 + 148 + 66 = 326.
std::size_t GainOffset(int ch) {
    return ch < 4 ? 16 + 24 * ch + 18 : 112 + 74 * (ch - 4) + 66;
}

class SimLinks : public ::testing::Test {
  protected:
    // Runs before the first test of the suite, so the application exists before a simulator or Qt
    // device is created.
    static void SetUpTestSuite() { EnsureApp(); }

    void OpenSerial(QSerialPort& port) {
        QString error;
        ASSERT_TRUE(sim.Start({.pty = true}, {}, &error)) << error.toStdString();
        port.setPortName(sim.PtyPath());
        port.setBaudRate(QSerialPort::Baud115200);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    }

    // A new simulator for each test, so edits and counts do not carry over.
    SimRunner sim;
};

TEST_F(SimLinks, SerialHandshakeAndGainEditsReachTheImage) {
    QSerialPort port;
    ASSERT_NO_FATAL_FAILURE(OpenSerial(port));

    const auto hello = Exchange(port, EditorFrame(code::kHello));
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->GetCmd(), code::kHello);
    EXPECT_EQ(hello->GetId(), 1);
    const auto identity = Exchange(port, EditorFrame(code::kIdentity));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->GetCmd(), code::kIdentity);
    EXPECT_EQ(identity->GetData(), Text("TESSALY V010", 12));

    for (int ch = 0; ch < kChannels; ++ch) {
        SCOPED_TRACE(ch);
        // The values run from 300 to 377. They differ per channel and need both bytes, so a wrong
        // offset or swapped bytes would show.
        const auto value = static_cast<std::uint16_t>(300 + 11 * ch);
        const auto ack = Exchange(port, EditorFrame(code::kGain, Le16(ch, value)));
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->GetCmd(), code::kAck);
        EXPECT_EQ(sim.Snapshot().current.U16(GainOffset(ch)), value);
    }
    // Eight edits, eight commands: none was repeated or lost on the way.
    EXPECT_EQ(sim.Snapshot().received[code::kGain], 8u);
}

// Pacing can only make replies later, so a lower bound on their arrival is safe to check.
TEST_F(SimLinks, PacedRepliesTakeTheirWireTime) {
    constexpr int kBaud = 2400;
    QSerialPort port;
    ASSERT_NO_FATAL_FAILURE(OpenSerial(port));
    // Pacing is switched on after the port is open and slows the unit's replies; the port's own
    // speed setting stays as it was.
    sim.SetFaults({.paceBaud = kBaud});
    const Bytes frame = EditorFrame(code::kIdentity);
    // The clock starts before the request is written, so the measured time can only be longer than
    // the reply's own wire time.
    QElapsedTimer t;
    t.start();
    const auto reply = Exchange(port, frame);
    const qint64 elapsedMs = t.elapsed();
    ASSERT_TRUE(reply);
    // Nine bytes of framing, the command code included, plus the 12 characters of the identity.
    const std::size_t replyBytes = 9 + 12;
    EXPECT_GE(elapsedMs, static_cast<qint64>(replyBytes * kBitsPerByte * 1000 / kBaud));
}

TEST_F(SimLinks, TcpLoopbackAnswersAndEdits) {
    QString error;
    // Port 0 lets the system choose a free port, which TcpPort then reports, so parallel test runs
    // do not collide.
    ASSERT_TRUE(sim.Start({.tcpPort = 0}, {}, &error)) << error.toStdString();
    ASSERT_NE(sim.TcpPort(), 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), sim.TcpPort());
    ASSERT_TRUE(socket.waitForConnected(kReplyWaitMs)) << socket.errorString().toStdString();

    const auto identity = Exchange(socket, EditorFrame(code::kIdentity));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->GetData(), Text("TESSALY V010", 12));
    const auto ack = Exchange(socket, EditorFrame(code::kGain, Le16(6, 0x0123)));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->GetCmd(), code::kAck);
    EXPECT_EQ(sim.Snapshot().current.U16(GainOffset(6)), 0x0123);
}

TEST_F(SimLinks, UdpLoopbackAnswersWithOneDatagram) {
    QString error;
    ASSERT_TRUE(sim.Start({.udpPort = 0}, {}, &error)) << error.toStdString();
    QUdpSocket socket;
    // Binding first gives the socket a local port to which the unit can send its answer.
    ASSERT_TRUE(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const Bytes frame = EditorFrame(code::kHello);
    socket.writeDatagram(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()),
                         QHostAddress(QHostAddress::LocalHost), sim.UdpPort());
    ASSERT_TRUE(socket.waitForReadyRead(kReplyWaitMs));
    const QNetworkDatagram reply = socket.receiveDatagram();
    const QByteArray data = reply.data();
    const Bytes bytes(data.begin(), data.end());
    // The addresses are swapped against the request, and the last byte 0x11 is the XOR of the
    // eight before it. The datagram must hold this one frame and nothing more.
    EXPECT_EQ(bytes, (Bytes{0x10, 0x02, 0x01, 0x00, 0x01, 0x10, 0x10, 0x03, 0x11}));
}

TEST_F(SimLinks, StateStaysReadableAfterStop) {
    QString error;
    ASSERT_TRUE(sim.Start({.pty = true}, {}, &error)) << error.toStdString();
    sim.Edit([](SimUnit& u) { u.State().deviceId = 9; });
    // Snapshot must still give the state after the links are gone, with the edit made while they
    // were running.
    sim.Stop();
    EXPECT_FALSE(sim.Running());
    EXPECT_EQ(sim.Snapshot().deviceId, 9);
}

TEST_F(SimLinks, StartFailureIsReported) {
    SimRunner first;
    ASSERT_TRUE(first.Start({.tcpPort = 0}));
    QString error;
    // The port is held by the first simulator, so the second one must fail to listen, explain why,
    // and not count as running.
    EXPECT_FALSE(sim.Start({.tcpPort = first.TcpPort()}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(sim.Running());
}

// The program: prints its pseudo-terminal, answers there, and ends cleanly on SIGTERM.
TEST(SimProgram, ServesAPtyAndStopsOnTerm) {
    EnsureApp();
    QProcess proc;
    // The identity given here is not the default one, so the answer further down also proves that
    // the option was taken.
    proc.start(QStringLiteral(TESSALY_SIM_BIN),
               {QStringLiteral("--pty"), QStringLiteral("--identity"), QStringLiteral("TESSALY V099")});
    ASSERT_TRUE(proc.waitForStarted(kProcessWaitMs));
    QElapsedTimer waited;
    waited.start();
    while (!proc.canReadLine() && waited.elapsed() < kProcessWaitMs) proc.waitForReadyRead(kProcessWaitMs);
    // The first line of output is the path of the pseudo-terminal; trimming removes the line end,
    // which would otherwise become part of the port name.
    const QString path = QString::fromLocal8Bit(proc.readLine()).trimmed();
    ASSERT_TRUE(path.startsWith(QStringLiteral("/dev/"))) << path.toStdString();

    QSerialPort port(path);
    port.setBaudRate(QSerialPort::Baud115200);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    const auto identity = Exchange(port, EditorFrame(code::kIdentity));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->GetData(), Text("TESSALY V099", 12));
    port.close();

    // terminate sends SIGTERM on Unix. A process that did not handle it would be reported as
    // crashed, so a normal exit with code 0 shows that the program shut itself down.
    proc.terminate();
    ASSERT_TRUE(proc.waitForFinished(kProcessWaitMs));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
}

}  // namespace
