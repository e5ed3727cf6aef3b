// The Matrix page and the channel names: route edits, the lines drawn for them, the jumps from the
// block diagram, and names typed in either name dialog as the unit receives them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "model/unit_control.h"
#include "protocol/codes.h"
#include "tests/support/recording_window.h"
#include "ui/dialogs/name_dialogs.h"
#include "ui/pages/matrix_page.h"

using namespace tessaly;

namespace {

// Runs the Matrix page and both name dialogs in a recording window that keeps the sent commands
// for inspection, so no unit is involved. SetUp registers the page buttons, builds the page and
// then wires the dialogs to it: a click on a name label prepares the single-name dialog, and OK in
// either dialog goes through ApplyChannelName, which updates the model and the labels and sends
// the command. The host is declared first because the page refers to it and its window is the
// dialogs' parent; it is thus destroyed last.
struct MatrixTest : ::testing::Test {
    test::RecordingWindow host;
    MatrixPage page{host};
    TfmChannelName nameDialog{&host.window};
    TfmChNameList listDialog{&host.window};
    std::map<int, std::unique_ptr<QPushButton>> pageButtons;

    void SetUp() override {
        for (int tag : {10, 12, 8, 9, 11, 4, 5, 6, 7}) {
            auto b = std::make_unique<QPushButton>();
            b->setCheckable(true);
            QObject::connect(b.get(), &QPushButton::clicked, [this, tag] { host.page = tag; });
            // The host gets a plain pointer while the fixture's map owns the button. This has to
            // come before the move below, which leaves `b` empty.
            host.pageButtons[tag] = b.get();
            pageButtons[tag] = std::move(b);
        }
        page.Build();
        auto apply = [this](int ch, const ChannelNameBytes& n) { page.ApplyChannelName(ch, n); };
        nameDialog.applyName = apply;
        listDialog.applyName = apply;
        listDialog.modelName = [this](int ch) { return host.model.name(ch); };
        // The dialog starts from the name shown on the page.
        page.onNameClicked = [this](int ch) { nameDialog.Prepare(ch, page.ShownName(ch)); };
        host.window.show();
    }

    QLabel* Label(const QString& name) {
        auto* l = host.window.findChild<QLabel*>(name);
        if (!l) ADD_FAILURE() << "no label " << name.toStdString();
        return l;
    }

    // The name commands sent, as channel and the 8 name bytes.
    std::vector<Bytes> NamesSent() const {
        std::vector<Bytes> out;
        // Kept in sending order and without the other commands, so a test can compare the whole
        // list and thereby catch an extra send.
        for (const test::Sent& s : host.SentWith(code::kChannelName)) out.push_back(s.data);
        return out;
    }
};

// Builds the expected data: the channel, then always 8 bytes, padded with zeros or cut. "Drums" on
// channel 2 gives 2, the five letters and three zeros.
Bytes NameCommand(int ch, std::string_view bytes) {
    Bytes b{static_cast<std::uint8_t>(ch)};
    for (std::size_t i = 0; i < 8; ++i)
        b.push_back(i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0);
    return b;
}

}  // namespace

TEST_F(MatrixTest, RoutingInBIntoOut4SendsOneMatrixCommandAndDrawsAnOliveLine) {
    QPushButton* b = host.window.findChild<QPushButton*>("rzbBMatrixOut4");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->isChecked());
    b->click();

    // Bit n of an output's mask is input n. Out4 starts with InD, 0b1000, and InB adds 0b0010.
    EXPECT_EQ(host.model.routeMask(7), 0b1010);
    const auto sent = host.SentWith(code::kMatrix);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, (Bytes{7, 0b1010}));
    // Only Out4 changed: routes never follow links.
    for (int ch = 4; ch < 7; ++ch) EXPECT_EQ(host.model.routeMask(ch), 1u << (ch - 4)) << ch;

    // Default routes draw the four straight lines; the new one runs from InB's row to Out4's.
    const auto lines = page.MatrixLines();
    ASSERT_EQ(lines.size(), 5u);
    const int width = page.LinesBox()->width();
    // Found by its end points, so the order in which the page lists its lines does not matter.
    const auto olive = std::find_if(lines.begin(), lines.end(),
                                    [&](const auto& l) { return l.line == QLine(0, 75, width, 197); });
    // Asserted because the iterator is dereferenced next.
    ASSERT_NE(olive, lines.end());
    EXPECT_EQ(olive->colour, QColor(0x80, 0x80, 0x00));

    // And off again.
    b->click();
    EXPECT_EQ(host.model.routeMask(7), 0b1000);
    // The list still holds the first command, so the newest one is read from its end.
    EXPECT_EQ(host.SentWith(code::kMatrix).back().data, (Bytes{7, 0b1000}));
    EXPECT_EQ(page.MatrixLines().size(), 4u);
}

TEST_F(MatrixTest, RefreshShowsRoutesAndNamesSendingNothing) {
    // Bits 0 and 3 route InA and InD to Out3 and drop its default route from InC, which is why the
    // C button must end up unchecked.
    host.model.image.SetU16(layout::OutputAt(2) + layout::kOutRouteMask, 0b1001);
    auto name = host.model.image.Field(layout::InputAt(1) + layout::kInName, 8);
    // Writes into the image itself through the field. The name fills all 8 bytes, so no zero byte
    // marks its end and reading must stop at the field's length.
    std::copy_n("Guitar L", 8, name.begin());
    // Tells the page that values are being shown, not edited; checking a route button during a
    // refresh must not send a command.
    host.updating = true;
    for (int ch = 0; ch < 4; ++ch) page.RefreshInput(ch);
    for (int ch = 4; ch < 8; ++ch) page.RefreshOutput(ch);
    host.updating = false;
    page.AfterRefresh();

    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.window.findChild<QPushButton*>("rzbAMatrixOut3")->isChecked());
    EXPECT_FALSE(host.window.findChild<QPushButton*>("rzbCMatrixOut3")->isChecked());
    EXPECT_TRUE(host.window.findChild<QPushButton*>("rzbDMatrixOut3")->isChecked());
    EXPECT_EQ(Label("lbMatrixChNameInB")->text(), "Guitar L");
    EXPECT_EQ(Label("lbMatrixChNameOut1")->text(), "Out1");
}

TEST_F(MatrixTest, DiagramLabelsJumpToTheirPages) {
    const struct {
        const char* label;
        int page;
    } cases[] = {{"lbMatrixGateInC", 12},  {"lbMatrixGainInA", 10},   {"lbMatrixPhaseInB", 10},
                 {"lbMatrixMuteInD", 10},  {"lbMatrixDelayOut2", 10}, {"lbMatrixCompOut3", 8},
                 {"lbMatrixHpLpOut2", 5},  {"lbMatrixPeqOut4", 7},    {"lbMatrixGainOut1", 4},
                 {"lbMatrixPhaseOut3", 6}, {"lbMatrixMuteOut4", 7}};
    for (const auto& c : cases) {
        // Set back to the Matrix page for each case, so a label that does nothing leaves 11 and
        // fails, even if the case before it had the same target.
        pageButtons[11]->setChecked(true);
        host.page = 11;
        QLabel* l = Label(c.label);
        ASSERT_TRUE(l);
        EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor) << c.label;
        QTest::mouseClick(l, Qt::LeftButton);
        EXPECT_EQ(host.page, c.page) << c.label;
        EXPECT_TRUE(pageButtons[c.page]->isChecked()) << c.label;
    }
}

TEST_F(MatrixTest, RenamingInCToDrumsSendsOneCommandWithThreeZeroBytes) {
    // The click reaches the dialog through onNameClicked, so this also covers the wiring from
    // label to dialog.
    QTest::mouseClick(Label("lbMatrixChNameInC"), Qt::LeftButton);
    EXPECT_EQ(nameDialog.Channel(), 2);
    EXPECT_EQ(nameDialog.lbChannel->text(), "InC :");
    EXPECT_EQ(nameDialog.edName->text(), "InC");
    nameDialog.edName->setText("Drums");
    // Return in the name field has to act as OK does.
    QTest::keyClick(nameDialog.edName, Qt::Key_Return);

    EXPECT_EQ(NamesSent(), std::vector<Bytes>{NameCommand(2, "Drums")});
    EXPECT_TRUE(host.SentWith(code::kChannelName)[0].append);
    EXPECT_EQ(Label("lbMatrixChNameInC")->text(), "Drums");
    EXPECT_EQ(host.model.name(2), "Drums");
}

TEST_F(MatrixTest, NamesTakeTheUnitsCodePageAndEightBytes) {
    // The unit's code page takes one byte for each character: the accented letter is two bytes in
    // UTF-8 but arrives as the single byte E9, and a character the code page lacks becomes a
    // question mark. Leading blanks are kept and trailing ones dropped, so "  Lead  " is sent as
    // six characters and two zeros.
    const struct {
        int ch;
        QString typed;
        std::string_view bytes;
        QString shown;
    } cases[] = {
        {5, "Bass", "Bass", "Bass"},
        {3, "50%Mix", "50%Mix", "50%Mix"},  // shown and stored unchanged
        {6, QString::fromUtf8("Caf\u00e9"), "Caf\xe9", QString::fromUtf8("Caf\u00e9")},  // one byte
        {7, QString::fromUtf8("Mon\u03a9"), "Mon?", "Mon?"},  // not in the code page
        {0, "  Lead  ", "  Lead", "  Lead"},                  // the label's trailing blanks go
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that exactly one command can be asked for below.
        host.sent.clear();
        nameDialog.Prepare(c.ch, c.typed);
        nameDialog.btnOK->click();
        ASSERT_EQ(NamesSent().size(), 1u) << c.typed.toStdString();
        EXPECT_EQ(NamesSent()[0], NameCommand(c.ch, c.bytes)) << c.typed.toStdString();
        EXPECT_EQ(page.ShownName(c.ch), c.shown) << c.typed.toStdString();
        // The dialog, too, must show the name as the unit will hold it, so "Mon?" replaces what
        // was typed.
        EXPECT_EQ(nameDialog.edName->text(), c.shown);
    }
    // An output's page button carries its name as hint.
    EXPECT_EQ(pageButtons[5]->toolTip(), "Bass");
}

TEST_F(MatrixTest, NameListSendsOnlyTheNamesThatChanged) {
    listDialog.show();
    // Showing the dialog fills its fields from the current names, with no separate call to prepare
    // it.
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(listDialog.edMatrixChName[ch]->text(), page.ShownName(ch)) << ch;
    EXPECT_EQ(listDialog.edMatrixChName[7]->maxLength(), 8);
    // One of the eight names is changed; OK must find it by comparison and leave the other seven
    // unsent.
    listDialog.edMatrixChName[7]->setText("Sub");
    listDialog.btnOK->click();

    EXPECT_EQ(NamesSent(), std::vector<Bytes>{NameCommand(7, "Sub")});
    EXPECT_EQ(Label("lbMatrixChNameOut4")->text(), "Sub");
    EXPECT_EQ(pageButtons[7]->toolTip(), "Sub");
    EXPECT_FALSE(listDialog.isVisible());

    // Shown again with nothing changed: nothing is sent.
    host.sent.clear();
    // The second showing has to compare against the new name "Sub"; against the old one, it would
    // be sent again.
    listDialog.show();
    listDialog.btnOK->click();
    EXPECT_TRUE(NamesSent().empty());
}
