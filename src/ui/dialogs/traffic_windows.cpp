#include "ui/dialogs/traffic_windows.h"

#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "model/file_io.h"
#include "ui/text/localisation.h"
#include "ui/window/file_chooser.h"

namespace tessaly {

namespace {
// Lines that arrive within this time of each other are shown in one pass: a poll's request and its
// answers, or a burst, cost one layout and one paint.
constexpr int kFlushMs = 50;
}  // namespace

// The newest kTrafficLogLines lines, oldest first, in a ring: the oldest make way by moving the
// start of the ring, not the lines. The ring grows with the log, so a log nobody fills holds no
// memory.
class TrafficLogModel : public QAbstractListModel {
  public:
    explicit TrafficLogModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : size_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= size_) return {};
        return At(index.row());
    }
    const QString& At(int row) const { return ring_[Slot(row)]; }

    // Appends at most kTrafficLogLines lines. Until the log is full they are new rows; after that
    // the rows stay and their lines move up, the oldest making way, so that the view need not lay
    // out its rows again. Returns by how many rows the lines that were there moved up.
    int Append(const QStringList& lines) {
        const int n = static_cast<int>(lines.size());
        const int grow = std::min(n, kTrafficLogLines - size_);
        if (grow > 0) {
            beginInsertRows({}, size_, size_ + grow - 1);
            // Until the ring is full its start stays at 0, so the next slot is its end.
            for (int i = 0; i < grow; ++i) {
                if (ring_.size() == ring_.capacity())
                    ring_.reserve(std::min<std::size_t>(std::max<std::size_t>(64, 2 * ring_.capacity()),
                                                        kTrafficLogLines));
                ring_.push_back(lines[i]);
                ++size_;
            }
            endInsertRows();
        }
        const int moved = n - grow;
        if (moved > 0) {
            for (int i = grow; i < n; ++i) {
                ring_[Slot(0)] = lines[i];
                head_ = static_cast<int>(Slot(1));
            }
            emit dataChanged(index(0), index(size_ - 1), {Qt::DisplayRole});
        }
        return moved;
    }
    void Clear() {
        beginResetModel();
        std::vector<QString>().swap(ring_);
        head_ = 0;
        size_ = 0;
        endResetModel();
    }

  private:
    std::size_t Slot(int row) const { return static_cast<std::size_t>((head_ + row) % kTrafficLogLines); }

    std::vector<QString> ring_;
    int head_ = 0;
    int size_ = 0;
};

// Every row as wide as the widest line in the log: the view takes one size for all rows, and a long
// reply is read to its check byte, the view scrolling rather than cutting the line short.
class TrafficLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int widest = 0;  // the advance of the widest line in the view's font

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int own = option.fontMetrics.horizontalAdvance(index.data().toString());
        size.setWidth(size.width() + std::max(0, widest - own));
        return size;
    }
    // One line of text on the row, highlighted when selected: the style's general item drawing
    // lays out every row's text anew on each paint, which the log repaints after every batch.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QWidget* view = option.widget;
        const QStyle* style = view ? view->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, view) + 1;
        painter->drawText(option.rect.adjusted(margin, 0, -margin, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
    }
};

namespace {
// Every row has one size, which the log lays out again itself when a wider line comes: lines that
// move up through the rows of a full log change what is painted, not where, and the rows in view
// are painted again. The item view's own handling measures every changed row, all of them here;
// only an accessibility client, which is told what changed, is worth that.
class TrafficLogView : public QListView {
  public:
    using QListView::QListView;

  protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override {
        if (QAccessible::isActive())
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        else
            viewport()->update();
    }
};
}  // namespace

TfmHidData::TfmHidData(QWidget* parent) : TfmDialog("fmHidData", parent) {
    setModal(false);
    setWindowTitle("Hid Data");
    resize(760, 420);
    hbHidData = new TrafficLogView(this);
    hbHidData->setObjectName("hbHidData");
    model_ = new TrafficLogModel(this);
    delegate_ = new TrafficLineDelegate(this);
    hbHidData->setItemDelegate(delegate_);
    hbHidData->setModel(model_);
    hbHidData->setUniformItemSizes(true);
    hbHidData->setLayoutMode(QListView::SinglePass);
    hbHidData->setSelectionMode(QAbstractItemView::SingleSelection);
    hbHidData->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    hbHidData->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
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

    QScrollBar* bar = hbHidData->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!moving_) follow_ = value >= bar->maximum();
    });
    // A resize changes how far the end is; a view that follows stays at it.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (follow_ && !moving_) bar->setValue(maximum);
    });

    flush_ = new QTimer(this);
    flush_->setSingleShot(true);
    flush_->setInterval(kFlushMs);
    connect(flush_, &QTimer::timeout, this, &TfmHidData::Flush);
    connect(bnClear, &QPushButton::clicked, this, &TfmHidData::Clear);
    connect(bnSave, &QPushButton::clicked, this, &TfmHidData::SaveClick);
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
    // Lines beyond what the log keeps go in large steps, so that a long wait while the window is
    // closed costs no more per line than a short one.
    if (pending_.size() >= 2 * kTrafficLogLines) pending_.remove(0, pending_.size() - kTrafficLogLines);
    if (isVisible() && !flush_->isActive()) flush_->start();
}

void TfmHidData::Flush() {
    if (isVisible()) ShowPending();
}

void TfmHidData::FormShow() {
    ShowPending();
}

void TfmHidData::ShowPending() {
    flush_->stop();
    if (pending_.isEmpty()) return;
    if (pending_.size() > kTrafficLogLines) pending_.remove(0, pending_.size() - kTrafficLogLines);
    const QFontMetrics metrics = hbHidData->fontMetrics();
    const int widestBefore = delegate_->widest;
    for (const QString& line : std::as_const(pending_))
        delegate_->widest = std::max(delegate_->widest, metrics.horizontalAdvance(line));

    // What a user who scrolled back is reading: the top row in view and where it starts.
    const QModelIndex top = follow_ ? QModelIndex() : hbHidData->indexAt(QPoint(0, 0));
    const int topY = top.isValid() ? hbHidData->visualRect(top).top() : 0;
    const int topRow = top.row();
    const int rowsBefore = model_->rowCount();
    const int current = hbHidData->currentIndex().row();

    moving_ = true;
    const int moved = model_->Append(pending_);
    pending_.clear();
    // Laid out now, not at the next pass of the event loop: the first frame painted shows the lines.
    if (model_->rowCount() != rowsBefore || delegate_->widest != widestBefore) hbHidData->doItemsLayout();
    QScrollBar* bar = hbHidData->verticalScrollBar();
    if (follow_) {
        hbHidData->setCurrentIndex(model_->index(model_->rowCount() - 1));
        bar->setValue(bar->maximum());
    } else {
        // The selected line and the lines in view keep their places among the lines, as long as
        // they are still in the log.
        if (moved > 0 && current >= 0) {
            if (current - moved >= 0)
                hbHidData->setCurrentIndex(model_->index(current - moved));
            else
                hbHidData->selectionModel()->clear();
        }
        if (topRow - moved >= 0)
            bar->setValue(bar->value() + hbHidData->visualRect(model_->index(topRow - moved)).top() - topY);
        else
            bar->setValue(0);  // what they were reading is gone: the oldest line left
    }
    moving_ = false;
}

void TfmHidData::Clear() {
    pending_.clear();
    model_->Clear();
    delegate_->widest = 0;
    follow_ = true;
}

QStringList TfmHidData::Lines() const {
    const int shown = model_->rowCount();
    const int waiting = static_cast<int>(std::min<qsizetype>(pending_.size(), kTrafficLogLines));
    const int older = std::max(0, shown + waiting - kTrafficLogLines);
    QStringList out;
    out.reserve(shown - older + waiting);
    for (int i = older; i < shown; ++i) out << model_->At(i);
    for (qsizetype i = pending_.size() - waiting; i < pending_.size(); ++i) out << pending_[i];
    return out;
}

bool TfmHidData::SaveTo(const QString& path, QString* error) const {
    QByteArray text;
    for (const QString& line : Lines()) text += (line + u'\n').toUtf8();
    return files::WriteFileAtomically(
        path,
        {reinterpret_cast<const std::uint8_t*>(text.constData()), static_cast<std::size_t>(text.size())},
        error);
}

void TfmHidData::SaveClick() {
    const QString path = chooseSavePath ? chooseSavePath() : QString();
    if (path.isEmpty()) return;
    QString why;
    if (!SaveTo(path, &why)) QMessageBox::warning(this, windowTitle(), SaveErrorText(path, why));
}

TfmMemo::TfmMemo(QWidget* parent) : TfmDialog("fmMemo", parent) {
    setModal(false);
    setWindowTitle("Message List");
    resize(420, 320);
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
