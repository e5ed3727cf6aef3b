// The lock dialogs and the unit services on the real main window, with the simulated unit in
// process behind the link: what each one sends, and the unlock dialog's checks driven step by step
// through its timer handlers.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "link/link_session.h"
#include "model/commands.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "sim/sim_link.h"
#include "sim/sim_server.h"
#include "tests/support/answer_information.h"
#include "tests/support/wait_for.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/lock_dialogs.h"
#include "ui/dialogs/service_dialogs.h"
#include "ui/window/main_window.h"

using namespace tessaly;
using tessaly::test::AnswerInformation;

namespace {

// An upper limit, not a delay: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 5000;

// Gives each test a real main window whose link to the in-process unit is already open, but with
// the unit not yet read. Tests act on the dialogs, then compare the unit's snapshot with what they
// expected to be sent.
struct ServicesTest : ::testing::Test {
    sim::SharedUnit unit;
    std::unique_ptr<TfmMain> main;
    QStringList informationShown;
    QTimer dismiss;  // answers the modal message box like a user would

    void SetUp() override {
        main = std::make_unique<TfmMain>();
        main->CreateWindows();
        main->FormCreate();
        // Stopping the start timer, emptying the port list and clearing the address leave the
        // in-process port opened below as the window's one way to a unit.
        main->StartConnectTimer()->stop();
        main->Connection().SetPortSource([] { return QStringList{}; });
        main->Connection().SetUnitAddress({0, 0, 0, 0});
        // The opener must be in place before OpenSerial, which uses it to reach the simulated
        // unit. If opening fails, the ASSERT in SetUp keeps the test body from running.
        main->Session().SetPortOpener(sim::InProcessOpener(unit));
        ASSERT_TRUE(main->Session().OpenSerial(sim::kInProcessPort));
        main->show();
        AnswerInformation(dismiss, static_cast<TfmInformation*>(main->Windows().Find("fmInformation")),
                          informationShown);
    }
    void TearDown() override {
        // The timer stops first because it works on a window that belongs to main; the engine is
        // closed while main still exists.
        dismiss.stop();
        main->Session().CloseEngine();
        main.reset();
    }

    TfmLockPassWord& Unlock() { return *main->Windows().lockPassWord; }
    TfmLockSetup& Lock() { return *main->Windows().lockSetup; }
    TfmTest& Test() { return *main->Windows().test; }

    // Payloads of the last `count` frames with `code` the unit received, oldest first.
    std::vector<Bytes> LastPayloads(std::uint8_t code, std::size_t count) {
        std::vector<Bytes> out;
        const sim::SimState s = unit.Snapshot();
        // Walks from the newest frame back and inserts at the front, which turns the result round
        // to oldest first. The payload ends three bytes before the frame does, leaving out the
        // closing 10 03 and the byte after it. If fewer frames match, the result is shorter and
        // the caller's comparison fails.
        for (auto it = s.lastFrames.rbegin(); it != s.lastFrames.rend() && out.size() < count; ++it)
            if ((*it)[frame::kCodeAt] == code)
                out.insert(out.begin(), Bytes(it->begin() + frame::kPayloadAt, it->end() - 3));
        return out;
    }
};

// Gives the data of a command in the same form as LastPayloads, so the two can be compared
// directly.
Bytes Payload(const LCmd& cmd) {
    return cmd.GetData();
}

// Each row performs an action, waits for its frames by count, compares their payloads and may then
// check the window. The rows share one window and run in order, so a row has to leave the link
// open and its dialogs in a state the next can use.
TEST_F(ServicesTest, EachServiceSendsWhatTheUnitExpects) {
    const PresetImage defaults = PresetImage::Default();
    std::vector<Bytes> eqReset;
    // Counts down because the reset sends the highest band first, and the order of the frames is
    // compared too.
    for (int b = 6; b >= 0; --b)
        eqReset.push_back(Payload(CM_MCS_PEQ(1, 5, static_cast<std::uint8_t>(b),
                                             PeqBand{120, defaults.Band(5, b).freq, 25, 0}, false)));
    // The expected list is built with a command builder from the program itself, so two entries
    // are pinned to literal bytes. Numbers go low byte first: 120 is 0x78 0x00, 270 is 0x010E and
    // so 0x0E 0x01, and 31 is 0x1F 0x00.
    ASSERT_EQ(eqReset.front(), (Bytes{5, 6, 0x78, 0, 0x0E, 0x01, 25, 0, 0})) << "band 6 at 270";
    ASSERT_EQ(eqReset.back(), (Bytes{5, 0, 0x78, 0, 0x1F, 0x00, 25, 0, 0})) << "band 0 at 31";

    const struct {
        const char* what;
        std::function<void(ServicesTest&)> act;
        std::uint8_t code;
        std::vector<Bytes> payloads;
        std::function<void(ServicesTest&)> check;
    } rows[] = {
        {"Forget",
         [](ServicesTest& t) { t.main->SetWorkingStatus(1); },
         code::kWorkStatus,
         {{1}},
         [](ServicesTest& t) {
             EXPECT_EQ(t.main->UnitModel().workStatus(), 1);
             // The two menu entries have to move together: one is checked and the other is not.
             EXPECT_TRUE(t.main->findChild<QAction*>("Forget")->isChecked());
             EXPECT_FALSE(t.main->findChild<QAction*>("Memorize")->isChecked());
         }},
        {"1KHz from the sine list",
         [](ServicesTest& t) {
             t.main->TestToneClick();
             t.Test().cbSineFreq->setCurrentIndex(17);
             // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
             // user, so the test emits it to act as that user.
             emit t.Test().cbSineFreq->activated(17);
         },
         code::kWorkMode,
         {{3, 17}},
         [](ServicesTest& t) {
             EXPECT_EQ(t.Test().cbSineFreq->currentText(), "1KHz");
             EXPECT_TRUE(t.Test().rbSineWave->isChecked());
             EXPECT_EQ(t.main->UnitModel().toneMode(), 3);
         }},
        {"pink noise with item 5",
         [](ServicesTest& t) {
             // Changes the list without the activated signal, so the row's single frame comes from
             // the click on pink noise and carries index 5 along.
             t.Test().cbSineFreq->setCurrentIndex(5);
             t.Test().rbPinkNoise->click();
         },
         code::kWorkMode,
         {{1, 5}},
         [](ServicesTest& t) { t.Test().hide(); }},
        {"equaliser reset of Out2",
         [](ServicesTest& t) {
             t.main->SwitchPage(5);
             auto* confirm = static_cast<TfmPeqRst*>(t.main->Windows().Find("fmPeqRst"));
             // Sets the channel directly instead of going through the control that opens this
             // confirmation.
             confirm->channel = 5;
             confirm->btnOK->click();
         },
         code::kPeq,
         eqReset,
         {}},
        {"lock, typed in lower case",
         [](ServicesTest& t) {
             t.Lock().show();
             QTest::keyClicks(t.Lock().edName, "ab1c");
             t.Lock().btnOK->click();
             // Left running, it would close the link 100 ms later and the unlock row would have
             // nothing to send through.
             t.Lock().tmClose->stop();  // the disconnection has a test of its own
             t.Lock().hide();
         },
         code::kSetLock,
         {{'A', 'B', '1', 'C'}},
         {}},
        {"unlock, typed in lower case, short entry padded with zeros",
         [](ServicesTest& t) {
             t.Unlock().show();
             // The letter goes in as the text of an event with an unknown key. The box makes it a
             // capital, and it is sent as the single Latin-1 byte 0xC4, not as two UTF-8 bytes.
             // With "B" that fills two of the four places, and the other two are sent as 0.
             QTest::sendKeyEvent(QTest::Click, t.Unlock().edName, Qt::Key_unknown, QString::fromUtf8("ä"),
                                 Qt::NoModifier);
             QTest::keyClicks(t.Unlock().edName, "b");
             t.Unlock().btnOK->click();
             // Ends the checks for an answer before one of them can show a message, which the last
             // line of this test would report.
             t.Unlock().tmCheck->stop();
             t.Unlock().hide();
         },
         code::kPassSubmit,
         {{0, 0xC4, 'B', 0, 0}},
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Earlier rows may have used the same code, so the row counts from here and not from zero.
        const std::uint32_t before = unit.Snapshot().received[r.code];
        r.act(*this);
        WAIT_FOR(unit.Snapshot().received[r.code] == before + r.payloads.size(), kWaitMs);
        EXPECT_EQ(LastPayloads(r.code, r.payloads.size()), r.payloads);
        // Rows given {} hold an empty function, and calling that would throw.
        if (r.check) r.check(*this);
    }
    EXPECT_TRUE(informationShown.isEmpty());
}

TEST_F(ServicesTest, PasswordBoxesAreCappedAtFourCapitalsAndTheUnlockBoxShowsOnlyStars) {
    Lock().show();
    // Six keys are typed and the first four stay, as capitals, in place of the selected default
    // text.
    QTest::keyClicks(Lock().edName, "x9y8z7");
    EXPECT_EQ(Lock().edName->text(), "X9Y8");
    EXPECT_EQ(Lock().edName->echoMode(), QLineEdit::Normal);
    Lock().btnExit->click();
    EXPECT_FALSE(Lock().isVisible());

    Unlock().show();
    EXPECT_EQ(Unlock().edName->echoMode(), QLineEdit::Password);
    // The masking character comes from the style and may depend on the widget, so the box itself
    // is passed along.
    EXPECT_EQ(
        Unlock().edName->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, Unlock().edName),
        '*');
    EXPECT_EQ(Unlock().edName->displayText(), "");
    QTest::keyClicks(Unlock().edName, "4711");
    EXPECT_EQ(Unlock().edName->displayText(), "****");
    Unlock().hide();
}

// OK stays off while a box is empty: neither dialog sends a password nobody typed.
TEST_F(ServicesTest, EmptyBoxesSendNothing) {
    const sim::SimState before = unit.Snapshot();
    Lock().show();
    EXPECT_EQ(Lock().edName->text(), "0000");  // the default text of the setting, all selected
    EXPECT_EQ(Lock().edName->selectedText(), "0000");
    Lock().edName->clear();
    EXPECT_FALSE(Lock().btnOK->isEnabled());
    QTest::keyClick(Lock().edName, Qt::Key_Return);
    // A running tmClose would mean that Return had got round the disabled button and the command
    // was on its way.
    EXPECT_FALSE(Lock().tmClose->isActive());
    Lock().btnExit->click();

    Unlock().show();
    EXPECT_FALSE(Unlock().btnOK->isEnabled());
    QTest::keyClick(Unlock().edName, Qt::Key_Return);
    EXPECT_FALSE(Unlock().tmCheck->isActive());
    QTest::keyClicks(Unlock().edName, "1");
    // One character is enough to enable OK; short entries are padded when they are sent.
    EXPECT_TRUE(Unlock().btnOK->isEnabled());
    Unlock().hide();
    // A frame that should not come can't be waited for, so the test leaves time for one to arrive
    // before it compares the counts.
    QTest::qWait(100);
    const sim::SimState after = unit.Snapshot();
    EXPECT_EQ(after.received[code::kSetLock], before.received[code::kSetLock]);
    EXPECT_EQ(after.received[code::kPassSubmit], before.received[code::kPassSubmit]);
}

TEST_F(ServicesTest, WrongPasswordKeepsTheDialogAndTheNextOkCountsThirtyOneChecksAfresh) {
    QStringList messages;
    int cancelled = 0;
    // Replacing both hooks keeps the message box and the disconnection out of this test and lets
    // it count them instead.
    Unlock().showMessage = [&](const QString& m) { messages << m; };
    Unlock().onCancel = [&] { ++cancelled; };
    Unlock().show();
    QTest::keyClicks(Unlock().edName, "1234");
    QTest::keyClick(Unlock().edName, Qt::Key_Return);
    EXPECT_TRUE(Unlock().tmCheck->isActive());
    EXPECT_EQ(Unlock().tmCheck->interval(), 100);
    // The handler is called directly and no event loop runs in this test, so neither the real
    // timer nor a reply from the unit can add a check or change the result. That makes the counts
    // exact.
    for (int i = 0; i < 3; ++i) Unlock().tmCheckTimer();
    EXPECT_EQ(Unlock().Checks(), 3);

    // Stands in for the unit's refusal; the dialog reacts to it at the next check, not at once.
    Unlock().SetUnlockResult(TfmLockPassWord::kWrong);
    Unlock().tmCheckTimer();
    EXPECT_EQ(messages, QStringList{"Password Error!!"});
    EXPECT_TRUE(Unlock().isVisible());
    EXPECT_FALSE(Unlock().tmCheck->isActive());
    EXPECT_TRUE(Unlock().edName->text().isEmpty());

    QTest::keyClicks(Unlock().edName, "4711");
    Unlock().btnOK->click();
    // The three checks made before the refusal must not shorten the new attempt, and the old
    // result must not be taken for the answer to the new password.
    EXPECT_EQ(Unlock().Checks(), 0);
    EXPECT_EQ(Unlock().UnlockResult(), TfmLockPassWord::kWaiting);
    // Thirty checks without an answer keep waiting and the 31st gives up, which at 100 ms each is
    // about 3.1 seconds.
    for (int i = 1; i <= 30; ++i) {
        Unlock().tmCheckTimer();
        ASSERT_TRUE(Unlock().tmCheck->isActive()) << "check " << i;
    }
    EXPECT_EQ(cancelled, 0);
    Unlock().tmCheckTimer();
    EXPECT_EQ(Unlock().Checks(), 31);
    EXPECT_EQ(messages, (QStringList{"Password Error!!", "Check Time Out!"}));
    // Giving up calls onCancel once, and the refusal before it did not call it at all.
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(Unlock().isVisible());
    EXPECT_FALSE(Unlock().tmCheck->isActive());
}

TEST_F(ServicesTest, AcceptanceBetweenChecksIsActedOnAtTheNextAndReadingStartsAfterAnother100Ms) {
    Unlock().show();
    QTest::keyClicks(Unlock().edName, "4711");
    Unlock().btnOK->click();
    Unlock().tmCheckTimer();
    ASSERT_TRUE(Unlock().tmCheck->isActive());

    Unlock().SetUnlockResult(TfmLockPassWord::kAccepted);
    EXPECT_FALSE(Unlock().tmCmd->isActive()) << "nothing happens before the next check";
    Unlock().tmCheckTimer();
    EXPECT_TRUE(Unlock().tmCmd->isActive());
    EXPECT_EQ(Unlock().tmCmd->interval(), 100);
    // The dialog stays open during the pause and closes when tmCmdTimer starts the reading.
    EXPECT_TRUE(Unlock().isVisible());

    const std::uint32_t slotTables = unit.Snapshot().received[code::kSlotTable];
    // Called by hand instead of waiting for the timer; from here on the real link does the
    // reading.
    Unlock().tmCmdTimer();
    EXPECT_FALSE(Unlock().isVisible());
    WAIT_FOR(unit.Snapshot().received[code::kReadBlock] == kBlockCount, kWaitMs);
    // Exactly one more slot table request: a second start of the read-out during the wait would
    // show here.
    EXPECT_EQ(unit.Snapshot().received[code::kSlotTable], slotTables + 1);
}

TEST_F(ServicesTest, SettingTheLockDisconnects100MsAfterTheCommandWasQueued) {
    Lock().show();
    QTest::keyClicks(Lock().edName, "9876");
    Lock().btnOK->click();
    EXPECT_TRUE(Lock().tmClose->isActive());
    EXPECT_TRUE(Lock().tmClose->isSingleShot());
    EXPECT_EQ(Lock().tmClose->interval(), 100);
    // The link has to outlive the click, or the queued command would be cut off before it reached
    // the unit.
    EXPECT_TRUE(main->Session().HasEngine());
    // Here the real timer fires, as the wait runs the event loop.
    WAIT_FOR(!main->Session().HasEngine(), kWaitMs);
    EXPECT_FALSE(Lock().isVisible());
    const sim::SimState s = unit.Snapshot();
    EXPECT_TRUE(s.locked);
    EXPECT_EQ(s.password, (std::array<std::uint8_t, 4>{'9', '8', '7', '6'}));
}

// The link is open but the unit has not been read (as before the unlock): neither the factory
// default nor the lock opens its window; both say why.
TEST_F(ServicesTest, FactoryDefaultAndLockWithoutAReadUnitSayConnectFirstAndSendNothing) {
    const struct {
        const char* what;
        void (TfmMain::*click)();
        QWidget* window;
    } rows[] = {{"factory default", &TfmMain::FactoryDefaultClick, main->Windows().factory},
                {"lock", &TfmMain::LockClick, &Lock()}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared for each row, so the second can't pass on the message of the first.
        informationShown.clear();
        (main.get()->*r.click)();
        WAIT_FOR(!informationShown.isEmpty(), kWaitMs);
        EXPECT_EQ(informationShown, QStringList{"No device connected !!"});
        EXPECT_FALSE(r.window->isVisible());
    }
    // Leaves time for a frame sent by mistake to reach the unit before the counts are compared
    // with 0.
    QTest::qWait(100);
    EXPECT_EQ(unit.Snapshot().received[code::kFactoryDefault], 0u);
    EXPECT_EQ(unit.Snapshot().received[code::kSetLock], 0u);
}

TEST_F(ServicesTest, RefreshShowsTheModelsTestSignalWithoutSending) {
    const std::uint32_t before = unit.Snapshot().received[code::kWorkMode];
    // Writes to the image directly, past the model's setters, so that a frame seen afterwards
    // could come only from the refresh.
    main->UnitModel().image.SetU16(layout::kToneMode, 2);
    main->UnitModel().image.SetU16(layout::kToneFreq, 30);
    main->RefreshFromModel();
    // Mode 2 selects white noise, and list index 30 reads 20KHz. Setting these controls from the
    // model must not be taken for a user's choice and sent back to the unit.
    EXPECT_TRUE(Test().rbWhiteNoise->isChecked());
    EXPECT_EQ(Test().cbSineFreq->currentText(), "20KHz");
    QTest::qWait(100);
    EXPECT_EQ(unit.Snapshot().received[code::kWorkMode], before);
}

// With TESSALY_SCREENSHOTS=<folder>: the unlock dialog with a typed password, the lock dialog and
// the test signal window, in English and German.
TEST_F(ServicesTest, ScreenshotsOnRequest) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    // Language 2 is English and 3 is German; the German pictures get the suffix _de so they don't
    // overwrite the others.
    for (int language : {2, 3}) {
        main->SelectLanguage(language);
        const QString suffix = language == 2 ? "" : "_de";
        Unlock().show();
        QTest::qWait(50);
        EXPECT_TRUE(Unlock().grab().save(folder + "/unlock_dialog_empty" + suffix + ".png"));
        QTest::keyClicks(Unlock().edName, "47");
        QTest::qWait(50);  // the layout settles before the first paint, as on the screen
        EXPECT_TRUE(Unlock().grab().save(folder + "/unlock_dialog" + suffix + ".png"));
        Unlock().hide();
        Lock().show();
        QTest::keyClicks(Lock().edName, "2580");
        QTest::qWait(50);
        EXPECT_TRUE(Lock().grab().save(folder + "/lock_dialog" + suffix + ".png"));
        Lock().hide();
        main->TestToneClick();
        Test().cbSineFreq->setCurrentIndex(17);
        // Emitted by hand, because setting the index does not count as a user's choice.
        emit Test().cbSineFreq->activated(17);
        QTest::qWait(50);
        EXPECT_TRUE(Test().grab().save(folder + "/test_signal" + suffix + ".png"));
        Test().hide();
    }
    main->SelectLanguage(2);
}

}  // namespace
