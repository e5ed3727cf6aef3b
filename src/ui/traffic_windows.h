#pragma once
// The two service windows for technicians: the traffic log (one hexadecimal line per frame written
// or read, newest selected) and the message list. Neither blocks the main window.
//
// The log keeps the newest kTrafficLogLines lines, so a log left open for days stays small, and
// lines that arrive together are appended in one pass, so a burst of frames does not hold up the
// window.

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/dialogs.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tessaly {

inline constexpr int kTrafficLogLines = 20000;

class TfmHidData : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmHidData(QWidget* parent);

    // Appended at the next pass of the event loop, in the order given.
    void AddLine(const QString& line);
    // Appends what is waiting now.
    void Flush();
    void Clear();
    // Writes every line to `path` in one piece: an existing file is replaced only when the whole
    // log has been written. False when it could not be written.
    bool SaveTo(const QString& path) const;
    QStringList Lines() const;

    // Asks where "Save…" writes; empty means cancelled. The standard save dialog by default.
    std::function<QString()> chooseSavePath;

    QListWidget* hbHidData = nullptr;
    QPushButton* bnClear = nullptr;
    QPushButton* bnSave = nullptr;

  private:
    void SaveClick();

    QStringList pending_;
    QTimer* flush_ = nullptr;
};

class TfmMemo : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmMemo(QWidget* parent);

    QPlainTextEdit* Memo = nullptr;
    QPushButton* bnClearMemo = nullptr;
};

}  // namespace tessaly
