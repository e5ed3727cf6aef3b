// The network engine against the simulated unit over TCP and UDP on a loopback address of its
// own, and the sockets' rules for what reaches the engine.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <atomic>
#include <random>
#include <thread>

#include "link/link_session.h"
#include "link/lnet.h"
#include "link/net_host_address.h"
#include "link_test_util.h"
#include "model/commands.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/private_network.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr int kOut2 = 5;
// Loopback only, and an address no other test uses, since the unit's ports are fixed.
const Ipv4 kUnit{127, 0, 0, 61};

std::uint16_t Out2Gain(const sim::SimState& s) {
    return s.current.U16(layout::ChannelAt(kOut2) + layout::kOutGain);
}

QByteArray Datagram(std::size_t size, std::uint8_t lengthByte) {
    QByteArray d(static_cast<qsizetype>(size), '\0');
    d[0] = 0x10;
    d[1] = 0x02;
    d[4] = static_cast<char>(lengthByte);
    return d;
}

class NetLink : public ::testing::Test {
  protected:
    // Starts the unit on the unit's ports at kUnit and opens the engine with TCP beside it.
    void Connect(const sim::SimFaults& faults = {}) {
        QString error;
        ASSERT_TRUE(
            unit.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = kUnit}, faults, &error))
            << error.toStdString();
        session.Net().AimAt(kUnit);
        session.Net().OpenTcp();
        ASSERT_TRUE(RunUntil([&] { return session.Net().TcpConnected(); }));
        ASSERT_TRUE(session.OpenNetwork());
    }
    std::uint32_t Received(std::uint8_t code) const { return unit.Snapshot().received[code]; }
    std::uint64_t BytesRead() const { return session.Engine()->Stats().bytesRead; }
    void TearDown() override {
        session.CloseEngine();
        unit.Stop();
    }

    sim::SimRunner unit;
    TestOwner owner;
    LinkSession session{&owner, &owner};
};

TEST_F(NetLink, EachCommandGoesOnBothSocketsAndOneAnswerIsDelivered) {
    Connect();
    for (int gain : {300, 301, 302}) {
        const std::size_t before = owner.frames.size();
        ASSERT_TRUE(session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2, gain), false));
        ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == before + 1; }));
    }
    // The twins of the answers arrive too; none of them may be delivered.
    RunFor(200);
    EXPECT_EQ(owner.frames.size(), 3u);
    EXPECT_EQ(Received(code::kGain), 6u);  // a datagram and a stream copy each
    EXPECT_EQ(Out2Gain(unit.Snapshot()), 302);
    EXPECT_TRUE(owner.errors.empty());
    ASSERT_FALSE(owner.lines.empty());
    EXPECT_EQ(owner.lines.front().rfind("NET W 10 02 ", 0), 0u) << owner.lines.front();
}

// Every datagram answer arrives damaged and is mostly read before its twin on the stream: the
// intact stream answer is the reply, without a resend.
TEST_F(NetLink, DamagedDatagramAnswerLeavesTheIntactStreamAnswerToBeDelivered) {
    Connect({.corruptDatagrams = true});
    session.SetLinkRetries(0);
    session.SetLinkTimeout(1000);
    constexpr int kCommands = 20;
    for (int gain = 300; gain < 300 + kCommands; ++gain) {
        const std::size_t before = owner.frames.size();
        ASSERT_TRUE(session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2, gain), false));
        ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == before + 1 || !owner.errors.empty(); }));
        ASSERT_TRUE(owner.errors.empty()) << "no answer to gain " << gain;
    }
    RunFor(100);
    EXPECT_EQ(owner.frames.size(), std::size_t{kCommands});
    EXPECT_EQ(Received(code::kGain), 2u * kCommands);  // nothing sent again
    EXPECT_EQ(session.Engine()->Stats().damaged, std::uint64_t{kCommands});
}

TEST_F(NetLink, OnlyWholeFramesFromTheUnitReachTheEngine) {
    Connect();
    NetPort& net = session.Net();
    struct Case {
        const char* what;
        QByteArray datagram;
        Ipv4 from;
        quint16 port;
        bool passed;
    };
    const Case cases[] = {
        {"length byte matches", Datagram(12, 4), kUnit, kUnitUdpPort, true},
        {"length byte short", Datagram(12, 3), kUnit, kUnitUdpPort, false},
        {"another sender", Datagram(12, 4), Ipv4{127, 0, 0, 99}, kUnitUdpPort, false},
        {"another port", Datagram(12, 4), kUnit, 40000, false},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = BytesRead();
        const std::size_t lines = owner.lines.size();
        net.IdUDPServerUDPRead(c.datagram, c.from, c.port);
        RunFor(50);
        EXPECT_EQ(BytesRead() - before, c.passed ? 12u : 0u) << c.what;
        // Every datagram is logged, passed on or not.
        ASSERT_GT(owner.lines.size(), lines) << c.what;
        EXPECT_EQ(owner.lines[lines].rfind("UDP R 10 02 ", 0), 0u) << c.what;
    }
}

TEST_F(NetLink, ShortTcpReadResendsTheLastFrameOnTheStream) {
    Connect();
    ASSERT_TRUE(session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2, 77), false));
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 1 && Received(code::kGain) == 2; }));
    RunFor(100);
    const std::uint64_t before = BytesRead();
    const Bytes last = session.Net().LastNetFrame();
    ASSERT_FALSE(last.empty());
    session.Net().ClientSocketRead(QByteArray("\x10\x02\x01", 3));
    // Nothing assembled of the stray bytes: anything read by now is the unit's answer to the resend
    // (which a loaded machine may let in before this look).
    EXPECT_TRUE(BytesRead() == before || Received(code::kGain) == 3) << BytesRead() - before;
    ASSERT_TRUE(RunUntil([&] { return Received(code::kGain) == 3; }));
    EXPECT_NE(std::find(owner.lines.begin(), owner.lines.end(), FormatTrafficLine("NET RW ", last)),
              owner.lines.end());
}

TEST_F(NetLink, UnitGoneGivesErrorZero) {
    Connect();
    session.SetLinkTimeout(200);
    session.SetLinkRetries(0);
    unit.Stop();
    session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2, 5), false);
    ASSERT_TRUE(RunUntil([&] { return !owner.errors.empty(); }));
    EXPECT_EQ(owner.errors.front().first, 0);
    EXPECT_FALSE(session.Net().TcpConnected());
}

// The engine's worker writes both sockets itself: once Close has returned, neither the frames
// still queued nor a retransmission of the unanswered one may reach the unit, on either channel.
TEST_F(NetLink, NothingIsWrittenAfterClose) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(HostAddressOf(kUnit), kUnitTcpPort));
    QUdpSocket datagrams;
    ASSERT_TRUE(datagrams.bind(HostAddressOf(kUnit), kUnitUdpPort));
    session.Net().AimAt(kUnit);
    session.Net().OpenTcp();
    ASSERT_TRUE(RunUntil([&] { return listener.hasPendingConnections(); }));
    QTcpSocket* peer = listener.nextPendingConnection();
    ASSERT_TRUE(session.OpenNetwork());
    // Nobody answers: without Close the frame would go out again every 30 ms.
    session.SetLinkTimeout(30);
    const CM_MCS_GAIN command(session.DeviceId(), kOut2, 5);
    const Bytes frame = BuildFrame(command);
    const QByteArray first(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
    session.SendCommand(command, false);
    session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2 + 1, 6), true);
    ASSERT_TRUE(RunUntil([&] { return peer->bytesAvailable() > 0 && datagrams.hasPendingDatagrams(); }));
    session.CloseEngine();
    RunFor(10);  // what left before Close is read in
    const QByteArray streamed = peer->readAll();
    QList<QByteArray> sent;
    while (datagrams.hasPendingDatagrams()) sent << datagrams.receiveDatagram().data();
    RunFor(200);
    EXPECT_EQ(peer->bytesAvailable(), 0);
    EXPECT_FALSE(datagrams.hasPendingDatagrams());
    // Only the first command went out (maybe more than once), never the one queued behind it.
    EXPECT_EQ(streamed, first.repeated(streamed.size() / first.size()));
    for (const QByteArray& d : sent) EXPECT_EQ(d, first);
}

// Without an engine the owner's thread drives the connection: the scan dialog's state texts come
// from it, a connection the unit ends is noticed, and a refused one is not reported.
TEST(NetPortTest, TcpConnectionWhileNoEngineIsOpen) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(HostAddressOf(kUnit), kUnitTcpPort));
    NetPort port;
    int connecting = 0;
    QStringList connected;
    QObject::connect(&port, &NetPort::tcpConnecting, [&] { ++connecting; });
    QObject::connect(&port, &NetPort::tcpConnected, [&](const QString& a) { connected << a; });
    port.AimAt(kUnit);
    port.OpenTcp();
    EXPECT_EQ(connecting, 1);
    ASSERT_TRUE(RunUntil([&] { return port.TcpConnected() && listener.hasPendingConnections(); }));
    EXPECT_EQ(connected, QStringList{"127.0.0.61"});

    listener.nextPendingConnection()->abort();
    ASSERT_TRUE(RunUntil([&] { return !port.TcpConnected(); }));

    listener.close();
    port.OpenTcp();
    RunFor(200);
    EXPECT_EQ(connecting, 2);
    EXPECT_EQ(connected.size(), 1);
    EXPECT_FALSE(port.TcpConnected());
}

// A worker that outlived its engine (one that did not end in time) can no longer write: only the
// attached engine's frames reach the sockets.
TEST(NetChannelsTest, OnlyTheAttachedEngineWrites) {
    QUdpSocket unit;
    ASSERT_TRUE(unit.bind(HostAddressOf(kUnit), kUnitUdpPort));
    NetChannels channels;
    channels.AimAt(kUnit);
    const Bytes frame = BuildFrame(LCmd(1, code::kPoll));
    const auto arrived = [&] {
        RunFor(50);
        int n = 0;
        for (; unit.hasPendingDatagrams(); ++n) unit.receiveDatagram();
        return n;
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        std::uint64_t writer;
        int datagrams;
    };
    const Step steps[] = {
        {"none attached", [] {}, 7, 0},
        {"attached", [&] { channels.Attach(7); }, 7, 1},
        {"another engine", [] {}, 8, 0},
        {"detached", [&] { channels.Detach(7); }, 7, 0},
        {"a new engine, the old one writing", [&] { channels.Attach(8); }, 7, 0},
    };
    for (const Step& s : steps) {
        s.before();
        channels.NetWrite(s.writer, frame);
        EXPECT_EQ(arrived(), s.datagrams) << s.what;
    }
}

// A stream that cannot take a frame whole keeps the rest and writes it when it has room again; the
// frames written meanwhile queue behind it. The unit reads every frame whole and in order.
TEST(NetChannelsTest, TcpRestWaitsForRoomAndEveryFrameArrivesWholeInOrder) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int one = 1, tiny = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Accepted connections inherit the smallest receive buffer, so the editor's side fills soon.
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kUnitTcpPort);
    at.sin_addr.s_addr = htonl(AddressValue(kUnit));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    constexpr std::uint64_t kEngine = 7;
    NetChannels channels;
    channels.SetNetLog(false);
    channels.AimAt(kUnit);
    channels.Attach(kEngine);
    channels.OpenTcp();
    const auto waits = [&] {
        NetChannels::Waits w;
        channels.WaitsFor(kEngine, w);
        return w;
    };
    // The engine's worker, by hand: waits for room when the data path asks for it, then serves.
    const auto serveWhenWritable = [&](int ms) {
        const NetChannels::Waits w = waits();
        if (!w.tcpWrite) return;
        pollfd p{static_cast<int>(w.tcp), POLLOUT, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        Bytes frames;
        channels.Serve(kEngine, w, {.tcpWrite = true}, frames);
    };
    QDeadlineTimer deadline(10'000);
    while (!channels.TcpConnected() && !deadline.hasExpired()) serveWhenWritable(10);
    ASSERT_TRUE(channels.TcpConnected());
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ASSERT_GE(peer, 0);

    // Frames of the packet links' largest size, each numbered, so that the stream fills soon and a
    // frame lost, doubled or cut shows.
    Bytes sent;
    const auto write = [&](int n) {
        Bytes frame(kPacketTxBufferSize, 0);
        frame[0] = kDle;
        frame[1] = kStx;
        for (std::size_t i = 0; i < 4; ++i) frame[2 + i] = static_cast<std::uint8_t>(n >> (8 * i));
        channels.NetWrite(kEngine, frame);
        sent.insert(sent.end(), frame.begin(), frame.end());
    };
    int n = 0;
    for (; n < 100'000 && !waits().tcpWrite; ++n) write(n);
    ASSERT_TRUE(waits().tcpWrite) << "the stream took " << n << " frames without filling";
    for (int k = 0; k < 3; ++k) write(n + k);  // behind the rest
    const int roomy = 1 << 20;
    ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &roomy, sizeof roomy);

    Bytes got;
    while (got.size() < sent.size() && !deadline.hasExpired()) {
        std::uint8_t buf[4096];
        const ssize_t r = ::read(peer, buf, sizeof buf);
        if (r > 0) got.insert(got.end(), buf, buf + r);
        serveWhenWritable(1);
    }
    EXPECT_FALSE(waits().tcpWrite);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the stream's bytes differ from the frames written";
    channels.Detach(kEngine);
    ::close(peer);
    ::close(listener);
}

// --- A peer that floods the unit's TCP port ---

// Accepts the editor's connections on the unit's TCP port, on a thread of its own, and writes
// `chunk` to each again and again without pause until it is gone; reads nothing.
class TcpFlooder {
  public:
    TcpFlooder(const Ipv4& at, Bytes chunk) : chunk_(std::move(chunk)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kUnitTcpPort);
        a.sin_addr.s_addr = htonl(AddressValue(at));
        listening_ = listener_ >= 0 &&
                     ::bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                     ::listen(listener_, 4) == 0;
        if (listening_) thread_ = std::thread([this] { Run(); });
    }
    ~TcpFlooder() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    bool Listening() const { return listening_; }
    std::uint64_t BytesWritten() const { return written_.load(); }

  private:
    void Run() {
        while (!stop_.load()) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            Pour(peer);
            ::close(peer);
        }
    }
    void Pour(int peer) {
        while (!stop_.load()) {
            pollfd p{peer, POLLOUT, 0};
            if (::poll(&p, 1, 50) < 0 || (p.revents & (POLLERR | POLLHUP))) return;
            if (!(p.revents & POLLOUT)) continue;
            const ssize_t n = ::send(peer, chunk_.data(), chunk_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written_ += static_cast<std::uint64_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        }
    }

    const Bytes chunk_;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

// Counts what reaches the owner instead of keeping it: the flood's lines must not fill the test.
struct CountingOwner : QObject, LinkOwner {
    void OnFrameReceived(const Bytes& frame) override {
        if (frame.size() > frame::kCodeAt && frame[frame::kCodeAt] == code::kPresetNumber) ++answers;
    }
    void OnLinkError(int, int) override { ++errors; }
    void OnTrafficLine(const std::string&) override { ++lines; }
    int answers = 0;
    int errors = 0;
    std::uint64_t lines = 0;
};

// This process's resident memory in kB, 0 where it cannot be read.
long ResidentKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

struct FloodCase {
    const char* what;
    Bytes chunk;
    int floodMs;
};

// The unit answers on UDP while a stranger owns its TCP port and floods the editor's connection:
// the memory stays put, the stream is dropped, and the datagrams carry the link.
void RunFlood(const FloodCase& c) {
    constexpr long kGrowthKb = 10 * 1024;
    sim::SimRunner unit;
    QString error;
    ASSERT_TRUE(unit.Start({.udpPort = kUnitUdpPort, .address = kUnit}, {}, &error)) << error.toStdString();
    CountingOwner owner;
    LinkSession session{&owner, &owner};
    // Gone before the session: an engine that cannot get away from the flood could not close.
    TcpFlooder flooder(kUnit, c.chunk);
    ASSERT_TRUE(flooder.Listening());
    const LCmd ask(session.DeviceId(), code::kPresetNumber);
    const auto askAndWait = [&] {
        const int answers = owner.answers, errors = owner.errors;
        session.SendCommand(ask, true);
        return RunUntil([&] { return owner.answers > answers || owner.errors > errors; });
    };
    // Engine first, then the connection, as a network connect does; whatever the link sets up once
    // is in place before the memory is first read.
    session.Net().AimAt(kUnit);
    ASSERT_TRUE(session.OpenNetwork());
    ASSERT_TRUE(askAndWait());
    ASSERT_EQ(owner.errors, 0);
    const long before = ResidentKb();
    ASSERT_GT(before, 0);

    session.Net().OpenTcp();
    ASSERT_TRUE(RunUntil([&] { return flooder.BytesWritten() > 0; }));
    long most = before;
    QDeadlineTimer deadline(c.floodMs);
    while (!deadline.hasExpired() && most - before <= kGrowthKb) {
        session.SendCommand(ask, true);
        RunFor(100);
        most = std::max(most, ResidentKb());
    }
    ASSERT_LE(most - before, kGrowthKb) << "resident memory grew from " << before << " kB";
    ASSERT_TRUE(askAndWait()) << "neither an answer nor an error";
    EXPECT_EQ(owner.errors, 0);
    EXPECT_FALSE(session.Net().TcpConnected());
    session.CloseEngine();
}

TEST(NetFlood, FloodingStreamIsDroppedAndTheDatagramsCarryTheLink) {
    if (!InsidePrivateNetwork())
        return RunInPrivateNetwork("NetFlood.FloodingStreamIsDroppedAndTheDatagramsCarryTheLink",
                                   "ip link set lo up");
    Bytes noise(1 << 16);
    std::mt19937 random(7);
    for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
    // Intact frames, too short to be delivered: only their number shows that they answer nothing.
    const Bytes frame = EncodeFrame(static_cast<std::uint8_t>(unit::kMinDeviceId), 0, code::kLevels, {});
    Bytes frames;
    while (frames.size() < noise.size()) frames.insert(frames.end(), frame.begin(), frame.end());
    const FloodCase cases[] = {
        {"random bytes", noise, 20'000},
        {"intact frames", frames, 3'000},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunFlood(c);
    }
}

}  // namespace

namespace {

TEST(UnitAddresses, AnswersAreListedInTheirOrder) {
    using Change = UnitAddressList::Change;
    struct Case {
        const char* what;
        std::vector<Ipv4> answers;
        std::vector<Change> changes;
        std::vector<Ipv4> listed;
    };
    const Case cases[] = {
        {"a smaller address goes first and is selected",
         {{192, 168, 1, 20}, {192, 168, 1, 5}},
         {Change::First, Change::Inserted},
         {{192, 168, 1, 5}, {192, 168, 1, 20}}},
        {"the same unit twice is listed once",
         {{10, 0, 0, 9}, {10, 0, 0, 9}},
         {Change::First, Change::None},
         {{10, 0, 0, 9}}},
        // Sorted on the last octet first: 10.0.1.5, 10.0.0.9, 9.0.0.10.
        {"the last octet weighs most",
         {{9, 0, 0, 10}, {10, 0, 1, 5}, {10, 0, 0, 9}},
         {Change::First, Change::Inserted, Change::Inserted},
         {{10, 0, 1, 5}, {10, 0, 0, 9}, {9, 0, 0, 10}}},
        {"a larger address goes at the end",
         {{10, 0, 0, 1}, {10, 0, 0, 2}},
         {Change::First, Change::Inserted},
         {{10, 0, 0, 1}, {10, 0, 0, 2}}},
    };
    for (const Case& c : cases) {
        UnitAddressList list;
        std::vector<Change> changes;
        for (const Ipv4& a : c.answers) changes.push_back(list.Add(a));
        EXPECT_EQ(changes, c.changes) << c.what;
        EXPECT_EQ(list.Entries(), c.listed) << c.what;
        EXPECT_EQ(list.Selected(), c.listed.front()) << c.what;
    }
}

// What a technician types for a unit's address: four decimal octets and nothing else.
TEST(UnitAddresses, DottedAddressIsTakenOnlyWhole) {
    const struct {
        const char* text;
        std::optional<Ipv4> address;
    } cases[] = {
        {"10.0.0.9", Ipv4{10, 0, 0, 9}},  {"255.255.255.255", Ipv4{255, 255, 255, 255}},
        {"010.0.0.1", Ipv4{10, 0, 0, 1}}, {"10.0.0.256", std::nullopt},
        {"10.0.0", std::nullopt},         {"10.0.0.1.2", std::nullopt},
        {"10.0..1", std::nullopt},        {"10.0.0.-1", std::nullopt},
        {"10.0.0.+1", std::nullopt},      {" 10.0.0.1", std::nullopt},
        {"10.0.0.1 ", std::nullopt},      {"0x0A.0.0.1", std::nullopt},
        {"1000.0.0.1", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDottedAddress(QString::fromLatin1(c.text)), c.address) << c.text;
}

TEST(UnitAddresses, DatagramsAreTakenAsAnswersOnlyWhileNoEngineIsOpen) {
    TestOwner owner;
    LinkSession session{&owner, &owner};
    std::vector<Ipv4> answered;
    QObject::connect(&session.Net(), &NetPort::unitAnswered,
                     [&](const Ipv4& from) { answered.push_back(from); });
    session.Net().IdUDPServerUDPRead(QByteArray("x"), Ipv4{10, 0, 0, 9}, 39030);
    ASSERT_TRUE(session.OpenNetwork());
    session.Net().IdUDPServerUDPRead(QByteArray("x"), Ipv4{10, 0, 0, 7}, 39030);
    session.CloseEngine();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0], (Ipv4{10, 0, 0, 9}));
    EXPECT_EQ(owner.lines.size(), 2u);  // both logged
}

}  // namespace
