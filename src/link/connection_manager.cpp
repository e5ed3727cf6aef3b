/*
 * Drives a connection from port scan to online state and back, as a state machine whose steps run
 * from single-shot timers. A scan arms one attempt timer plus a watchdog; the attempt opens an
 * engine on the session and sends a first query, then an identity request, and its outcome returns
 * through FinishAttempt to StepTimer, which closes the dialog or tries the next port. Direct
 * connects share the queries but report failure to their caller or by attemptFailed. The flags
 * connecting_, identityPending_, scanSucceeded_ and online_ tell the shared error and disconnect
 * code which phase it is in.
 */
#include "link/connection_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include "link/link_session.h"

Q_LOGGING_CATEGORY(lcConnect, "tessaly.connect")

namespace tessaly {

namespace {
// No repeats for the first query of a scan, so a silent target costs one timeout before the scan
// moves on.
constexpr int kFirstQueryRetries = 0;
constexpr int kIdentityRetries = 1;

void OneShot(QTimer& t, int ms) {
    t.setSingleShot(true);
    t.setInterval(ms);
}
}  // namespace

ConnectionManager::ConnectionManager(LinkSession& session, ConnectionView& view, ScanView& scan,
                                     std::function<QString(const QString&)> text, QObject* parent)
    : QObject(parent), session_(session), view_(view), scan_(scan), text_(std::move(text)) {
    for (QTimer* t :
         {&tmConnect_, &tmLinkBrokenScan_, &tmRunComConnect_, &tmRunUsbConnect_, &tmRunNetConnect_})
        OneShot(*t, kStepIntervalMs);
    // This interval is only a starting value: BuildScanList and StepTimer set it again before each
    // start, because USB and network attempts get a different limit than serial ones.
    OneShot(tmWatchDog_, kSerialWatchdogMs);
    OneShot(tmDisconnect_, kDisconnectDelayMs);
    OneShot(tmComScan_, kForeignReplyDelayMs);
    OneShot(tmLinkBroken_, kDisconnectDelayMs);

    connect(&tmConnect_, &QTimer::timeout, this, &ConnectionManager::StepTimer);
    // Expiry counts as a failed attempt: scanSucceeded_ is left as it is, and StepTimer then
    // closes the link and goes to the next port.
    connect(&tmWatchDog_, &QTimer::timeout, this, [this] { tmConnect_.start(); });
    connect(&tmRunComConnect_, &QTimer::timeout, this, &ConnectionManager::ConnectCom);
    connect(&tmRunUsbConnect_, &QTimer::timeout, this, &ConnectionManager::ConnectUsb);
    connect(&tmRunNetConnect_, &QTimer::timeout, this, &ConnectionManager::ConnectNet);
    connect(&tmLinkBrokenScan_, &QTimer::timeout, this, [this] {
        scan_.SetButtonsEnabled(true);
        scan_.SetStatusText(text_("SID_LINK_BROKEN"));
        scan_.SetPositionText(QString());
    });
    // Disconnect has to run before LinkBroken, which clears scanSucceeded_; in the other order
    // Disconnect would return early and leave the window in its online state.
    connect(&tmDisconnect_, &QTimer::timeout, this, [this] {
        if (CurrentLink() == ActiveLink::None) return;
        Disconnect();
        LinkBroken();
    });
    // Same order as above, but the scan dialog is shown again because the link was lost without
    // the user asking for it.
    connect(&tmLinkBroken_, &QTimer::timeout, this, [this] {
        if (CurrentLink() == ActiveLink::None) return;
        Disconnect();
        scan_.SetProgressPosition(0);
        LinkBroken();
        scan_.ShowModal();
    });
    // The delay may outlast the attempt that started it, so it only acts while the scan dialog is
    // showing and a link is still open.
    connect(&tmComScan_, &QTimer::timeout, this, [this] {
        if (!scan_.IsShowing()) return;
        if (CurrentLink() == ActiveLink::None) return;
        CloseActiveEngine();
        FinishAttempt(false);
    });
}

// The link kind is derived from the session's engine and not stored, so it has to be read before
// the engine is closed.
ActiveLink ConnectionManager::CurrentLink() const {
    return ActiveLinkOf(session_.Engine());
}

bool ConnectionManager::HasAddress() const {
    return unitAddress_ != std::array<std::uint8_t, 4>{0, 0, 0, 0};
}

void ConnectionManager::SendPlain(std::uint8_t id, std::uint8_t code) {
    session_.SendCommand(LCmd(id, code), true);
}

QString ConnectionManager::AttemptText(const QString& port) const {
    return text_("SID_SCAN") + " " + port + " ......";
}

// The button stays disabled until ScanDialogClosed, DemoClick or a full Disconnect enables it, so
// a second click cannot start an overlapping scan or disconnect. Disconnecting goes through
// tmDisconnect_ rather than happening inside the click.
void ConnectionManager::LinkButtonClick() {
    view_.SetLinkButtonEnabled(false);
    view_.SetLinkButtonDown(false);
    if (online_) {
        view_.SetConnectMenuText(text_("SID_CONNECT"));
        tmDisconnect_.start();
        return;
    }
    StartScan();
    view_.SetConnectMenuText(text_("SID_DISCONNECT"));
    scan_.ShowModal();
}

void ConnectionManager::StartScan() {
    view_.RefreshHidDevices();
    // BuildScanList adds to this count, so it must start from zero or a repeated scan would count
    // targets that do not exist.
    extraTargets_ = 0;
    scan_.SetButtonsEnabled(false);
    BuildScanList();
}

// Builds the target order: at most one extra target, USB before network, then the serial ports.
// With a HID device, a known address and two ports there are 1 + 2 = 3 targets, since USB takes
// the only extra place and the network is not tried.
void ConnectionManager::BuildScanList() {
    const bool hidDevice = view_.HidDevicePresent();
    scanPorts_ = ports_ ? ports_() : QStringList{};
    scan_.SetPortList(scanPorts_);
    if (hidDevice || HasAddress()) extraTargets_ += 1;
    const int p = static_cast<int>(scanPorts_.size());
    const int n = p + extraTargets_;
    const QString position = QStringLiteral("1/%1").arg(n);

    if (hidDevice || HasAddress()) {
        scanPosition_ = 1;
        scan_.SetPositionText(position);
        scan_.SetStatusText(text_(hidDevice ? "SID_SCAN_USB" : "SID_SCAN_NET"));
        scan_.SetProgressMaximum(n);
        scan_.SetProgressPosition(1);
        tmWatchDog_.setInterval(kUsbNetWatchdogMs);
        (hidDevice ? tmRunUsbConnect_ : tmRunNetConnect_).start();
        tmWatchDog_.start();
        return;
    }
    if (p == 0) {
        scan_.SetProgressPosition(scan_.ProgressMaximum());
        scan_.SetStatusText(text_("SID_NO_DEVICE"));
        scan_.SetPositionText(QString());
        // With no targets n is 0, so after a failed or absent attempt StepTimer takes its end
        // branch, which enables the dialog's buttons again.
        tmConnect_.start();
        return;
    }
    scanPosition_ = 1;
    scan_.SetPositionText(position);
    scan_.SetProgressMaximum(n);
    scan_.SetProgressPosition(1);
    scan_.SetStatusText(AttemptText(scanPorts_.first()));
    comPortName_ = scanPorts_.first();
    tmWatchDog_.setInterval(kSerialWatchdogMs);
    tmRunComConnect_.start();
    tmWatchDog_.start();
}

// Acts on the result of the last attempt: success closes the dialog, otherwise the link is closed
// and the next serial port is armed. The extra target is never chosen here, as it can only be
// position 1.
void ConnectionManager::StepTimer() {
    tmConnect_.stop();
    if (scanSucceeded_) {
        scan_.CloseDialog();
        return;
    }
    Disconnect();
    const int n = static_cast<int>(scanPorts_.size()) + extraTargets_;
    if (scanPosition_ >= n) {
        scan_.SetButtonsEnabled(true);
        scan_.SetProgressPosition(scan_.ProgressMaximum());
        scan_.SetStatusText(text_("SID_NO_DEVICE"));
        scan_.SetPositionText(QString());
        return;
    }
    scanPosition_ += 1;
    scan_.SetProgressPosition(scanPosition_);
    scan_.SetPositionText(QStringLiteral("%1/%2").arg(scanPosition_).arg(n));
    // Positions count from 1 and include the extra target. With one extra target and two ports,
    // position 2 gives index 0 and position 3 gives index 1; the check against n above keeps the
    // index in range.
    comPortName_ = scanPorts_.at(scanPosition_ - 1 - extraTargets_);
    scan_.SetStatusText(AttemptText(comPortName_));
    tmWatchDog_.setInterval(kSerialWatchdogMs);
    tmWatchDog_.start();
    tmRunComConnect_.start();
}

// Only stores the result; StepTimer acts on it one step interval later, so the engine is not
// reopened from within the caller.
void ConnectionManager::FinishAttempt(bool ok) {
    // The attempt is over either way; a watchdog left running would start another one later.
    tmWatchDog_.stop();
    scanSucceeded_ = ok;
    tmConnect_.start();
}

void ConnectionManager::LinkBroken() {
    scanSucceeded_ = false;
    tmLinkBrokenScan_.start();
    scan_.CloseProgressWindow();
}

void ConnectionManager::DemoClick() {
    view_.SetLinkButtonEnabled(true);
    scan_.CloseDialog();
}

void ConnectionManager::ScanDialogClosed() {
    view_.SetLinkButtonEnabled(true);
}

void ConnectionManager::ConnectCom() {
    direct_ = false;
    identityPending_ = false;
    session_.CloseEngine();
    if (!session_.OpenSerial(comPortName_.toStdString())) {
        qCInfo(lcConnect) << "cannot open" << comPortName_;
        session_.CloseEngine();
        // The watchdog started with this attempt is not stopped here; its expiry is what takes the
        // scan to the next port.
        LinkBroken();
        return;
    }
    SendFirstQuery(kFirstQueryRetries);
}

// Tries one given port without the scan. A port that cannot be opened is reported by the return
// value; a unit that does not answer is reported later by attemptFailed, because direct_ is set.
bool ConnectionManager::ConnectSerialDirect(const QString& port) {
    direct_ = true;
    identityPending_ = false;
    comPortName_ = port;
    session_.CloseEngine();
    if (!session_.OpenSerial(port.toStdString())) {
        session_.CloseEngine();
        return false;
    }
    SendFirstQuery(kDirectQueryRetries, kDirectQueryTimeoutMs);
    return true;
}

bool ConnectionManager::ConnectNetworkDirect(const Ipv4& address) {
    direct_ = true;
    // Must be stored before OpenNetwork, which aims the port at unitAddress_.
    unitAddress_ = address;
    identityPending_ = false;
    session_.CloseEngine();
    return OpenNetwork();
}

bool ConnectionManager::ConnectUsbDirect() {
    direct_ = true;
    identityPending_ = false;
    session_.CloseEngine();
    if (!session_.OpenUsb()) {
        session_.CloseEngine();
        return false;
    }
    SendFirstQuery(kUsbConnectRetries);
    return true;
}

// Common start of every link kind. Edits are held from here until UnitRead releases them, and the
// timeout, retries and connecting_ are set before the send so that they already apply to this
// query and its failure.
void ConnectionManager::SendFirstQuery(int retries, int timeoutMs) {
    session_.HoldEdits(true);
    session_.SetLinkTimeout(timeoutMs);
    session_.SetLinkRetries(retries);
    connecting_ = true;
    SendPlain(session_.DeviceId(), code::kHello);
}

NetPort& ConnectionManager::Net() {
    NetPort& net = session_.Net();
    // The signals are connected once only; Qt would call each slot once per connection, so wiring
    // them again would handle every answer twice.
    if (netWired_) return net;
    netWired_ = true;
    connect(&net, &NetPort::tcpConnecting, this,
            [this] { scan_.SetStatusText(QStringLiteral("Network Connecting")); });
    connect(&net, &NetPort::tcpConnected, this, [this](const QString& address) {
        scan_.SetStatusText(QStringLiteral("Connecting IP:") + address);
    });
    connect(&net, &NetPort::unitAnswered, this, &ConnectionManager::UnitAnswered);
    return net;
}

// Only the sender's address counts; what it sent is not read.
void ConnectionManager::UnitAnswered(const Ipv4& address) {
    const UnitAddressList::Change change = addresses_.Add(address);
    // Without a change in the list, the current target and its TCP connection are left alone.
    if (change == UnitAddressList::Change::None) return;
    if (change == UnitAddressList::Change::Inserted) Net().CloseTcp();
    unitAddress_ = *addresses_.Selected();
    Net().AimAt(unitAddress_);
    view_.ShowAddresses(addresses_.Entries());
    view_.UnitAddressChanged(unitAddress_);
}

// An index past the end keeps the current address, which is still reported to the view and
// returned. The port is not aimed here; OpenNetwork does that at the next connect.
Ipv4 ConnectionManager::ChooseAddress(std::size_t index) {
    if (index < addresses_.Entries().size()) unitAddress_ = addresses_.Entries()[index];
    view_.UnitAddressChanged(unitAddress_);
    return unitAddress_;
}

void ConnectionManager::ConnectUsb() {
    direct_ = false;
    identityPending_ = false;
    session_.CloseEngine();
    if (!session_.OpenUsb()) {
        qCInfo(lcConnect) << "cannot open the USB link";
        session_.CloseEngine();
        FinishAttempt(false);
        return;
    }
    SendFirstQuery(kUsbConnectRetries);
}

void ConnectionManager::UsbDeviceRemoved() {
    if (CurrentLink() == ActiveLink::Usb) tmLinkBroken_.start();
}

void ConnectionManager::ConnectNet() {
    direct_ = false;
    identityPending_ = false;
    if (!OpenNetwork()) FinishAttempt(false);
}

bool ConnectionManager::OpenNetwork() {
    // Fetched first so that the status signals are wired before OpenTcp can emit them.
    NetPort& net = Net();
    if (!session_.OpenNetwork()) {
        qCInfo(lcConnect) << "cannot start the network link";
        session_.CloseEngine();
        return false;
    }
    net.AimAt(unitAddress_);
    net.OpenTcp();
    SendFirstQuery(kFirstQueryRetries, kNetFirstQueryTimeoutMs);
    return true;
}

void ConnectionManager::RequestIdentity() {
    session_.SetLinkTimeout(kFirstQueryTimeoutMs);
    // Moves from the first query to the identity phase, so that OnLinkError no longer treats a
    // failure as an unanswered first query.
    connecting_ = false;
    identityPending_ = true;
    view_.SetAddressListEnabled(false);
    SendPlain(session_.DeviceId(), code::kIdentity);
    session_.SetPollSuspended(quiet_);
    session_.SetLinkRetries(kIdentityRetries);
    session_.SetLinkTimeout(kIdentityTimeoutMs);
}

void ConnectionManager::IdentityReceived(const Bytes& payload) {
    // Counts as success even if the unit is refused below: the flag lets the delayed Disconnect do
    // its full reset of the view.
    FinishAttempt(true);
    // One character per byte, as the unit sends 8-bit text.
    const QString id = QString::fromLatin1(reinterpret_cast<const char*>(payload.data()),
                                           static_cast<qsizetype>(payload.size()));
    const auto latin = [](std::string_view s) {
        return QLatin1String(s.data(), static_cast<qsizetype>(s.size()));
    };
    // The product code is compared first, so a different product and a different version get
    // different messages. A reply shorter than the expected text fails the comparison, since
    // left() then returns all of it; text after the expected part is ignored.
    if (id.left(static_cast<qsizetype>(unit::kProductCode.size())) != latin(unit::kProductCode)) {
        RefuseUnit("SID_INFO_ERROR_UNIT", id);
        return;
    }
    if (id.left(static_cast<qsizetype>(unit::kIdentityText.size())) != latin(unit::kIdentityText)) {
        RefuseUnit("SID_INFO_ERROR_VERSION", id);
        return;
    }
    // Connected, but not yet for editing: the button goes down and reads OnLine once the unit's
    // program has been read (UnitRead).
    view_.SetConnectMenuText(text_("SID_DISCONNECT"));
    const ActiveLink link = CurrentLink();
    placeText_ = link == ActiveLink::Network ? QStringLiteral("IP : ") + DottedAddress(unitAddress_)
                 : link == ActiveLink::Usb   ? QStringLiteral("USB")
                                             : comPortName_;
    view_.SetShowIpText(placeText_);
    online_ = true;
    unitRead_ = false;
    stage_ = UnitStage::Reading;
    view_.ShowUnitStage(stage_);
    session_.SetLinkTimeout(link == ActiveLink::Usb ? kUsbOnlineTimeoutMs : kOnlineTimeoutMs);
    session_.SetReadOnlyRetries(true);
    SendPlain(session_.DeviceId(), code::kLockState);
    emit wentOnline();
}

void ConnectionManager::UnitLocked() {
    // A lock reply that arrives after the link went offline must not change the stage shown.
    if (!online_) return;
    stage_ = UnitStage::Locked;
    view_.ShowUnitStage(stage_);
}

void ConnectionManager::UnitUnlocked() {
    if (!online_) return;
    stage_ = UnitStage::Reading;
    view_.ShowUnitStage(stage_);
}

// Ends the read that began with IdentityReceived: the edits held since SendFirstQuery are released
// and the button now reads as online.
void ConnectionManager::UnitRead() {
    if (!online_) return;
    unitRead_ = true;
    session_.HoldEdits(false);
    session_.SetReadOnlyRetries(quiet_);
    view_.SetLinkButtonText(text_("SID_ONLINE"));
    view_.SetShowIpText(placeText_);
}

// The disconnect command goes out while the link is still open; closing waits for tmDisconnect_,
// which starts only after the message was shown. Clearing identityPending_ keeps a link error in
// the meantime from being handled as a broken link.
void ConnectionManager::RefuseUnit(const char* key, const QString& identity) {
    SendPlain(unit::kBroadcastId, code::kDisconnect);
    session_.SetPollSuspended(true);
    scan_.HideDialog();
    identityPending_ = false;
    emit unitRefused(QString::fromLatin1(key), identity);
    view_.ShowInformation(text_(key));
    tmDisconnect_.start();
}

void ConnectionManager::ForeignReplyDuringScan() {
    // Starting a running timer restarts it, so several foreign replies in a row lead to one close,
    // counted from the last of them.
    tmComScan_.start();
}

void ConnectionManager::OnLinkError(int code, int info) {
    qCInfo(lcConnect) << "link error" << code << info;
    // A direct connect has no scan to continue, so it ends here with a signal and does not start
    // StepTimer.
    if (code == 0 && connecting_ && direct_) {
        connecting_ = false;
        CloseActiveEngine();
        emit attemptFailed();
        return;
    }
    if (code == 0 && connecting_) {
        CloseActiveEngine();
        FinishAttempt(false);
    }
    // Any error code counts here. IdentityReceived leaves identityPending_ set for an accepted
    // unit, so a link error while online also comes this way and brings the scan dialog back.
    if (identityPending_) {
        Disconnect();
        scan_.SetProgressPosition(0);
        LinkBroken();
        scan_.ShowModal();
    }
}

void ConnectionManager::CloseActiveEngine() {
    session_.CloseEngine();
}

void ConnectionManager::Disconnect() {
    // Read before the engine is closed, because CurrentLink depends on it.
    const bool network = CurrentLink() == ActiveLink::Network;
    CloseActiveEngine();
    // Also after a failed attempt, whose engine is already gone but whose connection stays.
    if (network || netWired_) Net().CloseTcp();
    // After a failed attempt only the link is closed; the online state and the view are reset only
    // when an attempt had succeeded.
    if (!scanSucceeded_) return;
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    identityPending_ = false;
    view_.RefreshHidDevices();
    view_.SetConnectMenuText(text_("SID_CONNECT"));
    view_.SetLinkButtonText(text_("SID_OFFLINE"));
    view_.ResetWindowCaption();
    view_.SetAddressListEnabled(true);
    view_.SetShowIpText(QStringLiteral("Disconnected"));
    view_.SetLinkButtonEnabled(true);
    view_.SetLinkButtonDown(false);
    // Kept so that wentOffline is emitted only for a unit that went online, not for a refused one,
    // and only after the state and view are reset.
    const bool wasOnline = online_;
    online_ = false;
    unitRead_ = false;
    view_.SetMainWindowEnabled(true);
    view_.StopLevelPolling();
    if (wasOnline) emit wentOffline();
}

}  // namespace tessaly
