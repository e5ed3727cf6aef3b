// Golden bytes of every command the editor sends: payload and whole frame, written out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "link/frame.h"
#include "model/commands.h"
#include "protocol/codes.h"

namespace tessaly {
namespace {

// Reads blank-separated hex numbers, one byte each: "05 2C 01 03" gives four bytes. Empty text
// gives no bytes, which is how rows without a payload are written. Reading ends at the first token
// that is not hex, so a row must hold digits and blanks only.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    unsigned v = 0;
    while (in >> std::hex >> v) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Rising bytes from first, wrapping after FF. Seq(0x01, 33) runs from 01 to 21 hex, the data of
// the WriteEeprom row.
Bytes Seq(std::uint8_t first, std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

// Byte i holds i mod 256, so a block taken from the wrong offset shows at once.
PresetImage CountingImage() {
    PresetImage img;
    // The cast wraps the index: byte 400 holds 400 - 256 = 144, hex 90, the first data byte
    // expected in the DownloadLastBlock row.
    for (std::size_t i = 0; i < layout::kImageSize; ++i) img.SetU8(i, static_cast<std::uint8_t>(i));
    return img;
}

// One command and its expected bytes. The command is held as a function, so it is built when its
// test runs and not while the table is set up. The payload text leaves out the command code; the
// frame text holds the whole frame.
struct GoldenRow {
    const char* name;
    std::function<LCmd()> make;
    std::uint8_t code;
    const char* payload;
    const char* frame;
};

// A frame is 10 02 00, the unit id, a count of code plus payload bytes, the code, the payload, 10
// 03, and the XOR of all bytes before it. For McuReset: 10^02^00^01^01^04^10^03 = 05. A data byte
// of 10 is not doubled, as DownloadFirstBlock shows. Two-byte values go low byte first: the delay
// 29988 is 7524 hex and is sent as 24 75. Matrix sends just the low byte of 0109.
const GoldenRow kRows[] = {
    {"Comp",
     [] {
         // The first two parameters take one byte each and the other three take two: 49 is 31 00,
         // 499 is F3 01, 220 is DC 00. With the leading 04 that makes nine bytes, so the count in
         // the frame is 0A.
         return LCmd(CM_MCS_COMP(1, 4, CompParams{0, 0, 49, 499, 220}));
     },
     0x30, "04 00 00 31 00 F3 01 DC 00", "10 02 00 01 0A 30 04 00 00 31 00 F3 01 DC 00 10 03 21"},
    {"LowPass", [] { return LCmd(CM_MCS_LOW_PASS(1, 5, 300, 3)); }, 0x31, "05 2C 01 03",
     "10 02 00 01 05 31 05 2C 01 03 10 03 1F"},
    {"HighPass", [] { return LCmd(CM_MCS_HIGH_PASS(7, 6, 31, 10)); }, 0x32, "06 1F 00 0A",
     "10 02 00 07 05 32 06 1F 00 0A 10 03 22"},
    {"Peq",
     [] {
         // The two leading band values take two bytes each, the other two one byte, and the bypass
         // flag comes last.
         return LCmd(CM_MCS_PEQ(1, 6, 2, PeqBand{150, 118, 25, 1}, false));
     },
     0x33, "06 02 96 00 76 00 19 01 00", "10 02 00 01 0A 33 06 02 96 00 76 00 19 01 00 10 03 C5"},
    {"PeqBypassed",
     [] {
         // Here 300 is sent as 2C 01, so a lost or swapped high byte shows, which the small values
         // of the row before would partly hide.
         return LCmd(CM_MCS_PEQ(2, 7, 6, PeqBand{240, 300, 100, 6}, true));
     },
     0x33, "07 06 F0 00 2C 01 64 06 01", "10 02 00 02 0A 33 07 06 F0 00 2C 01 64 06 01 10 03 85"},
    {"Gain", [] { return LCmd(CM_MCS_GAIN(1, 4, 280)); }, 0x34, "04 18 01",
     "10 02 00 01 04 34 04 18 01 10 03 2D"},
    {"Mute", [] { return LCmd(CM_MCS_MUTE(1, 5, true)); }, 0x35, "05 01", "10 02 00 01 03 35 05 01 10 03 32"},
    {"PolarityNonZeroSendsOne", [] { return LCmd(CM_MCS_POLARITY(1, 0, 2)); }, 0x36, "00 01",
     "10 02 00 01 03 36 00 01 10 03 34"},
    {"PolarityNormal", [] { return LCmd(CM_MCS_POLARITY(1, 7, 0)); }, 0x36, "07 00",
     "10 02 00 01 03 36 07 00 10 03 32"},
    {"Delay", [] { return LCmd(CM_MCS_DELAY(1, 7, 29988)); }, 0x38, "07 24 75",
     "10 02 00 01 04 38 07 24 75 10 03 6A"},
    {"Matrix", [] { return LCmd(CM_MCS_MATRIX(1, 7, 0x0109)); }, 0x3A, "07 09",
     "10 02 00 01 03 3A 07 09 10 03 37"},
    {"Link", [] { return LCmd(CM_MCS_CMD(1, 59, 1, 0x03)); }, 0x3B, "01 03",
     "10 02 00 01 03 3B 01 03 10 03 3A"},
    {"EqBypass", [] { return LCmd(CM_MCS_CMD(1, 60, 4, 1)); }, 0x3C, "04 01",
     "10 02 00 01 03 3C 04 01 10 03 3A"},
    {"ChannelName", [] { return LCmd(CM_MCS_CHANNEL_NAME(1, 2, PadChannelName("InC"))); }, 0x3D,
     "02 49 6E 43 00 00 00 00 00", "10 02 00 01 0A 3D 02 49 6E 43 00 00 00 00 00 10 03 51"},
    {"Gate",
     [] {
         // Unlike the compressor, all four parameters take two bytes, so the closing 0 is sent as
         // 00 00.
         return LCmd(CM_MCS_GATE(1, 1, GateParams{49, 499, 99, 0}));
     },
     0x3E, "01 31 00 F3 01 63 00 00 00", "10 02 00 01 0A 3E 01 31 00 F3 01 63 00 00 00 10 03 95"},
    {"InputSource", [] { return LCmd(CM_MCS_CMD(1, 63, 3, 1)); }, 0x3F, "03 01",
     "10 02 00 01 03 3F 03 01 10 03 3E"},
    {"DelayUnit", [] { return LCmd(CM_MCS_DELAYUNIT(1, 2)); }, 0x15, "02", "10 02 00 01 02 15 02 10 03 15"},
    {"PresetName", [] { return LCmd(CM_MCS_PRESETNAME(1, PadPresetName("Live"))); }, 0x26,
     "4C 69 76 65 20 20 20 20 20 20 20 20 20 20",
     "10 02 00 01 0F 26 4C 69 76 65 20 20 20 20 20 20 20 20 20 20 10 03 1F"},
    {"WorkMode", [] { return LCmd(CM_MCS_WORK_MODE(1, 3, 17)); }, 0x39, "03 11",
     "10 02 00 01 03 39 03 11 10 03 28"},
    {"WorkStatus", [] { return LCmd(CM_MCS_CMD(1, 106, 2)); }, 0x6A, "02", "10 02 00 01 02 6A 02 10 03 6A"},
    {"McuReset", [] { return LCmd(CM_MCS_MCU_RESET(1)); }, 0x04, "", "10 02 00 01 01 04 10 03 05"},
    {"Hello", [] { return LCmd(CM_MCS_CMD(1, 16)); }, 0x10, "", "10 02 00 01 01 10 10 03 11"},
    {"EndOfConnection", [] { return LCmd(CM_MCS_CMD(255, 17)); }, 0x11, "", "10 02 00 FF 01 11 10 03 EE"},
    {"Poll", [] { return LCmd(CM_MCS_CMD(1, 18)); }, 0x12, "", "10 02 00 01 01 12 10 03 13"},
    {"Identity", [] { return LCmd(CM_MCS_CMD(1, 19)); }, 0x13, "", "10 02 00 01 01 13 10 03 12"},
    {"PresetNumber", [] { return LCmd(CM_MCS_CMD(1, 20)); }, 0x14, "", "10 02 00 01 01 14 10 03 15"},
    {"ReadEeprom", [] { return LCmd(CM_MCS_READ_EEPROM(1, 0, 34)); }, 0x19, "00 00 22",
     "10 02 00 01 04 19 00 00 22 10 03 3F"},
    {"WriteEeprom", [] { return LCmd(CM_MCS_WRITE_EEPROM(1, 1, Seq(0x01, 33))); }, 0x1A,
     "01 00 21 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
     "20 21",
     "10 02 00 01 25 1A 01 00 21 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 "
     "1A 1B 1C 1D 1E 1F 20 21 10 03 1E"},
    {"Recall", [] { return LCmd(CM_MCS_CMD(1, 32, 0)); }, 0x20, "00", "10 02 00 01 02 20 00 10 03 22"},
    {"Store", [] { return LCmd(CM_MCS_CMD(1, 33, 30)); }, 0x21, "1E", "10 02 00 01 02 21 1E 10 03 3D"},
    {"SlotTable", [] { return LCmd(CM_MCS_CMD(1, 34)); }, 0x22, "", "10 02 00 01 01 22 10 03 23"},
    {"FactoryDefault", [] { return LCmd(CM_MCS_CMD(1, 35)); }, 0x23, "", "10 02 00 01 01 23 10 03 22"},
    {"SelectStored", [] { return LCmd(CM_MCS_CMD(1, 36, 5)); }, 0x24, "05", "10 02 00 01 02 24 05 10 03 23"},
    {"DownloadLastBlock",
     [] { return LCmd(CM_MCS_DOWNLOAD(1, 8, 4, DownloadBlockBytes(CountingImage(), 8))); }, 0x25,
     "08 04 90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F A0 A1 A2",
     "10 02 00 01 16 25 08 04 90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F A0 A1 A2 10 03 9C"},
    {"DownloadFirstBlock",
     [] { return LCmd(CM_MCS_DOWNLOAD(1, 0, 29, DownloadBlockBytes(CountingImage(), 0))); }, 0x25,
     "00 1D 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
     "20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31",
     "10 02 00 01 35 25 00 1D 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 "
     "1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 10 03 0C"},
    {"ReadBlock", [] { return LCmd(CM_MCS_CMD(1, 39, 8)); }, 0x27, "08", "10 02 00 01 02 27 08 10 03 2D"},
    {"ReadStoredBlock", [] { return LCmd(CM_MCS_CMD(1, 40, 0)); }, 0x28, "00",
     "10 02 00 01 02 28 00 10 03 2A"},
    {"ReadName", [] { return LCmd(CM_MCS_CMD(1, 41, 29)); }, 0x29, "1D", "10 02 00 01 02 29 1D 10 03 36"},
    {"CopyChannel", [] { return LCmd(CM_MCS_CMD(1, 42, 4, 6)); }, 0x2A, "04 06",
     "10 02 00 01 03 2A 04 06 10 03 2B"},
    {"LockState", [] { return LCmd(CM_MCS_CMD(1, 44)); }, 0x2C, "", "10 02 00 01 01 2C 10 03 2D"},
    {"PassSubmitShortIsZeroPadded", [] { return LCmd(CM_MCS_PASS_SUBMIT(1, 0, "ab")); }, 0x2D,
     "00 61 62 00 00", "10 02 00 01 06 2D 00 61 62 00 00 10 03 28"},
    {"PassSubmitLongIsCut",
     [] {
         // Written as separate characters because in one literal the escape \xE4 would swallow the
         // letters b to e, which are hex digits too. Four characters are kept and the fifth is
         // dropped; the byte E4 goes out unchanged.
         return LCmd(CM_MCS_PASS_SUBMIT(1, 0, std::string{'\xE4', 'b', 'c', 'd', 'e'}));
     },
     0x2D, "00 E4 62 63 64", "10 02 00 01 06 2D 00 E4 62 63 64 10 03 AA"},
    {"SetLock", [] { return LCmd(CM_MCS_SET_LOCK(1, "1234")); }, 0x2F, "31 32 33 34",
     "10 02 00 01 05 2F 31 32 33 34 10 03 2E"},
    {"Levels", [] { return LCmd(CM_MCS_CMD(1, 64)); }, 0x40, "", "10 02 00 01 01 40 10 03 41"},
    {"SetAddress", [] { return LCmd(CM_MCS_CMD(253, 184, 192, 168, 1, 20)); }, 0xB8, "C0 A8 01 14",
     "10 02 00 FD 05 B8 C0 A8 01 14 10 03 3C"},
    {"SetId", [] { return LCmd(CM_MCS_CMD(1, 187, 12)); }, 0xBB, "0C", "10 02 00 01 02 BB 0C 10 03 B5"},
};

class CommandGolden : public testing::TestWithParam<GoldenRow> {};

// Code, payload and frame are checked apart, and a failed check does not stop the next. A wrong
// frame with a right payload therefore points at the framing rather than at the command.
TEST_P(CommandGolden, PayloadAndFrameMatch) {
    const GoldenRow& row = GetParam();
    const LCmd cmd = row.make();
    EXPECT_EQ(cmd.GetCmd(), row.code);
    EXPECT_EQ(cmd.GetData(), Hex(row.payload));
    EXPECT_EQ(BuildFrame(cmd), Hex(row.frame));
}

INSTANTIATE_TEST_SUITE_P(AllCodes, CommandGolden, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<GoldenRow>& info) {
                             // The row name becomes part of the test name, so googletest needs it
                             // unique and made of letters, digits or underscores, without blanks
                             // or dashes.
                             return std::string(info.param.name);
                         });

// Checks one direction: a code added to the catalogue fails here until it gets a row. Several rows
// may share a code, as the two for 0x33 do, and a row whose code is not in the catalogue goes
// unnoticed here.
TEST(CommandCatalogue, EveryCatalogueCodeHasAGoldenRow) {
    for (const code::CommandInfo& info : code::Catalogue()) {
        const bool covered = std::any_of(std::begin(kRows), std::end(kRows),
                                         [&](const GoldenRow& r) { return r.code == info.code; });
        // The cast prints the code as a number; a byte-sized code would come out as a character.
        EXPECT_TRUE(covered) << "no golden row for code " << int(info.code) << " (" << info.name << ")";
    }
}

// The command objects are copied and sliced into plain LCmd on their way to the queue.
static_assert(sizeof(CM_MCS_COMP) == sizeof(LCmd) && sizeof(CM_MCS_LOW_PASS) == sizeof(LCmd) &&
              sizeof(CM_MCS_HIGH_PASS) == sizeof(LCmd) && sizeof(CM_MCS_PEQ) == sizeof(LCmd) &&
              sizeof(CM_MCS_GAIN) == sizeof(LCmd) && sizeof(CM_MCS_MUTE) == sizeof(LCmd) &&
              sizeof(CM_MCS_POLARITY) == sizeof(LCmd) && sizeof(CM_MCS_DELAY) == sizeof(LCmd) &&
              sizeof(CM_MCS_MATRIX) == sizeof(LCmd) && sizeof(CM_MCS_CHANNEL_NAME) == sizeof(LCmd) &&
              sizeof(CM_MCS_GATE) == sizeof(LCmd) && sizeof(CM_MCS_DELAYUNIT) == sizeof(LCmd) &&
              sizeof(CM_MCS_PRESETNAME) == sizeof(LCmd) && sizeof(CM_MCS_WORK_MODE) == sizeof(LCmd) &&
              sizeof(CM_MCS_MCU_RESET) == sizeof(LCmd) && sizeof(CM_MCS_READ_EEPROM) == sizeof(LCmd) &&
              sizeof(CM_MCS_WRITE_EEPROM) == sizeof(LCmd) && sizeof(CM_MCS_DOWNLOAD) == sizeof(LCmd) &&
              sizeof(CM_MCS_PASS_SUBMIT) == sizeof(LCmd) && sizeof(CM_MCS_SET_LOCK) == sizeof(LCmd) &&
              sizeof(CM_MCS_CMD) == sizeof(LCmd));

// The padded names are arrays of fixed but different lengths, so the size is deduced and the bytes
// are copied into the type that Hex returns.
template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

TEST(NamePadding, ChannelNamesAreZeroPaddedAndPresetNamesSpacePadded) {
    EXPECT_EQ(ToBytes(PadChannelName("Out1")), Hex("4F 75 74 31 00 00 00 00"));
    // Nine letters in a field of eight: the final r is cut and no closing zero is left.
    EXPECT_EQ(ToBytes(PadChannelName("Subwoofer")), Hex("53 75 62 77 6F 6F 66 65"));
    // An empty name still fills its 14 bytes, all with blanks.
    EXPECT_EQ(ToBytes(PadPresetName("")), Bytes(14, 0x20));
    // Fifteen characters, so the exclamation mark is cut.
    EXPECT_EQ(ToBytes(PadPresetName("Default Preset!")), Hex("44 65 66 61 75 6C 74 20 50 72 65 73 65 74"));
}

// Blocks 0 to 7 hold 50 bytes each, image bytes 0 to 399; block 8 holds the remaining 19, bytes
// 400 to 418.
TEST(DownloadBlocks, BlocksCoverImageBytesUpTo418) {
    const PresetImage img = CountingImage();
    for (int block = 0; block < 8; ++block) {
        const auto bytes = DownloadBlockBytes(img, block);
        ASSERT_EQ(bytes.size(), 50u) << block;
        // Compares addresses, not contents: a block is a view into the image and not a copy, so
        // the image has to outlive it. The download rows pass a temporary image, which lasts until
        // the end of the expression that builds the command.
        EXPECT_EQ(bytes.data(), img.data() + 50 * block) << block;
    }
    EXPECT_EQ(DownloadBlockBytes(img, 8).size(), 19u);
    // A block number past the end or below zero gives an empty block.
    EXPECT_TRUE(DownloadBlockBytes(img, 9).empty());
    EXPECT_TRUE(DownloadBlockBytes(img, -1).empty());
}

}  // namespace
}  // namespace tessaly
