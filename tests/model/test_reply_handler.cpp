// The reply handler against a stand-in main window: acceptance by address, each reply code,
// the acknowledgement continuations, block assembly and short payloads.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "reply_test_host.h"

namespace tessaly {
namespace {

using reply_test::FakeReplyHost;
using reply_test::kA;
using reply_test::kC;
using reply_test::kUnitId;
using reply_test::Tx;
using Log = std::vector<std::string>;

// A reply as the unit frames it: 10 02 src 00 L code payload 10 03 xor.
Bytes Reply(std::uint8_t code, const Bytes& payload, std::uint8_t src = kUnitId) {
    // The length byte counts the code as well as the payload: a one-byte payload gives 2. Payload
    // bytes equal to 10 hex go in as they are, without doubling.
    Bytes f{kDle, kStx, src, 0x00, static_cast<std::uint8_t>(payload.size() + 1), code};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(kDle);
    f.push_back(kEtx);
    // The checksum is computed before it is appended, over all bytes so far, the closing 10 03
    // included.
    f.push_back(XorOf(f));
    return f;
}

// Steps of 7 modulo 256 repeat only after 256 bytes, so neighbouring blocks differ and a misplaced
// block shows: with seed 3, block 0 starts with 3 and block 1 with 353 - 256 = 97.
PresetImage::Raw Pattern(int seed) {
    PresetImage::Raw raw{};
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return raw;
}

// Block n of an image as the unit sends it: the number, then 50 bytes (zero past the image).
Bytes BlockPayload(const PresetImage::Raw& raw, int n) {
    Bytes p(1 + kBlockSize, 0);
    p[0] = static_cast<std::uint8_t>(n);
    // The second condition matters for block 8 alone: it starts at 400, the image ends at 429, so
    // 30 bytes are copied and the last 20 stay zero.
    for (std::size_t i = 0; i < kBlockSize && kBlockSize * n + i < raw.size(); ++i)
        p[1 + i] = raw[kBlockSize * n + i];
    return p;
}

class ReplyHandlerTest : public ::testing::Test {
  protected:
    void Receive(std::uint8_t code, const Bytes& payload = {}, std::uint8_t src = kUnitId) {
        handler.OnFrameReceived(Reply(code, payload, src));
    }
    // Empties the log as it returns it, so each comparison covers only what happened since the
    // previous one.
    Log Take() { return std::exchange(host.log, {}); }

    FakeReplyHost host;
    LUnitControl model{&host};
    ReplyHandler handler{model, host, host};
};

// --- acceptance ---

TEST_F(ReplyHandlerTest, AddressDecidesAcceptancePerLink) {
    // Where the address is not accepted, the frame may still reach the scan window, which is the
    // "comscan" entry; log is the full list of expected effects.
    struct Row {
        const char* what;
        ActiveLink link;
        std::uint8_t src;
        bool scanShowing;
        Log log;
    };
    const std::uint8_t other = 7;
    const Row rows[] = {
        {"serial, own address", ActiveLink::Serial, kUnitId, true, {Tx(41, {0})}},
        {"serial, other address, scanning", ActiveLink::Serial, other, true, {"comscan"}},
        {"serial, other address, online", ActiveLink::Serial, other, false, {}},
        {"network, other address, scanning", ActiveLink::Network, other, true, {"comscan"}},
        {"network, own address", ActiveLink::Network, kUnitId, false, {Tx(41, {0})}},
        {"usb adopts the address", ActiveLink::Usb, other, false, {"id 7", Tx(41, {0})}},
        {"no link", ActiveLink::None, other, false, {Tx(41, {0})}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Assigned in place instead of creating another host, because model and handler keep
        // referring to this object.
        host = FakeReplyHost{};
        host.link = r.link;
        host.scanShowing = r.scanShowing;
        handler.currentPreset = 0;
        Receive(code::kPresetNumber, {3}, r.src);
        EXPECT_EQ(Take(), r.log);
        // An accepted preset number is answered with a request for the first name, so a sent
        // command is the sign of acceptance.
        const bool accepted = !host.sent.empty();
        EXPECT_EQ(handler.currentPreset, accepted ? 3 : 0);
        if (r.link == ActiveLink::Usb) {
            // The address must be adopted before the frame is handled, or this first request would
            // go out under the old one.
            EXPECT_EQ(host.sent.at(0).id, other);
        }
    }
}

TEST_F(ReplyHandlerTest, DamagedFrameOnSerialIsDropped) {
    host.scanShowing = true;
    // Three bytes without the frame start. The preset code and the 3 in them must not be taken for
    // a preset number: the scan window hears of the frame, but no name is requested.
    handler.OnFrameReceived(Bytes{code::kPresetNumber, 3, 0x10});
    EXPECT_EQ(Take(), (Log{"comscan"}));
}

TEST_F(ReplyHandlerTest, HandshakeRepliesGoToConnectionManager) {
    Receive(code::kHello);
    Receive(code::kIdentity, {'T', 'E', 'S', 'S', 'A', 'L', 'Y', ' ', 'V', '0', '1', '0'});
    EXPECT_EQ(Take(), (Log{"identity?", "identity TESSALY V010"}));
}

TEST_F(ReplyHandlerTest, UnknownCodeIgnored) {
    // A step is pending here to show that only an acknowledgement uses it up. The gain code is
    // known to the editor, yet as a reply it has no effect either.
    handler.pendingStep = PendingStep::RecallSent;
    Receive(99, {1, 2, 3});
    Receive(code::kGain, {4, 0x18, 0x01});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(handler.pendingStep, PendingStep::RecallSent);
}

// --- connection read-out ---

TEST_F(ReplyHandlerTest, SlotTableMarksOnlyFFSlotsAndStartsReadOut) {
    Bytes table(kPresetSlots, 0x00);
    table[0] = table[5] = table[29] = 0xFF;
    table[1] = 0x01;  // any other value is an empty slot
    table[2] = 0xFE;
    // All slots start as used, so the test also sees that every value other than FF clears a mark.
    model.slotUsed.fill(1);
    // Names from an earlier reading go back to the default when the table arrives, before the new
    // ones are read.
    handler.presetNames[3] = "Old name      ";

    Receive(code::kSlotTable, table);

    for (int k = 0; k < kPresetSlots; ++k) EXPECT_EQ(model.slotUsed[k], k == 0 || k == 5 || k == 29) << k;
    EXPECT_EQ(handler.presetNames[3], kDefaultPresetName);
    EXPECT_EQ(Take(), (Log{Tx(20), "names", "status SID_UPLOAD_PARAMETER", "pos 0", "max 9", "show later"}));
}

TEST_F(ReplyHandlerTest, NameReplySetsNameAndAsksForNext) {
    struct Row {
        int n;
        std::string bytes;  // 14 name bytes
        Log log;
        std::string name;  // expected name of preset n + 1, empty when none is set
    };
    // Names are read in a chain: reply n asks for n + 1, and after 29, the last slot, reading
    // moves on to program block 0. Number 30 sets no name but still moves on; anything higher is
    // ignored.
    const Row rows[] = {
        {0, "Live          ", {"names", Tx(41, {1})}, "Live          "},
        {28, "Main Hall 2   ", {"names", Tx(41, {29})}, "Main Hall 2   "},
        {29, "Last          ", {"names", Tx(39, {0})}, "Last          "},
        {7, std::string("AB\0\0CD\0\0\0\0\0\0\0\0", 14), {"names", Tx(41, {8})}, "AB  CD        "},
        {30, "No row        ", {Tx(39, {0})}, ""},  // beyond the lists: no name, reading goes on
        {31, "Stray         ", {}, ""},
        {200, "Stray         ", {}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        handler.presetNames.fill(kDefaultPresetName);
        Bytes p{static_cast<std::uint8_t>(r.n)};
        p.insert(p.end(), r.bytes.begin(), r.bytes.end());
        Receive(code::kReadName, p);
        EXPECT_EQ(Take(), r.log);
        // Checks all slots, so a name stored in the wrong place fails as well as a missing one.
        for (int k = 0; k < kPresetSlots; ++k)
            EXPECT_EQ(handler.presetNames[k], k == r.n && !r.name.empty() ? r.name : kDefaultPresetName) << k;
    }
}

TEST_F(ReplyHandlerTest, PresetNumberBecomesCurrentPresetAndStartsNames) {
    Receive(code::kPresetNumber, {17});
    EXPECT_EQ(handler.currentPreset, 17);
    EXPECT_EQ(Take(), (Log{Tx(41, {0}, kA)}));
}

TEST_F(ReplyHandlerTest, ProgramBlocksReplaceBytes2To429AndFinishReadOut) {
    const PresetImage::Raw unit = Pattern(3);
    model.image.SetU8(0, 0xAA);
    model.image.SetU8(1, 0xBB);
    const PresetImage before = model.image;

    // Each of blocks 0 to 7 asks for the next before the progress moves, and the position shown is
    // the number of the block just received.
    for (int n = 0; n < kBlockCount - 1; ++n) {
        Receive(code::kSelectStored, BlockPayload(unit, n));
        EXPECT_EQ(Take(), (Log{Tx(39, {static_cast<std::uint8_t>(n + 1)}), "pos " + std::to_string(n)})) << n;
    }
    // Blocks gather in blockBuffer until the last one arrives, so a read broken off halfway leaves
    // the model's program whole.
    EXPECT_EQ(model.image, before) << "nothing is decoded before block 8";
    Receive(code::kSelectStored, BlockPayload(unit, 8));

    EXPECT_EQ(model.image.U8(0), 0xAA);
    EXPECT_EQ(model.image.U8(1), 0xBB);
    EXPECT_TRUE(std::equal(unit.begin() + 2, unit.end(), model.image.bytes().begin() + 2));
    EXPECT_EQ(Take(), (Log{"pos 9", Tx(18, {}, kC), "close", "refresh", "poll", "online"}));
}

// The unit never sends these; the buffer must neither overflow nor take bytes of another block.
TEST_F(ReplyHandlerTest, OversizeBlocksStayInsideTheirPlace) {
    // Background 11 and payload 77 make it possible to count how many bytes were taken and to see
    // where they stopped.
    model.blockBuffer.fill(0x11);
    Bytes wide(1 + 2 * kBlockSize, 0x77);
    wide[0] = 0;
    Receive(code::kSelectStored, wide);
    // Of the 100 bytes offered only 50 are stored, and index 50, the first byte of block 1, is
    // unchanged.
    EXPECT_EQ(std::count(model.blockBuffer.begin(), model.blockBuffer.end(), 0x77), 50);
    EXPECT_EQ(model.blockBuffer[kBlockSize], 0x11);

    wide[0] = 8;
    Receive(code::kReadStoredBlock, wide);
    // Both kinds of block share one buffer: 50 bytes at the front from the first reply and 50 at
    // the end from this one.
    EXPECT_EQ(std::count(model.blockBuffer.begin(), model.blockBuffer.end(), 0x77), 100);
    Take();

    // A block number past the last is not a block of the image: nothing is stored, the read-out
    // neither ends nor moves on, and the model keeps its program.
    const PresetImage::Raw program = model.image.bytes();
    const auto kept = model.blockBuffer;
    // Block 9 would start at 450, just behind the ninth and last block.
    wide[0] = 9;
    Receive(code::kSelectStored, wide);
    wide[0] = 255;
    Receive(code::kReadStoredBlock, wide);
    EXPECT_EQ(model.blockBuffer, kept);
    EXPECT_EQ(model.image.bytes(), program);
    EXPECT_TRUE(Take().empty());
}

TEST_F(ReplyHandlerTest, StoredBlocksFillUploadSlotWithWholeImage) {
    const PresetImage::Raw unit = Pattern(5);
    handler.uploadSlot = 3;
    for (int n = 0; n < kBlockCount; ++n) Receive(code::kReadStoredBlock, BlockPayload(unit, n));

    // Slot numbers count from 1, so slot 3 is filed at index 2.
    EXPECT_EQ(model.stored[2].slot, 3);
    // Unlike the current program, an uploaded preset takes bytes 0 and 1 from the unit too.
    EXPECT_EQ(model.stored[2].image.bytes(), unit);
    Log want;
    for (int n = 1; n < kBlockCount; ++n) want.push_back(Tx(40, {static_cast<std::uint8_t>(n)}));
    want.push_back("upload next");
    EXPECT_EQ(Take(), want);

    // Without a slot being uploaded the image has nowhere to go; the upload is still told.
    handler.uploadSlot = kNoUploadSlot;
    const auto stored = model.stored;
    // Block 8 by itself completes an upload: the end is recognised by the block number, not by
    // counting the blocks received.
    Receive(code::kReadStoredBlock, BlockPayload(unit, 8));
    for (int k = 0; k < kPresetSlots; ++k) {
        EXPECT_EQ(model.stored[k].slot, stored[k].slot) << k;
        EXPECT_EQ(model.stored[k].image, stored[k].image) << k;
    }
    EXPECT_EQ(Take(), (Log{"upload next"}));
}

TEST_F(ReplyHandlerTest, EepromHeaderSelectsUploadSlot) {
    Bytes header(kEepromHeaderSize);
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(200 - i);
    handler.uploadSlot = 12;
    Receive(code::kReadEeprom, header);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), model.eepromHeader.begin()));
    // The acknowledgement of the select command then finds this step and asks for stored block 0.
    EXPECT_EQ(handler.pendingStep, PendingStep::PresetSelected);
    EXPECT_EQ(Take(), (Log{Tx(36, {12})}));
}

TEST_F(ReplyHandlerTest, DownloadBlockReplyHandedOn) {
    Receive(code::kDownload, {4});
    EXPECT_EQ(Take(), (Log{"written 4"}));
}

// --- acknowledgements ---

TEST_F(ReplyHandlerTest, AcknowledgementContinuesPendingStep) {
    Bytes header(kEepromHeaderSize);
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(100 + i);
    // The write starts at header byte 1 and carries 33 bytes, the 34 of the header less byte 0,
    // which is not sent.
    Bytes eepromWrite{1, 0, 33};
    eepromWrite.insert(eepromWrite.end(), header.begin() + 1, header.end());

    struct Row {
        PendingStep step;
        Log log;
        PendingStep next;
    };
    // A step is used up by its acknowledgement and leaves either None or the next step of its
    // chain. Storing and downloading need two, the others one. Where a timeout is listed, it is
    // set before the command it applies to is sent.
    const Row rows[] = {
        {PendingStep::None, {}, PendingStep::None},
        {PendingStep::RecallSent, {"timeout 5000", Tx(39, {0})}, PendingStep::None},
        {PendingStep::StoreNameSent, {"timeout 10000", Tx(33, {5}), "pos 1"}, PendingStep::StoreCommitted},
        {PendingStep::StoreCommitted, {"pos 2", Tx(18, {}, kC), "close", "poll"}, PendingStep::None},
        {PendingStep::FactorySent, {"timeout 5000", Tx(34)}, PendingStep::None},
        {PendingStep::CopySent, {"timeout 5000", Tx(34)}, PendingStep::None},
        {PendingStep::PresetSelected, {"timeout 5000", Tx(40, {0})}, PendingStep::None},
        {PendingStep::DownloadStarted, {Tx(26, eepromWrite)}, PendingStep::HeaderWritten},
        {PendingStep::HeaderWritten, {"next preset"}, PendingStep::None},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.step));
        // Rows share one handler, so everything a step reads is set again before each.
        host.log.clear();
        host.progressMax = 2;
        handler.currentPreset = 5;
        std::copy(header.begin(), header.end(), handler.downloadHeader.begin());
        handler.pendingStep = r.step;
        Receive(code::kAck);
        EXPECT_EQ(Take(), r.log);
        EXPECT_EQ(handler.pendingStep, r.next);
    }
}

TEST_F(ReplyHandlerTest, StoreChainNeedsTwoAcknowledgements) {
    handler.currentPreset = 12;
    host.progressMax = 2;
    handler.pendingStep = PendingStep::StoreNameSent;
    Receive(code::kAck);
    Receive(code::kAck);
    // By now the step is None, so a surplus acknowledgement sends no command and moves no
    // progress.
    Receive(code::kAck);  // a third has nothing left to continue
    EXPECT_EQ(Take(),
              (Log{"timeout 10000", Tx(33, {12}), "pos 1", "pos 2", Tx(18, {}, kC), "close", "poll"}));

    // Only U01..U30 can be written: with F00 (or anything past U30) current the store just ends.
    for (const int current : {0, kPresetSlots + 1}) {
        SCOPED_TRACE(current);
        handler.currentPreset = current;
        handler.pendingStep = PendingStep::StoreNameSent;
        Receive(code::kAck);
        EXPECT_EQ(Take(), (Log{"close", "poll"}));
        EXPECT_EQ(handler.pendingStep, PendingStep::None);
    }
}

// --- lock, levels ---

TEST_F(ReplyHandlerTest, LockStateDecidesBetweenUnlockAndReadOut) {
    struct Row {
        std::uint8_t locked, digital;
        Log log;
    };
    // Any nonzero lock byte counts as locked, as the row with 2 shows. The digital input byte
    // decides nothing about the exchange.
    const Row rows[] = {
        {1, 0, {"unlock timer"}},
        {2, 1, {"unlock timer"}},
        {0, 1, {Tx(34, {}, kC)}},
        {0, 0, {Tx(34, {}, kC)}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(r.log));
        // 7 occurs in no row, so the check proves that the option is written each time, even when
        // the unit is locked.
        handler.DigitalInputOption = 7;
        Receive(code::kLockState, {169, 254, 67, 10, kUnitId, r.locked, r.digital});
        EXPECT_EQ(Take(), r.log);
        EXPECT_EQ(handler.DigitalInputOption, r.digital);
    }
}

TEST_F(ReplyHandlerTest, PasswordResultOfKindZeroReachesUnlockDialog) {
    // The first byte is the kind, the second the result. For kinds other than 0 the result is not
    // read, so the lone {1} does not throw, while a lone {0} does.
    Receive(code::kPassSubmit, {0, 1});
    Receive(code::kPassSubmit, {0, 0});
    Receive(code::kPassSubmit, {1, 1});
    Receive(code::kPassSubmit, {1});  // other kinds carry nothing the editor reads
    EXPECT_EQ(Take(), (Log{"unlock 1", "unlock 0"}));
}

TEST_F(ReplyHandlerTest, FactoryDefaultWaitsLongForItsAckWhichReadsTheUnitAgain) {
    handler.StartFactoryDefault();
    // The long timeout has to be in force before the command goes out; the acknowledgement sets
    // the shorter one for the reading that follows.
    EXPECT_EQ(Take(), (Log{"timeout 10000", Tx(35)}));
    EXPECT_EQ(handler.pendingStep, PendingStep::FactorySent);
    Receive(code::kAck);
    EXPECT_EQ(Take(), (Log{"timeout 5000", Tx(34)}));
    EXPECT_EQ(handler.pendingStep, PendingStep::None);
}

TEST_F(ReplyHandlerTest, LevelReplyClosesFileApplyProgressOnce) {
    const Bytes levels(25, 3);
    // The first level reply clears this flag and closes the progress window; the second finds it
    // cleared and only passes its levels on.
    handler.fileApplyPending = true;
    Receive(code::kLevels, levels);
    Receive(code::kLevels, levels);
    EXPECT_FALSE(handler.fileApplyPending);
    EXPECT_EQ(Take(), (Log{"levels 25", Tx(18, {}, kC), "close", "levels 25"}));
}

// --- short payloads ---

TEST_F(ReplyHandlerTest, ShortPayloadThrowsAtTheMissingByte) {
    struct Row {
        std::uint8_t code;
        Bytes payload;
        Log log;  // what happened before the missing byte was read
    };
    // Each payload ends one or more bytes early. Command 20 goes out before the slot table is
    // read, so it alone appears in a log. The lock row shows that the digital input byte is read
    // before the unlock timer is started.
    const Row rows[] = {
        {code::kPresetNumber, {}, {}},
        {code::kSlotTable, Bytes(29, 0xFF), {Tx(20)}},
        {code::kReadName, {3, 'A', 'B', 'C'}, {}},
        {code::kSelectStored, {}, {}},
        {code::kReadStoredBlock, {}, {}},
        {code::kDownload, {}, {}},
        {code::kReadEeprom, Bytes(33, 1), {}},
        {code::kLockState, {169, 254, 67, 10, kUnitId, 1}, {}},
        {code::kPassSubmit, {0}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.code));
        handler.pendingStep = PendingStep::None;
        handler.presetNames[3] = "Kept          ";
        // The exception passes through OnFrameReceived, so the caller has to handle it.
        EXPECT_THROW(Receive(r.code, r.payload), std::out_of_range);
        EXPECT_EQ(Take(), r.log);
        EXPECT_EQ(handler.pendingStep, PendingStep::None);
        // Holds for the short slot table as well: names are reset only once all 30 marks have been
        // read.
        EXPECT_EQ(handler.presetNames[3], "Kept          ");
    }
}

TEST_F(ReplyHandlerTest, ShortPayloadKeepsWhatWasChangedBefore) {
    model.slotUsed.fill(0);
    Bytes table(10, 0xFF);
    // Marks are stored as they are read and not rolled back: slots 0 to 9 are set when reading the
    // eleventh throws.
    EXPECT_THROW(Receive(code::kSlotTable, table), std::out_of_range);
    for (int k = 0; k < kPresetSlots; ++k) EXPECT_EQ(model.slotUsed[k], k < 10) << k;

    model.eepromHeader.fill(0);
    EXPECT_THROW(Receive(code::kReadEeprom, Bytes(20, 0x42)), std::out_of_range);
    // The header is filled byte by byte in the same way, so the 20 bytes received stay in the
    // model.
    EXPECT_EQ(std::count(model.eepromHeader.begin(), model.eepromHeader.end(), 0x42), 20);

    handler.DigitalInputOption = 0;
    // Six bytes reach the lock state at index 5 but not the digital input at index 6, so the
    // option keeps its value.
    EXPECT_THROW(Receive(code::kLockState, {0, 0, 0, 0, 0, 0}), std::out_of_range);
    EXPECT_EQ(handler.DigitalInputOption, 0);
}

}  // namespace
}  // namespace tessaly
