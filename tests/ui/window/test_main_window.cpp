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
#include <cmath>
#include <tuple>

#include "curves/colour_qt.h"
#include "curves/colours.h"
#include "curves/response_plot.h"
#include "model/unit_control.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/dialogs/traffic_windows.h"
#include "ui/pages/matrix_page.h"
#include "ui/window/application.h"
#include "ui/window/file_chooser.h"
#include "ui/window/main_window.h"
#include "ui/window/page_component.h"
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

// Started as the program starts it: the pages hidden at start are built right after the first
// paint and filled from the model then; a page switch before that builds them at once.
TEST(HiddenPagesLater, BuiltAfterTheFirstPaintOrAtTheFirstPageSwitch) {
    for (const bool painted : {true, false}) {
        SCOPED_TRACE(painted ? "first paint" : "page switch");
        TfmMain main;
        main.SetBuildHiddenPagesLater(true);
        main.CreateWindows();
        main.FormCreate();
        main.StartConnectTimer()->stop();
        EXPECT_EQ(main.Component<MatrixPage>(), nullptr);
        EXPECT_EQ(main.findChild<QWidget*>("ipGate"), nullptr);
        const std::string name = "KICK";
        std::copy(name.begin(), name.end(),
                  main.UnitModel().image.Field(layout::InputAt(0) + layout::kInName, 8).begin());
        if (painted) {
            // Larger than designed, so that the late pages must follow the window's growth.
            main.ResizeOuter(TfmMain::kDesignWidth + 200, TfmMain::kDesignHeight + 100);
            main.show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return main.Component<MatrixPage>() != nullptr; }, 5000));
        } else {
            main.SwitchPage(kMatrixPage);
            ASSERT_NE(main.Component<MatrixPage>(), nullptr);
            EXPECT_EQ(main.CurrentPage(), kMatrixPage);
        }
        // The gate page's large level panel still floats over the plot, as when built in turn.
        auto* plot = main.findChild<QWidget*>("ipGate");
        auto* panel = main.findChild<QWidget*>("plLevelGateIn");
        ASSERT_TRUE(plot && panel && plot->parent() == panel->parent());
        const QObjectList stack = plot->parent()->children();
        EXPECT_GT(stack.indexOf(panel), stack.indexOf(plot));
        auto* shownName = main.findChild<QLabel*>("lbMatrixChNameInA");
        ASSERT_NE(shownName, nullptr);
        EXPECT_EQ(shownName->text(), "KICK");
        const QString folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCREENSHOTS"));
        if (painted && !folder.isEmpty())
            for (const auto& [tag, file] :
                 {std::pair{kGatePage, "late_gate"}, std::pair{kCompPage, "late_comp"},
                  std::pair{kMatrixPage, "late_matrix"}}) {
                main.SwitchPage(tag);
                QCoreApplication::processEvents();
                main.grab().save(folder + "/" + file + ".png");
            }
    }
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
