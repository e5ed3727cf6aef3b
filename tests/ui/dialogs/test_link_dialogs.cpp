// The link and copy dialogs: which channel may follow which, what Apply stores and sends in which
// order, Cancel, and the copies; then the same through the main window without a unit.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <memory>
#include <string>
#include <vector>

#include "model/model_host.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "testing/offline_main.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/pages/matrix_page.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

// Everything the dialogs ask of the main window, and what the model sends, in one log.
struct FakeLinkHost : LinkHost, ModelHost {
    LUnitControl model{this};
    std::vector<std::string> log;

    LUnitControl& Model() override { return model; }
    // Records the request and copies nothing. Apply's copies read "copy 4 6", while those of the
    // copy dialog read "copy 0 2 refresh".
    void CopyChannelSettings(int src, int dst, bool refresh) override {
        log.push_back("copy " + std::to_string(src) + " " + std::to_string(dst) +
                      (refresh ? " refresh" : ""));
    }
    void AfterLinkChange() override { log.push_back("after"); }
    // Channels 0 to 3, the inputs, stay out of the log. The entry puts the channel before its
    // leader: leader 4 and channel 6 give "caption 6=4".
    void SetMenuLinkCaption(int leader, int ch) override {
        if (ch >= 4) log.push_back("caption " + std::to_string(ch) + "=" + std::to_string(leader));
    }
    void ShowOverlayToggles(int ch, bool visible) override {
        if (ch >= 4) log.push_back("overlay " + std::to_string(ch) + (visible ? " shown" : " hidden"));
    }
    void OpenPage(int tag) override { log.push_back("page " + std::to_string(tag)); }

    bool UpdatingScreen() const override { return false; }
    std::uint8_t DeviceId() const override { return 1; }
    // The entry is the command code, then its data bytes in decimal: "send 59 4 5" is code 59 for
    // channel 4 with mask 5. A command sent with append false gets a suffix, so the plain entries
    // expected below also demand append true.
    void SendCommand(const LCmd& cmd, bool append) override {
        std::string s = "send " + std::to_string(cmd.GetCmd());
        for (std::uint8_t b : cmd.GetData()) s += " " + std::to_string(b);
        log.push_back(s + (append ? "" : " coalescing"));
    }
    void CurvesChanged(int) override {}

    // The log entries that start with one of these words, in order.
    std::vector<std::string> Only(std::initializer_list<std::string_view> words) const {
        // Matches by prefix, not by whole word: "caption 5" finds "caption 5=5". An entry that
        // starts with two of the words is returned twice, so pass words that do not overlap.
        std::vector<std::string> out;
        for (const std::string& l : log)
            for (std::string_view w : words)
                if (l.rfind(w, 0) == 0) out.push_back(l);
        return out;
    }
};

// Writes the mask straight into the preset image, past the model's own setters. Channels 0 to 3
// use the input blocks, 4 to 7 the output blocks counted from 0: channel 5 lands in OutputAt(1).
void SetMask(LUnitControl& m, int ch, int mask) {
    const std::size_t at =
        ch < 4 ? layout::InputAt(ch) + layout::kInLinkMask : layout::OutputAt(ch - 4) + layout::kOutLinkMask;
    m.image.SetU16(at, static_cast<std::uint16_t>(mask));
}

// Members are destroyed in reverse order, so the dialog goes before the parent and the host it
// refers to. With parent declared last, Qt would try to delete its child dialog, which is a member
// and not on the heap.
struct LinkDialogTest : ::testing::Test {
    FakeLinkHost host;
    QWidget parent;
    TfmLinkSel dialog{host, &parent};

    // Names a missing button in the test output before a chained call such as B(...)->click() goes
    // through the null pointer.
    QPushButton* B(const char* name) {
        auto* b = dialog.findChild<QPushButton*>(name);
        if (!b) ADD_FAILURE() << "no button " << name;
        return b;
    }
    // The dialog as a screen refresh leaves it.
    void ShowModel() {
        // Pushes the eight masks into the grids, then empties the log so that a test sees what its
        // own clicks cause.
        for (int ch = 0; ch < 8; ++ch) dialog.ShowLinkMaskInDialog(ch, host.model.linkMask(ch));
        host.log.clear();
    }
    // The leader column that is down in each output row.
    std::vector<int> OutputRows() {
        // Row ch has ch - 3 buttons, one for Out1 and four for Out4. With one button down per row
        // the result has four entries: {0, 1, 2, 1} reads as Out4 following Out2 and the rest
        // following no one.
        std::vector<int> cols;
        for (int ch = 4; ch < 8; ++ch)
            for (int col = 0; col <= ch - 4; ++col)
                if (dialog.LinkButton(ch, col)->isChecked()) cols.push_back(col);
        return cols;
    }
};

}  // namespace

TEST_F(LinkDialogTest, GridsAreTriangularRadioRowsNamedByRowAndColumn) {
    for (const char* name : {"rzbALinkInA", "rzbBLinkInA", "rzbBLinkInB", "rzbDLinkInC", "rzb1LinkOut1",
                             "rzb3LinkOut2", "rzb4LinkOut4"})
        EXPECT_TRUE(B(name)) << name;
    // These two lie above the diagonal, where a channel would follow a later one. findChild is
    // called directly because B() reports an absent button as a failure.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("rzbALinkInB"));
    EXPECT_FALSE(dialog.findChild<QPushButton*>("rzb2LinkOut3"));
    EXPECT_EQ(B("rzb3LinkOut1")->text(), "Out3");
    EXPECT_EQ(B("rzb3LinkOut1")->property("Tag").toInt(), 0);
    EXPECT_EQ(OutputRows(), (std::vector<int>{0, 1, 2, 3}));
    B("rzb4LinkOut2")->click();
    EXPECT_EQ(OutputRows(), (std::vector<int>{0, 1, 2, 1}));
}

TEST_F(LinkDialogTest, Out3FollowingOut1IsCopiedFirstThenBothMasksAreSent) {
    ShowModel();
    B("rzb3LinkOut1")->click();
    dialog.bnSet->click();

    // In order: the new follower's caption and copy, Out1's mask, Out3's mask, then the refresh.
    const std::vector<std::string> expected = {"caption 6=4", "copy 4 6", "send 59 4 5",
                                               "send 59 6 0", "after",    "page 10"};
    EXPECT_EQ(host.Only({"caption 6=4", "copy", "send", "after", "page"}), expected);
    // Bit n stands for output n + 1: bit 0 is Out1 itself, bit 2 is Out3. The leader's mask holds
    // the whole group and the follower's is 0.
    EXPECT_EQ(host.model.linkMask(4), 0b0101);
    EXPECT_EQ(host.model.linkMask(6), 0);
    // Out3 follows: its toggles go, the others stay.
    const auto overlays = host.Only({"overlay"});
    EXPECT_EQ(overlays, (std::vector<std::string>{"overlay 4 shown", "overlay 5 shown", "overlay 6 hidden",
                                                  "overlay 7 shown"}));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(LinkDialogTest, Out2FollowingNoOneAgainGetsItsOwnMaskBack) {
    SetMask(host.model, 4, 0b0011);
    SetMask(host.model, 5, 0);
    ShowModel();
    EXPECT_EQ(OutputRows(), (std::vector<int>{0, 0, 2, 3}));
    // While Out2 follows, no later output may choose it.
    EXPECT_FALSE(B("rzb3LinkOut2")->isEnabled());
    EXPECT_FALSE(B("rzb4LinkOut2")->isEnabled());

    // Out2's own diagonal button means following no one, which opens its column to the rows below
    // again.
    B("rzb2LinkOut2")->click();
    EXPECT_TRUE(B("rzb3LinkOut2")->isEnabled());
    dialog.bnSet->click();
    // Out2 "starts to follow" itself: its copy onto itself is the host's to ignore.
    EXPECT_EQ(host.Only({"copy", "send", "after"}),
              (std::vector<std::string>{"send 59 4 1", "copy 5 5", "send 59 5 2", "after"}));
    // Out1 loses bit 1, and Out2 leads itself again with bit 1 of its own mask, the last 2 in
    // "send 59 5 2".
    EXPECT_EQ(host.model.linkMask(4), 0b0001);
    EXPECT_EQ(host.model.linkMask(5), 0b0010);
    EXPECT_EQ(host.Only({"caption 5", "overlay 5"}),
              (std::vector<std::string>{"caption 5=5", "overlay 5 shown", "caption 5=5"}));
}

TEST_F(LinkDialogTest, NoChannelFollowsAFollower) {
    // Out3 follows Out2; Out2 now chooses Out1: Out3 first goes back to following no one.
    SetMask(host.model, 5, 0b0110);
    SetMask(host.model, 6, 0);
    ShowModel();
    EXPECT_EQ(OutputRows(), (std::vector<int>{0, 1, 1, 3}));
    B("rzb2LinkOut1")->click();
    // One click changes two rows: Out2 moves to column 0, and Out3, whose leader is now a
    // follower, returns to its diagonal, column 2.
    EXPECT_EQ(OutputRows(), (std::vector<int>{0, 0, 2, 3}));
    EXPECT_FALSE(B("rzb3LinkOut2")->isEnabled());

    dialog.bnSet->click();
    EXPECT_EQ(host.model.linkMask(4), 0b0011);
    EXPECT_EQ(host.model.linkMask(5), 0);
    EXPECT_EQ(host.model.linkMask(6), 0b0100);
    // Out3 going back to itself shows as a copy of channel 6 onto itself, as with Out2 in the test
    // above.
    EXPECT_EQ(host.Only({"copy"}), (std::vector<std::string>{"copy 4 5", "copy 6 6"}));
}

TEST_F(LinkDialogTest, CancelPutsTheAppliedLinksBack) {
    SetMask(host.model, 0, 0b0011);
    SetMask(host.model, 1, 0);
    ShowModel();
    dialog.show();
    EXPECT_FALSE(dialog.LinkChanged());
    // Must come before InD's click: while InB follows InA, InD cannot choose it, and click() on a
    // disabled button does nothing.
    B("rzbBLinkInB")->click();
    B("rzbDLinkInB")->click();
    B("rzb3LinkOut1")->click();
    EXPECT_TRUE(dialog.LinkChanged());
    dialog.bnExit->click();

    EXPECT_TRUE(B("rzbBLinkInA")->isChecked());
    EXPECT_TRUE(B("rzbDLinkInD")->isChecked());
    EXPECT_FALSE(B("rzbDLinkInB")->isEnabled());
    EXPECT_EQ(OutputRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(host.Only({"send", "copy", "after"}).empty());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(LinkDialogTest, ApplyWithoutChangesDoesNothing) {
    ShowModel();
    dialog.bnSet->click();
    // The whole log is compared, so an output caption or a page change without a changed link
    // would fail here too.
    EXPECT_TRUE(host.log.empty());
}

TEST(CopyDialog, CopyButtonsCopyBetweenChannelsOfOneSideAndStayOpen) {
    FakeLinkHost host;
    QWidget parent;
    TfmCopy dialog(host, &parent);
    dialog.show();
    EXPECT_EQ(dialog.cbInSource->currentText(), "InA");
    EXPECT_EQ(dialog.cbInDestination->currentText(), "InB");
    EXPECT_EQ(dialog.cbOutDestination->currentText(), "Out2");
    dialog.cbInDestination->setCurrentIndex(2);
    dialog.bnInChCopy->click();
    // Output list positions become channels by adding 4: source index 3 is channel 7, and the
    // untouched destination Out2 is channel 5.
    dialog.cbOutSource->setCurrentIndex(3);
    dialog.bnOutChCopy->click();
    EXPECT_EQ(host.log, (std::vector<std::string>{"copy 0 2 refresh", "copy 7 5 refresh"}));
    EXPECT_TRUE(dialog.isVisible());
    dialog.bnExit->click();
    EXPECT_FALSE(dialog.isVisible());
}

// --- The same through the main window, no unit connected.

namespace {
struct OfflineLinkTest : ::testing::Test {
    std::unique_ptr<TfmMain> main;
    void SetUp() override { main = test::MakeOfflineMain(); }
    QPushButton* PageButton(const char* name) { return main->findChild<QPushButton*>(name); }
    QPushButton* Overlay(const char* name) { return main->findChild<QPushButton*>(name); }
};
}  // namespace

TEST_F(OfflineLinkTest, FollowingCopiesTheLeaderAndShowsTheLinkOnThePageButton) {
    LUnitControl& m = main->UnitModel();
    // Out3 should end up with these values of Out1; the checks on channel 6 below rest on them.
    m.SetGain(4, 333);
    m.SetMute(4, true);
    EXPECT_TRUE(main->findChild<QAction*>("Link")->isEnabled());
    EXPECT_TRUE(main->findChild<QAction*>("Copy")->isEnabled());
    // Starts on another page, so that kGainPage further down shows that Apply switched pages.
    main->SwitchPage(kMatrixPage);

    TfmLinkSel* dialog = main->Windows().linkSel;
    dialog->findChild<QPushButton*>("rzb3LinkOut1")->click();
    dialog->bnSet->click();

    EXPECT_EQ(m.linkMask(4), 0b0101);
    EXPECT_EQ(m.linkMask(6), 0);
    EXPECT_EQ(m.gain(6), 333);
    EXPECT_EQ(m.muted(6), 1);
    EXPECT_EQ(PageButton("rzbMenuOut3")->text(), "3=1");
    EXPECT_EQ(PageButton("rzbMenuOut1")->text(), "Out1");
    EXPECT_EQ(main->CurrentPage(), kGainPage);
    EXPECT_TRUE(PageButton("rzbMenuGain")->isChecked());
    EXPECT_FALSE(Overlay("vrbShow3Gain")->isVisible());
    EXPECT_FALSE(Overlay("vrbShow3Gain")->isChecked());
    EXPECT_TRUE(Overlay("vrbShow2Gain")->isVisible());
    // The screen shows the copy: Out3's strip on the Gain page has Out1's gain.
    EXPECT_EQ(main->findChild<QSlider*>("isGainBackupOut3")->value(),
              main->findChild<QSlider*>("isGainBackupOut1")->value());

    // Following no one again gives Out3 its caption and toggles back.
    dialog->findChild<QPushButton*>("rzb3LinkOut3")->click();
    dialog->bnSet->click();
    EXPECT_EQ(PageButton("rzbMenuOut3")->text(), "Out3");
    EXPECT_TRUE(Overlay("vrbShow3Gain")->isVisible());
    EXPECT_EQ(m.linkMask(4), 0b0001);
    EXPECT_EQ(m.linkMask(6), 0b0100);
}

TEST_F(OfflineLinkTest, CopyOntoItselfDoesNothingAndOntoALinkGroupCopiesEveryMember) {
    LUnitControl& m = main->UnitModel();
    // InC leads InD.
    SetMask(m, 2, 0b1100);
    SetMask(m, 3, 0);
    m.SetGain(0, 250);
    // Taken by value after SetGain: first the reference for an unchanged image, later the source
    // of InB's old gain.
    const PresetImage before = m.image;
    main->CopyChannelSettings(0, 0, true);
    EXPECT_EQ(m.image, before);

    TfmCopy* copy = main->Windows().copy;
    copy->cbInSource->setCurrentIndex(0);
    copy->cbInDestination->setCurrentIndex(2);
    copy->bnInChCopy->click();
    // InC is the copy's target, and InD gets the same 250 as its follower; InB, outside the group,
    // keeps its gain.
    EXPECT_EQ(m.gain(2), 250);
    EXPECT_EQ(m.gain(3), 250);
    EXPECT_EQ(m.gain(1), before.U16(layout::InputAt(1) + layout::kInGain));
    // Comparing two sliders tests the screen refresh without relying on how a gain maps to a
    // slider position.
    EXPECT_EQ(main->findChild<QSlider*>("isGainBackupInD")->value(),
              main->findChild<QSlider*>("isGainBackupInA")->value());
}
