#pragma once
// The two service windows for technicians: the traffic log (one hexadecimal line per frame written
// or read, newest selected) and the message list. Neither blocks the main window.
//
// The log keeps the newest kTrafficLogLines lines in a ring, so a log left open for days stays
// small and the oldest lines make way without moving the others. Lines that arrive together are
// appended in one pass, so a burst of frames does not hold up the window, and while the window is
// closed they only wait: the list is laid out for them when it opens. Every row has the height and
// width of the widest line, so a layout pass costs next to nothing and the view can be laid out at
// once, with the newest line in view in the first frame painted. While the view is at its end it
// follows the newest line; a user who scrolled back keeps the lines they are reading in view.

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/dialogs/dialogs.h"

class QListView;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tessaly {

inline constexpr int kTrafficLogLines = 20000;

class TrafficLogModel;
class TrafficLineDelegate;

class TfmHidData : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmHidData(QWidget* parent);

    // Shown within 50 ms, together with the lines that come with it, in the order given; while the
    // window is closed, when it opens.
    void AddLine(const QString& line);
    // Appends what is waiting now, if the window is open.
    void Flush();
    void Clear();
    // Writes every line to `path` in one piece: an existing file is replaced only when the whole
    // log has been written. False when it could not be written, with the reason in `error`.
    bool SaveTo(const QString& path, QString* error = nullptr) const;
    // Every line of the log, the waiting ones included, oldest first.
    QStringList Lines() const;

    // Asks where "Save…" writes; empty means cancelled. The standard save dialog by default.
    std::function<QString()> chooseSavePath;

    QListView* hbHidData = nullptr;
    QPushButton* bnClear = nullptr;
    QPushButton* bnSave = nullptr;

  protected:
    void FormShow() override;

  private:
    void SaveClick();
    void ShowPending();

    TrafficLogModel* model_ = nullptr;
    TrafficLineDelegate* delegate_ = nullptr;
    QStringList pending_;
    QTimer* flush_ = nullptr;
    // The view is at its end and shows each new line; false once the user scrolls back.
    bool follow_ = true;
    // Set while the log moves the view itself, which says nothing about where the user wants it.
    bool moving_ = false;
};

class TfmMemo : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmMemo(QWidget* parent);

    QPlainTextEdit* Memo = nullptr;
    QPushButton* bnClearMemo = nullptr;
};

}  // namespace tessaly
