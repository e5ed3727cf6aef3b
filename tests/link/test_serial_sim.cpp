// The serial engine over a real pseudo-terminal against the simulated unit.

#include <gtest/gtest.h>

#include "link/link_session.h"
#include "link_test_util.h"
#include "model/commands.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Goes into both the gain command and layout::ChannelAt, so the two have to number the channels
// alike.
constexpr int kOut2 = 5;

std::uint16_t Out2Gain(const sim::SimState& s) {
    return s.current.U16(layout::ChannelAt(kOut2) + layout::kOutGain);
}

class SerialSim : public ::testing::Test {
  protected:
    // Starts the unit with `faults` and opens the editor's side of its pty.
    void Connect(const sim::SimFaults& faults = {}) {
        QString error;
        ASSERT_TRUE(unit.Start({.pty = true}, faults, &error)) << error.toStdString();
        ASSERT_TRUE(session.OpenSerial(unit.PtyPath().toStdString()));
    }
    std::uint32_t Received(std::uint8_t code) const { return unit.Snapshot().received[code]; }
    bool Idle() const { return session.Engine() && !session.Engine()->Busy(); }

    // Members are destroyed in reverse order: the session goes before the owner it points to, and
    // the unit with its pty goes last.
    sim::SimRunner unit;
    TestOwner owner;
    LinkSession session{&owner, &owner};
};

TEST_F(SerialSim, CommandChangesTheUnitsImage) {
    Connect();
    // Rules out a start value of 300, with which the final gain check would pass even if the
    // command did nothing.
    ASSERT_NE(Out2Gain(unit.Snapshot()), 300);
    ASSERT_TRUE(session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2, 300), false));
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 1; }));
    EXPECT_EQ(LCmd(owner.frames[0]).GetCmd(), code::kAck);
    EXPECT_EQ(Out2Gain(unit.Snapshot()), 300);
    EXPECT_TRUE(owner.errors.empty());
}

TEST_F(SerialSim, RetryGetsPastAUnitThatIgnoresTheFirstAttempt) {
    Connect({.ignoreFirst = true});
    session.SetLinkTimeout(100);
    session.SetLinkRetries(1);
    session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2, 123), false);
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 1 || !owner.errors.empty(); }));
    EXPECT_TRUE(owner.errors.empty());
    // The ignored attempt counts as received too: one ignored frame and one retransmission make 2.
    EXPECT_EQ(Received(code::kGain), 2u);
    EXPECT_EQ(Out2Gain(unit.Snapshot()), 123);
}

TEST_F(SerialSim, SilentUnitGivesErrorZeroAfterTheRetriesRunOut) {
    Connect({.silent = true});
    constexpr int kRetries = 2;
    session.SetLinkTimeout(50);
    session.SetLinkRetries(kRetries);
    // A non-zero address lets the check below tell the error code, 0, from the address reported
    // with it, 9.
    ASSERT_TRUE(session.SetDeviceId(9));
    session.SendCommand(CM_MCS_CMD(session.DeviceId(), code::kHello), true);
    ASSERT_TRUE(RunUntil([&] { return !owner.errors.empty(); }));
    EXPECT_EQ(owner.errors[0], std::make_pair(0, 9));
    EXPECT_EQ(Received(code::kHello), static_cast<std::uint32_t>(kRetries + 1));
    // The report repeats while the unit stays silent, and nothing more is written.
    ASSERT_TRUE(RunUntil([&] { return owner.errors.size() == 2; }));
    EXPECT_EQ(Received(code::kHello), static_cast<std::uint32_t>(kRetries + 1));
    EXPECT_TRUE(owner.frames.empty());
}

TEST_F(SerialSim, RepliesDribbledByteByByteAreAssembled) {
    Connect({.paceBaud = 2400});  // about 4 ms between bytes: the engine reads them one at a time
    // The identity reply has 12 payload bytes and 9 others, 21 in all. That takes about 88 ms at
    // this pace, well inside the time-out.
    session.SetLinkTimeout(1000);
    for (std::uint8_t c : {code::kHello, code::kIdentity, code::kLockState})
        session.SendCommand(CM_MCS_CMD(session.DeviceId(), c), true);
    ASSERT_TRUE(RunUntil([&] { return owner.frames.size() == 3; }));
    EXPECT_EQ(LCmd(owner.frames[0]).GetCmd(), code::kHello);
    const LCmd identity(owner.frames[1]);
    EXPECT_EQ(identity.GetCmd(), code::kIdentity);
    EXPECT_EQ(std::string(identity.GetData().begin(), identity.GetData().end()), "TESSALY V010");
    EXPECT_EQ(LCmd(owner.frames[2]).GetCmd(), code::kLockState);
    EXPECT_TRUE(owner.errors.empty());
}

TEST_F(SerialSim, ThousandGainEditsAtWireSpeedLeaveTheLastValueInFewFrames) {
    Connect({.paceBaud = 115200});
    session.SetLinkTimeout(1000);
    // A keep-alive poll would bring an answer of its own, and the frames delivered would then
    // outnumber the gains sent.
    session.SetPollSuspended(true);
    constexpr int kEdits = 1000;
    std::uint16_t last = 0;
    for (int i = 0; i < kEdits; ++i) {
        // Cycles through 0 to 400; the last edit, i = 999, gives 999 - 802 = 197.
        last = static_cast<std::uint16_t>(i % 401);
        // With append false an edit may replace one still waiting, which is how a thousand edits
        // can end up as fewer than 250 frames.
        session.SendCommand(CM_MCS_GAIN(session.DeviceId(), kOut2, last), false);
        QCoreApplication::processEvents();  // replies are handled between edits, as during a drag
    }
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(Out2Gain(unit.Snapshot()), last);
    const std::uint32_t sent = Received(code::kGain);
    EXPECT_LT(sent, kEdits / 4u);
    EXPECT_EQ(owner.frames.size(), sent);
    RecordProperty("gain_frames_sent", static_cast<int>(sent));
}

}  // namespace
