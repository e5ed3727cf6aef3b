// The transport discipline on a hand-driven clock: no threads, ports or sleeps.

#include <gtest/gtest.h>

#include "core_harness.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr std::uint8_t kGain = 52;
constexpr std::uint8_t kMute = 53;
constexpr std::uint8_t kPeq = 51;
constexpr std::uint8_t kLevels = 64;
constexpr std::uint8_t kStore = 33;
constexpr std::uint8_t kAck = 1;

// The value goes low byte first: 280 is 0x118 and is sent as 18 01, as the traffic log test
// further down shows.
Bytes Gain(std::uint8_t channel, std::uint16_t value) {
    return Command(kGain,
                   {channel, static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)});
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Supplies test name suffixes and failure messages. The return after the switch is reached only by
// a value outside the three listed kinds.
std::string KindName(LinkKind k) {
    switch (k) {
        case LinkKind::Serial:
            return "Serial";
        case LinkKind::Usb:
            return "Usb";
        case LinkKind::Network:
            return "Network";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// Retransmission and the dead-link report

struct RetryRow {
    const char* name;
    LinkKind kind;
    int retryLimit;
    std::uint8_t code;
    int writes;           // the frame once plus its retransmissions
    int timeoutsToError;  // time-outs after the first write until error 0
};

class Retry : public ::testing::TestWithParam<RetryRow> {};

TEST_P(Retry, WritesThenReportsErrorZeroAndRepeatsThePeriod) {
    const RetryRow& row = GetParam();
    // Address 7 goes to the harness and into the frame, and has to come back as the second half of
    // the reported error.
    CoreHarness h(row.kind, 7);
    h.Open();
    h.core.SetTimeout(100);
    h.core.SetRetryLimit(row.retryLimit);
    const Bytes frame = Command(row.code, {}, 7);
    ASSERT_TRUE(h.Send(frame));

    int timeouts = 0;
    // The bound of 50 ends the loop if no error is ever reported; the comparison after it then
    // fails instead of the test hanging.
    while (h.link.errors.empty() && timeouts < 50) {
        // Each step is exactly one time-out long, so the number of passes is the number of
        // time-outs.
        h.RunFor(100);
        ++timeouts;
    }
    EXPECT_EQ(timeouts, row.timeoutsToError);
    ASSERT_EQ(h.link.errors.size(), 1u);
    EXPECT_EQ(h.link.errors[0], std::make_pair(0, 7));  // info: the destination address in flight
    ASSERT_EQ(h.link.writes.size(), static_cast<std::size_t>(row.writes));
    for (const Bytes& w : h.link.writes) EXPECT_EQ(w, frame);

    // The link stays unanswered: nothing more is written, and the report comes again a full
    // period later.
    h.RunFor(100 * (row.timeoutsToError - 1));
    // For the row with 8 time-outs, 700 ms have passed since the first report without a second
    // one; the next 100 ms complete the period and bring it.
    EXPECT_EQ(h.link.errors.size(), 1u);
    h.RunFor(100);
    EXPECT_EQ(h.link.errors.size(), 2u);
    EXPECT_EQ(h.link.writes.size(), static_cast<std::size_t>(row.writes));
}

// Serial and network rows report at limit + 1 time-outs: limit 2 writes at the start and at
// time-outs 1 and 2, then reports at the third. USB rows report at limit + 5, so limit 3 makes 4
// writes and stays quiet until the eighth time-out. Code 5 is the exception on USB and follows the
// limit + 1 rule.
INSTANTIATE_TEST_SUITE_P(
    Core, Retry,
    ::testing::Values(RetryRow{"SerialNoRetryReportsAtFirstTimeout", LinkKind::Serial, 0, kGain, 1, 1},
                      RetryRow{"NetworkNoRetryReportsAtFirstTimeout", LinkKind::Network, 0, kGain, 1, 1},
                      RetryRow{"SerialDefaultLimitTwo", LinkKind::Serial, kInitialRetryLimit, kGain, 3, 3},
                      RetryRow{"NetworkLimitOne", LinkKind::Network, 1, kGain, 2, 2},
                      RetryRow{"UsbLimitThreeWaitsFiveGraceTimeouts", LinkKind::Usb, 3, kGain, 4, 8},
                      RetryRow{"UsbCodeFiveReportsWithoutGrace", LinkKind::Usb, 3, 5, 4, 4},
                      RetryRow{"UsbNoRetryStillGivesGrace", LinkKind::Usb, 0, kGain, 1, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreRetry, ReplyAfterRetransmissionEndsTheExchange) {
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(100);
    h.core.SetRetryLimit(1);
    h.Send(Gain(4, 280));
    h.RunFor(100);
    ASSERT_EQ(h.link.writes.size(), 2u);
    h.Feed(Reply(kAck));
    // Ten further time-out periods: a timer left running after the reply would show up as an error
    // or a third write.
    h.RunFor(1000);
    EXPECT_TRUE(h.link.errors.empty());
    EXPECT_FALSE(h.core.Busy());
    EXPECT_EQ(h.link.writes.size(), 2u);
}

TEST(CoreRetry, ExtraResendRepeatsAnUnansweredFrameWithoutCountingAsRetry) {
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(100);
    h.core.SetRetryLimit(0);
    // With a retry limit of 0 the first time-out would normally report at once. The one extra
    // resend takes its place, so the error moves from 100 ms to 200 ms and the writes go from one
    // to two.
    h.core.SetExtraResends(1);
    h.Send(Gain(4, 280));
    h.RunFor(100);
    EXPECT_EQ(h.link.writes.size(), 2u);
    EXPECT_TRUE(h.link.errors.empty());
    h.RunFor(100);
    EXPECT_EQ(h.link.errors.size(), 1u);
    EXPECT_EQ(h.link.writes.size(), 2u);
}

TEST(CoreRetry, AfterErrorTheEngineStaysBusyUntilAFrameArrives) {
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(100);
    h.core.SetRetryLimit(0);
    h.Send(Gain(4, 1));
    h.RunFor(100);
    ASSERT_EQ(h.link.errors.size(), 1u);
    // The report does not give up the exchange: the gain still counts as in flight, so the mute
    // can only queue behind it.
    h.Send(Command(kMute, {4, 1}));
    h.RunFor(5000);  // no poll either while busy
    EXPECT_EQ(h.link.writes.size(), 1u);
    h.Feed(Reply(kAck));  // a late reply releases the queue
    ASSERT_EQ(h.link.writes.size(), 2u);
    EXPECT_EQ(h.link.writes[1], Command(kMute, {4, 1}));
}

// ---------------------------------------------------------------------------------------------
// Damaged answers on a noisy serial line. A block read is answered by its block; the reply time-out
// is long, so that only the damage itself can have made the frame go out again.

constexpr std::uint8_t kReadBlock = 39;
constexpr std::uint8_t kBlockReply = 36;
constexpr int kLongTimeoutMs = 1000;

const Bytes kBlockRead = Command(kReadBlock, {3});
// The payload is 51 bytes, so the length byte, which also counts the code, is 52 and the whole
// frame is 60 bytes. The filler 0x22 occurs in neither the start nor the end mark, so the damage
// done below cannot form a mark by chance.
const Bytes kBlock = Reply(kBlockReply, Cat({Bytes{3}, Bytes(50, 0x22)}));
const Bytes kNext = Command(kReadBlock, {4});

// Each damage function takes its frame by value and returns the altered copy, so kBlock stays
// intact. This one leaves length and marks right, and the damage can be told as soon as the last
// byte is in.
Bytes WrongCheck(Bytes f) {
    f.back() ^= 0x5A;
    return f;
}
// Index 20 lies inside the payload, which runs from 6 to 56. The length byte still promises 60
// bytes but only 59 come, so the receiver is left waiting for one more.
Bytes LostByte(Bytes f) {
    f.erase(f.begin() + 20);
    return f;
}
// Turns the second start byte, 0x02, into 0x42, so the block has no start mark to be assembled
// from.
Bytes AlteredStart(Bytes f) {
    f[1] ^= 0x40;
    return f;
}
// The length byte goes from 52 to 61: the receiver would need 69 bytes, and 60 arrive.
Bytes LongerLength(Bytes f) {
    f[frame::kLengthAt] += 9;
    return f;
}
// The bytes now stop right at the end mark, with nothing after it where the check byte belongs.
Bytes LostCheckByte(Bytes f) {
    f.pop_back();
    return f;
}
// The third byte from the end is the end mark's first, 0x10, which becomes 0x11; the length is
// still right but no end mark follows the payload.
Bytes AlteredEndMark(Bytes f) {
    f[f.size() - 3] ^= 0x01;
    return f;
}

struct DamageRow {
    const char* name;
    Bytes (*damage)(Bytes);
    int retransmittedAfterMs;  // from the damaged answer's last byte: the line's quiet
};

class DamagedAnswer : public ::testing::TestWithParam<DamageRow> {};

// The damaged answer is the first copy's: once the retransmission is answered, no late answer can
// come, and the next frame goes out at once.
TEST_P(DamagedAnswer, IsRetransmittedWithoutTheTimeoutAndTheNextFrameIsNotHeld) {
    const DamageRow& row = GetParam();
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(kLongTimeoutMs);
    h.Send(kBlockRead);
    // Appended behind the block read, this frame shows when the engine regards the exchange as
    // finished.
    h.Send(kNext, true);
    h.Feed(row.damage(kBlock));
    if (row.retransmittedAfterMs > 0) {
        // Stops one millisecond short of the expected quiet time, so both an early and a late
        // retransmission fail the test.
        h.RunFor(row.retransmittedAfterMs - 1);
        EXPECT_EQ(h.link.writes.size(), 1u) << "retransmitted before the line was quiet";
        h.RunFor(1);
    }
    ASSERT_EQ(h.link.writes, (std::vector<Bytes>{kBlockRead, kBlockRead}));
    h.Feed(kBlock);
    EXPECT_EQ(h.link.writes, (std::vector<Bytes>{kBlockRead, kBlockRead, kNext}));
    EXPECT_EQ(h.link.delivered, std::vector<Bytes>{kBlock});
    // Half a time-out is long enough to expose a stray copy, yet too short for kNext, which has no
    // answer here, to be retransmitted for its own sake.
    h.RunFor(kLongTimeoutMs / 2);
    EXPECT_EQ(h.link.writes.size(), 3u);
    EXPECT_EQ(h.core.Stats().damagedAnswers, 1u);
}

// A wrong check byte ends a frame of the promised length, so the copy goes out at once. Where the
// length cannot be met or the start is lost, silence has to tell that the answer is over:
// kQuietAfterEndMarkMs when an end mark and one more byte have come, kQuietLineMs when the end
// mark is altered or is the last thing received.
INSTANTIATE_TEST_SUITE_P(Core, DamagedAnswer,
                         ::testing::Values(DamageRow{"WrongCheckByte", WrongCheck, 0},
                                           DamageRow{"LostByte", LostByte, kQuietAfterEndMarkMs},
                                           DamageRow{"AlteredStartMark", AlteredStart, kQuietAfterEndMarkMs},
                                           DamageRow{"LongerLengthByte", LongerLength, kQuietAfterEndMarkMs},
                                           DamageRow{"AlteredEndMark", AlteredEndMark, kQuietLineMs},
                                           DamageRow{"LostCheckByte", LostCheckByte, kQuietLineMs}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LateAnswerRow {
    const char* name;
    bool firstAnswerDamaged;  // else it never came and may still come
    int heldMs;               // after the retransmission's answer
};

class LateAnswer : public ::testing::TestWithParam<LateAnswerRow> {};

// The first answer is slow: the time-out writes a copy, then the first answer and the copy's
// arrive.
TEST_P(LateAnswer, NextFrameWaitsOnlyForAnAnswerStillToCome) {
    const LateAnswerRow& row = GetParam();
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(kLongTimeoutMs);
    h.Send(kBlockRead);
    h.Send(kNext, true);
    // No answer has come by now, so the time-out writes the copy and up to two answers can still
    // arrive, one for each write.
    h.RunFor(kLongTimeoutMs);
    ASSERT_EQ(h.link.writes.size(), 2u);
    if (row.firstAnswerDamaged) {
        // This accounts for one of the two possible answers. Unlike in the DamagedAnswer test it
        // causes no third write, because the copy may still be answered well.
        h.Feed(WrongCheck(kBlock));
        h.RunFor(kQuietLineMs * 2);
        EXPECT_EQ(h.link.writes.size(), 2u) << "the copy's answer is still to come";
    }
    // If the damaged answer came before, both writes are now accounted for and kNext leaves at
    // once. If not, one answer may still be on its way and could be taken for the answer to kNext,
    // so kNext is held for a full time-out.
    h.Feed(kBlock);
    if (row.heldMs > 0) {
        EXPECT_EQ(h.link.writes.size(), 2u);
        h.RunFor(row.heldMs);
    }
    EXPECT_EQ(h.link.writes, (std::vector<Bytes>{kBlockRead, kBlockRead, kNext}));
}

INSTANTIATE_TEST_SUITE_P(Core, LateAnswer,
                         ::testing::Values(LateAnswerRow{"FirstAnswerDamaged", true, 0},
                                           LateAnswerRow{"FirstAnswerLost", false, kLongTimeoutMs}),
                         [](const auto& info) { return std::string(info.param.name); });

// One request with its proper answer, the limit set for read-only requests, and how many damaged
// copies of the answer are fed before a good one is tried.
struct ReadOnlyRow {
    const char* name;
    Bytes request;
    Bytes answer;
    int readOnlyLimit;
    int damagedAnswers;
    bool survives;
};

class ReadOnlyRetries : public ::testing::TestWithParam<ReadOnlyRow> {};

TEST_P(ReadOnlyRetries, ReadOnlyRequestSurvivesMoreDamagedAnswers) {
    const ReadOnlyRow& row = GetParam();
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(kLongTimeoutMs);
    h.core.SetRetryLimit(kInitialRetryLimit);
    h.core.SetReadOnlyRetryLimit(row.readOnlyLimit);
    // An unanswered poll would add a write and later an error of its own, which would upset both
    // counts below.
    h.core.SetPollSuspended(true);
    h.Send(row.request);
    // A wrong check byte is noticed at once, so each pass causes a retransmission without the
    // clock moving, as long as the limit allows one.
    for (int i = 0; i < row.damagedAnswers; ++i) h.Feed(WrongCheck(row.answer));
    if (row.survives) {
        EXPECT_EQ(h.link.writes.size(), static_cast<std::size_t>(row.damagedAnswers + 1));
        h.Feed(row.answer);
        EXPECT_EQ(h.link.delivered, std::vector<Bytes>{row.answer});
        // Three time-outs without an error show that the good answer closed the exchange, however
        // many damaged ones came before it.
        h.RunFor(kLongTimeoutMs * 3);
        EXPECT_TRUE(h.link.errors.empty());
    } else {
        // The general limit is 2 and three damaged answers are fed: the first two each cause a
        // copy, 3 writes in all, and the third causes none. The error then follows within one
        // time-out.
        EXPECT_EQ(h.link.writes.size(), static_cast<std::size_t>(kInitialRetryLimit + 1));
        h.RunFor(kLongTimeoutMs);
        EXPECT_EQ(h.link.errors.size(), 1u);
    }
}

// The higher limit needs both a request that only reads and a read-only limit above zero. The
// store fails the first condition and the last row the second, so both fall back to the general
// limit.
INSTANTIATE_TEST_SUITE_P(Core, ReadOnlyRetries,
                         ::testing::Values(ReadOnlyRow{"BlockReadWhileReading", kBlockRead, kBlock,
                                                       kReadOnlyRetries, kReadOnlyRetries, true},
                                           ReadOnlyRow{"StoreWhileReading", Command(kStore, {3}), Reply(kAck),
                                                       kReadOnlyRetries, kInitialRetryLimit + 1, false},
                                           ReadOnlyRow{"BlockReadOtherwise", kBlockRead, kBlock, 0,
                                                       kInitialRetryLimit + 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The transmit buffer after a reply. Writing it again on a later time-out would repeat a store or
// restart (USB, network) or echo the unit's own reply back at it (serial).

class StaleBuffer : public ::testing::TestWithParam<LinkKind> {};

// One retry and one extra resend are allowed, so either path could write the store again if the
// buffer outlived its reply. Ten seconds hold a hundred time-outs, and with the poll suspended the
// only write to be seen is the store itself.
TEST_P(StaleBuffer, AnsweredFrameIsNeverWrittenAgainAndIdleIsNoError) {
    CoreHarness h(GetParam());
    h.Open();
    h.core.SetTimeout(100);
    h.core.SetRetryLimit(1);
    h.core.SetPollSuspended(true);
    h.core.SetExtraResends(1);
    const Bytes store = Command(kStore, {3});
    h.Send(store);
    h.Feed(Reply(kAck));
    h.RunFor(10'000);
    EXPECT_EQ(h.link.writes, std::vector<Bytes>{store});
    EXPECT_TRUE(h.link.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Core, StaleBuffer,
                         ::testing::Values(LinkKind::Serial, LinkKind::Usb, LinkKind::Network),
                         [](const auto& info) { return KindName(info.param); });

// ---------------------------------------------------------------------------------------------
// Queue and merge, all while a frame is in flight

struct Queued {
    Bytes frame;
    // True keeps the frame as an entry of its own: it neither replaces a waiting frame nor is
    // replaced by a later one.
    bool append;
};

struct MergeRow {
    const char* name;
    std::vector<Queued> enqueued;
    std::vector<Bytes> queue;  // what waits afterwards, front first
};

std::vector<Queued> TenGainValues() {
    std::vector<Queued> v;
    for (std::uint16_t i = 1; i <= 10; ++i) v.push_back({Gain(4, i), false});
    return v;
}

class Merge : public ::testing::TestWithParam<MergeRow> {};

TEST_P(Merge, LeavesTheExpectedQueue) {
    CoreHarness h;
    h.Open();
    // Keeps the link busy, so the frames that follow stay in the queue where they can be
    // inspected.
    h.Send(Command(kLevels));  // in flight
    for (const Queued& q : GetParam().enqueued) ASSERT_TRUE(h.core.Enqueue(q.frame, q.append));
    EXPECT_EQ(h.core.QueuedFrames(), GetParam().queue);
    // Byte 5 of a frame is its code, after two start bytes, two address bytes and the length.
    // LastCmd follows the newest frame offered, even when that one replaced a waiting entry.
    EXPECT_EQ(h.core.LastCmd(), GetParam().enqueued.back().frame[5]);
}

// A newer frame takes over a waiting one when both were queued without append and agree in code
// and target. The target is the channel, and for kPeq the second payload byte as well: 5,6 and 5,5
// stay apart while two frames for 5,6 merge. A frame of another code or an append frame in between
// stops the merge, since the newer value would otherwise overtake it.
INSTANTIATE_TEST_SUITE_P(
    Core, Merge,
    ::testing::Values(
        MergeRow{"TenSameEditsLeaveTheTenth", TenGainValues(), {Gain(4, 10)}},
        MergeRow{
            "AppendIsNeverReplaced", {{Gain(4, 1), true}, {Gain(4, 2), false}}, {Gain(4, 1), Gain(4, 2)}},
        MergeRow{"AppendNeverReplaces", {{Gain(4, 1), false}, {Gain(4, 2), true}}, {Gain(4, 1), Gain(4, 2)}},
        MergeRow{"NewerValueDoesNotOvertakeAnAppendFrame",
                 {{Gain(4, 1), false}, {Gain(4, 2), true}, {Gain(4, 3), false}},
                 {Gain(4, 1), Gain(4, 2), Gain(4, 3)}},
        MergeRow{"OtherCodeInBetweenEndsTheMerge",
                 {{Gain(4, 1), false}, {Command(kMute, {4, 1}), false}, {Gain(4, 2), false}},
                 {Gain(4, 1), Command(kMute, {4, 1}), Gain(4, 2)}},
        MergeRow{"OtherChannelIsKept", {{Gain(4, 1), false}, {Gain(5, 1), false}}, {Gain(4, 1), Gain(5, 1)}},
        MergeRow{
            "EqualiserBandsAreKept",
            {{Command(kPeq, {5, 6, 120, 0, 14, 1, 25, 0, 0}), false},
             {Command(kPeq, {5, 5, 120, 0, 14, 1, 25, 0, 0}), false}},
            {Command(kPeq, {5, 6, 120, 0, 14, 1, 25, 0, 0}), Command(kPeq, {5, 5, 120, 0, 14, 1, 25, 0, 0})}},
        MergeRow{"SameBandIsMerged",
                 {{Command(kPeq, {5, 6, 120, 0, 14, 1, 25, 0, 0}), false},
                  {Command(kPeq, {5, 6, 121, 0, 14, 1, 25, 0, 0}), false}},
                 {Command(kPeq, {5, 6, 121, 0, 14, 1, 25, 0, 0})}},
        MergeRow{"CommandWithoutTargetMergesOnCode",
                 {{Command(kLevels), false}, {Command(kLevels), false}},
                 {Command(kLevels)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreQueue, RepliesReleaseQueuedFramesInOrderOneAtATime) {
    CoreHarness h;
    h.Open();
    h.Send(Gain(4, 1));
    h.core.Enqueue(Command(kMute, {4, 1}), true);
    h.core.Enqueue(Gain(4, 2), false);
    ASSERT_EQ(h.link.writes.size(), 1u);
    // Each reply frees the link for exactly one frame: the first lets the mute out, the second
    // lets out the gain of 2.
    h.Feed(Reply(kAck));
    h.Feed(Reply(kAck));
    EXPECT_EQ(h.link.writes, (std::vector<Bytes>{Gain(4, 1), Command(kMute, {4, 1}), Gain(4, 2)}));
    // The entry that went out is no longer replaceable: the next edit of it queues.
    h.core.Enqueue(Gain(4, 3), false);
    EXPECT_EQ(h.core.QueuedFrames(), (std::vector<Bytes>{Gain(4, 3)}));
    h.Feed(Reply(kAck));
    EXPECT_EQ(h.link.writes.back(), Gain(4, 3));
    // An empty queue is not idle: the gain of 3 has been written but not yet answered.
    EXPECT_TRUE(h.core.Busy());
    h.Feed(Reply(kAck));
    EXPECT_FALSE(h.core.Busy());
}

// Whether the worker or the owner's thread takes the step after a delivery, one frame goes out per
// answer, in order.
class AfterDelivery : public ::testing::TestWithParam<bool> {};

TEST_P(AfterDelivery, FramesQueuedByTheReplyHandlerGoOutOneAtATime) {
    CoreHarness h;
    // Chooses which side takes the step after a delivery; the expected writes are the same for
    // both.
    h.link.ownerTakesNext = GetParam();
    h.Open();
    h.link.onDeliver = [&](const Bytes&) {
        // Queues only on the first delivery; otherwise each later reply would add two more frames
        // and the engine would never become idle.
        if (h.link.delivered.size() == 1) {
            h.core.Enqueue(Gain(5, 1), true);
            h.core.Enqueue(Gain(6, 1), true);
        }
    };
    h.Send(Gain(4, 1));
    h.Feed(Reply(kAck));
    // The handler queued two frames during one delivery, yet one reply releases only one of them.
    EXPECT_EQ(h.link.writes, (std::vector<Bytes>{Gain(4, 1), Gain(5, 1)}));
    h.Feed(Reply(kAck));
    EXPECT_EQ(h.link.writes, (std::vector<Bytes>{Gain(4, 1), Gain(5, 1), Gain(6, 1)}));
    EXPECT_TRUE(h.core.Busy());
    h.Feed(Reply(kAck));
    EXPECT_EQ(h.link.writes.size(), 3u);
    EXPECT_FALSE(h.core.Busy());
}

INSTANTIATE_TEST_SUITE_P(Core, AfterDelivery, ::testing::Bool(), [](const auto& info) {
    return info.param ? "TakenByTheOwner" : "TakenByTheWorker";
});

struct RefuseRow {
    const char* name;
    LinkKind kind;
    Bytes frame;
    bool accepted;
};

class Refuse : public ::testing::TestWithParam<RefuseRow> {};

TEST_P(Refuse, FrameIsAcceptedOnlyWhenItFitsTheLink) {
    CoreHarness h(GetParam().kind);
    h.Open();
    EXPECT_EQ(h.Send(GetParam().frame), GetParam().accepted);
    // A refused frame has to leave no trace: Send returns false and nothing reaches the link.
    EXPECT_EQ(h.link.writes.size(), GetParam().accepted ? 1u : 0u);
}

// A frame is its payload plus 9 bytes, so 119 payload bytes make 128 and 120 make 129, one too
// many for USB and network. Serial takes 254, where the length byte reaches 255, its highest
// value. The last row has length 2 but only one byte before its end mark, so it would have to be
// 10 bytes long and is 9.
INSTANTIATE_TEST_SUITE_P(
    Core, Refuse,
    ::testing::Values(
        RefuseRow{"SerialTakesTheLargestFrame", LinkKind::Serial, Command(61, Bytes(254, 0)), true},
        RefuseRow{"UsbTakes128Bytes", LinkKind::Usb, Command(61, Bytes(119, 0)), true},
        RefuseRow{"UsbRefuses129Bytes", LinkKind::Usb, Command(61, Bytes(120, 0)), false},
        RefuseRow{"NetworkRefuses129Bytes", LinkKind::Network, Command(61, Bytes(120, 0)), false},
        RefuseRow{"NotAFrame", LinkKind::Serial, Bytes{0x10, 0x02, 0x00, 0x01, 0x05, 0x34}, false},
        RefuseRow{"LengthByteDisagrees", LinkKind::Serial,
                  Bytes{0x10, 0x02, 0x00, 0x01, 0x02, 0x12, 0x10, 0x03, 0x00}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Frame assembly

struct AssemblyRow {
    const char* name;
    LinkKind kind;
    Bytes input;
    std::vector<Bytes> frames;
};

class Assembly : public ::testing::TestWithParam<AssemblyRow> {};

TEST_P(Assembly, DeliversTheFramesInTheStream) {
    const AssemblyRow& row = GetParam();
    // Whole and byte by byte: a frame's boundaries must not depend on how the bytes arrive.
    for (bool dribble : {false, true}) {
        // A new harness for each pass, so that neither delivered frames nor half-assembled bytes
        // carry over from the first.
        CoreHarness h(row.kind);
        h.Open();
        if (dribble) {
            for (std::uint8_t b : row.input) h.Feed({b});
        } else {
            h.Feed(row.input);
        }
        EXPECT_EQ(h.link.delivered, row.frames) << (dribble ? "byte by byte" : "in one block");
    }
}

// The payload repeats 0x10, the first byte of both the start and the end mark, so a receiver that
// took it for a mark would lose its place.
const Bytes kLevelsReply = Reply(kLevels, Bytes(25, 0x10));
const Bytes kIdentityReply = Reply(19, {'T', 'E', 'S', 'S', 'A', 'L', 'Y', ' ', 'V', '0', '1', '0'});

// In the first row 0x77 stands between the two start bytes and is skipped: the 0x10 before it is
// kept until 0x02 comes, and the delivered frame begins 10 02 41. In the zero-length rows the
// links differ in how many bytes go with the bad header, but on each of them the reply that
// follows has to come through whole.
INSTANTIATE_TEST_SUITE_P(
    Core, Assembly,
    ::testing::Values(
        AssemblyRow{"GarbageBeforeStartIsDropped",
                    LinkKind::Serial,
                    Bytes{0x55, 0x10, 0x77, 0x02, 0x41, 0x00, 0x01, 0x01, 0x10, 0x03, 0x40},
                    {{0x10, 0x02, 0x41, 0x00, 0x01, 0x01, 0x10, 0x03, 0x40}}},
        AssemblyRow{
            "RepeatedStartByteKeepsTheFirst", LinkKind::Network, Cat({{0x10}, Reply(kAck)}), {Reply(kAck)}},
        AssemblyRow{"EndMarkInsidePayloadDoesNotEndTheFrame", LinkKind::Serial, kLevelsReply, {kLevelsReply}},
        AssemblyRow{"GarbageBetweenFrames",
                    LinkKind::Usb,
                    Cat({{0xFF, 0x03}, kIdentityReply, {0x00, 0x42, 0x02}, Reply(kAck)}),
                    {kIdentityReply, Reply(kAck)}},
        AssemblyRow{"BackToBack",
                    LinkKind::Serial,
                    Cat({Reply(kAck), kLevelsReply, Reply(kAck)}),
                    {Reply(kAck), kLevelsReply, Reply(kAck)}},
        // Assembled as an eight-byte run by the serial rule, but without a code it is no frame.
        AssemblyRow{"SerialZeroLengthIsDroppedAndTheNextFrameFound",
                    LinkKind::Serial,
                    Cat({{0x10, 0x02, 0x01, 0x00, 0x00, 0x01, 0x10, 0x03}, Reply(kAck)}),
                    {Reply(kAck)}},
        AssemblyRow{"UsbZeroLengthIsDroppedAndTheNextFrameFound",
                    LinkKind::Usb,
                    Cat({{0x10, 0x02, 0x01, 0x00, 0x00, 0x01, 0x10, 0x03, 0x07}, Reply(kAck)}),
                    {Reply(kAck)}},
        AssemblyRow{"NetworkZeroLengthIsDroppedAndTheNextFrameFound",
                    LinkKind::Network,
                    Cat({{0x10, 0x02, 0x01, 0x00, 0x00}, Reply(kAck)}),
                    {Reply(kAck)}}),
    [](const auto& info) { return std::string(info.param.name); });

class ShortestFrame : public ::testing::TestWithParam<LinkKind> {};

TEST_P(ShortestFrame, IsDeliveredAtItsNinthByte) {
    CoreHarness h(GetParam());
    h.Open();
    const Bytes f = Reply(kAck);
    ASSERT_EQ(f.size(), 9u);
    // Eight bytes already include the end mark; without the check byte there is no delivery yet.
    for (std::size_t i = 0; i < 8; ++i) h.Feed({f[i]});
    EXPECT_TRUE(h.link.delivered.empty());
    h.Feed({f[8]});
    EXPECT_EQ(h.link.delivered, std::vector<Bytes>{f});
}

INSTANTIATE_TEST_SUITE_P(Core, ShortestFrame,
                         ::testing::Values(LinkKind::Serial, LinkKind::Usb, LinkKind::Network),
                         [](const auto& info) { return KindName(info.param); });

// ---------------------------------------------------------------------------------------------
// Keep-alive poll

struct PollRow {
    const char* name;
    LinkKind kind;
    bool inFlight;  // a queue can only be non-empty while a frame is in flight
    bool suspended;
    bool polls;
    // Left at 0 in the rows without a poll, where it is not compared.
    int timeoutAfterPoll;
};

class Poll : public ::testing::TestWithParam<PollRow> {};

TEST_P(Poll, IsSentOnlyWhenIdleAndNotSuspended) {
    const PollRow& row = GetParam();
    CoreHarness h(row.kind, 9);
    h.Open();
    h.core.SetTimeout(60'000);  // keep time-outs out of the picture
    h.core.SetPollSuspended(row.suspended);
    if (row.inFlight) {
        h.Send(Gain(4, 1));
        // Even with a frame waiting, the unanswered one in front keeps the link busy, so no poll
        // may join them.
        h.core.Enqueue(Gain(5, 1), true);
    }
    // One write in the in-flight row and none in the others, so the check below counts only what
    // the interval added.
    const std::size_t before = h.link.writes.size();
    h.RunFor(kPollIntervalMs);
    const Bytes poll = Command(code::kPoll, {}, 9);
    EXPECT_EQ(h.link.writes.size(), before + (row.polls ? 1 : 0));
    if (row.polls) {
        EXPECT_EQ(h.link.writes.back(), poll);
        // Sending the poll replaces the 60,000 ms set above with the poll's own time-out, which
        // depends on the kind of link.
        EXPECT_EQ(h.core.TimeoutMs(), row.timeoutAfterPoll);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Core, Poll,
    ::testing::Values(PollRow{"SerialIdle", LinkKind::Serial, false, false, true, kSerialPollTimeoutMs},
                      PollRow{"UsbIdle", LinkKind::Usb, false, false, true, kPacketPollTimeoutMs},
                      PollRow{"NetworkIdle", LinkKind::Network, false, false, true, kPacketPollTimeoutMs},
                      PollRow{"Suspended", LinkKind::Serial, false, true, false, 0},
                      PollRow{"FrameInFlightAndQueued", LinkKind::Serial, true, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorePoll, EveryEnqueuePostponesItByAFullInterval) {
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(60'000);
    h.RunFor(1500);
    h.Send(Gain(4, 1));
    h.Feed(Reply(kAck));
    // The link had already been idle for 1500 ms before the gain. Had the interval not started
    // again with it, the poll would come 1500 ms sooner and show up here as a second write.
    h.RunFor(kPollIntervalMs - 1);
    EXPECT_EQ(h.link.writes.size(), 1u);
    h.RunFor(1);
    ASSERT_EQ(h.link.writes.size(), 2u);
    EXPECT_EQ(h.link.writes[1], Command(code::kPoll));
    // The poll is an Enqueue too: the next comes a full interval after it, not earlier.
    h.Feed(Reply(kAck));
    h.RunFor(kPollIntervalMs - 1);
    EXPECT_EQ(h.link.writes.size(), 2u);
    h.RunFor(1);
    EXPECT_EQ(h.link.writes.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Open and close

TEST(CoreLifecycle, NothingIsAcceptedBeforeOpen) {
    CoreHarness h;
    EXPECT_FALSE(h.core.Enqueue(Gain(4, 1), false));
    // Starting the worker is not enough: without Open, ten seconds bring neither a poll nor an
    // error.
    h.core.StartWorker();
    h.RunFor(10'000);
    EXPECT_TRUE(h.link.writes.empty());
    EXPECT_TRUE(h.link.errors.empty());
}

TEST(CoreLifecycle, CloseDropsTheQueueAndNothingMoves) {
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(100);
    h.Send(Gain(4, 1));
    h.core.Enqueue(Gain(5, 1), false);
    h.core.Enqueue(Gain(6, 1), true);
    h.core.Close();
    // Both kinds of waiting frame are dropped, the replaceable one and the appended one.
    EXPECT_TRUE(h.core.QueuedFrames().empty());
    EXPECT_FALSE(h.core.Enqueue(Gain(7, 1), false));
    h.Feed(Reply(kAck));  // a reply still on the wire is not delivered
    // A hundred time-outs pass for the gain that was in flight, and it is neither retransmitted
    // nor followed by a poll.
    h.RunFor(10'000);
    EXPECT_EQ(h.link.writes.size(), 1u);
    EXPECT_TRUE(h.link.delivered.empty());
}

TEST(CoreLifecycle, FrameHandedOverButNotYetWrittenStaysUnwritten) {
    CoreHarness h;
    h.Open();
    h.core.Enqueue(Gain(4, 1), false);
    // Enqueue has accepted the frame but no step has written it yet; Close comes in between, and
    // the frame must not go out afterwards.
    h.core.Close();
    h.RunFor(1000);
    EXPECT_TRUE(h.link.writes.empty());
}

// The sender writes a frame on an idle link itself: once, only what waits, and the reply time-out
// runs from that write. Only a frame handed to an idle link asks for it.
TEST(CoreLifecycle, FrameWrittenByItsSenderGoesOutOnceAndIsTimedFromThen) {
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(100);
    // With nothing queued there is nothing to write, and the result says so.
    EXPECT_FALSE(h.core.TransmitWaiting());
    // Moves the clock alone, so that the time of the write, 70, differs from the time of opening.
    h.clock.now += std::chrono::milliseconds(70);
    ASSERT_TRUE(h.core.Enqueue(Gain(4, 1), false));
    ASSERT_TRUE(h.core.Enqueue(Gain(5, 1), false));  // queued behind: no second call
    EXPECT_EQ(h.link.wakes, 1);
    EXPECT_TRUE(h.core.TransmitWaiting());
    // The first call has put the gain for channel 4 in flight; the one for channel 5 has to wait
    // for a reply, so this call writes nothing.
    EXPECT_FALSE(h.core.TransmitWaiting());
    h.Feed({});
    ASSERT_EQ(h.link.writes.size(), 1u);
    EXPECT_EQ(h.link.writes[0], Gain(4, 1));
    // The time-out counts from the write at 70 and is due at 170, so at 169 there is still one
    // write. Counted from the opening it would have come at 100.
    h.RunFor(99);
    EXPECT_EQ(h.link.writes.size(), 1u);
    h.RunFor(1);
    ASSERT_EQ(h.link.writes.size(), 2u);  // the retransmission
    EXPECT_EQ(h.link.writes[1], Gain(4, 1));
}

// ---------------------------------------------------------------------------------------------
// Traffic log lines

TEST(CoreTrafficLog, SerialLogsEachHandOverAndDeliveryOnceInOrder) {
    CoreHarness h;
    h.Open();
    h.core.SetTimeout(100);
    h.core.SetRetryLimit(1);
    h.Send(Command(code::kPoll));
    h.core.Enqueue(Gain(4, 0x118), false);
    h.RunFor(100);  // a retransmission is not logged again
    h.Feed(Reply(kAck));
    h.RunFor(100);  // the gain waits out the copy's reply time-out
    EXPECT_EQ(h.link.lines, (std::vector<std::string>{
                                "COM W 10 02 00 01 01 12 10 03 13 ",
                                "COM R 10 02 01 00 01 01 10 03 00 ",
                                "COM W 10 02 00 01 04 34 04 18 01 10 03 2D ",
                            }));
    // Six characters of prefix and three for each of the poll's 9 bytes, two digits and a blank,
    // which also leaves a blank at the end of the line.
    EXPECT_EQ(h.link.lines[0].size(), 6u + 27u);
}

// A password never shows in the log: neither its bytes nor the check byte, from which their XOR
// could be read. The unit's verdict, which carries no password, shows whole.
TEST(CoreTrafficLog, PasswordBytesAndTheirCheckByteAreMasked) {
    // The prefix is the same in all rows, so what gets masked depends on the frame alone. The
    // unlock frame still shows its first payload byte, while the lock frame hides all four. The
    // cut-short row ends before its end mark, and the password bytes it does hold are masked all
    // the same.
    const struct {
        const char* what;
        Bytes frame;
        std::string line;
    } rows[] = {
        {"unlock", EncodeFrame(0, 1, code::kPassSubmit, Bytes{0, '4', '7', '1', '1'}),
         "COM W 10 02 00 01 06 2D 00 ** ** ** ** 10 03 ** "},
        {"lock", EncodeFrame(0, 1, code::kSetLock, Bytes{'A', 'B', 0, 0}),
         "COM W 10 02 00 01 05 2F ** ** ** ** 10 03 ** "},
        {"verdict", Reply(code::kPassSubmit, {0, 1}), "COM W 10 02 01 00 03 2D 00 01 10 03 2F "},
        {"cut short", Bytes{0x10, 0x02, 0x00, 0x01, 0x06, 0x2D, 0x00, 0x34, 0x37},
         "COM W 10 02 00 01 06 2D 00 ** ** "},
    };
    for (const auto& r : rows) EXPECT_EQ(FormatTrafficLine("COM W ", r.frame), r.line) << r.what;
}

TEST(CoreTrafficLog, OffOrOnPacketLinksNothingIsLogged) {
    for (LinkKind kind : {LinkKind::Usb, LinkKind::Network, LinkKind::Serial}) {
        CoreHarness h(kind);
        h.Open();
        // Only serial needs the switch: on USB and network the log stays empty without it being
        // turned off.
        if (kind == LinkKind::Serial) h.core.SetTrafficLog(false);
        h.Send(Command(code::kPoll));
        h.Feed(Reply(kAck));
        EXPECT_TRUE(h.link.lines.empty()) << KindName(kind);
    }
}

}  // namespace
