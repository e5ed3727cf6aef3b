// The strips in the real main window, online with the simulated unit on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "link/link_session.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/dialogs.h"
#include "ui/pages/strip_widgets.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

// Drives the strips with synthetic mouse and key events and checks that the simulated unit ends up
// with the same preset image as the editor. Start links some channels in the unit and waits until
// the editor has read them; only then may EditEverything run, since several of its edits rely on
// those links. The edits travel over the link while the event loop runs, so the test waits for the
// two images to agree before it looks at single values. The screenshot test replays the same
// session and saves three pages.
constexpr int kSettleWaitMs = 10000;

// Bit n of a mask stands for channel n of its own kind, so 0b0101 joins Out1 and Out3. The leader
// holds the mask and the follower holds 0.
void SetLinks(PresetImage& img) {
    img.SetU16(layout::InputAt(0) + layout::kInLinkMask, 0b0011);  // InA leads InB
    img.SetU16(layout::InputAt(1) + layout::kInLinkMask, 0);
    img.SetU16(layout::OutputAt(0) + layout::kOutLinkMask, 0b0101);  // Out1 leads Out3
    img.SetU16(layout::OutputAt(2) + layout::kOutLinkMask, 0);
}

struct StripsOnlineTest : test::OnlineEditorTest {
    // Called by the tests themselves and not from SetUp, so the screenshot test can skip before
    // the editor is started.
    void Start() {
        ASSERT_NO_FATAL_FAILURE(StartEditor({}, [](sim::SimUnit& u) {
            SetLinks(u.State().current);
            u.State().digitalInput = true;
        }));
        ASSERT_NO_FATAL_FAILURE(WaitReadOut());
        // Channel 4 is Out1: the model counts the inputs as 0 to 3 and the outputs from 4. Edits
        // made before the mask arrives would not be treated as linked.
        WAIT_FOR(main->UnitModel().linkMask(4) == 0b0101, kOnlineWaitMs);
    }

    template <class W>
    W* Get(const QString& name) {
        W* w = main->findChild<W*>(name);
        // ASSERT macros need a void function, so a missing control is recorded here, by name,
        // before null is returned.
        if (!w) ADD_FAILURE() << "no control " << name.toStdString();
        return w;
    }

    // A drag on the fader's cap, in pixel steps, as the mouse would do it.
    void DragFader(const QString& name, int dy, int steps) {
        auto* f = Get<StripFader>(name);
        QPoint at = f->CapRect().center();
        // Captures the position by reference, so each event goes out at the point the loop has
        // reached. As in Qt's own events, a move names no button but lists the held one, and a
        // release names the button but no longer lists it.
        auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), f->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
            QApplication::sendEvent(f, &e);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < steps; ++i) {
            at.ry() += dy;
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
            QTest::qWait(2);  // let the link send while the drag goes on
        }
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }

    void Type(const QString& box, const QString& text) {
        auto* e = Get<QLineEdit>(box);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }

    void DragMarker(const QString& line, int toX) {
        auto* l = Get<QWidget>(line);
        const int mid = l->height() / 2;
        // The marker's x is in the panel, where the line starts at 40; its centre is 15 further
        // on, hence x - 40 + 15. A marker at zero delay, x = 40, is grabbed at 15.
        const int grab = Get<QWidget>("imDelayOut" + line.right(1))->x() - 25;
        for (auto [type, x, held] : {std::tuple{QEvent::MouseButtonPress, grab, Qt::LeftButton},
                                     {QEvent::MouseMove, (grab + toX) / 2, Qt::LeftButton},
                                     {QEvent::MouseMove, toX, Qt::LeftButton},
                                     {QEvent::MouseButtonRelease, toX, Qt::NoButton}}) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent e(type, QPointF(x, mid), l->mapToGlobal(QPointF(x, mid)), button, held,
                          Qt::NoModifier);
            QApplication::sendEvent(l, &e);
        }
    }

    // The scripted session: drags, clicks and typed values on linked and unlinked channels.
    void EditEverything() {
        // Here and for Out3 the follower is dragged, not the leader, so the change has to reach
        // the whole group.
        DragFader("isGainBackupInB", -3, 25);  // linked with InA
        DragFader("isGainBackupInD", 2, 30);
        DragFader("isGainOut3", -2, 20);  // linked with Out1, on its output page
        DragFader("isGainBackupOut2", 4, 15);
        Get<QPushButton>("rzbMuteBackupInC")->click();
        Get<QPushButton>("rzbMuteOut3")->click();
        Get<QPushButton>("rzbMuteBackupOut4")->click();
        Get<QPushButton>("rzbPhaseBackupInA")->click();
        Get<QPushButton>("rzbPhaseOut4")->click();
        Get<QPushButton>("rzbPhaseBackupOut1")->click();
        Type("cvdDelayOut3", "12.5");
        Type("cvdDelayOut2", "3ms");
        // Must come after "3ms", which metres would refuse, and before the next entry, where "2"
        // then means 2 m.
        Get<QPushButton>("rzbUnit1")->click();
        Type("cvdDelayOut4", "2");
        // Replaces the 3 ms typed for Out2 above.
        DragMarker("lbDelayLineOut2", 600);
        Get<QRadioButton>("rzrSwitchBInD")->click();
        // Comes after the 12.5 typed for Out3, so the delay the pair ends with is set from Out1's
        // side.
        DragFader("isDelayOut1", -5, 10);  // linked with Out3
    }
};

TEST_F(StripsOnlineTest, ScriptedEditsLeaveTheUnitHoldingTheEditorsModel) {
    Start();
    // A copy taken before the edits, for the check further down that something changed.
    const PresetImage before = main->UnitModel().image;
    EditEverything();

    // Each edit reaches the unit for the edited channel only; the unit applies it to the link group.
    const bool settled = QTest::qWaitFor([&] { return DifferingBytes().empty(); }, kSettleWaitMs);
    // Lists each differing byte before the assertion below ends the test, so a timeout shows what
    // failed to arrive.
    const PresetImage unitImage = unit.Snapshot().current;
    for (std::size_t b : DifferingBytes())
        ADD_FAILURE() << "image byte " << b << ": unit " << int(unitImage.U8(b)) << ", editor "
                      << int(main->UnitModel().image.U8(b));
    ASSERT_TRUE(settled);
    // Equal images alone would also pass if no edit had taken effect.
    EXPECT_NE(main->UnitModel().image.bytes(), before.bytes());
    const auto& m = main->UnitModel();
    EXPECT_EQ(m.gain(0), m.gain(1));
    EXPECT_EQ(m.gain(4), m.gain(6));
    EXPECT_EQ(m.delay(4), m.delay(6));
    EXPECT_EQ(m.delayUnit(), 1);
    EXPECT_EQ(m.image.U16(layout::InputAt(3) + layout::kInSource), 1);
    // One click on the unit button must send exactly one message.
    EXPECT_EQ(unit.Snapshot().received[code::kDelayUnit], 1u);
}

// With TESSALY_SCREENSHOTS=<folder>: the Gain, Delay and Out1 pages online after the scripted edits.
TEST_F(StripsOnlineTest, ScreenshotsOnRequest) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    Start();
    // Shows both source buttons of each input and hides the label, which affects only what the
    // pictures contain.
    for (const char* input : {"A", "B", "C", "D"}) {
        Get<QRadioButton>(QString("rzrSwitchAIn") + input)->show();
        Get<QRadioButton>(QString("rzrSwitchBIn") + input)->show();
        Get<QWidget>(QString("lbGainBackupIn") + input)->hide();
    }
    EditEverything();
    QTest::qWait(300);
    for (auto [tag, file] :
         {std::pair{10, "strips_gain.png"}, {9, "strips_delay.png"}, {4, "strips_out1.png"}}) {
        main->SwitchPage(tag);
        // Runs the event loop so the page just switched to can settle before it is grabbed.
        QTest::qWait(50);
        EXPECT_TRUE(main->grab().save(folder + "/" + file)) << file;
    }
}

}  // namespace
