/*
 * Drives the simulated unit directly, without a link: a test builds a frame as the editor would,
 * hands it to HandleFrame and checks the reply, the unit's state, or both. Commands change the
 * current program, the stored slots or the settings, and later queries must show the change.
 * Further tests decode the level replies and switch on faults. Order matters within a test,
 * because its commands work on the same unit and build on the state that earlier ones left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "protocol/codes.h"
#include "sim/sim_unit.h"
#include "sim_test_util.h"

using namespace tessaly;
using namespace tessaly::sim;
using tessaly::sim::testing::EditorFrame;
using tessaly::sim::testing::Text;

namespace {

class SimUnitTest : public ::testing::Test {
  protected:
    // Sends one frame and returns the parsed reply, if any.
    std::optional<LCmd> Send(std::uint8_t code, const Bytes& payload = {}, std::uint8_t dst = 1) {
        // An empty result means that the unit stayed silent, which several tests expect. Callers
        // that use the result with -> directly rely on an answer being there.
        const auto reply = unit.HandleFrame(EditorFrame(code, payload, dst));
        if (!reply) return std::nullopt;
        return LCmd(*reply);
    }
    // Sends and expects a bare acknowledgement.
    void Ack(std::uint8_t code, const Bytes& payload = {}) {
        // A fatal failure here ends this helper but not the calling test, so the code is printed
        // to tell which step went wrong.
        const auto r = Send(code, payload);
        ASSERT_TRUE(r) << "code " << int(code);
        EXPECT_EQ(r->GetCmd(), code::kAck) << "code " << int(code);
        EXPECT_TRUE(r->GetData().empty());
    }
    // Returns a reference to the live program, not a copy, so it shows the effect of later
    // commands. A test that needs the earlier state must copy it.
    const PresetImage& Image() const { return unit.State().current; }
    // The current program read back with nine block requests, as the editor reads it.
    Bytes ReadBlocks(std::uint8_t request, std::uint8_t replyCode) {
        Bytes all;
        for (std::uint8_t n = 0; n < kBlockCount; ++n) {
            // Nine blocks of 50 bytes make 450, more than the 430-byte image, so the result ends
            // in 20 bytes of padding.
            const auto r = Send(request, {n});
            EXPECT_TRUE(r && r->GetCmd() == replyCode && r->GetData().size() == 1 + kBlockSize);
            // Leaves early on a missing or short reply, so that the lines below never index into
            // data that is not there. The caller then sees too few bytes.
            if (!r || r->GetData().size() != 1 + kBlockSize) return all;
            EXPECT_EQ(r->GetData()[0], n);
            // The first byte of a reply is the block number and does not belong to the image.
            all.insert(all.end(), r->GetData().begin() + 1, r->GetData().end());
        }
        return all;
    }

    SimUnit unit;
};

// from + n must not pass the end of the image, as there is no range check.
Bytes ImageBytes(const PresetImage& img, std::size_t from, std::size_t n) {
    return Bytes(img.bytes().begin() + static_cast<std::ptrdiff_t>(from),
                 img.bytes().begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST_F(SimUnitTest, AckAndHelloRepliesAreExactFrames) {
    EXPECT_EQ(unit.HandleFrame(EditorFrame(code::kPoll)),
              (Bytes{0x10, 0x02, 0x01, 0x00, 0x01, 0x01, 0x10, 0x03, 0x00}));
    EXPECT_EQ(unit.HandleFrame(EditorFrame(code::kHello)),
              (Bytes{0x10, 0x02, 0x01, 0x00, 0x01, 0x10, 0x10, 0x03, 0x11}));
}

// Each parameter command writes exactly its fields of the current program and is acknowledged.
struct ParamCase {
    // One command and the image bytes it must leave behind. An empty field list means that the
    // command is acknowledged but nothing may change.
    const char* name;
    std::uint8_t code;
    Bytes payload;
    std::vector<std::pair<std::size_t, Bytes>> fields;  // image offset, bytes expected there
};

class ParameterCommand : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParameterCommand, WritesItsFieldsOnly) {
    const ParamCase& c = GetParam();
    SimUnit unit;
    const auto reply = unit.HandleFrame(EditorFrame(c.code, c.payload));
    ASSERT_TRUE(reply);
    EXPECT_EQ(LCmd(*reply).GetCmd(), code::kAck);

    // The expected image is the default program with the listed fields laid over it. Comparing
    // byte by byte over the whole image also catches a write outside the command's own fields, and
    // the index printed on failure tells where.
    PresetImage expected = PresetImage::Default();
    for (const auto& [off, bytes] : c.fields) std::ranges::copy(bytes, expected.bytes().begin() + off);
    const PresetImage& got = unit.State().current;
    for (std::size_t i = 0; i < layout::kImageSize; ++i)
        EXPECT_EQ(got.U8(i), expected.U8(i)) << "image byte " << i;
}

// Channel names are 8 bytes filled with zeros, while the preset name below is 14 characters filled
// with spaces.
const Bytes kMainName = Text("Main", 8);
const Bytes kLiveName = Text("Live          ", 14);

// Offsets are built from 16 + 24 per input and 112 + 74 per output. Channel flags are bits: muting
// InC sets bit 2, which is 0x04. Output bands take 6 bytes from offset 16, so band 2 of Out3 is at
// 112 + 148 + 16 + 12. The low-pass case expects {0x2C, 0x01, 0, 7}: its frequency, the untouched
// high-pass slope, then its own slope.
INSTANTIATE_TEST_SUITE_P(
    Sim, ParameterCommand,
    ::testing::Values(
        ParamCase{"GainInB", code::kGain, {1, 0x2C, 0x01}, {{16 + 24 + 18, {0x2C, 0x01}}}},
        ParamCase{"GainOut4", code::kGain, {7, 0x90, 0x01}, {{112 + 74 * 3 + 66, {0x90, 0x01}}}},
        ParamCase{"MuteInC", code::kMute, {2, 1}, {{408, {0x04, 0x00}}}},
        ParamCase{"MuteOut2", code::kMute, {5, 1}, {{410, {0x02, 0x00}}}},
        ParamCase{"PolarityOut1", code::kPolarity, {4, 1}, {{112 + 68, {1, 0}}}},
        ParamCase{"CompOut1",
                  code::kComp,
                  {4, 15, 3, 0x10, 0, 0x20, 0, 0x30, 0},
                  {{112 + 58, {15, 3, 0x10, 0, 0x20, 0, 0x30, 0}}}},
        // Crossover fields run freq lo/hi of both filters, then both slopes; the other filter stays.
        ParamCase{"LowPassOut3", code::kLowPass, {6, 0x2C, 0x01, 7}, {{112 + 148 + 12, {0x2C, 0x01, 0, 7}}}},
        ParamCase{"HighPassOut2",
                  code::kHighPass,
                  {5, 0x64, 0x00, 3},
                  {{112 + 74 + 10, {0x64, 0x00, 0x2C, 0x01, 3, 0}}}},
        ParamCase{"PeqOut3Band2Bypassed",
                  code::kPeq,
                  {6, 2, 0x96, 0, 0x76, 0, 0x19, 1, 1},
                  {{112 + 148 + 16 + 12, {0x96, 0, 0x76, 0, 0x19, 1}}, {412 + 4, {0x04, 0x00}}}},
        ParamCase{"DelayOut4", code::kDelay, {7, 0x24, 0x75}, {{112 + 222 + 70, {0x24, 0x75}}}},
        ParamCase{"WorkMode", code::kWorkMode, {3, 17}, {{420, {3, 0, 17, 0}}}},
        ParamCase{"MatrixOut4", code::kMatrix, {7, 0x09}, {{112 + 222 + 8, {0x09, 0x00}}}},
        ParamCase{"LinkInA", code::kLink, {0, 0x03}, {{16 + 22, {0x03, 0x00}}}},
        ParamCase{"EqBypassOut2", code::kEqBypass, {5, 1}, {{428, {0x02, 0x00}}}},
        ParamCase{"ChannelNameOut1",
                  code::kChannelName,
                  Bytes{4, 'M', 'a', 'i', 'n', 0, 0, 0, 0},
                  {{112, kMainName}}},
        ParamCase{"GateInB",
                  code::kGate,
                  {1, 0x31, 0, 0xF3, 1, 0x63, 0, 0x10, 0},
                  {{16 + 24 + 10, {0x31, 0, 0xF3, 1, 0x63, 0, 0x10, 0}}}},
        ParamCase{"InputSourceInD", code::kInputSource, {3, 1}, {{16 + 72 + 8, {1, 0}}}},
        ParamCase{"DelayUnit", code::kDelayUnit, {2}, {{424, {2, 0}}}},
        ParamCase{"PresetName", code::kPresetName, kLiveName, {{2, kLiveName}}},
        ParamCase{"WorkStatus", code::kWorkStatus, {1}, {{426, {1, 0}}}},
        // Commands for the wrong side, cut short or out of range are acknowledged and change nothing.
        ParamCase{"GateOnOutputIgnored", code::kGate, {4, 1, 2, 3, 4, 5, 6, 7, 8}, {}},
        ParamCase{"CompOnInputIgnored", code::kComp, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}},
        ParamCase{"PeqBand7Ignored", code::kPeq, {4, 7, 1, 0, 1, 0, 1, 1, 1}, {}},
        ParamCase{"ShortGainIgnored", code::kGain, {4, 0x10}, {}},
        ParamCase{"Channel8Ignored", code::kMute, {8, 1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each command is tried against the opposite background. Setting starts with all bits but one set
// and must end at 0xFFFF, and clearing starts with that bit alone and must end at 0, so a change
// to a neighbouring bit shows in either direction.
TEST_F(SimUnitTest, FlagCommandsSetAndClearOnlyTheirBit) {
    struct Case {
        std::uint8_t code;
        Bytes on, off;
        std::size_t mask;
        int bit;
    };
    const Case cases[] = {
        {code::kMute, {6, 1}, {6, 0}, layout::kOutputMuteMask, 2},
        {code::kMute, {1, 1}, {1, 0}, layout::kInputMuteMask, 1},
        {code::kEqBypass, {7, 1}, {7, 0}, layout::kEqBypassMask, 3},
        {code::kPeq,
         {5, 6, 120, 0, 31, 0, 25, 0, 1},
         {5, 6, 120, 0, 31, 0, 25, 0, 0},
         layout::kBandBypassMask + 2,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << int(c.code) << " bit " << c.bit);
        unit.State().current.SetU16(c.mask, 0xFFFF & ~(1u << c.bit));
        Ack(c.code, c.on);
        EXPECT_EQ(Image().U16(c.mask), 0xFFFF);
        unit.State().current.SetU16(c.mask, 1u << c.bit);
        Ack(c.code, c.off);
        EXPECT_EQ(Image().U16(c.mask), 0);
    }
}

// Queries against the factory state: reply code and payload.
TEST_F(SimUnitTest, QueriesAnswerWithTheirReplyCodeAndPayload) {
    const PresetImage def = PresetImage::Default();
    // The image has 430 bytes, so block 8 holds its last 30, from 400 on. The reply still has full
    // length: the block number, those bytes, and zeros up to 51.
    Bytes lastBlock = ImageBytes(def, 400, 30);
    lastBlock.insert(lastBlock.begin(), 8);
    lastBlock.resize(1 + kBlockSize, 0);
    Bytes firstBlock = ImageBytes(def, 0, 50);
    firstBlock.insert(firstBlock.begin(), 0);
    Bytes name3{3};
    const Bytes defName = Text("Default Preset", 14);
    name3.insert(name3.end(), defName.begin(), defName.end());
    const auto& header = unit.State().eepromHeader;
    // Asking for 8 bytes from offset 30 runs past the 34-byte header. The 4 bytes that exist come
    // first and the other 4 read as 0xFF.
    Bytes headerTail(header.begin() + 30, header.end());
    headerTail.insert(headerTail.end(), 4, 0xFF);

    struct Case {
        std::uint8_t code;
        Bytes payload;
        std::uint8_t replyCode;
        Bytes reply;
    };
    // A block number of 9, a name index of 30 and the unknown code 0x77 get a bare acknowledgement
    // instead of data or silence.
    const Case cases[] = {
        {code::kHello, {}, code::kHello, {}},
        {code::kIdentity, {}, code::kIdentity, Text("TESSALY V010", 12)},
        {code::kLockState, {}, code::kLockState, {169, 254, 67, 10, 1, 0, 0}},
        {code::kSlotTable, {}, code::kSlotTable, Bytes(30, 0x00)},
        {code::kPresetNumber, {}, code::kPresetNumber, {0}},
        {code::kReadName, {3}, code::kReadName, name3},
        {code::kReadBlock, {0}, code::kSelectStored, firstBlock},
        {code::kReadBlock, {8}, code::kSelectStored, lastBlock},
        {code::kReadEeprom, {0, 0, 34}, code::kReadEeprom, Bytes(header.begin(), header.end())},
        {code::kReadEeprom, {30, 0, 8}, code::kReadEeprom, headerTail},
        {code::kPassSubmit, {0, '0', '0', '0', '0'}, code::kPassSubmit, {0, 1}},
        {code::kPassSubmit, {0, '1', '2', '3', '4'}, code::kPassSubmit, {0, 0}},
        {code::kReadBlock, {9}, code::kAck, {}},
        {code::kReadName, {30}, code::kAck, {}},
        {code::kSelectStored, {3}, code::kAck, {}},
        {code::kDisconnect, {}, code::kAck, {}},
        {0x77, {}, code::kAck, {}},
    };
    // The rows share one unit, so a row must not change anything that a later row expects to find
    // in its factory state.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << int(c.code));
        const auto r = Send(c.code, c.payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetId(), 1);
        EXPECT_EQ(r->GetCmd(), c.replyCode);
        EXPECT_EQ(r->GetData(), c.reply);
    }
}

TEST_F(SimUnitTest, BlocksReadBackTheWholeCurrentProgram) {
    Ack(code::kGain, {7, 0x90, 0x01});
    Ack(code::kWorkStatus, {2});  // the last field, in block 8
    const Bytes all = ReadBlocks(code::kReadBlock, code::kSelectStored);
    ASSERT_EQ(all.size(), kBlockCount * kBlockSize);
    EXPECT_TRUE(std::equal(Image().bytes().begin(), Image().bytes().end(), all.begin()));
    // The bytes beyond the image must be zero rather than leftovers.
    EXPECT_TRUE(std::all_of(all.begin() + layout::kImageSize, all.end(), [](auto b) { return b == 0; }));
}

TEST_F(SimUnitTest, StoreMarksTheSlotAndRecallBringsItBack) {
    Ack(code::kGain, {4, 0x20, 0x01});
    Ack(code::kPresetName, kLiveName);
    // Store, recall and select count presets from 1, whereas slots and name requests count from 0.
    // Preset 5 is therefore slot 4 here and in the checks below.
    Ack(code::kStore, {5});
    EXPECT_TRUE(unit.State().SlotUsed(4));
    EXPECT_EQ(unit.State().StoredName(4), "Live          ");
    EXPECT_EQ(Send(code::kSlotTable)->GetData()[4], 0xFF);
    EXPECT_EQ(Send(code::kPresetNumber)->GetData(), Bytes{5});
    Bytes name{4};
    name.insert(name.end(), kLiveName.begin(), kLiveName.end());
    EXPECT_EQ(Send(code::kReadName, {4})->GetData(), name);

    // Stored presets are read block by block after selecting them, storedMark 0xFF included.
    Ack(code::kSelectStored, {5});
    // The stored copy differs from the current program in its first byte alone, the stored mark,
    // so the comparison starts at byte 1.
    const Bytes stored = ReadBlocks(code::kReadStoredBlock, code::kReadStoredBlock);
    ASSERT_GE(stored.size(), layout::kImageSize);
    EXPECT_EQ(stored[0], 0xFF);
    EXPECT_TRUE(std::equal(Image().bytes().begin() + 1, Image().bytes().end(), stored.begin() + 1));

    // Overwrites the gain so that the recall has something to bring back; without this the check
    // for 0x0120 would pass even if the recall did nothing.
    Ack(code::kGain, {4, 0x00, 0x00});
    Ack(code::kRecall, {5});
    EXPECT_EQ(Image().U16(112 + 66), 0x0120);
    // The mark belongs to the stored copy and must not come along into the current program.
    EXPECT_EQ(Image().U8(layout::kStoredMark), 0);

    // Preset 0 is the factory program, so recalling it discards the edits and makes 0 the current
    // preset number.
    Ack(code::kRecall, {0});
    EXPECT_EQ(Image(), PresetImage::Default());
    EXPECT_EQ(Send(code::kPresetNumber)->GetData(), Bytes{0});
}

TEST_F(SimUnitTest, DownloadWritesBlocksIntoTheStoredSlot) {
    PresetImage img = PresetImage::Default();
    // The pattern gives every block different contents, so a block written to the wrong place
    // cannot go unnoticed.
    for (std::size_t i = 0; i < layout::kImageSize; ++i) img.SetU8(i, static_cast<std::uint8_t>(i * 7 + 1));
    img.SetU8(layout::kStoredMark, 0xFF);
    for (std::uint8_t n = 0; n < kBlockCount; ++n) {
        const std::size_t count = n < 8 ? kBlockSize : 19;  // the editor sends bytes 400..418 last
        // The payload starts with the block number and the slot. The slot counts from 0 here,
        // unlike in a store command, which is why slot 5 must stay unused.
        Bytes p{n, 6};
        p.insert(p.end(), img.bytes().begin() + n * kBlockSize, img.bytes().begin() + n * kBlockSize + count);
        const auto r = Send(code::kDownload, p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetCmd(), code::kDownload);
        EXPECT_EQ(r->GetData(), Bytes{n});
    }
    const PresetImage& got = unit.State().stored[6];
    EXPECT_TRUE(std::equal(img.bytes().begin(), img.bytes().begin() + 419, got.bytes().begin()));
    // The last block carries 19 bytes, so the 11 bytes from 419 on are never sent and must keep
    // their default values.
    EXPECT_EQ(ImageBytes(got, 419, 11), ImageBytes(PresetImage::Default(), 419, 11));
    EXPECT_TRUE(unit.State().SlotUsed(6));
    EXPECT_FALSE(unit.State().SlotUsed(5));
}

TEST_F(SimUnitTest, EepromWriteLeavesByteZeroAndReadsBack) {
    // Start offset 1 and a count of 33 cover the header from byte 1 to its end at byte 33. Byte 0
    // is saved beforehand to show that it stays as it was.
    Bytes p{1, 0, 33};
    for (int i = 0; i < 33; ++i) p.push_back(static_cast<std::uint8_t>(0xC0 + i));
    const std::uint8_t byte0 = unit.State().eepromHeader[0];
    Ack(code::kWriteEeprom, p);
    const Bytes got = Send(code::kReadEeprom, {0, 0, 34})->GetData();
    ASSERT_EQ(got.size(), 34u);
    EXPECT_EQ(got[0], byte0);
    EXPECT_TRUE(std::equal(p.begin() + 3, p.end(), got.begin() + 1));
}

TEST_F(SimUnitTest, FactoryDefaultResetsProgramButKeepsIdentitySettings) {
    // This is a copy, not a reference, so it still holds the factory header after the write below
    // has changed the one in the unit.
    const auto header = unit.State().eepromHeader;
    Ack(code::kGain, {0, 1, 1});
    Ack(code::kStore, {3});
    Ack(code::kWriteEeprom, {1, 0, 1, 0xEE});
    Ack(code::kSetLock, {'A', 'B', 'C', 'D'});
    Ack(code::kSetId, {9});
    // The unit has answered to ID 9 since the command before; a request to the default ID 1 would
    // get no reply to read.
    ASSERT_EQ(Send(code::kFactoryDefault, {}, 9)->GetCmd(), code::kAck);

    // The reset clears the program, the stored slots, the header and the preset number, while the
    // ID, the lock and the password survive.
    const SimState& s = unit.State();
    EXPECT_EQ(s.current, PresetImage::Default());
    EXPECT_FALSE(s.SlotUsed(2));
    EXPECT_EQ(s.eepromHeader, header);
    EXPECT_EQ(s.currentPreset, 0);
    EXPECT_EQ(s.deviceId, 9);
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(s.password, (std::array<std::uint8_t, 4>{'A', 'B', 'C', 'D'}));
}

TEST_F(SimUnitTest, CopyChannelCopiesSettingsIntoTheDestinationsLinkGroup) {
    Ack(code::kGain, {4, 0x11, 0x01});
    Ack(code::kMute, {4, 1});
    Ack(code::kPeq, {4, 3, 100, 0, 150, 0, 40, 2, 1});
    // Mask 0x0C has bits 2 and 3 set, which are Out3 and Out4. Copying to Out3 alone must
    // therefore change both.
    Ack(code::kLink, {6, 0x0C});  // Out3 leads Out4
    Ack(code::kCopyChannel, {4, 6});
    for (int ch : {6, 7}) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(Image().U16(layout::OutputAt(ch - 4) + layout::kOutGain), 0x0111);
        EXPECT_EQ(Image().Band(ch, 3), Image().Band(4, 3));
        // Every output has its own 16-bit bypass mask, so the bit for band 3 must turn up in the
        // masks of both destinations.
        EXPECT_EQ(Image().U16(layout::kBandBypassMask + 2 * (ch - 4)), 1u << 3);
        EXPECT_TRUE(Image().U16(layout::kOutputMuteMask) >> (ch - 4) & 1);
        // The names stay with their channels; the settings are what gets copied.
        EXPECT_EQ(Image().ChannelName(ch), ch == 6 ? "Out3" : "Out4");
    }
    // Out2 is neither source nor linked, so it keeps the default gain index 280.
    EXPECT_EQ(Image().U16(layout::OutputAt(1) + layout::kOutGain), 280);

    // Copied by value, because Image() refers to the live program and would otherwise be compared
    // with itself.
    const PresetImage before = Image();
    Ack(code::kCopyChannel, {0, 4});  // across sides: nothing to copy
    EXPECT_EQ(Image(), before);
}

TEST_F(SimUnitTest, PasswordLocksAndUnlocksThePanel) {
    auto lockByte = [&] { return Send(code::kLockState)->GetData().at(5); };
    EXPECT_EQ(lockByte(), 0);
    Ack(code::kSetLock, {'4', '3', '2', '1'});
    EXPECT_EQ(lockByte(), 1);
    EXPECT_EQ(Send(code::kPassSubmit, {0, '0', '0', '0', '0'})->GetData(), (Bytes{0, 0}));
    EXPECT_EQ(lockByte(), 1);
    // The first payload byte is repeated in the reply. With 1 there, even the right password is
    // answered with 0; the same password after a 0 is accepted and clears the lock.
    EXPECT_EQ(Send(code::kPassSubmit, {1, '4', '3', '2', '1'})->GetData(), (Bytes{1, 0}));
    EXPECT_EQ(Send(code::kPassSubmit, {0, '4', '3', '2', '1'})->GetData(), (Bytes{0, 1}));
    EXPECT_EQ(lockByte(), 0);
}

TEST_F(SimUnitTest, DigitalInputOptionIsReportedInLockState) {
    unit.State().digitalInput = true;
    EXPECT_EQ(Send(code::kLockState)->GetData().at(6), 1);
}

TEST_F(SimUnitTest, NewIdChangesWhichFramesAreAnswered) {
    const auto r = Send(code::kSetId, {7});
    ASSERT_TRUE(r);
    // The acknowledgement already carries the new ID, so the editor has to expect the answer from
    // 7, not from the ID it wrote to.
    EXPECT_EQ(r->GetId(), 7);
    EXPECT_FALSE(Send(code::kHello, {}, 1));
    EXPECT_EQ(Send(code::kHello, {}, 7)->GetId(), 7);
    // A broadcast is answered under the unit's own ID, which is how a caller can learn it.
    EXPECT_EQ(Send(code::kHello, {}, unit::kBroadcastId)->GetId(), 7);
    // 253 reaches the unit only with the address command.
    EXPECT_FALSE(Send(code::kHello, {}, unit::kAddressId));
    EXPECT_TRUE(Send(code::kSetAddress, {192, 168, 1, 20}, unit::kAddressId));
    EXPECT_EQ(unit.State().netAddress, (std::array<std::uint8_t, 4>{192, 168, 1, 20}));
    // Out-of-range IDs are refused.
    EXPECT_TRUE(Send(code::kSetId, {251}, 7));
    EXPECT_EQ(unit.State().deviceId, 7);
}

// Preset 1 holds gain 0x0100 and the current program 0x0050, so the gain after a restart tells
// which of the two is in use. The first restart leaves the program alone; after working status 2
// is set, the second loads preset 1. Both are counted.
TEST_F(SimUnitTest, RestartLoadsU01OnlyInThatWorkingStatus) {
    Ack(code::kGain, {5, 0x00, 0x01});
    Ack(code::kStore, {1});
    Ack(code::kGain, {5, 0x50, 0x00});
    Ack(code::kMcuReset);
    EXPECT_EQ(Image().U16(layout::OutputAt(1) + layout::kOutGain), 0x0050);
    Ack(code::kWorkStatus, {2});
    Ack(code::kMcuReset);
    EXPECT_EQ(Image().U16(layout::OutputAt(1) + layout::kOutGain), 0x0100);
    EXPECT_EQ(unit.State().currentPreset, 1);
    EXPECT_EQ(unit.State().restarts, 2u);
}

TEST_F(SimUnitTest, DamagedFramesAreCountedAndNotAnswered) {
    Bytes f = EditorFrame(code::kHello);
    f.back() ^= 0x01;
    EXPECT_FALSE(unit.HandleFrame(f));
    Bytes cut = EditorFrame(code::kGain, {4, 1, 1});
    // Removes one payload byte while the length byte still claims four bytes of code and payload,
    // as if a byte had been lost on the line.
    cut.erase(cut.begin() + 7);
    EXPECT_FALSE(unit.HandleFrame(cut));
    EXPECT_EQ(unit.State().rejected, 2u);
    // Damaged frames go into the rejected count alone and not into the counts per code.
    EXPECT_EQ(unit.State().received[code::kHello], 0u);
}

TEST_F(SimUnitTest, TrafficIsCountedPerCodeWithRecentFrames) {
    Send(code::kPoll);
    Send(code::kPoll);
    // Traffic for other IDs is part of the counts and of the recent frames, so a count does not
    // prove that the unit answered.
    Send(code::kHello, {}, 42);  // for another unit: seen, not answered
    EXPECT_EQ(unit.State().received[code::kPoll], 2u);
    EXPECT_EQ(unit.State().received[code::kHello], 1u);
    ASSERT_EQ(unit.State().lastFrames.size(), 3u);
    EXPECT_EQ(unit.State().lastFrames.back(), EditorFrame(code::kHello, {}, 42));
    // 103 frames have been sent by the end, but the list of recent ones stops growing at its
    // limit.
    for (int i = 0; i < 100; ++i) Send(code::kPoll);
    EXPECT_EQ(unit.State().lastFrames.size(), kLastFramesKept);
}

// ---- Levels ----

// The editor's decoding: V = b1·2^24 + b0·2^16 + b2·2^8, 20·log10(V·2^-27), +38 on the meter.
double MeterDb(const Bytes& levels, int ch) {
    const std::uint8_t* b = &levels.at(3 * ch);
    // Three 0xFF bytes stand for silence. They must be caught before the formula, which would turn
    // them into a very high level.
    if (b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF) return -std::numeric_limits<double>::infinity();
    // The second byte is the highest, then the first, then the third. The bytes 00 01 00 give
    // 2^24, which is -18.06 dB against 2^27 and 19.94 on the meter.
    const double v = b[1] * 16777216.0 + b[0] * 65536.0 + b[2] * 256.0;
    return 20.0 * std::log10(v / 134217728.0) + kMeterOffsetDb;
}

// The largest magnitude is just under 2^32, about 30.1 dB above the reference or 68.1 on the
// meter. 200 dB is far beyond it and must be held below the pattern that means silence.
TEST(SimLevels, EncodingDecodesToTheSameMeterLevel) {
    // Over the meter's range (lowest mark -25) the 24-bit magnitude resolves well below 0.05 dB.
    for (double db : {-25.0, -0.5, 0.0, 7.25, 26.0}) {
        const auto b = EncodeLevel(db);
        EXPECT_NEAR(MeterDb(Bytes(b.begin(), b.end()), 0), db, 0.05) << db;
    }
    EXPECT_EQ(EncodeLevel(kSilenceDb), (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    // Beyond 24 bits the level stops short of the silence pattern.
    EXPECT_NE(EncodeLevel(200.0), (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));
}

// The scale bends at index 80. Above it a step is 0.1 dB, so 280 is 0 dB and 400 is +12; below it
// a step is 0.5 dB, so 79 is -20.5 and 0 is -60.
TEST(SimLevels, GainIndexFollowsTheUnitsScale) {
    const std::pair<int, double> cases[] = {{280, 0.0}, {400, 12.0}, {80, -20.0}, {0, -60.0}, {79, -20.5}};
    for (auto [index, db] : cases) EXPECT_DOUBLE_EQ(GainIndexToDb(index), db) << index;
}

TEST_F(SimUnitTest, LevelRepliesHave25BytesAndMove) {
    const Bytes a = Send(code::kLevels)->GetData();
    const Bytes b = Send(code::kLevels)->GetData();
    ASSERT_EQ(a.size(), kLevelPayloadSize);
    ASSERT_EQ(b.size(), kLevelPayloadSize);
    EXPECT_NE(a, b);
    // A silent channel decodes to minus infinity, so this bound also shows that no channel is
    // silent in the factory state.
    for (int ch = 0; ch < kChannels; ++ch) EXPECT_GT(MeterDb(a, ch), -100.0) << ch;
    EXPECT_EQ(a[24], 0);  // default compressors never act
}

// Five replies are joined per run, so the whole course of the signal is compared and not just its
// starting point.
TEST(SimLevels, SameSeedGivesTheSameSequence) {
    auto run = [](std::uint32_t seed) {
        SimUnit u(SimFaults{.seed = seed});
        Bytes all;
        for (int i = 0; i < 5; ++i) {
            const Bytes r = *u.HandleFrame(EditorFrame(code::kLevels));
            all.insert(all.end(), r.begin(), r.end());
        }
        return all;
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

// Two units with the same seed carry the same input signals, so their difference is the program's.
TEST(SimLevels, ProgramShapesOutputLevels) {
    SimUnit plain, edited;
    // The gain index is 0x0154 = 340, which is 60 steps of 0.1 dB above the 0 dB index 280.
    edited.HandleFrame(EditorFrame(code::kGain, {5, 0x54, 0x01}));  // Out2 +6.0 dB
    edited.HandleFrame(EditorFrame(code::kMute, {6, 1}));           // Out3 muted
    edited.HandleFrame(EditorFrame(code::kMatrix, {7, 0}));         // Out4 routed from nothing
    edited.HandleFrame(EditorFrame(code::kMute, {0, 1}));           // InA muted
    // The mask has one bit per input, so 0x02 is InB. With Out1 at 0 dB, its level must equal that
    // of InB in the unedited unit, and muting InA must not matter.
    edited.HandleFrame(EditorFrame(code::kMatrix, {4, 0x02}));      // Out1 from InB only
    // Both units are asked for levels exactly once, which keeps their signals at the same point of
    // the sequence. An additional request to one of them would make the levels incomparable.
    const Bytes p = LCmd(*plain.HandleFrame(EditorFrame(code::kLevels))).GetData();
    const Bytes e = LCmd(*edited.HandleFrame(EditorFrame(code::kLevels))).GetData();
    EXPECT_NEAR(MeterDb(e, 5) - MeterDb(p, 5), 6.0, 0.01);
    EXPECT_TRUE(std::isinf(MeterDb(e, 6)));
    EXPECT_TRUE(std::isinf(MeterDb(e, 7)));
    EXPECT_TRUE(std::isinf(MeterDb(e, 0)));
    EXPECT_NEAR(MeterDb(e, 4), MeterDb(p, 1), 0.01);
}

TEST_F(SimUnitTest, LimiterFlagFollowsCompressorThresholdAndRatio) {
    struct Case {
        std::uint8_t ratio;
        std::uint16_t threshold;
        bool limiting;
    };
    const Case cases[] = {
        {15, 0, true},     // "Limit" at -90 dB: every signal is above it
        {3, 0, true},      // any compression above threshold lights the lamp
        {0, 0, false},     // ratio 1.0 never acts
        {15, 220, false},  // +20 dB is above the loudest signal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ratio " << int(c.ratio) << " threshold " << c.threshold);
        // The threshold is sent last, low byte first. Its index counts half decibels from -90, so
        // 220 is 220 * 0.5 - 90 = +20 dB.
        Ack(code::kComp, {5, c.ratio, 0, 49, 0, 0xF3, 1, static_cast<std::uint8_t>(c.threshold & 0xFF),
                          static_cast<std::uint8_t>(c.threshold >> 8)});
        const std::uint8_t flags = Send(code::kLevels)->GetData().at(24);
        // The flag byte has one bit per output; channel 5 is Out2, so its lamp is bit 1, 0x02.
        EXPECT_EQ(flags, c.limiting ? 0x02 : 0x00);
    }
    Ack(code::kMute, {5, 1});  // a muted output has nothing to limit
    EXPECT_EQ(Send(code::kLevels)->GetData().at(24), 0);
}

// ---- Faults ----

TEST_F(SimUnitTest, IgnoreFirstAnswersOnlyTheRepeat) {
    unit.SetFaults({.ignoreFirst = true});
    // The first attempt is swallowed entirely, and the identical frame after it is carried out and
    // answered.
    EXPECT_FALSE(Send(code::kGain, {4, 0x10, 0x01}));
    EXPECT_EQ(Image().U16(112 + 66), 280);  // an ignored frame has no effect
    EXPECT_TRUE(Send(code::kGain, {4, 0x10, 0x01}));
    EXPECT_EQ(Image().U16(112 + 66), 0x0110);
    // A retry that never came does not make a different frame count as one.
    EXPECT_FALSE(Send(code::kHello));
    // The Hello before it is still waiting for its repeat. Identity is a different frame and so
    // starts as a new first attempt, which its own repeat then completes.
    EXPECT_FALSE(Send(code::kIdentity));
    EXPECT_EQ(Send(code::kIdentity)->GetCmd(), code::kIdentity);
    // After an answer, the same frame again is a new first attempt.
    EXPECT_FALSE(Send(code::kIdentity));
}

TEST_F(SimUnitTest, ReplyFaults) {
    struct Case {
        const char* name;
        SimFaults faults;
        std::uint8_t code;
        // The check gets the raw bytes, since a damaged reply may no longer parse. No value means
        // that no reply was sent, while an empty one means that a reply was sent and lost all its
        // bytes.
        std::function<void(const std::optional<Bytes>&)> check;
    };
    const Case cases[] = {
        {"silent", {.silent = true}, code::kHello, [](auto& r) { EXPECT_FALSE(r); }},
        {"other address",
         {.otherAddress = true},
         code::kHello,
         [](auto& r) {
             ASSERT_TRUE(r);
             // Byte 2 is the sender's address, which must not be that of the unit that was asked.
             EXPECT_NE((*r)[2], 1);
             EXPECT_EQ(LCmd(*r).GetCmd(), code::kHello);
         }},
        {"identity",
         {.identity = "TESSALY V009"},
         code::kIdentity,
         [](auto& r) { EXPECT_EQ(LCmd(*r).GetData(), Text("TESSALY V009", 12)); }},
        {"locked",
         {.locked = true},
         code::kLockState,
         [](auto& r) { EXPECT_EQ(LCmd(*r).GetData().at(5), 1); }},
        {"all frames dropped", {.dropFrames = 1.0}, code::kHello, [](auto& r) { EXPECT_FALSE(r); }},
        {"all bytes dropped",
         {.dropBytes = 1.0},
         code::kHello,
         [](auto& r) { EXPECT_TRUE(r && r->empty()); }},
        {"all bytes corrupted",
         {.corruptBytes = 1.0},
         code::kHello,
         [](auto& r) {
             const Bytes clean{0x10, 0x02, 0x01, 0x00, 0x01, 0x10, 0x10, 0x03, 0x11};
             ASSERT_TRUE(r);
             ASSERT_EQ(r->size(), clean.size());
             // Corruption has to change a byte for certain; replacing it with a random value could
             // by chance leave the old one in place.
             for (std::size_t i = 0; i < clean.size(); ++i) EXPECT_NE((*r)[i], clean[i]) << i;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new unit per row, with the faults given at construction, so that no fault or pending
        // state carries over to the next row.
        SimUnit u(c.faults);
        c.check(u.HandleFrame(EditorFrame(c.code)));
    }
}

TEST(SimFaultsTest, SharedDropsFollowTheSeed) {
    auto pattern = [](std::uint32_t seed) {
        SimUnit u(SimFaults{.dropFrames = 0.5, .seed = seed});
        std::string answered;
        // Each of the 64 polls becomes one character, so two runs are compared poll by poll and
        // not just by their totals.
        for (int i = 0; i < 64; ++i) answered += u.HandleFrame(EditorFrame(code::kPoll)) ? '1' : '0';
        return answered;
    };
    const std::string a = pattern(11);
    EXPECT_EQ(a, pattern(11));
    EXPECT_NE(a, pattern(12));
    const auto dropped = std::ranges::count(a, '0');
    // About 32 of the 64 replies should be lost at a rate of 0.5. The wide bounds catch a rate
    // that is ignored or taken as all or nothing.
    EXPECT_GT(dropped, 8);
    EXPECT_LT(dropped, 56);
}

}  // namespace

TEST_F(SimUnitTest, EditsApplyToTheWholeLinkGroupButRoutingStaysWithItsChannel) {
    using namespace layout;
    // Mask 0b0101 has bits 0 and 2 set, so Out1 and Out3 form the group and Out2 stays outside it.
    unit.HandleFrame(EditorFrame(code::kLink, {4, 0b0101}));  // Out1 leads Out3
    // Out3 has no link mask of its own and is a mere follower. The edits below are sent to it, so
    // they show that an edit on a follower reaches the leader too.
    unit.HandleFrame(EditorFrame(code::kLink, {6, 0}));
    unit.HandleFrame(EditorFrame(code::kGain, {6, 0x2C, 0x01}));
    unit.HandleFrame(EditorFrame(code::kMute, {6, 1}));
    unit.HandleFrame(EditorFrame(code::kMatrix, {6, 0x0F}));
    const PresetImage& img = unit.State().current;
    EXPECT_EQ(img.U16(OutputAt(0) + kOutGain), 300);
    EXPECT_EQ(img.U16(OutputAt(2) + kOutGain), 300);
    EXPECT_EQ(img.U16(OutputAt(1) + kOutGain), 280);
    EXPECT_EQ(img.U16(kOutputMuteMask), 0b0101);
    // The routing command went to Out3 and stays there: Out1 keeps its default route from InA,
    // although gain and mute were shared.
    EXPECT_EQ(img.U16(OutputAt(2) + kOutRouteMask), 0x0F);
    EXPECT_EQ(img.U16(OutputAt(0) + kOutRouteMask), 0x01);
}
