// The editor's link when the unit, the line or a handler misbehaves, driven through the whole road
// a frame takes: the serial engine on a pseudo-terminal, its worker, the owner channel and the
// reply handler. The far end is a simulated unit whose answers a test may tamper with.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "link_test_util.h"
#include "model/commands.h"
#include "protocol/codes.h"
#include "sim/frame_assembler.h"
#include "sim/sim_link.h"
#include "sim/sim_unit.h"
#include "testing/headless_editor.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr std::uint8_t kUnit = 1;

// The unit's end of the cable. Every frame read is answered by the simulated unit unless `answer`
// says otherwise; all answers to one read leave in one write, so they arrive together.
class FarEnd {
  public:
    using Answer = std::function<std::optional<std::vector<Bytes>>(const Bytes& request, int seen)>;

    explicit FarEnd(const Pty& pty) : pty_(pty) { unit.State().deviceId = kUnit; }

    void Pump() {
        const Bytes in = pty_.Read(1, 0);
        if (in.empty()) return;
        Bytes out;
        for (const Bytes& f : assembler_.Feed(in)) {
            received.push_back(f);
            const int seen = static_cast<int>(std::count(received.begin(), received.end(), f));
            std::optional<std::vector<Bytes>> replies = answer ? answer(f, seen) : std::nullopt;
            if (!replies) {
                replies.emplace();
                if (auto r = unit.HandleFrame(f)) replies->push_back(*r);
            }
            for (const Bytes& r : *replies) out.insert(out.end(), r.begin(), r.end());
        }
        if (!out.empty()) pty_.Write(out);
    }
    int Count(std::uint8_t code) const {
        return static_cast<int>(std::count_if(received.begin(), received.end(),
                                              [code](const Bytes& f) { return f[frame::kCodeAt] == code; }));
    }

    sim::SimUnit unit;
    Answer answer;
    std::vector<Bytes> received;

  private:
    const Pty& pty_;
    sim::FrameAssembler assembler_;
};

Bytes UnitFrame(std::uint8_t code, const Bytes& payload) {
    return EncodeFrame(kUnit, 0, code, payload);
}

class LinkFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(editor.session.OpenSerial(pty.Path()));
        editor.session.SetLinkTimeout(60);
        editor.session.SetLinkRetries(2);
        editor.session.SetPollSuspended(true);
        editor.keepTimeout = true;
    }
    bool Run(const std::function<bool()>& done) {
        return RunUntil([&] {
            far.Pump();
            return done();
        });
    }
    bool Idle() { return !editor.session.Engine()->Busy(); }
    LinkStats Stats() { return editor.session.Engine()->Stats(); }
    void Send(const LCmd& cmd, bool append = true) { editor.SendCommand(cmd, append); }
    bool ModelHoldsUnit() const {
        const auto& unit = far.unit.State().current.bytes();
        return std::equal(unit.begin() + 2, unit.end(), editor.model.image.bytes().begin() + 2);
    }

    Pty pty;
    FarEnd far{pty};
    HeadlessEditor editor;
};

TEST_F(LinkFaults, ThrowingHandlerEndsOnlyItselfAndTheLinkGoesOn) {
    editor.throwOnLevels = true;
    Send(CM_MCS_CMD(kUnit, code::kLevels), false);
    ASSERT_TRUE(Run([&] { return !editor.failures.empty(); }));
    EXPECT_EQ(editor.failures, std::vector<std::string>{"level meters failed"});

    editor.model.SetGain(5, 123);
    ASSERT_TRUE(Run([&] { return editor.framesHandled == 2 && Idle(); }));
    EXPECT_EQ(far.unit.State().current.U16(layout::ChannelAt(5) + layout::kOutGain), 123);
    EXPECT_TRUE(editor.errors.empty());
}

// One answer of the connection read-out is replaced, once, by a frame the editor must not act on;
// the retransmission brings the right one, and the model ends equal to the unit.
struct TamperRow {
    const char* name;
    std::uint8_t code;  // the request whose first answer is replaced
    int block;          // its first payload byte, or -1 for any
    Bytes replacement;
    std::uint64_t LinkStats::*counter;
};

class Tampered : public LinkFaults, public ::testing::WithParamInterface<TamperRow> {};

TEST_P(Tampered, AnswerIsDroppedAndTheRetryRecoversIt) {
    const TamperRow& row = GetParam();
    for (auto& b : far.unit.State().current.bytes())
        b = static_cast<std::uint8_t>(&b - far.unit.State().current.bytes().data());
    far.answer = [&](const Bytes& f, int seen) -> std::optional<std::vector<Bytes>> {
        const bool hit =
            f[frame::kCodeAt] == row.code && (row.block < 0 || f[frame::kPayloadAt] == row.block);
        if (hit && seen == 1) return std::vector<Bytes>{row.replacement};
        return std::nullopt;
    };
    Send(CM_MCS_CMD(kUnit, code::kLockState));
    ASSERT_TRUE(Run([&] { return editor.readOuts == 1 && Idle(); }));
    Send(CM_MCS_CMD(kUnit, code::kLevels), false);
    ASSERT_TRUE(Run([&] { return editor.levels == 1 && Idle(); }));

    EXPECT_TRUE(ModelHoldsUnit());
    EXPECT_EQ(Stats().*row.counter, 1u);
    EXPECT_TRUE(editor.errors.empty());
    EXPECT_TRUE(editor.failures.empty());
}

Bytes Block(std::uint8_t n, std::uint8_t fill) {
    Bytes p(1 + unit::kBlockSize, fill);
    p[0] = n;
    return p;
}

Bytes WrongCheck(Bytes f) {
    f.back() ^= 0x5A;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Link, Tampered,
    ::testing::Values(TamperRow{"ShortLockState", code::kLockState, -1,
                                UnitFrame(code::kLockState, Bytes(6, 0)), &LinkStats::tooShort},
                      TamperRow{"ShortLevels", code::kLevels, -1, UnitFrame(code::kLevels, {1, 2, 3}),
                                &LinkStats::tooShort},
                      TamperRow{"BlockWithWrongCheckByte", code::kReadBlock, 4,
                                WrongCheck(UnitFrame(code::kSelectStored, Block(0xFF, 0))),
                                &LinkStats::damaged},
                      TamperRow{"BlockForAnotherBlock", code::kReadBlock, 6,
                                UnitFrame(code::kSelectStored, Block(5, 0)), &LinkStats::unmatched},
                      TamperRow{"NameForAnotherSlot", code::kReadName, 3,
                                UnitFrame(code::kReadName, Bytes(15, 2)), &LinkStats::unmatched},
                      TamperRow{"AcknowledgementInsteadOfTheSlotTable", code::kSlotTable, -1,
                                UnitFrame(code::kAck, {}), &LinkStats::unmatched}),
    [](const auto& info) { return std::string(info.param.name); });

// The unit answers a retransmitted frame twice, both answers arriving in one read.
TEST_F(LinkFaults, FramesQueuedBehindATwiceAnsweredFrameAllReachTheUnit) {
    far.answer = [&](const Bytes& f, int seen) -> std::optional<std::vector<Bytes>> {
        if (f[frame::kCodeAt] != code::kMute || f[frame::kPayloadAt] != 4) return std::nullopt;
        far.unit.HandleFrame(f);
        if (seen == 1) return std::vector<Bytes>{};  // late: answered together with the copy
        const Bytes ack = UnitFrame(code::kAck, {});
        return std::vector<Bytes>{ack, ack};
    };
    // Only the first mute may go unanswered: with the far end pumped by a busy test thread, a short
    // timeout would also resend frames the unit answered in time and blur the count.
    editor.session.SetLinkTimeout(400);
    for (int ch : {4, 5, 6, 7}) editor.model.SetMute(ch, true);
    ASSERT_TRUE(Run([&] { return far.Count(code::kMute) == 5 && Idle(); }));
    for (int ch : {4, 5, 6, 7})
        EXPECT_EQ(far.unit.State().current.U16(layout::kOutputMuteMask) >> (ch - 4) & 1, 1) << ch;
    EXPECT_EQ(Stats().duplicates, 1u);
    EXPECT_TRUE(editor.errors.empty());
}

// A store's name command is answered twice after its retransmission; the second acknowledgement
// must not pass for the answer to the commit that follows.
TEST_F(LinkFaults, LateDuplicateCannotAdvanceAChain) {
    editor.replies.currentPreset = 3;
    far.answer = [&](const Bytes& f, int seen) -> std::optional<std::vector<Bytes>> {
        if (f[frame::kCodeAt] == code::kStore) return std::vector<Bytes>{};  // the commit stays unanswered
        if (f[frame::kCodeAt] != code::kPresetName) return std::nullopt;
        if (seen == 1) return std::vector<Bytes>{};
        const Bytes ack = UnitFrame(code::kAck, {});
        return std::vector<Bytes>{ack, ack};
    };
    editor.replies.pendingStep = PendingStep::StoreNameSent;
    Send(CM_MCS_PRESETNAME(kUnit, PadPresetName("Live")));
    ASSERT_TRUE(Run([&] { return far.Count(code::kStore) >= 1; }));
    RunFor(50);
    EXPECT_EQ(editor.replies.pendingStep, PendingStep::StoreCommitted);
    EXPECT_EQ(std::count(editor.log.begin(), editor.log.end(), "close"), 0);
}

TEST_F(LinkFaults, ErrorPostedBeforeCloseIsNotHeardAfterIt) {
    far.answer = [](const Bytes&, int) { return std::optional<std::vector<Bytes>>(std::vector<Bytes>{}); };
    editor.session.SetLinkRetries(0);
    editor.session.SetLinkTimeout(20);
    Send(CM_MCS_CMD(kUnit, code::kHello));
    // The owner is busy elsewhere while the worker reports the silence, then closes the link.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    editor.session.CloseEngine();
    RunFor(100);
    EXPECT_TRUE(editor.errors.empty());
}

}  // namespace

namespace {

// The session hears its engines through one owner; an error of an engine it has already closed
// belongs to a link that is gone and must not break the one that replaced it.
TEST(LinkSessionErrors, ClosedEnginesLateErrorIsNotPassedOn) {
    sim::SharedUnit unit;
    TestOwner owner;
    LinkSession session(&owner, &owner);
    LinkOwner* reportsTo = nullptr;
    const LinkSession::PortOpener open = sim::InProcessOpener(unit);
    session.SetPortOpener([&](const std::string& port, QObject* ctx, LinkOwner* o, std::uint8_t id) {
        reportsTo = o;
        return open(port, ctx, o, id);
    });
    ASSERT_TRUE(session.OpenSerial(sim::kInProcessPort));
    const std::uint64_t first = session.Engine()->Id();
    ASSERT_TRUE(session.OpenSerial(sim::kInProcessPort));  // closes the first engine
    ASSERT_NE(reportsTo, nullptr);

    reportsTo->OnEngineError(first, kLinkWorkerStuck, 0);
    EXPECT_TRUE(owner.errors.empty());
    reportsTo->OnEngineError(session.Engine()->Id(), kLinkNoReply, 1);
    EXPECT_EQ(owner.errors, (std::vector<std::pair<int, int>>{{kLinkNoReply, 1}}));
}

}  // namespace

namespace {

// Until a unit has been read, the session lets through only what finds, unlocks and reads it,
// whichever part of the editor sends; closing the link lifts the hold for the next one.
TEST(LinkSessionHold, HeldSessionSendsOnlyTheReadOutAndClosingLiftsIt) {
    sim::SharedUnit unit;
    TestOwner owner;
    LinkSession session(&owner, &owner);
    session.SetPortOpener(sim::InProcessOpener(unit));
    ASSERT_TRUE(session.OpenSerial(sim::kInProcessPort));
    session.HoldEdits(true);

    EXPECT_FALSE(session.SendCommand(CM_MCS_GAIN(kUnit, 4, 100), true));
    EXPECT_FALSE(session.SendCommand(CM_MCS_SET_LOCK(kUnit, "1234"), true));
    EXPECT_FALSE(session.SendCommand(CM_MCS_CMD(kUnit, code::kFactoryDefault), true));
    EXPECT_TRUE(session.SendCommand(CM_MCS_PASS_SUBMIT(kUnit, 0, "0000"), true));
    EXPECT_TRUE(session.SendCommand(CM_MCS_CMD(kUnit, code::kSlotTable), false));
    ASSERT_TRUE(RunUntil([&] { return unit.Snapshot().received[code::kSlotTable] == 1; }));
    const sim::SimState held = unit.Snapshot();
    EXPECT_EQ(
        held.received[code::kGain] + held.received[code::kSetLock] + held.received[code::kFactoryDefault],
        0u);

    session.HoldEdits(false);
    EXPECT_TRUE(session.SendCommand(CM_MCS_GAIN(kUnit, 4, 100), true));
    session.HoldEdits(true);
    session.CloseEngine();
    EXPECT_FALSE(session.EditsHeld());
}

}  // namespace
