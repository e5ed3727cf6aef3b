/*
 * Edits channel names, one at a time or all together, and turns typed text into the fixed byte
 * form before handing it on. ChannelNameFromText and ChannelNameText are the two directions of
 * that conversion, and a name about to be applied is written back into its box so that the box
 * shows what was kept. Neither dialog stores a name itself: it leaves through applyName, which may
 * be unset. TfmChannelName depends on Prepare for its channel and text, while TfmChNameList reads
 * the present names through modelName.
 */
#include "ui/dialogs/name_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "model/unit_control.h"
#include "model/unit_text.h"
#include "ui/text/localisation.h"

namespace tessaly {

namespace {

constexpr int kNameChars = static_cast<int>(layout::kChannelNameLen);

// Inputs count by letter from A and outputs by number from 1, so with four inputs channel 2 is
// "InC" and channel 5 is "Out2". The list dialog also builds object names from this text, so
// changing it renames those widgets.
QString ChannelId(int ch) {
    return IsInput(ch) ? "In" + QString(QChar('A' + ch)) : "Out" + QString::number(ch - kInputs + 1);
}

QLineEdit* NameBox(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    // Limits characters as typed; the cut to the unit's bytes is made later, in PadChannelName.
    e->setMaxLength(kNameChars);
    e->setMinimumWidth(120);
    return e;
}

}  // namespace

ChannelNameBytes ChannelNameFromText(const QString& text) {
    return PadChannelName(ToUnitText(text));
}

QString ChannelNameText(const ChannelNameBytes& name) {
    // A name that fills the array has no closing zero, so the size check must come before the byte
    // is read. "Mic" and five zeros give a length of 3.
    std::size_t len = 0;
    while (len < name.size() && name[len] != 0) ++len;
    return FromUnitText(std::string_view(reinterpret_cast<const char*>(name.data()), len));
}

// ---------------------------------------------------------------------------------------------
// One name

TfmChannelName::TfmChannelName(QWidget* parent) : TfmDialog("fmChannelName", parent) {
    auto* layout = new QVBoxLayout(this);
    lbChannelName = new QLabel(this);
    lbChannelName->setObjectName("lbChannelName");
    lbChannel = new QLabel(this);
    lbChannel->setObjectName("lbChannel");
    edName = NameBox(this, "edName");
    // Enter in the box is the OK button's click, once: no button takes Enter for itself.
    btnOK = MakeDialogButton(this, "btnOK");
    bnCancel = MakeDialogButton(this, "bnCancel");
    auto* row = new QHBoxLayout;
    row->addWidget(lbChannel);
    row->addWidget(edName, 1);
    layout->addWidget(lbChannelName);
    layout->addLayout(row);
    layout->addLayout(RightAlignedRow({btnOK, bnCancel}));
    connect(edName, &QLineEdit::returnPressed, btnOK, &QPushButton::click);
    connect(btnOK, &QPushButton::clicked, this, &TfmChannelName::btnOKClick);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(300, 130);
}

void TfmChannelName::Prepare(int ch, const QString& labelText) {
    channel_ = ch;
    lbChannel->setText(ChannelId(ch) + " :");
    // Trailing blanks and line ends go; the text itself is taken character for character.
    QString name = labelText.left(kNameChars);
    // Stripping comes after the cut, so blanks that the cut leaves at the end go too: "Vocals
    // Left" is cut to "Vocals  " and shown as "Vocals". Leading blanks stay.
    name.remove(QRegularExpression("[ \\r\\n]+$"));
    edName->setText(name);
}

void TfmChannelName::FormShow() {
    setWindowTitle(GetSidText("SID_CH_NAME"));
    lbChannelName->setText(GetSidText("SID_CH_NAME"));
    btnOK->setText(GetSidText("SID_EXIT_OK"));
    bnCancel->setText(GetSidText("SID_EXIT_CANCEL"));
}

void TfmChannelName::showEvent(QShowEvent* e) {
    TfmDialog::showEvent(e);
    edName->setEnabled(true);
    edName->setFocus();
    edName->selectAll();
}

void TfmChannelName::btnOKClick() {
    const ChannelNameBytes name = ChannelNameFromText(edName->text());
    edName->setText(ChannelNameText(name));
    // The dialog is closed before the callback runs; name is already a copy, so nothing is read
    // from the box after this.
    accept();
    if (applyName) applyName(channel_, name);
}

// ---------------------------------------------------------------------------------------------
// All names

TfmChNameList::TfmChNameList(QWidget* parent) : TfmDialog("fmChNameList", parent) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int ch = 0; ch < kChannels; ++ch) {
        auto* label = new QLabel(ChannelId(ch), this);
        label->setObjectName("lbChNameList" + ChannelId(ch));
        QLineEdit* box = NameBox(this, "edMatrixChName" + ChannelId(ch));
        // The array has 8 entries, so kChannels must not exceed that. The index is the channel
        // number, which FormShow and btnOKClick rely on.
        edMatrixChName[static_cast<std::size_t>(ch)] = box;
        // Inputs in the left column, outputs in the right.
        const int row = SidePos(ch);
        const int col = IsInput(ch) ? 0 : 2;
        grid->addWidget(label, row, col);
        grid->addWidget(box, row, col + 1);
    }
    // Column 2 holds the output labels; its minimum width keeps the two halves apart.
    grid->setColumnMinimumWidth(2, 50);
    btnOK = MakeDialogButton(this, "btnOK");
    btnCancel = MakeDialogButton(this, "btnCancel");
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(RightAlignedRow({btnOK, btnCancel}));
    connect(btnOK, &QPushButton::clicked, this, &TfmChNameList::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmChNameList::FormShow() {
    setWindowTitle(GetSidText("SID_CH_NAME_LIST"));
    btnOK->setText(GetSidText("SID_SET"));
    btnCancel->setText(GetSidText("SID_EXIT"));
    // Without a model the boxes keep their text; with one, edits left from an earlier showing are
    // overwritten.
    if (!modelName) return;
    for (int ch = 0; ch < kChannels; ++ch)
        edMatrixChName[static_cast<std::size_t>(ch)]->setText(FromUnitText(modelName(ch)).left(kNameChars));
}

void TfmChNameList::btnOKClick() {
    for (int ch = 0; ch < kChannels; ++ch) {
        QLineEdit* box = edMatrixChName[static_cast<std::size_t>(ch)];
        const ChannelNameBytes name = ChannelNameFromText(box->text());
        // Compares padded bytes, not text, so only names that would really change are applied.
        // Without modelName there is nothing to compare with and every channel is applied.
        if (modelName && name == PadChannelName(modelName(ch))) continue;
        box->setText(ChannelNameText(name));
        if (applyName) applyName(ch, name);
    }
    accept();
}

}  // namespace tessaly
