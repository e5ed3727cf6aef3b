// The main window as the unit's session shows it: the connect controls, the unit address list,
// the progress window, the messages, and what the unit's answers do to the screen.

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "link/usb_port.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/dialogs/network_setup.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/dialogs/service_dialogs.h"
#include "ui/dialogs/traffic_windows.h"
#include "ui/text/app_texts.h"
#include "ui/text/localisation.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"
#include "ui/window/status_bar.h"
#include "ui/window/unit_storage.h"

namespace tessaly {

namespace {
// A string_view need not end in a null byte, so its length is passed along; the bytes are read as
// UTF-8.
QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

// Clicks go through MayDisconnect first, which answers yes at once when offline or without
// unstored edits, so a click that connects is not held up. When the user declines, the session
// hears nothing and the button has already been put down again.
void TfmMain::LinkButtonClick() {
    if (!MayDisconnect()) return;
    unit_->LinkButtonClick();
}

void TfmMain::SetLinkButtonEnabled(bool enabled) {
    rzbMenuLink_->setEnabled(enabled);
    connectMenu_->setEnabled(enabled);
}

void TfmMain::SetLinkButtonDown(bool down) {
    rzbMenuLink_->setChecked(down);
}
void TfmMain::SetLinkButtonText(const QString& text) {
    rzbMenuLink_->setText(text);
}

void TfmMain::SetConnectMenuText(const QString& text) {
    // The menu entry is found by its object name; without an action of that name the text is
    // dropped.
    if (auto* a = findChild<QAction*>("Connected")) a->setText(text);
}

void TfmMain::SetShowIpText(const QString& text) {
    lbShowIp_->setText(text);
}

void TfmMain::ResetWindowCaption() {
    setWindowTitle(Text(kProgramTitle) + " " + Text(kVersionText));
}

void TfmMain::SetAddressListEnabled(bool enabled) {
    rzcIpAddress_->setEnabled(enabled);
}

void TfmMain::ShowAddresses(const std::vector<Ipv4>& entries) {
    rzcIpAddress_->clear();
    for (const Ipv4& a : entries) rzcIpAddress_->addItem(DottedAddress(a));
    // An empty list leaves the box cleared but does not hide it or its label; they stay as visible
    // as they were.
    if (entries.empty()) return;
    rzcIpAddress_->setCurrentIndex(0);
    lbIp_->show();
    rzcIpAddress_->show();
}

void TfmMain::UnitAddressChanged(const Ipv4& address) {
    if (windows_.networkSetup) windows_.networkSetup->ShowAddress(address);
}

void TfmMain::SelectUnitAddress(const Ipv4& address) {
    unit_->SetUnitAddress(address);
}

void TfmMain::rzcIpAddressChange(int index) {
    // A combo box reports -1 when nothing is selected, as after the clear() in ShowAddresses. Cast
    // to std::size_t, that would become a huge index.
    if (index < 0) return;
    // The row number is passed on, not the text, so the rows must keep the order of the
    // connection's own list.
    SelectUnitAddress(unit_->Connection().ChooseAddress(static_cast<std::size_t>(index)));
}

void TfmMain::sbIpScanClick() {
    unit_->Connection().ScanAddresses();
}

void TfmMain::NetworkSetupClick() {
    TfmNetworkSetup* setup = windows_.networkSetup;
    if (!setup) return;
    // The dialog is filled before exec(), which returns only once it has been closed.
    setup->Prepare(CurrentLink() == ActiveLink::Usb, unit_->Online());
    setup->exec();
}

void TfmMain::ShowServiceWindow(const QString& item) {
    // The window pointers are read only after this call. An item other than the two names below
    // leaves w null, and nothing opens.
    EnsureWindows();
    QDialog* w = nullptr;
    if (item == "HidData") w = windows_.hidData;
    if (item == "MemoShow") w = windows_.memo;
    if (!w) return;
    w->show();
    w->raise();
    w->activateWindow();
}

void TfmMain::SetHidController(std::unique_ptr<HidController> controller, UsbId accepted) {
    unit_->SetHidController(std::move(controller), accepted);
}

// The status bar gets the text first, because exec() blocks until the box is closed. Without an
// information window the message appears in the status bar alone.
void TfmMain::ShowInformation(const QString& text) {
    if (statusLine_) statusLine_->ShowFailure(text);
    if (!windows_.information) return;
    windows_.information->lbMessage->setText(text);
    windows_.information->exec();
}

void TfmMain::ShowInformationKey(std::string_view key) {
    ShowInformation(GetSidText(Text(key)));
}

void TfmMain::SetMainWindowEnabled(bool enabled, bool activate) {
    setEnabled(enabled);
    if (activate) activateWindow();
}

void TfmMain::StopLevelPolling() {
    if (levels_) levels_->StopLevelPolling();
}

// The label only shows the ID that the session holds.
void TfmMain::DeviceIdChanged(int id) {
    lbShowIdNumber_->setText(QStringLiteral("ID : %1").arg(id));
    if (windows_.networkSetup) windows_.networkSetup->ShowId(id);
}

QString TfmMain::LanguageName() const {
    return tessaly::LanguageName();
}

// Every component is told, whatever the channel; the base class ignores the call, so only those
// that override CurvesChanged react.
void TfmMain::CurvesStale(int ch) {
    for (auto& c : components_) c->CurvesChanged(ch);
}

void TfmMain::HandlerFailed(const std::string& message) {
    // Shown once the handling that failed has returned, so the link is not held up by the box.
    QMetaObject::invokeMethod(
        this, [m = QString::fromStdString(message)] { TessalyApplication::ShowErrorBox(m); },
        Qt::QueuedConnection);
}

void TfmMain::TrafficLine(const std::string& line) {
    emit trafficLine(QString::fromStdString(line));
}

// Told while a reply is handled: the progress window takes it once the link has written the next
// request.
void TfmMain::SetProgressStatus(std::string_view key) {
    // An empty key clears the status text instead of being looked up as a caption.
    windows_.process->QueueStatusText(key.empty() ? QString() : GetSidText(Text(key)));
}
void TfmMain::SetProgressMaximum(int maximum) {
    windows_.process->QueueMaximum(maximum);
}
void TfmMain::SetProgressPosition(int position, int) {
    windows_.process->QueuePosition(position);
}

// An exchange that ends before the delayed show must not leave the window open afterwards.
void TfmMain::ShowProgressLater() {
    // Starting a timer that is already running begins its delay again, so repeated calls still
    // lead to one show.
    tmShowProgress_->start();
}

void TfmMain::ShowProgress(bool modal) {
    TfmProcess* p = windows_.process;
    if (modal) {
        p->ShowModal();
        return;
    }
    // Set before show(), because a modality change does not take effect on a window that is
    // already visible.
    p->setWindowModality(Qt::NonModal);
    p->show();
}

// Covers both states of an exchange: the show still waiting on the timer, and the window already
// open.
void TfmMain::CloseProgress() {
    tmShowProgress_->stop();
    windows_.process->CloseWindow();
}

void TfmMain::RestartLevelPolling() {
    if (levels_) levels_->RestartLevelPolling();
}

// ShowLevels may throw on a short payload; nothing is caught here, so the exception goes on to the
// caller.
void TfmMain::Levels(const Bytes& payload) {
    if (levels_) levels_->ShowLevels(payload);
}

}  // namespace tessaly
