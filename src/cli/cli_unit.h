#pragma once
// The unit as the command-line tool reaches it: one link, the model, the reply handler and the
// exchanges, wired as the editor wires them but with no window. Each call runs the event loop until
// its exchange has ended, failed or timed out, and a failure leaves one line in Error().

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/link_owner.h"
#include "link/link_session.h"
#include "link/lnet.h"
#include "link/usb_port.h"
#include "model/link_apply.h"
#include "model/model_host.h"
#include "model/reply_handler.h"
#include "model/unit_control.h"
#include "model/unit_exchanges.h"

namespace tessaly::cli {

inline constexpr int kConnectTimeoutMs = 30000;
inline constexpr int kExchangeTimeoutMs = 600000;

class CliUnit : public QObject, public LinkOwner, public ModelHost, public ReplyHost, public ExchangeHost {
  public:
    CliUnit();
    ~CliUnit() override;

    // Opens the serial port, checks the unit's identity, unlocks it with `password` when its panel
    // is locked, and reads its program, slot table and preset names.
    bool Connect(const QString& port, int deviceId, const std::optional<QString>& password);
    // The same over the network: TCP to the unit's address with UDP beside it.
    bool ConnectNet(const Ipv4& address, int deviceId, const std::optional<QString>& password);
    // The same on USB: the one device of `port` with its accepted IDs, or, when several are
    // present, the one whose path or serial number is `wanted`. `port` outlives the connection.
    bool ConnectUsb(UsbPort& port, const QString& wanted, int deviceId,
                    const std::optional<QString>& password);
    void Close();

    bool Backup(Bytes& file);
    bool Restore(const files::UnitFile& file);
    bool WriteProgram(const Bytes& presetFile);
    bool Store(int slotIndex, const PresetNameBytes& name);
    bool Recall(int presetNumber);
    // Waits until everything queued has been sent and answered.
    bool WaitSent();
    // Makes the model's link masks describe `leaders` as the editor's link dialog does: each new
    // follower first takes its leader's settings, then the masks are set, then the unit's program
    // is read again.
    bool ApplyLinks(const LinkLeaders& leaders);

    // From now on every command is kept in DryRunCommands() instead of being sent.
    void StartDryRun() { dryRun_ = true; }
    const std::vector<LCmd>& DryRunCommands() const { return dryRunCommands_; }

    const QString& Error() const { return error_; }
    // What the link carried so far; zeros once closed.
    LinkStats Stats() const { return session_.Engine() ? session_.Engine()->Stats() : LinkStats{}; }
    const QString& Identity() const { return identity_; }
    bool WasLocked() const { return wasLocked_; }
    LUnitControl& Model() { return model_; }
    ReplyHandler& Replies() { return replies_; }
    // Called with position and maximum whenever a transfer's progress changes.
    std::function<void(int, int)> onProgress;

    // LinkOwner
    void OnFrameReceived(const Bytes& frame) override;
    void OnLinkError(int code, int info) override;
    void OnHandlerFailed(const std::string& message) override;

    // ModelHost
    bool UpdatingScreen() const override { return false; }
    std::uint8_t DeviceId() const override { return session_.DeviceId(); }
    void SendCommand(const LCmd& cmd, bool append) override;
    void CurvesChanged(int) override {}

    // ReplyHost
    ActiveLink CurrentLink() const override { return ActiveLinkOf(session_.Engine()); }
    void SetDeviceId(int id) override { session_.SetDeviceId(id); }
    void SetLinkTimeout(int ms) override { session_.SetLinkTimeout(ms); }
    bool ScanDialogShowing() const override { return false; }
    void StartComScanTimer() override { Fail(QStringLiteral("a unit with another ID answered")); }
    void RequestIdentity() override;
    void IdentityReceived(const Bytes& payload) override;
    void EnableConnectControls() override { Finish(); }
    void SetProgressStatus(std::string_view) override {}
    void SetProgressPosition(int position) override;
    void SetProgressMaximum(int maximum) override;
    int ProgressMaximum() const override { return progressMax_; }
    void ShowProgressLater() override {}
    void CloseProgress() override;
    void RefreshScreen() override {}
    void RestartLevelPolling() override {}
    void ShowLevels(const Bytes&) override {}
    void PresetNamesChanged() override {}
    void StartUnlockTimer() override;
    void UnlockResult(std::uint8_t result) override;
    void UploadNextSlot() override { exchanges_.UploadNextSlot(); }
    void DownloadBlockWritten(int block) override { exchanges_.DownloadBlockWritten(block); }
    void SendNextStoredPreset() override { exchanges_.SendNextStoredPreset(); }

    // ExchangeHost
    bool Online() const override { return online_; }
    void ShowInformationKey(std::string_view key) override;
    void StopLevelPolling() override {}
    // The tool only ever reads or writes the unit whole: read requests may always be retried more.
    void SetReadOnlyRetries(bool) override {}
    void ShowProgress(bool) override {}
    void SetMainWindowEnabled(bool) override {}
    void SaveUploadLater() override { Finish(); }
    void CloseLinkLater() override { Finish(); }
    void ShowCurrentPreset() override {}

  private:
    bool ReadUnit();
    enum class Waiting { Nothing, ReadOut, Transfer, Store, Queue };
    bool Run(Waiting what, int timeoutMs);
    void Finish();
    void FinishWhenIdle();
    void Fail(const QString& message);

    LinkSession session_{this, this};
    LUnitControl model_{this};
    ReplyHandler replies_{model_, *this, *this};
    UnitExchanges exchanges_{model_, replies_, *this, *this};
    QEventLoop loop_;
    Waiting waiting_ = Waiting::Nothing;
    bool ok_ = false;
    bool online_ = false;
    bool wasLocked_ = false;
    int progressMax_ = 0;
    std::optional<QString> password_;
    QString identity_;
    QString error_;
    bool dryRun_ = false;
    std::vector<LCmd> dryRunCommands_;
};

}  // namespace tessaly::cli
