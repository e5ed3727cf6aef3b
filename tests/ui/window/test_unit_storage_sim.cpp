// Keeping and moving the work against the simulated unit on a pseudo-terminal: preset files saved
// and opened, the whole unit uploaded, reset, downloaded and uploaded again, presets stored and
// recalled through their windows, and a unit that falls silent in the middle of an exchange.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

#include "link/frame.h"
#include "model/file_io.h"
#include "model/reply_handler.h"
#include "model/unit_control.h"
#include "protocol/codes.h"
#include "tests/support/online_editor.h"
#include "tests/support/random_program.h"
#include "tests/support/small_disk.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/preset_windows.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/text/localisation.h"
#include "ui/window/file_chooser.h"
#include "ui/window/recent_files.h"
#include "ui/window/unit_storage.h"

using namespace tessaly;

namespace {

constexpr int kExchangeWaitMs = 30000;

// Answers the file dialogs from a script: each call takes the next path, empty when none is left;
// each question about replacing a file is kept and takes the next answer, no when none is left.
struct ScriptedChooser : FileChooser {
    QStringList opens, saves, replaceAsked;
    QList<bool> replaceAnswers;
    QString OpenFileName(files::FileKind) override { return opens.isEmpty() ? QString() : opens.takeFirst(); }
    QString SaveFileName(files::FileKind) override { return saves.isEmpty() ? QString() : saves.takeFirst(); }
    bool ConfirmReplace(const QString& path) override {
        replaceAsked << path;
        return !replaceAnswers.isEmpty() && replaceAnswers.takeFirst();
    }
};

PresetImage StoredProgram(std::uint32_t seed) {
    PresetImage img = test::RandomProgram(seed);
    img.SetU8(layout::kStoredMark, 0xFF);
    return img;
}

PresetImage StoredProgram(std::uint32_t seed, const std::string& name) {
    PresetImage img = StoredProgram(seed);
    const std::string padded =
        (name + std::string(layout::kPresetNameLen, ' ')).substr(0, layout::kPresetNameLen);
    std::copy_n(padded.begin(), layout::kPresetNameLen,
                img.Field(layout::kPresetName, layout::kPresetNameLen).begin());
    return img;
}

// Counts how often a window is shown, however briefly.
struct ShowCounter : QObject {
    explicit ShowCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) ++count;
        return false;
    }
    int count = 0;
};

struct StorageTest : test::OnlineEditorTest {
    QTemporaryDir dir;
    ScriptedChooser* chooser = nullptr;
    QStringList screenshots;

    void Online(const sim::SimFaults& faults = {}, const std::function<void(sim::SimUnit&)>& prepare = {},
                unsigned readOutsBefore = 0) {
        if (main) {
            OpenEditor();
        } else {
            StartEditor(faults, prepare);
        }
        auto c = std::make_unique<ScriptedChooser>();
        chooser = c.get();
        main->Storage().SetFileChooser(std::move(c));
        ASSERT_NO_FATAL_FAILURE(WaitReadOut(readOutsBefore));
        WAIT_FOR(!Progress()->isVisible(), kOnlineWaitMs);
    }
    TfmProcess* Progress() { return main->Windows().process; }
    TfmNetwork* Scan() { return static_cast<TfmNetwork*>(main->Windows().Find("fmNetwork")); }
    QString Path(const char* name) const { return dir.filePath(name); }
    Bytes FileBytes(const char* name) const {
        return files::ReadFileStart(Path(name), 20000).value_or(Bytes{});
    }
    // Runs a handler that may wait in a modal window from the event loop, as a menu click does.
    static void Click(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }
    void Shot(QWidget* w, const QString& name) {
        const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
        if (!folder.isEmpty() && w->grab().save(folder + "/" + name + ".png")) screenshots << name;
    }
    // Counts each time the scan dialog comes back saying "Link Broken", and leaves it with Demo.
    int WatchLinkBroken(QTimer& watch) {
        auto* count = new int(0);
        QObject::connect(&watch, &QTimer::timeout, [this, count] {
            if (!Scan()->isVisible() || Scan()->lblScan->text() != "Link Broken") return;
            ++*count;
            Scan()->btnExit->click();
        });
        watch.start(20);
        linkBroken_.reset(count);
        return 0;
    }
    int LinkBrokenSeen() const { return linkBroken_ ? *linkBroken_ : 0; }

  private:
    std::unique_ptr<int> linkBroken_;
};

TEST_F(StorageTest, SavedPresetOpenedAgainPutsTheSameProgramIntoTheUnit) {
    ASSERT_NO_FATAL_FAILURE(Online());
    LUnitControl& model = main->UnitModel();
    // Opening a program through the model sends it; this one is then saved.
    const PresetImage saved = test::RandomProgram(7);
    ASSERT_TRUE(main->Storage().Exchanges().OpenPresetFile(files::BuildPresetFile(saved)));
    chooser->saves = {Path("live.PRS")};
    main->Storage().SaveClick();
    const Bytes file = FileBytes("live.prs");
    ASSERT_EQ(file.size(), 436u);
    EXPECT_EQ(file, files::BuildPresetFile(model.image));

    // Everything changes, in the model and the unit.
    const PresetImage other = test::RandomProgram(8);
    ASSERT_TRUE(main->Storage().Exchanges().OpenPresetFile(files::BuildPresetFile(other)));
    WAIT_FOR(std::equal(other.bytes().begin() + 2, other.bytes().begin() + 420,
                        unit.Snapshot().current.bytes().begin() + 2),
             kExchangeWaitMs);
    main->Windows().process->CloseWindow();

    chooser->opens = {Path("live.prs")};
    ShowCounter shows(Progress());
    Click([&] { main->Storage().OpenClick(); });
    WAIT_FOR(chooser->opens.isEmpty(), 2000);
    WAIT_FOR(shows.count == 1 && !Progress()->isVisible(), kExchangeWaitMs);
    // The window closes at the first level reply after the open; the unit may still be taking
    // the last commands then.
    WAIT_FOR(std::equal(file.begin() + 16, file.begin() + 434, unit.Snapshot().current.bytes().begin() + 2),
             kExchangeWaitMs);
    EXPECT_TRUE(std::equal(file.begin() + 16, file.begin() + 434, model.image.bytes().begin() + 2));
    EXPECT_TRUE(informationShown.isEmpty());

    // A damaged file changes nothing and says so.
    chooser->opens = {Path("live.prs")};
    QFile::resize(Path("live.prs"), 437);
    const auto before = unit.Snapshot().received;
    Click([&] { main->Storage().OpenClick(); });
    WAIT_FOR(!informationShown.isEmpty(), 5000);
    EXPECT_EQ(informationShown.first(), "Open File Error !!");
    EXPECT_EQ(unit.Snapshot().received[code::kPresetName], before[code::kPresetName]);
}

TEST_F(StorageTest, UploadFactoryResetDownloadAndUploadAgainGiveTheSameFile) {
    ASSERT_NO_FATAL_FAILURE(Online({.replyDelayMs = 2}, [](sim::SimUnit& u) {
        for (int k : {0, 4, 17, 29}) u.State().stored[k] = StoredProgram(100 + k);
        for (std::size_t i = 1; i < u.State().eepromHeader.size(); ++i)
            u.State().eepromHeader[i] = static_cast<std::uint8_t>(0xC0 + i);
    }));
    const sim::SimState original = unit.Snapshot();

    chooser->saves = {Path("first")};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Progress()->isVisible() && Progress()->ProgressBar->value() == 2 &&
            !screenshots.contains("upload"))
            Shot(Progress(), "upload");
    });
    watch.start(5);
    Click([&] { main->Storage().UploadClick(); });
    WAIT_FOR(QFile::exists(Path("first.unt")) && chooser->saves.isEmpty(), kExchangeWaitMs);
    const Bytes first = FileBytes("first.unt");
    ASSERT_EQ(first.size(), 13010u);

    unit.Edit([](sim::SimUnit& u) { u.HandleFrame(BuildFrame(CM_MCS_CMD(1, code::kFactoryDefault))); });
    ASSERT_FALSE(unit.Snapshot().SlotUsed(4));

    chooser->opens = {Path("first.unt")};
    bool disabledSeen = false;
    QObject::connect(&watch, &QTimer::timeout, [&] { disabledSeen |= !main->isEnabled(); });
    main->Storage().DownloadClick();
    WAIT_FOR(unit.Snapshot().restarts == original.restarts + 1, kExchangeWaitMs);
    WAIT_FOR(!main->Connection().Online(), 5000);
    EXPECT_TRUE(disabledSeen);
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(Progress()->isVisible());
    EXPECT_EQ(unit.Snapshot().received[code::kDownload], 4u * 9u);

    ASSERT_NO_FATAL_FAILURE(Online({}, {}, 1));
    chooser->saves = {Path("second.unt")};
    Click([&] { main->Storage().UploadClick(); });
    WAIT_FOR(QFile::exists(Path("second.unt")) && chooser->saves.isEmpty(), kExchangeWaitMs);
    EXPECT_EQ(FileBytes("second.unt"), first);
    EXPECT_TRUE(informationShown.isEmpty());
    // Both files are offered again under File > Open Recent, the newest first.
    const QStringList recent = main->Recent().Files(files::FileKind::Unit);
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(recent.first(), Path("second.unt"));
    EXPECT_TRUE(recent.contains(Path("first.unt")));
}

// A unit may hold a value that the editor's own Open and Download refuse: every save asks first.
TEST_F(StorageTest, SavesThatTheEditorCouldNotOpenAgainAskFirst) {
    ASSERT_NO_FATAL_FAILURE(Online({}, [](sim::SimUnit& u) {
        u.State().current.SetGate(1, {0, 0, 5, 0});  // gate hold 5 lies below the unit's range
        u.State().stored[2] = StoredProgram(3);
        u.State().stored[2].SetU16(layout::kWorkStatus, 3);  // never sent from a file: no question
        u.State().stored[6] = StoredProgram(7);
        u.State().stored[6].SetBand(5, 1, {120, 100, 40, 9});
    }));
    auto* check = main->findChild<TfmSaveCheck*>("fmSaveCheck");
    ASSERT_TRUE(check);
    QStringList asked;
    bool saveAnyway = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!check->isVisible()) return;
        asked << check->lbSaveCheck->text();
        (saveAnyway ? check->btnOK : check->btnCancel)->click();
    });
    answer.start(20);

    chooser->saves = {Path("hold")};
    main->Storage().SaveClick();
    EXPECT_EQ(asked, QStringList{"The file would hold a value the editor cannot open again. Save it anyway?\n"
                                 "inB.gate.hold = 5"});
    EXPECT_FALSE(QFile::exists(Path("hold.prs")));
    saveAnyway = true;
    main->Storage().SaveClick();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(FileBytes("hold.prs"), files::BuildPresetFile(main->UnitModel().image));

    saveAnyway = false;
    chooser->saves = {Path("unit")};
    Click([&] { main->Storage().UploadClick(); });
    WAIT_FOR(asked.size() == 3, kExchangeWaitMs);
    EXPECT_TRUE(asked.last().endsWith("\nU07 out2.peq2.type = 9"));
    EXPECT_EQ(chooser->saves.size(), 1);
    // The upload has ended once the levels are polled again.
    const unsigned levels = unit.Snapshot().received[code::kLevels];
    WAIT_FOR(unit.Snapshot().received[code::kLevels] > levels, kExchangeWaitMs);

    // Without the band, the working status alone saves without a question and opens again.
    unit.Edit([](sim::SimUnit& u) { u.State().stored[6] = StoredProgram(7); });
    Click([&] { main->Storage().UploadClick(); });
    WAIT_FOR(QFile::exists(Path("unit.unt")), kExchangeWaitMs);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_TRUE(files::ParseUnitFile(FileBytes("unit.unt")));
    EXPECT_TRUE(informationShown.isEmpty());
}

// The question before replacing a file names the file the save writes, not the name given;
// declining it, or a write that fails, brings the dialog back, so an upload is not lost.
TEST_F(StorageTest, SavesAskAboutTheFileTheyWriteAndOfferTheDialogAgainAfterAFailure) {
    ASSERT_NO_FATAL_FAILURE(Online({}, [](sim::SimUnit& u) { u.State().stored[3] = StoredProgram(4); }));
    const Bytes old = {'o', 'l', 'd'};
    for (const char* name : {"a.b.prs", "show.unt"}) ASSERT_TRUE(files::WriteFileAtomically(Path(name), old));

    chooser->saves = {Path("a.b")};
    main->Storage().SaveClick();
    EXPECT_EQ(chooser->replaceAsked, QStringList{Path("a.b.prs")});
    EXPECT_EQ(FileBytes("a.b.prs"), old);
    chooser->replaceAsked.clear();
    chooser->saves = {Path("a.b")};
    chooser->replaceAnswers = {true};
    main->Storage().SaveClick();
    EXPECT_EQ(chooser->replaceAsked, QStringList{Path("a.b.prs")});
    EXPECT_EQ(FileBytes("a.b.prs"), files::BuildPresetFile(main->UnitModel().image));

    // After an upload: a folder that does not exist, then a name whose file exists, declined,
    // then the same file under a name the dialog would not have asked about, accepted.
    chooser->replaceAsked.clear();
    chooser->saves = {Path("missing/first"), Path("show"), Path("show.unt.old")};
    chooser->replaceAnswers = {false, true};
    Click([&] { main->Storage().UploadClick(); });
    WAIT_FOR(chooser->saves.isEmpty() && FileBytes("show.unt") != old, kExchangeWaitMs);
    EXPECT_EQ(FileBytes("show.unt").size(), 13010u);
    EXPECT_EQ(chooser->replaceAsked, (QStringList{Path("show.unt"), Path("show.unt")}));
    EXPECT_EQ(informationShown,
              QStringList{"Save File Error !!\nfirst.unt: " + QString::fromLocal8Bit(std::strerror(ENOENT))});
    EXPECT_FALSE(QFile::exists(Path("show.unt.old")));
}

// On a full disk a save says why and keeps the file it would have replaced; the bytes of an upload
// can then go elsewhere.
TEST_F(StorageTest, ASaveOntoAFullDiskShowsTheReasonAndKeepsTheOldFile) {
    if (!test::OnSmallDisks()) return test::RunWithSmallDisks();
    TESSALY_SMALL_DISK(disk, Path("disk"), 32);
    ASSERT_NO_FATAL_FAILURE(Online({}, [](sim::SimUnit& u) { u.State().stored[3] = StoredProgram(4); }));
    const Bytes preset = files::BuildPresetFile(StoredProgram(9));
    std::array<std::uint8_t, kEepromHeaderSize> header{};
    std::array<std::uint8_t, kPresetSlots> used{};
    std::array<StoredPreset, kPresetSlots> stored{};
    used[0] = 1;
    stored[0] = {1, StoredProgram(1)};
    const Bytes backup = files::BuildUnitFile(header, used, stored);
    ASSERT_TRUE(files::WriteFileAtomically(disk.path + "/live.prs", preset));
    ASSERT_TRUE(files::WriteFileAtomically(disk.path + "/show.unt", backup));
    disk.Fill();
    const QString noRoom = "Save File Error !!\n%1: " + QString::fromLocal8Bit(std::strerror(ENOSPC));
    const auto onDisk = [&](const char* name) {
        return files::ReadFileStart(disk.path + "/" + name, 20000).value_or(Bytes{});
    };

    chooser->saves = {disk.path + "/live"};
    chooser->replaceAnswers = {true};
    main->Storage().SaveClick();
    EXPECT_EQ(informationShown, QStringList{noRoom.arg("live.prs")});
    EXPECT_EQ(onDisk("live.prs"), preset);

    informationShown.clear();
    chooser->saves = {disk.path + "/show", Path("show")};
    chooser->replaceAnswers = {true};
    Click([&] { main->Storage().UploadClick(); });
    WAIT_FOR(QFile::exists(Path("show.unt")), kExchangeWaitMs);
    EXPECT_EQ(informationShown, QStringList{noRoom.arg("show.unt")});
    EXPECT_EQ(onDisk("show.unt"), backup);
    EXPECT_EQ(FileBytes("show.unt").size(), files::kUnitFileSize);
}

TEST_F(StorageTest, UnitFallingSilentInTheMiddleOfADownloadBreaksTheLinkOnce) {
    // Each reply waits a little, so the download is still running when the unit falls silent, however
    // fast or slow the machine.
    ASSERT_NO_FATAL_FAILURE(Online({.replyDelayMs = 15}));
    std::array<std::uint8_t, kEepromHeaderSize> header{};
    std::array<std::uint8_t, kPresetSlots> used{};
    std::array<StoredPreset, kPresetSlots> stored{};
    for (int k : {2, 3, 9}) {
        used[k] = 1;
        stored[k] = {static_cast<std::uint8_t>(k + 1), StoredProgram(k)};
    }
    const Bytes file = files::BuildUnitFile(header, used, stored);
    ASSERT_TRUE(files::WriteFileAtomically(Path("show.unt"), file));

    QTimer linkWatch;
    WatchLinkBroken(linkWatch);
    QTimer silence;
    QObject::connect(&silence, &QTimer::timeout, [&] {
        if (unit.Snapshot().received[code::kDownload] < 3) return;
        unit.SetFaults({.silent = true});
        silence.stop();
    });
    silence.start(2);
    chooser->opens = {Path("show.unt")};
    main->Storage().DownloadClick();
    EXPECT_FALSE(main->isEnabled());
    WAIT_FOR(LinkBrokenSeen() >= 1, 120000);
    QTest::qWait(1500);
    EXPECT_EQ(LinkBrokenSeen(), 1);
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(Progress()->isVisible());
    EXPECT_FALSE(main->Storage().Exchanges().Downloading());
    EXPECT_EQ(FileBytes("show.unt"), file);
    EXPECT_LT(unit.Snapshot().received[code::kDownload], 27u);
    // The unit was reset when the download began and holds part of the file: the user is told so,
    // and how to make it whole again.
    WAIT_FOR(!informationShown.isEmpty(), 5000);
    EXPECT_EQ(informationShown,
              QStringList{"Download broken off !! The device was reset to its factory settings "
                          "and holds only part of the file. Connect again and download the "
                          "file once more."});
}

// Drives the preset windows as a user would: the list opens, a row is chosen, the name window
// takes a name and OK (or Cancel first, when asked).
struct PresetWindowsTest : StorageTest {
    void Choose(TfmPresetList* list, int row, const QString& name, bool cancelFirst, const char* shotPrefix) {
        TfmStoreName* nameWindow = main->Windows().storeName;
        auto* step = new int(0);
        stepper_.reset(step);
        QObject::disconnect(&driver_, nullptr, nullptr, nullptr);
        QObject::connect(&driver_, &QTimer::timeout, [=, this] {
            if (*step == 0 && list->isVisible()) {
                if (shotPrefix) Shot(list, QString(shotPrefix) + "_list");
                *step = 1;
                QTimer::singleShot(0, [=] { list->ChooseRow(row); });
            } else if (*step == 1 && nameWindow->isVisible()) {
                if (shotPrefix) Shot(nameWindow, QString(shotPrefix) + "_name");
                if (cancelFirst && !cancelled_) {
                    cancelled_ = true;
                    nameWindow->bnCancel->click();
                    listOpenAfterCancel_ = list->isVisible();
                    *step = 0;
                    return;
                }
                if (!name.isNull()) nameWindow->edName->setText(name);
                *step = 2;
                nameWindow->btnOK->click();
            }
        });
        driver_.start(20);
    }
    QTimer driver_;
    std::unique_ptr<int> stepper_;
    bool cancelled_ = false;
    bool listOpenAfterCancel_ = false;
};

TEST_F(PresetWindowsTest, StoreAndRecallThroughTheirWindows) {
    ASSERT_NO_FATAL_FAILURE(Online({}, [](sim::SimUnit& u) {
        u.State().stored[1] = StoredProgram(3);
        const std::string name = "Stage Left    ";
        std::copy_n(name.begin(), 14, u.State().stored[1].Field(layout::kPresetName, 14).begin());
    }));
    TfmPresetList* store = main->Windows().storeList;
    TfmPresetList* recall = main->Windows().recallList;
    // Names from the read-out are in both lists; F00 stays the default.
    EXPECT_EQ(store->RowCount(), 30);
    EXPECT_EQ(recall->RowCount(), 31);
    EXPECT_EQ(store->RowName(1), "Stage Left    ");
    EXPECT_EQ(recall->RowName(2), "Stage Left    ");
    EXPECT_EQ(recall->RowName(0), "Default Preset");
    // The progress window takes the read-out's reports after their handling; it still ends at the
    // last block with the read-out's text.
    EXPECT_EQ(Progress()->ProgressBar->maximum(), kProgramBlocks);
    EXPECT_EQ(Progress()->ProgressBar->value(), kProgramBlocks);
    EXPECT_EQ(Progress()->StatusText(), GetSidText("SID_UPLOAD_PARAMETER"));

    Choose(store, 4, "Live", true, "store");
    Click([&] { main->Storage().StoreClick(); });
    WAIT_FOR(unit.Snapshot().received[code::kStore] == 1, kExchangeWaitMs);
    WAIT_FOR(!Progress()->isVisible() && !store->isVisible(), kExchangeWaitMs);
    EXPECT_TRUE(listOpenAfterCancel_);
    EXPECT_EQ(store->windowTitle(), "Store Preset");
    EXPECT_EQ(unit.Snapshot().StoredName(4), "Live          ");
    EXPECT_EQ(unit.Snapshot().currentPreset, 5);
    EXPECT_EQ(store->RowName(4), "Live          ");
    EXPECT_EQ(recall->RowName(5), "Live          ");
    EXPECT_EQ(main->Storage().PresetNumberLabel()->text(), "U05");
    EXPECT_EQ(main->Storage().PresetNameLabel()->text(), "Live          ");
    Shot(main.get(), "main_after_store");

    Choose(recall, 0, QString(), false, "recall");
    Click([&] { main->Storage().RecallClick(); });
    WAIT_FOR(unit.Snapshot().received[code::kRecall] == 1, kExchangeWaitMs);
    WAIT_FOR(unit.Snapshot().received[code::kReadBlock] == 18 && !Progress()->isVisible(), kExchangeWaitMs);
    EXPECT_FALSE(main->Windows().storeName->edName->isEnabled());
    EXPECT_EQ(unit.Snapshot().lastFrames.size() > 0, true);
    EXPECT_EQ(main->Storage().PresetNumberLabel()->text(), "F00");
    EXPECT_EQ(main->Storage().PresetNameLabel()->text(), "Default Preset");
}

TEST_F(PresetWindowsTest, StoreAndRecallWithTheUnitSilentEndWithOneLinkBroken) {
    for (const bool storing : {true, false}) {
        SCOPED_TRACE(storing ? "store" : "recall");
        ASSERT_NO_FATAL_FAILURE(Online({}, {}, storing ? 0 : 1));
        unit.SetFaults({.silent = true});
        QTimer linkWatch;
        WatchLinkBroken(linkWatch);
        Choose(storing ? main->Windows().storeList : main->Windows().recallList, 3, "Quiet", false, nullptr);
        Click([&] { storing ? main->Storage().StoreClick() : main->Storage().RecallClick(); });
        WAIT_FOR(LinkBrokenSeen() >= 1, 60000);
        QTest::qWait(1500);
        EXPECT_EQ(LinkBrokenSeen(), 1);
        EXPECT_TRUE(main->isEnabled());
        EXPECT_FALSE(Progress()->isVisible());
        driver_.stop();
        unit.SetFaults({});
    }
}

// A store or download cut off by a lost link, or a store chosen while no unit was connected, is
// over: the next connection in the same window writes nothing into the unit.
TEST_F(PresetWindowsTest, ExchangeCutOffOrStartedOfflineWritesNothingAtTheNextConnection) {
    enum class Cut { StoreOffline, StoreLinkLost, DownloadLinkLost };
    const struct {
        const char* what;
        Cut cut;
        std::uint8_t unitPreset;  // what the unit's program came from, read at the next connection
    } rows[] = {
        {"store while offline, U07 current", Cut::StoreOffline, 7},
        {"store while offline, F00 current", Cut::StoreOffline, 0},
        {"link lost during a store, U02 current", Cut::StoreLinkLost, 2},
        {"link lost before the factory reset of a download was answered", Cut::DownloadLinkLost, 2},
    };
    std::array<std::uint8_t, kEepromHeaderSize> header{};
    for (std::size_t i = 0; i < header.size(); ++i) header[i] = static_cast<std::uint8_t>(0xC0 + i);
    std::array<std::uint8_t, kPresetSlots> used{};
    std::array<StoredPreset, kPresetSlots> stored{};
    used[4] = 1;
    stored[4] = {5, StoredProgram(50, "FromFile")};
    ASSERT_TRUE(files::WriteFileAtomically(Path("cut.unt"), files::BuildUnitFile(header, used, stored)));

    unsigned readOuts = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        unit.Edit([&](sim::SimUnit& u) {
            u.State().stored[1] = StoredProgram(21, "Hall");
            u.State().stored[6] = StoredProgram(27, "Seven");
            u.State().currentPreset = r.unitPreset;
        });
        ASSERT_NO_FATAL_FAILURE(Online({}, {}, readOuts++));
        const sim::SimState before = unit.Snapshot();
        TfmPresetList* store = main->Windows().storeList;
        QTimer linkWatch;
        if (r.cut == Cut::StoreOffline) {
            main->Connection().LinkButtonClick();  // the link goes 300 ms later
            WAIT_FOR(!main->Session().HasEngine(), kExchangeWaitMs);
        } else {
            unit.SetFaults({.silent = true});
            WatchLinkBroken(linkWatch);
        }
        if (r.cut == Cut::DownloadLinkLost) {
            chooser->opens = {Path("cut.unt")};
            main->Storage().DownloadClick();
        } else {
            Choose(store, 4, "Ghost", false, nullptr);
            Click([&] { main->Storage().StoreClick(); });
            WAIT_FOR(!store->isVisible() && store->RowName(4) == "Ghost         ", kExchangeWaitMs);
            // Without a unit the name still goes into both lists.
            EXPECT_EQ(main->Windows().recallList->RowName(5), "Ghost         ");
        }
        if (r.cut != Cut::StoreOffline) {
            WAIT_FOR(LinkBrokenSeen() >= 1, 60000);
            linkWatch.stop();
            unit.SetFaults({});
        }
        driver_.stop();

        main->Connection().LinkButtonClick();  // returns when the scan has found the unit again
        ASSERT_NO_FATAL_FAILURE(WaitReadOut(readOuts++));
        // Past the acknowledgements that follow the read-out.
        const std::uint32_t levels = unit.Snapshot().received[code::kLevels];
        WAIT_FOR(unit.Snapshot().received[code::kLevels] >= levels + 3, kExchangeWaitMs);
        const sim::SimState after = unit.Snapshot();
        EXPECT_EQ(after.received[code::kStore], before.received[code::kStore]);
        EXPECT_EQ(after.received[code::kWriteEeprom], before.received[code::kWriteEeprom]);
        EXPECT_EQ(after.received[code::kDownload], before.received[code::kDownload]);
        EXPECT_TRUE(after.stored == before.stored);
        EXPECT_EQ(after.eepromHeader, before.eepromHeader);
        EXPECT_EQ(after.currentPreset, r.unitPreset);
        EXPECT_EQ(main->Storage().PresetNumberLabel()->text(),
                  QString::asprintf(r.unitPreset ? "U%02d" : "F%02d", r.unitPreset));
    }
}

}  // namespace
