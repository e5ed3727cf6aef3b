// The output pages in the real main window, online with the simulated unit on a pseudo-terminal:
// drags, typed band edits, keys and crossover edits on linked and unlinked outputs end with the
// unit holding the editor's model. Screenshots on request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "curves/response_plot.h"
#include "editors/peq_allpass.h"
#include "link/link_session.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_runner.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/dialogs.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {
constexpr int kSettleWaitMs = 10000;

// Out3 follows Out1; Out1 has crossovers in use and a shelf among its bands.
void PrepareUnit(sim::SimUnit& u) {
    PresetImage& img = u.State().current;
    img.SetU16(layout::ChannelAt(4) + layout::kOutLinkMask, 0b0101);
    img.SetU16(layout::ChannelAt(6) + layout::kOutLinkMask, 0);
    for (int ch : {4, 6}) {
        const std::size_t at = layout::ChannelAt(ch);
        img.SetU16(at + layout::kOutHpfFreq, 40);
        img.SetU8(at + layout::kOutHpfSlope, 8);
        img.SetU16(at + layout::kOutLpfFreq, 280);
        img.SetU8(at + layout::kOutLpfSlope, 10);
        img.SetBand(ch, 1, {150, 80, 10, 1});
    }
}

struct OutputPagesSimTest : test::OnlineEditorTest {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartEditor({}, PrepareUnit));
        ASSERT_NO_FATAL_FAILURE(WaitReadOut());
        WAIT_FOR(main->UnitModel().linkMask(4) == 0b0101, kOnlineWaitMs);
    }

    template <class T>
    T* Find(const QString& name) {
        T* t = main->findChild<T*>(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        return t;
    }
    void Page(const char* button) { Find<QPushButton>(button)->click(); }

    void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    // Grabs handle h of plot `plot` and drags it by `by` in steps, letting the link work meanwhile.
    void DragHandle(const QString& plot, int h, QPoint by, int steps = 12) {
        auto* d = Find<LMyFFTDrawPhase>(plot);
        const QPoint from = d->PlotArea().topLeft() + d->GetBlockPos(h);
        Mouse(d, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i) {
            Mouse(d, QEvent::MouseMove, from + by * i / steps, Qt::NoButton, Qt::LeftButton);
            QTest::qWait(2);
        }
        Mouse(d, QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
    }
    void TypeInto(QLineEdit* e, const QString& text) {
        e->setFocus();
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    void ChooseType(TMyPEQAllpass* editor, int row, int type) {
        QComboBox* list = editor->TypeList(row);
        list->setCurrentIndex(type);
        emit list->activated(type);
    }

    // The scripted session. Out3's page shows Out1's controls, so its edits go through them.
    void EditEverything() {
        auto* eq1 = Find<TMyPEQAllpass>("peqPeqOut1");
        auto* eq2 = Find<TMyPEQAllpass>("peqPeqOut2");

        Page("rzbMenuOut1");
        DragHandle("fftDrawOut1", 2, QPoint(-60, -70));
        DragHandle("fftDrawOut1", 10, QPoint(90, 30));  // low cut
        TypeInto(eq1->FreqEdit(4), "2.5k");
        TypeInto(eq1->GainEdit(5), "-4.5dB");
        ChooseType(eq1, 1, 0);  // the shelf becomes a peak
        ChooseType(eq1, 6, 2);  // High Shelf
        Find<QPushButton>("rzbEq4Out1")->click();
        QLineEdit* keys = Find<QLineEdit>("cvdEqFreqOut1");
        for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Up, Qt::Key_Up, Qt::Key_Plus})
            QTest::keyClick(keys, static_cast<Qt::Key>(key));
        Find<QPushButton>("vrbEqBypassOut1")->click();

        Page("rzbMenuOut2");
        DragHandle("fftDrawOut2", 5, QPoint(-120, 55));
        DragHandle("fftDrawOut2", 11, QPoint(-200, 0));            // high cut
        Find<QComboBox>("rzcLowCutSlopOut2")->setCurrentIndex(7);  // still bypassed, as by default
        Find<QPushButton>("rzbLowCutBypassOut2")->click();
        Find<QSlider>("isLowCutFreqOut2")->setValue(75);
        TypeInto(eq2->QEdit(0), "4.5");
        eq2->BypassButton(3)->click();
        Find<QSlider>("isEqGainOut2")->setValue(60);  // band 4 is selected since its bypass click

        Page("rzbMenuOut3");
        DragHandle("fftDrawOut1", 6, QPoint(-50, 90));
        Find<QRadioButton>("rbShowPhaseOut1")->click();
        DragHandle("fftDrawOut1", 0, QPoint(30, -40));
        Find<QSlider>("isHighCutFreqOut1")->setValue(200);
        QTest::qWait(20);  // the last key and slider steps reach the editor on the next tick
    }
};

}  // namespace

TEST_F(OutputPagesSimTest, ScriptedCurveEditsLeaveTheUnitHoldingTheEditorsModel) {
    const PresetImage before = main->UnitModel().image;
    EditEverything();

    const bool settled = QTest::qWaitFor([&] { return DifferingBytes().empty(); }, kSettleWaitMs);
    const PresetImage unitImage = unit.Snapshot().current;
    for (std::size_t b : DifferingBytes())
        ADD_FAILURE() << "image byte " << b << ": unit " << int(unitImage.U8(b)) << ", editor "
                      << int(main->UnitModel().image.U8(b));
    ASSERT_TRUE(settled);

    const LUnitControl& m = main->UnitModel();
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(m.band(6, b), m.band(4, b)) << "band " << b;
        EXPECT_NE(m.band(4, b), before.Band(4, b)) << "band " << b << " of Out1 was never edited";
    }
    EXPECT_EQ(m.crossover(6), m.crossover(4));
    EXPECT_NE(m.crossover(4), before.CrossoverOf(4));
    EXPECT_EQ(m.band(4, 1).type, 0);
    EXPECT_EQ(m.band(4, 4).freq, 210);  // 2.5 kHz
    EXPECT_EQ(m.band(4, 5).gain, 75);
    EXPECT_EQ(m.crossover(5).hpfSlope, 8);
    EXPECT_EQ(m.crossover(5).hpfFreq, 75);
    EXPECT_TRUE(m.bandBypassed(5, 3));
    EXPECT_EQ(m.eqBypassMask(4), 0b0101);
}

// With TESSALY_SCREENSHOTS=<folder>: Out1 in magnitude and in phase with a band selected and
// overlays on, and the Gain page's overview, after the scripted edits.
TEST_F(OutputPagesSimTest, ScreenshotsOnRequest) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    EditEverything();
    Find<QPushButton>("vrbEqBypassOut1")->click();  // caption off again for a clear view
    Find<QRadioButton>("rbShowGainOut1")->click();
    Page("rzbMenuOut1");
    Find<QPushButton>("vrbShow2Out1")->click();
    Find<QPushButton>("vrbShow4Out1")->click();
    Find<QPushButton>("rzbEq3Out1")->click();
    QTest::qWait(100);
    EXPECT_TRUE(main->grab().save(folder + "/curves_out1_magnitude.png"));
    Find<QRadioButton>("rbShowPhaseOut1")->click();
    Find<QPushButton>("rzbEq3Out1")->click();
    QTest::qWait(100);
    EXPECT_TRUE(main->grab().save(folder + "/curves_out1_phase.png"));
    Find<QPushButton>("vrbEqShowAllOut2")->click();
    Find<QPushButton>("vrbEqBypassOut2")->click();
    Page("rzbMenuOut2");
    QTest::qWait(100);
    EXPECT_TRUE(main->grab().save(folder + "/curves_out2_all_bypass.png"));
    Page("rzbMenuGain");
    QTest::qWait(100);
    EXPECT_TRUE(main->grab().save(folder + "/curves_overview.png"));
}
