/*
 * Puts the routing diagram and the route buttons on the page and keeps both in step with the
 * model. Build makes the widgets, and Relayout then gives the diagram's blocks and names their
 * first geometry, so a zero growth is applied at the end of building. A click on a route button
 * changes one bit of the output's mask in the model and asks for a repaint; the line box fetches
 * its lines from the page while painting, so no copy of the routes can go stale. Clicks on blocks
 * and names arrive through the event filter, which reads the channel and the target from
 * properties of the label. Relayout stores the extra height that the line ends are computed from.
 */
#include "ui/pages/matrix_page.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <span>

#include "curves/colour_qt.h"
#include "model/unit_control.h"
#include "model/unit_text.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/dialogs/name_dialogs.h"
#include "ui/pages/output_page.h"
#include "ui/window/control_factory.h"

namespace tessaly {

namespace {

// The routes' colours by input (red in the low byte).
constexpr const auto& kInputLineColours = kRouteColours;
constexpr int kLineWidth = 2;
// Where each row's line meets the paint box at the design height.
constexpr int kLineBase[] = {14, 75, 136, 197};

// --- Geometry at the design size, inside the upper group (1096 x 284).
constexpr int kInputLeft = 50;
constexpr int kInputWidth = 340;
// The box fills the gap between the rows exactly: 50 + 340 = 390 on the left and 390 + 120 = 510
// on the right, where the output rows start.
constexpr int kBoxLeft = 390;
// With kLineBase this puts a line's end at the middle of its row: 41 + 14 = 55 for the first, and
// 35 + 40 / 2 = 55. The bases step by 61, as kRowPitch does, so a change to one needs the other.
constexpr int kBoxTop = 41;
constexpr int kBoxWidth = 120;
constexpr int kBoxHeight = 210;
constexpr int kOutputLeft = 510;
constexpr int kOutputWidth = 560;
constexpr int kRowTop = 35;
constexpr int kRowPitch = 61;
constexpr int kRowHeight = 40;
constexpr int kBlockTop = 4;
constexpr int kBlockHeight = 32;
constexpr QRect kInputTitle{kInputLeft, 8, 200, 20};
constexpr QRect kOutputTitle{kOutputLeft, 8, 200, 20};

// A position that grows with the window: base + mul * X / div, X being the extra width D or its
// third T.
struct Grow {
    // Not explicit, so the tables can write a position as a braced list; {2} alone stays at 2
    // whatever the width.
    constexpr Grow(int b, int m = 0, int d = 1, bool t = false) : base(b), mul(m), div(d), third(t) {}
    int base;
    int mul;
    int div;
    bool third;
    // The product is formed before the division, so little is lost to rounding: {470, 7, 9, true}
    // at D = 150 gives 470 + 7 * 50 / 9 = 508, while dividing first would give 505.
    int At(int d) const { return base + mul * (third ? d / 3 : d) / div; }
};

// One block of a row. The left edge is relative to the row's panel and is shared by label and
// frame; their widths are separate.
struct BlockSpec {
    const char* key;  // lbMatrix<key>In / Out
    const char* text;
    Grow left;
    Grow width;
    Grow frameWidth;
    int target;  // page Tag, or -1 for the output's own page
};

// BuildRow replaces this by the channel number, which works because an output's page carries its
// channel number as Tag.
constexpr int kOwn = -1;
constexpr Grow kInBlockWidth{60, 1, 18};
constexpr Grow kOutBlockWidth{60, 1, 24};

// Inputs have no page of their own, so these blocks lead to the shared Gain and Gate pages.
const BlockSpec kInputBlocks[] = {
    {"Gain", "GAIN", {80, 1, 15}, kInBlockWidth, kInBlockWidth, kGainPage},
    {"Gate", "GATE", {146, 2, 5, true}, kInBlockWidth, kInBlockWidth, kGatePage},
    {"Phase", "PHASE", {213, 3, 5, true}, kInBlockWidth, kInBlockWidth, kGainPage},
    {"Mute", "MUTE", {280, 4, 5, true}, kInBlockWidth, kInBlockWidth, kGainPage},
};
// Comp and Delay lead to shared pages, the others to the output's own. Mute's frame width is
// written differently but comes out the same as its label's: at D = 240, 60 + 80 / 8 and 60 + 240
// / 24 are both 70.
const BlockSpec kOutputBlocks[] = {
    {"HpLp", "XOVER", {2}, kOutBlockWidth, kOutBlockWidth, kOwn},
    {"Peq", "PEQ", {68, 1, 27}, kOutBlockWidth, kOutBlockWidth, kOwn},
    {"Gain", "GAIN", {134, 2, 9, true}, kOutBlockWidth, kOutBlockWidth, kOwn},
    {"Comp", "COMP", {201, 3, 9, true}, kOutBlockWidth, kOutBlockWidth, kCompPage},
    {"Phase", "PHASE", {267, 4, 9, true}, kOutBlockWidth, kOutBlockWidth, kOwn},
    {"Delay", "DELAY", {333, 5, 9, true}, kOutBlockWidth, kOutBlockWidth, kGainPage},
    {"Mute", "MUTE", {400, 6, 9, true}, kOutBlockWidth, {60, 1, 8, true}, kOwn},
};

// BuildRow and Relayout both take their table from here and match block k to entry k, so the order
// of creation and of placing cannot differ. The span refers to a static table and stays valid
// after the return.
std::span<const BlockSpec> BlocksOf(int ch) {
    if (IsInput(ch)) return kInputBlocks;
    return kOutputBlocks;
}

// Name labels and their frame: inputs at the row's start, outputs after the blocks.
constexpr Grow kInNameLeft{0};
constexpr Grow kInNameWidth{70, 1, 18};
constexpr Grow kInNameFrameLeft{0};
constexpr Grow kInNameFrameWidth{58, 1, 18};
// The label reaches past its frame on both sides: 470 to 550 against 480 to 544 at the design
// size. TextArea cuts the text back to the frame.
constexpr Grow kOutNameLeft{470, 7, 9, true};
constexpr Grow kOutNameWidth{80, 1, 8, true};
constexpr Grow kOutNameFrameLeft{480, 7, 9, true};
constexpr Grow kOutNameFrameWidth{64, 1, 8, true};

// --- Route buttons, inside the lower group (1068 x 290).
constexpr int kRouteGroupLeft = 38;
// Four groups fit with equal margins: the last ends at 38 + 3 * 254 + 230 = 1030, leaving 38 of
// the 1068.
constexpr int kRouteGroupPitch = 254;
constexpr QRect kRouteGroup{0, 36, 230, 214};
constexpr QRect kRouteTitle{14, 8, 200, 22};
constexpr QRect kRouteButton{20, 40, 190, 34};
// The fourth button ends at 40 + 3 * 42 + 34 = 200, inside the group's height of 214.
constexpr int kRouteButtonPitch = 42;

const char* const kStyle = R"(
QLabel[role="title"] { color: #9cff3c; font: bold 13px; background: transparent; }
QFrame[role="block"] { background: #2c3139; border: 1px solid #596270; border-radius: 3px; }
QFrame[role="namebox"] { background: #101215; border: 1px solid #3c424b; border-radius: 3px; }
QFrame[role="row"] { background: transparent; border: none; }
QLabel[role="block"] { color: #e8edf2; font: bold 11px; background: transparent; }
QLabel[role="block"]:hover { color: #ffe066; }
QLabel[role="id"] { color: #8f98a5; font: bold 10px; background: transparent; }
QLabel[role="name"] { color: #9cff3c; font: bold 12px; background: transparent; }
QLabel[role="name"]:hover { color: #ffe066; }
QFrame[role="routes"] { background: #1c1f24; border: 1px solid #3c424b; border-radius: 4px; }
)";

// The name frame stands a little taller than the blocks beside it, so that a long name has room
// for two lines under the channel's id.
constexpr int kNameFrameTop = 2;
constexpr int kNameFrameHeight = 36;
constexpr int kIdTop = 3;
constexpr int kIdHeight = 12;
constexpr int kNameTop = 15;
// The name ends at 15 + 22 = 37, just inside the frame's lower edge at 2 + 36 = 38.
constexpr int kNameHeight = 22;
// The name keeps one line down to this size; two lines may go a little smaller.
constexpr int kNameOneLineFloor = 10;
constexpr int kNameTwoLineFloor = 8;
// Same value as the hover colour in kStyle; paintEvent picks its own pen and needs it as a QColor,
// so change both together.
const QColor kNameHoverColour(0xff, 0xe0, 0x66);

QString Letter(int input) {
    return QString(QChar('A' + input));
}
// Takes the channel number, not the output's index: the first output, channel kInputs, gives "1".
QString Digit(int ch) {
    return QString::number(ch - kInputs + 1);
}

void Place(QWidget* w, const Grow& left, int top, const Grow& width, int height, int d) {
    if (w) w->setGeometry(left.At(d), top, width.At(d), height);
}

}  // namespace

void OpenPageOf(PageContext& ctx, int tag) {
    QAbstractButton* page = ctx.PageButton(tag);
    if (!page) return;
    page->click();
    // Clicking a checkable button that is already down can release it, so the state is set again.
    // setChecked does not emit clicked, so the click's handler does not run twice.
    page->setChecked(true);
    if (QAbstractButton* matrix = ctx.PageButton(kMatrixPage); matrix && matrix != page)
        matrix->setChecked(false);
}

// Label and frame share a parent, so subtracting the label's position brings the frame into label
// coordinates. For an input at the design size the frame becomes (2, -12, 54, 34) after the inset,
// and cutting it with the 70 x 22 label leaves 54 x 22 for the text.
QRect ChannelNameLabel::TextArea() const {
    if (!frame_) return contentsRect();
    // Inside the frame's border, with a pixel of air beside the text.
    const QRect inside = frame_->geometry().translated(-pos()).adjusted(2, 1, -2, -1);
    return contentsRect().intersected(inside);
}

// Worked out afresh on each call, so a new text, font or size needs no cache to be cleared.
NameLayout ChannelNameLabel::Layout() const {
    return FitName(text(), font(), TextArea().size(), kNameOneLineFloor, kNameTwoLineFloor);
}

void ChannelNameLabel::paintEvent(QPaintEvent*) {
    const NameLayout layout = Layout();
    const QRect area = TextArea();
    QPainter p(this);
    p.setFont(layout.font);
    p.setPen(underMouse() ? kNameHoverColour : palette().color(QPalette::WindowText));
    const int line = QFontMetrics(layout.font).lineSpacing();
    // Centres the lines as one block: two lines of 10 in a height of 22 start 1 pixel down.
    int y = area.top() + (area.height() - line * static_cast<int>(layout.lines.size())) / 2;
    for (const QString& text : layout.lines) {
        p.drawText(QRect(area.left(), y, area.width(), line), Qt::AlignCenter, text);
        y += line;
    }
}

void MatrixLinesBox::paintEvent(QPaintEvent*) {
    if (!lines) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The callback runs on each paint, so the routes drawn are those the model holds at that
    // moment.
    for (const Line& l : lines()) {
        p.setPen(QPen(l.colour, kLineWidth));
        p.drawLine(l.line);
    }
}

MatrixPage::MatrixPage(PageContext& context, QObject* parent) : PageComponent(context, parent) {}

void MatrixPage::Build() {
    // Either group may be absent. Without the upper one the rows and the paint box stay null,
    // which is why later methods test for them.
    if (QGroupBox* upper = ctx_.UpperGroup(kMatrixPage)) BuildDiagram(upper);
    if (QGroupBox* lower = ctx_.LowerGroup(kMatrixPage)) BuildRouteButtons(lower);
}

void MatrixPage::BuildDiagram(QGroupBox* group) {
    QWidget* pane = MakeOutputPane(group, "plMatrix");
    pane->setStyleSheet(kStyle);
    MakeLabel(pane, "lbMatrixInputs", kNoTag, "INPUT", kInputTitle, "title");
    MakeLabel(pane, "lbMatrixOutputs", kNoTag, "OUTPUT", kOutputTitle, "title");
    for (int ch = 0; ch < kChannels; ++ch) BuildRow(pane, ch);
    pbMatrix_ = Named(new MatrixLinesBox(pane), "pbMatrix", kNoTag);
    pbMatrix_->setGeometry(kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
    // The box calls back into this page when it paints, so the page must live at least as long as
    // the box.
    pbMatrix_->lines = [this] { return MatrixLines(); };
    // Only the width half runs, with a growth of 0. It gives the blocks, ids and names, created
    // with empty rectangles, their design positions; the height is left out because panels and box
    // already stand at theirs.
    Relayout({.height = std::nullopt, .width = 0});
}

void MatrixPage::BuildRow(QWidget* pane, int ch) {
    const bool in = IsInput(ch);
    const int pos = SidePos(ch);
    const QString side = in ? "In" + Letter(pos) : "Out" + Digit(ch);
    Row& row = rows_[static_cast<std::size_t>(ch)];
    row.panel = Named(new QFrame(pane), "plMatrix" + side, ch);
    row.panel->setProperty("role", "row");
    row.panel->setGeometry(in ? kInputLeft : kOutputLeft, kRowTop + kRowPitch * pos,
                           in ? kInputWidth : kOutputWidth, kRowHeight);

    // Created before the labels: siblings stack in order of creation, so the frame lies beneath
    // the text, and the name label needs the pointer to it. The blocks below follow the same
    // order.
    row.nameFrame = Named(new QFrame(row.panel), "spMatrixName" + QString(in ? "In" : "Out"), ch);
    row.nameFrame->setProperty("role", "namebox");
    row.idLabel = MakeLabel(row.panel, "lbMatrixName" + side, ch, ChannelId(ch), {}, "id", Qt::AlignCenter);
    row.nameLabel =
        Named(new ChannelNameLabel(ChannelId(ch), row.panel, row.nameFrame), "lbMatrixChName" + side, ch);
    row.nameLabel->setProperty("role", "name");
    // Makes Qt repaint the label when the pointer enters or leaves; paintEvent chooses the colour
    // by underMouse and would otherwise keep the old one.
    row.nameLabel->setAttribute(Qt::WA_Hover);
    row.nameLabel->setCursor(Qt::PointingHandCursor);
    row.nameLabel->setProperty("matrixTarget", kNameDialog);
    row.nameLabel->installEventFilter(this);

    for (const BlockSpec& spec : BlocksOf(ch)) {
        Block b;
        b.frame = Named(new QFrame(row.panel), "spMatrix" + QString(spec.key) + side, ch);
        b.frame->setProperty("role", "block");
        b.label = MakeLabel(row.panel, "lbMatrix" + QString(spec.key) + side, ch, spec.text, {}, "block",
                            Qt::AlignCenter);
        b.label->setCursor(Qt::PointingHandCursor);
        // For channel 5 the PEQ block gets target 5, while Comp keeps kCompPage.
        b.target = spec.target == kOwn ? ch : spec.target;
        b.label->setProperty("matrixTarget", b.target);
        b.label->installEventFilter(this);
        row.blocks.push_back(b);
    }
}

void MatrixPage::BuildRouteButtons(QGroupBox* group) {
    QWidget* pane = MakeOutputPane(group, "plMatrixRoutes");
    pane->setStyleSheet(kStyle);
    MakeLabel(pane, "lbMatrixRoutes", kNoTag, "MATRIX", {kRouteGroupLeft, 8, 300, 22}, "title");
    for (int o = 0; o < kOutputs; ++o) {
        const int ch = kInputs + o;
        auto* box = Named(new QFrame(pane), "rzgMatrixOut" + Digit(ch), ch);
        box->setProperty("role", "routes");
        box->setGeometry(kRouteGroup.translated(kRouteGroupLeft + kRouteGroupPitch * o, 0));
        MakeLabel(box, "lbMatrixRouteOut" + Digit(ch), ch, "Out" + Digit(ch), kRouteTitle, "title");
        for (int i = 0; i < kInputs; ++i) {
            // The button's tag is the input and the box's tag the output channel; the click
            // handler captures both numbers and reads neither tag.
            QPushButton* b = MakeButton(box, "rzb" + Letter(i) + "MatrixOut" + Digit(ch), i, "In" + Letter(i),
                                        kRouteButton.translated(0, kRouteButtonPitch * i), "route", true,
                                        Qt::TabFocus);  // Tab reaches the routes; Space switches one
            const QString c = ColourToQColor(kInputLineColours[i]).lighter(170).name();
            b->setStyleSheet(
                QStringLiteral("QPushButton { background: #17191d; color: #7d8590; border: 1px solid #3c424b;"
                               " border-radius: 4px; font: bold 13px; }"
                               "QPushButton:hover { border-color: #6d7580; }"
                               "QPushButton:checked { color: #101215; background: %1; border-color: %1; }")
                    .arg(c));
            // Connected to clicked rather than toggled, so that RefreshOutput can set the buttons
            // from the model without writing the routes back.
            connect(b, &QPushButton::clicked, this, [this, ch, i] { RouteClick(ch, i); });
            routes_[static_cast<std::size_t>(o)][static_cast<std::size_t>(i)] = b;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Routes

void MatrixPage::RouteClick(int ch, int input) {
    // Null for a channel that is not an output or an input out of range; nothing is changed then.
    QPushButton* b = RouteButton(ch, input);
    if (!b) return;
    // The button has already flipped when clicked arrives, so isChecked is the wanted state and
    // this method does not toggle it. With mask 0101, pressing input 1 gives 0111 and releasing
    // input 0 gives 0100; the other inputs' bits are kept.
    const unsigned bit = 1u << input;
    const unsigned mask = ctx_.Model().routeMask(ch);
    // Routes are the output's own: a linked output keeps its inputs.
    ctx_.Model().SetRoute(ch, static_cast<std::uint16_t>(b->isChecked() ? mask | bit : mask & ~bit));
    DrawMatrixLines();
}

std::vector<MatrixLinesBox::Line> MatrixPage::MatrixLines() const {
    std::vector<MatrixLinesBox::Line> lines;
    if (!pbMatrix_) return lines;
    const LUnitControl& m = ctx_.Model();
    // Spreads the line ends as the box grows: with 100 extra the step is 25, and row 2 ends at 136
    // + 2 * 25 = 186. Coordinates are the box's own, from its left edge to its current width.
    const int step = extraHeight_ / 4;
    for (int i = 0; i < kInputs; ++i)
        for (int j = 0; j < kOutputs; ++j)
            if (m.routeMask(kInputs + j) >> i & 1)
                lines.push_back(
                    {QLine(0, kLineBase[i] + i * step, pbMatrix_->width(), kLineBase[j] + j * step),
                     ColourToQColor(kInputLineColours[i])});
    return lines;
}

void MatrixPage::DrawMatrixLines() {
    // Only schedules a paint, so several calls in a row, as during a refresh, are merged by Qt.
    if (pbMatrix_) pbMatrix_->update();
}

QPushButton* MatrixPage::RouteButton(int ch, int input) const {
    if (!IsOutput(ch) || input < 0 || input >= kInputs) return nullptr;
    return routes_[static_cast<std::size_t>(SidePos(ch))][static_cast<std::size_t>(input)];
}

// ---------------------------------------------------------------------------------------------
// Names

QLabel* MatrixPage::NameLabel(int ch) const {
    return ch >= 0 && ch < kChannels ? rows_[static_cast<std::size_t>(ch)].nameLabel : nullptr;
}

QString MatrixPage::ShownName(int ch) const {
    const QLabel* l = NameLabel(ch);
    return l ? l->text() : QString();
}

void MatrixPage::ApplyChannelName(int ch, const ChannelNameBytes& name) {
    if (ch < 0 || ch >= kChannels) return;
    const QString shown = ChannelNameText(name);
    NameLabel(ch)->setText(shown);
    // Only outputs have a page button with the channel number as its tag, the same rule kOwn rests
    // on.
    if (IsOutput(ch))
        if (QAbstractButton* page = ctx_.PageButton(ch)) page->setToolTip(shown);
    ctx_.Model().SetChannelName(ch, name);
}

// ---------------------------------------------------------------------------------------------
// Refresh

void MatrixPage::RefreshInput(int ch) {
    if (QLabel* l = NameLabel(ch))
        l->setText(FromUnitText(ctx_.Model().name(ch)).left(static_cast<int>(layout::kChannelNameLen)));
}

void MatrixPage::RefreshOutput(int ch) {
    // RefreshInput touches nothing but the name, so it serves outputs too.
    RefreshInput(ch);
    const unsigned mask = ctx_.Model().routeMask(ch);
    for (int i = 0; i < kInputs; ++i)
        if (QPushButton* b = RouteButton(ch, i)) b->setChecked(mask >> i & 1);
}

void MatrixPage::AfterRefresh() {
    // RefreshOutput sets buttons without redrawing, so the lines are brought up to date here,
    // after the channels.
    DrawMatrixLines();
}

// ---------------------------------------------------------------------------------------------
// Block jumps

void MatrixPage::LabelClicked(int ch, int target) {
    // kNameDialog is not a page tag and must be caught before OpenPageOf. The callback may be
    // unset; the click then does nothing.
    if (target == kNameDialog) {
        if (onNameClicked) onNameClicked(ch);
        return;
    }
    OpenPageOf(ctx_, target);
}

// Acts on release, and only if the left button comes up inside the label, so dragging off it
// cancels the click. Returning true keeps the handled release from the label.
bool MatrixPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        const QVariant target = watched->property("matrixTarget");
        if (w && target.isValid() && e->button() == Qt::LeftButton &&
            w->rect().contains(e->position().toPoint())) {
            LabelClicked(watched->property("Tag").toInt(), target.toInt());
            return true;
        }
    }
    return PageComponent::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Layout

void MatrixPage::Relayout(const WindowGrowth& growth) {
    // Height and width come separately, and an absent one leaves its axis alone, which is why the
    // other axis is read back from the widgets. Positions start from the design constants, not the
    // current ones, so repeated calls do not add up.
    if (growth.height) {
        const int h = *growth.height;
        extraHeight_ = h;
        if (pbMatrix_)
            pbMatrix_->setGeometry(pbMatrix_->x(), kBoxTop + h / 8, pbMatrix_->width(), kBoxHeight + h);
        for (int ch = 0; ch < kChannels; ++ch) {
            QFrame* panel = rows_[static_cast<std::size_t>(ch)].panel;
            const int p = SidePos(ch);
            // The extra height opens gaps above and between the rows: with 100 extra, row 0 moves
            // down by 20 and row 3 by 80. An input and an output in the same position stay level.
            if (panel) panel->move(panel->x(), kRowTop + kRowPitch * p + (p + 1) * (h / 5));
        }
    }
    if (growth.width) {
        const int d = *growth.width;
        // Input rows, box and output rows each take a third of the extra width. With 300 extra the
        // input rows end at 490, the box spans 490 to 710 and the output rows start at 510 + 200 =
        // 710.
        const int t = d / 3;
        if (pbMatrix_)
            pbMatrix_->setGeometry(kBoxLeft + t, pbMatrix_->y(), kBoxWidth + t, pbMatrix_->height());
        for (int ch = 0; ch < kChannels; ++ch) {
            Row& row = rows_[static_cast<std::size_t>(ch)];
            if (!row.panel) continue;
            const bool in = IsInput(ch);
            if (in)
                row.panel->setGeometry(kInputLeft, row.panel->y(), kInputWidth + t, kRowHeight);
            else
                row.panel->setGeometry(kOutputLeft + 2 * d / 3, row.panel->y(), kOutputWidth + t, kRowHeight);
            const std::span<const BlockSpec> specs = BlocksOf(ch);
            for (std::size_t k = 0; k < row.blocks.size() && k < specs.size(); ++k) {
                Place(row.blocks[k].label, specs[k].left, kBlockTop, specs[k].width, kBlockHeight, d);
                Place(row.blocks[k].frame, specs[k].left, kBlockTop, specs[k].frameWidth, kBlockHeight, d);
            }
            Place(row.nameFrame, in ? kInNameFrameLeft : kOutNameFrameLeft, kNameFrameTop,
                  in ? kInNameFrameWidth : kOutNameFrameWidth, kNameFrameHeight, d);
            Place(row.idLabel, in ? kInNameLeft : kOutNameLeft, kIdTop, in ? kInNameWidth : kOutNameWidth,
                  kIdHeight, d);
            Place(row.nameLabel, in ? kInNameLeft : kOutNameLeft, kNameTop, in ? kInNameWidth : kOutNameWidth,
                  kNameHeight, d);
            // The id stands centred over its frame, which is narrower than the label.
            if (row.idLabel && row.nameFrame) {
                const QRect label = row.idLabel->geometry();
                const QRect frame = row.nameFrame->geometry();
                // The margins shrink the label's text area to the frame's span. For outputs that
                // is 10 on the left and 6 on the right, for inputs 0 and 12; the lower bound of 0
                // covers a frame that reaches past the label.
                row.idLabel->setContentsMargins(std::max(0, frame.left() - label.left()), 0,
                                                std::max(0, label.right() - frame.right()), 0);
            }
        }
    }
    // Needed for either direction, as the line ends depend on both the extra height and the box's
    // width.
    DrawMatrixLines();
}

}  // namespace tessaly
