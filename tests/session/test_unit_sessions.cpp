// UnitSession with no window: two sessions in one process, each on its own simulated unit (one on
// a pseudo-terminal, one on the network over loopback), each connected by its direct connect and
// read; and the verbs a headless caller needs most: the unlock and the refusal of a unit.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "link/net_channels.h"
#include "protocol/codes.h"
#include "session/unit_session.h"
#include "sim/sim_runner.h"
#include "tests/support/wait_for.h"

using namespace tessaly;

namespace {

// Upper bound for connecting and reading a whole unit; the waits end as soon as their condition
// holds.
constexpr int kReadyWaitMs = 20000;
// Loopback only, on an address no other test uses (the unit's ports are fixed); discovery is
// never sent.
constexpr Ipv4 kNetUnit{127, 0, 0, 81};

// What a session told, in order.
struct Told final : SessionObserver {
    // The stage is recorded before the hook runs, so the order in stages holds even when the hook
    // drives the session on from inside the notification.
    void StageChanged(SessionStage stage) override {
        stages.push_back(stage);
        if (onStage) onStage(stage);
    }
    void UnlockWanted() override { ++unlockWanted; }
    void UnitRefused(std::string_view key, const QString& identity) override {
        // The key arrives as a view that owns nothing, so it is copied into a string that can be
        // checked after the call.
        refused.emplace_back(key);
        refusedIdentity = identity;
    }
    void UnlockRefused() override { ++unlockRefused; }
    void Unlocked() override { ++unlocked; }
    void UnitRead() override { ++unitReads; }
    void LinkError(int code, int) override { linkErrors.push_back(code); }

    // Optional hook, skipped while empty. A test sets it to act at the moment a stage is
    // announced.
    std::function<void(SessionStage)> onStage;
    std::vector<SessionStage> stages;
    int unlockWanted = 0;
    std::vector<std::string> refused;
    QString refusedIdentity;
    int unlockRefused = 0;
    int unlocked = 0;
    int unitReads = 0;
    std::vector<int> linkErrors;
};

// Here outputs count from 0, while the model's SetGain takes a channel number in which the four
// inputs come first: output 0 is channel 4.
std::uint16_t OutGain(const PresetImage& p, int out) {
    return p.U16(layout::OutputAt(out) + layout::kOutGain);
}

// The comparison starts at the preset name and leaves out the stored mark before it. The unit's
// image is copied once, so both iterators belong to the same object while the simulator keeps
// running.
bool ModelHoldsUnit(UnitSession& s, const sim::SimRunner& unit) {
    const PresetImage now = unit.Snapshot().current;
    return std::equal(now.bytes().begin() + layout::kPresetName, now.bytes().begin() + layout::kImageSize,
                      s.Model().image.bytes().begin() + layout::kPresetName);
}

// A fatal assertion returns from this helper alone, not from the test. Callers therefore wrap it
// in ASSERT_NO_FATAL_FAILURE, without which they would go on with a unit that never started.
void StartSerial(sim::SimRunner& unit, const sim::SimFaults& faults = {}) {
    QString error;
    ASSERT_TRUE(unit.Start({.pty = true}, faults, &error)) << error.toStdString();
}

TEST(UnitSessions, TwoSessionsSideBySideEachEditOnlyTheirOwnUnitWithTheirOwnHistory) {
    sim::SimRunner serialUnit, netUnit;
    ASSERT_NO_FATAL_FAILURE(StartSerial(serialUnit));
    QString error;
    ASSERT_TRUE(
        netUnit.Start({.tcpPort = kUnitTcpPort, .udpPort = kUnitUdpPort, .address = kNetUnit}, {}, &error))
        << error.toStdString();
    // The two units get different gains, 100 and 300, before anyone connects. The values read back
    // then show which unit a session has really read.
    serialUnit.Edit(
        [](sim::SimUnit& u) { u.State().current.SetU16(layout::OutputAt(0) + layout::kOutGain, 100); });
    netUnit.Edit(
        [](sim::SimUnit& u) { u.State().current.SetU16(layout::OutputAt(0) + layout::kOutGain, 300); });

    UnitSession a, b;
    Told toldA, toldB;
    // Observers are attached before connecting so that the first stage changes are recorded too.
    a.AddObserver(&toldA);
    b.AddObserver(&toldB);
    ASSERT_TRUE(a.ConnectSerial(serialUnit.PtyPath()));
    ASSERT_TRUE(b.ConnectNetwork(kNetUnit));
    WAIT_FOR(a.Stage() == SessionStage::Ready && b.Stage() == SessionStage::Ready, kReadyWaitMs);
    EXPECT_EQ(a.CurrentLink(), ActiveLink::Serial);
    EXPECT_EQ(b.CurrentLink(), ActiveLink::Network);
    EXPECT_EQ(toldA.stages.back(), SessionStage::Ready);
    EXPECT_EQ(toldB.stages.back(), SessionStage::Ready);
    // Exactly one completed read per connection; a second one would mean the session had started
    // its reading over.
    EXPECT_EQ(toldA.unitReads, 1);
    EXPECT_EQ(toldB.unitReads, 1);
    EXPECT_TRUE(ModelHoldsUnit(a, serialUnit));
    EXPECT_TRUE(ModelHoldsUnit(b, netUnit));
    EXPECT_EQ(OutGain(a.Model().image, 0), 100);
    EXPECT_EQ(OutGain(b.Model().image, 0), 300);

    // An edit through one session's model reaches its unit only.
    const unsigned netGains = netUnit.Snapshot().received[code::kGain];
    a.Model().SetGain(4, 222);
    WAIT_FOR(OutGain(serialUnit.Snapshot().current, 0) == 222, 5000);
    // The edit has arrived at its own unit by now. The extra 200 ms give a misdirected command
    // time to show up at the other one before its count is compared.
    QTest::qWait(200);
    EXPECT_EQ(netUnit.Snapshot().received[code::kGain], netGains);
    const unsigned serialGains = serialUnit.Snapshot().received[code::kGain];
    // Channel 5 is the second output, a different one from the edit in the first session, so a
    // mix-up between the sessions would show in either unit.
    b.Model().SetGain(5, 111);
    WAIT_FOR(OutGain(netUnit.Snapshot().current, 1) == 111, 5000);
    QTest::qWait(200);
    EXPECT_EQ(serialUnit.Snapshot().received[code::kGain], serialGains);
    EXPECT_EQ(OutGain(netUnit.Snapshot().current, 0), 300);
    EXPECT_EQ(OutGain(serialUnit.Snapshot().current, 1), OutGain(a.Model().image, 1));
    EXPECT_EQ(OutGain(b.Model().image, 0), 300);
    const unsigned netGainsAfterEdit = netUnit.Snapshot().received[code::kGain];

    // Each session keeps its own history: taking back one's edit leaves the other's in place.
    EXPECT_EQ(a.Model().History().UndoCount(), 1u);
    EXPECT_EQ(b.Model().History().UndoCount(), 1u);
    // Undo must also reach the unit: its gain goes back from 222 to the 100 it held before
    // connecting, not just the value in the model.
    ASSERT_TRUE(a.Model().Undo());
    WAIT_FOR(OutGain(serialUnit.Snapshot().current, 0) == 100, 5000);
    EXPECT_FALSE(a.Model().History().CanUndo());
    EXPECT_EQ(b.Model().History().UndoCount(), 1u);
    // A redo entry here would mean that the undo in the first session had touched this history.
    EXPECT_FALSE(b.Model().History().CanRedo());
    QTest::qWait(200);
    EXPECT_EQ(OutGain(netUnit.Snapshot().current, 1), 111);
    EXPECT_EQ(netUnit.Snapshot().received[code::kGain], netGainsAfterEdit);
    EXPECT_TRUE(toldA.linkErrors.empty());
    EXPECT_TRUE(toldB.linkErrors.empty());

    a.Disconnect();
    b.Disconnect();
    EXPECT_EQ(a.Stage(), SessionStage::Offline);
    EXPECT_EQ(b.Stage(), SessionStage::Offline);
}

TEST(UnitSessions, LockedUnitIsReadOnlyOnceItsPasswordIsTaken) {
    sim::SimRunner unit;
    ASSERT_NO_FATAL_FAILURE(StartSerial(unit, {.locked = true}));
    UnitSession s;
    Told told;
    s.AddObserver(&told);
    ASSERT_TRUE(s.ConnectSerial(unit.PtyPath()));
    WAIT_FOR(s.Stage() == SessionStage::Locked, kReadyWaitMs);
    // Reading a unit includes asking for the slot table, so a count of zero shows that the read
    // has not begun while the unit is locked.
    EXPECT_EQ(unit.Snapshot().received[code::kSlotTable], 0u);

    // A wrong password is reported through UnlockRefused and leaves the session in the locked
    // stage, from which another attempt can be made.
    s.Unlock("1234");
    WAIT_FOR(told.unlockRefused == 1, 5000);
    EXPECT_EQ(s.Stage(), SessionStage::Locked);
    EXPECT_EQ(unit.Snapshot().received[code::kSlotTable], 0u);

    s.Unlock("0000");
    WAIT_FOR(s.Stage() == SessionStage::Ready, kReadyWaitMs);
    EXPECT_EQ(told.unlocked, 1);
    EXPECT_EQ(told.unlockRefused, 1);
    // One submission for the wrong password and one for the right one; a session that repeated
    // either by itself would raise the count.
    EXPECT_EQ(unit.Snapshot().received[code::kPassSubmit], 2u);
    EXPECT_TRUE(ModelHoldsUnit(s, unit));
    EXPECT_TRUE(told.linkErrors.empty());
}

// A caller without a dialog gives the password as soon as the session reaches the locked stage;
// it is not asked for it again once the dialog's delay has passed.
TEST(UnitSessions, PasswordGivenAtTheLockedStageIsNotAskedForAgain) {
    sim::SimRunner unit;
    ASSERT_NO_FATAL_FAILURE(StartSerial(unit, {.locked = true}));
    UnitSession s;
    Told told;
    // The hook calls Unlock while StageChanged is still running, so the session has to accept the
    // password from within its own notification.
    told.onStage = [&](SessionStage stage) {
        if (stage == SessionStage::Locked) s.Unlock("0000");
    };
    s.AddObserver(&told);
    ASSERT_TRUE(s.ConnectSerial(unit.PtyPath()));
    WAIT_FOR(s.Stage() == SessionStage::Ready, kReadyWaitMs);
    // Waits past the delay with 200 ms to spare, since a request for the password that was still
    // pending would arrive only then.
    QTest::qWait(kUnlockDelayMs + 200);
    EXPECT_EQ(told.unlocked, 1);
    EXPECT_EQ(told.unlockWanted, 0);
    EXPECT_EQ(unit.Snapshot().received[code::kPassSubmit], 1u);
}

// The two identities differ from the accepted one in the name and in the version, and each has its
// own message key.
TEST(UnitSessions, UnitOfAnotherProductOrVersionIsRefusedAndNothingIsRead) {
    const struct {
        const char* identity;
        const char* key;
    } rows[] = {
        {"XESSALY V010", "SID_INFO_ERROR_UNIT"},
        {"TESSALY V011", "SID_INFO_ERROR_VERSION"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.identity);
        sim::SimRunner unit;
        ASSERT_NO_FATAL_FAILURE(StartSerial(unit, {.identity = r.identity}));
        UnitSession s;
        Told told;
        s.AddObserver(&told);
        ASSERT_TRUE(s.ConnectSerial(unit.PtyPath()));
        WAIT_FOR(!told.refused.empty(), kReadyWaitMs);
        // Comparing with a one-element vector checks the key and also that the refusal was
        // reported just once.
        EXPECT_EQ(told.refused, std::vector<std::string>{r.key});
        EXPECT_EQ(told.refusedIdentity, r.identity);
        // The refused unit is let go.
        WAIT_FOR(!s.Link().HasEngine(), 5000);
        EXPECT_EQ(s.Stage(), SessionStage::Offline);
        // Neither Locked nor Ready may have been passed through on the way, even briefly, which
        // the final stage alone would not show.
        for (SessionStage stage : told.stages)
            EXPECT_TRUE(stage == SessionStage::Connecting || stage == SessionStage::Offline)
                << static_cast<int>(stage);
        EXPECT_EQ(unit.Snapshot().received[code::kLockState], 0u);
        EXPECT_EQ(told.unitReads, 0);
    }
}

}  // namespace
