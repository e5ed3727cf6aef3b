// Keyboard and mouse habits in the real main window, online with the simulated unit: typed values
// in the value fields, the wheel and the default on the faders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <functional>

#include "model/unit_control.h"
#include "protocol/codes.h"
#include "tests/support/online_editor.h"
#include "ui/pages/value_entry.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

constexpr int kGainPage = 10;
constexpr int kOut1Page = 4;

struct HabitsSimTest : test::OnlineEditorTest {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartEditor());
        ASSERT_NO_FATAL_FAILURE(WaitReadOut());
    }

    template <class T>
    T* Find(const QString& name) {
        T* t = main->findChild<T*>(name);
        EXPECT_NE(t, nullptr) << name.toStdString();
        return t;
    }

    std::uint32_t Received(std::uint8_t code) { return unit.Snapshot().received[code]; }
    // The unit's count of every edit command (compressor .. input source), polls left out.
    std::vector<std::uint32_t> EditsReceived() {
        const auto r = unit.Snapshot().received;
        return {r.begin() + code::kComp, r.begin() + code::kInputSource + 1};
    }

    // Opens the field by a double-click, types `text` key by key and ends with `end`.
    void TypeInto(QLineEdit* box, const QString& text, Qt::Key end = Qt::Key_Return) {
        QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QTest::keyClicks(box, text);
        QTest::keyClick(box, end);
    }
};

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
        std::function<int(const LUnitControl&)> held;
        int expected;
        std::uint8_t code;
        const char* shown;  // the field afterwards
    };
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
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.box) + " <- " + r.typed);
        main->SwitchPage(r.page);
        if (r.page == kOut1Page) Find<QPushButton>("rzbEq3Out1")->click();
        QTest::qWait(300);  // the band's own send, if any, is out of the way
        auto* box = Find<QLineEdit>(r.box);
        ASSERT_TRUE(box);
        const std::uint32_t sent = Received(r.code);
        const std::size_t steps = main->UnitModel().History().UndoCount();
        TypeInto(box, r.typed);
        EXPECT_FALSE(ValueEntry::Of(box)->Editing());
        EXPECT_TRUE(box->isReadOnly());
        // A band's edit waits for the curve's tick, as a slider's does.
        WAIT_FOR(Received(r.code) == sent + 1, kOnlineWaitMs);
        QTest::qWait(200);
        EXPECT_EQ(r.held(main->UnitModel()), r.expected);
        EXPECT_EQ(Received(r.code), sent + 1);
        EXPECT_EQ(main->UnitModel().History().UndoCount(), steps + 1);
        EXPECT_TRUE(DifferingBytes().empty());
        if (r.shown) {
            EXPECT_EQ(box->text(), QString(r.shown));
        }
    }
}

TEST_F(HabitsSimTest, AnEntryOutsideTheRangeIsRefusedAndEscapeCancels) {
    struct Row {
        int page;
        const char* box;
        const char* typed;
        const char* rangeEnd;  // the refusal names the range
    };
    const std::vector<Row> rows = {
        {kGainPage, "cvdGainBackupInA", "+12.1", "+12.0dB"},
        {kGainPage, "cvdGainBackupOut2", "-61 dB", "-60.0dB"},
        {kGainPage, "cvdGainBackupInD", "3 kHz", "+12.0dB"},  // no level
        {kOut1Page, "cvdLowCutFreqOut1", "25k", "Hz"},
        {kOut1Page, "cvdEqGainOut1", "+12.5", "+12.0dB"},
    };
    main->SwitchPage(kOut1Page);
    Find<QPushButton>("rzbEq3Out1")->click();
    QTest::qWait(300);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.box) + " <- " + r.typed);
        main->SwitchPage(r.page);
        auto* box = Find<QLineEdit>(r.box);
        ASSERT_TRUE(box);
        const QString before = box->text();
        const PresetImage image = main->UnitModel().image;
        const auto received = EditsReceived();
        TypeInto(box, r.typed);
        ValueEntry* entry = ValueEntry::Of(box);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->Editing());
        EXPECT_TRUE(entry->Refusal().contains(r.rangeEnd)) << entry->Refusal().toStdString();
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_FALSE(entry->Editing());
        EXPECT_EQ(box->text(), before);
        QTest::qWait(200);
        EXPECT_EQ(main->UnitModel().image, image);
        EXPECT_EQ(EditsReceived(), received);
    }
    // Escape before Enter: nothing taken.
    main->SwitchPage(kGainPage);
    auto* box = Find<QLineEdit>("cvdGainBackupInA");
    const auto received = EditsReceived();
    TypeInto(box, "-10", Qt::Key_Escape);
    EXPECT_EQ(box->text(), QString("+0.0dB"));
    EXPECT_EQ(main->UnitModel().gain(0), 280);
    QTest::qWait(200);
    EXPECT_EQ(EditsReceived(), received);
}

}  // namespace
