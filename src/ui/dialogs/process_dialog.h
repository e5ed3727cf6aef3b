#pragma once
// Progress of a long exchange with the unit; only the exchanges close it.

#include <optional>

#include "ui/dialogs/dialogs.h"

class QProgressBar;
class QStatusBar;
class QTimer;

namespace tessaly {

class TfmProcess : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmProcess(QWidget* parent);
    // Takes whatever is queued first, so that nothing older lands after it.
    void SetStatusText(const QString& text);
    QString StatusText() const;

    // What an exchange reports while it handles a reply from the unit: the window takes it once
    // the handling is over, so the link writes the request the handling queued before the window
    // repaints, and at most once per frame of the screen however fast the replies come. Showing
    // and closing the window take what is queued at once.
    void QueueStatusText(const QString& text);
    void QueueMaximum(int maximum);
    void QueuePosition(int position);
    void ApplyQueued();
    // Shown modally when asked to; returns at once when it is already showing.
    void ShowModal();
    void CloseWindow();

    QProgressBar* ProgressBar = nullptr;
    QStatusBar* StatusBar = nullptr;

  protected:
    void FormShow() override;
    void reject() override {}  // Escape does not end an exchange
    void closeEvent(QCloseEvent* e) override;

  private:
    void Queued();

    bool closing_ = false;
    std::optional<QString> queuedStatus_;
    std::optional<int> queuedMaximum_;
    std::optional<int> queuedPosition_;
    QTimer* tmApply_ = nullptr;
};

}  // namespace tessaly
