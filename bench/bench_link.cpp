// Request/reply round trips over a pseudo-terminal, three ways, in one run:
//   RawPtyEcho      - the floor: write 9 bytes, a thread on the far end echoes them, read them back.
//   RawSimRoundTrip - a poll frame written straight to the simulated unit's pty, its reply read
//                     back on the same thread: the unit's own turn-around without the engine.
//   EngineRoundTrip - the same poll through LCommProc: queue, worker, assembly, and the hand-over
//                     of the reply to an owner waiting in its event loop; either asked from that
//                     loop, or (chained) from inside the reply handler, as multi-step exchanges do.
//   PairedRoundTrips - the three taken in turn in each iteration; the counters are their median
//                     times and the engine's ratios, which a busy machine does not skew, with the
//                     goal for engine_per_raw_sim beside them.
//   UsbAndSerialRoundTrips - the same poll through the USB engine over a fake HID device answered
//                     by the simulated unit, beside the serial engine over the pty, in turn.
//   NetAndRawTcpRoundTrips - the same poll through the network engine (a datagram and the TCP
//                     stream, the first answer taken) to the simulated unit on a loopback address,
//                     beside the poll written on a plain TCP connection to the same unit and its
//                     answer read back, in turn; net_per_raw_tcp is the engine's ratio.
// The engine's cost is EngineRoundTrip against RawSimRoundTrip; RawPtyEcho shows what the pty and
// the thread wake-ups cost by themselves.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/lcomm.h"
#include "link/link_owner.h"
#include "link/lnet.h"
#include "link/lusb.h"
#include "sim/sim_hid.h"
#include "sim/sim_runner.h"

using namespace tessaly;

namespace {

const Bytes kPoll = BuildFrame(LCmd(1, code::kPoll));
// The serial engine's round trip may take at most this many times the raw one to the same unit.
constexpr double kEngineGoal = 1.5;

void MakeRaw(int fd) {
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
}

bool ReadExactly(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// A pty whose far end is a thread that writes back whatever arrives.
class EchoPty {
  public:
    EchoPty() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        MakeRaw(slave_);
        echo_ = std::thread([this] {
            std::uint8_t buf[64];
            while (!stop_.load()) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) [[maybe_unused]]
                    auto w = ::write(master_, buf, static_cast<std::size_t>(n));
            }
        });
    }
    ~EchoPty() {
        stop_.store(true);
        if (echo_.joinable()) echo_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool Ok() const { return echo_.joinable(); }
    bool RoundTrip() {
        std::uint8_t back[16];
        [[maybe_unused]] auto w = ::write(slave_, kPoll.data(), kPoll.size());
        return ReadExactly(slave_, back, kPoll.size());
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> stop_{false};
    std::thread echo_;
};

// The simulated unit's pty driven by hand on the calling thread.
class RawSim {
  public:
    RawSim() {
        if (!unit_.Start({.pty = true})) return;
        fd_ = ::open(unit_.PtyPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) MakeRaw(fd_);
    }
    ~RawSim() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    bool RoundTrip() {
        std::uint8_t reply[9];  // the unit acknowledges a poll with a 9-byte frame
        [[maybe_unused]] auto w = ::write(fd_, kPoll.data(), kPoll.size());
        return ReadExactly(fd_, reply, sizeof reply);
    }

  private:
    sim::SimRunner unit_;
    int fd_ = -1;
};

// Medians: a round trip that the scheduler delayed says nothing about the engine.
double Median(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void RawPtyEcho(benchmark::State& state) {
    EchoPty pty;
    if (!pty.Ok()) return state.SkipWithError("no pty");
    for (auto _ : state) {
        if (!pty.RoundTrip()) return state.SkipWithError("echo lost");
    }
}

void RawSimRoundTrip(benchmark::State& state) {
    RawSim raw;
    if (!raw.Ok()) return state.SkipWithError("simulated unit did not start");
    for (auto _ : state) {
        if (!raw.RoundTrip()) return state.SkipWithError("no reply");
    }
}

class WaitingOwner : public QObject, public LinkOwner {
  public:
    void OnFrameReceived(const Bytes&) override {
        ++frames;
        if (chainTo) chainTo->Enqueue(kPoll, false);
        loop_.quit();
    }
    void OnLinkError(int, int) override {
        failed = true;
        loop_.quit();
    }
    // Sleeps in the event dispatcher, as the editor's main loop does, until the next frame.
    // (processEvents(WaitForMoreEvents) would not do: on the plain Unix dispatcher it goes on
    // waiting after handling the posted frame.)
    void WaitForFrame() {
        const int before = frames;
        while (frames == before && !failed) loop_.exec();
    }
    int frames = 0;
    bool failed = false;
    LCommProc* chainTo = nullptr;  // asks again from inside the handler, as a multi-step exchange does

  private:
    QEventLoop loop_;
};

// One poll through an engine, its owner waiting in the event loop for the answer.
bool PollThrough(LinkEngine& engine, WaitingOwner& owner) {
    engine.Enqueue(kPoll, false);
    owner.WaitForFrame();
    return !owner.failed;
}

// The serial engine on the simulated unit's pty, its owner waiting in the event loop.
class EngineSim {
  public:
    EngineSim(bool trafficLog, bool chained) : chained_(chained) {
        if (!unit_.Start({.pty = true})) return;
        if (chained) owner_.chainTo = &engine_;
        engine_.SetTrafficLog(trafficLog);
        open_ = engine_.Open(unit_.PtyPath().toStdString(), kUnitBaud, kUnitByteSize, Parity::None,
                             StopBits::One);
        engine_.SetTimeout(5000);
        engine_.SetPollSuspended(true);
    }
    bool Ok() const { return open_; }
    bool RoundTrip() {
        if (!chained_ || owner_.frames == 0) engine_.Enqueue(kPoll, false);
        owner_.WaitForFrame();
        return !owner_.failed;
    }

  private:
    sim::SimRunner unit_;  // declared first so that it outlives the engine
    WaitingOwner owner_;
    LCommProc engine_{&owner_, &owner_, 1};
    const bool chained_;
    bool open_ = false;
};

void EngineRoundTrip(benchmark::State& state) {
    EngineSim engine(state.range(0) != 0, state.range(1) != 0);
    if (!engine.Ok()) return state.SkipWithError("engine did not open");
    for (auto _ : state) {
        if (!engine.RoundTrip()) return state.SkipWithError("link error");
    }
}

// The three round trips taken in turn in every iteration, so that a busy machine slows them alike;
// the counters give their mean times and the engine's ratio to each raw one.
void PairedRoundTrips(benchmark::State& state) {
    EchoPty echo;
    RawSim raw;
    EngineSim engine(false, false);
    if (!echo.Ok() || !raw.Ok() || !engine.Ok()) return state.SkipWithError("setup failed");
    using Clock = std::chrono::steady_clock;
    std::vector<double> echoUs, rawUs, engineUs;
    auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool ok1 = echo.RoundTrip();
        const auto t1 = Clock::now();
        const bool ok2 = raw.RoundTrip();
        const auto t2 = Clock::now();
        const bool ok3 = engine.RoundTrip();
        const auto t3 = Clock::now();
        if (!ok1 || !ok2 || !ok3) return state.SkipWithError("round trip failed");
        echoUs.push_back(us(t1 - t0));
        rawUs.push_back(us(t2 - t1));
        engineUs.push_back(us(t3 - t2));
        state.SetIterationTime(us(t3 - t2) / 1e6);
    }
    const double e = Median(echoUs), r = Median(rawUs), g = Median(engineUs);
    state.counters["echo_us"] = e;
    state.counters["raw_sim_us"] = r;
    state.counters["engine_us"] = g;
    state.counters["engine_per_echo"] = g / e;
    state.counters["engine_per_raw_sim"] = g / r;
    state.counters["goal"] = kEngineGoal;
}

// The USB engine on a fake HID device that the simulated unit answers, its owner in the event loop.
class UsbSim {
  public:
    UsbSim() {
        hid_.Plug(kId, sim::kSimReportLength, sim::UnitResponder(unit_));
        port_.Enumerate();
        open_ = port_.HasDevice() && engine_.Open();
        engine_.SetTimeout(5000);
        engine_.SetPollSuspended(true);
        engine_.SetTrafficLog(false);
    }
    bool Ok() const { return open_; }
    bool RoundTrip() { return PollThrough(engine_, owner_); }

  private:
    static constexpr UsbId kId{0x1209, 0x7E55};
    sim::SharedUnit unit_;
    sim::FakeHidController hid_;
    UsbPort port_{hid_, kId};
    WaitingOwner owner_;
    LUsbProc engine_{port_, &owner_, &owner_, 1};
    bool open_ = false;
};

// Two round trips taken in turn in every iteration, timed by the first; the counters give both
// medians and the first one's ratio to the second.
template <class A, class B>
void InTurn(benchmark::State& state, A& a, B& b, const char* aName, const char* bName,
            const char* ratioName) {
    if (!a.Ok() || !b.Ok()) return state.SkipWithError("setup failed");
    using Clock = std::chrono::steady_clock;
    std::vector<double> aUs, bUs;
    auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool ok1 = a.RoundTrip();
        const auto t1 = Clock::now();
        const bool ok2 = b.RoundTrip();
        const auto t2 = Clock::now();
        if (!ok1 || !ok2) return state.SkipWithError("round trip failed");
        aUs.push_back(us(t1 - t0));
        bUs.push_back(us(t2 - t1));
        state.SetIterationTime(us(t1 - t0) / 1e6);
    }
    const double ma = Median(aUs), mb = Median(bUs);
    state.counters[aName] = ma;
    state.counters[bName] = mb;
    state.counters[ratioName] = ma / mb;
}

void UsbAndSerialRoundTrips(benchmark::State& state) {
    UsbSim usb;
    EngineSim serial(false, false);
    InTurn(state, usb, serial, "usb_us", "serial_us", "usb_per_serial");
}

// The unit's network ports are fixed, so the unit gets a loopback address of its own.
const Ipv4 kNetUnit{127, 0, 0, 71};

// The network engine on its sockets, aimed at the simulated unit, its owner in the event loop.
class NetSim {
  public:
    NetSim() {
        if (!unit_.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = kNetUnit})) return;
        port_.SetNetLog(false);
        if (!engine_.Open()) return;
        engine_.SetTrafficLog(false);
        port_.AimAt(kNetUnit);
        port_.OpenTcp();
        QElapsedTimer t;
        t.start();
        while (!port_.TcpConnected() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        engine_.SetTimeout(5000);
        engine_.SetPollSuspended(true);
        open_ = port_.TcpConnected();
    }
    bool Ok() const { return open_; }
    bool RoundTrip() { return PollThrough(engine_, owner_); }

  private:
    sim::SimRunner unit_;  // declared first so that it outlives the engine
    WaitingOwner owner_;
    NetPort port_;
    LNetProc engine_{&owner_, &owner_, 1, port_};
    bool open_ = false;
};

// The poll on a plain TCP connection to the same unit, its answer read on the calling thread.
class RawTcp {
  public:
    RawTcp() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kUnitTcpPort);
        to.sin_addr.s_addr = htonl(AddressValue(kNetUnit));
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawTcp() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    bool RoundTrip() {
        std::uint8_t reply[9];
        [[maybe_unused]] auto w = ::write(fd_, kPoll.data(), kPoll.size());
        return ReadExactly(fd_, reply, sizeof reply);
    }

  private:
    int fd_ = -1;
};

void NetAndRawTcpRoundTrips(benchmark::State& state) {
    NetSim net;
    RawTcp raw;  // after the unit is up
    InTurn(state, net, raw, "net_us", "raw_tcp_us", "net_per_raw_tcp");
}

BENCHMARK(RawPtyEcho)->UseRealTime()->MinTime(1.0);
BENCHMARK(RawSimRoundTrip)->UseRealTime()->MinTime(1.0);
BENCHMARK(EngineRoundTrip)
    ->ArgNames({"log", "chained"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(PairedRoundTrips)->UseManualTime()->MinTime(2.0);
BENCHMARK(UsbAndSerialRoundTrips)->UseManualTime()->MinTime(2.0);
BENCHMARK(NetAndRawTcpRoundTrips)->UseManualTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
