#include "ui/dialogs/process_dialog.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "ui/text/localisation.h"

namespace tessaly {

TfmProcess::TfmProcess(QWidget* parent) : TfmDialog("fmProcess", parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setStyleSheet(
        "QDialog { background: #23262c; } QStatusBar { color: #d8dde4; }"
        "QProgressBar { border: 1px solid #4a505a; border-radius: 3px; background: #1a1c20; color: #d8dde4;"
        " text-align: center; } QProgressBar::chunk { background: #3d8bd4; }");
    auto* layout = new QVBoxLayout(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(ProgressBar);
    layout->addWidget(StatusBar);
    setFixedSize(380, 90);
}

void TfmProcess::FormShow() {
    setWindowTitle(GetSidText("SID_PROCESS"));
}

void TfmProcess::SetStatusText(const QString& text) {
    StatusBar->showMessage(text);
}
QString TfmProcess::StatusText() const {
    return StatusBar->currentMessage();
}

void TfmProcess::ShowModal() {
    if (isVisible()) return;
    exec();
}

void TfmProcess::CloseWindow() {
    closing_ = true;
    done(0);
    closing_ = false;
}

void TfmProcess::closeEvent(QCloseEvent* e) {
    if (!closing_) e->ignore();  // no system buttons: only the exchange ends it
}

}  // namespace tessaly
