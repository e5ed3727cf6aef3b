/*
 * Shows the progress of a device scan and passes the user's clicks on to manager_. The scan's
 * state is not kept here: the setters only put given texts, numbers and port names into the
 * widgets. Clicks and the hiding of the window go the other way, to manager_ or to the
 * onSetupClick callback. manager_ is checked at each use, so the window also works without one.
 */
#include "ui/dialogs/scan_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include "ui/text/localisation.h"

namespace tessaly {

TfmNetwork::TfmNetwork(QWidget* parent) : TfmDialog("fmNetwork", parent) {
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setStyleSheet(
        "QDialog { background: #23262c; } QLabel { color: #d8dde4; }"
        "QProgressBar { border: 1px solid #4a505a; border-radius: 3px; background: #1a1c20; color: #d8dde4;"
        " text-align: center; height: 16px; } QProgressBar::chunk { background: #3d8bd4; }");
    auto* grid = new QGridLayout(this);
    lblScan = new QLabel("No Device found.", this);
    lblScan->setObjectName("lblScan");
    lblDeviceID = new QLabel("0/10", this);
    lblDeviceID->setObjectName("lblDeviceID");
    lblDeviceID->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbScan = new QProgressBar(this);
    pbScan->setObjectName("pbScan");
    pbScan->setTextVisible(false);
    // Matches the "0/10" shown above until other values are set.
    pbScan->setRange(0, 10);
    pbScan->setValue(0);
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    btnExit = new QPushButton(this);
    btnExit->setObjectName("btnExit");
    btnId = new QPushButton(this);
    btnId->setObjectName("btnId");
    // Stays hidden but keeps its click handler; the shortcut below is the way to reach it.
    btnId->hide();
    cbCOM = new QComboBox(this);
    cbCOM->setObjectName("cbCOM");
    // Not placed in the grid; it only holds the names given to SetPortList.
    cbCOM->hide();
    grid->addWidget(lblScan, 0, 0, 1, 2);
    grid->addWidget(lblDeviceID, 0, 2);
    grid->addWidget(pbScan, 1, 0, 1, 3);
    grid->addWidget(btnId, 2, 0);
    grid->addWidget(btnOK, 2, 1);
    grid->addWidget(btnExit, 2, 2);
    setFixedSize(380, 130);

    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (manager_) manager_->StartScan();
    });
    // The setup dialog applies its own enabling rule; it is shown once, from there.
    connect(btnId, &QPushButton::clicked, this, [this] {
        if (onSetupClick) onSetupClick();
    });
    // Goes through click(), which does nothing on a disabled button, so SetButtonsEnabled(false)
    // blocks the shortcut as well.
    connect(new QShortcut(QKeySequence("Ctrl+Shift+N"), this), &QShortcut::activated, btnId,
            &QPushButton::click);
    connect(btnExit, &QPushButton::clicked, this, [this] {
        // With a manager the window does not close itself; what happens next is up to DemoClick.
        if (manager_)
            manager_->DemoClick();
        else
            close();
    });
}

void TfmNetwork::FormShow() {
    setWindowTitle(GetSidText("SID_CONNECT"));
    btnOK->setText(GetSidText("SID_START_SCAN"));
    btnExit->setText(GetSidText("SID_DEMO"));
    btnId->setText(GetSidText("SID_SET"));
}

// Exit, Esc and a close from code all end in a hide event, so the manager is told here and not in
// each handler.
void TfmNetwork::hideEvent(QHideEvent* e) {
    TfmDialog::hideEvent(e);
    if (manager_) manager_->ScanDialogClosed();
}

void TfmNetwork::SetStatusText(const QString& text) {
    lblScan->setText(text);
}
void TfmNetwork::SetPositionText(const QString& text) {
    lblDeviceID->setText(text);
}
void TfmNetwork::SetProgressMaximum(int maximum) {
    pbScan->setMaximum(maximum);
}
void TfmNetwork::SetProgressPosition(int position) {
    // QProgressBar ignores a value outside its range, so a larger maximum must be set first:
    // position 12 changes nothing while the maximum is 10.
    pbScan->setValue(position);
}
int TfmNetwork::ProgressMaximum() const {
    return pbScan->maximum();
}

void TfmNetwork::SetButtonsEnabled(bool enabled) {
    btnOK->setEnabled(enabled);
    btnId->setEnabled(enabled);
    btnExit->setEnabled(enabled);
}

void TfmNetwork::SetPortList(const QStringList& names) {
    cbCOM->clear();
    cbCOM->addItems(names);
    // An empty list leaves the box with no current entry.
    if (!names.isEmpty()) cbCOM->setCurrentIndex(0);
}

void TfmNetwork::ShowModal() {
    // exec() blocks until the window closes; the check keeps a second call from starting another
    // event loop inside the first.
    if (isVisible()) return;
    exec();
}

void TfmNetwork::CloseProgressWindow() {
    if (closeProgressWindow) closeProgressWindow();
}

}  // namespace tessaly
