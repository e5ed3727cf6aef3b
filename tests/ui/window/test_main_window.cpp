#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "curves/colour_qt.h"
#include "curves/colours.h"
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
#include "ui/window/page_component.h"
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
    EXPECT_EQ(file->title(), "&File");
    main->SelectLanguage(3);
    EXPECT_EQ(main->LanguageName(), "German");
    EXPECT_EQ(file->title(), "&Datei");
    EXPECT_TRUE(main->findChild<QAction*>("German")->isChecked());
    EXPECT_FALSE(main->findChild<QAction*>("English")->isChecked());
    main->SelectLanguage(2);
    EXPECT_EQ(file->title(), "&File");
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

// Ctrl+1 .. Ctrl+9 open the pages in the order of their buttons; F10 and Alt with a title's letter
// open the menus, whose titles carry a letter each in every language.
TEST_F(MainWindowTest, PageKeysMenuKeysAndMnemonicsInEveryLanguage) {
    QApplication::setActiveWindow(main.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* b : main->findChild<QWidget*>("rzgFunction")->findChildren<QAbstractButton*>())
        if (b->property("Tag").isValid() && b->isCheckable()) buttons << b;
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    ASSERT_EQ(buttons.size(), 9);
    for (int n = 8; n >= 0; --n) {
        QTest::keyClick(main.get(), static_cast<Qt::Key>(Qt::Key_1 + n), Qt::ControlModifier);
        EXPECT_EQ(main->CurrentPage(), buttons[n]->property("Tag").toInt()) << "Ctrl+" << n + 1;
        EXPECT_TRUE(buttons[n]->isChecked());
    }

    QMenuBar* bar = main->menuBar();
    QTest::keyClick(main.get(), Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), main->findChild<QMenu*>("File")->menuAction());
    EXPECT_TRUE(main->findChild<QMenu*>("File")->isVisible());
    QTest::keyClick(main->findChild<QMenu*>("File"), Qt::Key_Escape);
    QTest::keyClick(bar, Qt::Key_Escape);
    QApplication::setActiveWindow(main.get());

    for (int language : {2, 3, 0}) {
        main->SelectLanguage(language);
        QSet<QChar> letters;
        for (QAction* a : bar->actions()) {
            if (!a->isVisible() || a->isSeparator()) continue;
            const QString t = a->text();
            const qsizetype at = t.indexOf('&');
            ASSERT_TRUE(at >= 0 && at + 1 < t.size()) << language << " " << t.toStdString();
            const QChar letter = t[at + 1].toUpper();
            EXPECT_TRUE(letter >= 'A' && letter <= 'Z') << t.toStdString();
            EXPECT_FALSE(letters.contains(letter)) << language << " " << t.toStdString();
            letters.insert(letter);
            if (QMenu* menu = a->menu(); menu && a->isEnabled()) {
                QTest::keyClick(main.get(), static_cast<Qt::Key>(letter.unicode()), Qt::AltModifier);
                EXPECT_TRUE(menu->isVisible()) << language << " Alt+" << letter.toLatin1();
                QTest::keyClick(menu, Qt::Key_Escape);  // closes the menu
                QTest::qWait(20);
                QApplication::setActiveWindow(main.get());
                QCoreApplication::processEvents();
            }
        }
    }
    main->SelectLanguage(2);
    // What, range and step, keys: a few in full.
    const struct {
        const char* control;
        std::vector<const char*> holds;
    } rows[] = {
        {"isGainBackupInA", {"InA", "-60.0dB", "+12.0dB", "0.1 dB", "Ctrl+double-click"}},
        {"cvdGainOut2", {"Out2", "-60.0dB", "+12.0dB", "Double-click or Enter", "Escape"}},
        {"cvdLowCutFreqOut1", {"HighPass", "19.", "Hz", "1/30 octave"}},
        {"isEqBwOut3", {"Q", "0.40", "128.00"}},
        {"cvdDelayOut4", {"Out4", "0.0000ms", "680.0", "one sample"}},
        {"isGateHoldInC", {"InC", "10ms", "999ms", "1 ms"}},
        {"rzbAMatrixOut3", {"InA", "Out3"}},
        {"rzbMenuGain", {"Ctrl+1"}},
        {"rzbMenuOut4", {"Out4", "Ctrl+9"}},
    };
    for (const auto& r : rows) {
        auto* w = main->findChild<QWidget*>(r.control);
        ASSERT_TRUE(w) << r.control;
        for (const char* part : r.holds)
            EXPECT_TRUE(w->toolTip().contains(QString::fromUtf8(part)))
                << r.control << " lacks " << part << ": " << w->toolTip().toStdString();
    }
}

// The user's names of the channels stand on the Gain page strips and on the output's page, and in
// the tips of the strip's controls and of the page button.
TEST_F(MainWindowTest, ChannelNamesShowOnTheGainStripsTheOutputPagesAndInTheTips) {
    main->SwitchPage(5);
    main->SwitchPage(kGainPage);
    auto* onGain = main->findChild<QLabel*>("lbGainChNameOut2");
    auto* onPage = main->findChild<QLabel*>("lbChNameOut2");
    ASSERT_TRUE(onGain && onPage);
    // The factory's names are the codes: nothing more is shown.
    EXPECT_FALSE(onGain->isVisibleTo(main.get()));
    EXPECT_TRUE(
        main->findChild<QLabel*>("lbGainOut2")->isVisibleTo(main->findChild<QWidget*>("rzgGainOut2")));
    ChannelNameBytes bass{};
    std::copy_n("Bass", 4, bass.begin());
    main->ApplyChannelName(5, bass);
    main->SwitchPage(kGainPage);
    EXPECT_TRUE(onGain->isVisibleTo(main.get()));
    EXPECT_EQ(onGain->text(), "Bass");
    main->SwitchPage(5);
    EXPECT_TRUE(onPage->isVisibleTo(main.get()));
    EXPECT_EQ(onPage->text(), "Bass");
    for (const char* control :
         {"rzbMenuOut2", "isGainBackupOut2", "rzbMuteOut2", "cvdDelayOut2", "plGainBackupOut2"})
        EXPECT_TRUE(main->findChild<QWidget*>(control)->toolTip().contains("Out2 (Bass)"))
            << control << ": " << main->findChild<QWidget*>(control)->toolTip().toStdString();
    // With TESSALY_SCREENSHOTS=<folder>: the Gain page and Out2's page with the name.
    const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
    if (folder.isEmpty()) return;
    for (auto [tag, file] : {std::pair{kGainPage, "names_gain.png"}, {5, "names_out2.png"}}) {
        main->SwitchPage(tag);
        QTest::qWait(50);
        EXPECT_TRUE(main->grab().save(folder + "/" + file)) << file;
    }
}

// Escape closes every dialog as Cancel would; the progress of an exchange alone stays.
TEST_F(MainWindowTest, EscapeCancelsEveryDialog) {
    for (const QPointer<TfmDialog>& d : main->Windows().all) {
        if (!d || d->objectName() == "fmProcess") continue;
        d->show();
        QApplication::setActiveWindow(d);
        QTest::keyClick(d, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(d->isVisible()) << d->objectName().toStdString();
        d->hide();
    }
}

// Every control the user can reach on every page says what it is: a tooltip on each visible button,
// slider and value field of the window.
TEST_F(MainWindowTest, EveryControlOnEveryPageHasATooltip) {
    QList<QAbstractButton*> pages;
    for (QAbstractButton* b : main->findChild<QWidget*>("rzgFunction")->findChildren<QAbstractButton*>())
        if (b->property("Tag").isValid() && b->isCheckable()) pages << b;
    ASSERT_EQ(pages.size(), 9);
    for (int language : {2, 3, 0}) {
        main->SelectLanguage(language);
        for (QAbstractButton* page : pages) {
            page->click();
            QCoreApplication::processEvents();
            QStringList missing;
            for (QWidget* w : main->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                                     qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
                // A combo box's own line edit and scroll bars belong to the box.
                if (!control || !w->isVisibleTo(main.get()) || qobject_cast<QScrollBar*>(w)) continue;
                if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
                if (w->toolTip().trimmed().isEmpty())
                    missing << (w->objectName().isEmpty() ? QString(w->metaObject()->className()) + " in " +
                                                                w->parentWidget()->objectName()
                                                          : w->objectName());
            }
            missing.removeDuplicates();
            EXPECT_TRUE(missing.isEmpty()) << language << " " << page->objectName().toStdString() << ": "
                                           << missing.join(' ').toStdString();
        }
    }
    main->SelectLanguage(2);
}

// Band 6's handle and every route line of the Matrix page stand out at least 3:1 (relative
// luminance contrast) from what they are drawn on, keep their hues, and stay apart from the colours
// they are seen with.
double Luminance(const QColor& c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
double Distance(const QColor& a, const QColor& b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

TEST_F(MainWindowTest, BandSixAndTheRouteLinesStandOutFromTheirBackgrounds) {
    main->SwitchPage(4);
    auto* plot = main->findChild<LMyFFTDrawPhase*>();
    ASSERT_TRUE(plot);
    const QColor band6 = ColourToQColor(HandleColour(5));
    EXPECT_GE(Contrast(band6, plot->BackgroundColor()), 3.0) << band6.name().toStdString();
    EXPECT_NEAR(band6.hsvHue(), 240, 2);  // blue
    for (int b = 0; b < 7; ++b) {
        if (b != 5) {
            EXPECT_GE(Distance(band6, ColourToQColor(HandleColour(b))), 100) << b + 1;
        }
    }

    // Every input routed to Out1, so that each input's line is drawn.
    main->SwitchPage(kMatrixPage);
    for (const char* route : {"rzbAMatrixOut1", "rzbBMatrixOut1", "rzbCMatrixOut1", "rzbDMatrixOut1"})
        if (auto* b = main->findChild<QPushButton*>(route); !b->isChecked()) b->click();
    auto* box = main->findChild<MatrixLinesBox*>("pbMatrix");
    ASSERT_TRUE(box && box->lines);
    // The background is the colour most of the box shows.
    const QImage shot = box->grab().toImage();
    QHash<QRgb, int> count;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ++count[shot.pixel(x, y)];
    const QColor background = QColor::fromRgb(std::max_element(count.begin(), count.end()).key());
    QList<QColor> colours;
    for (const auto& line : box->lines())
        if (!colours.contains(line.colour)) colours << line.colour;
    ASSERT_EQ(colours.size(), 4);
    const int hues[] = {300, 60, 180, 0};  // purple, olive, teal, maroon
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(Contrast(colours[i], background), 3.0)
            << colours[i].name().toStdString() << " on " << background.name().toStdString();
        EXPECT_NEAR(colours[i].hsvHue(), hues[i], 2) << i;
        for (int j = 0; j < i; ++j) EXPECT_GE(Distance(colours[i], colours[j]), 100) << i << " " << j;
    }
}

// Tab walks each page's controls in the order they are seen: box by box (the outermost framed or
// smaller-than-page container of a control, left to right, then top to bottom), and inside a box
// always on to the right or further down, never back up and to the left.
TEST_F(MainWindowTest, TabFollowsTheVisualOrderOnEveryPage) {
    const int pages[] = {kGainPage, kGatePage, kCompPage, kDelayPage, kMatrixPage, 4, 5, 6, 7};
    for (int page : pages) {
        main->SwitchPage(page);
        QCoreApplication::processEvents();
        QWidget* lower = main->LowerGroup(main->UnitModel().GroupLeader(page));
        auto box = [lower](QWidget* w) {
            QWidget* b = w;
            for (QWidget* p = w->parentWidget(); p && p != lower; p = p->parentWidget())
                if (qobject_cast<QFrame*>(p) || p->size() != lower->size()) b = p;
            return b;
        };
        auto rect = [lower](QWidget* w) { return QRect(w->mapTo(lower, QPoint(0, 0)), w->size()); };
        QList<QWidget*> chain;
        QWidget* first = nullptr;
        for (QWidget* w : lower->findChildren<QWidget*>())
            if (w->isVisibleTo(main.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                first = w;
                break;
            }
        ASSERT_TRUE(first) << page;
        // Round the whole chain once; keep the page's own controls.
        QWidget* w = first;
        do {
            if (lower->isAncestorOf(w) && w->isVisibleTo(main.get()) && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QComboBox*>(w->parentWidget()))
                chain << w;
            w = w->nextInFocusChain();
        } while (w != first);
        ASSERT_GT(chain.size(), 3) << page;
        auto boxKey = [&](QWidget* w) {
            const QRect r = rect(box(w));
            return std::pair{r.x(), r.y()};
        };
        // The chain is a ring: start it at its first box's first control.
        const auto start = std::min_element(chain.begin(), chain.end(), [&](QWidget* a, QWidget* b) {
            const QRect ra = rect(a), rb = rect(b);
            return std::tuple{boxKey(a), ra.y(), ra.x()} < std::tuple{boxKey(b), rb.y(), rb.x()};
        });
        std::rotate(chain.begin(), start, chain.end());
        QStringList wrong;
        for (qsizetype i = 1; i < chain.size(); ++i) {
            QWidget *a = chain[i - 1], *b = chain[i];
            const QRect ra = rect(a), rb = rect(b);
            const bool onward = box(a) == box(b) ? rb.left() >= ra.right() - 2 || rb.top() >= ra.bottom() - 2
                                                 : boxKey(a) < boxKey(b);
            auto named = [&](QWidget* x) {
                const QRect r = rect(x);
                return (x->objectName().isEmpty() ? QString(x->metaObject()->className()) : x->objectName()) +
                       QStringLiteral("@%1,%2").arg(r.x()).arg(r.y());
            };
            if (!onward) wrong << named(a) + " > " + named(b);
        }
        EXPECT_TRUE(wrong.isEmpty()) << "page " << page << ": " << wrong.join(", ").toStdString();
    }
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
        EXPECT_EQ(main->findChild<QMenu*>("File")->title(), "&Datei");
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
