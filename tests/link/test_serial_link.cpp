// The serial engine on a pseudo-terminal, with its worker thread, against a hand-written far end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core_harness.h"
#include "link/lcomm.h"
#include "link/link_session.h"
#include "link/link_worker.h"
#include "link_test_util.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr std::uint8_t kAck = 1;

std::unique_ptr<LCommProc> OpenEngine(TestOwner& owner, const Pty& pty, std::uint8_t deviceId = 1) {
    auto engine = std::make_unique<LCommProc>(&owner, &owner, deviceId);
    if (!engine->Open(pty.Path(), kUnitBaud, kUnitByteSize, Parity::None, StopBits::One)) return nullptr;
    return engine;
}

// ---------------------------------------------------------------------------------------------
// Open

struct OpenRow {
    const char* name;
    const char* path;  // nullptr: the pty
    int baud;
    int byteSize;
    StopBits stopBits;
    bool opens;
};

class SerialOpen : public ::testing::TestWithParam<OpenRow> {};

TEST_P(SerialOpen, RefusesWhatTheLinkCannotDo) {
    const OpenRow& row = GetParam();
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    TestOwner owner;
    LCommProc engine(&owner, &owner, 1);
    EXPECT_EQ(
        engine.Open(row.path ? row.path : pty.Path(), row.baud, row.byteSize, Parity::None, row.stopBits),
        row.opens);
    EXPECT_EQ(engine.IsOpen(), row.opens);
    // A refusal leaves the port free.
    if (!row.opens && !row.path) {
        EXPECT_NE(OpenEngine(owner, pty), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Serial, SerialOpen,
    ::testing::Values(OpenRow{"UnitSettings", nullptr, kUnitBaud, 8, StopBits::One, true},
                      OpenRow{"LowestRate", nullptr, kMinBaud, 8, StopBits::Two, true},
                      OpenRow{"RateBelowRange", nullptr, kMinBaud - 1, 8, StopBits::One, false},
                      OpenRow{"RateAboveRange", nullptr, kMaxBaud + 1, 8, StopBits::One, false},
                      OpenRow{"RateInRangeTheTtyCannotSet", nullptr, kMaxBaud, 8, StopBits::One, false},
                      OpenRow{"ByteSizeNine", nullptr, kUnitBaud, 9, StopBits::One, false},
                      OpenRow{"OneAndAHalfStopBits", nullptr, kUnitBaud, 8, StopBits::OnePointFive, false},
                      OpenRow{"MissingPort", "/dev/ttyTessalyMissing0", kUnitBaud, 8, StopBits::One, false},
                      OpenRow{"NotASerialPort", "/dev/null", kUnitBaud, 8, StopBits::One, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialOpen, SetsARawLineAtTheUnitsSettings) {
    Pty pty;
    TestOwner owner;
    auto engine = OpenEngine(owner, pty);
    ASSERT_NE(engine, nullptr);
    termios tio{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST(SerialOpen, PortIsHeldExclusivelyAndAnEngineOpensOnce) {
    Pty pty;
    TestOwner owner;
    auto first = OpenEngine(owner, pty);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenEngine(owner, pty), nullptr);
    EXPECT_FALSE(first->Open(pty.Path(), kUnitBaud, 8, Parity::None, StopBits::One));
    first->Close();
    EXPECT_FALSE(first->Open(pty.Path(), kUnitBaud, 8, Parity::None, StopBits::One));
    EXPECT_NE(OpenEngine(owner, pty), nullptr);  // Close released the port at once
}

// ---------------------------------------------------------------------------------------------
// Traffic

TEST(SerialTraffic, BurstIsAssembledInOrderAndQueuedFrameFollowsTheReply) {
    Pty pty;
    TestOwner owner;
    auto engine = OpenEngine(owner, pty);
    ASSERT_NE(engine, nullptr);
    const Bytes first = Command(16);
    const Bytes second = Command(19);
    ASSERT_TRUE(engine->Enqueue(first, true));
    ASSERT_TRUE(engine->Enqueue(second, true));
    EXPECT_EQ(pty.Read(first.size()), first);

    // 30 bytes at once: garbage, the reply to 16, a stray acknowledgement, which cannot answer the
    // identity request that the first reply released, and the identity reply.
    Bytes burst{0x55, 0x10, 0x77};
    for (const Bytes& r : {Reply(16), Reply(kAck), Reply(19)}) {
        burst.insert(burst.end(), r.begin(), r.end());
    }
    ASSERT_EQ(burst.size(), 30u);
    pty.Write(burst);
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 2; }));
    EXPECT_EQ(owner.frames, (std::vector<Bytes>{Reply(16), Reply(19)}));
    EXPECT_EQ(pty.Read(second.size()), second);
    EXPECT_EQ(owner.lines,
              (std::vector<std::string>{
                  FormatTrafficLine("COM W ", first), FormatTrafficLine("COM R ", Reply(16)),
                  FormatTrafficLine("COM W ", second), FormatTrafficLine("COM DROP unmatched ", Reply(kAck)),
                  FormatTrafficLine("COM R ", Reply(19))}));
    EXPECT_EQ(engine->Stats().unmatched, 1u);
}

TEST(SerialTraffic, PortThatDisappearsEndsTheWorkerWithErrorOne) {
    Pty pty;
    TestOwner owner;
    auto engine = OpenEngine(owner, pty);
    ASSERT_NE(engine, nullptr);
    pty.CloseMaster();
    ASSERT_TRUE(RunUntil([&] { return !owner.errors.empty(); }));
    EXPECT_EQ(owner.errors[0].first, kLinkPortRefused);
    EXPECT_FALSE(engine->IsOpen());
    EXPECT_FALSE(engine->Enqueue(Command(18), false));
    RunFor(50);
    EXPECT_EQ(owner.errors.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Closing while the worker is inside a delivery. Run under ThreadSanitizer or AddressSanitizer
// (TESSALY_TSAN / TESSALY_SANITIZE) to have races and use-after-free reported.

constexpr int kCloseLoops = 200;

TEST(SerialClose, FromInsideTheFrameHandlerNeitherDeadlocksNorLosesTheOwner) {
    for (int i = 0; i < kCloseLoops; ++i) {
        Pty pty;
        TestOwner owner;
        std::unique_ptr<LCommProc> engine = OpenEngine(owner, pty);
        ASSERT_NE(engine, nullptr);
        owner.onFrame = [&](const Bytes&) {
            engine->Enqueue(Command(19), true);  // queued behind the delivery, then dropped by Close
            engine.reset();                      // closes and frees the engine from inside the handler
        };
        engine->Enqueue(Command(16), true);
        pty.Read(9);
        pty.Write(Reply(16));
        ASSERT_TRUE(RunUntil([&] { return engine == nullptr; })) << "loop " << i;
        EXPECT_EQ(owner.frames.size(), 1u);
        EXPECT_EQ(pty.Read(1, 5), Bytes{});  // the frame queued in the handler never went out
        EXPECT_TRUE(owner.errors.empty());   // the worker was not left waiting for the handler
    }
}

TEST(SerialClose, WhileTheOwnerHasNotYetTakenTheFrameDropsIt) {
    int deliveredAfterClose = 0;
    for (int i = 0; i < kCloseLoops; ++i) {
        Pty pty;
        TestOwner owner;
        bool closed = false;
        owner.onFrame = [&](const Bytes&) { deliveredAfterClose += closed ? 1 : 0; };
        std::unique_ptr<LCommProc> engine = OpenEngine(owner, pty);
        ASSERT_NE(engine, nullptr);
        engine->Enqueue(Command(16), true);
        pty.Read(9);
        pty.Write(Reply(16));
        // Wait until the worker has taken the reply off the line; it then posts it and waits for
        // this thread, which does not run its queued calls before closing.
        int waiting = 1;
        while (waiting > 0) ioctl(pty.Slave(), FIONREAD, &waiting);
        if (i % 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
        engine->Close();
        closed = true;
        engine.reset();
        RunFor(1);
        EXPECT_TRUE(owner.errors.empty());  // the worker was released, not timed out
    }
    EXPECT_EQ(deliveredAfterClose, 0);
}

// A worker stuck in a device write past the close wait: error 5, and the engine can be destroyed
// while the worker still runs on what it shares.
class BlockingDevice final : public LinkDevice {
  public:
    BlockingDevice(std::mutex& m, std::condition_variable& cv, bool& release, std::atomic<bool>& destroyed)
        : m_(m), cv_(cv), release_(release), destroyed_(destroyed) {}
    ~BlockingDevice() override { destroyed_.store(true); }
    int InputFd() const override { return -1; }
    ReadStatus ReadAvailable(Bytes&) override { return ReadStatus::Ok; }
    void Write(std::span<const std::uint8_t>) override {
        entered.store(true);
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return release_; });
    }
    std::atomic<bool> entered{false};

  private:
    std::mutex& m_;
    std::condition_variable& cv_;
    bool& release_;
    std::atomic<bool>& destroyed_;
};

TEST(SerialClose, StuckWorkerReportsErrorFiveAndOutlivesItsEngine) {
    TestOwner owner;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> destroyed{false};
    auto worker = std::make_shared<LinkWorker>(LinkKind::Serial, &owner, &owner, 1);
    auto device = std::make_unique<BlockingDevice>(m, cv, release, destroyed);
    const std::atomic<bool>& entered = device->entered;
    ASSERT_TRUE(worker->Start(std::move(device)));
    worker->Core().Enqueue(Command(16), true);
    while (!entered.load()) std::this_thread::yield();
    worker->Close(std::chrono::milliseconds(20));
    worker.reset();  // the engine goes; the stuck thread keeps what it uses
    ASSERT_TRUE(RunUntil([&] { return !owner.errors.empty(); }));
    EXPECT_EQ(owner.errors[0], std::make_pair(static_cast<int>(kLinkWorkerStuck), 0));
    EXPECT_FALSE(destroyed.load());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(RunUntil([&] { return destroyed.load(); }));
    RunFor(20);
    EXPECT_EQ(owner.errors.size(), 1u);  // nothing reaches the owner from the released thread
}

// ---------------------------------------------------------------------------------------------
// Who writes: where the device allows it, a frame sent on an idle link leaves on the sender's
// thread, and so does one queued by the frame handler, right after the handler returns, while the
// worker waits. Otherwise the worker writes every frame.

struct WriteRecord {
    std::mutex mutex;
    std::vector<std::thread::id> writers;
};

// One end of a socket pair as the device; the test is the other end.
class PairDevice final : public LinkDevice {
  public:
    PairDevice(int fd, bool fromOwner, std::shared_ptr<WriteRecord> record)
        : fd_(fd), fromOwner_(fromOwner), record_(std::move(record)) {}
    ~PairDevice() override { ::close(fd_); }
    int InputFd() const override { return fd_; }
    ReadStatus ReadAvailable(Bytes& out) override {
        std::uint8_t buf[256];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        return ReadStatus::Ok;
    }
    void Write(std::span<const std::uint8_t> bytes) override {
        {
            std::lock_guard lock(record_->mutex);
            record_->writers.push_back(std::this_thread::get_id());
        }
        [[maybe_unused]] auto n = ::write(fd_, bytes.data(), bytes.size());
    }
    bool WritesFromOwner() const override { return fromOwner_; }

  private:
    const int fd_;
    const bool fromOwner_;
    const std::shared_ptr<WriteRecord> record_;
};

Bytes ReadFrom(int fd, std::size_t count) {
    Bytes out;
    while (out.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        std::uint8_t buf[256];
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

class WorkerWrites : public ::testing::TestWithParam<bool> {};

TEST_P(WorkerWrites, FramesLeaveOnTheOwnersThreadOnlyWhereTheDeviceAllows) {
    const bool fromOwner = GetParam();
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    auto record = std::make_shared<WriteRecord>();
    TestOwner owner;
    auto worker = std::make_shared<LinkWorker>(LinkKind::Serial, &owner, &owner, 1);
    ASSERT_TRUE(worker->Start(std::make_unique<PairDevice>(sv[0], fromOwner, record)));
    worker->Core().SetPollSuspended(true);
    auto answer = [&](std::uint8_t code) {
        const Bytes reply = Reply(code);
        ASSERT_EQ(::write(sv[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    };
    auto lastWriter = [&] {
        std::lock_guard lock(record->mutex);
        return record->writers.empty() ? std::thread::id() : record->writers.back();
    };
    const auto me = std::this_thread::get_id();

    owner.onFrame = [&](const Bytes&) {
        if (owner.frames.size() == 1) worker->Core().Enqueue(Command(19), true);
    };
    worker->Core().Enqueue(Command(16), true);
    EXPECT_EQ(ReadFrom(sv[1], 9), Command(16));
    answer(16);
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 1; }));
    EXPECT_EQ(ReadFrom(sv[1], 9), Command(19));  // queued by the handler while the worker delivered
    EXPECT_EQ(lastWriter() == me, fromOwner);
    answer(19);
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 2 && !worker->Core().Busy(); }));

    // Once the worker waits, the sender may write; a worker still finishing its pass keeps the
    // write, so a few tries are given.
    bool ownerWrote = false;
    for (int i = 0; i < 10 && !ownerWrote; ++i) {
        RunFor(10);
        const auto before = owner.frames.size();
        worker->Core().Enqueue(Command(16), true);
        EXPECT_EQ(ReadFrom(sv[1], 9), Command(16));
        ownerWrote = lastWriter() == me;
        answer(16);
        ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == before + 1 && !worker->Core().Busy(); }));
    }
    EXPECT_EQ(ownerWrote, fromOwner);
    worker->Close();
    ::close(sv[1]);
    EXPECT_TRUE(owner.errors.empty());
}

// A reply that ends what the worker read is handed over while the worker goes back to its wait.
// Bytes that arrive while the owner is still inside the handling wait for it: they are the answer
// to the frame the handler queued, and are read only once that frame has been written.
TEST_P(WorkerWrites, BytesArrivingDuringTheHandlingWaitForIt) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    TestOwner owner;
    auto worker = std::make_shared<LinkWorker>(LinkKind::Serial, &owner, &owner, 1);
    ASSERT_TRUE(
        worker->Start(std::make_unique<PairDevice>(sv[0], GetParam(), std::make_shared<WriteRecord>())));
    worker->Core().SetPollSuspended(true);
    auto answer = [&](std::uint8_t code) {
        const Bytes reply = Reply(code);
        ASSERT_EQ(::write(sv[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    };
    owner.onFrame = [&](const Bytes&) {
        if (owner.frames.size() != 1) return;
        answer(19);
        // Time for the worker to wake on those bytes while the handling goes on; the outcome does
        // not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        worker->Core().Enqueue(Command(19), true);
    };
    worker->Core().Enqueue(Command(16), true);
    EXPECT_EQ(ReadFrom(sv[1], 9), Command(16));
    answer(16);
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 2 && !worker->Core().Busy(); }));
    EXPECT_EQ(ReadFrom(sv[1], 9), Command(19));
    EXPECT_EQ(owner.frames[1], Reply(19));
    ASSERT_TRUE(RunUntil([&] { return owner.lines.size() == 4; }));
    EXPECT_EQ(owner.lines,
              (std::vector<std::string>{
                  FormatTrafficLine("COM W ", Command(16)), FormatTrafficLine("COM R ", Reply(16)),
                  FormatTrafficLine("COM W ", Command(19)), FormatTrafficLine("COM R ", Reply(19))}));
    const LinkStats s = worker->Core().Stats();
    EXPECT_EQ(s.unmatched + s.duplicates + s.retransmissions + s.timeouts + s.errors, 0u);
    worker->Close();
    ::close(sv[1]);
    EXPECT_TRUE(owner.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Device, WorkerWrites, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WritesFromOwner" : "WorkerOnly"; });

}  // namespace

// ---------------------------------------------------------------------------------------------
// The session the main window forwards to

namespace {

struct DeviceIdRow {
    int id;
    bool taken;
};

class SessionDeviceId : public ::testing::TestWithParam<DeviceIdRow> {};

TEST_P(SessionDeviceId, IsTakenOnlyWhenNewAndInRange) {
    Pty pty;
    TestOwner owner;
    LinkSession session(&owner, &owner);
    ASSERT_TRUE(session.OpenSerial(pty.Path()));
    EXPECT_EQ(session.SetDeviceId(GetParam().id), GetParam().taken);
    const std::uint8_t expected = GetParam().taken ? static_cast<std::uint8_t>(GetParam().id) : 1;
    EXPECT_EQ(session.DeviceId(), expected);
    EXPECT_EQ(session.Engine()->DeviceId(), expected);  // the engine's poll is addressed to it
}

INSTANTIATE_TEST_SUITE_P(Session, SessionDeviceId,
                         ::testing::Values(DeviceIdRow{0, false}, DeviceIdRow{1, false}, DeviceIdRow{2, true},
                                           DeviceIdRow{250, true}, DeviceIdRow{251, false}));

TEST(Session, OfflineOrOversizedCommandsSendNothing) {
    Pty pty;
    TestOwner owner;
    LinkSession session(&owner, &owner);
    EXPECT_FALSE(session.SendCommand(LCmd(1, code::kPoll), false));
    session.SetLinkTimeout(10);  // no engine: ignored, not a crash
    ASSERT_TRUE(session.SetDeviceId(4));
    ASSERT_TRUE(session.OpenSerial(pty.Path()));
    EXPECT_EQ(session.Engine()->DeviceId(), 4);  // a new engine starts with the session's ID

    class Oversized : public LCmd {
      public:
        Oversized() : LCmd(4, 61) { Add(Bytes(kMaxPayload + 1, 0)); }
    };
    EXPECT_FALSE(session.SendCommand(Oversized(), true));
    EXPECT_TRUE(session.SendCommand(LCmd(4, code::kPoll), false));
    EXPECT_EQ(pty.Read(9), Command(code::kPoll, {}, 4));
    EXPECT_EQ(pty.Read(1, 20), Bytes{});
    session.CloseEngine();
    EXPECT_FALSE(session.HasEngine());
    EXPECT_FALSE(session.SendCommand(LCmd(4, code::kPoll), false));
}

}  // namespace
