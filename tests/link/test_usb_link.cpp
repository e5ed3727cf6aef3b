// The USB link over a fake HID device: frames as padded output reports, input reports as received
// frames on the worker without the owner's thread, the grace count of an unanswered device,
// unrelated devices, removal under writes, and hidapi calls on one handle that never overlap.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <thread>

#include "link/hid_hidapi.h"
#include "link/lusb.h"
#include "link/owner_queue.h"
#include "link/usb_port.h"
#include "sim/sim_hid.h"
#include "tests/link/link_test_util.h"

using namespace tessaly;

namespace {

const Bytes kPollFrame{0x10, 0x02, 0x01, 0x00, 0x01, 0x12, 0x10, 0x03, 0x13};
constexpr UsbId kUnitId{0x1209, 0x7E55};

TEST(OwnerQueue, CallsFromAnotherThreadRunOnTheOwnersThreadInOrderAndNotAfterTheOwnerIsGone) {
    auto owner = std::make_unique<QObject>();
    OwnerQueue queue(owner.get());
    std::vector<int> order;
    bool allOnOwner = true;
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i)
            queue.Post([&, i] {
                order.push_back(i);
                allOnOwner = allOnOwner && QThread::currentThread() == QCoreApplication::instance()->thread();
            });
    });
    poster.join();
    ASSERT_TRUE(test::RunUntil([&] { return order.size() == 2000; }));
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(allOnOwner);

    bool ran = false;
    queue.Post([&] { ran = true; });  // waiting when the owner goes
    owner.reset();
    queue.Post([&] { ran = true; });  // posted after
    test::RunFor(50);
    EXPECT_FALSE(ran);
}

TEST(UsbReports, FramesBecomeOutputReportsAndInputReportsFrames) {
    struct OutCase {
        std::size_t frameSize;
        int reportLength;
        std::size_t expectedSize;  // 0: refused
    };
    for (const OutCase c : {OutCase{9, 65, 65}, {9, 0, 10}, {103, 65, 104}, {103, 200, 200}, {104, 200, 0}}) {
        Bytes frame(c.frameSize, 0xA5);
        if (c.frameSize == kPollFrame.size()) frame = kPollFrame;
        const Bytes report = BuildOutputReport(frame, c.reportLength);
        ASSERT_EQ(report.size(), c.expectedSize) << c.frameSize << " in " << c.reportLength;
        if (report.empty()) continue;
        EXPECT_EQ(report[0], 0);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), report.begin() + 1));
        EXPECT_TRUE(
            std::all_of(report.begin() + 1 + frame.size(), report.end(), [](auto b) { return b == 0; }));
    }

    Bytes padded = kPollFrame;
    padded.resize(64, 0x55);
    EXPECT_EQ(FrameOfInputReport(padded), kPollFrame);
    EXPECT_EQ(FrameOfInputReport(kPollFrame), kPollFrame);
    // A report shorter than the frame it announces, or too short to announce one, gives nothing.
    EXPECT_TRUE(FrameOfInputReport(Bytes(kPollFrame.begin(), kPollFrame.end() - 1)).empty());
    EXPECT_TRUE(FrameOfInputReport(Bytes{0x10, 0x02, 0x01}).empty());
}

TEST(UsbReports, OutputReportLengthFromTheReportDescriptor) {
    // Vendor page, 64-byte input and output reports without report IDs.
    const Bytes plain{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                      0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
    EXPECT_EQ(OutputReportLengthOf(plain), 65);
    // Two output reports with IDs: the longer one counts.
    const Bytes twoIds{0x85, 0x01, 0x75, 0x08, 0x95, 0x10, 0x91, 0x02, 0x85, 0x02, 0x95, 0x20, 0x91, 0x02};
    EXPECT_EQ(OutputReportLengthOf(twoIds), 33);
    EXPECT_EQ(OutputReportLengthOf(Bytes{0x75, 0x08, 0x95, 0x40, 0x81, 0x02}), 0);
    EXPECT_EQ(OutputReportLengthOf(Bytes{0x75}), 0);  // cut short
}

// A device handle whose reads and writes fail, standing in for hidapi's on a device pulled out:
// every call frees and replaces the handle's error text, as hidapi's do, and notes another call
// inside the handle at the same time.
class FailingHidHandle final : public HidHandle {
  public:
    FailingHidHandle(int emptyReads, std::atomic<int>& overlaps)
        : overlaps_(overlaps), emptyReads_(emptyReads) {}
    ~FailingHidHandle() override { std::free(error_); }

    bool WaitInput(int) override { return true; }  // a node that hung up is always ready
    int Read(std::span<std::uint8_t>) override {
        Inside call(*this, L"Input/output error");
        return emptyReads_-- > 0 ? 0 : -1;
    }
    bool Write(std::span<const std::uint8_t>) override {
        Inside call(*this, L"Broken pipe");
        return false;
    }
    std::string Error() override {
        Inside call(*this, nullptr);
        return error_ ? QString::fromWCharArray(error_).toStdString() : std::string();
    }
    void Close() override { Inside call(*this, nullptr); }

  private:
    struct Inside {
        Inside(FailingHidHandle& h, const wchar_t* error) : h(h) {
            if (h.inside_.fetch_add(1) != 0) h.overlaps_.fetch_add(1);
            if (error) {
                std::free(h.error_);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                h.error_ = wcsdup(error);
            }
        }
        ~Inside() { h.inside_.fetch_sub(1); }
        FailingHidHandle& h;
    };
    std::atomic<int>& overlaps_;
    std::atomic<int> inside_{0};
    wchar_t* error_ = nullptr;
    int emptyReads_;
};

TEST(UsbReports, ReadsAndFailingWritesOnAPulledDeviceNeverMeetInTheHandle) {
    struct Sink : HidReportSink {
        void InputReport(int, std::span<const std::uint8_t>) override { ++reports; }
        void ReadFailed(const std::string& text) override {
            failure = text;
            failed.store(true);
        }
        std::atomic<int> reports{0};
        std::string failure;
        std::atomic<bool> failed{false};
    } sink;
    std::atomic<int> overlaps{0};
    auto handle = std::make_unique<FailingHidHandle>(300, overlaps);
    // A path that still exists, so that the failed read is reported with the handle's text.
    std::shared_ptr<HidDevice> device =
        StartHidapiDevice({"/dev/null", kUnitId, ""}, std::move(handle), 65, sink);
    const Bytes report(65, 0);
    int writes = 0;
    while (!sink.failed.load()) {
        EXPECT_FALSE(device->WriteReport(report));
        ++writes;
    }
    device.reset();
    EXPECT_GT(writes, 10);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(sink.failure, "Input/output error");  // the read's own text, not a write's
    EXPECT_EQ(sink.reports.load(), 0);
}

TEST(UsbReports, RealControllerEnumeratesWithoutError) {
    std::unique_ptr<HidController> hid = MakeHidapiController();
    ASSERT_TRUE(hid);
    const std::vector<HidDeviceInfo> devices = hid->Enumerate();
    for (const HidDeviceInfo& d : devices) EXPECT_FALSE(d.path.empty());
}

class UsbLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unitPath = hid.Plug(kUnitId, 65, [this](std::span<const std::uint8_t> report) -> std::vector<Bytes> {
            if (silent.load()) return {};
            // Echo the frame back, padded the way a device pads a short answer.
            Bytes data(report.begin() + 1, report.end());
            return {data};
        });
        port = std::make_unique<UsbPort>(hid, kUnitId);
        port->Enumerate();
        ASSERT_TRUE(port->HasDevice());
        engine = std::make_unique<LUsbProc>(*port, &owner, &owner, 1);
        ASSERT_TRUE(engine->Open());
    }
    void TearDown() override {
        if (engine) engine->Close();
    }
    std::vector<Bytes> WritesTo(const std::string& path) const {
        std::vector<Bytes> out;
        for (const auto& w : hid.Writes())
            if (w.path == path) out.push_back(w.report);
        return out;
    }

    std::atomic<bool> silent{false};
    sim::FakeHidController hid;
    std::string unitPath;
    test::TestOwner owner;
    std::unique_ptr<UsbPort> port;
    std::unique_ptr<LUsbProc> engine;
};

TEST_F(UsbLinkTest, PollGoesOutPaddedAndItsAnswerArrivesAsTheNineFrameBytes) {
    std::vector<QString> lines;
    QObject::connect(port.get(), &UsbPort::trafficLine, [&](const QString& l) { lines.push_back(l); });
    ASSERT_TRUE(engine->Enqueue(kPollFrame, true));
    ASSERT_TRUE(test::RunUntil([&] { return owner.frames.size() == 1; }));
    const std::vector<Bytes> writes = WritesTo(unitPath);
    ASSERT_EQ(writes.size(), 1u);
    Bytes expected(65, 0);
    std::copy(kPollFrame.begin(), kPollFrame.end(), expected.begin() + 1);
    EXPECT_EQ(writes[0], expected);
    EXPECT_EQ(owner.frames[0], kPollFrame);
    ASSERT_TRUE(test::RunUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[0], "USB W 00  10 02 01 00 01 12 10 03 13 ");
    EXPECT_EQ(lines[1], "USB R 00  10 02 01 00 01 12 10 03 13 ");
}

TEST_F(UsbLinkTest, AnAnswerReachesTheEngineWhileTheOwnersThreadIsBusy) {
    ASSERT_TRUE(engine->Enqueue(kPollFrame, true));
    // This thread runs no events meanwhile: the input report has to reach the worker without it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (engine->Stats().delivered == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(engine->Stats().delivered, 1u);
    ASSERT_TRUE(test::RunUntil([&] { return owner.frames.size() == 1; }));
    EXPECT_EQ(owner.frames[0], kPollFrame);
}

TEST_F(UsbLinkTest, AnUnrelatedHidDeviceChangesNothing) {
    const std::string other = hid.Plug({0x046D, 0xC077}, 9);
    port->Enumerate();
    hid.SendInputReport(other, 0, kPollFrame);  // a frame-shaped report from the wrong device
    hid.Unplug(other);
    test::RunFor(50);
    EXPECT_TRUE(owner.frames.empty());
    EXPECT_EQ(hid.Reserved(), 1);
    ASSERT_TRUE(port->HasDevice());
    ASSERT_TRUE(engine->Enqueue(kPollFrame, true));
    ASSERT_TRUE(test::RunUntil([&] { return owner.frames.size() == 1; }));
    EXPECT_TRUE(WritesTo(other).empty());
    EXPECT_TRUE(owner.errors.empty());
}

TEST_F(UsbLinkTest, SilentDeviceIsReportedAfterTheRetries) {
    silent = true;
    engine->SetTimeout(10);
    engine->SetRetryLimit(3);
    ASSERT_TRUE(engine->Enqueue(kPollFrame, true));
    ASSERT_TRUE(test::RunUntil([&] { return !owner.errors.empty(); }));
    EXPECT_EQ(owner.errors[0].first, 0);
    EXPECT_EQ(WritesTo(unitPath).size(), 4u);  // once and three retransmissions; the grace count adds none
}

TEST_F(UsbLinkTest, RemovalDuringABurstOfWritesNeverWritesToTheReleasedDevice) {
    std::atomic<int> answered{0};
    owner.onFrame = [&](const Bytes&) { ++answered; };
    for (int i = 0; i < 200; ++i) engine->Enqueue(kPollFrame, true);
    ASSERT_TRUE(test::RunUntil([&] { return answered.load() > 20; }));
    bool removed = false;
    QObject::connect(port.get(), &UsbPort::engineDeviceRemoved, [&] { removed = true; });
    hid.Unplug(unitPath);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(port->HasDevice());
    EXPECT_EQ(port->StatusText(), kOffLineText);
    test::RunFor(100);
    EXPECT_EQ(hid.WritesToReleased(), 0);
    engine->Close();
}

}  // namespace
