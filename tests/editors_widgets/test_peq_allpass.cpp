// The band editor: typed entries, the rounding of written values, the current-row highlight,
// bypass buttons, type lists and the row layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <vector>

#include "curves/colour_qt.h"
#include "curves/colours.h"
#include "curves/response_plot.h"
#include "editors/peq_allpass.h"
#include "model/value_grid.h"

namespace tessaly {
namespace {

// Operates the band editor as a user would, by keys, clicks, focus and wheel, and also through its
// setters, then compares the stored steps, the field texts, the colours and the changed signal.
// Values live as whole steps: frequency counts from 1 kHz (-170 to 130), Q runs from 0 to 100, and
// gain is in tenths of a decibel (-120 to 120). Typed entries and written values are rounded by
// different rules, so their tests have separate tables. The editor is shown before each test with
// seven rows, which the focus, paint and visibility checks need.
struct PeqEditorTest : ::testing::Test {
    TMyPEQAllpass peq;
    void SetUp() override {
        peq.resize(520, 240);
        peq.SetChannelNumber(7);
        peq.show();
    }
    // Any letter other than 'f' or 'q' selects the gain field.
    QLineEdit* Field(char which, int row) {
        return which == 'f' ? peq.FreqEdit(row) : which == 'q' ? peq.QEdit(row) : peq.GainEdit(row);
    }
    static QColor TextColour(QLineEdit* e) { return e->palette().color(QPalette::Text); }
    // Reads a painted pixel near the corner, so the check covers what the button shows and not
    // just a stored colour.
    static QColor ButtonColour(QPushButton* b) { return b->grab().toImage().pixelColor(4, 4); }
};

// Typed gains are cut, not rounded: "-3.47dB" becomes step -34. Out-of-range numbers go to the
// nearest end, as "15" does with step 120, but a zero frequency or Q is rejected.
struct TypedCase {
    char field;  // 'f' frequency, 'q' Q, 'g' gain
    const char* typed;
    int step;          // expected step afterwards
    const char* text;  // expected field text afterwards
};

// Row 2 starts at 500 Hz (step -30), Q 8.0 (step 52) and +6.0 dB (step 60); a rejected entry leaves
// those values and their texts.
const TypedCase kTypedCases[] = {
    {'f', "1k", 0, "1.00KHz"},       {'f', "1kHz", 0, "1.00KHz"},
    {'f', "1000", 0, "1.00KHz"},     {'f', "19", -170, "19.7Hz"},
    {'f', "30000", 130, "20.16KHz"}, {'f', "2,5k", 30, "2.00KHz"},  // the number ends at the comma
    {'f', ".", -30, "500.0Hz"},      {'f', "0", -30, "500.0Hz"},
    {'f', "1.2.3", -30, "500.0Hz"},  {'f', "-100", -30, "500.0Hz"},
    {'q', "200", 100, "128.00"},     {'q', "0.1", 0, "0.40"},
    {'q', "3", 35, "3.00"},          {'q', "3,5", 35, "3.00"},
    {'q', ".", 52, "8.00"},          {'q', "0", 52, "8.00"},
    {'g', "-3.47dB", -34, "-3.4dB"}, {'g', "15", 120, "12.0dB"},
    {'g', "-12.9", -120, "-12.0dB"}, {'g', "2db", 20, "2.0dB"},
    {'g', "0", 0, "0.0dB"},          {'g', "--3", 60, "6.0dB"},
    {'g', ".", 60, "6.0dB"},         {'g', "-", 60, "6.0dB"},
    {'g', "3.", 60, "6.0dB"},
};

TEST_F(PeqEditorTest, TypedEntriesSetStepRewriteTextAndAlwaysReportChange) {
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(std::string(1, c.field) + " \"" + c.typed + "\"");
        // Puts the row back to its starting values, because the case before may have changed them.
        peq.SetEqParamValue(2, IndexToFreq(140), 52, 6.0, 0, false);
        // Makes another row current, so the checks below can see the entry move the current row to
        // 2 and keep 5 as the previous one.
        peq.SetNowIndex(5);
        // Created after the setup, since SetEqParamValue emits changed too and would spoil the
        // count.
        QSignalSpy changed(&peq, &TMyPEQAllpass::changed);
        QLineEdit* e = Field(c.field, 2);
        // Typing adds to the text already there, and the field takes seven characters at most;
        // "-3.47dB" needs all of them.
        e->clear();
        QTest::keyClicks(e, c.typed);
        QTest::keyClick(e, Qt::Key_Return);
        const int step = c.field == 'f'   ? peq.GetFreqStep(2)
                         : c.field == 'q' ? peq.GetQStep(2)
                                          : peq.GetGainStep(2);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(e->text().toStdString(), c.text);
        // A rejected entry is reported as well, once, although no step changed.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(peq.GetNowIndex(), 2);
        EXPECT_EQ(peq.GetPrevIndex(), 5);
    }
}

TEST_F(PeqEditorTest, TypedValuesReadBackInUnits) {
    // Setting the text does not commit it; the key press that follows does. Return and keypad
    // Enter both have to work.
    peq.FreqEdit(0)->setText("1kHz");
    QTest::keyClick(peq.FreqEdit(0), Qt::Key_Return);
    peq.QEdit(0)->setText("3");
    QTest::keyClick(peq.QEdit(0), Qt::Key_Enter);
    peq.GainEdit(0)->setText("-3.47dB");
    QTest::keyClick(peq.GainEdit(0), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(peq.GetFreqValue(0), 1000.0);
    EXPECT_DOUBLE_EQ(peq.GetQValue(0), 3.0);
    EXPECT_NEAR(peq.GetGainValue(0), -3.4, 1e-12);
    // The gain index counts from the bottom of the range with 0 dB at 120, so -3.4 dB is 120 - 34
    // = 86.
    EXPECT_EQ(GainToIndex(peq.GetGainValue(0)), 86);
}

TEST_F(PeqEditorTest, LeavingAFieldCommitsIt) {
    peq.activateWindow();
    // Focus changes reach the fields only in an active window, so the test stops here if the
    // window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&peq));
    peq.FreqEdit(1)->setFocus();
    peq.FreqEdit(1)->clear();
    QTest::keyClicks(peq.FreqEdit(1), "2k");
    QSignalSpy changed(&peq, &TMyPEQAllpass::changed);
    // Moving the focus commits the field being left. The current row becomes 1, where the entry
    // was made, and not 4, where the focus went.
    peq.GainEdit(4)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(peq.GetFreqStep(1), 30);
    EXPECT_EQ(peq.FreqEdit(1)->text(), "2.00KHz");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(peq.GetNowIndex(), 1);
}

TEST_F(PeqEditorTest, TypingStopsAtSevenCharactersButLongerTextsAreShown) {
    // The nearest step to 20000 Hz is 130, shown with eight characters. A plain maxLength on
    // QLineEdit would cut text set by the program too, so the limit must apply to typing alone.
    peq.SetFreqValue(0, 20000.0);
    EXPECT_EQ(peq.FreqEdit(0)->text().toStdString(), "20.16KHz");
    peq.GainEdit(0)->clear();
    QTest::keyClicks(peq.GainEdit(0), "-1.2345678");
    EXPECT_EQ(peq.GainEdit(0)->text(), "-1.2345");
}

// Walks through the whole frequency and gain ranges to show that a value read back and converted
// again gives the index it came from, without drifting by a step.
TEST_F(PeqEditorTest, WrittenFrequencyAndGainLandOnTheirSteps) {
    for (int i = 0; i <= kFreqIndexMax; ++i) {
        peq.SetFreqValue(3, IndexToFreq(i));
        ASSERT_EQ(peq.GetFreqStep(3), i - kFreqIndex1k) << i;
        ASSERT_EQ(FreqToIndex(peq.GetFreqValue(3)), i) << i;
    }
    for (int p = 0; p <= 240; ++p) {
        // Tenths mostly have no exact binary form, so simply cutting off the fraction could land
        // one step low. Index 0 is -12 dB and 240 is +12 dB.
        peq.SetGainValue(3, static_cast<double>(IndexToGain(p)));
        ASSERT_EQ(GainToIndex(peq.GetGainValue(3)), p) << p;
        // The same gains through the setter for the whole row, which must agree with SetGainValue.
        peq.SetEqParamValue(3, 1000.0, 25, static_cast<double>(IndexToGain(p)), 0, false);
        ASSERT_EQ(peq.GetGainStep(3), p - 120) << p;
    }
}

// One digit decides and 5 stays down: 2.6 steps gives 3 but 2.55 gives 2, as its first decimal is
// 5. For gain the digit is the hundredths, so 3.46 gives 35 and 3.45 gives 34. A Q step loses its
// fraction, 8.9 to 8. Results outside the ranges go to the ends, and 0 Hz gives -170. A typed
// -3.47 ends at -34, but here it gives -35.
TEST_F(PeqEditorTest, SetEqParamValueRoundsByTheFirstDecimalAndTheHundredths) {
    struct Case {
        double hz, qStep, db;
        int freqStep, qStepOut, gainStep;
        const char* gainText;
    };
    // The factor between neighbouring frequency steps, so 1000 * r^2.6 lies exactly 2.6 steps
    // above 1 kHz.
    const double r = kFreqRatio;
    const Case cases[] = {
        {1000.0 * std::pow(r, 2.6), 8.9, 3.47, 3, 8, 35, "3.5dB"},
        {1000.0 * std::pow(r, 2.55), 0, 3.46, 2, 0, 35, "3.5dB"},
        {1000.0 * std::pow(r, -2.6), 100, -3.47, -3, 100, -35, "-3.5dB"},
        {1000.0 * std::pow(r, -2.4), 101, 0.05, -2, 100, 0, "0.0dB"},
        {0.0, -1, 0.06, -170, 0, 1, "0.1dB"},
        {1.0e6, 50, -0.06, 130, 50, -1, "-0.1dB"},
        {1000.0, 25, 15.0, 0, 25, 120, "12.0dB"},
        // The hundredths digit 5 stays down; the text shows the stored step, not the given value.
        {1000.0, 25, 3.45, 0, 25, 34, "3.4dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        // A new spy for each case, so the count starts from zero and one call must emit exactly
        // one change.
        QSignalSpy changed(&peq, &TMyPEQAllpass::changed);
        peq.SetEqParamValue(4, c.hz, c.qStep, c.db, 6, true);
        EXPECT_EQ(peq.GetFreqStep(4), c.freqStep);
        EXPECT_EQ(peq.GetQStep(4), c.qStepOut);
        EXPECT_EQ(peq.GetGainStep(4), c.gainStep);
        EXPECT_EQ(peq.GainEdit(4)->text().toStdString(), c.gainText);
        EXPECT_EQ(peq.GetTypeValue(4), 6);
        EXPECT_TRUE(peq.GetBypassValue(4));
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST_F(PeqEditorTest, CurrentRowIsGreenAndRepeatingItChangesNothing) {
    const QColor green(0x00, 0xb0, 0x00);
    // A click makes row 2 current with row 0 as the previous one.
    QSignalSpy down(&peq, &TMyPEQAllpass::editMouseDown);
    int nowAtSignal = -1;
    // Reads the index while the signal is being sent. A listener must already find the clicked row
    // current, which a check after the click could not prove.
    QObject::connect(&peq, &TMyPEQAllpass::editMouseDown, [&] { nowAtSignal = peq.GetNowIndex(); });
    QTest::mouseClick(peq.QEdit(2), Qt::LeftButton);
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(nowAtSignal, 2);

    peq.SetNowIndex(2);
    EXPECT_EQ(TextColour(peq.FreqEdit(2)), green);
    EXPECT_EQ(TextColour(peq.GainEdit(2)), green);
    EXPECT_EQ(TextColour(peq.FreqEdit(0)), peq.NormalTextColor());

    peq.SetColor(2, Qt::red);
    // Row 2 is current already, so the call must leave the red alone; painting the highlight again
    // would turn it green.
    peq.SetNowIndex(2);
    EXPECT_EQ(TextColour(peq.QEdit(2)), QColor(Qt::red));

    peq.SetNowIndex(5);
    // Leaving the row restores the normal colour even though the row had been given its own.
    EXPECT_EQ(TextColour(peq.QEdit(2)), peq.NormalTextColor());
    EXPECT_EQ(TextColour(peq.QEdit(5)), green);

    // No band selected: 15 lies beyond the rows, and -1 only takes the highlight away.
    peq.SetNowIndex(15);
    peq.SetNowIndex(-1);
    // The stored index stays at 15, so -1 must not be read as a new current row.
    EXPECT_EQ(peq.GetNowIndex(), 15);
    for (int row = 0; row < 7; ++row) EXPECT_EQ(TextColour(peq.FreqEdit(row)), peq.NormalTextColor()) << row;
}

TEST_F(PeqEditorTest, BypassButtonTogglesColourAndReportsEachClick) {
    // Sets a known colour for the normal state, to compare with after the second click.
    peq.SetBypassBackColor(QColor(0xc0, 0xc0, 0xc0));
    QSignalSpy changed(&peq, &TMyPEQAllpass::changed);
    QPushButton* b = peq.BypassButton(3);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(peq.GetBypassValue(3));
    EXPECT_EQ(ButtonColour(b), TMyPEQAllpass::kBypassedColour);
    EXPECT_EQ(peq.GetNowIndex(), 3);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(peq.GetBypassValue(3));
    EXPECT_EQ(ButtonColour(b), QColor(0xc0, 0xc0, 0xc0));
    EXPECT_EQ(changed.count(), 2);

    // Setting the value from code has to repaint the button just as a click does.
    peq.SetBypassValue(6, true);
    EXPECT_EQ(ButtonColour(peq.BypassButton(6)), TMyPEQAllpass::kBypassedColour);
}

TEST_F(PeqEditorTest, TypeListChoiceIsAnEditAndAHandledWheelChangesNothing) {
    QSignalSpy changed(&peq, &TMyPEQAllpass::changed);
    QComboBox* list = peq.TypeList(1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(peq.GetTypeValue(1), 1);
    EXPECT_EQ(peq.GetNowIndex(), 1);
    EXPECT_EQ(changed.count(), 1);

    // The listener answers through the pointer while the signal is being sent, so the editor knows
    // before it goes on that the wheel has been used.
    QObject::connect(&peq, &TMyPEQAllpass::peqTypeMouseWheel,
                     [](Qt::KeyboardModifiers, int, QPoint, bool* handled) { *handled = true; });
    // An angle of -120 is one notch down, which would normally move a combo box to its next entry.
    QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivers the event before returning, so the checks can follow at once. The count of 1 is
    // still the one from the key press.
    QApplication::sendEvent(list, &wheel);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(peq.GetTypeValue(1), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PeqEditorTest, LanguageTextsReplaceListsAndButtonsAndKeepSelections) {
    // A choice other than the first entry, because refilling a list could otherwise fall back to 0
    // unnoticed.
    peq.SetTypeValue(3, 4);
    const QStringList german = {"Glocke", "Tiefen", "Hoehen", "Tiefpass", "Hochpass", "Allpass1", "Allpass2"};
    for (int i = 0; i < german.size(); ++i) peq.SetEqTypeString(i, german[i]);
    peq.SetBypassString("Aus");
    peq.ChangeLanguage();
    EXPECT_EQ(peq.TypeList(3)->currentIndex(), 4);
    EXPECT_EQ(peq.TypeList(3)->itemText(4), "Hochpass");
    // Still seven entries: the new texts take the place of the old ones and are not added after
    // them.
    EXPECT_EQ(peq.TypeList(0)->count(), 7);
    EXPECT_EQ(peq.BypassButton(6)->text(), "Aus");
}

TEST_F(PeqEditorTest, RowsFollowTheLayoutAndNumbersTakeTheHandleColours) {
    // u = (520 - 68) / 5 = 90; row height (240 - 15 - 16) / 7 = 29; row 6 at 15 + 6 * 29 + 8 = 197.
    EXPECT_EQ(peq.FreqEdit(6)->geometry().topLeft(), QPoint(40, 196));
    // Columns are u + 8 = 98 apart, so the fields start at 40, 138, 236 and 334. The list is 98
    // wide, and the button follows 6 pixels after it at 438 and ends at 514, 6 short of the width.
    EXPECT_EQ(peq.QEdit(6)->geometry().left(), 138);
    EXPECT_EQ(peq.GainEdit(6)->geometry().left(), 236);
    EXPECT_EQ(peq.TypeList(6)->geometry().left(), 334);
    EXPECT_EQ(peq.TypeList(6)->width(), 98);
    EXPECT_EQ(peq.BypassButton(6)->geometry().left(), 438);
    EXPECT_EQ(peq.BypassButton(6)->width(), 76);
    EXPECT_EQ(peq.NumberLabel(6)->geometry().topLeft(), QPoint(12, 197));
    EXPECT_TRUE(peq.FreqEdit(6)->isVisible());
    peq.SetChannelNumber(5);
    // With five rows the last visible one is row 4, so row 6 is hidden.
    EXPECT_FALSE(peq.FreqEdit(6)->isVisible());
    peq.SetChannelNumber(80);
    // Larger requests are held at 50 rows, which also makes row 20 available for the label check
    // below.
    EXPECT_EQ(peq.GetChannelNumber(), 50);
    // The colours the output page gives: its plot's handle colours. Rows that exist already take
    // them too.
    std::vector<QColor> handleColours;
    for (Colour c : kHandleColours) handleColours.push_back(ColourToQColor(c));
    // White is the number colour before any list has been given.
    EXPECT_EQ(peq.RowNumberColour(3), QColor(Qt::white));
    peq.SetRowNumberColours(handleColours);
    for (int row = 0; row < 14; ++row)
        EXPECT_EQ(peq.RowNumberColour(row), ColourToQColor(HandleColour(row))) << row;
    // The getter could return the new colour while a label kept its old one, so the style of two
    // labels is checked as well.
    EXPECT_TRUE(peq.NumberLabel(3)->styleSheet().contains(ColourToQColor(HandleColour(3)).name()));
    EXPECT_TRUE(peq.NumberLabel(20)->styleSheet().contains(ColourToQColor(HandleColour(20)).name()));
}

}  // namespace
}  // namespace tessaly
