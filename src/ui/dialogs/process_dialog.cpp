#include "ui/dialogs/process_dialog.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "ui/text/localisation.h"

namespace tessaly {

namespace {
// One frame of a 60 Hz screen.
constexpr int kScreenFrameMs = 16;
}  // namespace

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
    tmApply_ = new QTimer(this);
    tmApply_->setSingleShot(true);
    tmApply_->setInterval(kScreenFrameMs);
    connect(tmApply_, &QTimer::timeout, this, &TfmProcess::ApplyQueued);
}

void TfmProcess::FormShow() {
    ApplyQueued();
    setWindowTitle(GetSidText("SID_PROCESS"));
}

void TfmProcess::SetStatusText(const QString& text) {
    ApplyQueued();
    StatusBar->showMessage(text);
}

void TfmProcess::QueueStatusText(const QString& text) {
    queuedStatus_ = text;
    Queued();
}
void TfmProcess::QueueMaximum(int maximum) {
    queuedMaximum_ = maximum;
    Queued();
}
void TfmProcess::QueuePosition(int position) {
    queuedPosition_ = position;
    Queued();
}

// A timer already running takes this too: the first report waits at most one frame, the rest
// coalesce with it.
void TfmProcess::Queued() {
    if (!tmApply_->isActive()) tmApply_->start();
}

// The range before the position: every exchange reports positions within the range it sets.
void TfmProcess::ApplyQueued() {
    tmApply_->stop();
    if (queuedStatus_) StatusBar->showMessage(*std::exchange(queuedStatus_, std::nullopt));
    if (queuedMaximum_) ProgressBar->setMaximum(*std::exchange(queuedMaximum_, std::nullopt));
    if (queuedPosition_) ProgressBar->setValue(*std::exchange(queuedPosition_, std::nullopt));
}
QString TfmProcess::StatusText() const {
    return StatusBar->currentMessage();
}

void TfmProcess::ShowModal() {
    if (isVisible()) return;
    exec();
}

// Hidden first: the last position and text are taken without a repaint nobody would see.
void TfmProcess::CloseWindow() {
    closing_ = true;
    done(0);
    closing_ = false;
    ApplyQueued();
}

void TfmProcess::closeEvent(QCloseEvent* e) {
    if (!closing_) e->ignore();  // no system buttons: only the exchange ends it
}

}  // namespace tessaly
