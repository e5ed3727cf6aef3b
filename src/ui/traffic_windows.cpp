/*
 * Builds the traffic log and the message list. Log lines go first into pending_; a zero-length
 * timer then moves them to the list widget in one batch and trims the oldest rows. Lines and
 * SaveTo read the list and pending_ together, so they miss nothing that is still waiting.
 */
#include "ui/traffic_windows.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/file_chooser.h"

namespace tessaly {

TfmHidData::TfmHidData(QWidget* parent) : TfmDialog("fmHidData", parent) {
    setModal(false);
    setWindowTitle("Hid Data");
    resize(760, 420);
    hbHidData = new QListWidget(this);
    hbHidData->setObjectName("hbHidData");
    // Batched layout lets the view lay out a long list in portions and handle events in between.
    hbHidData->setLayoutMode(QListView::Batched);
    // A long reply is read to its check byte: the line scrolls rather than being cut short.
    hbHidData->setTextElideMode(Qt::ElideNone);
    hbHidData->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hbHidData->setFont(QFont("DejaVu Sans Mono", 9));
    bnClear = new QPushButton("Clear", this);
    bnClear->setObjectName("bnClear");
    bnSave = new QPushButton(QString::fromUtf8("Save\u2026"), this);
    bnSave->setObjectName("bnSave");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnSave);
    buttons->addWidget(bnClear);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hbHidData);
    layout->addLayout(buttons);

    flush_ = new QTimer(this);
    flush_->setSingleShot(true);
    // With an interval of 0 the timer fires once control is back in the event loop, so lines added
    // by one handler arrive in a single Flush.
    flush_->setInterval(0);
    connect(flush_, &QTimer::timeout, this, &TfmHidData::Flush);
    connect(bnClear, &QPushButton::clicked, this, &TfmHidData::Clear);
    connect(bnSave, &QPushButton::clicked, this, &TfmHidData::SaveClick);
    // A replaceable function, so a caller can supply a path without opening the dialog.
    chooseSavePath = [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, "Save", QDir(StartFolder(FolderKind::TrafficLog)).filePath("traffic.txt"),
            "Text (*.txt);;All files (*)");
        RememberFolder(FolderKind::TrafficLog, path);
        return path;
    };
}

void TfmHidData::AddLine(const QString& line) {
    pending_ << line;
    // A burst longer than the log keeps only its newest lines.
    if (pending_.size() > kTrafficLogLines) pending_.remove(0, pending_.size() - kTrafficLogLines);
    // The first line of a burst starts the timer; the others just join pending_.
    if (!flush_->isActive()) flush_->start();
}

void TfmHidData::Flush() {
    // The timer may still fire after Clear or a direct Flush has emptied pending_; the list and
    // its selection then stay as they are.
    if (pending_.isEmpty()) return;
    // Updates are off while rows are added, trimmed and selected, so the window is not repainted
    // for the steps in between.
    hbHidData->setUpdatesEnabled(false);
    hbHidData->addItems(pending_);
    pending_.clear();
    // With 19990 rows and 30 waiting lines the count reaches 20020, so the first 20 rows go.
    const int excess = hbHidData->count() - kTrafficLogLines;
    // The oldest rows go in one step; taking them one by one would move every row each time.
    if (excess > 0) hbHidData->model()->removeRows(0, excess);
    // Selected after trimming, because removing rows at the top shifts the indexes.
    hbHidData->setCurrentRow(hbHidData->count() - 1);
    hbHidData->setUpdatesEnabled(true);
    hbHidData->scrollToBottom();
}

// Waiting lines must go too, or the next timer pass would put them into the list just emptied.
void TfmHidData::Clear() {
    pending_.clear();
    hbHidData->clear();
}

// Listed rows come before waiting ones, which keeps the order of arrival. Before a flush the
// result can be longer than kTrafficLogLines.
QStringList TfmHidData::Lines() const {
    QStringList out;
    out.reserve(hbHidData->count() + pending_.size());
    for (int i = 0; i < hbHidData->count(); ++i) out << hbHidData->item(i)->text();
    out << pending_;
    return out;
}

bool TfmHidData::SaveTo(const QString& path) const {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    // The results of write are not checked here: QSaveFile remembers a failed write, and commit
    // then returns false and leaves the existing file alone.
    for (const QString& line : Lines()) f.write((line + '\n').toUtf8());
    return f.commit();
}

void TfmHidData::SaveClick() {
    const QString path = chooseSavePath ? chooseSavePath() : QString();
    // Empty after a cancelled choice and also when chooseSavePath is unset; both end without a
    // message.
    if (path.isEmpty()) return;
    if (!SaveTo(path)) QMessageBox::warning(this, windowTitle(), "The log could not be written to " + path);
}

TfmMemo::TfmMemo(QWidget* parent) : TfmDialog("fmMemo", parent) {
    setModal(false);
    setWindowTitle("Message List");
    resize(420, 320);
    // The first argument is the initial content, so the window starts out showing the word "Memo".
    Memo = new QPlainTextEdit("Memo", this);
    Memo->setObjectName("Memo");
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bnClearMemo = new QPushButton("Clear", this);
    bnClearMemo->setObjectName("bnClearMemo");
    connect(bnClearMemo, &QPushButton::clicked, Memo, &QPlainTextEdit::clear);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnClearMemo);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo);
    layout->addLayout(buttons);
}

}  // namespace tessaly
