#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "curves/response_plot.h"
#include "model/unit_control.h"
#include "model/unit_files.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/name_dialogs.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/dialogs/traffic_windows.h"
#include "ui/pages/dynamics_pages.h"
#include "ui/pages/matrix_page.h"
#include "ui/text/localisation.h"
#include "ui/window/application.h"
#include "ui/window/file_chooser.h"
#include "ui/window/main_window.h"
#include "ui/window/recent_files.h"
#include "ui/window/single_instance.h"
#include "ui/window/status_bar.h"
#include "ui/window/unit_storage.h"

using namespace tessaly;

namespace {
struct MainWindowTest : ::testing::Test {
    std::unique_ptr<TfmMain> main;
    void SetUp() override {
        main = std::make_unique<TfmMain>();
        main->CreateWindows();
        main->FormCreate();
        main->StartConnectTimer()->stop();  // only the scan test lets the scan open
        main->Connection().SetPortSource([] { return QStringList{}; });
        main->Connection().SetUnitAddress({0, 0, 0, 0});
        main->show();
    }
};
}  // namespace

TEST_F(MainWindowTest, StartsWithCaptionFieldsAndHiddenWindowsInOrder) {
    EXPECT_EQ(main->windowTitle(), "the Orvane Tessaly Editor V1.01");
    EXPECT_EQ(main->findChild<QLabel*>("lbShowIdNumber")->text(), "ID : 1");
    EXPECT_EQ(main->DeviceId(), 1);
    EXPECT_EQ(main->CurrentPage(), 10);
    EXPECT_FALSE(main->MayClose());
    EXPECT_FALSE(main->UpdatingScreen());

    const QStringList expected = {
        "fmHidData",      "fmPeqRst",    "fmAbout",        "fmRs232Code",   "fmRs232CodeEnglish",
        "fmLockPassWord", "fmLockSetup", "fmNetwork",      "fmProcess",     "fmInformation",
        "fmExit",         "fmMemo",      "fmRecallPreset", "fmChannelName", "fmStorePreset",
        "fmFactory",      "fmTest",      "fmLinkSel",      "fmChNameList",  "fmStoreName",
        "fmNetworkSetup", "fmCopy"};
    QStringList created;
    for (const auto& w : main->Windows().all) {
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
        created << w->objectName();
    }
    EXPECT_EQ(created, expected);

    // The Gain page is shown and its button is down.
    EXPECT_TRUE(main->findChild<QGroupBox*>("rzgFftGain")->isVisible());
    EXPECT_TRUE(main->findChild<QGroupBox*>("rzgParamGain")->isVisible());
    EXPECT_TRUE(main->findChild<QPushButton*>("rzbMenuGain")->isChecked());
}

TEST_F(MainWindowTest, ModelStartsWithTheDefaultImage) {
    EXPECT_EQ(main->UnitModel().image.bytes(), PresetImage::Default().bytes());
}

TEST_F(MainWindowTest, ScanOpensAfterStartDelayAndDemoLeavesTheEditorUsable) {
    main->StartConnectTimer()->start();
    EXPECT_TRUE(main->StartConnectTimer()->isSingleShot());
    EXPECT_EQ(main->StartConnectTimer()->interval(), 300);
    auto* scan = static_cast<TfmNetwork*>(main->Windows().Find("fmNetwork"));
    ASSERT_TRUE(scan);
    QString status;
    bool buttonsEnabled = false;
    bool linkButtonWhileScanning = true;
    // The scan dialog is modal: look at it and press Demo from inside its own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!scan->isVisible() || !scan->btnExit->isEnabled()) return;
        status = scan->lblScan->text();
        buttonsEnabled = scan->btnOK->isEnabled();
        linkButtonWhileScanning = main->findChild<QPushButton*>("rzbMenuLink")->isEnabled();
        poll.stop();
        QTest::mouseClick(scan->btnExit, Qt::LeftButton);
    });
    poll.start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(status, "No Device found.");
    EXPECT_TRUE(buttonsEnabled);
    EXPECT_FALSE(linkButtonWhileScanning);
    EXPECT_FALSE(scan->isVisible());
    EXPECT_TRUE(main->findChild<QPushButton*>("rzbMenuLink")->isEnabled());
    EXPECT_FALSE(main->Connection().Online());
}

TEST_F(MainWindowTest, CloseAsksForConfirmationAndCancelKeepsRunning) {
    auto* exitBox = static_cast<TfmExit*>(main->Windows().Find("fmExit"));
    ASSERT_TRUE(exitBox);

    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    ASSERT_TRUE(exitBox->isVisible());
    EXPECT_EQ(exitBox->lbExit->text(), "Really quit?");
    QTest::mouseClick(exitBox->btnCancel, Qt::LeftButton);
    EXPECT_FALSE(exitBox->isVisible());
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->MayClose());

    main->close();
    ASSERT_TRUE(exitBox->isVisible());
    QTest::mouseClick(exitBox->btnOK, Qt::LeftButton);
    EXPECT_TRUE(main->MayClose());
    EXPECT_FALSE(main->isVisible());
}

TEST_F(MainWindowTest, PageButtonsSwitchTheShownGroups) {
    QTest::mouseClick(main->findChild<QPushButton*>("rzbMenuComp"), Qt::LeftButton);
    EXPECT_EQ(main->CurrentPage(), 8);
    EXPECT_TRUE(main->findChild<QGroupBox*>("rzgFftComp")->isVisible());
    EXPECT_TRUE(main->findChild<QGroupBox*>("rzgParamComp")->isVisible());
    EXPECT_FALSE(main->findChild<QGroupBox*>("rzgFftGain")->isVisible());
    EXPECT_FALSE(main->findChild<QGroupBox*>("rzgParamGain")->isVisible());
    EXPECT_FALSE(main->findChild<QGroupBox*>("rzgFftOut1")->isVisible());
}

TEST_F(MainWindowTest, LinkedOutputPageShowsItsLeadersGroups) {
    auto& m = main->UnitModel();
    m.image.SetU16(layout::OutputAt(0) + layout::kOutLinkMask, 0b0101);  // Out1 leads Out3
    m.image.SetU16(layout::OutputAt(2) + layout::kOutLinkMask, 0);
    main->SwitchPage(6);
    EXPECT_EQ(main->CurrentPage(), 6);
    EXPECT_TRUE(main->findChild<QGroupBox*>("rzgParamOut1")->isVisible());
    EXPECT_FALSE(main->findChild<QGroupBox*>("rzgParamOut3")->isVisible());
}

// A plot gives its pages up while its page is hidden. Out1's bands change while Out2 is shown; back
// on Out1 its plot must show the new curves, as a full redraw of the plot shows them.
TEST_F(MainWindowTest, AnOutputPlotShownAgainDrawsTheCurvesOfNow) {
    PresetImage& img = main->UnitModel().image;
    const auto setBands = [&](int gainBase) {
        for (int b = 0; b < 7; ++b)
            img.SetBand(
                4, b,
                {static_cast<std::uint16_t>(90 + 10 * b), static_cast<std::uint16_t>(gainBase + 20 * b), 30,
                 static_cast<std::uint8_t>(b % 3)});
        main->RefreshFromModel();
    };
    setBands(40);
    main->SwitchPage(4);
    LMyFFTDrawPhase* plot = main->findChild<LMyFFTDrawPhase*>("fftDrawOut1");
    ASSERT_NE(plot, nullptr);
    QCoreApplication::processEvents();
    const QImage before = plot->grab().toImage();

    main->SwitchPage(5);
    QCoreApplication::processEvents();
    ASSERT_FALSE(plot->isVisible());
    setBands(100);
    main->SwitchPage(4);
    QCoreApplication::processEvents();
    const QImage shown = plot->grab().toImage();

    const QSize size = plot->size();  // a new size draws everything again
    plot->resize(size + QSize(1, 0));
    plot->resize(size);
    EXPECT_NE(shown, before);
    EXPECT_EQ(shown, plot->grab().toImage());
}

namespace {
class Thrower : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("payload too short");
        return QObject::event(e);
    }
};
}  // namespace

TEST(ErrorBox, HandlerExceptionIsShownAndTheEditorKeepsRunning) {
    QStringList shown;
    TessalyApplication::SetErrorBox([&](const QString& m) { shown << m; });
    Thrower t;
    QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
    bool laterRan = false;
    QTimer::singleShot(0, [&] { laterRan = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    TessalyApplication::SetErrorBox(nullptr);
    EXPECT_EQ(shown, QStringList{"payload too short"});
    EXPECT_TRUE(laterRan);
}

// With TESSALY_SCREENSHOTS=<folder>, keeps a picture of the window for a person to look at.
TEST_F(MainWindowTest, ScreenshotOnRequest) {
    const QByteArray folder = qgetenv("TESSALY_SCREENSHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    QTest::qWait(50);
    EXPECT_TRUE(main->grab().save(QString::fromLocal8Bit(folder) + "/main_window.png"));
}

TEST_F(MainWindowTest, GermanRecaptionsTheMainWindowAndBack) {
    auto* file = main->findChild<QMenu*>("File");
    auto* link = main->findChild<QPushButton*>("rzbMenuLink");
    ASSERT_TRUE(file && link);
    EXPECT_EQ(file->title(), "File");
    main->SelectLanguage(3);
    EXPECT_EQ(main->LanguageName(), "German");
    EXPECT_EQ(file->title(), "Datei");
    EXPECT_TRUE(main->findChild<QAction*>("German")->isChecked());
    EXPECT_FALSE(main->findChild<QAction*>("English")->isChecked());
    main->SelectLanguage(2);
    EXPECT_EQ(file->title(), "File");
    EXPECT_EQ(link->text(), "OffLine");
}

TEST_F(MainWindowTest, EqualiserResetAsksThenRestoresTheDefaultBands) {
    auto& m = main->UnitModel();
    m.SetPeqBand(5, 3, PeqBand{200, 150, 60, 2}, true);
    main->SwitchPage(5);
    auto* reset = main->findChild<QAbstractButton*>("vrbEqResetOut2");
    auto* confirm = static_cast<TfmPeqRst*>(main->Windows().Find("fmPeqRst"));
    ASSERT_TRUE(reset && confirm);
    QString question;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!confirm->isVisible()) return;
        question = confirm->lbReset->text();
        answer.stop();
        confirm->btnOK->click();
    });
    answer.start(20);
    reset->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.isActive(); }, 3000));
    EXPECT_EQ(question, "Really RESET EQ ?");
    const PresetImage defaults = PresetImage::Default();
    for (int b = 0; b < kBands; ++b) EXPECT_EQ(m.band(5, b), defaults.Band(5, b)) << "band " << b;
    EXPECT_FALSE(m.bandBypassed(5, 3));
}

TEST_F(MainWindowTest, WorkingStatusFollowsTheModelOnRefresh) {
    main->UnitModel().image.SetU16(layout::kWorkStatus, 2);
    main->RefreshFromModel();
    EXPECT_FALSE(main->findChild<QAction*>("Memorize")->isChecked());
    EXPECT_TRUE(main->findChild<QAction*>("U01")->isChecked());
    main->SetWorkingStatus(1);
    EXPECT_EQ(main->UnitModel().workStatus(), 1);
    EXPECT_TRUE(main->findChild<QAction*>("Forget")->isChecked());
    EXPECT_FALSE(main->findChild<QAction*>("U01")->isChecked());
}

namespace {

// The main window as the program starts it: the pages hidden at start and the windows nothing
// needs at start are left for after the first paint.
std::unique_ptr<TfmMain> MakeMain(bool later, const std::function<void(TfmMain&)>& beforeCreate = {}) {
    auto main = std::make_unique<TfmMain>();
    main->SetBuildHiddenPagesLater(later);
    if (beforeCreate) beforeCreate(*main);
    main->CreateWindows();
    main->FormCreate();
    main->StartConnectTimer()->stop();
    main->Connection().SetPortSource([] { return QStringList{}; });
    main->Connection().SetUnitAddress({0, 0, 0, 0});
    return main;
}

// A widget tree as the user meets it: for every widget under root, its name and class, its parent
// and place among its siblings (which one is drawn over which), geometry, whether it is shown, and
// its text, check state and value. Sorted, so that the order of creation does not count.
std::vector<std::string> Describe(const QWidget* root) {
    std::vector<std::string> lines;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        const QWidget* parent = w->parentWidget();
        const QObjectList siblings = parent->children();
        qsizetype place = 0;
        for (const QObject* o : siblings) {
            if (o == w) break;
            if (o->isWidgetType()) ++place;
        }
        QString line = QStringLiteral("%1 %2 in %3/%4 #%5 %6,%7 %8x%9 %10")
                           .arg(w->objectName(), w->metaObject()->className(), parent->objectName(),
                                parent->metaObject()->className())
                           .arg(place)
                           .arg(w->x())
                           .arg(w->y())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(w->isVisibleTo(parent) ? "shown" : "hidden");
        if (auto* l = qobject_cast<const QLabel*>(w)) line += " text=" + l->text();
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            line += " text=" + b->text() + (b->isChecked() ? " checked" : "");
        if (auto* e = qobject_cast<const QLineEdit*>(w)) line += " text=" + e->text();
        if (auto* v = qobject_cast<const QAbstractSlider*>(w))
            line += QStringLiteral(" value=%1").arg(v->value());
        lines.push_back(line.toStdString());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines only one of the two descriptions has.
std::string Differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    std::string out;
    for (const auto& l : onlyA) out += "\n  late:  " + l;
    for (const auto& l : onlyB) out += "\n  eager: " + l;
    return out;
}

void ExpectSameScreens(const TfmMain& later, const TfmMain& eager) {
    EXPECT_EQ(Differences(Describe(later.findChild<QWidget*>("fmMainClient")),
                          Describe(eager.findChild<QWidget*>("fmMainClient"))),
              "");
    ASSERT_EQ(later.Windows().all.size(), eager.Windows().all.size());
    for (const auto& window : eager.Windows().all) {
        SCOPED_TRACE(window->objectName().toStdString());
        const TfmDialog* made = later.Windows().Find(window->objectName());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->windowTitle(), window->windowTitle());
        EXPECT_EQ(Differences(Describe(made), Describe(window)), "");
    }
}

}  // namespace

// Started as the program starts it: the pages hidden at start are built a component at a turn
// after the first paint, the windows after them; a page switch before then builds that page's
// components at once. Once everything is built the window is what a window built in one go is:
// the same controls, stacked the same way, laid out for the window's size, filled from the model
// and captioned in the language chosen.
TEST(HiddenPagesLater, BuiltAfterTheFirstPaintOrAtTheFirstPageSwitchAsTheyWouldBeAtOnce) {
    for (const bool painted : {true, false}) {
        SCOPED_TRACE(painted ? "first paint" : "page switch");
        auto prepare = [](TfmMain& main) {
            const std::string name = "KICK";
            std::copy(name.begin(), name.end(),
                      main.UnitModel().image.Field(layout::InputAt(0) + layout::kInName, 8).begin());
        };
        auto eager = MakeMain(false, prepare);
        auto later = MakeMain(true, prepare);
        EXPECT_EQ(later->Component<MatrixPage>(), nullptr);
        EXPECT_EQ(later->findChild<QWidget*>("ipGate"), nullptr);
        EXPECT_EQ(later->Windows().Find("fmChannelName"), nullptr);
        EXPECT_TRUE(later->BuildingLater());
        for (TfmMain* main : {eager.get(), later.get()}) {
            // The language is the program's: each window is told of it in turn.
            main->SelectLanguage(2);
            main->SelectLanguage(3);
            // Larger than designed, so that the late pages must follow the window's growth.
            main->ResizeOuter(TfmMain::kDesignWidth + 200, TfmMain::kDesignHeight + 100);
        }
        if (painted) {
            later->show();
            EXPECT_TRUE(later->BuildingLater());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !later->BuildingLater(); }, 5000));
            eager->show();
            // Each page as the user meets it: a page hidden while the window grew follows once shown.
            for (TfmMain* main : {eager.get(), later.get()}) {
                main->SwitchPage(kMatrixPage);
                main->SwitchPage(kGatePage);
            }
            QCoreApplication::processEvents();
        } else {
            later->SwitchPage(kMatrixPage);
            ASSERT_NE(later->Component<MatrixPage>(), nullptr);
            EXPECT_EQ(later->CurrentPage(), kMatrixPage);
            // Only the page asked for.
            EXPECT_EQ(later->findChild<QWidget*>("ipGate"), nullptr);
            later->SwitchPage(kGatePage);
            EXPECT_NE(later->findChild<QWidget*>("ipGate"), nullptr);
            EXPECT_FALSE(later->BuildingLater() && later->Windows().Find("fmAbout"));
            later->EnsureWindows();
            EXPECT_FALSE(later->BuildingLater());
            for (int tag : {kMatrixPage, kGatePage}) eager->SwitchPage(tag);
        }
        // The gate page's large level panel still floats over the plot, as when built in turn.
        auto* plot = later->findChild<QWidget*>("ipGate");
        auto* panel = later->findChild<QWidget*>("plLevelGateIn");
        ASSERT_TRUE(plot && panel && plot->parent() == panel->parent());
        const QObjectList stack = plot->parent()->children();
        EXPECT_GT(stack.indexOf(panel), stack.indexOf(plot));
        auto* shownName = later->findChild<QLabel*>("lbMatrixChNameInA");
        ASSERT_NE(shownName, nullptr);
        EXPECT_EQ(shownName->text(), "KICK");
        ExpectSameScreens(*later, *eager);
        later->SelectLanguage(2);
        const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
        if (painted && !folder.isEmpty())
            for (const auto& [tag, file] :
                 {std::pair{kGatePage, "late_gate"}, std::pair{kCompPage, "late_comp"},
                  std::pair{kMatrixPage, "late_matrix"}}) {
                later->SwitchPage(tag);
                QCoreApplication::processEvents();
                later->grab().save(folder + "/" + file + ".png");
            }
    }
}

// A click on a page button the moment the window is up, before the pages hidden at start have
// been built, shows that page whole and working, and it stays so while the rest is built.
TEST(HiddenPagesLater, AClickAtStartShowsAWholeWorkingPage) {
    auto main = MakeMain(true);
    main->show();
    ASSERT_TRUE(main->BuildingLater());
    auto* button = main->findChild<QAbstractButton*>("rzbMenuMatrix");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(main->CurrentPage(), kMatrixPage);
    EXPECT_TRUE(main->UpperGroup(kMatrixPage)->isVisible());
    EXPECT_TRUE(main->LowerGroup(kMatrixPage)->isVisible());
    EXPECT_FALSE(main->UpperGroup(kGainPage)->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->BuildingLater(); }, 5000));
    EXPECT_EQ(main->CurrentPage(), kMatrixPage);
    auto* route = main->findChild<QAbstractButton*>("rzbBMatrixOut4");
    ASSERT_TRUE(route && route->isVisible());
    QTest::mouseClick(route, Qt::LeftButton);
    EXPECT_EQ(main->UnitModel().routeMask(7), 0b1010);
    EXPECT_TRUE(route->isChecked());
}

// The gate and the compressor page are built in separate turns; a click on the compressor page in
// between finishes it at once, and the window ends as one built in one go.
TEST(HiddenPagesLater, AClickBetweenThePartsOfAComponentFinishesIt) {
    auto eager = MakeMain(false);
    auto later = MakeMain(true);
    later->show();
    bool between = false;
    for (int turn = 0; turn < 100 && !between && later->BuildingLater(); ++turn) {
        QCoreApplication::processEvents();
        between = later->findChild<QWidget*>("ipGate") && !later->findChild<QWidget*>("ipComp");
    }
    ASSERT_TRUE(between) << "the gate page was never there without the compressor page";
    EXPECT_EQ(later->Component<DynamicsPages>(), nullptr);
    QTest::mouseClick(later->findChild<QAbstractButton*>("rzbMenuComp"), Qt::LeftButton);
    EXPECT_EQ(later->CurrentPage(), kCompPage);
    EXPECT_NE(later->Component<DynamicsPages>(), nullptr);
    EXPECT_TRUE(later->findChild<QWidget*>("ipComp")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later->BuildingLater(); }, 5000));
    eager->show();
    eager->SwitchPage(kCompPage);
    QCoreApplication::processEvents();
    ExpectSameScreens(*later, *eager);
}

// A window left for later is made by its first use, and works.
TEST(HiddenPagesLater, AWindowMadeAtItsFirstUseWorks) {
    auto main = MakeMain(true);
    main->show();
    main->SwitchPage(kMatrixPage);
    ASSERT_EQ(main->Windows().Find("fmChannelName"), nullptr);
    QString shownChannel;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfmChannelName*>(main->Windows().Find("fmChannelName"));
        if (!dialog || !dialog->isVisible()) return;
        answer.stop();
        shownChannel = dialog->lbChannel->text();
        dialog->edName->setText("Drums");
        QTest::keyClick(dialog->edName, Qt::Key_Return);
    });
    answer.start(10);
    QTest::mouseClick(main->findChild<QLabel*>("lbMatrixChNameInC"), Qt::LeftButton);
    ASSERT_FALSE(answer.isActive());
    EXPECT_EQ(shownChannel, "InC :");
    EXPECT_EQ(main->findChild<QLabel*>("lbMatrixChNameInC")->text(), "Drums");
    EXPECT_EQ(main->UnitModel().name(2), "Drums");
}

namespace {

// Answers the next file dialog as a user would: notes the folder it opened in, then chooses `file`
// (cancels when it is empty).
void AnswerFileDialog(QString* openedIn, const QString& file) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        *openedIn = d->directory().absolutePath();
        if (file.isEmpty()) {
            d->reject();
            return;
        }
        // Typed whole into the name box, as the selection of the file list follows the folder
        // only once that has been read.
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText(file);
        QMetaObject::invokeMethod(d, "accept");
    });
    poll->start(20);
}

}  // namespace

// The file dialogs first open in the user's documents folder, then where a file of their own kind
// was last chosen, also in the next run. Home and settings are folders of the test's own.
TEST_F(MainWindowTest, FileDialogsStartInDocumentsThenWhereTheirKindWasLastChosen) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(f, QSettings::UserScope, home.filePath("settings"));
    const QString documents = home.filePath("Documents");
    const QString shows = home.filePath("shows");
    const QString logs = home.filePath("logs");
    for (const QString& d : {documents, shows, logs}) ASSERT_TRUE(QDir().mkpath(d));

    QString openedIn;
    AnswerFileDialog(&openedIn, shows + "/live.prs");
    main->findChild<QAction*>("Save")->trigger();
    EXPECT_EQ(openedIn, documents);
    EXPECT_TRUE(QFile::exists(shows + "/live.prs"));
    AnswerFileDialog(&openedIn, QString());
    main->findChild<QAction*>("Open")->trigger();
    EXPECT_EQ(openedIn, shows);

    TfmHidData* log = main->Windows().hidData;
    AnswerFileDialog(&openedIn, logs + "/traffic.txt");
    EXPECT_EQ(log->chooseSavePath(), logs + "/traffic.txt");
    EXPECT_EQ(openedIn, documents);

    // The next run: a chooser of its own, the folders from the settings.
    const std::unique_ptr<FileChooser> next = MakeDialogFileChooser(main.get());
    AnswerFileDialog(&openedIn, QString());
    next->OpenFileName(files::FileKind::Preset);
    EXPECT_EQ(openedIn, shows);
    AnswerFileDialog(&openedIn, QString());
    next->SaveFileName(files::FileKind::Unit);
    EXPECT_EQ(openedIn, documents);
    AnswerFileDialog(&openedIn, QString());
    log->chooseSavePath();
    EXPECT_EQ(openedIn, logs);
    bool kept = false;
    for (QDirIterator it(home.filePath("settings"), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile f(it.next());
        kept |= f.open(QIODevice::ReadOnly) && f.readAll().contains(shows.toUtf8());
    }
    EXPECT_TRUE(kept);

    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

// ---------------------------------------------------------------------------------------------
// The desktop habits: recent files, the window's state and the status bar from one run to the
// next. Each run is a main window of its own on settings in a folder of the test's own.

namespace {

struct DesktopTest : ::testing::Test {
    QTemporaryDir scratch;
    std::unique_ptr<TfmMain> main;
    QStringList informationShown;
    QTimer dismiss;  // answers the message box like a user would

    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(f, QSettings::UserScope, scratch.filePath("settings"));
        QObject::connect(&dismiss, &QTimer::timeout, [this] {
            auto* info = main ? static_cast<TfmInformation*>(main->Windows().Find("fmInformation")) : nullptr;
            if (!info || !info->isVisible()) return;
            informationShown << info->lbMessage->text();
            info->btnOK->click();
        });
        dismiss.start(20);
    }
    void TearDown() override {
        dismiss.stop();
        main.reset();
        SelectEnglish();
    }
    static void SelectEnglish() { SetLanguageName(kLanguageEnglish); }

    // A new run of the editor, started as the program starts it, without a unit.
    void NewRun() {
        main.reset();
        SelectEnglish();
        main = std::make_unique<TfmMain>();
        main->CreateWindows();
        main->FormCreate();
        main->StartConnectTimer()->stop();
        main->Connection().SetPortSource([] { return QStringList{}; });
        main->Connection().SetUnitAddress({0, 0, 0, 0});
        main->RestoreWindowState();
        main->show();
        QCoreApplication::processEvents();
    }
    // Ends the run as the user does: Exit, and yes.
    void Quit() {
        auto* exitBox = static_cast<TfmExit*>(main->Windows().Find("fmExit"));
        main->close();
        ASSERT_TRUE(exitBox->isVisible());
        exitBox->btnOK->click();
        ASSERT_FALSE(main->isVisible());
    }
    // The files Open Recent offers, top to bottom.
    QStringList Offered() const {
        QStringList paths;
        for (QAction* a : main->findChild<QMenu*>("OpenRecent")->actions())
            if (a->objectName() == "RecentFile") paths << a->data().toString();
        return paths;
    }
    QAction* OfferOf(const QString& path) const {
        for (QAction* a : main->findChild<QMenu*>("OpenRecent")->actions())
            if (a->data().toString() == path) return a;
        return nullptr;
    }
    // A preset file whose program has this input A gain.
    QString PresetFile(const QString& name, std::uint16_t gain) const {
        PresetImage image = PresetImage::Default();
        image.SetU16(layout::InputAt(0) + layout::kInGain, gain);
        const Bytes bytes = files::BuildPresetFile(image);
        const QString path = scratch.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        return path;
    }
};

}  // namespace

// What was opened or saved in one run is offered in the next, newest first, eight of each kind;
// choosing one opens it as Open does, and Clear List empties the menu.
TEST_F(DesktopTest, RecentFilesAreOfferedInTheNextRunAndOpenAsOpenDoes) {
    NewRun();
    EXPECT_TRUE(Offered().isEmpty());
    EXPECT_FALSE(main->findChild<QAction*>("ClearRecent")->isEnabled());
    QStringList presets;
    for (int i = 0; i < 10; ++i) presets << PresetFile(QStringLiteral("show%1.prs").arg(i), 100 + i);
    for (const QString& p : presets) main->OpenFile(p);
    EXPECT_EQ(main->UnitModel().gain(0), 109);
    // A unit file comes from an upload to a unit (the tests against the simulated unit do that).
    const QString unitFile = scratch.filePath("whole.unt");
    main->Recent().Add(unitFile);
    Quit();

    NewRun();
    QStringList newestFirst;
    for (int i = 9; i >= 2; --i) newestFirst << presets[i];
    EXPECT_EQ(Offered(), newestFirst << unitFile);
    EXPECT_EQ(main->UnitModel().gain(0), PresetImage::Default().U16(layout::InputAt(0) + layout::kInGain));
    OfferOf(presets[4])->trigger();
    EXPECT_EQ(main->UnitModel().gain(0), 104);
    EXPECT_EQ(Offered().first(), presets[4]);
    EXPECT_TRUE(informationShown.isEmpty());
    main->findChild<QAction*>("ClearRecent")->trigger();
    EXPECT_TRUE(Offered().isEmpty());
    NewRun();
    EXPECT_TRUE(Offered().isEmpty());
}

// A file that has gone since is taken off the list with a message, and nothing is opened.
TEST_F(DesktopTest, AMissingRecentFileIsRemovedWithAMessage) {
    NewRun();
    const QString kept = PresetFile("kept.prs", 120);
    const QString gone = PresetFile("gone.prs", 130);
    main->OpenFile(kept);
    main->OpenFile(gone);
    ASSERT_TRUE(QFile::remove(gone));
    NewRun();
    OfferOf(gone)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !informationShown.isEmpty(); }, 3000));
    EXPECT_EQ(informationShown, QStringList{gone + " no longer exists. It was removed from the list."});
    EXPECT_EQ(Offered(), QStringList{kept});
    EXPECT_NE(main->UnitModel().gain(0), 130);
    EXPECT_EQ(main->StatusLine().ErrorLabel()->text(),
              "Last error: " + gone + " no longer exists. It was removed from the list.");
}

// Size, position, page and language come back in the next run; a place that fits on no screen
// present (the test's screen is 800 x 600) leaves the window where a new one would be.
TEST_F(DesktopTest, WindowStateComesBackWhereItFitsOnAScreen) {
    NewRun();
    const QRect fresh = main->geometry();
    const struct {
        const char* name;
        QRect left;
        bool restored;
    } cases[] = {{"fits", {30, 40, 700, 500}, true},
                 {"off every screen", {3000, 2000, 700, 500}, false},
                 {"larger than the screen", {0, 0, 1400, 900}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewRun();
        main->setGeometry(c.left);
        main->SwitchPage(kDelayPage);
        main->SelectLanguage(3);
        QCoreApplication::processEvents();
        ASSERT_EQ(main->geometry(), c.left);
        ASSERT_NO_FATAL_FAILURE(Quit());

        NewRun();
        EXPECT_EQ(main->geometry(), c.restored ? c.left : fresh);
        EXPECT_EQ(main->CurrentPage(), kDelayPage);
        EXPECT_TRUE(main->findChild<QGroupBox*>("rzgParamDelay")->isVisible());
        EXPECT_EQ(main->LanguageName(), "German");
        EXPECT_EQ(main->findChild<QMenu*>("File")->title(), "Datei");
        EXPECT_EQ(main->findChild<QMenu*>("OpenRecent")->title(), "Zuletzt geöffnet");
        main->SwitchPage(kGainPage);
        main->SelectLanguage(2);
        ASSERT_NO_FATAL_FAILURE(Quit());
    }
}

// Without a unit the status bar says so, in the language chosen.
TEST_F(DesktopTest, StatusBarWithoutAUnitFollowsTheLanguage) {
    NewRun();
    UnitStatusBar& bar = main->StatusLine();
    EXPECT_TRUE(bar.LinkLabel()->isVisible());
    EXPECT_EQ(bar.LinkLabel()->text(), "Not connected");
    EXPECT_EQ(bar.IdLabel()->text(), "Unit ID: 1");
    EXPECT_EQ(bar.LockLabel()->text(), "Panel: –");
    EXPECT_EQ(bar.ErrorLabel()->text(), "");
    main->SetDeviceId(7);
    EXPECT_EQ(bar.IdLabel()->text(), "Unit ID: 7");
    main->SelectLanguage(3);
    EXPECT_EQ(bar.LinkLabel()->text(), "Nicht verbunden");
    EXPECT_EQ(bar.IdLabel()->text(), "Geräte-ID: 7");
    // The status bar comes on top of the designed window: the pages still fit without scrolling.
    EXPECT_FALSE(main->Scrolling());
}

// A second editor hands its file to the first: the request carries any path whole, and a plain
// start only brings the first to the front.
TEST_F(DesktopTest, ASecondInstanceHandsItsFileToTheFirst) {
    const QString folder = scratch.filePath("run");
    ASSERT_TRUE(QDir().mkpath(folder));
    SingleInstance first(folder, "tessaly-test");
    ASSERT_TRUE(first.BecomePrimary());
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    for (const QString& file : {QString(), QStringLiteral("/shows/Bühne 2 %20\nlate.prs")}) {
        SCOPED_TRACE(file.toStdString());
        opened.clear();
        activated.clear();
        // The second instance waits for the answer, which the first gives from its event loop.
        std::atomic<int> answered = -1;
        std::thread second([&] {
            SingleInstance other(folder, "tessaly-test");
            answered = !other.BecomePrimary() && other.ActivateRunning(2000, file);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered >= 0; }, 10000));
        second.join();
        EXPECT_EQ(answered, 1);
        ASSERT_EQ(activated.size(), 1);
        if (file.isEmpty()) {
            EXPECT_EQ(opened.size(), 0);
        } else {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first().first().toString(), file);
        }
    }
}
