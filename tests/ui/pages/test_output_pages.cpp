// The output pages and the overview plot on a stand-in main window that records what is sent:
// band and crossover drags, the hit test, keys, sliders, the editor's rules, Mag / Phase, the EQ
// buttons, overlays, the equaliser reset and the screen refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "curves/colour_qt.h"
#include "curves/colours.h"
#include "curves/plot.h"
#include "curves/response_passes.h"
#include "curves/response_plot.h"
#include "editors/peq_allpass.h"
#include "model/commands.h"
#include "model/model_host.h"
#include "model/unit_control.h"
#include "model/value_grid.h"
#include "protocol/codes.h"
#include "tests/support/recording_window.h"
#include "tests/support/wait_for.h"
#include "ui/pages/output_pages.h"
#include "ui/text/localisation.h"

using namespace tessaly;

namespace {

using test::Sent;

// Upper limit handed to WAIT_FOR in Settle. A wait normally ends much earlier, as soon as no timer
// is active.
constexpr int kWaitMs = 5000;

// Online throughout; curve changes go on to the output pages once the test sets `pages`.
struct FakeWindow : test::RecordingWindow {
    FakeWindow() { online = true; }
};

// Builds the expected bytes from what the model holds at the moment of the call. Call it after the
// edit under test, so that a match shows the frame carried the stored band and not an older one.
Bytes PeqPayload(const LUnitControl& m, int ch, int b) {
    return CM_MCS_PEQ(1, static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(b), m.band(ch, b),
                      m.bandBypassed(ch, b))
        .GetData();
}

// The window is declared before the pages and so outlives them. Tests write steps straight into
// the model image, call Refresh to bring the controls in line, act through real widgets, and then
// compare the model, the recorded frames and the curves.
struct OutputPagesTest : ::testing::Test {
    FakeWindow w;
    std::unique_ptr<OutputPages> pages;

    // The window gets its pointer to the pages before Build, so curve changes raised while
    // building already have a receiver. It is shown because a child widget only reports
    // isVisible() once its ancestors are visible.
    void SetUp() override {
        pages = std::make_unique<OutputPages>(w);
        w.pages = pages.get();
        pages->Build();
        w.window.show();
        Refresh();
    }
    void TearDown() override {
        // The pointer goes first, so the window cannot forward a curve change to pages that are
        // being destroyed.
        w.pages = nullptr;
        pages.reset();
    }

    // As the main window's screen refresh runs the component.
    void Refresh() {
        // The flag covers only the writing of the controls and is down again before AfterRefresh.
        // Clearing the record at the end lets each test count its frames from zero. A test that
        // must see what a refresh sends has to run these steps itself.
        w.updating = true;
        for (int ch = 4; ch < 8; ++ch) pages->RefreshOutput(ch);
        w.updating = false;
        pages->AfterRefresh();
        w.sent.clear();
    }
    // Waits until no QTimer below the pages is active, which lets work deferred to a timer finish.
    // The search is recursive, so timers owned by nested widgets count too. A timer that keeps
    // repeating would make this run into the time limit.
    void Settle() {
        WAIT_FOR(
            std::ranges::none_of(pages->findChildren<QTimer*>(), [](QTimer* t) { return t->isActive(); }),
            kWaitMs);
    }

    template <class T>
    T* Find(const QString& name) {
        // The search starts at the window, so names must be unique in the whole tree. A missing
        // control fails the test but null is still returned, because a fatal assertion cannot be
        // used in a function that returns a value.
        T* t = w.window.findChild<T*>(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        return t;
    }
    // Writes raw steps without sending or refreshing, so call Refresh afterwards. The record takes
    // gain before frequency, unlike the parameters. Gain step 120 is 0 dB with ten steps per dB:
    // 150 is +3 dB, 240 is +12 dB and 0 is -12 dB.
    void SetBand(int ch, int b, int freq, int gain, int q, int type) {
        w.model.image.SetBand(ch, b,
                              {static_cast<std::uint16_t>(gain), static_cast<std::uint16_t>(freq),
                               static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(type)});
    }
    // Channels run from 4 to 7 and the output records from 0, hence ch - 4. Slope 0 stands for a
    // bypassed filter, so the slope lists in the controls are one behind: stored 5 is list entry
    // 4.
    void SetCrossover(int ch, bool lowCut, int freq, int slope) {
        const std::size_t at = layout::OutputAt(ch - 4);
        w.model.image.SetU16(at + (lowCut ? layout::kOutHpfFreq : layout::kOutLpfFreq),
                             static_cast<std::uint16_t>(freq));
        w.model.image.SetU8(at + (lowCut ? layout::kOutHpfSlope : layout::kOutLpfSlope),
                            static_cast<std::uint8_t>(slope));
    }
    // The leader's mask holds its followers, a follower's mask is 0.
    void Link(int leader, int mask) {
        // Bit k stands for channel 4 + k, while the leader is given as a channel number. Link(4,
        // 0b0101) writes 5 to Out1 and 0 to Out3. Outputs outside the mask keep what they had.
        for (int k = 0; k < 4; ++k)
            if (mask & (1 << k))
                w.model.image.SetU16(layout::OutputAt(k) + layout::kOutLinkMask,
                                     static_cast<std::uint16_t>(4 + k == leader ? mask : 0));
    }

    // Block positions count from the corner of the plot area, mouse events from the corner of the
    // widget, so the area's offset is added. The handle is a band number or one of the crossover
    // handle constants.
    QPoint Handle(int ch, int h) {
        const LMyFFTDrawPhase* d = pages->Draw(ch);
        return d->PlotArea().topLeft() + d->GetBlockPos(h);
    }
    // As in Qt, `button` is the one that caused the event and `held` the state after it: a move
    // has no button of its own and a release has nothing held. sendEvent runs the handler before
    // it returns, so its effects can be checked on the next line.
    void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    // Presses at `from`, moves in `steps` even steps to `to`, releases. Returns the number of
    // frames with `code` sent by each move.
    std::vector<int> Drag(int ch, QPoint from, QPoint to, int steps, std::uint8_t code) {
        LMyFFTDrawPhase* d = pages->Draw(ch);
        Mouse(d, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        std::vector<int> perMove;
        for (int i = 1; i <= steps; ++i) {
            const std::size_t before = w.SentWith(code).size();
            // Multiplying before dividing keeps the rounding from adding up, and the last step
            // lands exactly on `to`.
            Mouse(d, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
            perMove.push_back(static_cast<int>(w.SentWith(code).size() - before));
            // This comes after the count, so a frame sent by a timer is missing from perMove. It
            // still shows up in the total number of recorded frames, which is why callers check
            // both.
            QCoreApplication::processEvents();  // the redraw timer may run between steps
        }
        Mouse(d, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        return perMove;
    }
    // The curve's points are evenly spaced in log frequency, with point 0 at 1 Hz and point 4096
    // at 48 kHz. For 1000 Hz the index is 4096 * 3 / 4.681 = 2624.9, rounded to 2625.
    double TotalAt(int ch, double hz) {
        const std::span<const double> total = pages->Draw(ch)->PlotValues(Plot::kTotalSlot);
        return total[static_cast<std::size_t>(std::lround(4096.0 * std::log10(hz) / std::log10(48000.0)))];
    }
};

// ---------------------------------------------------------------------------------------------

TEST_F(OutputPagesTest, BandDragReachesEachLimitAndSendsOneBandFramePerStep) {
    constexpr int kCh = 5, kBand = 3;
    struct Case {
        const char* name;
        std::function<QPoint(QPoint handle, QRect area)> to;
        double gain;           // NAN: not checked
        const char* freqText;  // null: not checked
        int freqIndex;         // -1: not checked
    };
    // Each case leaves through one edge and checks only the value belonging to that axis. The
    // other coordinate stays at the handle's own pixel, and its value is left unchecked.
    const Case cases[] = {
        {"above the plot", [](QPoint h, QRect a) { return QPoint(h.x(), a.top() - 40); }, 12.0, nullptr, -1},
        {"below the plot", [](QPoint h, QRect a) { return QPoint(h.x(), a.bottom() + 40); }, -12.0, nullptr,
         -1},
        {"far left", [](QPoint h, QRect a) { return QPoint(a.left() - 300, h.y()); }, NAN, "19.7Hz", 0},
        {"far right", [](QPoint h, QRect a) { return QPoint(a.right() + 300, h.y()); }, NAN, "20.16KHz", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the default band, so the handle is back in its place and the
        // frames of the previous drag are gone.
        w.model.ResetToDefaults();
        Refresh();
        const QPoint from = Handle(kCh, kBand);
        const std::vector<int> perMove =
            Drag(kCh, from, c.to(from, pages->Draw(kCh)->PlotArea()), 5, code::kPeq);
        // The last move ends outside the plot, where the value is held at its limit, and it still
        // has to give exactly one frame.
        EXPECT_EQ(perMove, std::vector<int>(5, 1));
        Settle();
        const std::vector<Sent> peq = w.SentWith(code::kPeq);
        // Counted again once the timers are done: neither the release nor deferred work may add to
        // the five.
        ASSERT_EQ(peq.size(), 5u) << "the editor's change events sent a band of their own";
        EXPECT_EQ(peq.back().data, PeqPayload(w.model, kCh, kBand));
        EXPECT_FALSE(peq.back().append);

        TMyPEQAllpass* e = pages->Editor(kCh);
        if (!std::isnan(c.gain)) {
            EXPECT_DOUBLE_EQ(e->GetGainValue(kBand), c.gain);
            // Twelve dB at ten steps each, counted from 120, gives 240 at the top and 0 at the
            // bottom.
            EXPECT_EQ(w.model.band(kCh, kBand).gain, c.gain > 0 ? 240 : 0);
            EXPECT_EQ(Find<QLineEdit>("cvdEqGainOut2")->text(), c.gain > 0 ? "+12.0dB" : "-12.0dB");
        }
        if (c.freqText) {
            EXPECT_EQ(e->FreqEdit(kBand)->text(), c.freqText);
            EXPECT_EQ(w.model.band(kCh, kBand).freq, c.freqIndex);
        }
        // The band is selected and shown where it was left.
        EXPECT_EQ(e->GetNowIndex(), kBand);
        EXPECT_TRUE(Find<QPushButton>("rzbEq4Out2")->isChecked());
        EXPECT_TRUE(Find<QWidget>("lbFftParamOut2")->isVisible());
        EXPECT_DOUBLE_EQ(pages->Draw(kCh)->GetBlock(kBand).y, e->GetGainValue(kBand));
        // The release must let go of the handle, or later hover moves would go on dragging the
        // band.
        EXPECT_EQ(pages->DraggedHandle(), OutputPages::kNoHandle);
    }
}

// Handles may cover each other, so the order of the hit test decides which one a press takes. A
// press on a crossover handle alone leaves the editor's row as it was; the selection ends only
// when the handle is dragged.
TEST_F(OutputPagesTest, PressTakesTheCrossoverHandleFirstThenTheLowestBand) {
    constexpr int kCh = 4;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int pressOn;
        int held;
        int selectedAfter;  // the editor's current row
    };
    const Case cases[] = {
        {"band under the low-cut handle",
         [&] {
             SetCrossover(kCh, true, 60, 3);
             SetBand(kCh, 2, 60, 120, 25, 0);
         },
         OutputPages::kLowCutHandle, OutputPages::kLowCutHandle, 4},
        {"two bands on one spot",
         [&] {
             SetBand(kCh, 2, 170, 150, 25, 0);
             SetBand(kCh, 4, 170, 150, 25, 0);
         },
         4, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.model.ResetToDefaults();
        c.prepare();
        Refresh();
        // Button numbers are one above band numbers, so this selects band 4. In the first case it
        // proves the press left the row alone; in the second it proves that being selected gives
        // band 4 no priority over band 2 on the same spot.
        Find<QPushButton>("rzbEq5Out1")->click();
        Mouse(pages->Draw(kCh), QEvent::MouseButtonPress, Handle(kCh, c.pressOn), Qt::LeftButton,
              Qt::LeftButton);
        EXPECT_EQ(pages->DraggedHandle(), c.held);
        EXPECT_EQ(pages->Editor(kCh)->GetNowIndex(), c.selectedAfter);
        Mouse(pages->Draw(kCh), QEvent::MouseButtonRelease, Handle(kCh, c.pressOn), Qt::LeftButton,
              Qt::NoButton);
    }
}

// Switching to a shelf replaces the Q by 0.71, and switching back brings back the Q held before
// the shelf.
TEST_F(OutputPagesTest, QFollowsTheTypeAndAShelfStopsAtQ3) {
    constexpr int kCh = 4, kBand = 1;
    SetBand(kCh, kBand, 150, 150, 52, 0);  // Peak, Q 8.0
    Refresh();
    TMyPEQAllpass* e = pages->Editor(kCh);
    // The slider and the text field below the plot act on the selected band, so the band has to be
    // chosen before they are used.
    Find<QPushButton>("rzbEq2Out1")->click();
    auto chooseType = [&](int type) {
        QComboBox* list = e->TypeList(kBand);
        list->setCurrentIndex(type);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so it is emitted by hand.
        emit list->activated(type);
    };

    chooseType(1);  // Low Shelf
    EXPECT_EQ(e->QEdit(kBand)->text(), "0.71");
    EXPECT_EQ(w.model.band(kCh, kBand).q, 10);
    EXPECT_EQ(w.model.band(kCh, kBand).type, 1);
    ASSERT_FALSE(w.SentWith(code::kPeq).empty());
    EXPECT_EQ(w.SentWith(code::kPeq).back().data, PeqPayload(w.model, kCh, kBand));

    QSlider* q = Find<QSlider>("isEqBwOut1");
    // Step 60 is beyond the limit for a shelf. The slider must fall back to step 35, Q 3.00, at
    // once, while the model is checked only after the timers have run.
    q->setValue(60);
    EXPECT_EQ(q->value(), OutputPages::kShelfQStepMax);
    EXPECT_EQ(Find<QLineEdit>("cvdEqBwOut1")->text(), "3.00");
    Settle();
    EXPECT_EQ(w.model.band(kCh, kBand).q, 35);

    // Peak gets back step 52 from before the shelf, not the 35 that was set while the shelf was
    // active.
    chooseType(0);  // back to Peak
    EXPECT_EQ(e->QEdit(kBand)->text(), "8.00");
    EXPECT_EQ(w.model.band(kCh, kBand).q, 52);
    EXPECT_EQ(Find<QLineEdit>("cvdEqBwOut1")->text(), "8.00");

    // Without a shelf in between, a change to another all-pass or peak kind keeps the model's Q.
    chooseType(5);
    EXPECT_EQ(w.model.band(kCh, kBand).q, 52);
    EXPECT_EQ(w.model.band(kCh, kBand).type, 5);
}

TEST_F(OutputPagesTest, PhaseRelabelsTheAxisAndRecomputesEveryCurve) {
    constexpr int kCh = 4;
    SetCrossover(kCh, true, 110, 3);  // low cut BW -12
    Refresh();
    const double corner = CrossoverFrequency(110);
    // Sorted, so the comparison does not depend on the order in which the plot lists its labels.
    auto labels = [&] {
        QStringList out;
        for (const PlotText& t : pages->Draw(kCh)->YAxisLabels()) out << t.text;
        out.sort();
        return out;
    };
    // A second-order Butterworth low cut is 3 dB down at its corner and leads by 90 degrees there.
    // The default bands are flat, so the total curve shows the crossover alone.
    EXPECT_NEAR(TotalAt(kCh, corner), -3.0, 0.2);

    Find<QRadioButton>("rbShowPhaseOut1")->click();
    QStringList phase{"+180", "+90", "0", "-90", "-180"};
    phase.sort();
    EXPECT_EQ(labels(), phase);
    EXPECT_NEAR(TotalAt(kCh, corner), 9.0, 0.2);  // +90 degrees in tens of degrees
    // The phase is wrapped to half a turn either way: 180 degrees is 18 on the axis, the same span
    // the gain uses in dB.
    for (double v : pages->Draw(kCh)->PlotValues(Plot::kTotalSlot)) ASSERT_LE(std::fabs(v), 18.0);

    Find<QRadioButton>("rbShowGainOut1")->click();
    EXPECT_TRUE(labels().contains("+18dB"));
    EXPECT_TRUE(labels().contains("-18dB"));
    EXPECT_NEAR(TotalAt(kCh, corner), -3.0, 0.2);
}

// The bypass mask has one bit per output, laid out like the link mask, and each frame holds a
// channel and its new state. Every member of the group is stored and sent, but only the plot of
// the clicked page gets the caption.
TEST_F(OutputPagesTest, EqBypassSetsTheLinkGroupsBitsAndCaptionsTheClickedPlot) {
    Link(4, 0b0101);  // Out1 leads Out3
    Refresh();
    QPushButton* bypass = Find<QPushButton>("vrbEqBypassOut1");
    bypass->click();
    EXPECT_EQ(w.model.image.U16(layout::kEqBypassMask), 0b0101);
    std::vector<Sent> sent = w.SentWith(code::kEqBypass);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data, (Bytes{4, 1}));
    EXPECT_EQ(sent[1].data, (Bytes{6, 1}));
    EXPECT_EQ(pages->Draw(4)->CaptionText(), "BYPASS");
    EXPECT_EQ(pages->Draw(6)->CaptionText(), "");
    EXPECT_TRUE(bypass->isChecked());

    w.sent.clear();
    bypass->click();
    EXPECT_EQ(w.model.image.U16(layout::kEqBypassMask), 0);
    EXPECT_EQ(w.SentWith(code::kEqBypass)[0].data, (Bytes{4, 0}));
    EXPECT_EQ(pages->Draw(4)->CaptionText(), "");

    // Written behind the controls' back, so the captions and the button can only be right if the
    // refresh reads them from the mask.
    w.model.image.SetU16(layout::kEqBypassMask, 0b0010);
    Refresh();
    EXPECT_EQ(pages->Draw(5)->CaptionText(), "BYPASS");
    EXPECT_EQ(pages->Draw(4)->CaptionText(), "");
    EXPECT_TRUE(Find<QPushButton>("vrbEqBypassOut2")->isChecked());
}

// The keys are sent without waiting in between, so several steps can fall into one timer interval
// and must add up. Left to right they give frequency +2, Q +1 and gain +1; the letter and the bare
// Shift must change nothing, including the text of the field.
TEST_F(OutputPagesTest, KeysStepTheSelectedBandAndNoStepIsLostBetweenTicks) {
    constexpr int kCh = 5, kBand = 3;
    SetBand(kCh, kBand, 170, 120, 25, 0);
    Refresh();
    Find<QPushButton>("rzbEq4Out2")->click();
    QLineEdit* keys = Find<QLineEdit>("cvdEqFreqOut2");
    for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Plus, Qt::Key_Up, Qt::Key_A, Qt::Key_Shift})
        QTest::keyClick(keys, static_cast<Qt::Key>(key));
    Settle();
    const PeqBand b = w.model.band(kCh, kBand);
    EXPECT_EQ(b.freq, 172);
    EXPECT_EQ(b.q, 26);
    EXPECT_EQ(b.gain, 121);
    // The frequency texts expected in these tests fit 1000 Hz * 2^((step - 170) / 30). Step 172
    // gives 1047 Hz, shown as 1.05KHz.
    EXPECT_EQ(keys->text(), "1.05KHz");

    QTest::keyClick(keys, Qt::Key_Minus);
    QTest::keyClick(keys, Qt::Key_Down);
    Settle();
    EXPECT_EQ(w.model.band(kCh, kBand).q, 25);
    EXPECT_EQ(w.model.band(kCh, kBand).gain, 120);
}

// Crossover edits are stored and sent within the call, so the frames are checked without settling.
// A frame holds the channel, the frequency step in two bytes with the low one first, and the
// slope.
TEST_F(OutputPagesTest, CrossoverControlsStoreSendAndRedrawAtOnce) {
    constexpr int kCh = 4;
    SetCrossover(kCh, true, 50, 3);
    SetCrossover(kCh, false, 250, 5);
    Refresh();
    auto last = [&](std::uint8_t code) {
        const std::vector<Sent> s = w.SentWith(code);
        return s.empty() ? Bytes{} : s.back().data;
    };

    Find<QSlider>("isLowCutFreqOut1")->setValue(100);
    EXPECT_EQ(last(code::kHighPass), (Bytes{4, 100, 0, 3}));
    EXPECT_EQ(Find<QLineEdit>("cvdLowCutFreqOut1")->text(),
              QString::asprintf(" %4.1fHz", CrossoverFrequency(100)));
    Settle();
    EXPECT_NEAR(TotalAt(kCh, CrossoverFrequency(100)), -3.0, 0.2);

    // Bypass sends slope 0 but keeps frequency step 100, so the corner is not lost.
    Find<QPushButton>("rzbLowCutBypassOut1")->click();
    EXPECT_EQ(last(code::kHighPass), (Bytes{4, 100, 0, 0}));
    EXPECT_NEAR(TotalAt(kCh, 30.0), 0.0, 0.01);  // no settling: the curve follows at once

    // The wheel over a slope list changes nothing.
    QComboBox* slopes = Find<QComboBox>("rzcHighCutSlopOut1");
    // One wheel notch down, which would normally move a combo box to its next entry.
    QWheelEvent wheel(QPointF(5, 5), slopes->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slopes, &wheel);
    EXPECT_EQ(slopes->currentIndex(), 4);

    slopes->setCurrentIndex(9);  // LK -24
    EXPECT_EQ(last(code::kLowPass), (Bytes{4, 250, 0, 10}));
    EXPECT_EQ(w.model.crossover(kCh).lpfSlope, 10);

    // A drag: one frame per step, the text green while held, the band's highlight gone.
    Find<QPushButton>("rzbEq2Out1")->click();
    w.sent.clear();
    const QPoint from = Handle(kCh, OutputPages::kHighCutHandle);
    LMyFFTDrawPhase* d = pages->Draw(kCh);
    Mouse(d, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Moves 15 pixels further left each time and stays 20 pixels above the handle. A crossover has
    // only a frequency, so the height must not matter.
    for (int i = 1; i <= 4; ++i)
        Mouse(d, QEvent::MouseMove, from - QPoint(15 * i, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(Find<QLineEdit>("cvdHighCutFreqOut1")->property("dragging").toBool());
    EXPECT_FALSE(Find<QPushButton>("rzbEq2Out1")->isChecked());
    Mouse(d, QEvent::MouseButtonRelease, from - QPoint(60, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(Find<QLineEdit>("cvdHighCutFreqOut1")->property("dragging").toBool());
    EXPECT_EQ(w.SentWith(code::kLowPass).size(), 4u);
    // Dropping the band's highlight is a matter of display only and must not send the band again.
    EXPECT_EQ(w.SentWith(code::kPeq).size(), 0u);
    EXPECT_LT(w.model.crossover(kCh).lpfFreq, 250);
    EXPECT_EQ(Find<QSlider>("isHighCutFreqOut1")->value(), w.model.crossover(kCh).lpfFreq);
}

TEST_F(OutputPagesTest, OverlaysAndTheOverviewFollowEditsLinkedOutputsAndKeepTheirOwnMode) {
    Link(4, 0b0101);  // Out1 leads Out3
    Refresh();
    // The copies are taken over value by value, so they are compared exactly and without a
    // tolerance.
    auto same = [](std::span<const double> a, std::span<const double> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    };

    Find<QPushButton>("vrbShow2Out1")->click();
    LMyFFTDrawPhase* out1 = pages->Draw(4);
    EXPECT_EQ(out1->PlotColour(19), CurveColour(5));
    EXPECT_TRUE(same(out1->PlotValues(19), pages->OutputPlot(5).Curve(Plot::kTotalSlot)));

    // An edit of Out2 reaches Out1's copy when Out1's page is shown again.
    Drag(5, Handle(5, 2), Handle(5, 2) - QPoint(0, 60), 3, code::kPeq);
    Settle();
    // Showing the page is what brings its copies up to date; the curve of Out2 itself changed
    // during the drag.
    pages->PageShown(4);
    EXPECT_TRUE(same(out1->PlotValues(19), pages->OutputPlot(5).Curve(Plot::kTotalSlot)));

    // An edit on the leader changes the follower, whose copy on the overview follows.
    Drag(4, Handle(4, 4), Handle(4, 4) + QPoint(40, 50), 3, code::kPeq);
    Settle();
    pages->PageShown(10);
    LMyFFTDrawPhase* overview = pages->OverviewDraw();
    // The follower's copy on the overview is held against the leader's own curve, as both outputs
    // now have the same settings.
    EXPECT_TRUE(same(overview->PlotValues(6), pages->OutputPlot(4).Curve(Plot::kTotalSlot)));
    EXPECT_EQ(w.model.band(6, 4), w.model.band(4, 4));

    // Out2 in phase: the overview still shows its magnitude.
    Find<QRadioButton>("rbShowPhaseOut2")->click();
    pages->PageShown(10);
    // The plot of Out2 now holds phase and cannot serve as reference, so the magnitude is computed
    // afresh from the model. That is why a small tolerance is used here instead of an exact match.
    Plot magnitude;
    std::vector<BandValues> bands;
    for (int b = 0; b < 7; ++b) bands.push_back(BandFromModel(w.model, 5, b));
    ComputeOutputCurves(magnitude, bands, w.model.crossover(5), 5);
    const std::span<const double> shown = overview->PlotValues(5);
    const ConstCurveSpan expected = magnitude.Curve(Plot::kTotalSlot);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); i += 64) ASSERT_NEAR(shown[i], expected[i], 1e-9) << i;

    // Turning a copy off removes it; on again shows the newest.
    Find<QPushButton>("vrbShow2Gain")->click();
    EXPECT_FALSE(overview->HasPlot(5));
    Find<QPushButton>("vrbShow2Gain")->click();
    EXPECT_TRUE(overview->HasPlot(5));
}

// The bands start with values that differ from the defaults in every field, so a field left out
// would show. The frames run from band 6 down to band 0 and are recorded as appended, unlike those
// of a drag.
TEST_F(OutputPagesTest, SendAllBandsStoresSendsAndShowsTheDefaultBands) {
    constexpr int kCh = 5;
    for (int b = 0; b < 7; ++b) SetBand(kCh, b, 100 + b, 90, 60, 2);
    Refresh();
    pages->SendAllBands(kCh);
    const std::vector<Sent> peq = w.SentWith(code::kPeq);
    ASSERT_EQ(peq.size(), 7u) << "the editor's change events sent bands of their own";
    const PresetImage defaults = PresetImage::Default();
    for (int i = 0; i < 7; ++i) {
        const int b = 6 - i;
        SCOPED_TRACE(b);
        EXPECT_TRUE(peq[static_cast<std::size_t>(i)].append);
        EXPECT_EQ(peq[static_cast<std::size_t>(i)].data[1], b);
        const PeqBand held = w.model.band(kCh, b);
        EXPECT_EQ(held, (PeqBand{120, defaults.Band(kCh, b).freq, 25, 0}));
        EXPECT_EQ(peq[static_cast<std::size_t>(i)].data, PeqPayload(w.model, kCh, b));
        // The editor counts its frequency steps from 170, so stored step 31 reads as -139 there.
        EXPECT_EQ(pages->Editor(kCh)->GetFreqStep(b) + 170, held.freq);
    }
    // Fixed numbers for the first and last band, so the test does not rest on the default preset
    // alone.
    EXPECT_EQ(w.model.band(kCh, 0).freq, 31);
    EXPECT_EQ(w.model.band(kCh, 6).freq, 270);
    // At gain step 120 a peak band does nothing, so its curve must be 0 dB all the way.
    for (double v : pages->OutputPlot(kCh).Curve(0)) ASSERT_NEAR(v, 0.0, 1e-9);
}

TEST_F(OutputPagesTest, AFollowersPageShowsTheLeaderLabelledAndColouredAsTheFollower) {
    Link(4, 0b0101);  // Out1 leads Out3
    Refresh();
    QLabel* label = Find<QLabel>("lbFftChannelOut1");
    // A follower has no page of its own on screen: the leader's plot is used and takes the
    // follower's colour and label. Going back to page 4 must undo both.
    pages->PageShown(6);
    EXPECT_EQ(pages->PageLeader(6), 4);
    EXPECT_EQ(pages->Draw(4)->PlotColour(Plot::kTotalSlot), CurveColour(6));
    EXPECT_EQ(label->text(), "Out3");
    pages->PageShown(4);
    EXPECT_EQ(pages->Draw(4)->PlotColour(Plot::kTotalSlot), CurveColour(4));
    EXPECT_EQ(label->text(), "Out1");
}

// The controls carry the names the language captions look for, and the band editors take their
// texts through the hook.
TEST_F(OutputPagesTest, LanguageCaptionsReachEveryNamedControl) {
    LanguageCaptionState state;
    // The hook has to be in place before ApplyLanguage runs, because the band editors get their
    // texts only through it.
    state.setBandEditorTexts = SetBandEditorTexts;
    SetLanguageName(kLanguageGerman);
    ApplyLanguage(&w.window, state);
    const std::pair<const char*, const char*> captions[] = {
        {"lbFftParamOut2", "SID_PARAM_KEY"},     {"lbEqParamOut2", "SID_EQ_PARAM"},
        {"lbEqFreqOut2", "SID_EQ_FREQ"},         {"lbEqGainOut2", "SID_EQ_GAIN"},
        {"lbEqOut2", "SID_EQ_PARAM_TITLE"},      {"lbLowCutFreqOut2", "SID_HPF"},
        {"lbHighCutSlopOut2", "SID_HLP_SLOP"},   {"rzbHighCutBypassOut2", "SID_HLP_BYPASS"},
        {"vrbEqShowAllOut2", "SID_SHOW_ALL_EQ"}, {"vrbEqResetOut2", "SID_RESET_EQ"},
        {"vrbEqBypassOut2", "SID_BYPASS_EQ"},    {"lbFftGainOut", "SID_OUT"},
    };
    for (const auto& [name, key] : captions) {
        QObject* o = w.window.findChild<QObject*>(name);
        ASSERT_NE(o, nullptr) << name;
        // Labels and buttons share no base class with a text, so the caption is read through the
        // Qt property both have.
        EXPECT_EQ(o->property("text").toString(), GetSidText(key)) << name;
    }
    EXPECT_EQ(pages->Editor(5)->TypeList(0)->itemText(1), GetSidText("SID_EQ_TYPE1"));
    EXPECT_EQ(pages->Editor(5)->BypassButton(0)->text(), GetSidText("SID_EQ_BYPASS"));
    // Shows that the language really changed. Otherwise the comparisons above would also hold with
    // English on both sides.
    EXPECT_NE(GetSidText("SID_HPF"), "HighPass");
    // The chosen language is not part of the fixture, so it is set back to keep German out of the
    // tests that follow.
    SetLanguageName(kLanguageEnglish);
    ApplyLanguage(&w.window, state);
}

// Every stored step, and a shelf held with a Q above 3, reach the controls as they are, and the
// refresh sends nothing.
TEST_F(OutputPagesTest, RefreshShowsEveryStoredStepUnaltered) {
    // Each pass fills 4 * 7 = 28 bands with consecutive numbers, so with a stride of 28 the passes
    // join without a gap and cover every step up to each limit. The eleven starts also give each
    // slope from 0 to 10 once: 0, 28 and 56 give 0, 6 and 1.
    for (int start = 0; start <= 300; start += 28) {
        int k = start;
        for (int ch = 4; ch < 8; ++ch)
            for (int b = 0; b < 7; ++b, ++k)
                SetBand(ch, b, std::min(k, 300), std::min(k, 240), std::min(k, 100), k % 7);
        SetCrossover(4, true, std::min(start, 300), start % 11);
        // The steps of Refresh are written out here because Refresh clears the record, and any
        // frame sent would go unnoticed.
        w.updating = true;
        for (int ch = 4; ch < 8; ++ch) pages->RefreshOutput(ch);
        w.updating = false;
        pages->AfterRefresh();
        ASSERT_TRUE(w.sent.empty());
        for (int ch = 4; ch < 8; ++ch) {
            for (int b = 0; b < 7; ++b) {
                const PeqBand held = w.model.band(ch, b);
                const TMyPEQAllpass* e = pages->Editor(ch);
                // The editor counts frequency and gain from their middle steps 170 and 120, but Q
                // and type from 0, hence the two offsets.
                ASSERT_EQ(e->GetFreqStep(b) + 170, held.freq) << ch << " " << b;
                ASSERT_EQ(e->GetGainStep(b) + 120, held.gain) << ch << " " << b;
                ASSERT_EQ(e->GetQStep(b), held.q) << ch << " " << b;
                ASSERT_EQ(e->GetTypeValue(b), held.type) << ch << " " << b;
            }
        }
        EXPECT_EQ(Find<QSlider>("isLowCutFreqOut1")->value(), std::min(start, 300));
        EXPECT_EQ(Find<QPushButton>("rzbLowCutBypassOut1")->isChecked(), start % 11 == 0);
    }
}

// Each band's row number in the band editor is drawn in the colour of the band's handle and button.
TEST_F(OutputPagesTest, BandRowNumbersTakeTheirHandlesColours) {
    for (int ch = 4; ch < 8; ++ch) {
        TMyPEQAllpass* e = pages->Editor(ch);
        for (int b = 0; b < 7; ++b) {
            // Compared as #rrggbb text, the form in which the colour also has to appear in the
            // label's style sheet.
            const QString handle = ColourToQColor(HandleColour(b)).name();
            EXPECT_EQ(e->RowNumberColour(b).name(), handle) << ch << " " << b;
            EXPECT_TRUE(e->NumberLabel(b)->styleSheet().contains(handle)) << ch << " " << b;
        }
    }
}

// A crossover drag ends the band selection: no row stays current, the keys edit and send nothing,
// and selecting the same band again highlights its row.
TEST_F(OutputPagesTest, CrossoverDragEndsTheBandSelectionAndReselectingHighlightsTheRow) {
    constexpr int kCh = 4, kBand = 1;
    SetCrossover(kCh, true, 60, 3);
    Refresh();
    TMyPEQAllpass* e = pages->Editor(kCh);
    // The current row is recognised by the text colour of its frequency field.
    auto highlighted = [&](int b) {
        return e->FreqEdit(b)->palette().color(QPalette::Text) == TMyPEQAllpass::kCurrentRowColour;
    };
    Find<QPushButton>("rzbEq2Out1")->click();
    ASSERT_TRUE(highlighted(kBand));

    const QPoint from = Handle(kCh, OutputPages::kLowCutHandle);
    Drag(kCh, from, from + QPoint(30, 0), 3, code::kHighPass);
    Settle();
    // Both the row index and the highlight must go. If the index stayed, the keys below would go
    // on changing band 1, and selecting it again might count as no change.
    EXPECT_EQ(e->GetNowIndex(), OutputPages::kNoBand);
    EXPECT_FALSE(highlighted(kBand));
    EXPECT_FALSE(Find<QSlider>("isEqFreqOut1")->isEnabled());

    w.sent.clear();
    // The whole band is kept for comparison, since the three keys would change frequency, gain and
    // Q.
    const PeqBand before = w.model.band(kCh, kBand);
    QLineEdit* keys = Find<QLineEdit>("cvdEqFreqOut1");
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_Plus}) QTest::keyClick(keys, key);
    Settle();
    EXPECT_TRUE(w.SentWith(code::kPeq).empty());
    EXPECT_EQ(w.model.band(kCh, kBand), before);

    Find<QPushButton>("rzbEq2Out1")->click();
    EXPECT_EQ(e->GetNowIndex(), kBand);
    EXPECT_TRUE(highlighted(kBand));
}

// The cross cursor shows exactly where a press grabs a handle, at whatever distance.
TEST_F(OutputPagesTest, HoverCursorAndGrabAgreeAroundAHandle) {
    constexpr int kCh = 5, kBand = 3;
    LMyFFTDrawPhase* d = pages->Draw(kCh);
    // Taken once for all distances. This holds because no case moves the mouse while the button is
    // down, so the band stays where it is.
    const QPoint handle = Handle(kCh, kBand);
    for (int dx : {0, 2, 3, 4, 5, 6, -4}) {
        SCOPED_TRACE(dx);
        const QPoint at = handle + QPoint(dx, 0);
        // Moves well away first, so that a cross cursor left over from the previous distance
        // cannot pass for this one.
        Mouse(d, QEvent::MouseMove, at + QPoint(0, 40), Qt::NoButton, Qt::NoButton);
        Mouse(d, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        const bool cross = d->cursor().shape() == Qt::CrossCursor;
        Mouse(d, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // Only the agreement of cursor and grab is checked, not the distance at which they change,
        // so the grab radius may be altered without touching this test.
        EXPECT_EQ(cross, pages->DraggedHandle() == kBand);
        Mouse(d, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
}

}  // namespace
