// Whole exchanges between the reply handler and the simulated unit, in process: each command the
// handler sends is framed, handed to the unit, and the unit's reply is handed back, one frame at
// a time as the link does.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "reply_test_host.h"
#include "sim/sim_unit.h"

namespace tessaly {
namespace {

using reply_test::FakeReplyHost;
using reply_test::kA;
using reply_test::kC;
using reply_test::kUnitId;
using reply_test::Tx;

// Replaces each zero byte with a space and keeps the length, the form in which the handler holds
// names: "Zero\0Byte" with five zeros after it becomes "Zero Byte" and five spaces.
std::string NameOf(const std::string& raw) {
    std::string s = raw;
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

// The unit with three stored presets and a random current program, and an editor that has not read it.
struct Link {
    Link() {
        sim::SimState& s = unit.State();
        s.deviceId = kUnitId;
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 rng(11);
        for (auto& b : s.current.bytes()) b = static_cast<std::uint8_t>(rng());
        for (int slot : {0, 5, 29}) {
            PresetImage& img = s.stored[slot];
            for (auto& b : img.bytes()) b = static_cast<std::uint8_t>(rng());
            // Must follow the random fill, which would otherwise leave a random value in the mark.
            img.SetU8(layout::kStoredMark, 0xFF);
            // The explicit length keeps the embedded zeros; built from the bare literal, the
            // string would end at the first one and hold just "Zero".
            const std::string name = slot == 5 ? std::string("Zero\0Byte\0\0\0\0\0", 14)
                                               : "Preset " + std::to_string(slot) + "      ";
            std::copy_n(name.begin(), layout::kPresetNameLen,
                        img.Field(layout::kPresetName, layout::kPresetNameLen).begin());
        }
        s.currentPreset = 6;
        s.digitalInput = true;
        // Two known values where the unit's image has random ones. Reading the program leaves
        // bytes 0 and 1 of the model alone, so ExpectModelHoldsUnit looks for exactly these
        // afterwards.
        model.image.SetU8(0, 0x5A);
        model.image.SetU8(1, 0xA5);
    }

    // Sends cmd as the window would, then runs the link until nothing is left to send.
    void Start(const LCmd& cmd, bool append = kA) {
        host.SendCommand(cmd, append);
        Run();
    }
    // Handling a reply may append further commands to host.sent, so the size is read again on each
    // pass. next_ outlives the call, and a later Start goes on with the new commands only. A full
    // connection takes 43 exchanges, far below the guard of 1000, which turns an endless chain
    // into a failure. A failed ASSERT leaves only this function; the calling test continues.
    void Run() {
        for (int guard = 0; next_ < host.sent.size(); ++guard) {
            ASSERT_LT(guard, 1000) << "the exchange does not end";
            const auto reply = unit.HandleFrame(host.sent[next_++].frame);
            ASSERT_TRUE(reply.has_value()) << "the unit left a command unanswered";
            handler.OnFrameReceived(*reply);
        }
    }
    std::vector<std::string> SentSince(std::size_t from) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < host.sent.size(); ++i)
            out.push_back(Tx(host.sent[i].code, host.sent[i].data, host.sent[i].append));
        return out;
    }
    // What the connection read-out sends after the unit's slot table was asked for.
    static std::vector<std::string> ReadOut() {
        // With 30 slots and nine blocks this makes 1 + 30 + 9 + 1 = 41 commands. The order
        // matters, as each request is triggered by the reply to the one before.
        std::vector<std::string> want{Tx(20)};
        for (int k = 0; k < kPresetSlots; ++k) want.push_back(Tx(41, {static_cast<std::uint8_t>(k)}));
        for (int n = 0; n < kBlockCount; ++n) want.push_back(Tx(39, {static_cast<std::uint8_t>(n)}));
        want.push_back(Tx(18, {}, kC));
        return want;
    }
    void ExpectModelHoldsUnit() {
        const sim::SimState& s = unit.State();
        EXPECT_EQ(model.image.U8(0), 0x5A);
        EXPECT_EQ(model.image.U8(1), 0xA5);
        // Compared from byte 2 on, since the first two bytes are the model's own and differ from
        // the unit's.
        EXPECT_TRUE(std::equal(s.current.bytes().begin() + 2, s.current.bytes().end(),
                               model.image.bytes().begin() + 2));
        for (int k = 0; k < kPresetSlots; ++k) {
            EXPECT_EQ(model.slotUsed[k] == 1, s.SlotUsed(k)) << k;
            EXPECT_EQ(handler.presetNames[k], NameOf(s.StoredName(k))) << k;
        }
        EXPECT_EQ(handler.currentPreset, s.currentPreset);
        // Being the last entry, it also shows that nothing was logged after the read-out ended.
        EXPECT_EQ(host.log.back(), "online");
    }

    // Declaration order is construction order: model takes the address of host, and handler refers
    // to both, so host has to come first and handler after model.
    sim::SimUnit unit;
    FakeReplyHost host;
    LUnitControl model{&host};
    ReplyHandler handler{model, host, host};
    std::size_t next_ = 0;
};

// Link is a base so that test bodies can use its members directly; gtest builds a new one for each
// test.
class ReplyChainTest : public ::testing::Test, public Link {};

TEST_F(ReplyChainTest, ConnectionReadsTheWholeUnit) {
    Start(CM_MCS_CMD(kUnitId, code::kLockState));

    std::vector<std::string> want{Tx(44), Tx(34, {}, kC)};
    for (const auto& t : ReadOut()) want.push_back(t);
    EXPECT_EQ(SentSince(0), want);
    EXPECT_EQ(handler.DigitalInputOption, 1);
    EXPECT_EQ(handler.presetNames[5], "Zero Byte     ");
    ExpectModelHoldsUnit();
}

TEST_F(ReplyChainTest, LockedUnitIsReadOnlyAfterUnlock) {
    unit.State().locked = true;
    Start(CM_MCS_CMD(kUnitId, code::kLockState));
    EXPECT_EQ(SentSince(0), (std::vector<std::string>{Tx(44)}));
    EXPECT_EQ(host.log.back(), "unlock timer");

    // The unlock dialog's part: the password, and after its acceptance the slot table request.
    Start(CM_MCS_PASS_SUBMIT(kUnitId, 0, "0000"));
    EXPECT_EQ(host.log.back(), "unlock 1");
    // Taken after the password exchange, so that the comparison below starts with the slot table
    // request.
    const std::size_t from = host.sent.size();
    Start(CM_MCS_CMD(kUnitId, code::kSlotTable), kC);

    std::vector<std::string> want{Tx(34, {}, kC)};
    for (const auto& t : ReadOut()) want.push_back(t);
    EXPECT_EQ(SentSince(from), want);
    ExpectModelHoldsUnit();
}

TEST(ReplyChain, ExchangesEndWithModelAndUnitAgreeing) {
    // One exchange: prepare puts the handler in the state the window would have set, first builds
    // the opening command, and check looks at the outcome once the link has gone quiet.
    struct Row {
        const char* what;
        std::function<void(ReplyHandler&)> prepare;
        std::function<LCmd()> first;
        std::function<void(Link&)> check;
    };
    const Row rows[] = {
        {"recall U06",
         [](ReplyHandler& h) {
             h.pendingStep = PendingStep::RecallSent;
             h.currentPreset = 6;
         },
         [] { return CM_MCS_CMD(kUnitId, code::kRecall, 6); },
         [](Link& t) {
             // Preset numbers count from 1 and slots from 0, so U06 is stored[5].
             EXPECT_TRUE(std::equal(t.unit.State().stored[5].bytes().begin() + 2,
                                    t.unit.State().stored[5].bytes().end(),
                                    t.model.image.bytes().begin() + 2));
             EXPECT_EQ(t.host.log.back(), "online");
         }},
        {"store U04",
         [](ReplyHandler& h) {
             // Two acknowledgements drive this chain: the one for the name sends the store command
             // for currentPreset, the one for the store ends it. Slot 3 is not among the slots
             // filled by Link, so its being used afterwards comes from this exchange.
             h.pendingStep = PendingStep::StoreNameSent;
             h.currentPreset = 4;
         },
         [] { return CM_MCS_PRESETNAME(kUnitId, PadPresetName("Live")); },
         [](Link& t) {
             EXPECT_TRUE(t.unit.State().SlotUsed(3));
             EXPECT_EQ(t.unit.State().StoredName(3), "Live          ");
             EXPECT_EQ(t.unit.State().currentPreset, 4);
             EXPECT_EQ(t.host.log.back(), "poll");
         }},
        {"factory default", [](ReplyHandler& h) { h.pendingStep = PendingStep::FactorySent; },
         [] { return CM_MCS_CMD(kUnitId, code::kFactoryDefault); },
         [](Link& t) {
             // The acknowledgement makes the handler read everything again, so the model ends with
             // the default image and no used slots.
             const PresetImage factory = PresetImage::Default();
             EXPECT_TRUE(std::equal(factory.bytes().begin() + 2, factory.bytes().end(),
                                    t.model.image.bytes().begin() + 2));
             EXPECT_EQ(std::count(t.model.slotUsed.begin(), t.model.slotUsed.end(), 1), 0);
             EXPECT_EQ(t.host.log.back(), "online");
         }},
        {"channel copy", [](ReplyHandler& h) { h.pendingStep = PendingStep::CopySent; },
         [] { return CM_MCS_CMD(kUnitId, code::kCopyChannel, 4, 6); },
         [](Link& t) { t.ExpectModelHoldsUnit(); }},
        {"upload of U30", [](ReplyHandler& h) { h.uploadSlot = 30; },
         [] { return CM_MCS_READ_EEPROM(kUnitId, 0, kEepromHeaderSize); },
         [](Link& t) {
             // The header reply selects the preset, that acknowledgement asks for block 0, and the
             // last block files the image. Here the whole image must match, bytes 0 and 1
             // included.
             EXPECT_EQ(t.model.eepromHeader, t.unit.State().eepromHeader);
             EXPECT_EQ(t.model.stored[29].slot, 30);
             EXPECT_EQ(t.model.stored[29].image, t.unit.State().stored[29]);
             EXPECT_EQ(t.host.log.back(), "upload next");
         }},
        {"download header",
         [](ReplyHandler& h) {
             // Any acknowledged command can set this step going, so the check concerns only the
             // header write that follows. Consecutive values from 90 up would reveal a header
             // written one place off.
             h.pendingStep = PendingStep::DownloadStarted;
             for (std::size_t i = 0; i < h.downloadHeader.size(); ++i)
                 h.downloadHeader[i] = static_cast<std::uint8_t>(90 + i);
         },
         [] { return CM_MCS_CMD(kUnitId, code::kFactoryDefault); },
         [](Link& t) {
             const auto& unitHeader = t.unit.State().eepromHeader;
             // The write starts at header byte 1, so byte 0 of the unit keeps its own value.
             EXPECT_NE(unitHeader[0], t.handler.downloadHeader[0]);
             EXPECT_TRUE(
                 std::equal(unitHeader.begin() + 1, unitHeader.end(), t.handler.downloadHeader.begin() + 1));
             EXPECT_EQ(t.host.log.back(), "next preset");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new link for each row keeps one exchange from leaving presets or a pending step to the
        // next.
        Link link;
        r.prepare(link.handler);
        link.Start(r.first());
        r.check(link);
    }
}

}  // namespace
}  // namespace tessaly
