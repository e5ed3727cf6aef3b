// The Gate and Comp pages and the level meters on a stand-in main window that records what is
// sent: slider, spinner and typed edits, linked channels, the refresh, and the level replies.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <map>

#include "curves/level_meter.h"
#include "curves/transfer_plot.h"
#include "model/model_host.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "tests/support/recording_window.h"
#include "tests/support/wait_for.h"
#include "ui/pages/dyn_updown.h"
#include "ui/pages/dynamics_pages.h"
#include "ui/pages/level_meters.h"
#include "ui/pages/value_entry.h"
#include "ui/window/application.h"

using namespace tessaly;

namespace {

using test::Sent;

constexpr int kWaitMs = 5000;

// The strips' controls the meters use; a test puts stand-ins where it needs them.
struct StandInStrips final : StripControls {
    // A channel absent from the map yields nullptr, so with the maps left empty the meters are
    // built and refreshed without any strip slider to stand beside.
    QWidget* GainPageSlider(int ch) const override { return gainPage.count(ch) ? gainPage.at(ch) : nullptr; }
    QWidget* OutputPageGainSlider(int ch) const override {
        return outputPage.count(ch) ? outputPage.at(ch) : nullptr;
    }
    // An unlisted input yields an InputSource with no widgets, so a test only has to supply the
    // input it looks at.
    InputSource InputSourceControls(int input) const override {
        return sources.count(input) ? sources.at(input) : InputSource{};
    }
    // Keys are channel numbers, 0 to 3 for the inputs and 4 to 7 for the outputs, so Out3 is 6.
    // The pointers are borrowed: the tests give the widgets a parent inside the window, which
    // deletes them.
    std::map<int, QWidget*> gainPage;
    std::map<int, QWidget*> outputPage;
    std::map<int, InputSource> sources;
};

// Members are built in declaration order and destroyed in reverse. The window has to come first
// because dyn and levels are constructed from it, and strips has to precede levels, which takes
// its address.
struct DynamicsTest : ::testing::Test {
    test::RecordingWindow w;
    StandInStrips strips;
    DynamicsPages dyn{w};
    LevelMeters levels{w, dyn, &strips};
    QStringList errors;

    // Both Build calls come before Refresh, which already uses the pages and the meters. The error
    // box is replaced by a list, so a test can count the messages and read their text.
    void SetUp() override {
        dyn.Build();
        levels.Build();
        Refresh();
        w.window.show();
        TessalyApplication::SetErrorBox([this](const QString& m) { errors << m; });
    }
    // The installed handler captures this fixture, so it has to be taken out before the fixture is
    // destroyed.
    void TearDown() override { TessalyApplication::SetErrorBox({}); }

    // Loads the model into the controls in the application's refresh order: every channel while
    // the updating flag is set, then the two AfterRefresh steps with it cleared. It also returns
    // the plots to InA and Out1 unless w.initial is set, so a test that selects a channel does so
    // after calling this.
    void Refresh() {
        w.updating = true;
        for (int ch = 0; ch < 4; ++ch) dyn.RefreshInput(ch);
        for (int ch = 4; ch < 8; ++ch) dyn.RefreshOutput(ch);
        w.updating = false;
        dyn.AfterRefresh();
        levels.AfterRefresh();
    }
    template <class T>
    T* Find(const QString& name) {
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a pointer.
        T* t = w.window.findChild<T*>(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        return t;
    }
    QString Text(const QString& box) { return Find<QLineEdit>(box)->text(); }
    // setText only replaces the text, as a program would; the Return key is what submits the
    // entry.
    void Type(const QString& box, const QString& text) {
        QLineEdit* e = Find<QLineEdit>(box);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // The leader's mask holds its followers, a follower's mask is 0.
    void Link(int leader, int mask) {
        // Mask bits count from the first channel of the side, not from channel 0. Link(4, 0b0101)
        // therefore writes 5 into channel 4 (Out1) and 0 into channel 6 (Out3), and leaves
        // channels 5 and 7 as they were.
        const int side = leader < 4 ? 0 : 4;
        for (int k = 0; k < 4; ++k) {
            const int ch = side + k;
            if (!(mask & (1 << k))) continue;
            const std::size_t at =
                layout::ChannelAt(ch) + (side == 0 ? layout::kInLinkMask : layout::kOutLinkMask);
            // The mask goes straight into the image, so linking sends nothing and the counts of
            // sent messages cover only the edits that follow.
            w.model.image.SetU16(at, static_cast<std::uint16_t>(ch == leader ? mask : 0));
        }
    }
    // Compressor edits draw the curve when a timer fires, not at once, so the plot and its caption
    // may only be checked after this. Gate edits need no such wait.
    void WaitForCompCurve() { WAIT_FOR(!dyn.CompDispTimer()->isActive(), kWaitMs); }
    LProgressBar* Meter(const QString& name) { return Find<LProgressBar>(name); }
};

// Builds a 25-byte level reply. Each triple is in the order middle, high, low, so {0, 1, 0} is
// 2^24, about -18 dB.
Bytes Levels(std::initializer_list<std::array<std::uint8_t, 3>> channels, std::uint8_t flags) {
    Bytes p;
    for (const auto& c : channels) p.insert(p.end(), c.begin(), c.end());
    // Channels not given are filled with FF, and three FF bytes mean silence. The eight channels
    // take 24 bytes, which puts the limiter flags in byte 24, with bit 0 for Out1.
    p.resize(24, 0xFF);
    p.push_back(flags);
    return p;
}

}  // namespace

TEST_F(DynamicsTest, GateSliderEditStoresSendsShowsAndDrawsThatInput) {
    // Time positions start at 0 for 1 ms, so position 9 shows as 10ms.
    Find<QSlider>("isGateAttackInB")->setValue(9);
    EXPECT_EQ(w.model.gate(1).attack, 9);
    EXPECT_EQ(Text("cvdGateAttackInB"), "10ms");
    const auto gates = w.SentWith(code::kGate);
    ASSERT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates[0].data[0], 1);
    EXPECT_FALSE(gates[0].append);
    EXPECT_EQ(dyn.GatePlotInput(), 1);
    EXPECT_EQ(Find<QLabel>("lbGateName")->text(), "In B  Gate");
    EXPECT_EQ(Find<QLabel>("lbHeadGateIn")->text(), "In B");

    // The slider counts half decibels from 0 dB down, while the model counts them up from -90 dB.
    // Position -120 is -60.0 dB and is stored as -120 + 180 = 60.
    Find<QSlider>("isGateThresholdInB")->setValue(-120);
    EXPECT_EQ(w.model.gate(1).threshold, 60);
    EXPECT_EQ(Text("cvdGateThresholdInB"), "-60.0dB");
    EXPECT_EQ(dyn.GatePlot()->Curve(), (std::vector<QPointF>{{20, 20}, {-60, -60}, {-60, -100}}));
}

TEST_F(DynamicsTest, LinkedGateEditMovesEveryMemberButSendsForTheEditedInputOnly) {
    Link(0, 0b0101);  // InC follows InA
    Find<QSlider>("isGateThresholdInC")->setValue(-40);
    for (int ch : {0, 2}) EXPECT_EQ(w.model.gate(ch).threshold, 140) << ch;
    // InB is outside the link and keeps the stored 0, which its slider shows as -180.
    EXPECT_EQ(w.model.gate(1).threshold, 0);
    EXPECT_EQ(Find<QSlider>("isGateThresholdInA")->value(), -40);
    EXPECT_EQ(Text("cvdGateThresholdInA"), "-20.0dB");
    EXPECT_EQ(Find<QSlider>("isGateThresholdInB")->value(), -180);
    const auto gates = w.SentWith(code::kGate);
    // Two inputs changed in the model, but a single message goes out, and its first byte names the
    // edited input, 2, not the leader.
    ASSERT_EQ(gates.size(), 1u);
    EXPECT_EQ(gates[0].data[0], 2);
    EXPECT_EQ(dyn.GatePlotInput(), 2);
}

TEST_F(DynamicsTest, LinkedRatioSpinnerShowsOnBothAndOnlyTheEditedOneActs) {
    Link(4, 0b0011);  // Out2 follows Out1
    // One click goes from position 0 to 1, the table's 1:1.1. The follower is clicked here, so the
    // test shows that a link also works from follower to leader.
    Find<LUpDown>("udCompRatioOut2")->upButton()->click();
    EXPECT_EQ(Text("cvdCompRatioOut2"), "1:1.1");
    EXPECT_EQ(Text("cvdCompRatioOut1"), "1:1.1");
    EXPECT_EQ(Find<LUpDown>("udCompRatioOut1")->value(), 1);
    for (int ch : {4, 5}) EXPECT_EQ(w.model.comp(ch).ratio, 1) << ch;
    const auto comps = w.SentWith(code::kComp);
    ASSERT_EQ(comps.size(), 1u);
    EXPECT_EQ(comps[0].data[0], 5);
    EXPECT_EQ(dyn.LastCompEdited(), 5);
    WaitForCompCurve();
    EXPECT_EQ(Find<QLabel>("lbCompName")->text(), "Out 2  Compressor");
    EXPECT_EQ(Find<QLabel>("lbHeadCompOut")->text(), "Out 2");
}

TEST_F(DynamicsTest, LinkedCompressorSliderWritesEveryMembersBoxOnceAndCurveOnTimer) {
    Link(4, 0b0101);  // Out3 follows Out1
    Find<QSlider>("isCompAttackOut3")->setValue(50);
    EXPECT_EQ(Text("cvdCompAttackOut3"), " 51ms");
    EXPECT_EQ(Text("cvdCompAttackOut1"), " 51ms");
    EXPECT_EQ(w.model.comp(4).attack, 50);
    // Out2 is not in the mask and keeps the factory's 49, which is 50 ms.
    EXPECT_EQ(w.model.comp(5).attack, 49);
    EXPECT_TRUE(dyn.CompDispTimer()->isActive());
    Find<QSlider>("isCompThresholdOut3")->setValue(-40);
    Find<LUpDown>("udCompKneeOut3")->setValue(6);
    Find<LUpDown>("udCompRatioOut3")->setValue(9);
    // Attack, threshold, knee and ratio each send at once, which makes four messages; only the
    // drawing is put off to the timer.
    EXPECT_EQ(w.SentWith(code::kComp).size(), 4u);
    for (const Sent& s : w.SentWith(code::kComp)) EXPECT_EQ(s.data[0], 6);
    WaitForCompCurve();
    EXPECT_EQ(dyn.CompPlotOutput(), 6);
    // Threshold -40 is -20 dB, and a knee of 6 reaches from -26 to -14. Above it the 1:4 line
    // applies: input -14 gives -20 + 6/4 = -18.5, and input 20 gives -20 + 40/4 = -10.
    EXPECT_EQ(dyn.CompPlot()->Curve(),
              (std::vector<QPointF>{{20, -10}, {-14, -18.5}, {-26, -26}, {-100, -100}}));
    EXPECT_EQ(Find<LUpDown>("udCompRatioOut1")->value(), 9);
    EXPECT_EQ(Text("cvdCompKneeOut1"), "6dB");
}

TEST_F(DynamicsTest, TypedEntriesThroughTheBoxes) {
    struct Case {
        const char* box;
        const char* typed;
        const char* shown;
    };
    // The cases run in order on the same boxes and model, so the values checked after the loop are
    // those of the last accepted entry for each field. The boxes do not follow TypedRatio: 3.2
    // goes to the nearest step, 1:3.0, and 2:1 is accepted.
    const Case cases[] = {
        // The nearest 0.5 dB step; a number outside the field's range is refused and stays.
        {"cvdGateThresholdInA", "-10.2", "-10.0dB"},
        {"cvdGateThresholdInA", "-10.7", "-10.5dB"},
        {"cvdGateThresholdInA", "10", "10"},  // the gate's range ends at 0 dB
        {"cvdCompThresholdOut1", "10.2", "+10.0dB"},
        {"cvdCompThresholdOut1", "25", "25"},
        {"cvdCompThresholdOut1", "-95", "-95"},
        {"cvdCompThresholdOut2", "10.5 DB", "+10.5dB"},
        {"cvdGateHoldInB", "0", "0"},
        {"cvdGateReleaseInB", "5000", "5000"},
        {"cvdCompAttackOut1", "51", "51ms"},  // no leading blank when typed
        {"cvdCompReleaseOut1", "0", "0"},
        {"cvdCompRatioOut1", "1:4", "1:4.0"},
        {"cvdCompRatioOut1", "3.2", "1:3.0"},
        {"cvdCompRatioOut1", "25", "25"},
        {"cvdCompRatioOut1", "2:1", "1:2.0"},
        {"cvdCompKneeOut1", "15", "15"},
        {"cvdCompKneeOut1", "3", "3dB"},
        {"cvdGateAttackInC", "abc", "50ms"},  // rejected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " <- " + c.typed);
        Type(c.box, c.typed);
        EXPECT_EQ(Text(c.box), c.shown);
    }
    // The last accepted entry was -10.5 dB, position -21, stored as 180 - 21 = 159. The refused 10
    // did not touch it.
    EXPECT_EQ(w.model.gate(0).threshold, 159);
    // The refused entries held nothing: the factory's 100 and 500 ms stay.
    EXPECT_EQ(w.model.gate(1).hold, 99);
    EXPECT_EQ(w.model.gate(1).release, 499);
    // The fields are ratio, knee, attack, release and threshold. Ratio 5 is 1:2.0 from the entry
    // 2:1, attack 50 is 51 ms, and threshold 200 is +10.0 dB; release is still the factory's 499.
    EXPECT_EQ(w.model.comp(4), (CompParams{5, 3, 50, 499, 200}));
    EXPECT_EQ(w.model.comp(5).threshold, 201);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DynamicsTest, UnreadableTypedThresholdReportsAndLeavesTextModelAndLinkAlone) {
    const std::size_t before = w.sent.size();
    Type("cvdGateThresholdInA", "1 .3");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("not a valid integer value")) << errors[0].toStdString();
    EXPECT_EQ(Text("cvdGateThresholdInA"), "1 .3");
    Type("cvdCompKneeOut1", "3,5");
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(Text("cvdCompKneeOut1"), "3,5");
    EXPECT_EQ(w.sent.size(), before);
    // Comparing the whole image also covers the link masks and the channels that were not typed
    // into.
    EXPECT_EQ(w.model.image.bytes(), PresetImage::Default().bytes());
}

TEST_F(DynamicsTest, LeavingABoxAppliesTheEntryLikeEnter) {
    w.window.activateWindow();
    // Focus only moves between widgets of an active window, so without this wait the box might
    // never be left.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QLineEdit* box = Find<QLineEdit>("cvdGateAttackInD");
    box->setFocus();
    box->setText("20");
    Find<QLineEdit>("cvdGateHoldInD")->setFocus();
    EXPECT_EQ(box->text(), "20ms");
    EXPECT_EQ(w.model.gate(3).attack, 19);
    // A refused number does not stay behind in the box that was left.
    box->setFocus();
    box->setText("5000");
    // Leaving the box puts back the last accepted text, whereas a number refused on Enter stays in
    // the box.
    Find<QLineEdit>("cvdGateHoldInD")->setFocus();
    EXPECT_EQ(box->text(), "20ms");
    EXPECT_TRUE(FieldRefusal(box).isEmpty());
    EXPECT_EQ(w.model.gate(3).attack, 19);
}

TEST_F(DynamicsTest, SpinnerPositionOutsideItsRangeDoesNothing) {
    // Ratio positions run from 0 to 15 and knee positions from 0 to 12, so 16 and -1 are the first
    // values outside. The handler is called directly with them.
    dyn.udCompRatioOut1ChangingEx(4, DynamicsPages::kCompRatio, 16);
    dyn.udCompRatioOut1ChangingEx(4, DynamicsPages::kCompKnee, -1);
    EXPECT_TRUE(w.sent.empty());
    EXPECT_FALSE(dyn.CompDispTimer()->isActive());
    EXPECT_EQ(Text("cvdCompRatioOut1"), "1:1.0");
}

TEST_F(DynamicsTest, MousePressOnAnotherChannelMovesThePlot) {
    QTest::mouseClick(Find<QLabel>("lbGateInC"), Qt::LeftButton);
    EXPECT_EQ(dyn.GatePlotInput(), 2);
    EXPECT_EQ(Find<QLabel>("lbGateName")->text(), "In C  Gate");
    // A press without a release is enough to select the channel, even on an edit box. Selecting
    // only changes the display, so nothing is sent.
    QTest::mousePress(Find<QLineEdit>("cvdCompThresholdOut4"), Qt::LeftButton);
    EXPECT_EQ(dyn.CompPlotOutput(), 7);
    EXPECT_EQ(Find<QLabel>("lbCompName")->text(), "Out 4  Compressor");
    EXPECT_TRUE(w.sent.empty());
}

TEST_F(DynamicsTest, RefreshShowsTheModelSendsNothingAndReturnsThePlotsToTheFirstChannels) {
    // The order is attack, release, hold, threshold: 1 ms, 3000 ms, 999 ms and -60.0 dB.
    GateParams g{0, 2999, 998, 60};
    CompParams c{13, 12, 998, 9, 0};
    w.model.image.SetGate(2, g);
    w.model.image.SetComp(6, c);
    // This is a copy, so the comparison after the refresh shows that loading the controls did not
    // write back into the model.
    const auto image = w.model.image.bytes();
    QTest::mouseClick(Find<QLabel>("lbGateInC"), Qt::LeftButton);
    Refresh();
    EXPECT_TRUE(w.sent.empty());
    EXPECT_EQ(w.model.image.bytes(), image);
    EXPECT_EQ(Find<QSlider>("isGateThresholdInC")->value(), -120);
    EXPECT_EQ(Text("cvdGateThresholdInC"), "-60.0dB");
    EXPECT_EQ(Text("cvdGateAttackInC"), "1ms");
    EXPECT_EQ(Text("cvdGateReleaseInC"), "3000ms");
    EXPECT_EQ(Text("cvdGateHoldInC"), "999ms");
    EXPECT_EQ(Text("cvdCompThresholdOut3"), "-90.0dB");
    EXPECT_EQ(Text("cvdCompRatioOut3"), "1:10");
    EXPECT_EQ(Text("cvdCompAttackOut3"), "999ms");
    EXPECT_EQ(Text("cvdCompReleaseOut3"), " 10ms");
    EXPECT_EQ(Text("cvdCompKneeOut3"), "12dB");
    EXPECT_EQ(Find<LUpDown>("udCompKneeOut3")->value(), 12);
    EXPECT_EQ(dyn.GatePlotInput(), 0);
    EXPECT_EQ(dyn.CompPlotOutput(), 4);
}

TEST_F(DynamicsTest, InitialRefreshKeepsTheSeedCurves) {
    w.initial = true;
    QTest::mouseClick(Find<QLabel>("lbGateInB"), Qt::LeftButton);
    // With the initial flag set, the refresh leaves the gate plot on the clicked InB instead of
    // returning it to InA.
    Refresh();
    EXPECT_EQ(dyn.GatePlotInput(), 1);
}

// --- level meters ---

TEST_F(DynamicsTest, LevelReplyLightsEveryMeterOfAChannelAndTheLargeOnesFollowThePlots) {
    // Ratio 1 is 1:1.1, the first position above 1:1.0, and is enough to let Out2's limiter lamps
    // light. The refresh has to precede the clicks, since it would move the plots back to the
    // first channels.
    w.model.image.SetComp(5, {1, 0, 49, 499, 220});
    Refresh();
    QTest::mouseClick(Find<QLabel>("lbGateInB"), Qt::LeftButton);
    QTest::mouseClick(Find<QLabel>("lbCompOut2"), Qt::LeftButton);
    // InA -18 dB, InB +6 dB, Out1 -18 dB, Out2 +6 dB; limiter flags on Out1 and Out2.
    levels.ShowLevels(
        Levels({{0, 1, 0}, {0, 0x10, 0}, {1, 0, 0}, {0xFF, 0xFF, 0xFF}, {0, 1, 0}, {0, 0x10, 0}}, 0b0011));
    for (const char* m : {"pbLevelBackupInA", "pbLevelGateInA"}) EXPECT_EQ(Meter(m)->Position(), 8) << m;
    // pbLevelGateIn is the large meter and shows InB because the gate plot was moved there. Input
    // meters have 9 steps and output meters 8, so the same +6 dB gives 9 here and 8 on Out2.
    for (const char* m : {"pbLevelBackupInB", "pbLevelGateInB", "pbLevelGateIn"})
        EXPECT_EQ(Meter(m)->Position(), 9) << m;
    EXPECT_EQ(Meter("pbLevelGateInC")->Position(), 0);
    for (const char* m : {"pbLevelCompOut1", "pbLevelBackupOut1", "pbLevelOut1"})
        EXPECT_EQ(Meter(m)->Position(), 7) << m;
    for (const char* m : {"pbLevelCompOut2", "pbLevelBackupOut2", "pbLevelOut2", "pbLevelCompOut"})
        EXPECT_EQ(Meter(m)->Position(), 8) << m;
    // Out1's compressor is at 1:1.0: its lamps stay dark although the unit reports limiting.
    for (const char* m : {"pbLimitCompOut1", "pbLimitBackupOut1", "pbLimitOut1"})
        EXPECT_EQ(Meter(m)->Position(), 0) << m;
    for (const char* m : {"pbLimitCompOut2", "pbLimitBackupOut2", "pbLimitOut2", "pbLimitCompOut"})
        EXPECT_EQ(Meter(m)->Position(), 1) << m;
    EXPECT_EQ(Meter("pbLimitCompOut")->SegmentColour(0), kLimitLampOn);

    levels.ResetMeters();
    for (auto* m : w.window.findChildren<LProgressBar*>())
        EXPECT_EQ(m->Position(), 0) << m->objectName().toStdString();
}

TEST_F(DynamicsTest, ShortLevelReplyChangesNoMeter) {
    Bytes p = Levels({{0, 0x10, 0}}, 0);
    // All 24 level bytes are still there and only the flags byte is gone. The reply must be
    // refused before the first meter is set, and the choice made on the first reply must stay
    // open.
    p.pop_back();
    EXPECT_THROW(levels.ShowLevels(p), std::out_of_range);
    EXPECT_EQ(Meter("pbLevelGateInA")->Position(), 0);
    EXPECT_TRUE(levels.LevelRefreshFlag());
}

TEST_F(DynamicsTest, PollingRunsOnlyOnlineAndAsksInCoalescingMode) {
    levels.RestartLevelPolling();
    EXPECT_FALSE(levels.PollTimer()->isActive());
    w.online = true;
    levels.RestartLevelPolling();
    EXPECT_EQ(levels.PollTimer()->interval(), 300);
    WAIT_FOR(!w.SentWith(code::kLevels).empty(), kWaitMs);
    const Sent s = w.SentWith(code::kLevels).front();
    EXPECT_TRUE(s.data.empty());
    EXPECT_FALSE(s.append);

    levels.ShowLevels(Levels({{0, 0x10, 0}}, 0));
    // Stopping also clears the meters and sets the flag again, so the next reply counts as a first
    // one.
    levels.StopLevelPolling();
    EXPECT_FALSE(levels.PollTimer()->isActive());
    EXPECT_EQ(Meter("pbLevelGateInA")->Position(), 0);
    EXPECT_TRUE(levels.LevelRefreshFlag());
}

TEST_F(DynamicsTest, FirstLevelReplyDecidesBetweenSourceButtonsAndInputLabels) {
    // Stand-ins for the Gain page's input label and source pair of InA.
    auto* label = new QLabel("InA", w.lower[10]);
    label->setObjectName("lbGainBackupInA");
    auto* a = new QRadioButton("InA", w.lower[10]);
    a->setObjectName("rzrSwitchAInA");
    auto* b = new QRadioButton("DInA", w.lower[10]);
    b->setObjectName("rzrSwitchBInA");
    // Both start hidden, so seeing them later proves that the reply showed them.
    a->hide();
    b->hide();
    strips.sources[0] = {label, a, b};

    w.digital = 1;
    levels.ShowLevels(Levels({}, 0));
    EXPECT_FALSE(levels.LevelRefreshFlag());
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(label->y(), -20);

    w.digital = 0;  // decided once: a later reply changes nothing
    levels.ShowLevels(Levels({}, 0));
    EXPECT_TRUE(a->isVisible());

    // Stopping reopens the choice, so the next reply reads digital as 0 and brings the label back
    // from y -20 to 4.
    levels.StopLevelPolling();
    levels.ShowLevels(Levels({}, 0));
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->y(), 4);
}

TEST_F(DynamicsTest, StripMetersStandBesideTheGainSliders) {
    auto* slider = new QSlider(Qt::Vertical, w.lower[10]);
    slider->setObjectName("isGainBackupInC");
    slider->setGeometry(6, 28, 78, 140);
    auto* out = new QSlider(Qt::Vertical, w.lower[6]);
    out->setObjectName("isGainOut3");
    out->setGeometry(4, 28, 78, 158);
    strips.gainPage[2] = slider;
    strips.outputPage[6] = out;
    // The refresh in SetUp ran while the maps were empty, so the meters are placed again now that
    // the sliders exist.
    levels.AfterRefresh();
    // The meter starts 8 pixels past the slider's right edge, 6 + 78 + 8 = 92, and is 6 pixels
    // shorter at each end: y 28 + 6 = 34, height 140 - 12 = 128.
    EXPECT_EQ(Meter("pbLevelBackupInC")->geometry(), QRect(92, 34, 14, 128));
    EXPECT_TRUE(Meter("pbLevelBackupInC")->isVisible());
    // InA has no slider in the map, so its meter stays hidden. isVisibleTo leaves out whether the
    // window itself is on screen.
    EXPECT_FALSE(Meter("pbLevelBackupInA")->isVisibleTo(&w.window));
    QWidget* panel = Find<QWidget>("plLevelOut3");
    EXPECT_EQ(panel->geometry(), QRect(88, 28, 70, 144));
    EXPECT_TRUE(panel->isVisibleTo(&w.window));
}
