// Keyboard and mouse habits in the real main window, online with the simulated unit: typed values
// in the value fields, the wheel and the default on the faders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "model/unit_control.h"
#include "protocol/codes.h"
#include "tests/support/online_editor.h"
#include "ui/pages/strip_widgets.h"
#include "ui/pages/value_entry.h"
#include "ui/window/main_window.h"
#include "ui/window/page_component.h"

using namespace tessaly;

namespace {

// Feeds key, wheel and mouse events to the widgets and follows each edit from the widget through
// the model to the unit. The helpers hide whether a field is opened through a ValueEntry or typed
// into directly, so one table can cover both kinds. A test notes the unit's command counters
// before it acts and compares them afterwards, with a fixed wait where an unwanted extra command
// would need time to show up. Model values are raw steps, which the tables pair with the text a
// field displays.
constexpr int kOut1Page = 4;

struct HabitsSimTest : test::OnlineEditorTest {
    void SetUp() override {
        // StartEditor has to succeed before the read-out is awaited; a fatal failure in either one
        // ends SetUp, so no test runs on a half-started editor.
        ASSERT_NO_FATAL_FAILURE(StartEditor());
        ASSERT_NO_FATAL_FAILURE(WaitReadOut());
    }

    template <class T>
    T* Find(const QString& name) {
        // A missing widget is recorded as a failure under its name, and null is returned; the
        // table tests assert on the result so that a bad row stops there.
        T* t = main->findChild<T*>(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        return t;
    }

    std::uint32_t Received(std::uint8_t code) { return unit.Snapshot().received[code]; }
    // The unit's count of every edit command (compressor .. input source), polls left out.
    std::vector<std::uint32_t> EditsReceived() {
        // Kept in a local so that both iterators below come from the same copy; two calls to
        // Snapshot would give iterators into different containers. The + 1 is there because the
        // end of a range is exclusive and the input source's counter belongs to it.
        const auto r = unit.Snapshot().received;
        return {r.begin() + code::kComp, r.begin() + code::kInputSource + 1};
    }

    // Opens the field by a double-click, types `text` key by key and ends with `end`.
    void TypeInto(QLineEdit* box, const QString& text, Qt::Key end = Qt::Key_Return) {
        // The double-click comes first because a field with an entry is read-only until it is
        // opened.
        QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QTest::keyClicks(box, text);
        QTest::keyClick(box, end);
    }

    // Types into a field: through its entry when it has one, else straight into the open box.
    void TypeValue(QLineEdit* box, const QString& text, Qt::Key end = Qt::Key_Return) {
        if (ValueEntry::Of(box)) return TypeInto(box, text, end);
        box->setFocus(Qt::MouseFocusReason);
        // With the old text selected, the first key replaces it; otherwise the typed characters
        // would be inserted into the value already shown.
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, end);
    }
    // The refusal a field shows now.
    static QString RefusalOf(const QLineEdit* box) {
        // Fields without an entry keep their refusal elsewhere, so callers ask here and need not
        // know which kind they hold.
        const ValueEntry* entry = ValueEntry::Of(box);
        return entry ? entry->Refusal() : FieldRefusal(box);
    }

    void Wheel(QWidget* w, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF at = QPointF(w->rect().center());
        // Qt reports wheel turns in eighths of a degree and a usual notch is 15 degrees, hence 120
        // for each. Several notches travel in one event: 3 notches are a single delta of 360, and
        // a negative count turns the wheel the other way.
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }

    // A drag on a fader's cap by `dy` pixels in steps of 2, with `modifiers` held.
    void DragFader(StripFader* f, int dy, Qt::KeyboardModifiers modifiers) {
        // The cap is located anew on each call, so a second drag starts where the first one left
        // it. The lambda captures this point by reference and therefore sends every event from the
        // current position.
        QPoint at = f->CapRect().center();
        auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), f->mapToGlobal(QPointF(at)), button, held, modifiers);
            QApplication::sendEvent(f, &e);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        // The loop ends when the travel equals dy exactly, so dy must be even; 20 gives ten moves
        // down the screen. Moves name no button of their own but report the left one as held, as
        // Qt does for a real drag.
        for (int moved = 0; moved != dy; moved += dy > 0 ? 2 : -2) {
            at.ry() += dy > 0 ? 2 : -2;
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }
};

// Crossovers are indexed by channel across both sides, so 4 is Out1 and 5 is Out2.
std::uint16_t HpfOut1(const LUnitControl& m) {
    return m.crossover(4).hpfFreq;
}
std::uint16_t LpfOut2(const LUnitControl& m) {
    return m.crossover(5).lpfFreq;
}

TEST_F(HabitsSimTest, TypedValuesGoToTheNearestStepAsOneEditSentOnce) {
    struct Row {
        int page;
        const char* box;
        const char* typed;
        // Reads the edited value back from the model in raw steps, to be compared with `expected`.
        std::function<int(const LUnitControl&)> held;
        int expected;
        // The command whose counter must rise by exactly one.
        std::uint8_t code;
        // Null where the displayed text is not checked.
        const char* shown;  // the field afterwards
    };
    // Gain is held as 280 plus ten steps per dB down to -20 dB, so -3.5 dB is 280 - 35 = 245 and
    // +12 dB is 400. Raw 80 is -20.0 dB and 79 is -20.5 dB. Delay steps are about 0.0227 ms: 12.01
    // ms is 529.6 steps and goes to 530, shown as 12.018 ms, while 0.012 s is 529.2 steps and goes
    // to 529. A unit may be missing, spaced off or scaled, and a ratio may be typed as 4 or 4:1.
    const std::vector<Row> rows = {
        {kGainPage, "cvdGainBackupInA", "-3.5", [](auto& m) { return m.gain(0); }, 245, code::kGain,
         "-3.5dB"},
        {kGainPage, "cvdGainBackupInB", "-3.54 dB", [](auto& m) { return m.gain(1); }, 245, code::kGain,
         "-3.5dB"},
        // Below -20 dB the steps are 0.5 dB: -20.26 lies nearer -20.5 than -20.0.
        {kGainPage, "cvdGainBackupInC", "-20.26dB", [](auto& m) { return m.gain(2); }, 79, code::kGain,
         "-20.5dB"},
        {kGainPage, "cvdGainBackupOut4", "+12", [](auto& m) { return m.gain(7); }, 400, code::kGain,
         "+12.0dB"},
        {kOut1Page, "cvdGainOut1", "+6 dB", [](auto& m) { return m.gain(4); }, 340, code::kGain, "+6.0dB"},
        {kOut1Page, "cvdLowCutFreqOut1", "1k", HpfOut1, 170, code::kHighPass, nullptr},
        {kOut1Page + 1, "cvdHighCutFreqOut2", "1.2 kHz", LpfOut2, 178, code::kLowPass, nullptr},
        {kOut1Page, "cvdEqFreqOut1", "125Hz", [](auto& m) { return m.band(4, 2).freq; }, 80, code::kPeq,
         nullptr},
        {kOut1Page, "cvdEqBwOut1", "4", [](auto& m) { return m.band(4, 2).q; }, 40, code::kPeq, nullptr},
        {kOut1Page, "cvdEqGainOut1", "-6 dB", [](auto& m) { return m.band(4, 2).gain; }, 60, code::kPeq,
         nullptr},
        // The fields typed straight into: the delay, the gate and the compressor.
        {kDelayPage, "cvdDelayOut1", "12.01 ms", [](auto& m) { return m.delay(4); }, 530, code::kDelay,
         "12.018 ms"},
        {kDelayPage, "cvdDelayOut2", "12.01ms", [](auto& m) { return m.delay(5); }, 530, code::kDelay,
         "12.018 ms"},
        {kDelayPage, "cvdDelayOut3", "0.012 s", [](auto& m) { return m.delay(6); }, 529, code::kDelay,
         "11.995 ms"},
        {kGatePage, "cvdGateThresholdInA", "-20.3 dB", [](auto& m) { return m.gate(0).threshold; }, 139,
         code::kGate, "-20.5dB"},
        {kGatePage, "cvdGateAttackInB", "4.6ms", [](auto& m) { return m.gate(1).attack; }, 4, code::kGate,
         "5ms"},
        {kGatePage, "cvdGateHoldInC", "0.2 s", [](auto& m) { return m.gate(2).hold; }, 199, code::kGate,
         "200ms"},
        {kCompPage, "cvdCompRatioOut1", "4", [](auto& m) { return m.comp(4).ratio; }, 9, code::kComp,
         "1:4.0"},
        {kCompPage, "cvdCompRatioOut2", "4:1", [](auto& m) { return m.comp(5).ratio; }, 9, code::kComp,
         "1:4.0"},
        {kCompPage, "cvdCompRatioOut3", "3.2", [](auto& m) { return m.comp(6).ratio; }, 7, code::kComp,
         "1:3.0"},
        {kCompPage, "cvdCompThresholdOut4", "-20.2dB", [](auto& m) { return m.comp(7).threshold; }, 140,
         code::kComp, "-20.0dB"},
        {kCompPage, "cvdCompReleaseOut1", "120.4 ms", [](auto& m) { return m.comp(4).release; }, 119,
         code::kComp, "120ms"},
        {kCompPage, "cvdCompKneeOut2", "3.6 dB", [](auto& m) { return m.comp(5).knee; }, 4, code::kComp,
         "4dB"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.box) + " <- " + r.typed);
        main->SwitchPage(r.page);
        // Brings the third band into the shared EQ fields, which is why those rows read band index
        // 2. It has to come before the counters are noted, as choosing a band may send something
        // itself.
        if (r.page == kOut1Page) Find<QPushButton>("rzbEq3Out1")->click();
        QTest::qWait(300);  // the band's own send, if any, is out of the way
        auto* box = Find<QLineEdit>(r.box);
        ASSERT_TRUE(box);
        // Noted after the wait above, so whatever is counted from here on comes from the typed
        // value.
        const std::uint32_t sent = Received(r.code);
        const std::size_t steps = main->UnitModel().History().UndoCount();
        TypeValue(box, r.typed);
        // A field with an entry must have closed again after Return; the fields typed straight
        // into have no such state.
        if (const ValueEntry* entry = ValueEntry::Of(box)) {
            EXPECT_FALSE(entry->Editing());
            EXPECT_TRUE(box->isReadOnly());
        }
        // A band's edit waits for the curve's tick, as a slider's does.
        WAIT_FOR(Received(r.code) == sent + 1, kOnlineWaitMs);
        // The first command has arrived by now; this pause gives a second one time to arrive, so
        // that the repeated count below can catch it.
        QTest::qWait(200);
        EXPECT_EQ(r.held(main->UnitModel()), r.expected);
        EXPECT_EQ(Received(r.code), sent + 1);
        // The keys went in one by one, yet undo must treat the whole entry as a single step.
        EXPECT_EQ(main->UnitModel().History().UndoCount(), steps + 1);
        // No differing bytes means that the unit stored the same raw value as the model, not
        // merely that some command reached it.
        EXPECT_TRUE(DifferingBytes().empty());
        if (r.shown) {
            EXPECT_EQ(box->text(), QString(r.shown));
        }
    }
}

// Enter on a field that has the focus (Tab reaches it) opens it as a double-click does.
TEST_F(HabitsSimTest, EnterOnAFocusedFieldOpensItForTyping) {
    main->SwitchPage(kGainPage);
    auto* box = Find<QLineEdit>("cvdGainBackupOut3");
    ASSERT_TRUE(box);
    // Tab stops only at widgets whose focus policy has this bit, so without it the field could not
    // be reached from the keyboard.
    EXPECT_TRUE(box->focusPolicy() & Qt::TabFocus);
    box->setFocus(Qt::TabFocusReason);
    const std::uint32_t sent = Received(code::kGain);
    // On a closed field Return opens the entry and sends nothing; the same key ends an entry once
    // it is open.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(ValueEntry::Of(box)->Editing());
    QTest::keyClicks(box, "-12.5dB");
    // The keypad's Enter is a different key code from Return and must finish an entry too.
    QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
    // Gain 0.0 dB is raw 280 with ten steps to the dB, so -12.5 dB is 155.
    EXPECT_EQ(main->UnitModel().gain(6), 280 - 125);
    EXPECT_EQ(box->text(), QString("-12.5dB"));
    WAIT_FOR(Received(code::kGain) == sent + 1, kOnlineWaitMs);
}

TEST_F(HabitsSimTest, AnEntryOutsideTheRangeIsRefusedAndEscapeCancels) {
    struct Row {
        int page;
        const char* box;
        const char* typed;
        // A piece of text the refusal must contain, which shows that the user is told the limit
        // and not just turned away.
        const char* rangeEnd;  // the refusal names the range
    };
    // Most rows exceed one end of the range, some after their unit is applied: 5 s is 5000 ms
    // against a limit of 3000 ms. A number with a unit of the wrong kind, such as 3 kHz for a
    // level, is refused with the range as well.
    const std::vector<Row> rows = {
        {kGainPage, "cvdGainBackupInA", "+12.1", "+12.0dB"},
        {kGainPage, "cvdGainBackupOut2", "-61 dB", "-60.0dB"},
        {kGainPage, "cvdGainBackupInD", "3 kHz", "+12.0dB"},  // no level
        {kOut1Page, "cvdLowCutFreqOut1", "25k", "Hz"},
        {kOut1Page, "cvdEqGainOut1", "+12.5", "+12.0dB"},
        {kDelayPage, "cvdDelayOut1", "700 ms", "680.0000ms"},
        {kGatePage, "cvdGateThresholdInB", "+3 dB", "+0.0dB"},
        {kGatePage, "cvdGateReleaseInC", "5 s", "3000ms"},
        {kCompPage, "cvdCompThresholdOut2", "-95", "-90.0dB"},
        {kCompPage, "cvdCompRatioOut1", "25:1", "Limit"},
        {kCompPage, "cvdCompKneeOut3", "13dB", "12dB"},
    };
    main->SwitchPage(kOut1Page);
    // The band is chosen once, ahead of the loop, so that a send it may cause is over before any
    // row notes its counters.
    Find<QPushButton>("rzbEq3Out1")->click();
    QTest::qWait(300);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.box) + " <- " + r.typed);
        main->SwitchPage(r.page);
        auto* box = Find<QLineEdit>(r.box);
        ASSERT_TRUE(box);
        // Text, image and counters are all noted before typing, since a refusal has to leave every
        // one of them as it was.
        const QString before = box->text();
        const PresetImage image = main->UnitModel().image;
        const auto received = EditsReceived();
        TypeValue(box, r.typed);
        ValueEntry* entry = ValueEntry::Of(box);
        if (entry) {
            // A refused entry stays open with its text, so the user can correct it instead of
            // typing it again.
            EXPECT_TRUE(entry->Editing());
        } else {
            EXPECT_EQ(box->text(), QString(r.typed));  // kept for another try
        }
        EXPECT_TRUE(RefusalOf(box).contains(r.rangeEnd)) << RefusalOf(box).toStdString();
        // Escape must do three things at once: close the entry, clear the refusal and bring the
        // old text back.
        QTest::keyClick(box, Qt::Key_Escape);
        if (entry) {
            EXPECT_FALSE(entry->Editing());
        }
        EXPECT_TRUE(RefusalOf(box).isEmpty()) << RefusalOf(box).toStdString();
        EXPECT_EQ(box->text(), before);
        // A command sent by mistake would still be on its way, so the counters are compared after
        // a pause.
        QTest::qWait(200);
        EXPECT_EQ(main->UnitModel().image, image);
        // Every edit counter is compared, not just the field's own, so a stray command of another
        // kind fails the row too.
        EXPECT_EQ(EditsReceived(), received);
    }
    // Escape before Enter: nothing taken.
    main->SwitchPage(kGainPage);
    auto* box = Find<QLineEdit>("cvdGainBackupInA");
    const auto received = EditsReceived();
    // -10 would be a valid gain, so it is Escape alone that keeps it out of the model. InA still
    // holds 0.0 dB here because its +12.1 above was refused.
    TypeInto(box, "-10", Qt::Key_Escape);
    EXPECT_EQ(box->text(), QString("+0.0dB"));
    EXPECT_EQ(main->UnitModel().gain(0), 280);
    QTest::qWait(200);
    EXPECT_EQ(EditsReceived(), received);
}

// One notch of the wheel over a fader, a slider or a field that shows one is one step of its grid;
// Shift steps the same (no grid has a finer step), not the page step a slider would take.
TEST_F(HabitsSimTest, TheWheelStepsEachFaderSliderAndFieldOneStep) {
    main->SwitchPage(kOut1Page);
    // The EQ fields and sliders act on the band chosen here, which has to be done before the rows
    // below turn the wheel over them.
    Find<QPushButton>("rzbEq3Out1")->click();
    struct Row {
        int page;
        const char* over;    // the widget under the wheel
        // Differs from `over` where the wheel turns above a value field; the step must then show
        // on the slider that belongs to it.
        const char* slider;  // the slider it steps
        int notches;
        Qt::KeyboardModifiers modifiers;
        std::uint8_t code;
    };
    // Counts of two and three show that one event with several notches moves as many steps. The
    // Shift rows expect the same single step as the plain ones.
    const std::vector<Row> rows = {
        {kGainPage, "isGainBackupInA", "isGainBackupInA", 1, Qt::NoModifier, code::kGain},
        {kGainPage, "cvdGainBackupOut2", "isGainBackupOut2", -2, Qt::NoModifier, code::kGain},
        {kGainPage, "isGainBackupInB", "isGainBackupInB", 1, Qt::ShiftModifier, code::kGain},
        {kOut1Page, "cvdGainOut1", "isGainOut1", -1, Qt::NoModifier, code::kGain},
        {kOut1Page, "isLowCutFreqOut1", "isLowCutFreqOut1", 3, Qt::NoModifier, code::kHighPass},
        {kOut1Page, "cvdHighCutFreqOut1", "isHighCutFreqOut1", -1, Qt::ShiftModifier, code::kLowPass},
        {kOut1Page, "cvdEqGainOut1", "isEqGainOut1", 1, Qt::NoModifier, code::kPeq},
        {kOut1Page, "isEqFreqOut1", "isEqFreqOut1", -1, Qt::NoModifier, code::kPeq},
        {kDelayPage, "cvdDelayOut2", "isDelayOut2", 2, Qt::NoModifier, code::kDelay},
        {kGatePage, "cvdGateAttackInA", "isGateAttackInA", 1, Qt::NoModifier, code::kGate},
        {kCompPage, "isCompThresholdOut1", "isCompThresholdOut1", -1, Qt::NoModifier, code::kComp},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.over);
        main->SwitchPage(r.page);
        auto* over = Find<QWidget>(r.over);
        auto* slider = Find<QSlider>(r.slider);
        ASSERT_TRUE(over && slider);
        const int before = slider->value();
        const std::uint32_t sent = Received(r.code);
        Wheel(over, r.notches, r.modifiers);
        // The slider moves while the event is handled, so no wait is needed; the unit's counter
        // follows later.
        EXPECT_EQ(slider->value(), before + r.notches);
        // Asks for more than before instead of exactly one more, since the number of commands per
        // turn is not what this test fixes.
        WAIT_FOR(Received(r.code) > sent, kOnlineWaitMs);
    }
    // The compressor's ratio field turns its spin control; the band editor's fields step their band.
    main->SwitchPage(kCompPage);
    // Channels count on from the inputs, so kInputs + 1 is Out2.
    const std::uint8_t ratio = main->UnitModel().comp(kInputs + 1).ratio;
    Wheel(Find<QLineEdit>("cvdCompRatioOut2"), 1);
    EXPECT_EQ(main->UnitModel().comp(kInputs + 1).ratio, ratio + 1);
    main->SwitchPage(kOut1Page);
    const PeqBand band = main->UnitModel().band(4, 4);
    QList<QLineEdit*> fields;
    // Picks the fields of the fifth band by their `row` property. A field without the property
    // would read as 0 and so cannot slip into row 4.
    for (QLineEdit* e : Find<QWidget>("peqPeqOut1")->findChildren<QLineEdit*>())
        if (e->property("row").toInt() == 4) fields << e;
    // Stops here if the count is off, before the three fields are indexed below.
    ASSERT_EQ(fields.size(), 3);
    // Child order need not match the screen, so the fields are sorted from left to right, which
    // gives frequency, Q and gain.
    std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    const std::uint32_t sent = Received(code::kPeq);
    Wheel(fields[0], 2);   // frequency
    Wheel(fields[1], -1);  // Q
    Wheel(fields[2], 3);   // gain
    // Band edits may reach the model late. The gain was turned last, so the test waits for it and
    // then checks the other two.
    WAIT_FOR(main->UnitModel().band(4, 4).gain == band.gain + 3, kOnlineWaitMs);
    EXPECT_EQ(main->UnitModel().band(4, 4).freq, band.freq + 2);
    EXPECT_EQ(main->UnitModel().band(4, 4).q, band.q - 1);
    WAIT_FOR(Received(code::kPeq) > sent, kOnlineWaitMs);
    WAIT_FOR(DifferingBytes().empty(), kOnlineWaitMs);
}

TEST_F(HabitsSimTest, CtrlDoubleClickReturnsAFaderToItsFactoryValueAndShiftDragsFinely) {
    main->SwitchPage(kGainPage);
    auto* fader = Find<StripFader>("isGainBackupInA");
    ASSERT_TRUE(fader);
    // A plain double-click changes nothing; with Ctrl the factory's 0.0 dB comes back and is sent.
    fader->setValue(-50);
    // The fader's 0 is 0.0 dB, raw 280, so -50 stands for 230. The wait makes sure this edit is in
    // the model before the double-clicks are judged.
    WAIT_FOR(main->UnitModel().gain(0) == 230, kOnlineWaitMs);
    QTest::mouseDClick(fader, Qt::LeftButton, Qt::NoModifier, fader->CapRect().center());
    EXPECT_EQ(main->UnitModel().gain(0), 230);
    const std::uint32_t sent = Received(code::kGain);
    QTest::mouseDClick(fader, Qt::LeftButton, Qt::ControlModifier, fader->CapRect().center());
    // The expected value is read from the factory preset instead of being written out, so the test
    // follows a change of that preset.
    EXPECT_EQ(main->UnitModel().gain(0), PresetImage::Default().U16(layout::InputAt(0) + layout::kInGain));
    EXPECT_EQ(Find<QLineEdit>("cvdGainBackupInA")->text(), QString("+0.0dB"));
    WAIT_FOR(Received(code::kGain) > sent, kOnlineWaitMs);

    main->SwitchPage(kOut1Page);
    auto* hpf = Find<QSlider>("isLowCutFreqOut1");
    // Moved away from its start first, as the reset could not be seen on a slider still at its
    // factory value.
    hpf->setValue(hpf->value() + 40);
    QTest::mouseDClick(hpf, Qt::LeftButton, Qt::ControlModifier, QPoint(2, hpf->height() / 2));
    EXPECT_EQ(main->UnitModel().crossover(4).hpfFreq, PresetImage::Default().CrossoverOf(4).hpfFreq);

    // Shift: the same travel moves the fader a tenth as far (within a pixel's rounding).
    main->SwitchPage(kGainPage);
    auto* d = Find<StripFader>("isGainBackupInD");
    const int start = d->value();
    // Dragging down lowers the value, so the travel is the start minus the new value.
    DragFader(d, 20, Qt::NoModifier);
    const int plain = start - d->value();
    const int mid = d->value();
    // Same distance and same direction, starting where the plain drag ended.
    DragFader(d, 20, Qt::ShiftModifier);
    const int fine = mid - d->value();
    // The plain drag must cover more than one step per pixel, or a tenth of it would be too small
    // to tell apart from rounding.
    EXPECT_GT(plain, 20);
    // With a plain travel of 47 steps the division gives 4, and a fine travel of 3 to 5 is
    // accepted.
    EXPECT_GE(fine, plain / 10 - 1);
    EXPECT_LE(fine, plain / 10 + 1);
    WAIT_FOR(DifferingBytes().empty(), kOnlineWaitMs);
}

}  // namespace
