/*
 * Lets the user pick a preset from a table and confirm it in a second window, then reports the
 * choice through a callback. A click on a row reaches ChooseRow, which fills the shared
 * TfmStoreName through Prepare and runs it modally. Confirm closes both windows and calls onStore
 * or onRecall, depending on the mode. The two modes number their rows differently, so a row means
 * a slot index when storing and a preset number when recalling. SetNameWindow must have been
 * called before a click has any effect.
 */
#include "ui/dialogs/preset_windows.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/reply_handler.h"
#include "model/unit_text.h"
#include "ui/text/localisation.h"

namespace tessaly {

namespace {

constexpr int kNumberColumnWidth = 80;
constexpr int kNameColumnWidth = 190;
constexpr int kRowHeight = 22;

// Numbers from 1 are user presets, so 7 gives "U07"; 0 gives "F00".
QString NumberText(int presetNumber) {
    return QString::asprintf(presetNumber >= 1 ? "U%02d" : "F%02d", presetNumber);
}

}  // namespace

TfmPresetList::TfmPresetList(const QString& objectName, Mode mode, QWidget* parent)
    : TfmDialog(objectName, parent), mode_(mode) {
    // The preset number shown in row 0. Storing leaves out F00, so 30 slots give 30 rows starting
    // at U01; recalling gives 31 rows starting at F00.
    const int first = mode == Mode::Store ? 1 : 0;
    vledPresetName = new QTableWidget(kPresetSlots + 1 - first, 2, this);
    vledPresetName->setObjectName("vledPresetName");
    vledPresetName->verticalHeader()->hide();
    vledPresetName->verticalHeader()->setDefaultSectionSize(kRowHeight);
    vledPresetName->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vledPresetName->setSelectionBehavior(QAbstractItemView::SelectRows);
    vledPresetName->setSelectionMode(QAbstractItemView::SingleSelection);
    vledPresetName->setColumnWidth(0, kNumberColumnWidth);
    vledPresetName->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < vledPresetName->rowCount(); ++r) {
        vledPresetName->setItem(r, 0, new QTableWidgetItem(NumberText(r + first)));
        // Every cell gets its item here, which SetNames and ChooseRow rely on when they use item()
        // without a null check.
        vledPresetName->setItem(r, 1, new QTableWidgetItem(QString::fromLatin1(kDefaultPresetName)));
    }
    connect(vledPresetName, &QTableWidget::cellClicked, this, [this](int row, int) { ChooseRow(row); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(vledPresetName);
    resize(kNumberColumnWidth + kNameColumnWidth + 40, 560);
}

void TfmPresetList::SetNames(const std::array<std::string, kPresetSlots>& names) {
    // Here first is the row of slot 0, not a preset number as in the constructor, so its values
    // are the other way round. Recalling skips row 0, which keeps its default name.
    const int first = mode_ == Mode::Store ? 0 : 1;
    for (int k = 0; k < kPresetSlots; ++k)
        vledPresetName->item(k + first, 1)->setText(FromUnitText(names[static_cast<std::size_t>(k)]));
}

int TfmPresetList::RowCount() const {
    return vledPresetName->rowCount();
}

QString TfmPresetList::RowName(int row) const {
    // item() returns null for a row outside the table, which gives an empty name.
    const QTableWidgetItem* item = vledPresetName->item(row, 1);
    return item ? item->text() : QString();
}

void TfmPresetList::ChooseRow(int row) {
    // Also ignores clicks made before a name window has been set.
    if (row < 0 || row >= RowCount() || !nameWindow_) return;
    QString name = RowName(row);
    while (name.endsWith(u' ')) name.chop(1);
    // Store rows are slot indices 0..29; recall rows are preset numbers 0..30.
    nameWindow_->list = this;
    // The row is passed on as it is, and its meaning follows the mode: row 5 is slot index 5 (U06)
    // when storing but preset number 5 (U05) when recalling. The trailing blanks were removed
    // because stored names are padded with them.
    nameWindow_->Prepare(mode_, row, vledPresetName->item(row, 0)->text(), name);
    nameWindow_->exec();
}

void TfmPresetList::FormShow() {
    setWindowTitle(GetSidText(mode_ == Mode::Store ? "SID_SAVE_PRESET" : "SID_RECALL_PRESET"));
    vledPresetName->setHorizontalHeaderLabels({GetSidText("SID_PST_NUM"), GetSidText("SID_PST_NAME")});
}

TfmStoreName::TfmStoreName(QWidget* parent) : TfmDialog("fmStoreName", parent) {
    lTitle = new QLabel(this);
    lTitle->setObjectName("lTitle");
    edName = new QLineEdit(this);
    edName->setObjectName("edName");
    edName->setMaxLength(static_cast<int>(layout::kPresetNameLen));
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    bnCancel = new QPushButton(this);
    bnCancel->setObjectName("bnCancel");
    auto* row = new QHBoxLayout;
    row->addWidget(lTitle);
    row->addWidget(edName, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(bnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfmStoreName::Confirm);
    connect(edName, &QLineEdit::returnPressed, this, &TfmStoreName::Confirm);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(300, 100);
}

void TfmStoreName::Prepare(TfmPresetList::Mode mode, int choice, const QString& numberText,
                           const QString& name) {
    mode_ = mode;
    choice_ = choice;
    lTitle->setText(numberText + QStringLiteral(" : "));
    edName->setText(name);
    const bool store = mode == TfmPresetList::Mode::Store;
    // Recalling only shows the name. Enabling has to come before setFocus, as a disabled field
    // cannot take the focus.
    edName->setEnabled(store);
    if (store) {
        edName->setFocus();
        edName->selectAll();
    }
}

PresetNameBytes TfmStoreName::NameBytes() const {
    return PadPresetName(ToUnitText(edName->text()));
}

void TfmStoreName::Confirm() {
    // Taken before the text is written back, so the callback gets exactly the bytes the field then
    // shows, padding included.
    const PresetNameBytes name = NameBytes();
    edName->setText(FromUnitText(std::string(name.begin(), name.end())));
    accept();
    // The list is closed along with this window, and both are closed before the callback starts
    // its work.
    if (list) list->accept();
    if (mode_ == TfmPresetList::Mode::Recall) {
        if (onRecall) onRecall(choice_);
    } else if (onStore) {
        onStore(choice_, name);
    }
}

void TfmStoreName::FormShow() {
    setWindowTitle(GetSidText(mode_ == TfmPresetList::Mode::Store ? "SID_SAVE_PRESET" : "SID_RECALL_PRESET"));
    btnOK->setText(GetSidText("SID_EXIT_OK"));
    bnCancel->setText(GetSidText("SID_CANCEL"));
    if (mode_ == TfmPresetList::Mode::Store) {
        edName->setFocus();
        edName->selectAll();
    }
}

}  // namespace tessaly
