#pragma once
// Progress of a long exchange with the unit; only the exchanges close it.

#include "ui/dialogs/dialogs.h"

class QProgressBar;
class QStatusBar;

namespace tessaly {

class TfmProcess : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmProcess(QWidget* parent);
    void SetStatusText(const QString& text);
    QString StatusText() const;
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
    bool closing_ = false;
};

}  // namespace tessaly
