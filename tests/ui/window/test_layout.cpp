// The whole window: the layout as the window grows and shrinks, the serial command reference and
// its window, and the screenshots of the pages and dialogs of links, copies and names.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QtMath>
#include <memory>
#include <set>

#include "model/unit_control.h"
#include "testing/offline_main.h"
#include "tests/support/online_editor.h"
#include "ui/dialogs/command_reference.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/dialogs/name_dialogs.h"
#include "ui/pages/matrix_page.h"
#include "ui/pages/output_page.h"
#include "ui/text/localisation.h"
#include "ui/window/main_window.h"

using namespace tessaly;

namespace {

// Each test gets a window of its own, so sizes, names and routes set by one test do not reach the
// next. The helpers below all work on that window.
struct LayoutTest : ::testing::Test {
    std::unique_ptr<TfmMain> main;
    void SetUp() override {
        main = test::MakeOfflineMain();
        // Runs the event loop briefly, so that events queued while the window was made are handled
        // before a test measures anything.
        QTest::qWait(10);
    }
    // A missing control is recorded as a failure by name, but the test goes on and null comes
    // back. Callers use the result at once, so the name must exist.
    QWidget* W(const char* name) {
        auto* w = main->findChild<QWidget*>(name);
        if (!w) ADD_FAILURE() << "no control " << name;
        return w;
    }
    // Sets the outer size and handles the pending events, so that geometry read afterwards is the
    // new one. The assertion ends only this helper, not the calling test.
    void Resize(int w, int h) {
        main->ResizeOuter(w, h);
        QCoreApplication::processEvents();
        ASSERT_EQ(main->OuterSize(), QSize(w, h));
    }
    // Saves the window when a screenshot folder is given.
    void Shot(QWidget* w, const QString& name) {
        // Without the variable this returns quietly, so tests can call it anywhere at no cost.
        // Pending events are handled before the grab so that the picture shows the latest state.
        const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QCoreApplication::processEvents();
        w->grab().save(folder + "/" + name + ".png");
    }
};

// Language menu Tags and the identifiers they select.
constexpr std::pair<int, const char*> kLanguages[] = {
    {2, kLanguageEnglish}, {3, kLanguageGerman}, {0, kLanguageChineseGB}};
// The bare numbers 4 to 7 are the pages of Out1 to Out4, the same numbers those outputs have as
// channels.
constexpr int kPages[] = {kGainPage, kGatePage, kCompPage, kDelayPage, kMatrixPage, 4, 5, 6, 7};
// W is among the widest letters of a proportional font, so a label that holds eight of them has
// room for ordinary names of that length.
const QString kWideName = QStringLiteral("WWWWWWWW");

// The room a label or button draws its caption in.
QRect TextRoom(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // The contents rectangle already leaves out a label's frame but not its margin, so the
        // margin is taken off on each side.
        const int m = l->margin();
        return l->contentsRect().adjusted(m, m, -m, -m);
    }
    auto* b = static_cast<const QAbstractButton*>(w);
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    // The style is asked for the contents area of the right kind of button. For radio buttons and
    // check boxes that area leaves out the indicator, which a caption must not run into.
    QStyle::SubElement e = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(b)) e = QStyle::SE_RadioButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) e = QStyle::SE_CheckBoxContents;
    return b->style()->subElementRect(e, &opt, b);
}

// What a shown caption needs beyond its room: empty when the whole text lies inside it.
QString Overflow(const QWidget* w) {
    QString text;
    int flags = Qt::AlignCenter;
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        text = l->text();
        flags = static_cast<int>(l->alignment());
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
    }
    if (text.trimmed().isEmpty()) return {};
    // Read as a property so that one line serves both kinds: a button without such a property
    // gives an invalid value, which reads as false.
    const bool wrap = w->property("wordWrap").toBool();
    if (wrap) flags |= Qt::TextWordWrap;
    const QRect room = TextRoom(w);
    QRect need = QFontMetrics(w->font()).boundingRect(room, flags, text);
    auto* label = qobject_cast<const QLabel*>(w);
    // Rich text is measured as a laid-out document, since font metrics would count its tags as
    // visible characters.
    if (label && label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setDefaultFont(w->font());
        // A text document has a margin by default, which would make the caption seem larger than
        // it is.
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (wrap) doc.setTextWidth(room.width());
        // The document gives only a size, so it is placed by the label's alignment to make the
        // containment test below mean the same as for plain text. Rounding up keeps a fraction of
        // a pixel from being lost.
        need = QStyle::alignedRect(Qt::LeftToRight, label->alignment(),
                                   QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height())), room);
    }
    if (room.contains(need)) return {};
    return QStringLiteral("\"%1\" at %2px needs %3x%4, has %5x%6")
        .arg(text)
        .arg(w->font().pixelSize())
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

// The band editor's column titles, drawn word by word: each inside the strip and clear of the
// word before it.
QString ColumnTitleOverflow(const QLabel* l) {
    const QFontMetrics fm(l->font());
    QString problems;
    // Starting at 0 makes the first word's check the check against the strip's left edge.
    int previousRight = 0;
    for (const ColumnWord& c : EqColumnWords(l->text(), l->width())) {
        const int width = fm.horizontalAdvance(c.word);
        // Words are centred on their columns. A word 21 wide at centre 30 starts at 20, and the
        // next may start at 42 at the earliest, which leaves one clear pixel between them.
        const int left = c.centre - width / 2;
        if (left < previousRight || left + width > l->width()) problems += " " + c.word;
        previousRight = left + width + 1;
    }
    if (fm.height() > l->height()) problems += " too high";
    return problems;
}

// What of a block diagram name does not show whole inside its frame.
QString NameOverflow(const ChannelNameLabel* n) {
    const NameLayout layout = n->Layout();
    const QFontMetrics fm(layout.font);
    const QRect area = n->TextArea();
    QString problems;
    // Spaces are left out of the comparison because a line break may take the place of one. Any
    // other difference means the name was cut or changed.
    if (layout.lines.join(QString()).remove(' ') != QString(n->text()).remove(' '))
        problems += " shows " + layout.lines.join('|');
    for (const QString& line : layout.lines)
        if (fm.horizontalAdvance(line) > area.width()) problems += " line " + line + " too wide";
    if (fm.lineSpacing() * layout.lines.size() > area.height()) problems += " too high";
    // The frame is looked up among the label's siblings by the start of its name. Exactly one must
    // match; none or several is reported as being outside the frame.
    const QList<QFrame*> frames = n->parentWidget()->findChildren<QFrame*>(
        QRegularExpression("^spMatrixName"), Qt::FindDirectChildrenOnly);
    const QFrame* frame = frames.size() == 1 ? frames.first() : nullptr;
    // The text area is in the label's coordinates and the frame's geometry in the parent's, so the
    // area is moved by the label's position first.
    if (!frame || !frame->geometry().contains(area.translated(n->pos()))) problems += " outside its frame";
    // A font sized in points reports a pixel size of -1 and so fails here too.
    if (layout.font.pixelSize() < 8) problems += " below 8px";
    return problems;
}

}  // namespace

// These are the base values the growth tests add to: the plot's 255 becomes 255 + 73 = 328 in a
// window 73 higher.
TEST_F(LayoutTest, DesignSizeKeepsTheDesignGeometry) {
    EXPECT_EQ(main->OuterSize(), QSize(1124, 727));
    EXPECT_FALSE(main->Scrolling());
    EXPECT_EQ(W("fftDrawOut1")->height(), 255);
    EXPECT_EQ(W("rzgParamGain")->geometry().topLeft(), QPoint(20, 292));
    EXPECT_EQ(W("pbMatrix")->geometry(), QRect(390, 41, 120, 210));
}

TEST_F(LayoutTest, LargerWindowGrowsEveryPageByTheRules) {
    // Taken before the resize, as these controls are checked against their own earlier geometry
    // instead of fixed numbers.
    const QRect bar = W("pbLevelCompOut1")->geometry();
    const QRect lamp = W("pbLimitCompOut1")->geometry();
    const QRect meterPanel = W("plLevelGateInB")->geometry();
    const QRect scale = W("lbScaleGateIn3")->geometry();
    // H is 800 - 727 and D is 1300 - 1124, the growth over the design size. Shares of them below
    // are integer divisions, so they round down.
    Resize(1300, 800);  // H = 73, D = 176
    EXPECT_FALSE(main->Scrolling());
    for (const char* plot : {"fftDrawOut1", "fftDrawOut4", "fftDrawGainOut"})
        EXPECT_EQ(W(plot)->height(), 328) << plot;
    EXPECT_EQ(W("fftDrawOut2")->width(), 1070 + 176);
    // The lower groups move right by half the extra width, 20 + 176 / 2 = 108, and down by all the
    // extra height, 292 + 73 = 365.
    for (const char* lower : {"rzgParamGain", "rzgParamMatrix", "rzgParamOut3"})
        EXPECT_EQ(W(lower)->geometry().topLeft(), QPoint(108, 365)) << lower;
    EXPECT_EQ(W("rzgFftMatrix")->height(), 284 + 73);
    // The box takes a third of the extra width, 176 / 3 = 58: its left edge goes from 390 to 448
    // and its width from 120 to 178.
    EXPECT_EQ(W("pbMatrix")->geometry(), QRect(448, 41 + 73 / 8, 178, 210 + 73));
    EXPECT_EQ(W("plMatrixOut4")->y(), 35 + 183 + 56);
    // Multiplying before dividing matters: 2 * 176 / 3 is 117, while twice the rounded third would
    // be 116.
    EXPECT_EQ(W("plMatrixOut4")->x(), 510 + 2 * 176 / 3);
    EXPECT_EQ(W("plMatrixInA")->width(), 340 + 58);
    EXPECT_EQ(W("lbMatrixChNameOut1")->x(), 470 + 7 * 58 / 9);
    EXPECT_EQ(main->Component<MatrixPage>()->ExtraHeight(), 73);
    EXPECT_EQ(W("rzgPreset")->geometry().topLeft(), QPoint(10 + 88, 626 + 73));
    EXPECT_EQ(W("rzbMenuLink")->x(), 1016 + 176);
    EXPECT_EQ(W("ipGate")->height(), 230 + 73);
    EXPECT_EQ(W("ipComp")->height(), 230 + 73);
    // The bar's top moves down by 73 / 9 = 8 and its bottom by 8 + 64 = 72, so it becomes 64
    // higher.
    EXPECT_EQ(W("pbLevelCompOut1")->geometry(), bar.adjusted(0, 73 / 9, 0, 73 / 9 + 8 * 73 / 9));
    EXPECT_EQ(W("pbLimitCompOut1")->height(), lamp.height() + 73 / 9);
    EXPECT_EQ(W("plLevelGateInB")->geometry(), meterPanel.translated(176, 0).adjusted(0, 0, 0, 73));
    EXPECT_EQ(W("lbScaleGateIn3")->y(), scale.y() + 3 * 73 / 9);

    // Routes drawn on the grown box: each row's line moves down by its share of the growth.
    main->UnitModel().SetRoute(7, 0b1010);
    const auto lines = main->Component<MatrixPage>()->MatrixLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const auto& l) { return l.line == QLine(0, 75 + 18, 178, 197 + 3 * 18); }),
              lines.end());

    // Every delay marker stands where its slider says on the longer line.
    auto* slider = main->findChild<QSlider*>("isDelayOut2");
    // Half of 29988, so the marker belongs halfway along its travel. It is set before the resize,
    // which must then place the marker anew for the longer line.
    slider->setValue(14994);
    Resize(1400, 820);
    auto* line = W("lbDelayLineOut2");
    EXPECT_EQ(W("imDelayOut2")->x(), 40 + 14994 * (line->width() - 90) / 29988);
    Shot(main.get(), "window_1400x820_gain");
}

TEST_F(LayoutTest, NarrowWindowScrollsAndKeepsTheLastWidths) {
    // Widened first, so that the widths kept below can be told from the design widths.
    Resize(1300, 800);
    const int plotWidth = W("fftDrawOut1")->width();
    const int matrixLeft = W("pbMatrix")->x();
    // Narrower than the design width of 1124 but 760 - 727 = 33 higher, so width and height are
    // seen to follow different rules.
    Resize(1000, 760);
    EXPECT_TRUE(main->Scrolling());
    EXPECT_EQ(W("fftDrawOut1")->width(), plotWidth);
    EXPECT_EQ(W("pbMatrix")->x(), matrixLeft);
    // Heights still follow.
    EXPECT_EQ(W("fftDrawOut1")->height(), 255 + 33);
    EXPECT_EQ(W("rzgParamGain")->y(), 292 + 33);
    auto* scroll = main->findChild<QScrollArea*>("fmMainScroll");
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
}

TEST(CommandReference, EveryCatalogueCodeIsDescribedAsTheEditorBuildsIt) {
    std::set<int> described;
    for (const CommandReferenceEntry& e : CommandReference()) {
        described.insert(e.info->code);
        EXPECT_EQ(e.example.GetCmd(), e.info->code);
        // Adds up the fields of known length. A field of 0 bytes has a variable length, so the
        // example's data may then be longer than the sum; otherwise it must match it exactly.
        std::size_t fixed = 0;
        bool variable = false;
        for (const CommandField& f : e.fields) {
            if (f.bytes > 0) fixed += static_cast<std::size_t>(f.bytes);
            variable |= f.bytes == 0;
        }
        if (variable)
            EXPECT_GE(e.example.GetData().size(), fixed) << int(e.info->code);
        else
            EXPECT_EQ(e.example.GetData().size(), fixed) << int(e.info->code);
    }
    // The set holds a code once however many entries describe it, so a repeated entry cannot make
    // up for a missing one.
    EXPECT_EQ(described.size(), code::Catalogue().size());
    const QString text = CommandReferenceText();
    EXPECT_TRUE(text.contains("58 (0x3A) &mdash; CM_MCS_MATRIX"));
    EXPECT_TRUE(text.contains("10 02 00 01 03 3A 07 0A 10 03"));
}

TEST_F(LayoutTest, CommandReferenceWindowScrollsByItsKeysAndCentresItsDocument) {
    TfmRs232Code* w = main->Windows().rs232;
    ASSERT_TRUE(w);
    EXPECT_TRUE(main->findChild<QAction*>("Rs232Code"));
    w->show();
    EXPECT_EQ(w->windowTitle(), "RS232 Protocal Code");
    EXPECT_EQ(w->size(), QSize(755, 666));
    // The document is centred in what the window's width leaves beyond 750: 755 leaves 5, and 1000
    // further down leaves 250. At 700 nothing is left, and it stays at 50.
    EXPECT_EQ(w->RTFLabel->x(), 50 + 5 / 2);
    QScrollBar* v = w->Scroll()->verticalScrollBar();
    ASSERT_GT(v->maximum(), 0);
    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(v->value(), 30);
    QTest::keyClick(w, Qt::Key_PageDown);
    EXPECT_EQ(v->value(), 30 + w->height());
    // Up takes back the 30 of the first key, which leaves just the page step of one window height.
    QTest::keyClick(w, Qt::Key_Up);
    EXPECT_EQ(v->value(), w->height());
    w->resize(1000, 700);
    EXPECT_EQ(w->RTFLabel->x(), 50 + 250 / 2);
    w->resize(700, 600);
    EXPECT_EQ(w->RTFLabel->x(), 50);
    // Sent while the window is narrower than the document, as the sideways bar needs a range to
    // move in.
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_EQ(w->Scroll()->horizontalScrollBar()->value(), 30);
    Shot(w, "command_reference");
    w->close();
    // Closing puts back the opening size, although the window was last 700 x 600.
    EXPECT_EQ(w->size(), QSize(755, 666));
}

TEST_F(LayoutTest, ScreenshotsOfMatrixLinksCopyAndNames) {
    if (qEnvironmentVariable("TESSALY_SCREENSHOTS").isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    LUnitControl& m = main->UnitModel();
    m.SetRoute(4, 0b0011);
    m.SetRoute(6, 0b0101);
    m.SetRoute(7, 0b1010);
    main->ApplyChannelName(2, ChannelNameFromText("Drums"));
    main->ApplyChannelName(5, ChannelNameFromText("Bass"));
    // The routes were written straight to the model, so the controls are brought in line with it
    // before the first picture.
    main->RefreshFromModel();
    main->SwitchPage(kMatrixPage);
    Shot(main.get(), "matrix_1124x727");
    Resize(1600, 1000);
    Shot(main.get(), "matrix_1600x1000");
    // Back to the design size for the page picture taken after the links are set.
    Resize(1124, 727);

    TfmLinkSel* links = main->Windows().linkSel;
    links->show();
    links->findChild<QPushButton*>("rzb3LinkOut1")->click();
    links->findChild<QPushButton*>("rzbCLinkInB")->click();
    Shot(links, "link_dialog");
    links->bnSet->click();
    // Page 6 belongs to Out3. A linked output's page shows its leader's groups, so the links must
    // be set before this picture.
    main->SwitchPage(6);
    Shot(main.get(), "out3_follower_page");

    TfmCopy* copy = main->Windows().copy;
    copy->show();
    Shot(copy, "copy_dialog");
    copy->hide();
    TfmChNameList* names = main->Windows().nameList;
    names->show();
    Shot(names, "name_list");
    names->hide();
    TfmChannelName* single = main->Windows().channelName;
    // The dialog is given its channel and the name set above before it is shown.
    single->Prepare(2, "Drums");
    single->show();
    Shot(single, "channel_name");
    single->hide();
    main->Windows().about->show();
    Shot(main->Windows().about, "about");
}

// Every caption the window shows, on every page and in every language, lies whole inside its
// control at the design size, and names of eight wide characters show whole inside their frames.
TEST_F(LayoutTest, EveryCaptionFitsItsControlInEveryLanguage) {
    for (int ch = 0; ch < kChannels; ++ch) main->ApplyChannelName(ch, ChannelNameFromText(kWideName));
    for (const auto& [tag, language] : kLanguages) {
        main->SelectLanguage(tag);
        // Stops here if the tag chose another language, as everything after would be measured on
        // the wrong captions.
        ASSERT_EQ(LanguageName(), language);
        // Controls that stay visible across pages are checked once per language, under the first
        // page that shows them. The set starts empty for each language because the captions
        // change.
        QSet<const QWidget*> seen;
        int names = 0;
        for (int page : kPages) {
            main->SwitchPage(page);
            QCoreApplication::processEvents();
            for (const QWidget* w : main->findChildren<QWidget*>()) {
                if (!w->isVisible() || seen.contains(w)) continue;
                seen.insert(w);
                const QString where =
                    QStringLiteral("%1 page %2 %3: ").arg(language).arg(page).arg(w->objectName());
                // Names and column titles come first because they have layouts of their own to
                // measure. The general check takes the remaining labels and buttons.
                if (auto* n = qobject_cast<const ChannelNameLabel*>(w)) {
                    ++names;
                    EXPECT_EQ(n->text(), kWideName);
                    const QString overflow = NameOverflow(n);
                    EXPECT_TRUE(overflow.isEmpty()) << where.toStdString() << overflow.toStdString();
                } else if (w->property("role").toString() == "columns") {
                    // The cast relies on the "columns" role being given to labels only.
                    const QString overflow = ColumnTitleOverflow(static_cast<const QLabel*>(w));
                    EXPECT_TRUE(overflow.isEmpty()) << where.toStdString() << overflow.toStdString();
                } else if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)) {
                    const QString overflow = Overflow(w);
                    EXPECT_TRUE(overflow.isEmpty()) << where.toStdString() << overflow.toStdString();
                }
            }
        }
        // Every channel's name must have been met exactly once, so the test cannot pass by finding
        // no names to check.
        EXPECT_EQ(names, kChannels);
    }
    // The language belongs to the whole program, not to this window, so English is put back for
    // the tests that follow.
    main->SelectLanguage(2);
}

// Pictures of the pages whose captions are longest in German and Chinese, against the simulated
// unit with names of eight wide characters.
struct CaptionShots : test::OnlineEditorTest {};

TEST_F(CaptionShots, PagesInGermanAndChinese) {
    const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder given";
    StartEditor();
    // The names are applied only after the read-out is done, so that data arriving from the
    // simulated unit does not replace them.
    WaitReadOut();
    for (int ch = 0; ch < kChannels; ++ch)
        main->ApplyChannelName(ch, ChannelNameFromText(ch == 2 ? QStringLiteral("Guitar L") : kWideName));
    QDir().mkpath(folder);
    // Entries 1 and 2 of the table are German and Chinese; English is left out.
    for (const auto& [tag, language] : {kLanguages[1], kLanguages[2]}) {
        main->SelectLanguage(tag);
        for (int page : {kGatePage, kCompPage, 5, kMatrixPage}) {
            main->SwitchPage(page);
            QTest::qWait(50);
            // Language and page number make each file name distinct, such as German_page5.png for
            // Out2's page.
            main->grab().save(QStringLiteral("%1/%2_page%3.png").arg(folder, language).arg(page));
        }
    }
    main->SelectLanguage(2);
}
