// Preset and unit files as bytes: their layouts, the checks that refuse damaged or foreign files,
// the apply order of a preset file, the name a save gets, and saves that must not lose a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "model/file_io.h"
#include "model/file_write.h"
#include "model/unit_files.h"
#include "tests/support/random_program.h"
#include "tests/support/small_disk.h"

namespace tessaly {
namespace {

using namespace files;

// Checks the byte formats of preset and unit files, the command list a preset turns into, and the
// way saves reach the disk. Most format tests start from a default or seeded random image, build a
// file, change bytes or length, and look at what the parser accepts. Upload collects the header,
// used flags and stored images from which a unit file is built. The save tests first write a good
// file, then provoke a failure and compare content and folder entries with the state before. Tests
// share no state except the save fault hook, which its test must clear again.
Bytes DefaultPresetFile() {
    return BuildPresetFile(PresetImage::Default());
}

// Makes a string of exactly n bytes, zeros included, so padding behind a name is compared too. The
// range at..at+n must lie inside b, because nothing here checks it.
std::string Text(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// A preset file is 16 magic bytes, 418 image bytes and CR LF, together 436. Image byte 2 lands at
// file byte 16, so a file offset is the image offset plus 14.
TEST(PresetFile, LayoutOfTheDefaultProgram) {
    PresetImage img = PresetImage::Default();
    img.SetU16(layout::OutputAt(3) + layout::kOutDelay, 0x1234);  // a u16 stays little-endian
    // The bypass masks take two bytes per output, so +6 is Out4's. Its low byte is image byte 418,
    // which the table below expects at 418 + 14 = 432.
    img.SetU16(layout::kBandBypassMask + 6, 0x0041);
    img.SetU16(layout::kDelayUnit, 2);  // not kept in the file
    const Bytes f = BuildPresetFile(img);
    ASSERT_EQ(f.size(), 436u);
    EXPECT_EQ(Text(f, 0, 16), "***TESSALYV010**");
    EXPECT_EQ(Text(f, 16, 14), "Default Preset");
    // The explicit length 8 keeps the zeros in the expected string; built from the bare literal it
    // would end after "InA".
    EXPECT_EQ(Text(f, 30, 8), std::string("InA\0\0\0\0\0", 8));
    const struct {
        std::size_t at;
        std::uint8_t value;
    } bytes[] = {
        {layout::OutputAt(3) + layout::kOutDelay + 14, 0x34},
        {layout::OutputAt(3) + layout::kOutDelay + 15, 0x12},
        {126, 'O'},  // Out1's name
        {432, 0x41},
        {433, 0x00},
        {434, 0x0D},
        {435, 0x0A},
    };
    for (const auto& b : bytes) EXPECT_EQ(f[b.at], b.value) << b.at;
    // File bytes 16..433 are image bytes 2..419.
    EXPECT_TRUE(std::equal(f.begin() + 16, f.begin() + 434, img.bytes().begin() + 2));
}

// The length check is exact in both directions: a file one byte short is refused, and so is one
// with an extra byte.
TEST(PresetFile, OnlyExactLengthAndMagicAreAccepted) {
    const Bytes good = DefaultPresetFile();
    const PresetImage base = PresetImage::Default();
    for (std::size_t n = 0; n <= 437; ++n) {
        Bytes f = good;
        // Below 436 this cuts the file; at 437 it appends one more line feed, so even a
        // harmless-looking tail is refused.
        f.resize(n, 0x0A);
        EXPECT_EQ(ParsePresetFile(f, base).has_value(), n == 436) << n;
    }
    Bytes wrongMagic = good;
    // Only the last magic byte differs, so a comparison that stopped early would let this file
    // through.
    wrongMagic[15] = '*' + 1;
    EXPECT_FALSE(ParsePresetFile(wrongMagic, base));
    // The closing line end is not read; names are bytes, whatever they hold.
    Bytes odd = good;
    odd[434] = 'x';
    std::fill_n(odd.begin() + 16, 14, 0xFF);
    EXPECT_TRUE(ParsePresetFile(odd, base));
}

// Rows sit on or just past a limit where there is one, for example gain 400 against 401 and delay
// 29988 against 29989. Each row changes one field of a default image, so a refusal can only come
// from that field.
TEST(PresetFile, ValuesOutsideTheUnitsRangesAreRefused) {
    using namespace layout;
    const std::size_t out2 = OutputAt(1);
    const struct {
        const char* what;
        std::size_t imageAt;
        std::uint16_t value;
        bool accepted;
    } rows[] = {
        {"input gain 400", InputAt(0) + kInGain, 400, true},
        {"input gain 401", InputAt(0) + kInGain, 401, false},
        {"input source 2", InputAt(1) + kInSource, 2, false},
        {"gate hold 8", InputAt(2) + kInGate + 4, 8, false},
        {"gate threshold 181", InputAt(3) + kInGate + 6, 181, false},
        {"input link mask 0x10", InputAt(0) + kInLinkMask, 0x10, false},
        {"any polarity", InputAt(0) + kInPolarity, 0xFFFF, true},
        {"route mask 0x1F", out2 + kOutRouteMask, 0x1F, false},
        {"high-pass index 301", out2 + kOutHpfFreq, 301, false},
        {"slope 10", out2 + kOutHpfSlope, 10, true},
        {"slope 11", out2 + kOutLpfSlope, 11, false},
        {"band gain 241", BandAt(1, 6), 241, false},
        {"band type 7", BandAt(1, 3) + 5, 7, false},
        {"band Q 101", BandAt(1, 0) + 4, 101, false},
        {"compressor ratio 16", out2 + kOutComp, 16, false},
        {"compressor release 8", out2 + kOutComp + 4, 8, false},
        {"delay 29988", out2 + kOutDelay, 29988, true},
        {"delay 29989", out2 + kOutDelay, 29989, false},
        {"output mute mask 0x10", kOutputMuteMask, 0x10, false},
        {"band bypass 0x7F", kBandBypassMask + 6, 0x7F, true},
        {"band bypass 0x80", kBandBypassMask + 6, 0x80, false},
    };
    for (const auto& r : rows) {
        PresetImage img = PresetImage::Default();
        // These fields are one byte wide. Writing them as 16 bits would also overwrite the byte
        // behind: a Q written at +4 would clear the band type at +5 and the row would test two
        // changes.
        if (r.imageAt == BandAt(1, 3) + 5 || r.imageAt == BandAt(1, 0) + 4 || r.imageAt == out2 + kOutComp ||
            r.imageAt == out2 + kOutHpfSlope || r.imageAt == out2 + kOutLpfSlope)
            img.SetU8(r.imageAt, static_cast<std::uint8_t>(r.value));
        else
            img.SetU16(r.imageAt, r.value);
        // BuildPresetFile writes out-of-range values as they stand; the refusal comes from the
        // parser.
        EXPECT_EQ(ParsePresetFile(BuildPresetFile(img), PresetImage::Default()).has_value(), r.accepted)
            << r.what;
    }
}

// The count is 1 preset name, 4 inputs of 6 commands, 4 outputs of 9, 8 mutes and 28 bands of 2: 1
// + 24 + 36 + 8 + 56 = 125. Inputs thus start at index 1, outputs at 25, mutes at 61 and bands at
// 69.
TEST(PresetFile, AppliesIn125CommandsInTheFileOrder) {
    PresetImage img = PresetImage::Default();
    // Bit 2 is Out3, which is channel 6 among the mutes because the inputs take channels 0 to 3.
    img.SetU16(layout::kOutputMuteMask, 0b0100);
    img.SetU16(layout::kBandBypassMask + 2, 0b0000010);
    const std::vector<LCmd> cmds = ProgramCommands(img, 7);
    ASSERT_EQ(cmds.size(), 125u);
    std::vector<int> want{code::kPresetName};
    for (int i = 0; i < 4; ++i)
        want.insert(want.end(), {code::kChannelName, code::kInputSource, code::kGate, code::kGain,
                                 code::kPolarity, code::kLink});
    for (int o = 0; o < 4; ++o)
        want.insert(want.end(), {code::kChannelName, code::kMatrix, code::kHighPass, code::kLowPass,
                                 code::kComp, code::kGain, code::kPolarity, code::kDelay, code::kLink});
    for (int m = 0; m < 8; ++m) want.push_back(code::kMute);
    // Each band command is followed by a poll, so bands lie two indexes apart in the list.
    for (int p = 0; p < 28; ++p) want.insert(want.end(), {code::kPeq, code::kPoll});
    std::vector<int> got;
    for (const LCmd& c : cmds) got.push_back(c.GetCmd());
    EXPECT_EQ(got, want);
    for (const LCmd& c : cmds) EXPECT_EQ(c.GetId(), 7);
    // Channels: inputs 0..3, outputs 4..7, mutes 0..7 with their bits, bands of Out2 with its bypass.
    EXPECT_EQ(cmds[1].GetData()[0], 0);
    // The fourth input's first command is at 1 + 3 * 6 = 19.
    EXPECT_EQ(cmds[19].GetData()[0], 3);
    EXPECT_EQ(cmds[25].GetData()[0], 4);
    EXPECT_EQ(cmds[61 + 6].GetData(), (Bytes{6, 1}));
    EXPECT_EQ(cmds[61 + 5].GetData(), (Bytes{5, 0}));
    // Out2 comes after the 7 bands of Out1, so its second band is number 8 and its command is at
    // 69 + 2 * 8 = 85.
    const LCmd& out2band1 = cmds[69 + 2 * (7 + 1)];
    ASSERT_EQ(out2band1.GetData()[0], 5);
    EXPECT_EQ(out2band1.GetData()[1], 1);
    EXPECT_EQ(out2band1.GetData().back(), 1);  // bypassed by bit 1 of Out2's mask
}

// Holds what BuildUnitFile needs for one unit. A fresh Upload has no used slot, so its file
// consists of empty records behind the header.
struct Upload {
    std::array<std::uint8_t, kEepromHeaderSize> header{};
    std::array<std::uint8_t, kPresetSlots> used{};
    std::array<StoredPreset, kPresetSlots> stored{};
    // Takes the slot index from 0 and stores the slot number from 1. k must be below kPresetSlots,
    // as the arrays are indexed unchecked.
    void Use(int k) {
        used[k] = 1;
        stored[k].slot = static_cast<std::uint8_t>(k + 1);
        stored[k].image = PresetImage::Default();
        // The mark makes the parser count the record as a stored preset; with another value there,
        // the slot is written but reads back as empty.
        stored[k].image.SetU8(layout::kStoredMark, 0xFF);
        stored[k].image.SetU8(layout::kEqBypassMask + 1, 0x77);  // byte 429 is not kept
    }
    Bytes File() const { return BuildUnitFile(header, used, stored); }
};

// The file is magic (0 to 15), a 34-byte header (16 to 49), then 30 records 432 bytes apart. A
// record is the slot number, 429 image bytes and CR LF, so 50 + 30 * 432 = 13010.
TEST(UnitFile, LayoutAfterAnUploadOfPreset1) {
    Upload u;
    // Rising values from 200 to 233 give each header byte its own value, so a shifted or shortened
    // copy shows at bytes 16 and 49.
    for (std::size_t i = 0; i < u.header.size(); ++i) u.header[i] = static_cast<std::uint8_t>(200 + i);
    u.Use(0);
    const Bytes f = u.File();
    ASSERT_EQ(f.size(), 13010u);
    EXPECT_EQ(Text(f, 0, 16), "***TESSALYV010**");
    EXPECT_EQ(f[16], 200);
    EXPECT_EQ(f[49], 233);
    EXPECT_EQ(f[50], 0x01);
    EXPECT_EQ(f[51], 0xFF);
    // The image starts behind the slot number at byte 51, and its name at image byte 2, hence 53.
    EXPECT_EQ(Text(f, 53, 14), "Default Preset");
    EXPECT_EQ(f[479], 0x00);  // image byte 428; 429 is left out
    EXPECT_EQ(Text(f, 480, 2), "\r\n");
    // An unused slot is 430 bytes of 0x64. The second record starts at 50 + 432 = 482.
    EXPECT_TRUE(
        std::all_of(f.begin() + 482, f.begin() + 482 + 430, [](std::uint8_t b) { return b == 0x64; }));
    EXPECT_EQ(Text(f, 13008, 2), "\r\n");

    const auto parsed = ParseUnitFile(f);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header, u.header);
    EXPECT_EQ(parsed->StoredCount(), 1);
    EXPECT_TRUE(parsed->Carries(0));
    PresetImage want = u.stored[0].image;
    // Use set byte 429 to 0x77, but the file has no room for it, so the parser delivers 0 there.
    want.SetU8(429, 0);
    EXPECT_EQ(parsed->Image(0), want);
}

// The last record starts at 50 + 29 * 432 = 12578 and is complete at 13008, before its CR LF. A
// preset in it therefore needs 13008 bytes, while an empty last slot may be cut down to 12950.
TEST(UnitFile, LengthsAndCutRecords) {
    Upload withLast, withoutLast;
    withLast.Use(3);
    withLast.Use(29);
    withoutLast.Use(3);
    const Bytes full = withLast.File(), fullNoLast = withoutLast.File();
    const struct {
        std::size_t size;
        bool lastUsedAccepted;  // the last record holds a preset
        bool lastEmptyAccepted;
    } rows[] = {
        {0, false, false},    {16, false, false},    {12949, false, false},
        {12950, false, true}, {12579, false, false}, {13007, false, true},
        {13008, true, true},  {13009, true, true},   {13010, true, true},
    };
    for (const auto& r : rows) {
        Bytes a(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(std::min(r.size, full.size())));
        Bytes b(fullNoLast.begin(),
                fullNoLast.begin() + static_cast<std::ptrdiff_t>(std::min(r.size, full.size())));
        EXPECT_EQ(ParseUnitFile(a).has_value(), r.lastUsedAccepted) << r.size;
        EXPECT_EQ(ParseUnitFile(b).has_value(), r.lastEmptyAccepted) << r.size;
    }
    // Every cut point from the minimum on: a cut empty slot is empty, a cut preset refuses the file.
    for (std::size_t n = kUnitFileMinSize; n <= kUnitFileSize; ++n) {
        const auto b = ParseUnitFile(std::span(fullNoLast).first(n));
        ASSERT_TRUE(b) << n;
        // The one preset is in slot 4, far ahead of any cut, so the count must stay 1 however much
        // of the last record is gone.
        EXPECT_EQ(b->StoredCount(), 1) << n;
        EXPECT_EQ(ParseUnitFile(std::span(full).first(n)).has_value(), n >= 13008) << n;
    }
    // Bytes behind the full length are ignored, unlike in a preset file, where one extra byte
    // refuses it.
    Bytes longer = full;
    longer.insert(longer.end(), 100, 0xEE);
    EXPECT_TRUE(ParseUnitFile(longer));
}

// Each row overwrites a single byte of a file with a default preset in U05. Behind the slot number
// comes the image, so image byte n sits at rec + 1 + n.
TEST(UnitFile, RecordsTheUnitCouldNotHoldRefuseTheFile) {
    Upload u;
    u.Use(4);
    const std::size_t rec = kRecordsAt + kRecordStride * 4;
    const struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        bool accepted;
    } rows[] = {
        {"as saved", rec, 5, true},
        {"another slot's number", rec, 6, false},
        {"slot number 0", rec, 0, false},
        {"band type 9", rec + 1 + layout::BandAt(0, 0) + 5, 9, false},
        // The words behind the program never reach the unit from a file, nor does image byte 419.
        {"working status 3", rec + 1 + layout::kWorkStatus, 3, true},
        {"delay unit 2", rec + 1 + layout::kDelayUnit, 2, true},
        {"delay unit 0xFF", rec + 1 + layout::kDelayUnit + 1, 0xFF, true},
        {"test signal mode 9", rec + 1 + layout::kToneMode, 9, true},
        {"test signal frequency 0xFF", rec + 1 + layout::kToneFreq, 0xFF, true},
        {"equaliser bypass 0xFF", rec + 1 + layout::kEqBypassMask, 0xFF, true},
        {"image byte 419", rec + 1 + 419, 0x80, true},
        {"image byte 418, Out4's bypass bit 7", rec + 1 + 418, 0x80, false},
        {"image byte 413, Out1's bypass high byte", rec + 1 + 413, 0x01, false},
        {"wrong magic", 3, '#', false},
        // Every record is 430 bytes of 100 or one of its own slot, with CR LF behind it.
        {"empty record with one byte changed", kRecordsAt + 1, 0x00, false},
        {"empty record's last byte changed", rec - 3, 0x65, false},
        {"U01 of its own slot without the stored mark", kRecordsAt, 1, true},
        {"U05's CR", rec + kRecordSize, '\n', false},
        {"U01's LF", kRecordsAt + kRecordSize + 1, 0x00, false},
        {"U30's LF", kUnitFileSize - 1, '\r', false},
    };
    for (const auto& r : rows) {
        // The file is built anew for each row, so changes never add up.
        Bytes f = u.File();
        f[r.at] = r.value;
        EXPECT_EQ(ParseUnitFile(f).has_value(), r.accepted) << r.what;
    }
}

// The correct magic alone must not carry a file through. The fixed seed repeats the same bytes on
// each run.
TEST(UnitFile, RandomBytesBehindTheMagicAreRefused) {
    std::mt19937 rng(99);
    Upload empty;
    const Bytes framed = empty.File();
    for (int round = 0; round < 100; ++round) {
        Bytes f(kUnitFileSize);
        std::generate(f.begin(), f.end(), [&rng] { return static_cast<std::uint8_t>(rng()); });
        // With the magic in place, the refusal has to come from the checks on the records.
        std::copy_n(kMagic, kMagicSize, f.begin());
        EXPECT_FALSE(ParseUnitFile(f)) << round;
        // Random records between the right line ends.
        for (std::size_t k = 0; k < kPresetSlots; ++k)
            std::copy_n(
                framed.begin() + static_cast<std::ptrdiff_t>(kRecordsAt + kRecordStride * k + kRecordSize), 2,
                f.begin() + static_cast<std::ptrdiff_t>(kRecordsAt + kRecordStride * k + kRecordSize));
        // The line ends are right now, so what refuses the file is the content: a record must
        // start with its own slot number or be filled with 100.
        EXPECT_FALSE(ParseUnitFile(f)) << round;
    }
    std::string why;
    Bytes f = framed;
    // Index 2 is the third slot, and this byte is the CR behind its record; the reason names it
    // U03, counting from 1.
    f[kRecordsAt + kRecordStride * 2 + kRecordSize] = 'x';
    EXPECT_FALSE(ParseUnitFile(f, &why));
    EXPECT_EQ(why, "U03 has no line end");
}

// A program the model can hold, with the words behind it as the unit reported them.
PresetImage RandomStoredImage(std::mt19937& rng) {
    // The program part stays within the ranges the parser checks. What is set below may hold
    // arbitrary bits, because the parser does not judge those words.
    PresetImage img = test::RandomProgram(rng());
    auto word = [&rng] { return static_cast<std::uint16_t>(rng()); };
    img.SetU8(layout::kStoredMark, kStoredMarkValue);
    img.SetU8(1, static_cast<std::uint8_t>(rng()));
    for (std::size_t at : {layout::kToneMode, layout::kToneFreq, layout::kDelayUnit, layout::kWorkStatus,
                           layout::kEqBypassMask})
        img.SetU16(at, word());
    return img;
}

// Parsing and building again must give identical bytes, for preset files as well as for unit files
// with a random mix of used, unmarked and empty slots.
TEST(FileWriters, EveryProgramTheModelHoldsIsReadBackByteForByte) {
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        const PresetImage program = RandomStoredImage(rng);
        const Bytes preset = BuildPresetFile(program);
        std::string why;
        // The base image is a different random one, so a program field left to the base instead of
        // read from the file would show up in the rebuilt bytes.
        const auto opened = ParsePresetFile(preset, RandomStoredImage(rng), &why);
        ASSERT_TRUE(opened) << round << " " << why;
        EXPECT_EQ(BuildPresetFile(*opened), preset) << round;

        Upload u;
        for (std::size_t i = 0; i < u.header.size(); ++i) u.header[i] = static_cast<std::uint8_t>(rng());
        for (int k = 0; k < kPresetSlots; ++k) {
            if (rng() % 2 == 0) continue;
            u.Use(k);
            // Replaces only the image; the used flag and the slot number set by Use stay.
            u.stored[static_cast<std::size_t>(k)].image = RandomStoredImage(rng);
            // A used slot whose image came without the stored mark is written, and read as empty.
            if (rng() % 8 == 0)
                u.stored[static_cast<std::size_t>(k)].image.SetU8(layout::kStoredMark,
                                                                  static_cast<std::uint8_t>(rng() % 255));
        }
        const Bytes unit = u.File();
        const auto loaded = ParseUnitFile(unit, &why);
        ASSERT_TRUE(loaded) << round << " " << why;
        for (int k = 0; k < kPresetSlots; ++k)
            EXPECT_EQ(loaded->Carries(k),
                      u.used[k] == 1 && u.stored[k].image.U8(layout::kStoredMark) == 0xFF);
        Upload again;
        again.header = loaded->header;
        for (int k = 0; k < kPresetSlots; ++k) {
            // Goes by the slot number and not by Carries, so that slots without the stored mark
            // are written again too. An empty record does not hold its own number and is skipped;
            // dropping the unmarked slots would change the bytes.
            if (loaded->SlotNumber(k) != k + 1) continue;
            again.used[static_cast<std::size_t>(k)] = 1;
            again.stored[static_cast<std::size_t>(k)] = {static_cast<std::uint8_t>(loaded->SlotNumber(k)),
                                                         loaded->Image(k)};
        }
        EXPECT_EQ(again.File(), unit) << round;
    }
}

// The reason names input, block and field with the stored value, and for a unit file the slot in
// front.
TEST(FileWriters, ARefusedFileNamesTheFieldThatStandsInTheWay) {
    PresetImage img = PresetImage::Default();
    // The setter takes the bad hold of 5 as it is, so it reaches both PresetFault and the file.
    img.SetGate(2, {0, 0, 5, 0});
    EXPECT_EQ(PresetFault(img), "inC.gate.hold = 5");
    std::string why;
    EXPECT_FALSE(ParsePresetFile(BuildPresetFile(img), PresetImage::Default(), &why));
    EXPECT_EQ(why, "inC.gate.hold = 5");
    Upload u;
    u.Use(4);
    // SetBand counts channels, so 7 is Out4, and band index 2 is reported as peq3. The last value
    // is the type.
    u.stored[4].image.SetBand(7, 2, {120, 100, 40, 9});
    EXPECT_FALSE(ParseUnitFile(u.File(), &why));
    EXPECT_EQ(why, "U05 out4.peq3.type = 9");
}

// The lower-case and the all-capitals extension are recognised, a mixed-case one is not and gets
// another appended. What follows a recognised extension is cut off, so "show.PRS.bak" becomes
// "show.prs". Folder names are left alone.
TEST(SaveName, ExtensionRule) {
    const struct {
        const char* chosen;
        FileKind kind;
        const char* saved;
    } rows[] = {
        {"live", FileKind::Preset, "live.prs"},
        {"live.PRS", FileKind::Preset, "live.prs"},
        {"live.Prs", FileKind::Preset, "live.Prs.prs"},
        {"a.b", FileKind::Preset, "a.b.prs"},
        {"show.PRS.bak", FileKind::Preset, "show.prs"},
        {"backup.unt", FileKind::Unit, "backup.unt"},
        {"backup.prs", FileKind::Unit, "backup.prs.unt"},
        {"/home/t/v1.prs/live", FileKind::Preset, "/home/t/v1.prs/live.prs"},
        {"/home/t/v1.prs/live.prs", FileKind::Preset, "/home/t/v1.prs/live.prs"},
    };
    for (const auto& r : rows) EXPECT_EQ(FileNameForSaving(r.chosen, r.kind), r.saved) << r.chosen;
}

// The limit cuts the result without an error: 436 bytes pass whole under 1000, and a limit of 10
// gives the first 10.
TEST(FileIo, ReadsAtMostTheLimitAndTreatsAMissingFileAsUnreadable) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.prs");
    const Bytes good = DefaultPresetFile();
    ASSERT_TRUE(WriteFileAtomically(path, good));
    EXPECT_EQ(ReadFileStart(path, 1000), good);
    EXPECT_EQ(ReadFileStart(path, 10)->size(), 10u);
    EXPECT_FALSE(ReadFileStart(dir.filePath("missing.prs"), 10));
}

// Tries to replace `path` with other bytes as an ordinary user; true when the save said it worked.
bool SaveAsOrdinaryUser(const QString& path) {
    // Without root the folder's permissions already bind this process, so no child is needed.
    if (geteuid() != 0) return WriteFileAtomically(path, Bytes(10, 'x'));
    // Root may write anywhere, so the save runs in a child that has given that up.
    const pid_t child = fork();
    if (child == 0) {
        // The group must go first: once the user id is given up, the process may no longer change
        // its group.
        const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && WriteFileAtomically(path, Bytes(10, 'x'));
        // _exit ends the child without running exit handlers or flushing output buffers copied
        // from the parent, which would otherwise print test output twice.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as a save that did not work.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileIo, AFailedSaveLeavesTheExistingFileAsItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    const QString folder = dir.filePath("ro");
    const QString path = folder + "/live.prs";
    const Bytes before = DefaultPresetFile();
    ASSERT_TRUE(WriteFileAtomically(path, before));
    // QTemporaryDir makes its folder for the owner alone. Others need read and search rights here,
    // or the child would already fail on the way to the inner folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    // Without write permission on the folder, no new file can be created beside the old one and no
    // entry replaced.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    EXPECT_FALSE(SaveAsOrdinaryUser(path));
    QString error;
    EXPECT_FALSE(WriteFileAtomically(dir.filePath("gone/live.prs"), before, &error));
    EXPECT_FALSE(error.isEmpty());
    // Write permission has to come back before the test ends, or an ordinary user could not remove
    // the temporary folder's content.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadFileStart(path, 1000), before);
}

// lstat looks at the name itself, so a link reports as a link and not as its target. 0 means the
// name could not be examined.
mode_t KindOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// System brings in pipes, devices and dangling links, and Hidden brings in dot files, so a
// temporary file left behind by a save would be seen. Names come sorted, which the comparisons
// rely on.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(FileIo, ASaveOntoAFullDiskFailsWithTheReasonAndKeepsTheOldFile) {
    // When not already on small disks, the test hands over to RunWithSmallDisks and does nothing
    // more itself.
    if (!test::OnSmallDisks()) return test::RunWithSmallDisks();
    QTemporaryDir dir;
    TESSALY_SMALL_DISK(disk, dir.filePath("disk"), 16);
    const QString path = disk.path + "/live.prs";
    const Bytes before = DefaultPresetFile();
    // The first save must come before Fill, while there is still room for it.
    ASSERT_TRUE(WriteFileAtomically(path, before));
    disk.Fill();
    QString error;
    EXPECT_FALSE(WriteFileAtomically(path, BuildPresetFile(test::RandomProgram(3)), &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_EQ(ReadFileStart(path, 1000), before);
    // Only the filler and the old file may remain; a half-written temporary file would appear as a
    // third entry.
    EXPECT_EQ(Entries(disk.path), (QStringList{"filler", "live.prs"}));
}

// Whichever step the system refuses, the save says so and the old file stays; nothing is left
// beside it.
TEST(FileIo, AStepTheSystemRefusesFailsTheSaveAndKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("live.prs");
    const Bytes before = DefaultPresetFile();
    ASSERT_TRUE(WriteFileAtomically(path, before));
    const struct {
        SaveStep step;
        int error;
    } rows[] = {{SaveStep::Create, EACCES},
                {SaveStep::Write, EIO},
                {SaveStep::Sync, EIO},
                {SaveStep::Replace, EXDEV}};
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.step));
        // The hook is asked with the step and returns the error to report, or 0 to let the step go
        // on. It holds r by reference, so it must not outlive this pass of the loop.
        SetSaveFault([&r](SaveStep step) { return step == r.step ? r.error : 0; });
        QString error;
        EXPECT_FALSE(WriteFileAtomically(path, BuildPresetFile(test::RandomProgram(4)), &error));
        // Cleared before the checks, so that no later save in this process meets the fault.
        SetSaveFault({});
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(r.error)));
        EXPECT_EQ(ReadFileStart(path, 1000), before);
        EXPECT_EQ(Entries(dir.path()), QStringList{"live.prs"});
    }
}

// Whatever the name is, the save changes nothing but what it names: a pipe or a device is written
// through and stays what it is, a link stays a link and its file gets the bytes, a folder is refused.
TEST(FileIo, SpecialTargetsAreWrittenThroughOrRefusedAndStayWhatTheyAre) {
    QTemporaryDir dir;
    const Bytes bytes = DefaultPresetFile();
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The reading end is opened first, and with O_NONBLOCK, so that this open returns although no
    // writer exists yet. The save then finds a reader.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QString error;
    EXPECT_TRUE(WriteFileAtomically(pipe, bytes, &error)) << error.toStdString();
    // The buffer is larger than the 436 bytes sent, so surplus bytes would be noticed. Saving and
    // reading run one after the other in this thread, which works because the file fits into the
    // pipe's buffer.
    Bytes got(2000);
    const ssize_t n = ::read(reader, got.data(), got.size());
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, bytes);
    ::close(reader);
    // Nothing reads any more: the save ends at once and says so.
    EXPECT_FALSE(WriteFileAtomically(pipe, bytes, &error));
    EXPECT_EQ(error, "nothing reads from the pipe");
    EXPECT_EQ(KindOf(pipe), static_cast<mode_t>(S_IFIFO));

    // A device node of this folder's own, never the machine's: null takes everything, full nothing.
    for (const auto& [name, minor, ok] : {std::tuple{"null", 3u, true}, std::tuple{"full", 7u, false}}) {
        const QString node = dir.filePath(name);
        // On Linux, major 1 with minor 3 is the null device and with minor 7 the full device,
        // whose writes fail with ENOSPC.
        ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, minor)), 0)
            << name << ": " << std::strerror(errno) << " (a device node needs root)";
        error.clear();
        EXPECT_EQ(WriteFileAtomically(node, bytes, &error), ok) << name << " " << error.toStdString();
        if (!ok) {
            EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        }
        // A save that replaced the name by a regular file would pass the checks above for null,
        // but not this one.
        EXPECT_EQ(KindOf(node), static_cast<mode_t>(S_IFCHR)) << name;
    }

    ASSERT_TRUE(QDir(dir.path()).mkdir("sets"));
    ASSERT_TRUE(WriteFileAtomically(dir.filePath("sets/live.prs"), Bytes{'o', 'l', 'd'}));
    // The link targets are relative and resolve from the folder holding the link, not from the
    // working directory.
    ASSERT_TRUE(QFile::link("sets/live.prs", dir.filePath("link.prs")));
    // The target does not exist yet; the save has to create sets/new.prs and leave the link in
    // place.
    ASSERT_TRUE(QFile::link("sets/new.prs", dir.filePath("dangling.prs")));
    for (const char* link : {"link.prs", "dangling.prs"}) {
        EXPECT_TRUE(WriteFileAtomically(dir.filePath(link), bytes, &error))
            << link << " " << error.toStdString();
        EXPECT_EQ(KindOf(dir.filePath(link)), static_cast<mode_t>(S_IFLNK)) << link;
    }
    EXPECT_EQ(ReadFileStart(dir.filePath("sets/live.prs"), 1000), bytes);
    EXPECT_EQ(ReadFileStart(dir.filePath("sets/new.prs"), 1000), bytes);

    EXPECT_FALSE(WriteFileAtomically(dir.filePath("sets"), bytes, &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EISDIR)));
    // The full lists prove that neither the link's folder nor the target's folder keeps a
    // temporary file.
    EXPECT_EQ(Entries(dir.path()), (QStringList{"dangling.prs", "full", "link.prs", "null", "pipe", "sets"}));
    EXPECT_EQ(Entries(dir.filePath("sets")), (QStringList{"live.prs", "new.prs"}));
}

}  // namespace
}  // namespace tessaly
