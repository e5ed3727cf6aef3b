// Whole-unit upload and download, store and recall, and opening a preset file, run against the
// simulated unit in process: every command the exchanges and the reply handler send is framed,
// answered by the unit and handed back, one frame at a time as the link does.

#include <gtest/gtest.h>

#include <algorithm>

#include "model/unit_exchanges.h"
#include "reply_test_host.h"
#include "sim/sim_unit.h"

namespace tessaly {
namespace {

using reply_test::kA;
using reply_test::kC;
using reply_test::kUnitId;
using reply_test::Tx;

// The main window as the exchanges and the replies see it, with the continuations wired through.
class Window : public reply_test::FakeReplyHost, public ExchangeHost {
  public:
    bool ExchangesAllowed() const override { return online; }
    void ShowInformationKey(std::string_view key) override { log.push_back("info " + std::string(key)); }
    void StopLevelPolling() override { log.push_back("stop polling"); }
    // Both base classes take part in this call, so one override here serves them. The qualified
    // name bypasses virtual dispatch; a plain call would recurse into this function.
    void RestartLevelPolling() override { FakeReplyHost::RestartLevelPolling(); }
    void SetLinkTimeout(int ms) override { FakeReplyHost::SetLinkTimeout(ms); }
    void SetReadOnlyRetries(bool on) override { readOnlyRetries = on; }
    void SetProgressStatus(std::string_view key) override { FakeReplyHost::SetProgressStatus(key); }
    void SetProgressPosition(int v) override { FakeReplyHost::SetProgressPosition(v); }
    void SetProgressMaximum(int v) override { FakeReplyHost::SetProgressMaximum(v); }
    void ShowProgress(bool modal) override { log.push_back(modal ? "show modal" : "show"); }
    void CloseProgress() override { FakeReplyHost::CloseProgress(); }
    void SetMainWindowEnabled(bool on) override { log.push_back(on ? "enable" : "disable"); }
    // Just logs. A test that wants the uploaded data asks the exchanges for it through
    // UploadedUnitFile.
    void SaveUploadLater() override { log.push_back("save later"); }
    void CloseLinkLater() override { log.push_back("close link later"); }
    void PresetNamesChanged() override { FakeReplyHost::PresetNamesChanged(); }
    void ShowCurrentPreset() override { log.push_back("labels"); }

    // The handler's replies come back through the window here: a reply is processed, this
    // continuation runs, and the exchanges send the next command, which Run then picks up.
    void UploadNextSlot() override { exchanges->UploadNextSlot(); }
    void DownloadBlockWritten(int block) override { exchanges->DownloadBlockWritten(block); }
    void SendNextStoredPreset() override { exchanges->SendNextStoredPreset(); }

    bool online = true;
    bool readOnlyRetries = false;
    // Null until the Rig constructor sets it, since the window has to exist before the exchanges
    // that refer to it. No continuation may run before then.
    UnitExchanges* exchanges = nullptr;
};

PresetImage StoredImage(int seed) {
    PresetImage img = PresetImage::Default();
    img.SetU8(layout::kStoredMark, 0xFF);
    img.SetU16(layout::InputAt(1) + layout::kInGain, static_cast<std::uint16_t>(100 + seed));
    img.SetU16(layout::BandAt(2, 4), static_cast<std::uint16_t>(seed));
    // Nine trailing spaces keep the string at least as long as the name field: "Room 3" becomes 15
    // characters, of which 14 are copied, so copy_n does not read past its end.
    const std::string name = "Room " + std::to_string(seed) + "         ";
    std::copy_n(name.begin(), layout::kPresetNameLen,
                img.Field(layout::kPresetName, layout::kPresetNameLen).begin());
    return img;
}

struct Rig : ::testing::Test {
    Rig() {
        unit.State().deviceId = kUnitId;
        window.exchanges = &exchanges;
    }
    // Plays the link until no frame is left. Handling a reply may append to window.sent, so the
    // loop reads the size again on each pass, and next keeps its place so that a later Run goes on
    // with the frames not yet answered.
    void Run() {
        // The guard turns an exchange that keeps sending into a test failure. A failed ASSERT
        // leaves Run but not the test that called it.
        for (int guard = 0; next < window.sent.size(); ++guard) {
            ASSERT_LT(guard, 2000) << "the exchange does not end";
            const auto reply = unit.HandleFrame(window.sent[next++].frame);
            ASSERT_TRUE(reply.has_value()) << "the unit left a command unanswered";
            handler.OnFrameReceived(*reply);
        }
    }
    std::vector<std::string> SentSince(std::size_t from) const {
        std::vector<std::string> out;
        // Renders commands as text, with the append mode included, so a whole sequence can be
        // compared at once and a mismatch is readable.
        for (std::size_t i = from; i < window.sent.size(); ++i)
            out.push_back(Tx(window.sent[i].code, window.sent[i].data, window.sent[i].append));
        return out;
    }
    // The slot table as the connection read it.
    void ReadSlotTable() {
        // Upload takes the used slots from the model and not from the unit, so a test that fills
        // the unit's slots must call this first.
        for (int k = 0; k < kPresetSlots; ++k) model.slotUsed[k] = unit.State().SlotUsed(k) ? 1 : 0;
    }

    sim::SimUnit unit;
    // The order of these members matters: the model needs the window, the handler needs the model
    // and the window, and the exchanges need all three.
    Window window;
    LUnitControl model{&window};
    ReplyHandler handler{model, window, window};
    UnitExchanges exchanges{model, handler, window, window};
    std::size_t next = 0;
};

TEST_F(Rig, UploadReadsTheHeaderAndEveryUsedSlotIntoAUnitFile) {
    unit.State().stored[2] = StoredImage(3);
    unit.State().stored[7] = StoredImage(8);
    ReadSlotTable();
    exchanges.Upload();
    EXPECT_TRUE(window.readOnlyRetries) << "a read on a noisy line would end for a few damaged answers";
    Run();
    EXPECT_FALSE(window.readOnlyRetries);

    // The header is read first, then for each used slot a command with its number counted from 1,
    // so index 2 is sent as 3, followed by nine block reads numbered from 0.
    std::vector<std::string> want{Tx(25, {0, 0, 34}), Tx(36, {3})};
    for (std::uint8_t b = 0; b < 9; ++b) want.push_back(Tx(40, {b}));
    want.push_back(Tx(36, {8}));
    for (std::uint8_t b = 0; b < 9; ++b) want.push_back(Tx(40, {b}));
    want.push_back(Tx(18, {}, kC));
    EXPECT_EQ(SentSince(0), want);
    // Checks the end of the log alone: the progress window closes and polling restarts before the
    // save is requested.
    EXPECT_EQ(std::vector<std::string>(window.log.end() - 3, window.log.end()),
              (std::vector<std::string>{"close", "poll", "save later"}));

    const Bytes file = exchanges.UploadedUnitFile();
    const auto parsed = files::ParseUnitFile(file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header, unit.State().eepromHeader);
    for (int k = 0; k < kPresetSlots; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(parsed->Carries(k), k == 2 || k == 7);
        // A slot the unit does not use still has a record in the file, with 100 in all of its
        // bytes.
        if (!parsed->Carries(k)) {
            EXPECT_TRUE(std::all_of(parsed->records[k].begin(), parsed->records[k].end(),
                                    [](std::uint8_t b) { return b == 100; }));
            continue;
        }
        EXPECT_EQ(parsed->SlotNumber(k), k + 1);
        // Byte 0 of a record is the slot number, so the image begins at byte 1.
        EXPECT_TRUE(std::equal(parsed->records[k].begin() + 1, parsed->records[k].end(),
                               unit.State().stored[k].bytes().begin()));
    }
}

TEST_F(Rig, UploadIsRefusedOfflineAndWithoutStoredPresets) {
    window.online = false;
    exchanges.Upload();
    // Now online, but the slot table was not read and is still all zero, so the refusal comes from
    // the lack of stored presets.
    window.online = true;
    exchanges.Upload();
    EXPECT_EQ(window.log,
              (std::vector<std::string>{"info SID_INFO_CON_FIRST", "info SID_INFO_NO_SAVE_EXIST"}));
    EXPECT_TRUE(window.sent.empty());
}

// Offline, a download is refused and a recall does nothing: neither leaves a step that a unit
// connected later could continue.
TEST_F(Rig, DownloadAndRecallOfflineLeaveNothingPending) {
    window.online = false;
    files::UnitFile file;
    for (auto& r : file.records) r.fill(100);
    exchanges.Download(file);
    EXPECT_FALSE(exchanges.Downloading());
    exchanges.RecallPreset(3);
    // One message, from the download; the refused recall shows nothing.
    EXPECT_EQ(window.log, (std::vector<std::string>{"info SID_INFO_CON_FIRST"}));
    EXPECT_TRUE(window.sent.empty());
    EXPECT_EQ(handler.pendingStep, PendingStep::None);
}

TEST_F(Rig, DownloadOfRecord4WritesNineBlocksThenRestarts) {
    files::UnitFile file;
    // Gives neighbouring header bytes different values, so that sending the header from the wrong
    // position is noticed below.
    for (std::size_t i = 0; i < file.header.size(); ++i) file.header[i] = static_cast<std::uint8_t>(i + 1);
    for (auto& r : file.records) r.fill(100);
    const PresetImage img = StoredImage(5);
    // The record at index 4 carries slot number 5, and the image follows from byte 1.
    file.records[4][0] = 5;
    std::copy_n(img.bytes().begin(), files::kRecordSize - 1, file.records[4].begin() + 1);
    unit.State().stored[9] = StoredImage(10);  // gone after the factory settings

    exchanges.Download(file);
    Run();

    Bytes header(file.header.begin() + 1, file.header.end());
    // Header byte 0 is left out, and three fixed bytes go in front of the rest.
    header.insert(header.begin(), {1, 0, 33});
    std::vector<std::string> want{Tx(35), Tx(26, header)};
    for (int b = 0; b < 9; ++b) {
        Bytes data{static_cast<std::uint8_t>(b), 4};
        // A block command starts with the block number and the record index counted from 0, so
        // record 4 is sent as 4, whereas the upload asks for slots by a number counted from 1.
        const auto block = DownloadBlockBytes(img, b);
        data.insert(data.end(), block.begin(), block.end());
        want.push_back(Tx(37, data));
    }
    want.push_back(Tx(4));
    EXPECT_EQ(SentSince(0), want);
    // Entries 0 and 1 are the factory reset and the header, so blocks 0 to 8 are entries 2 to 10.
    // The payload is the two leading bytes plus 19 image bytes.
    EXPECT_EQ(window.sent[10].data.size(), 2u + 19u);  // block 8 carries image bytes 400..418
    for (const auto& s : window.sent) {
        if (s.code == 26) {
            EXPECT_NE(s.data[3], file.header[0]) << "header byte 0 was sent";
        }
    }

    // Just the first 419 bytes are compared, since the nine blocks end at offset 418.
    EXPECT_TRUE(
        std::equal(img.bytes().begin(), img.bytes().begin() + 419, unit.State().stored[4].bytes().begin()));
    EXPECT_FALSE(unit.State().SlotUsed(9));
    EXPECT_EQ(unit.State().restarts, 1u);
    EXPECT_FALSE(exchanges.Downloading());
    EXPECT_EQ(std::vector<std::string>(window.log.end() - 5, window.log.end()),
              (std::vector<std::string>{"close", "status ", "enable", Tx(4), "close link later"}));
    EXPECT_NE(std::find(window.log.begin(), window.log.end(), "disable"), window.log.end());
    EXPECT_NE(std::find(window.log.begin(), window.log.end(), "max 1"), window.log.end());
}

TEST_F(Rig, LateDownloadRepliesAfterTheLinkClosedContinueNothing) {
    files::UnitFile file;
    for (auto& r : file.records) r.fill(100);
    file.records[0][0] = 1;
    file.records[0][1] = 0xFF;
    exchanges.Download(file);
    exchanges.LinkClosed();
    // Counted after the link closed, so the commands Download sent at its start do not matter;
    // what follows must add none.
    const std::size_t before = window.sent.size();
    // Not even the acknowledgement of the factory reset, arriving late, writes the header.
    handler.OnFrameReceived(sim::BuildReply(kUnitId, code::kAck, {}));
    // The continuations are called directly, as a late reply would, and have to notice by
    // themselves that the download is over.
    exchanges.DownloadBlockWritten(3);
    exchanges.SendNextStoredPreset();
    EXPECT_EQ(window.sent.size(), before);
}

TEST_F(Rig, StoreSendsTheSpacePaddedNameThenTheSlot) {
    exchanges.StorePreset(4, PadPresetName("Live"));
    Run();
    // Slots are counted from 0 in the call and in the lists, but from 1 in the store command and
    // in currentPreset: index 4 is sent as 5.
    EXPECT_EQ(SentSince(0), (std::vector<std::string>{Tx(38, Bytes{'L', 'i', 'v', 'e', ' ', ' ', ' ', ' ',
                                                                   ' ', ' ', ' ', ' ', ' ', ' '}),
                                                      Tx(33, {5}), Tx(18, {}, kC)}));
    EXPECT_EQ(handler.presetNames[4], "Live          ");
    EXPECT_EQ(unit.State().StoredName(4), "Live          ");
    EXPECT_EQ(handler.currentPreset, 5);
    EXPECT_EQ(model.slotUsed[4], 1);
    EXPECT_EQ(window.log.back(), "poll");

    // A 14-character name goes as typed; offline only the lists change.
    window.online = false;
    const std::size_t before = window.sent.size();
    exchanges.StorePreset(0, PadPresetName("FourteenLetter"));
    EXPECT_EQ(handler.presetNames[0], "FourteenLetter");
    EXPECT_EQ(window.sent.size(), before);
    // Without a link no reply will come, so a step left pending here could be continued by a reply
    // to something else.
    EXPECT_EQ(handler.pendingStep, PendingStep::None);
}

TEST_F(Rig, RecallOfF00ReadsTheProgramBack) {
    unit.State().current = StoredImage(1);
    // Starts from another preset, so that the 0 checked at the end must come from the recall.
    handler.currentPreset = 7;
    exchanges.RecallPreset(0);
    Run();
    std::vector<std::string> want{Tx(32, {0})};
    for (std::uint8_t b = 0; b < 9; ++b) want.push_back(Tx(39, {b}));
    want.push_back(Tx(18, {}, kC));
    EXPECT_EQ(SentSince(0), want);
    EXPECT_EQ(handler.currentPreset, 0);
    // The unit held "Room 1" before the recall. Reading "Default Preset" shows that the nine
    // blocks were fetched after the unit had switched programs.
    EXPECT_EQ(model.presetName(), "Default Preset");
}

TEST_F(Rig, OpeningAPresetFileSendsTheProgramAndKeepsTheUnitWords) {
    PresetImage program = StoredImage(2);
    program.SetU16(layout::OutputAt(0) + layout::kOutDelay, 500);
    program.SetU16(layout::kOutputMuteMask, 0b1001);
    model.SetDelayUnit(2);
    model.SetWorkStatus(1);
    // Taken after the two setters, because they send commands of their own.
    const std::size_t before = window.sent.size();

    Bytes damaged = files::BuildPresetFile(program);
    // One extra byte makes the file invalid. The file must be rejected before anything is applied,
    // so output 4 still has delay 0 and not 500.
    damaged.push_back(0);
    EXPECT_FALSE(exchanges.OpenPresetFile(damaged));
    EXPECT_EQ(window.sent.size(), before);
    EXPECT_EQ(model.delay(4), 0);

    ASSERT_TRUE(exchanges.OpenPresetFile(files::BuildPresetFile(program)));
    // All 125 commands are sent at once, before the unit has answered any of them.
    EXPECT_EQ(window.sent.size() - before, 125u);
    EXPECT_TRUE(handler.fileApplyPending);
    Run();
    // The program was built from the default image and has zeros in these words, so 2 and 1 show
    // that opening the file left the unit's own settings in place.
    EXPECT_EQ(model.delayUnit(), 2);
    EXPECT_EQ(model.workStatus(), 1);
    // Compares offsets 2 to 419. The bytes before them include the stored mark, and the words
    // after them include the delay unit at 424 and the work status at 426, which the file must not
    // replace.
    EXPECT_TRUE(std::equal(program.bytes().begin() + 2, program.bytes().begin() + 420,
                           model.image.bytes().begin() + 2));
    // The same range in the simulated unit, which shows that the commands carried the program
    // completely and not just that the model was updated.
    EXPECT_TRUE(std::equal(program.bytes().begin() + 2, program.bytes().begin() + 420,
                           unit.State().current.bytes().begin() + 2));
}

}  // namespace
}  // namespace tessaly
