#pragma once
// Finding a unit and keeping track of whether the editor is online: the scan over the possible
// links, the handshake (first query, identity, lock state), and the reaction to link errors.
// It reaches the screen only through the two view interfaces below, so the whole conversation can
// be driven headless against the simulated unit.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

#include "link/frame.h"
#include "link/link_engine.h"
#include "link/lnet.h"

namespace tessaly {

class LinkSession;

// The scan dialog.
class ScanView {
  public:
    virtual ~ScanView() = default;
    virtual void SetStatusText(const QString& text) = 0;    // lblScan
    virtual void SetPositionText(const QString& text) = 0;  // lblDeviceID
    virtual void SetProgressMaximum(int maximum) = 0;       // pbScan
    virtual void SetProgressPosition(int position) = 0;
    virtual int ProgressMaximum() const = 0;
    virtual void SetButtonsEnabled(bool enabled) = 0;        // btnOK, btnId, btnExit
    virtual void SetPortList(const QStringList& names) = 0;  // cbCOM
    virtual bool IsShowing() const = 0;
    virtual void ShowModal() = 0;  // returns when the dialog closes
    virtual void HideDialog() = 0;
    virtual void CloseDialog() = 0;
    virtual void CloseProgressWindow() = 0;  // a transfer's progress window
};

// How far a unit that passed the identity check has come before the editor may edit it.
enum class UnitStage {
    Reading,  // its program is being read
    Locked,   // its panel is locked: the password is asked for before anything is read
};

// The main window's part of the connection.
class ConnectionView {
  public:
    virtual ~ConnectionView() = default;
    virtual void SetLinkButtonEnabled(bool enabled) = 0;  // rzbMenuLink and the Connect menu
    virtual void SetLinkButtonDown(bool down) = 0;
    virtual void SetLinkButtonText(const QString& text) = 0;
    virtual void SetConnectMenuText(const QString& text) = 0;
    virtual void SetShowIpText(const QString& text) = 0;  // lbShowIp
    virtual void ResetWindowCaption() = 0;
    virtual void SetAddressListEnabled(bool enabled) = 0;
    // The units that answered discovery, in list order, the first one selected; the list and its
    // label show from the first answer on.
    virtual void ShowAddresses(const std::vector<Ipv4>&) {}
    // UnitAddress changed by discovery or by the address list: the setup dialog's IP fields follow.
    virtual void UnitAddressChanged(const Ipv4&) {}
    virtual void SetMainWindowEnabled(bool enabled) = 0;
    virtual void ShowInformation(const QString& text) = 0;  // modal message box
    virtual void StopLevelPolling() = 0;                    // and reset the meters, refresh flag set
    virtual void RefreshHidDevices() = 0;
    // A USB unit is plugged in and reserved.
    virtual bool HidDevicePresent() const { return false; }
    // The link button and the status label tell why a connected unit cannot be edited yet.
    virtual void ShowUnitStage(UnitStage stage) = 0;
};

class ConnectionManager : public QObject {
    Q_OBJECT
  public:
    static constexpr int kStepIntervalMs = 100;     // tmConnect, tmRun*Connect, dialog tmLinkBroken
    static constexpr int kDisconnectDelayMs = 300;  // tmDisconnect, main tmLinkBroken
    static constexpr int kForeignReplyDelayMs = 1;  // tmComScan
    static constexpr int kSerialWatchdogMs = 10000;
    static constexpr int kUsbNetWatchdogMs = 6000;
    static constexpr int kFirstQueryTimeoutMs = 100;
    static constexpr int kNetFirstQueryTimeoutMs = 4000;
    static constexpr int kIdentityTimeoutMs = 5000;
    static constexpr int kOnlineTimeoutMs = 1000;
    static constexpr int kUsbOnlineTimeoutMs = 5000;
    static constexpr int kUsbConnectRetries = 3;
    // A direct connection has no other port to go on to: its first query waits longer.
    static constexpr int kDirectQueryTimeoutMs = 1000;
    static constexpr int kDirectQueryRetries = 2;

    ConnectionManager(LinkSession& session, ConnectionView& view, ScanView& scan,
                      std::function<QString(const QString&)> text, QObject* parent = nullptr);

    // Ports tried in this order (the system's ports and the ones given on the command line).
    void SetPortSource(std::function<QStringList()> ports) { ports_ = std::move(ports); }
    void SetUnitAddress(std::array<std::uint8_t, 4> a) { unitAddress_ = a; }
    std::array<std::uint8_t, 4> UnitAddress() const { return unitAddress_; }

    // The start-up discovery: finds the PC's address, sends both discovery messages and aims the
    // sockets at the unit address. ScanAddresses (the scan button beside the address list) also
    // empties the list first.
    void SendDiscovery();
    void ScanAddresses();
    // A datagram while no engine is open: its sender is taken as a unit answering discovery.
    void UnitAnswered(const Ipv4& address);
    const UnitAddressList& Addresses() const { return addresses_; }
    // The session's sockets, their events (discovery answers, TCP progress) wired here at first use.
    NetPort& Net();
    // Another entry of the address list chosen: it becomes the unit address, which is returned.
    Ipv4 ChooseAddress(std::size_t index);

    // Main window: the link button (also the Connected menu item and the start timer).
    void LinkButtonClick();
    // Scan dialog: btnOK.
    void StartScan();
    // Scan dialog: btnExit (demo: work offline).
    void DemoClick();
    // Scan dialog closing, however it closes.
    void ScanDialogClosed();

    // One given link instead of a scan: the same first query and handshake. False when the link
    // cannot be opened; a unit that does not answer ends the attempt with attemptFailed.
    bool ConnectSerialDirect(const QString& port);
    bool ConnectNetworkDirect(const Ipv4& address);
    bool ConnectUsbDirect();
    // For a tool: the idle poll stays off after the handshake, and reads keep their extra retries.
    void SetQuiet(bool on) { quiet_ = on; }

    // From the reply handler.
    void RequestIdentity();                       // reply 16
    void IdentityReceived(const Bytes& payload);  // reply 19
    void ForeignReplyDuringScan();                // reply from another address on serial/network
    // A link error from the active engine.
    void OnLinkError(int code, int info);

    void Disconnect();
    void FinishAttempt(bool ok);
    void LinkBroken();
    // The USB unit in use was pulled out: the link is dropped and the scan dialog shown a little
    // later.
    void UsbDeviceRemoved();
    bool LinkBrokenPending() const { return tmLinkBroken_.isActive(); }

    // The connected unit's way to being edited: its lock-state reply said locked; the password
    // was accepted; its program has been read, which lets edits through and shows it online.
    void UnitLocked();
    void UnitUnlocked();
    void UnitRead();

    // The identity check passed and the link is up.
    bool Online() const { return online_; }
    // Online, and the unit's program has been read: edits reach it.
    bool Ready() const { return online_ && unitRead_; }
    // Shown on the link button and the status label while online but not ready.
    UnitStage Stage() const { return stage_; }
    bool Connecting() const { return connecting_; }
    bool IdentityPending() const { return identityPending_; }
    bool ScanSucceeded() const { return scanSucceeded_; }
    bool WatchdogRunning() const { return tmWatchDog_.isActive(); }
    int ScanPosition() const { return scanPosition_; }
    ActiveLink CurrentLink() const;
    const QString& ComPortName() const { return comPortName_; }

  signals:
    // The unit passed the identity check: the lock state request is on its way.
    void wentOnline();
    void wentOffline();
    // The unit answered but is refused; `key` names the reason in the language tables.
    void unitRefused(const QString& key, const QString& identity);
    // A direct connection's unit did not answer its first query; the link is closed.
    void attemptFailed();

  private:
    void BuildScanList();
    void ConnectCom();
    void ConnectUsb();
    void ConnectNet();
    // A link was just opened: the unit behind it is not read yet, so edits are held back.
    void SendFirstQuery(int retries, int timeoutMs = kFirstQueryTimeoutMs);
    bool OpenNetwork();
    void RefuseUnit(const char* key, const QString& identity);
    void StepTimer();
    void CloseActiveEngine();
    bool HasAddress() const;
    QString AttemptText(const QString& port) const;
    void SendPlain(std::uint8_t id, std::uint8_t code);

    LinkSession& session_;
    ConnectionView& view_;
    ScanView& scan_;
    std::function<QString(const QString&)> text_;
    std::function<QStringList()> ports_;

    QString comPortName_;
    std::array<std::uint8_t, 4> unitAddress_{169, 254, 67, 10};
    bool hidDevice_ = false;  // a USB unit plugged in and reserved
    bool netWired_ = false;   // the sockets' events reach the scan dialog and the address list
    bool direct_ = false;     // one given link, not a scan
    bool quiet_ = false;
    UnitAddressList addresses_;
    bool connecting_ = false;
    bool identityPending_ = false;
    bool online_ = false;
    bool unitRead_ = false;
    UnitStage stage_ = UnitStage::Reading;
    QString placeText_;  // lbShowIp while online: where the unit is

    // Scan dialog state.
    bool scanSucceeded_ = false;
    int scanPosition_ = 0;
    int extraTargets_ = 0;
    QStringList scanPorts_;

    QTimer tmConnect_, tmLinkBrokenScan_, tmWatchDog_, tmRunComConnect_, tmRunUsbConnect_, tmRunNetConnect_;
    QTimer tmDisconnect_, tmComScan_, tmLinkBroken_;
};

}  // namespace tessaly
