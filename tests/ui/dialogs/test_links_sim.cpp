// Links, a copy, names and a route made against the simulated unit on a pseudo-terminal: the unit
// keeps what the editor shows, and a second editor connecting afterwards shows the same.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "model/reply_handler.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/dialogs/name_dialogs.h"
#include "ui/pages/matrix_page.h"
#include "ui/window/unit_storage.h"

using namespace tessaly;

namespace {

struct LinksSimTest : test::OnlineEditorTest {
    // Waits until the unit has been asked for its program `count` times in all and the editor has
    // taken the last read-out.
    void WaitReadOuts(unsigned count) {
        WAIT_FOR(unit.Snapshot().received[code::kReadBlock] == 9 * count, kOnlineWaitMs);
        WAIT_FOR(main->Replies().pendingStep == PendingStep::None, kOnlineWaitMs);
        QTest::qWait(50);
    }
    template <class W>
    W* Get(const char* name) {
        auto* w = main->findChild<W*>(name);
        if (!w) ADD_FAILURE() << "no control " << name;
        return w;
    }
};

}  // namespace

TEST_F(LinksSimTest, LinksCopyNamesAndRoutesReachTheUnitAndASecondEditor) {
    StartEditor();
    WaitReadOuts(1);

    // Out3 follows Out1 and Out4 follows Out2; Out1 has a gain of its own to hand on.
    main->UnitModel().SetGain(4, 300);
    TfmLinkSel* links = main->Windows().linkSel;
    links->findChild<QPushButton*>("rzb3LinkOut1")->click();
    links->findChild<QPushButton*>("rzb4LinkOut2")->click();
    links->bnSet->click();
    WaitReadOuts(2);
    EXPECT_EQ(unit.Snapshot().received[code::kCopyChannel], 2u);
    EXPECT_EQ(unit.Snapshot().received[code::kLink], 4u);
    EXPECT_EQ(main->UnitModel().gain(6), 300);

    // InA onto InC, after InA got a gain of its own.
    main->UnitModel().SetGain(0, 222);
    TfmCopy* copy = main->Windows().copy;
    copy->cbInSource->setCurrentIndex(0);
    copy->cbInDestination->setCurrentIndex(2);
    copy->bnInChCopy->click();
    WaitReadOuts(3);
    EXPECT_EQ(main->UnitModel().gain(2), 222);

    // Two names: one from the list, one from the single-name dialog; then InB into Out4.
    TfmChNameList* list = main->Windows().nameList;
    list->show();
    list->edMatrixChName[2]->setText("Drums");
    list->btnOK->click();
    TfmChannelName* single = main->Windows().channelName;
    single->Prepare(5, "Out2");
    single->edName->setText("Bass");
    single->btnOK->click();
    Get<QPushButton>("rzbBMatrixOut4")->click();

    WAIT_FOR(
        unit.Snapshot().received[code::kMatrix] == 1 && unit.Snapshot().received[code::kChannelName] == 2,
        kOnlineWaitMs);
    WAIT_FOR(DifferingBytes().empty(), kOnlineWaitMs);
    const PresetImage first = main->UnitModel().image;

    // A fresh editor on the same unit.
    OpenEditor();
    WaitReadOuts(4);
    EXPECT_TRUE(DifferingBytes().empty());
    for (std::size_t i = 2; i < layout::kImageSize; ++i)
        ASSERT_EQ(main->UnitModel().image.U8(i), first.U8(i)) << "byte " << i;
    EXPECT_EQ(Get<QPushButton>("rzbMenuOut1")->text(), "Out1");
    EXPECT_EQ(Get<QPushButton>("rzbMenuOut2")->text(), "Out2");
    EXPECT_EQ(Get<QPushButton>("rzbMenuOut3")->text(), "3=1");
    EXPECT_EQ(Get<QPushButton>("rzbMenuOut4")->text(), "4=2");
    EXPECT_TRUE(Get<QPushButton>("rzbMenuOut2")->toolTip().contains("Out2 (Bass)"));
    EXPECT_EQ(Get<QLabel>("lbMatrixChNameInC")->text(), "Drums");
    EXPECT_EQ(Get<QLabel>("lbMatrixChNameOut2")->text(), "Bass");
    EXPECT_TRUE(Get<QPushButton>("rzbBMatrixOut4")->isChecked());
    EXPECT_TRUE(Get<QPushButton>("rzbDMatrixOut4")->isChecked());
    TfmLinkSel* shown = main->Windows().linkSel;
    EXPECT_TRUE(shown->findChild<QPushButton*>("rzb3LinkOut1")->isChecked());
    EXPECT_TRUE(shown->findChild<QPushButton*>("rzb4LinkOut2")->isChecked());
    EXPECT_TRUE(shown->findChild<QPushButton*>("rzb2LinkOut2")->isChecked());
    EXPECT_FALSE(Get<QPushButton>("vrbShow3Gain")->isVisible());
    EXPECT_FALSE(Get<QPushButton>("vrbShow4Gain")->isVisible());
    EXPECT_TRUE(informationShown.isEmpty());
}

// A read that brings other links leaves no page showing one output's controls under another's
// button: Out3 followed Out2 and its page was open when F00, which links nothing, was recalled.
TEST_F(LinksSimTest, AReadWithOtherLinksLeavesNoPageOnAnotherOutputsControls) {
    StartEditor();
    WaitReadOuts(1);
    TfmLinkSel* links = main->Windows().linkSel;
    links->findChild<QPushButton*>("rzb3LinkOut2")->click();
    links->bnSet->click();
    WaitReadOuts(2);
    QPushButton* page3 = Get<QPushButton>("rzbMenuOut3");
    ASSERT_EQ(page3->text(), "3=2");
    page3->click();
    ASSERT_TRUE(Get<QSlider>("isGainOut2")->isVisible());

    main->Storage().Exchanges().RecallPreset(0);
    WaitReadOuts(3);
    EXPECT_EQ(page3->text(), "Out3");
    EXPECT_EQ(main->CurrentPage(), kGainPage);
    EXPECT_TRUE(Get<QPushButton>("rzbMenuGain")->isChecked());
    EXPECT_FALSE(Get<QSlider>("isGainOut2")->isVisible());

    // The page of Out3 is Out3's own now, and its fader moves Out3 alone, on the unit too.
    page3->click();
    QSlider* gain = Get<QSlider>("isGainOut3");
    ASSERT_TRUE(gain->isVisible());
    EXPECT_FALSE(Get<QSlider>("isGainOut2")->isVisible());
    const int out2 = main->UnitModel().gain(5);
    const int out3 = main->UnitModel().gain(6);
    gain->setFocus();
    QTest::keyClick(gain, Qt::Key_Up);
    WAIT_FOR(main->UnitModel().gain(6) != out3, kOnlineWaitMs);
    EXPECT_EQ(main->UnitModel().gain(5), out2);
    WAIT_FOR(DifferingBytes().empty(), kOnlineWaitMs);
}

// Esc and the window's close box leave the link dialog as Cancel does: the next Set applies only
// what was chosen after it (Out4 following Out3), nothing left behind before.
TEST_F(LinksSimTest, LeavingTheLinkDialogWithoutSetForgetsItsChoices) {
    StartEditor();
    WaitReadOuts(1);
    main->UnitModel().SetGain(4, 300);
    TfmLinkSel* links = main->Windows().linkSel;
    auto button = [&](const char* name) { return links->findChild<QPushButton*>(name); };
    links->show();
    button("rzb2LinkOut1")->click();
    button("rzbBLinkInA")->click();
    QTest::keyClick(links, Qt::Key_Escape);
    EXPECT_FALSE(links->isVisible());
    links->show();
    button("rzb3LinkOut1")->click();
    button("rzbDLinkInC")->click();
    links->close();
    EXPECT_FALSE(links->isVisible());

    links->show();
    button("rzb4LinkOut3")->click();
    links->bnSet->click();
    WaitReadOuts(2);
    EXPECT_EQ(unit.Snapshot().received[code::kCopyChannel], 1u);
    EXPECT_EQ(unit.Snapshot().received[code::kLink], 2u);
    const std::uint16_t masks[] = {0b0001, 0b0010, 0b0100, 0b1000, 0b0001, 0b0010, 0b1100, 0};
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(main->UnitModel().linkMask(ch), masks[ch]) << "channel " << ch;
    EXPECT_NE(main->UnitModel().gain(5), 300);
    EXPECT_TRUE(DifferingBytes().empty());
}
