#pragma once
// The connection scan window: shows which link is being tried and lets the user rescan or work
// offline. The scan itself runs in the connection manager.

#include <functional>

#include "link/connection_manager.h"
#include "ui/dialogs/dialogs.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly {

class TfmNetwork : public TfmDialog, public ScanView {
    Q_OBJECT
  public:
    explicit TfmNetwork(QWidget* parent);
    void SetManager(ConnectionManager* manager) { manager_ = manager; }
    // The transfer progress window closes when a link breaks.
    std::function<void()> closeProgressWindow;
    // btnId (hidden; Ctrl+Shift+N while the window is shown): the ID and address setup.
    std::function<void()> onSetupClick;

    // ScanView
    void SetStatusText(const QString& text) override;
    void SetPositionText(const QString& text) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    int ProgressMaximum() const override;
    void SetButtonsEnabled(bool enabled) override;
    void SetPortList(const QStringList& names) override;
    bool IsShowing() const override { return isVisible(); }
    void ShowModal() override;
    void HideDialog() override { hide(); }
    void CloseDialog() override { close(); }
    void CloseProgressWindow() override;

    QProgressBar* pbScan = nullptr;
    QLabel* lblScan = nullptr;
    QLabel* lblDeviceID = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnId = nullptr;
    QComboBox* cbCOM = nullptr;

  protected:
    void FormShow() override;
    void hideEvent(QHideEvent* e) override;

  private:
    ConnectionManager* manager_ = nullptr;
};

}  // namespace tessaly
