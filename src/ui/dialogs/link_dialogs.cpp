/*
 * Runs two dialogs that act on channels through LinkHost: one chooses which channel follows which,
 * the other copies settings between two channels of a side. In the link dialog the checked buttons
 * are the pending choice. RowClick keeps them consistent, Set turns them into one leader per
 * channel for ApplyLinks, and cancelling presses them back to the model's masks. The copy dialog
 * has no pending state: a copy button calls the host at once with the channels selected in its
 * row.
 */
#include "ui/dialogs/link_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/link_apply.h"
#include "model/unit_control.h"
#include "ui/text/localisation.h"
#include "ui/window/page_component.h"

namespace tessaly {

// Outputs are numbered after the inputs but count from 1 in the text: with four inputs, channel 0
// gives "InA" and channel 6 gives "Out3".
QString ChannelId(int ch) {
    return IsInput(ch) ? "In" + QString(QChar('A' + ch)) : "Out" + QString::number(ch - kInputs + 1);
}

namespace {

// The row part of a link button's name: the input's letter or the output's digit.
QString RowKey(int ch) {
    return IsInput(ch) ? QString(QChar('A' + ch)) : QString::number(ch - kInputs + 1);
}
// First channel of ch's side; adding a position within the side gives a channel number again.
int SideBase(int ch) {
    return IsInput(ch) ? 0 : kInputs;
}

// The rules select on the dynamic property "role", which the constructor sets before the widgets
// are first shown. Where several states match, the later rule wins, so a checked button keeps its
// bright border under the mouse.
const char* const kLinkStyle = R"(
QPushButton[role="link"] { background: #17191d; color: #6d7580; border: 1px solid #3c424b;
    border-radius: 4px; font: bold 12px; min-width: 56px; min-height: 28px; }
QPushButton[role="link"]:hover { border-color: #6d7580; }
QPushButton[role="link"]:checked { background: #2f5e14; color: #eaffd8; border-color: #9cff3c; }
QPushButton[role="link"]:disabled { background: #101215; color: #363b43; border-color: #24282e; }
QLabel[role="column"] { color: #9cff3c; font: bold 12px; }
)";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Link dialog

TfmLinkSel::TfmLinkSel(LinkHost& host, QWidget* parent) : TfmDialog("fmLinkSel", parent), host_(host) {
    setStyleSheet(kLinkStyle);
    auto* layout = new QVBoxLayout(this);
    auto* grids = new QHBoxLayout;
    layout->addLayout(grids);
    // Each side has its own grid, so a link between an input and an output cannot be chosen.
    for (int base : {0, kInputs}) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(6);
        for (int col = 0; col < kInputs; ++col) {
            auto* head = new QLabel(ChannelId(base + col), this);
            head->setObjectName("lbLinkColumn" + ChannelId(base + col));
            head->setProperty("role", "column");
            head->setAlignment(Qt::AlignCenter);
            grid->addWidget(head, 0, col);
        }
        for (int r = 0; r < kInputs; ++r) {
            const int ch = base + r;
            auto* row = new QButtonGroup(this);
            row->setExclusive(true);
            // Row r gets only columns 0 to r, so a channel can follow itself or an earlier channel
            // of its side. The remaining cells of grid_ stay null.
            for (int col = 0; col <= r; ++col) {
                auto* b = new QPushButton(ChannelId(ch), this);
                // The name joins row and column: the button that makes Out3 follow Out1 is
                // "rzb3LinkOut1".
                b->setObjectName("rzb" + RowKey(ch) + "Link" + ChannelId(base + col));
                b->setProperty("Tag", col);
                b->setProperty("role", "link");
                b->setCheckable(true);
                b->setAutoDefault(false);
                b->setFocusPolicy(Qt::NoFocus);
                // The diagonal button means that the channel follows no one, which is the starting
                // state of every row.
                b->setChecked(col == r);
                row->addButton(b, col);
                grid->addWidget(b, r + 1, col);
                grid_[static_cast<std::size_t>(ch)][static_cast<std::size_t>(col)] = b;
            }
            // idClicked reports clicks only, not setChecked(), which is why Press calls RowClick
            // itself. ch is captured by value because each row needs its own.
            connect(row, &QButtonGroup::idClicked, this, [this, ch](int col) { RowClick(ch, col); });
        }
        grids->addLayout(grid);
        if (base == 0) grids->addSpacing(28);
    }
    bnSet = MakeDialogButton(this, "bnSet");
    bnExit = MakeDialogButton(this, "bnExit");
    layout->addSpacing(10);
    layout->addLayout(RightAlignedRow({bnSet, bnExit}));
    connect(bnSet, &QPushButton::clicked, this, &TfmLinkSel::bnSetClick);
    connect(bnExit, &QPushButton::clicked, this, &TfmLinkSel::bnExitClick);
}

void TfmLinkSel::FormShow() {
    setWindowTitle(GetSidText("SID_LINK_TITLE"));
    bnSet->setText(GetSidText("SID_SET"));
    bnExit->setText(GetSidText("SID_EXIT"));
    // accept() leaves the flag as it was, so it is cleared on the next show.
    linkChanged_ = false;
}

QPushButton* TfmLinkSel::LinkButton(int ch, int col) const {
    if (ch < 0 || ch >= kChannels || col < 0 || col > SidePos(ch)) return nullptr;
    return grid_[static_cast<std::size_t>(ch)][static_cast<std::size_t>(col)];
}

bool TfmLinkSel::Down(int ch, int col) const {
    const QPushButton* b = LinkButton(ch, col);
    return b && b->isChecked();
}

// Does in code what a click does: the exclusive group releases the row's other button, and
// RowClick then adjusts the later rows. Positions outside the triangle are ignored.
void TfmLinkSel::Press(int ch, int col) {
    QPushButton* b = LinkButton(ch, col);
    if (!b) return;
    b->setChecked(true);
    RowClick(ch, col);
}

// A channel can only follow a channel that follows no one: when a channel starts to follow, no
// later channel may keep following it, and while it follows, no later channel may choose it.
void TfmLinkSel::RowClick(int ch, int col) {
    const int pos = SidePos(ch);
    // The first channel of a side has only its own button, so its choice cannot change.
    if (pos == 0) return;
    linkChanged_ = true;
    if (pos == kInputs - 1) return;
    const int base = SideBase(ch);
    const bool leadsItself = col == pos;
    // Example: Out3 follows Out2, and Out2 is now set to follow Out1. Column Out2 is disabled in
    // the rows of Out3 and Out4, and Out3 is pressed back to itself, which enables column Out3 for
    // Out4. The nested call goes no deeper, because a channel that leads itself releases no one.
    for (int r = pos + 1; r < kInputs; ++r) {
        QPushButton* b = LinkButton(base + r, pos);
        const bool wasDown = b->isChecked();
        b->setEnabled(leadsItself);
        if (!leadsItself && wasDown) Press(base + r, r);
    }
}

void TfmLinkSel::ShowLinkMaskInDialog(int ch, int mask) {
    if (ch < 0 || ch >= kChannels) return;
    const int base = SideBase(ch);
    // Bit r stands for position r of the side: mask 5 for Out1 presses column Out1 in the rows of
    // Out1 and Out3. Starting at ch's own position makes it lead itself, and so re-enables its
    // column, before its followers are pressed. A mask of 0 presses nothing.
    for (int r = SidePos(ch); r < kInputs; ++r)
        if (mask >> r & 1) Press(base + r, SidePos(ch));
}

void TfmLinkSel::UpdateLinkCaptions() {
    for (int ch = 0; ch < kChannels; ++ch) {
        const bool own = Down(ch, SidePos(ch));
        host_.ShowOverlayToggles(ch, own);
        if (own) host_.SetMenuLinkCaption(ch, ch);
    }
}

// Goes column by column, so i is the leader and j the channel captioned; j == i covers channels
// that lead themselves.
void TfmLinkSel::UpdateFollowerCaptions() {
    for (int base : {0, kInputs})
        for (int i = 0; i < kInputs; ++i)
            for (int j = i; j < kInputs; ++j)
                if (Down(base + j, i)) host_.SetMenuLinkCaption(base + i, base + j);
}

// Every new follower first receives its leader's settings; the leader's mask is stored only after
// all of its new followers have been copied.
void TfmLinkSel::bnSetClick() {
    LUnitControl& m = host_.Model();
    LinkLeaders leaders{};
    // The exclusive groups leave one button down per row, so each channel gets exactly one leader,
    // its own number if it follows no one. Column 0 down in Out3's row gives leaders[6] = 4.
    for (int ch = 0; ch < kChannels; ++ch)
        for (int col = 0; col <= SidePos(ch); ++col)
            if (Down(ch, col)) leaders[static_cast<std::size_t>(ch)] = SideBase(ch) + col;
    // The copies and masks of one Set are taken back together.
    m.BeginStep({StepName::What::Link});
    const bool changed = ApplyLinks(m, leaders, [this](int leader, int follower) {
        host_.SetMenuLinkCaption(leader, follower);
        host_.CopyChannelSettings(leader, follower, false);
    });
    m.EndStep();
    // New followers got their captions in the callback above; UpdateLinkCaptions adds the channels
    // that lead themselves. With nothing changed, screen and page stay as they are.
    if (changed) {
        host_.AfterLinkChange();
        UpdateLinkCaptions();
        host_.OpenPage(kGainPage);
    }
    // Closes without passing through reject(), so the buttons keep the links just set.
    accept();
}

void TfmLinkSel::bnExitClick() {
    reject();
}

void TfmLinkSel::reject() {
    if (linkChanged_)
        for (int ch = 0; ch < kChannels; ++ch) ShowLinkMaskInDialog(ch, host_.Model().linkMask(ch));
    // Must come after the loop, because each Press that reaches a row below the first sets the
    // flag again.
    linkChanged_ = false;
    TfmDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// Copy dialog

TfmCopy::TfmCopy(LinkHost& host, QWidget* parent) : TfmDialog("fmCopy", parent), host_(host) {
    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(10);
    // Items are added in channel order, so a list's index is the position within its side. The
    // start values preselect the first channel as source and the second as destination.
    auto list = [this](const char* name, int base, int start) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        for (int k = 0; k < kInputs; ++k) c->addItem(ChannelId(base + k));
        c->setCurrentIndex(start);
        c->setMinimumWidth(80);
        return c;
    };
    cbInSource = list("cbInSource", 0, 0);
    cbInDestination = list("cbInDestination", 0, 1);
    cbOutSource = list("cbOutSource", kInputs, 0);
    cbOutDestination = list("cbOutDestination", kInputs, 1);
    bnInChCopy = MakeDialogButton(this, "bnInChCopy");
    bnInChCopy->setProperty("Tag", 0);
    bnOutChCopy = MakeDialogButton(this, "bnOutChCopy");
    bnOutChCopy->setProperty("Tag", 1);
    bnExit = MakeDialogButton(this, "bnExit");
    int row = 0;
    for (auto [from, to, copy] : {std::tuple{cbInSource, cbInDestination, bnInChCopy},
                                  std::tuple{cbOutSource, cbOutDestination, bnOutChCopy}}) {
        auto* arrow = new QLabel(QStringLiteral("\u2192"), this);
        arrow->setAlignment(Qt::AlignCenter);
        layout->addWidget(from, row, 0);
        layout->addWidget(arrow, row, 1);
        layout->addWidget(to, row, 2);
        layout->addWidget(copy, row, 3);
        // Both buttons share one handler; the Tag read at the click tells it which side to copy.
        connect(copy, &QPushButton::clicked, this,
                [this, copy] { bnInChCopyClick(copy->property("Tag").toInt()); });
        ++row;
    }
    // row has moved past both copy rows here, which puts Exit below the copy buttons.
    layout->addWidget(bnExit, row, 3);
    connect(bnExit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmCopy::FormShow() {
    setWindowTitle(GetSidText("SID_COPY_TITLE"));
    bnInChCopy->setText(GetSidText("SID_COPY"));
    bnOutChCopy->setText(GetSidText("SID_COPY"));
    bnExit->setText(GetSidText("SID_EXIT"));
}

void TfmCopy::bnInChCopyClick(int tag) {
    // List indices count within a side, so outputs need kInputs added: index 2 becomes channel 6,
    // Out3. Unlike the copies made by Set, these ask for a refresh, and the dialog stays open for
    // further copies.
    if (tag == 0)
        host_.CopyChannelSettings(cbInSource->currentIndex(), cbInDestination->currentIndex(), true);
    else
        host_.CopyChannelSettings(cbOutSource->currentIndex() + kInputs,
                                  cbOutDestination->currentIndex() + kInputs, true);
}

}  // namespace tessaly
