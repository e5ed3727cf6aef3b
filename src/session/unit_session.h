#pragma once
// One unit and the whole conversation with it, with no window: the link and its engines, the
// search for the unit and its handshake (ConnectionManager), the model of its program
// (LUnitControl), the reply handling and the multi-step exchanges, the unlock and the copies and
// link changes that the unit confirms by being read again. The editor's window, the command-line
// tool and the tests drive it by its verbs and learn what happened from SessionObserver; none of
// them builds a frame of the conversation or sets a step of it. A process may hold several, each
// with its own link, model and history. QtCore only; the thread it was made on.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/connection_manager.h"
#include "link/hid_controller.h"
#include "link/link_owner.h"
#include "link/link_session.h"
#include "link/usb_id.h"
#include "model/link_apply.h"
#include "model/model_host.h"
#include "model/reply_handler.h"
#include "model/unit_control.h"
#include "model/unit_exchanges.h"
#include "session/session_observer.h"

namespace tessaly {

class UsbPort;

class UnitSession : public QObject,
                    private LinkOwner,
                    private ModelHost,
                    private ReplyHost,
                    private ExchangeHost {
    Q_OBJECT
  public:
    // The unlock dialog's rhythm: the verdict is looked at every kUnlockCheckMs, at most
    // kLastUnlockCheck + 1 times; the program is read kUnlockCommandMs after it was accepted.
    static constexpr int kUnlockCheckMs = 100;
    static constexpr int kUnlockCommandMs = 100;
    static constexpr int kLastUnlockCheck = 30;
    static constexpr std::uint8_t kUnlockWaiting = 255;
    static constexpr std::uint8_t kUnlockWrong = 0;
    static constexpr std::uint8_t kUnlockAccepted = 1;

    explicit UnitSession(QObject* parent = nullptr);
    ~UnitSession() override;
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    void AddObserver(SessionObserver* observer);
    void RemoveObserver(SessionObserver* observer);

    // The texts the connection shows, by their key in the language tables; without them the key.
    void SetTexts(std::function<QString(const QString&)> text);
    // The scan dialog, when there is one; without it a scan runs unseen.
    void SetScanView(ScanView* view) { scanView_ = view; }
    // Serial ports the scan tries, in this order.
    void SetPortSource(std::function<QStringList()> ports);
    // The HID device controller and the unit's vendor and product ID on USB; with `wanted`, only
    // the device of that path or serial number is taken. Without one neither the scan nor
    // ConnectUsb tries USB.
    void SetHidController(std::unique_ptr<HidController> controller, UsbId accepted, std::string wanted = {});
    UsbPort* Usb() const { return usb_.get(); }
    // For a tool that reads and writes the unit whole: no idle poll ever goes out, and read
    // requests may always be retried more.
    void SetQuiet(bool on);
    // While set, commands go to `tap` instead of the unit (a dry run).
    void SetCommandTap(std::function<void(const LCmd&)> tap) { tap_ = std::move(tap); }

    // The parts, for the pages that edit and the tests that look.
    LinkSession& Link() { return link_; }
    const LinkSession& Link() const { return link_; }
    ConnectionManager& Connection() { return *connection_; }
    const ConnectionManager& Connection() const { return *connection_; }
    LUnitControl& Model() { return model_; }
    ReplyHandler& Replies() { return replies_; }
    UnitExchanges& Exchanges() { return exchanges_; }
    // The model's sender: setters called through it reach this unit.
    ModelHost& Sender() { return *this; }

    SessionStage Stage() const { return stage_; }
    // The unit passed the identity check and the link is up.
    bool Online() const;
    // Online and its program read: edits reach it.
    bool Ready() const { return connection_->Ready(); }
    // Online and not held: whole-program exchanges may start.
    bool ExchangesAllowed() const override { return Online() && !link_.EditsHeld(); }
    std::uint8_t DeviceId() const override { return link_.DeviceId(); }
    // The identity text of the unit, as it answered last.
    const QString& Identity() const { return identity_; }
    int DigitalInputOption() const { return replies_.DigitalInputOption; }
    ActiveLink CurrentLink() const override { return ActiveLinkOf(link_.Engine()); }

    // While set, model setters write the model and send nothing (the screen is being filled).
    bool UpdatingScreen() const override { return updatingScreen_; }
    void SetUpdatingScreen(bool on) { updatingScreen_ = on; }

    // ---- Connecting
    // The link button: a scan when offline, the disconnection when online.
    void LinkButtonClick();
    // One given link instead of a scan, with the same handshake; false when it cannot be opened.
    bool ConnectSerial(const QString& port);
    bool ConnectNetwork(const Ipv4& address);
    // The one accepted USB device, or the one whose path or serial number is `wanted`.
    bool ConnectUsb();
    void Disconnect();
    void CloseLink();

    // ---- Unit settings
    // A new ID: this editor's and, when online, the unit's (sent to the old one).
    void SetUnitId(int id);
    // The address the unit is reached at; the unit is told, and the sockets follow.
    void SetUnitAddress(const Ipv4& address);
    void SetDeviceId(int id) override;
    void SetLinkTimeout(int ms) override;
    void SetLinkRetries(int count);
    void SetReadOnlyRetries(bool on) override;
    void SetPollSuspended(bool on);

    // ---- Panel lock. Unlock gives the password (the unit's 8-bit text, capitals) to a locked
    // unit; the verdict is looked at on the check rhythm and answered by UnlockRefused,
    // UnlockTimedOut or, after the program read has begun, Unlocked. CancelUnlock leaves the
    // unit, which could be neither read nor edited locked.
    void Unlock(std::string_view password);
    void CancelUnlock();
    // Locks the unit's panel with this password; the caller disconnects afterwards.
    void Lock(std::string_view password);
    QTimer& UnlockDelayTimer() { return tmUnlockDelay_; }
    QTimer& UnlockCheckTimer() { return tmUnlockCheck_; }
    QTimer& UnlockCommandTimer() { return tmUnlockCommand_; }
    void UnlockCheck();
    void UnlockCommand();
    int UnlockChecks() const { return unlockChecks_; }
    std::uint8_t UnlockVerdict() const { return unlockResult_; }
    void SetUnlockVerdict(std::uint8_t result) { unlockResult_ = result; }

    // ---- Programs and presets
    void FactoryDefault();
    void Recall(int presetNumber) { exchanges_.RecallPreset(presetNumber); }
    void Store(int slotIndex, const PresetNameBytes& name) { exchanges_.StorePreset(slotIndex, name); }
    void Upload() { exchanges_.Upload(); }
    Bytes UploadedUnitFile() const { return exchanges_.UploadedUnitFile(); }
    void Download(const files::UnitFile& file) { exchanges_.Download(file); }
    bool OpenPresetFile(std::span<const std::uint8_t> file) { return exchanges_.OpenPresetFile(file); }

    // ---- Copies and links. A copy goes into dst's link group as one step of the history; online
    // the unit is told and, with `confirm`, read again, which confirms it; offline the screen is
    // refreshed when `confirm` asks for it.
    void CopyChannel(int src, int dst, bool confirm);
    // The link masks have changed in the model: online the unit's program is read again.
    void LinksChanged();
    // Makes the masks describe `leaders` as the link dialog's Set does: each new follower first
    // takes its leader's settings, then the masks are set, then the unit is read again. False when
    // nothing changed.
    bool ApplyLinks(const LinkLeaders& leaders);

    // ---- Level meters: the poll stops (the meters clear) or starts again, as the observers that
    // poll are told; a level request.
    void StopLevelPolling() override;
    void RestartLevelPolling() override;
    void RequestLevels();
    // An output's response curves no longer match the model.
    void CurvesChanged(int ch) override;

    // ---- Sending: every command of the conversation and of the pages goes out here.
    void SendCommand(const LCmd& cmd, bool append) override;

  private:
    class ConnectionEvents;
    class ScanForward;
    template <class F>
    void Notify(F&& f) {
        // An observer may remove itself while being told.
        const std::vector<SessionObserver*> now = observers_;
        for (SessionObserver* o : now) f(*o);
    }
    void UpdateStage();

    // LinkOwner
    void OnFrameReceived(const Bytes& frame) override;
    void OnLinkError(int code, int info) override;
    void OnHandlerFailed(const std::string& message) override;
    void OnTrafficLine(const std::string& line) override;

    // ReplyHost
    bool ScanDialogShowing() const override;
    void StartComScanTimer() override;
    void RequestIdentity() override;
    void IdentityReceived(const Bytes& payload) override;
    void EnableConnectControls() override;
    void SetProgressStatus(std::string_view key) override;
    void SetProgressPosition(int position) override;
    void SetProgressMaximum(int maximum) override;
    int ProgressMaximum() const override { return progressMax_; }
    void ShowProgressLater() override;
    void CloseProgress() override;
    void RefreshScreen() override;
    void ShowLevels(const Bytes& payload) override;
    void PresetNamesChanged() override;
    void StartUnlockTimer() override;
    void UnlockResult(std::uint8_t result) override { unlockResult_ = result; }
    void UploadNextSlot() override { exchanges_.UploadNextSlot(); }
    void DownloadBlockWritten(int block) override { exchanges_.DownloadBlockWritten(block); }
    void SendNextStoredPreset() override { exchanges_.SendNextStoredPreset(); }

    // ExchangeHost
    void ShowInformationKey(std::string_view key) override;
    void ShowProgress(bool modal) override;
    void SetMainWindowEnabled(bool enabled) override;
    void SaveUploadLater() override;
    void CloseLinkLater() override;
    void ShowCurrentPreset() override;

    std::vector<SessionObserver*> observers_;
    std::function<QString(const QString&)> text_;
    ScanView* scanView_ = nullptr;
    std::unique_ptr<ScanForward> scanForward_;
    std::unique_ptr<ConnectionEvents> connectionEvents_;
    std::function<void(const LCmd&)> tap_;
    std::unique_ptr<HidController> hidCtl_;
    std::unique_ptr<UsbPort> usb_;  // before the link: its USB engine writes through the port
    LinkSession link_;
    std::unique_ptr<ConnectionManager> connection_;
    LUnitControl model_;
    ReplyHandler replies_;
    UnitExchanges exchanges_;

    SessionStage stage_ = SessionStage::Offline;
    bool updatingScreen_ = false;
    bool quiet_ = false;
    int progressMax_ = 0;
    QString identity_;

    QTimer tmUnlockDelay_, tmUnlockCheck_, tmUnlockCommand_, tmCloseLink_;
    std::uint8_t unlockResult_ = kUnlockWaiting;
    int unlockChecks_ = 0;
};

}  // namespace tessaly
