// The panel lock and the factory default end to end: the editor scans, finds the simulated unit on
// a pseudo-terminal, and talks to it as the user's answers in the dialogs decide.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "link/link_session.h"
#include "model/unit_control.h"
#include "model/value_encoding.h"
#include "protocol/codes.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/lock_dialogs.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/dialogs/service_dialogs.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

// The array reference of size 5 lets the compiler accept a literal of exactly four characters; the
// closing zero is left out. "4711" gives 0x34, 0x37, 0x31, 0x31.
std::array<std::uint8_t, 4> Password(const char (&text)[5]) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
            static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// Runs the editor against a simulated unit that can start out locked. A test calls StartLocked,
// then Answer for each password it types, and reads the outcome from the widgets, from
// informationShown and from the unit's counts of received frames.
struct LockTest : test::OnlineEditorTest {
    QPushButton* LinkButton() { return main->findChild<QPushButton*>("rzbMenuLink"); }
    QLabel* Status() { return main->findChild<QLabel*>("lbShowIp"); }
    TfmLockPassWord* Unlock() { return main->Windows().lockPassWord; }
    // The cast is unchecked, so the window registered under this name has to be a TfmNetwork.
    TfmNetwork* Scan() { return static_cast<TfmNetwork*>(main->Windows().Find("fmNetwork")); }

    // The password goes into the unit as given, while the password boxes turn letters into
    // capitals, so letters must be passed in capitals here. The program bytes get i * 5 + 1 cut to
    // eight bits: byte 2 becomes 11, and byte 51 reaches 256 and wraps to 0.
    void StartLocked(const char (&password)[5], const sim::SimFaults& faults = {}) {
        StartEditor(faults, [&](sim::SimUnit& u) {
            u.State().password = Password(password);
            u.State().locked = true;
            // A program unlike the default one, so a read-out that did not happen shows.
            for (std::size_t i = 2; i < layout::kImageSize; ++i)
                u.State().current.SetU8(i, static_cast<std::uint8_t>(i * 5 + 1));
        });
    }

    // Waits for the unlock dialog, types the password and presses Enter.
    void Answer(const QString& password) {
        // Waits for an empty box as well, because after a wrong password the dialog stays open and
        // is cleared only when the refusal is handled; typing earlier would add to the old text. A
        // failed wait returns from Answer alone, and the calling test goes on.
        WAIT_FOR(Unlock()->isVisible() && Unlock()->edName->text().isEmpty(), kOnlineWaitMs);
        QTest::keyClicks(Unlock()->edName, password);
        QTest::keyClick(Unlock()->edName, Qt::Key_Return);
    }

    // Counts are totals for the unit's whole run, so a second read-out shows as twice kBlockCount.
    std::uint32_t Received(std::uint8_t code) { return unit.Snapshot().received[code]; }
};

TEST_F(LockTest, LockedUnitAsksForItsPasswordAndIsReadOnlyOnceUnlocked) {
    StartLocked("4711");
    WAIT_FOR(Unlock()->isVisible(), kOnlineWaitMs);
    EXPECT_EQ(Unlock()->windowTitle(), "UnLock Setting");
    EXPECT_EQ(LinkButton()->text(), "Locked");
    EXPECT_FALSE(LinkButton()->isChecked());
    EXPECT_EQ(Status()->text(), "Locked: password needed");
    // Switching the language while the unit waits for its password shows that the lock state is
    // translated again, not just the text set at the start. Here 3 is German and 2 is English.
    main->SelectLanguage(3);
    EXPECT_EQ(LinkButton()->text(), "Gesperrt");
    EXPECT_EQ(Status()->text(), QString::fromUtf8("Gesperrt: Passwort nötig"));
    main->SelectLanguage(2);
    EXPECT_EQ(LinkButton()->text(), "Locked");

    // Nothing the user does reaches a unit that has not been read.
    main->UnitModel().SetGain(5, 100);
    main->SetWorkingStatus(1);
    Answer("1234");
    WAIT_FOR(informationShown.contains("Password Error!!"), kOnlineWaitMs);
    EXPECT_TRUE(Unlock()->isVisible());
    // Checked after the unit has answered the wrong password. By then frames have gone both ways
    // since the two edits, so the zeros are not merely the result of looking too early.
    EXPECT_EQ(Received(code::kGain), 0u);
    EXPECT_EQ(Received(code::kWorkStatus), 0u);
    EXPECT_EQ(Received(code::kSlotTable), 0u);

    Answer("4711");
    // Waits for the exact number of blocks: a read-out that stops early or asks for more blocks
    // ends in a time-out here.
    WAIT_FOR(Received(code::kReadBlock) == kBlockCount, kOnlineWaitMs);
    WAIT_FOR(LinkButton()->text() == "OnLine", kOnlineWaitMs);
    EXPECT_TRUE(LinkButton()->isChecked());
    EXPECT_EQ(Status()->text(), unit.PtyPath());
    EXPECT_FALSE(Unlock()->isVisible());
    // The unit was filled with a pattern unlike the default program, so equality means that the
    // read-out really filled the model.
    EXPECT_TRUE(DifferingBytes().empty());
    EXPECT_FALSE(unit.Snapshot().locked);
    EXPECT_EQ(informationShown, QStringList{"Password Error!!"});

    // Read: edits go through now.
    main->UnitModel().SetGain(5, 100);
    // This is the first gain frame the unit gets: the same edit made before the unlock left the
    // count at 0.
    WAIT_FOR(Received(code::kGain) == 1, kOnlineWaitMs);
}

TEST_F(LockTest, UnitSilentAfterTheAnswerGivesCheckTimeOutAndDisconnects) {
    StartLocked("4711");
    WAIT_FOR(Unlock()->isVisible(), kOnlineWaitMs);
    // The link gives up first and brings back the scan dialog; leave it as a user would.
    QTimer leaveScan;
    // The test body is held in its waits when the scan dialog comes up, so a repeating timer has
    // to press its exit button from the event loop.
    QObject::connect(&leaveScan, &QTimer::timeout, [&] {
        if (Scan()->isVisible() && Scan()->btnExit->isEnabled()) Scan()->btnExit->click();
    });
    leaveScan.start(20);
    // The unit falls silent only now, since it had to answer the scan and the lock query for the
    // dialog to appear at all.
    unit.SetFaults({.silent = true});
    Answer("4711");
    WAIT_FOR(informationShown.contains("Check Time Out!"), kOnlineWaitMs);
    WAIT_FOR(!Unlock()->isVisible(), kOnlineWaitMs);
    // Giving up on the answer must also take the link down, leaving neither an engine nor an
    // online state behind.
    EXPECT_FALSE(main->Session().HasEngine());
    EXPECT_FALSE(main->Connection().Online());
    EXPECT_EQ(LinkButton()->text(), "OffLine");
    EXPECT_EQ(Received(code::kSlotTable), 0u);
}

TEST_F(LockTest, CancelDisconnectsAndLeavesTheUnitUnread) {
    StartLocked("4711");
    WAIT_FOR(Unlock()->isVisible(), kOnlineWaitMs);
    Unlock()->bnCancel->click();
    // No wait is needed: click() runs its handlers before it returns, so the disconnection has to
    // be complete here.
    EXPECT_FALSE(main->Session().HasEngine());
    EXPECT_EQ(LinkButton()->text(), "OffLine");
    EXPECT_EQ(Status()->text(), "Disconnected");
    EXPECT_EQ(Received(code::kPassSubmit), 0u);
    EXPECT_EQ(Received(code::kSlotTable), 0u);
}

TEST_F(LockTest, SettingALockThenReconnectingAsksForTheNewPassword) {
    StartEditor();
    WaitReadOut();
    // The lock window opens only for a unit that has been read; before that LockClick shows a
    // message instead.
    WAIT_FOR(main->Connection().Ready(), kOnlineWaitMs);
    main->LockClick();
    auto* lock = main->Windows().lockSetup;
    // The box opens with its default text selected, so the typed characters replace it.
    QTest::keyClicks(lock->edName, "ab12");
    lock->btnOK->click();
    // The dialog sends the new password first and drops the link from a timer a moment later,
    // hence the wait.
    WAIT_FOR(!main->Session().HasEngine(), kOnlineWaitMs);
    EXPECT_EQ(LinkButton()->text(), "OffLine");
    EXPECT_TRUE(unit.Snapshot().locked);
    // Typed in lower case, stored in capitals.
    EXPECT_EQ(unit.Snapshot().password, Password("AB12"));

    LinkButton()->click();  // returns when the scan has found the unit again
    WAIT_FOR(Unlock()->isVisible(), kOnlineWaitMs);
    Answer("ab12");
    // The first connection accounts for one kBlockCount; reaching two means that the unit was read
    // in full again after the unlock.
    WAIT_FOR(Received(code::kReadBlock) == 2 * kBlockCount, kOnlineWaitMs);
    WAIT_FOR(LinkButton()->text() == "OnLine", kOnlineWaitMs);
    EXPECT_TRUE(DifferingBytes().empty());
    EXPECT_TRUE(informationShown.isEmpty());
}

TEST_F(LockTest, FactoryDefaultLeavesTheEditorShowingTheUnitsFactoryProgram) {
    StartEditor({}, [](sim::SimUnit& u) {
        // Another pattern unlike the factory program: byte 2 becomes 13, and byte 83 reaches 256
        // and wraps to 0.
        for (std::size_t i = 2; i < layout::kImageSize; ++i)
            u.State().current.SetU8(i, static_cast<std::uint8_t>(i * 3 + 7));
        // Preset 5 and the mark in slot index 4 are there to be wiped: the checks at the end
        // expect a current preset of 0 and slotUsed[4] equal to 0.
        u.State().currentPreset = 5;
        u.State().stored[4].SetU8(layout::kStoredMark, 0xFF);
    });
    WaitReadOut();
    WAIT_FOR(main->Connection().Ready(), kOnlineWaitMs);
    EXPECT_EQ(main->Replies().currentPreset, 5);
    // The screen shows the unit's factory program once the factory default has read it back.
    auto* gainOut2 = main->findChild<QLineEdit*>("cvdGainBackupOut2");
    ASSERT_NE(gainOut2, nullptr);
    // A fresh model without a session holds the default program, which gives the expected text
    // without writing a number here. Channel 5 is Out2, the channel whose edit box is compared.
    const QString factoryGain = QString::fromStdString(GainText(LUnitControl(nullptr).gain(5)));
    // Makes sure that the box shows something else beforehand; otherwise the comparison at the end
    // would pass even if the screen were never refreshed.
    EXPECT_NE(gainOut2->text(), factoryGain);

    main->FactoryDefaultClick();
    auto* factory = main->Windows().factory;
    ASSERT_TRUE(factory->isVisible());
    EXPECT_EQ(factory->lbMessage->text(), "Really reset to Factory Default?");
    factory->btnOK->click();
    // One kBlockCount comes from connecting and the second from the read-out that follows the
    // factory default.
    WAIT_FOR(Received(code::kReadBlock) == 2 * kBlockCount, kOnlineWaitMs);
    WAIT_FOR(!main->Windows().process->isVisible(), kOnlineWaitMs);

    EXPECT_EQ(Received(code::kFactoryDefault), 1u);
    EXPECT_TRUE(DifferingBytes().empty());
    const PresetImage factoryProgram = unit.Snapshot().current;
    // Compares from byte 2 on, the same range that the pattern above has overwritten.
    EXPECT_TRUE(std::equal(factoryProgram.bytes().begin() + 2, factoryProgram.bytes().end(),
                           PresetImage::Default().bytes().begin() + 2));
    EXPECT_EQ(main->Replies().currentPreset, 0);
    EXPECT_EQ(gainOut2->text(), factoryGain);
    EXPECT_EQ(main->UnitModel().slotUsed[4], 0);
    EXPECT_EQ(LinkButton()->text(), "OnLine");
}

// Whatever is typed, sent or refused, the password stays out of the traffic log, the settings and
// everything written to stderr, with every logging category of the editor on.
TEST_F(LockTest, PasswordsReachNeitherTheTrafficLogNorTheSettingsNorStderr) {
    QTemporaryDir settingsDir;
    ASSERT_TRUE(settingsDir.isValid());
    // Sends settings of both formats and both scopes into the temporary folder, so the search
    // below finds whatever the editor saves and the user's own settings stay untouched. It comes
    // before the editor starts because setPath has no effect on QSettings objects that already
    // exist.
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope s : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(f, s, settingsDir.path());
    QTemporaryDir errDir;
    const QString errPath = errDir.filePath("stderr.txt");
    // Flushed before the switch, so text buffered earlier goes to the old stderr and not into the
    // searched file.
    std::fflush(stderr);
    const int savedErr = dup(STDERR_FILENO);
    const int errFile = open(QFile::encodeName(errPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errFile, 0);
    // Redirecting the descriptor itself catches everything the process writes to stderr, whether
    // through Qt, stdio or a direct write.
    dup2(errFile, STDERR_FILENO);
    close(errFile);
    QLoggingCategory::setFilterRules(QStringLiteral("tessaly.*=true"));

    QStringList traffic;
    StartLocked("XQ7Z");
    // Connected before the first answer is typed, so that the frames carrying passwords are among
    // the collected lines.
    QObject::connect(main.get(), &TfmMain::trafficLine, [&](const QString& line) { traffic << line; });
    // Differs from the right password in its last letter alone. A refused password must stay out
    // of the logs just as an accepted one must.
    Answer("xq7a");
    WAIT_FOR(informationShown.contains("Password Error!!"), kOnlineWaitMs);
    Answer("xq7z");
    WAIT_FOR(main->Connection().Ready(), kOnlineWaitMs);
    main->LockClick();
    QTest::keyClicks(main->Windows().lockSetup->edName, "wv5u");
    main->Windows().lockSetup->btnOK->click();
    WAIT_FOR(!main->Session().HasEngine(), kOnlineWaitMs);
    // Without this the search could pass simply because the new password never got as far as the
    // unit.
    ASSERT_EQ(unit.Snapshot().password, Password("WV5U"));

    QLoggingCategory::setFilterRules(QString());
    // Flushed again before stderr is put back, so the last buffered output still lands in the
    // file.
    std::fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);

    QFile err(errPath);
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    // The search goes over one text for stderr, one for each settings file and one for each
    // traffic line.
    QStringList places = {QString::fromLatin1(err.readAll())};
    QDirIterator files(settingsDir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly)) places << QString::fromLatin1(f.readAll());
    }
    places << traffic;
    for (const char* password : {"XQ7A", "XQ7Z", "WV5U"}) {
        const QByteArray text(password);
        // Matches the way the traffic lines write bytes, in capitals with spaces between: "XQ7Z"
        // becomes "58 51 37 5A". The plain text is compared without regard to case, which also
        // covers the password as it was typed.
        const QString hex = QString::fromLatin1(text.toHex(' ').toUpper());
        for (const QString& place : places) {
            EXPECT_FALSE(place.contains(QLatin1String(text), Qt::CaseInsensitive)) << password;
            EXPECT_FALSE(place.contains(hex)) << password << " in " << place.left(200).toStdString();
        }
    }
    // The frames that carried them were logged, masked.
    EXPECT_EQ(traffic.filter("COM W 10 02 00 01 06 2D 00 ** ** ** ** 10 03 **").size(), 2);
    // The two frames counted above are the answers xq7a and xq7z; this one sets the lock to wv5u.
    // Masked are the four password bytes and also the byte after 10 03.
    EXPECT_EQ(traffic.filter("COM W 10 02 00 01 05 2F ** ** ** ** 10 03 **").size(), 1);
}

// With TESSALY_SCREENSHOTS=<folder>: the main window with a locked unit waiting for its password,
// and the unlock dialog over it.
TEST_F(LockTest, ScreenshotsOnRequest) {
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    StartLocked("4711");
    WAIT_FOR(Unlock()->isVisible(), kOnlineWaitMs);
    QTest::keyClicks(Unlock()->edName, "47");
    // Gives the event loop time to lay out and paint before the pictures are taken.
    QTest::qWait(100);
    // save() gives false when the file can't be written, so a folder that does not exist fails the
    // test.
    EXPECT_TRUE(main->grab().save(folder + "/main_locked.png"));
    EXPECT_TRUE(Unlock()->grab().save(folder + "/unlock_over_main.png"));
}

}  // namespace
