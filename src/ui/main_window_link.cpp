// The main window as the owner of the link and the host of the reply handler: the connect
// controls, the unit address list, the USB devices, and what the unit's answers do to the screen.

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "link/link_session.h"
#include "link/lusb.h"
#include "link/usb_port.h"
#include "model/commands.h"
#include "protocol/codes.h"
#include "ui/app_texts.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/link_dialogs.h"
#include "ui/localisation.h"
#include "ui/main_window.h"
#include "ui/network_setup.h"
#include "ui/process_dialog.h"
#include "ui/scan_dialog.h"
#include "ui/service_dialogs.h"
#include "ui/traffic_windows.h"
#include "ui/unit_storage.h"

namespace tessaly {

namespace {
QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

void TfmMain::LinkButtonClick() {
    connection_->LinkButtonClick();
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
    if (entries.empty()) return;
    rzcIpAddress_->setCurrentIndex(0);
    lbIp_->show();
    rzcIpAddress_->show();
}

void TfmMain::UnitAddressChanged(const Ipv4& address) {
    if (windows_.networkSetup) windows_.networkSetup->ShowAddress(address);
}

void TfmMain::SelectUnitAddress(const Ipv4& address) {
    connection_->SetUnitAddress(address);
    // Asked before the command is queued: the network engine's worker may write it at once, and the
    // sockets are to move only once it has gone out and been answered.
    connection_->Net().MoveTo(address);
    SendCommand(
        CM_MCS_CMD(unit::kAddressId, code::kSetAddress, address[0], address[1], address[2], address[3]),
        true);
}

void TfmMain::rzcIpAddressChange(int index) {
    if (index < 0) return;
    SelectUnitAddress(connection_->ChooseAddress(static_cast<std::size_t>(index)));
}

void TfmMain::sbIpScanClick() {
    connection_->ScanAddresses();
}

void TfmMain::NetworkSetupClick() {
    TfmNetworkSetup* setup = windows_.networkSetup;
    if (!setup) return;
    setup->Prepare(CurrentLink() == ActiveLink::Usb, connection_->Online());
    setup->exec();
}

void TfmMain::ShowServiceWindow(const QString& item) {
    QDialog* w = nullptr;
    if (item == "HidData") w = windows_.hidData;
    if (item == "MemoShow") w = windows_.memo;
    if (!w) return;
    w->show();
    w->raise();
    w->activateWindow();
}

void TfmMain::SetHidController(std::unique_ptr<HidController> controller, UsbId accepted) {
    if (session_) session_->CloseEngine();
    usb_.reset();
    hidCtl_ = std::move(controller);
    if (!hidCtl_) {
        session_->SetUsbOpener({});
        return;
    }
    usb_ = std::make_unique<UsbPort>(*hidCtl_, accepted);
    connect(usb_.get(), &UsbPort::trafficLine, this, &TfmMain::trafficLine);
    connect(usb_.get(), &UsbPort::engineDeviceRemoved, this, [this] { connection_->UsbDeviceRemoved(); });
    connect(usb_.get(), &UsbPort::readError, this, [this](const QString& text) { ShowInformation(text); });
    session_->SetUsbOpener(
        [this](QObject* ctx, LinkOwner* owner, std::uint8_t id) -> std::unique_ptr<LinkEngine> {
            auto engine = std::make_unique<LUsbProc>(*usb_, ctx, owner, id);
            if (!engine->Open()) return nullptr;
            return engine;
        });
    usb_->Enumerate();
}

void TfmMain::RefreshHidDevices() {
    if (usb_) usb_->ReopenHidDevice();
}

bool TfmMain::HidDevicePresent() const {
    return usb_ && usb_->HasDevice();
}

void TfmMain::ShowInformation(const QString& text) {
    if (!windows_.information) return;
    windows_.information->lbMessage->setText(text);
    windows_.information->exec();
}

void TfmMain::StopLevelPolling() {
    if (levels_) levels_->StopLevelPolling();
}

// The link session holds the ID that every engine and command uses; the label only shows it.
void TfmMain::SetDeviceId(int id) {
    if (!session_->SetDeviceId(id)) return;
    lbShowIdNumber_->setText(QStringLiteral("ID : %1").arg(id));
    if (windows_.networkSetup) windows_.networkSetup->ShowId(id);
}

std::uint8_t TfmMain::DeviceId() const {
    return session_->DeviceId();
}

QString TfmMain::LanguageName() const {
    return tessaly::LanguageName();
}

// Without an engine (offline or demo) nothing is sent.
void TfmMain::SendCommand(const LCmd& cmd, bool append) {
    session_->SendCommand(cmd, append);
}
void TfmMain::SetLinkTimeout(int ms) {
    session_->SetLinkTimeout(ms);
}
void TfmMain::SetLinkRetries(int count) {
    session_->SetLinkRetries(count);
}
void TfmMain::SetReadOnlyRetries(bool on) {
    session_->SetReadOnlyRetries(on);
}
void TfmMain::SetPollSuspended(bool suspended) {
    session_->SetPollSuspended(suspended);
}

void TfmMain::CurvesChanged(int ch) {
    for (auto& c : components_) c->CurvesChanged(ch);
}

void TfmMain::OnFrameReceived(const Bytes& frame) {
    if (replies_) replies_->OnFrameReceived(frame);
}

void TfmMain::OnHandlerFailed(const std::string& message) {
    // Shown once the handling that failed has returned, so the link is not held up by the box.
    QMetaObject::invokeMethod(
        this, [m = QString::fromStdString(message)] { TessalyApplication::ShowErrorBox(m); },
        Qt::QueuedConnection);
}

void TfmMain::OnTrafficLine(const std::string& line) {
    emit trafficLine(QString::fromStdString(line));
}

ActiveLink TfmMain::CurrentLink() const {
    return ActiveLinkOf(session_->Engine());
}
bool TfmMain::ScanDialogShowing() const {
    return windows_.network && windows_.network->isVisible();
}
void TfmMain::StartComScanTimer() {
    connection_->ForeignReplyDuringScan();
}
void TfmMain::RequestIdentity() {
    connection_->RequestIdentity();
}
void TfmMain::IdentityReceived(const Bytes& payload) {
    connection_->IdentityReceived(payload);
}

void TfmMain::EnableConnectControls() {
    SetLinkButtonEnabled(true);
    SetLinkButtonDown(true);
    connection_->UnitRead();
}

void TfmMain::SetProgressStatus(std::string_view key) {
    windows_.process->SetStatusText(
        GetSidText(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
}
void TfmMain::SetProgressPosition(int position) {
    windows_.process->ProgressBar->setValue(position);
}
void TfmMain::SetProgressMaximum(int maximum) {
    windows_.process->ProgressBar->setMaximum(maximum);
}
int TfmMain::ProgressMaximum() const {
    return windows_.process->ProgressBar->maximum();
}

// An exchange that ends before the delayed show must not leave the window open afterwards.
void TfmMain::ShowProgressLater() {
    tmShowProgress_->start();
}

void TfmMain::CloseProgress() {
    tmShowProgress_->stop();
    windows_.process->CloseWindow();
}

// The screen refresh, level meters, preset lists and unit transfers are built
// with their pages and dialogs; until then the model alone carries what these replies bring.
void TfmMain::RefreshScreen() {
    RefreshFromModel();
}

void TfmMain::RestartLevelPolling() {
    if (levels_) levels_->RestartLevelPolling();
}

void TfmMain::ShowLevels(const Bytes& payload) {
    if (levels_) levels_->ShowLevels(payload);
}

bool TfmMain::Online() const {
    return connection_ && connection_->Online();
}

void TfmMain::PresetNamesChanged() {
    storage_->PresetNamesChanged();
}
void TfmMain::UploadNextSlot() {
    storage_->Exchanges().UploadNextSlot();
}
void TfmMain::DownloadBlockWritten(int block) {
    storage_->Exchanges().DownloadBlockWritten(block);
}
void TfmMain::SendNextStoredPreset() {
    storage_->Exchanges().SendNextStoredPreset();
}

void TfmMain::OnLinkError(int code, int info) {
    connection_->OnLinkError(code, info);
}

}  // namespace tessaly
