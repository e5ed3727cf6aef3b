// The unit model: default image, link groups, setters (group writes, commands, send modes, the
// screen-update guard, curve notifications), side-specific accessors and channel copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/model_host.h"
#include "model/unit_control.h"

namespace tessaly {
namespace {

constexpr std::uint8_t kId = 9;

// Reads whitespace-separated hex tokens until one fails to parse, so "2C 01" becomes the bytes
// 0x2C, 0x01 and an empty text gives an empty result. A token above FF keeps just its low eight
// bits.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    unsigned v = 0;
    while (in >> std::hex >> v) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

struct Sent {
    std::uint8_t id;
    std::uint8_t code;
    Bytes data;
    bool append;
};

class FakeHost : public ModelHost {
  public:
    bool UpdatingScreen() const override { return updating; }
    std::uint8_t DeviceId() const override { return kId; }
    // The command is reached through a reference, so the parts under test are copied into a Sent
    // entry and can be compared after the setter has returned.
    void SendCommand(const LCmd& cmd, bool append) override {
        sent.push_back({cmd.GetId(), cmd.GetCmd(), cmd.GetData(), append});
    }
    void CurvesChanged(int ch) override { curves.push_back(ch); }

    // Tests flip this directly to raise the screen-update guard; the fake still records whatever
    // the model sends, so an empty list proves that the model held the command back.
    bool updating = false;
    std::vector<Sent> sent;
    std::vector<int> curves;
};

// Offsets of the first byte that differs, for readable failures on 430-byte images.
std::string Diff(const PresetImage& got, const PresetImage& want) {
    std::string out;
    // The loop runs over the whole image and adds an entry for each differing byte, such as "[34]
    // 44!=24 ". Equal images give an empty string, which is why the tests compare the result with
    // "".
    for (std::size_t i = 0; i < layout::kImageSize; ++i)
        if (got.U8(i) != want.U8(i))
            out += "[" + std::to_string(i) + "] " + std::to_string(got.U8(i)) +
                   "!=" + std::to_string(want.U8(i)) + " ";
    return out;
}

// The default program written out field by field with literal offsets.
PresetImage HandWrittenDefault() {
    // The image starts zeroed, so a byte not written below is an expected zero: name padding,
    // polarity, the input source, the high-pass fields and the mute and bypass words at the end.
    PresetImage::Raw b{};
    // Words are stored low byte first: the gain 280 is 0x0118 and becomes 18 01.
    auto put16 = [&](std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v & 0xFF);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto putText = [&](std::size_t at, const std::string& s) {
        std::copy(s.begin(), s.end(), b.begin() + at);
    };

    // The 14 characters fill offsets 2 to 15 exactly, with no terminator before the first input
    // record at 16.
    putText(2, "Default Preset");
    const char* inNames[] = {"InA", "InB", "InC", "InD"};
    for (unsigned i = 0; i < 4; ++i) {
        // Input records are 24 bytes apart, at 16, 40, 64 and 88. The last one ends at 112, where
        // the outputs begin.
        const std::size_t at = 16 + 24 * i;
        putText(at, inNames[i]);
        put16(at + 10, 49);   // gate attack
        put16(at + 12, 499);  // gate release
        put16(at + 14, 99);   // gate hold
        put16(at + 18, 280);  // gain
        // A channel starts linked to itself alone: InC, position 2, holds 0b0100.
        put16(at + 22, 1u << i);
    }
    const char* outNames[] = {"Out1", "Out2", "Out3", "Out4"};
    const unsigned bandFreq[] = {31, 71, 118, 161, 200, 240, 270};
    for (unsigned o = 0; o < 4; ++o) {
        // Output records are 74 bytes apart, at 112, 186, 260 and 334. The last one ends at 408,
        // which is the word holding the input mute bits.
        const std::size_t at = 112 + 74 * o;
        putText(at, outNames[o]);
        put16(at + 8, 1u << o);  // route
        put16(at + 12, 300);     // low-pass frequency
        // A band takes six bytes: two words, then two single bytes of which the second stays zero
        // here. Band 6 starts at 52 within the record and ends at 58, just before the compressor
        // fields.
        for (unsigned k = 0; k < 7; ++k) {
            put16(at + 16 + 6 * k, 120);
            put16(at + 18 + 6 * k, bandFreq[k]);
            b[at + 20 + 6 * k] = 25;
        }
        put16(at + 60, 49);   // comp attack
        put16(at + 62, 499);  // comp release
        put16(at + 64, 220);  // comp threshold
        put16(at + 66, 280);  // gain
        put16(at + 72, 1u << o);
    }
    return PresetImage(b);
}

TEST(UnitControlDefaults, FreshModelHoldsTheDefaultImageAndZeroedBuffers) {
    const LUnitControl model(nullptr);
    EXPECT_EQ(Diff(model.image, HandWrittenDefault()), "");
    EXPECT_EQ(model.presetName(), "Default Preset");
    EXPECT_EQ(model.image.U8(0), 0);  // not a stored preset
    // A generic lambda, because the buffers passed to it need not share one array type.
    auto allZero = [](const auto& a) {
        return std::all_of(a.begin(), a.end(), [](auto v) { return v == 0; });
    };
    EXPECT_TRUE(allZero(model.slotUsed));
    EXPECT_TRUE(allZero(model.eepromHeader));
    EXPECT_TRUE(allZero(model.blockBuffer));
    for (const StoredPreset& s : model.stored) {
        EXPECT_EQ(s.slot, 0);
        EXPECT_TRUE(allZero(s.image.bytes()));
    }
}

TEST(UnitControlDefaults, ResetRestoresTheImageOnly) {
    LUnitControl model(nullptr);
    model.SetGain(3, 17);
    model.SetChannelName(6, PadChannelName("Fill"));
    // Written straight into the image, past the setters. Word 424 lies outside the channel
    // records, so the test also shows that a reset covers the words after them.
    model.image.SetU16(424, 2);
    // This array belongs to the model but not to the image, and must come through the reset
    // unchanged.
    model.slotUsed[4] = 1;
    model.ResetToDefaults();
    EXPECT_EQ(Diff(model.image, HandWrittenDefault()), "");
    EXPECT_EQ(model.slotUsed[4], 1);
}

class UnitControlTest : public testing::Test {
  protected:
    // Sets the link masks of the side of ch, then forgets the link commands that caused.
    void Link(int ch, const std::array<std::uint16_t, 4>& masks) {
        // Masks are given by side position, so the first entry belongs to channel 0 for an input
        // and to channel 4 for an output.
        const int base = IsOutput(ch) ? kInputs : 0;
        for (int k = 0; k < 4; ++k) model.SetLinkMask(base + k, masks[k]);
        // SetLinkMask sends a command of its own. Without this clear, sent[0] would be a link
        // command and not the one a test is about to check.
        host.sent.clear();
    }

    // The host is declared before the model because the model is built with its address; members
    // are constructed in declaration order and destroyed in reverse.
    FakeHost host;
    LUnitControl model{&host};
};

struct LinkRow {
    const char* name;
    int ch;
    std::array<std::uint16_t, 4> masks;
    // Bits are side positions, not channel numbers: for channel 6 a group of 0b0101 means channels
    // 4 and 6.
    int group;
};

class LinkGroupRows : public UnitControlTest, public testing::WithParamInterface<LinkRow> {};

TEST_P(LinkGroupRows, GroupFollowsOwnMaskThenFirstEarlierMask) {
    const LinkRow& row = GetParam();
    Link(row.ch, row.masks);
    EXPECT_EQ(model.LinkGroup(row.ch), row.group);
}

// A mask of the channel's own decides the group. With an empty one, the masks before it are
// searched in order: channel 1 with masks {0b0011, 0, ...} gets 0b0011, but with {0b0001, 0, ...}
// no earlier mask holds bit 1 and it gets its own bit, 0b0010. A later mask that holds the bit, as
// 0b1100 does for channel 2, changes nothing.
const LinkRow kLinkRows[] = {
    {"BothMasksLinked", 1, {0b0011, 0b0011, 0b0100, 0b1000}, 0b0011},
    {"OwnMaskEmptyEarlierMaskNamesIt", 1, {0b0011, 0, 0b0100, 0b1000}, 0b0011},
    {"OwnMaskEmptyEarlierMaskDoesNot", 1, {0b0001, 0, 0b0100, 0b1000}, 0b0010},
    {"OwnMaskWinsOverEarlier", 1, {0b0011, 0b0110, 0b0100, 0b1000}, 0b0110},
    {"FirstEarlierMaskWins", 2, {0b0100, 0b0110, 0, 0b1000}, 0b0100},
    {"LaterMasksAreNotExamined", 2, {0b0001, 0b0010, 0, 0b1100}, 0b0100},
    {"OutputsUseSidePositions", 6, {0b0101, 0b0010, 0b0101, 0b1000}, 0b0101},
    {"DefaultsLeaveEachAlone", 7, {0b0001, 0b0010, 0b0100, 0b1000}, 0b1000},
};
// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Examples, LinkGroupRows, testing::ValuesIn(kLinkRows),
                         [](const auto& info) { return std::string(info.param.name); });

// One setter call: which image field of each side position it may write, what the members must
// then hold, and the one command it must produce.
struct SetterRow {
    const char* name;
    int ch;
    std::array<std::uint16_t, 4> links;
    // Takes the model as an argument so that the same row can run on the fixture's model and on
    // one without a host.
    std::function<void(LUnitControl&)> act;
    // Maps a side position to an absolute image offset. A row for a word that belongs to no
    // channel ignores the position and marks just one position as written.
    std::function<std::size_t(int pos)> fieldAt;
    // May span neighbouring bytes that must survive. The high-pass row expects 64 00 2C 01 04 00:
    // the new 100 and 4 around the untouched default low-pass frequency of 300.
    const char* field;  // bytes every written position holds afterwards
    // A bit mask, not a count: 0b0101 means positions 0 and 2. For linked setters it equals the
    // group, for the others it is the edited channel's bit.
    int written;        // side positions written
    std::uint8_t code;
    // Can differ from the stored field. Polarity 2 is stored as 02 00 but sent as 01, and the
    // route word 09 00 goes out as the single byte 09.
    const char* payload;
    bool append;
    bool curves;  // the written outputs' curves are reported stale
};

// For example, the gain of InB is at InAt(1, 18) = 16 + 24 + 18 = 58.
std::size_t InAt(int pos, std::size_t off) {
    return 16 + 24 * static_cast<std::size_t>(pos) + off;
}
// For example, the gain of Out3 is at OutAt(2, 66) = 112 + 148 + 66 = 326.
std::size_t OutAt(int pos, std::size_t off) {
    return 112 + 74 * static_cast<std::size_t>(pos) + off;
}

// clang-format off
const SetterRow kSetterRows[] = {
    {"GainOfLinkedInputs", 1, {0b0011, 0b0011, 0b0100, 0b1000},
     [](LUnitControl& m) { m.SetGain(1, 300); }, [](int p) { return InAt(p, 18); },
     "2C 01", 0b0011, 0x34, "01 2C 01", false, false},
    {"GainOfLinkedOutputsNamesOnlyTheEditedOne", 6, {0b0101, 0b0010, 0b0101, 0b1000},
     [](LUnitControl& m) { m.SetGain(6, 80); }, [](int p) { return OutAt(p, 66); },
     "50 00", 0b0101, 0x34, "06 50 00", false, false},
    {"PolarityStoredAsGivenSentAsOne", 0, {0b0101, 0b0010, 0b0101, 0b1000},
     [](LUnitControl& m) { m.SetPolarity(0, 2); }, [](int p) { return InAt(p, 20); },
     "02 00", 0b0101, 0x36, "00 01", false, false},
    {"GateRecord", 3, {0b0001, 0b0010, 0b1100, 0b1100},
     [](LUnitControl& m) { m.SetGate(3, GateParams{10, 20, 30, 40}); }, [](int p) { return InAt(p, 10); },
     "0A 00 14 00 1E 00 28 00", 0b1100, 0x3E, "03 0A 00 14 00 1E 00 28 00", false, false},
    {"CompRecordAllOutputsLinked", 4, {0b1111, 0b1111, 0b1111, 0b1111},
     [](LUnitControl& m) { m.SetComp(4, CompParams{3, 6, 100, 1000, 200}); },
     [](int p) { return OutAt(p, 58); },
     "03 06 64 00 E8 03 C8 00", 0b1111, 0x30, "04 03 06 64 00 E8 03 C8 00", false, false},
    {"PeqBand", 7, {0b0001, 0b1010, 0b0100, 0b1010},
     [](LUnitControl& m) { m.SetPeqBand(7, 3, PeqBand{130, 200, 50, 2}, false); },
     [](int p) { return OutAt(p, 16 + 6 * 3); },
     "82 00 C8 00 32 02", 0b1010, 0x33, "07 03 82 00 C8 00 32 02 00", false, true},
    {"HighPass", 5, {0b0011, 0b0011, 0b0100, 0b1000},
     [](LUnitControl& m) { m.SetHighPass(5, 100, 4); }, [](int p) { return OutAt(p, 10); },
     "64 00 2C 01 04 00", 0b0011, 0x32, "05 64 00 04", false, true},
    {"LowPass", 4, {0b0011, 0b0011, 0b0100, 0b1000},
     [](LUnitControl& m) { m.SetLowPass(4, 250, 7); }, [](int p) { return OutAt(p, 10); },
     "00 00 FA 00 00 07", 0b0011, 0x31, "04 FA 00 07", false, true},
    {"Delay", 6, {0b0001, 0b0010, 0b1100, 0b1100},
     [](LUnitControl& m) { m.SetDelay(6, 29988); }, [](int p) { return OutAt(p, 70); },
     "24 75", 0b1100, 0x38, "06 24 75", false, false},
    {"RouteOfThatOutputOnly", 7, {0b1111, 0b1111, 0b1111, 0b1111},
     [](LUnitControl& m) { m.SetRoute(7, 0x0009); }, [](int p) { return OutAt(p, 8); },
     "09 00", 0b1000, 0x3A, "07 09", false, false},
    {"LinkMaskOfThatChannelOnlyAppended", 2, {0b0111, 0b0111, 0b0111, 0b1000},
     [](LUnitControl& m) { m.SetLinkMask(2, 0x0006); }, [](int p) { return InAt(p, 22); },
     "06 00", 0b0100, 0x3B, "02 06", true, false},
    {"InputSourceOfThatInputOnly", 1, {0b0011, 0b0011, 0b0100, 0b1000},
     [](LUnitControl& m) { m.SetInputSource(1, 1); }, [](int p) { return InAt(p, 8); },
     "01 00", 0b0010, 0x3F, "01 01", false, false},
    {"ChannelNameOfThatChannelOnlyAppended", 5, {0b0011, 0b0011, 0b0100, 0b1000},
     [](LUnitControl& m) { m.SetChannelName(5, PadChannelName("Sub")); }, [](int p) { return OutAt(p, 0); },
     "53 75 62 00 00 00 00 00", 0b0010, 0x3D, "05 53 75 62 00 00 00 00 00", true, false},
    {"WorkStatusAppended", 0, {0b0001, 0b0010, 0b0100, 0b1000},
     [](LUnitControl& m) { m.SetWorkStatus(1); }, [](int) { return std::size_t{426}; },
     "01 00", 0b0001, 0x6A, "01", true, false},
};
// clang-format on

class SetterRows : public UnitControlTest, public testing::WithParamInterface<SetterRow> {
  protected:
    // Runs the row and checks that exactly the written positions' fields changed.
    void RunAndCheckImage() {
        const SetterRow& row = GetParam();
        Link(row.ch, row.links);
        // Taken after Link, so the link masks are already part of the expected image. The loop
        // below then overlays the row's field on the written positions, and a stray write
        // elsewhere shows up in Diff.
        PresetImage want = model.image;
        const Bytes field = Hex(row.field);
        for (int p = 0; p < 4; ++p)
            if (row.written & (1 << p)) std::copy(field.begin(), field.end(), want.data() + row.fieldAt(p));
        row.act(model);
        EXPECT_EQ(Diff(model.image, want), "");

        std::set<int> expectCurves;
        const int base = IsOutput(row.ch) ? kInputs : 0;
        // The row's curves flag is part of the loop condition, so a row without it expects an
        // empty set.
        for (int p = 0; p < 4 && row.curves; ++p)
            if (row.written & (1 << p)) expectCurves.insert(base + p);
        // Comparing sets ignores the order of the reports; the size check that follows catches an
        // output reported twice, which a set would hide.
        EXPECT_EQ(std::set<int>(host.curves.begin(), host.curves.end()), expectCurves);
        EXPECT_EQ(host.curves.size(), expectCurves.size()) << "each output is reported once";
    }
};

TEST_P(SetterRows, WritesItsChannelsAndSendsOneCommandForTheEditedChannel) {
    const SetterRow& row = GetParam();
    RunAndCheckImage();
    // One command is expected even when the setter wrote four linked channels. It must be an
    // ASSERT, since the lines after it index the first entry.
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].id, kId);
    EXPECT_EQ(host.sent[0].code, row.code);
    EXPECT_EQ(host.sent[0].data, Hex(row.payload));
    EXPECT_EQ(host.sent[0].append, row.append);
}

TEST_P(SetterRows, WhileTheScreenIsUpdatingWritesTheSameButSendsNothing) {
    // Raised before Link runs, so the link masks too are written with the guard up. The curve
    // expectations in RunAndCheckImage stay the same, because the guard holds back commands but
    // not curve reports.
    host.updating = true;
    RunAndCheckImage();
    EXPECT_TRUE(host.sent.empty());
}

TEST_P(SetterRows, WithoutAHostWritesTheSame) {
    const SetterRow& row = GetParam();
    // With a null host there is nobody to ask for a device id or to send to, so a setter must get
    // through its image writes without using the pointer.
    LUnitControl offline(nullptr);
    Link(row.ch, row.links);
    const int base = IsOutput(row.ch) ? kInputs : 0;
    // Link works on the fixture's model, so the same masks are set here by hand; otherwise the two
    // models would have different groups to write.
    for (int k = 0; k < 4; ++k) offline.SetLinkMask(base + k, row.links[k]);
    row.act(offline);
    row.act(model);
    EXPECT_EQ(Diff(offline.image, model.image), "");
}

INSTANTIATE_TEST_SUITE_P(AllSetters, SetterRows, testing::ValuesIn(kSetterRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitControlTest, MuteOfOut2SetsSideBitOne) {
    // Channel 5 is side position 1, so the bit is 0x0002 in the output word at 410, while the
    // input word at 408 stays clear.
    model.SetMute(5, true);
    EXPECT_EQ(model.image.U16(410), 0x0002);
    EXPECT_EQ(model.image.U16(408), 0x0000);
    EXPECT_EQ(model.muted(5), 1);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].code, 0x35);
    EXPECT_EQ(host.sent[0].data, Hex("05 01"));
    EXPECT_FALSE(host.sent[0].append);
}

TEST_F(UnitControlTest, MuteSetsAndClearsTheWholeGroupOnly) {
    Link(1, {0b0011, 0b0011, 0b0100, 0b1000});
    // Mutes InC, which is outside the group 0b0011. Muting the group turns 0x0004 into 0x0007, and
    // unmuting must bring back 0x0004 and not zero.
    model.image.SetU16(408, 0x0004);
    model.SetMute(1, true);
    EXPECT_EQ(model.image.U16(408), 0x0007);
    // Unmuting through the other member still clears both bits, because channel 0 carries the same
    // mask.
    model.SetMute(0, false);
    EXPECT_EQ(model.image.U16(408), 0x0004);
    EXPECT_EQ(model.image.U16(410), 0x0000);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1].data, Hex("00 00"));
}

TEST_F(UnitControlTest, DelayUnitIsWrittenAndSent) {
    model.SetDelayUnit(2);
    EXPECT_EQ(model.delayUnit(), 2);
    EXPECT_EQ(model.image.U16(424), 2);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].code, 0x15);
    EXPECT_EQ(host.sent[0].data, Hex("02"));
    EXPECT_FALSE(host.sent[0].append);
}

TEST_F(UnitControlTest, PeqBypassIsKeptInTheBandBypassWordsOfTheGroup) {
    Link(5, {0b0001, 0b1010, 0b0100, 0b1010});
    // The band bypass words start at 412, one per output, with a bit per band. 0x0041 marks bands
    // 0 and 6 of Out4 as bypassed already.
    model.image.SetU16(412 + 2 * 3, 0x0041);
    // Group 0b1010 is Out2 and Out4. Setting bit 6 gives Out2 0x0040 and leaves Out4 at 0x0041, so
    // its band 0 bit must not be lost.
    model.SetPeqBand(5, 6, PeqBand{120, 270, 25, 0}, true);
    EXPECT_EQ(model.image.U16(412 + 2 * 1), 0x0040);
    EXPECT_EQ(model.image.U16(412 + 2 * 3), 0x0041);
    EXPECT_EQ(model.image.U16(412 + 2 * 0), 0x0000);
    EXPECT_EQ(model.image.U16(412 + 2 * 2), 0x0000);
    EXPECT_TRUE(model.bandBypassed(7, 6));
    // Clearing band 0 through channel 7 turns Out4's 0x0041 into 0x0040; Out2 had no bit 0 and
    // keeps 0x0040.
    model.SetPeqBand(7, 0, PeqBand{120, 31, 25, 0}, false);
    EXPECT_EQ(model.image.U16(412 + 2 * 3), 0x0040);
    EXPECT_EQ(model.image.U16(412 + 2 * 1), 0x0040);
    ASSERT_EQ(host.sent.size(), 2u);
    // Channel 5, band 6, then 120, 270 (0x010E), 25 and 0 as stored in the image, and last the
    // bypass flag, which the image keeps apart from the band.
    EXPECT_EQ(host.sent[0].data, Hex("05 06 78 00 0E 01 19 00 01"));
}

TEST_F(UnitControlTest, CurvesAreReportedWhileTheScreenIsUpdatingAndTheEditedOutputComesFirst) {
    Link(6, {0b0101, 0b0010, 0b0101, 0b1000});
    host.updating = true;
    model.SetLowPass(6, 200, 1);
    // The list is compared in order here: ascending channels would give {4, 6}, but the edited
    // output 6 must lead.
    EXPECT_EQ(host.curves, (std::vector<int>{6, 4}));
}

TEST_F(UnitControlTest, SetterForTheWrongSideChangesAndSendsNothing) {
    const PresetImage before = model.image;
    model.SetGate(5, GateParams{1, 2, 3, 4});
    model.SetComp(1, CompParams{1, 2, 3, 4, 5});
    model.SetPeqBand(2, 0, PeqBand{1, 2, 3, 4}, false);
    model.SetHighPass(0, 1, 1);
    model.SetLowPass(3, 1, 1);
    model.SetDelay(2, 10);
    model.SetRoute(0, 0xF);
    model.SetInputSource(4, 1);
    // Channel 8 is past the last output, 7, and has to be ignored like a channel of the wrong
    // side; writing it as an output would land beyond the four records.
    model.SetGain(8, 1);
    EXPECT_EQ(Diff(model.image, before), "");
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.curves.empty());
}

TEST_F(UnitControlTest, AccessorsReadTheirSideAndZeroForTheOther) {
    // The output fields are made non-zero first, so a zero read through an input channel shows
    // that the accessor checks the side.
    model.image.SetU16(428, 0x000F);                                      // every equaliser bypassed
    for (int o = 0; o < 4; ++o) model.image.SetU16(412 + 2 * o, 0x007F);  // every band bypassed
    for (int o = 0; o < 4; ++o) model.image.SetU16(OutAt(o, 70), 100);
    model.SetPolarity(1, 2);
    model.SetPolarity(7, 3);

    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(model.gate(ch), (GateParams{49, 499, 99, 0}));
        EXPECT_EQ(model.routeMask(ch), 0);
        EXPECT_EQ(model.crossover(ch), Crossover{});
        EXPECT_EQ(model.band(ch, 0), PeqBand{});
        EXPECT_FALSE(model.bandBypassed(ch, 0));
        EXPECT_EQ(model.comp(ch), CompParams{});
        EXPECT_EQ(model.delay(ch), 0);
        EXPECT_EQ(model.eqBypassMask(ch), 0);
    }
    for (int ch = 4; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(model.gate(ch), GateParams{});
        EXPECT_EQ(model.routeMask(ch), 1 << (ch - 4));
        EXPECT_EQ(model.crossover(ch), (Crossover{0, 300, 0, 0}));
        EXPECT_EQ(model.band(ch, 6), (PeqBand{120, 270, 25, 0}));
        EXPECT_TRUE(model.bandBypassed(ch, 6));
        // Bands run from 0 to 6. The word 0x007F has no bit 7, so asking for band 7 gives false
        // even with all seven bands bypassed.
        EXPECT_FALSE(model.bandBypassed(ch, 7));
        EXPECT_EQ(model.comp(ch), (CompParams{0, 0, 49, 499, 220}));
        EXPECT_EQ(model.delay(ch), 100);
        // The accessor returns the word shared by the four outputs, not the bit of the channel
        // asked for; inputs get 0.
        EXPECT_EQ(model.eqBypassMask(ch), 0x000F);
    }
    // The setter stored 2 and 3 as given, yet the accessor reports 1 for any non-zero value.
    EXPECT_EQ(model.polarity(1), 1);
    EXPECT_EQ(model.polarity(7), 1);
    EXPECT_EQ(model.polarity(0), 0);
    EXPECT_EQ(model.name(2), "InC");
    EXPECT_EQ(model.name(7), "Out4");
}

// The equaliser bypass is kept per output by the unit: the bits of the whole group change and each
// member gets its own command, the clicked output first, all coalescing.
TEST_F(UnitControlTest, EqBypassWritesTheGroupsBitsAndTellsEachMemberClickedFirst) {
    Link(6, {0b0101, 0b0010, 0b0101, 0b1000});
    // Out4 is bypassed beforehand and is not in the group 0b0101, so setting the group must give
    // 0b1101 and clearing it must return to 0b1000.
    model.image.SetU16(428, 0b1000);
    model.SetEqBypass(6, true);
    EXPECT_EQ(model.image.U16(428), 0b1101);
    ASSERT_EQ(host.sent.size(), 2u);
    for (const Sent& s : host.sent) {
        EXPECT_EQ(s.code, 0x3C);
        EXPECT_FALSE(s.append);
    }
    // Channel 6 was clicked, so it precedes channel 4. Unlike the gain or polarity setters, this
    // one sends a command for the linked member as well.
    EXPECT_EQ(host.sent[0].data, Hex("06 01"));
    EXPECT_EQ(host.sent[1].data, Hex("04 01"));
    EXPECT_TRUE(host.curves.empty()) << "the bypass leaves the curves as they are";

    host.sent.clear();
    host.updating = true;
    // Cleared through the other member, with the guard up: the bits of both outputs change but no
    // command goes out.
    model.SetEqBypass(4, false);
    EXPECT_EQ(model.image.U16(428), 0b1000);
    EXPECT_TRUE(host.sent.empty());
    model.SetEqBypass(2, true);  // an input has no equaliser
    EXPECT_EQ(model.image.U16(428), 0b1000);
}

TEST_F(UnitControlTest, PeqResetRestoresTheGroupsDefaultBandsAndAppendsBandSixFirst) {
    Link(5, {0b0001, 0b1010, 0b0100, 0b1010});
    // Moves the seven bands off their defaults and bypasses them, so that the reset has both the
    // values and the bypass bits to restore on outputs 5 and 7.
    for (int b = 0; b < 7; ++b) model.SetPeqBand(5, b, PeqBand{90, 100, 60, 2}, true);
    host.sent.clear();
    host.curves.clear();
    const PresetImage defaults = PresetImage::Default();
    model.ResetPeqBands(5);
    ASSERT_EQ(host.sent.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        // The commands run from the last band down, so entry 0 is band 6 and entry 6 is band 0.
        const int b = 6 - i;
        SCOPED_TRACE(b);
        const Sent& s = host.sent[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.code, 0x33);
        EXPECT_TRUE(s.append);
        const PeqBand want{120, defaults.Band(5, b).freq, 25, 0};
        // Checked against the command class for all seven bands; the literal bytes after the loop
        // pin down the first and last payloads independently of that class.
        EXPECT_EQ(s.data, CM_MCS_PEQ(kId, 5, static_cast<std::uint8_t>(b), want, false).GetData());
        for (int member : {5, 7}) {
            EXPECT_EQ(model.band(member, b), want);
            EXPECT_FALSE(model.bandBypassed(member, b));
        }
    }
    EXPECT_EQ(host.sent.front().data, Hex("05 06 78 00 0E 01 19 00 00"));
    EXPECT_EQ(host.sent.back().data, Hex("05 00 78 00 1F 00 19 00 00"));
    // A set, because the test leaves open how often an output is reported over the seven bands; it
    // just requires that both members are.
    EXPECT_EQ(std::set<int>(host.curves.begin(), host.curves.end()), (std::set<int>{5, 7}));

    host.sent.clear();
    host.updating = true;
    model.ResetPeqBands(5);
    EXPECT_TRUE(host.sent.empty());
}

// The model keeps the test signal the unit was told, so a later refresh shows what is playing.
TEST_F(UnitControlTest, TestSignalIsKeptAndAppendedWithItsSineFrequency) {
    model.SetTestSignal(1, 5);
    EXPECT_EQ(model.toneMode(), 1);
    EXPECT_EQ(model.toneFreq(), 5);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].code, 57);
    EXPECT_EQ(host.sent[0].data, Hex("01 05"));
    EXPECT_TRUE(host.sent[0].append);

    host.updating = true;
    // With the guard up the mode is still stored, while the count stays at the one command sent
    // before.
    model.SetTestSignal(3, 17);
    EXPECT_EQ(model.toneMode(), 3);
    EXPECT_EQ(host.sent.size(), 1u);
}

TEST_F(UnitControlTest, GroupLeaderIsTheChannelWithAMaskOrTheFirstWhoseMaskHoldsIt) {
    // Channel 6 has no mask, but the mask of position 0, 0b0101, holds its bit 2, so channel 4
    // leads. Channel 4 has a mask and leads itself.
    Link(6, {0b0101, 0b0010, 0, 0b1000});
    EXPECT_EQ(model.GroupLeader(6), 4);
    EXPECT_EQ(model.GroupLeader(4), 4);
    EXPECT_EQ(model.GroupLeader(5), 5);
    Link(2, {0b0011, 0, 0, 0b1000});
    EXPECT_EQ(model.GroupLeader(1), 0);
    EXPECT_EQ(model.GroupLeader(2), 2) << "a channel no mask holds leads itself";
}

// Copy: what the destination takes from the source and what it keeps.
class CopyChannelTest : public UnitControlTest {
  protected:
    // Fills a channel's record (after its name) with a pattern no default value matches.
    void Scribble(int ch) {
        const std::size_t at = IsInput(ch) ? InAt(ch, 0) : OutAt(ch - 4, 0);
        const std::size_t size = IsInput(ch) ? 24 : 74;
        // Starts at 8 to leave the name alone. The bytes run from 0xA8 up to 0xE9 for an output,
        // so they differ from one another and a copy shifted by a byte would be noticed.
        for (std::size_t i = 8; i < size; ++i) model.image.SetU8(at + i, static_cast<std::uint8_t>(0xA0 + i));
    }
    // Returns a copy of the half-open range [from, to), so a snapshot taken before CopyChannel is
    // not affected by it.
    Bytes Range(std::size_t from, std::size_t to) const {
        return Bytes(model.image.data() + from, model.image.data() + to);
    }
};

TEST_F(CopyChannelTest, InputTakesMuteGateGainPolarityAndLinkButKeepsNameAndSource) {
    Scribble(0);
    model.image.SetU16(408, 0b0001);
    // The range runs to the end of the record and so includes the link mask at 22, which inputs do
    // copy.
    const Bytes srcSettings = Range(InAt(0, 10), InAt(0, 24));
    const Bytes dstHead = Range(InAt(2, 0), InAt(2, 10));  // name and source
    model.CopyChannel(0, 2);
    EXPECT_EQ(Range(InAt(2, 10), InAt(2, 24)), srcSettings);
    EXPECT_EQ(Range(InAt(2, 0), InAt(2, 10)), dstHead);
    // The mute is a bit in a shared word, not part of the record: the source's bit 0 has to
    // reappear as bit 2 of the destination while bit 0 stays set.
    EXPECT_EQ(model.image.U16(408), 0b0101);
    // CopyChannel changes the image alone; the test expects no command from it.
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(CopyChannelTest, OutputTakesBypassMuteEqBypassAndSettingsButKeepsNameRouteAndLink) {
    Scribble(5);
    model.image.SetU16(412 + 2 * 1, 0x0055);
    model.image.SetU16(410, 0b0010);
    model.image.SetU16(428, 0b0010);
    model.image.SetU16(412 + 2 * 3, 0x0003);  // destination's own band bypass is overwritten
    // Stops at 72 because the last word, the link mask, is one that outputs keep, in contrast to
    // inputs.
    const Bytes srcSettings = Range(OutAt(1, 10), OutAt(1, 72));
    const Bytes dstHead = Range(OutAt(3, 0), OutAt(3, 10));  // name and route
    const Bytes dstLink = Range(OutAt(3, 72), OutAt(3, 74));
    model.CopyChannel(5, 7);
    EXPECT_EQ(Range(OutAt(3, 10), OutAt(3, 72)), srcSettings);
    EXPECT_EQ(Range(OutAt(3, 0), OutAt(3, 10)), dstHead);
    EXPECT_EQ(Range(OutAt(3, 72), OutAt(3, 74)), dstLink);
    EXPECT_EQ(model.image.U16(412 + 2 * 3), 0x0055);
    // Source bit 1 is carried over to destination bit 3, giving 0b1010 in both the mute and the
    // equaliser bypass word.
    EXPECT_EQ(model.image.U16(410), 0b1010);
    EXPECT_EQ(model.image.U16(428), 0b1010);
}

TEST_F(CopyChannelTest, BitsOfAnUnmutedSourceClearTheDestinationsBits) {
    model.image.SetU16(410, 0b0100);
    // Bit 2 belongs to the destination, channel 6, and must be cleared because source bit 0 is
    // clear. Bit 3 belongs to channel 7 and must remain, leaving 0b1000.
    model.image.SetU16(428, 0b1100);
    model.CopyChannel(4, 6);
    EXPECT_EQ(model.image.U16(410), 0b0000);
    EXPECT_EQ(model.image.U16(428), 0b1000);
}

TEST_F(CopyChannelTest, AcrossSidesNothingChanges) {
    Scribble(1);
    const PresetImage before = model.image;
    // Input to output, then output to input: the records have different sizes and layouts, so
    // neither direction may touch the image.
    model.CopyChannel(1, 5);
    model.CopyChannel(6, 0);
    EXPECT_EQ(Diff(model.image, before), "");
}

}  // namespace
}  // namespace tessaly
