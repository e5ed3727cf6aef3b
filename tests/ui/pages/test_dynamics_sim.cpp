// The Gate and Comp pages against the simulated unit on a pseudo-terminal: edits on linked and
// unlinked channels reach the unit, and the meters show the levels the unit reports.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <set>

#include "curves/level_meter.h"
#include "link/link_session.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/dialogs.h"
#include "ui/pages/dyn_updown.h"
#include "ui/pages/level_meters.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {
// Works the real main window's controls by object name while it is online with a simulated unit.
// PrepareUnit is handed to StartEditor to fill the unit's preset, and SetUp lets a test begin once
// the link is online and the read-out has arrived. An edit changes the editor's model at once, so
// raw values are checked straight after it; the unit gets the edit over the link, so agreement of
// the two images is awaited. Levels travel the other way, from the unit to the meters, and a timer
// samples them while the test waits.
constexpr int kSettleWaitMs = 10000;

// InB follows InA, Out3 follows Out1; InD is muted; Out2 compresses hard, so it limits.
void PrepareUnit(sim::SimUnit& u) {
    PresetImage& img = u.State().current;
    // Channels 0 to 3 are the inputs and 4 to 7 the outputs. Link bits count within their own
    // side, so 0b0101 at channel 4 joins Out1 and Out3. The follower's own mask is zero.
    img.SetU16(layout::ChannelAt(0) + layout::kInLinkMask, 0b0011);
    img.SetU16(layout::ChannelAt(1) + layout::kInLinkMask, 0);
    img.SetU16(layout::ChannelAt(4) + layout::kOutLinkMask, 0b0101);
    img.SetU16(layout::ChannelAt(6) + layout::kOutLinkMask, 0);
    img.SetU16(layout::kInputMuteMask, 0b1000);
    // The order is ratio, knee, attack, release, threshold, as raw steps. Ratio 9 reads 1:4.0, and
    // threshold 100 is -40 dB in half-dB steps up from -90 dB.
    img.SetComp(5, {9, 6, 49, 499, 100});
}

struct DynamicsSimTest : test::OnlineEditorTest {
    void SetUp() override {
        // A fatal failure inside a helper returns from that helper alone; this wrapper makes it
        // end SetUp too.
        ASSERT_NO_FATAL_FAILURE(StartEditor({}, PrepareUnit));
        WAIT_FOR(main->Connection().Online() && Find<QPushButton>("rzbMenuLink")->isEnabled(), kOnlineWaitMs);
        // The link can be online before the preset is in, so the nine read requests are awaited as
        // well.
        WAIT_FOR(unit.Snapshot().received[code::kReadBlock] == 9, kOnlineWaitMs);
    }

    template <class T>
    T* Find(const QString& name) {
        T* t = main->findChild<T*>(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        return t;
    }
    void Page(const char* button) { Find<QPushButton>(button)->click(); }
    void Type(const QString& box, const QString& text) {
        QLineEdit* e = Find<QLineEdit>(box);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    bool UnitMatchesModel() {
        // One snapshot serves the whole comparison, so a command arriving midway cannot mix two
        // states. The first two bytes of the image are left out.
        const sim::SimState s = unit.Snapshot();
        for (std::size_t i = 2; i < layout::kImageSize; ++i)
            if (main->UnitModel().image.U8(i) != s.current.U8(i)) return false;
        return true;
    }
    int Position(const QString& meter) { return Find<LProgressBar>(meter)->Position(); }
};

}  // namespace

TEST_F(DynamicsSimTest, UnlinkedEditsEndWithTheUnitHoldingTheModel) {
    // Both sides must agree before the edits, or agreement at the end would not show that the
    // edits arrived.
    ASSERT_TRUE(UnitMatchesModel());
    Page("rzbMenuGate");
    Type("cvdGateAttackInC", "250");
    // Threshold sliders count half-dB steps down from 0 dB, while the model counts them up from
    // -90 dB: -100 becomes 180 - 100 = 80.
    Find<QSlider>("isGateThresholdInC")->setValue(-100);
    Find<QSlider>("isGateReleaseInD")->setValue(1200);
    // -33.7 dB lies 112.6 half-dB steps above -90 dB and is held as the nearest, 113.
    Type("cvdGateThresholdInD", "-33.7");

    Page("rzbMenuComp");
    Find<QSlider>("isCompAttackOut2")->setValue(200);
    // Each click lowers the knee by one step, from the prepared 6 to the 3 expected below.
    for (int i = 0; i < 3; ++i) Find<LUpDown>("udCompKneeOut2")->downButton()->click();
    Type("cvdCompRatioOut4", "1:2");
    Type("cvdCompReleaseOut4", "700");
    Find<QSlider>("isCompThresholdOut4")->setValue(-30);

    // Gate values run attack, release, hold, threshold. Times are held one below their
    // milliseconds, so the typed 250 is 249, while a slider passes its raw value through, as the
    // release of 1200 shows.
    EXPECT_EQ(main->UnitModel().gate(2), (GateParams{249, 499, 99, 80}));
    EXPECT_EQ(main->UnitModel().gate(3), (GateParams{49, 1200, 99, 113}));
    EXPECT_EQ(main->UnitModel().comp(5), (CompParams{9, 3, 200, 499, 100}));
    EXPECT_EQ(main->UnitModel().comp(7), (CompParams{5, 0, 49, 699, 150}));
    WAIT_FOR(UnitMatchesModel(), kSettleWaitMs);
}

// The unit applies each edit to the edited channel's link group itself, as the model does.
TEST_F(DynamicsSimTest, LinkedEditsEndWithTheUnitHoldingTheModel) {
    ASSERT_TRUE(UnitMatchesModel());
    Page("rzbMenuGate");
    // The edit is made on the follower, which shows that a link carries edits both ways. Slider
    // -60 is raw 120.
    Find<QSlider>("isGateThresholdInB")->setValue(-60);  // InA follows
    Type("cvdGateHoldInA", "20");                        // InB follows

    Page("rzbMenuComp");
    Find<QSlider>("isCompThresholdOut3")->setValue(-30);  // Out1 follows
    // Three steps up from ratio 0 give the 3 expected for both Out1 and Out3.
    for (int i = 0; i < 3; ++i) Find<LUpDown>("udCompRatioOut3")->upButton()->click();
    Type("cvdCompKneeOut1", "4");  // Out3 follows

    const GateParams inA = main->UnitModel().gate(0);
    EXPECT_EQ(inA.threshold, 120);
    EXPECT_EQ(inA.hold, 19);
    EXPECT_EQ(main->UnitModel().gate(1), inA);
    EXPECT_EQ(main->UnitModel().comp(4), (CompParams{3, 4, 49, 499, 150}));
    EXPECT_EQ(main->UnitModel().comp(6), main->UnitModel().comp(4));
    WAIT_FOR(UnitMatchesModel(), kSettleWaitMs);
}

TEST_F(DynamicsSimTest, MetersShowTheUnitsLevels) {
    Page("rzbMenuGate");
    // A set keeps equal readings once, so its size tells how often the meters really moved.
    std::set<std::vector<int>> seen;  // distinct readings of all eight channels
    bool litLimit = false;
    bool consistent = true;
    bool mutedDark = true;
    // Declared after the variables its handler captures by reference, so it is destroyed before
    // them, even when a failed wait leaves the test early.
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        std::vector<int> reading;
        for (const char* x : {"A", "B", "C", "D"}) {
            const int n = Position(QString("pbLevelGateIn") + x);
            // The flag latches: one disagreement between two meters of a channel in any sample
            // keeps it false to the end.
            consistent = consistent && n == Position(QString("pbLevelBackupIn") + x);
            reading.push_back(n);
        }
        for (const char* k : {"1", "2", "3", "4"}) {
            const int n = Position(QString("pbLevelCompOut") + k);
            consistent = consistent && n == Position(QString("pbLevelBackupOut") + k) &&
                         n == Position(QString("pbLevelOut") + k);
            reading.push_back(n);
        }
        // No channel has been edited here, so the large meters show the first of each side: InA is
        // reading[0] and Out1 is reading[4].
        consistent =
            consistent && Position("pbLevelGateIn") == reading[0] && Position("pbLevelCompOut") == reading[4];
        mutedDark = mutedDark && reading[3] == 0;
        // The lamp may be lit for a few samples only, so one sighting is remembered.
        litLimit = litLimit || Position("pbLimitCompOut2") == 1;
        seen.insert(reading);
    });
    sample.start(20);
    WAIT_FOR(seen.size() >= 4 && litLimit, kSettleWaitMs);
    sample.stop();
    EXPECT_TRUE(consistent);
    EXPECT_TRUE(mutedDark);
    EXPECT_GE(unit.Snapshot().received[code::kLevels], 4u);
    // Out1 compresses at 1:1.0 and so never lights its lamp, whatever it plays.
    EXPECT_EQ(Position("pbLimitCompOut1"), 0);
}

// With TESSALY_SCREENSHOTS=<folder>: the Gate and Comp pages online with moving meters.
TEST_F(DynamicsSimTest, ScreenshotsOnRequest) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    // qgetenv gives an empty result for an unset variable as well as for an empty one, and both
    // skip the test.
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    Page("rzbMenuGate");
    Type("cvdGateThresholdInC", "-48");
    // The edit on InC makes the large meter follow that channel. Waiting for a lit InB as well
    // keeps dark meters out of the picture.
    WAIT_FOR(Position("pbLevelGateInB") > 0 && Position("pbLevelGateIn") == Position("pbLevelGateInC"),
             kSettleWaitMs);
    EXPECT_TRUE(main->grab().save(folder + "/gate_page.png"));

    Page("rzbMenuComp");
    Type("cvdCompThresholdOut2", "-20");
    Type("cvdCompKneeOut2", "6");
    // The large meter takes the plotted output from the next reply on.
    WAIT_FOR(Position("pbLimitCompOut") == 1 && Position("pbLevelCompOut") == Position("pbLevelCompOut2") &&
                 Position("pbLevelCompOut") > 0,
             kSettleWaitMs);
    EXPECT_TRUE(main->grab().save(folder + "/comp_page.png"));
}
