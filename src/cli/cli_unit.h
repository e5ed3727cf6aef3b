#pragma once
// The unit as the command-line tool reaches it: one UnitSession, quiet, driven by its verbs. Each
// call runs the event loop until the session tells that its exchange has ended, failed or timed
// out, and a failure leaves one line in Error().

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/hid_controller.h"
#include "link/lnet.h"
#include "model/link_apply.h"
#include "protocol/codes.h"
#include "session/session_observer.h"
#include "session/unit_session.h"

namespace tessaly::cli {

inline constexpr int kConnectTimeoutMs = 30000;
inline constexpr int kExchangeTimeoutMs = 600000;

// The panel password holds 1 to 4 characters of the unit's code page, letters taken as capitals.
inline constexpr int kPasswordChars = static_cast<int>(unit::kPasswordLen);
// Why the unit cannot hold `password`, without showing it; empty when it can.
QString PasswordFault(const QString& password);

class CliUnit : public QObject, private SessionObserver {
  public:
    CliUnit();
    ~CliUnit() override;

    // Opens the serial port, lets the session check the unit's identity, unlock it with
    // `password` when its panel is locked, and read its program, slot table and preset names.
    bool Connect(const QString& port, int deviceId, const std::optional<QString>& password);
    // The same over the network: TCP to the unit's address with UDP beside it.
    bool ConnectNet(const Ipv4& address, int deviceId, const std::optional<QString>& password);
    // The same on USB: the one device of `hid` with the accepted IDs, or, when several are
    // present, the one whose path or serial number is `wanted`. The session keeps `hid`.
    bool ConnectUsb(std::unique_ptr<HidController> hid, UsbId accepted, const QString& wanted, int deviceId,
                    const std::optional<QString>& password);
    void Close();
    // Connecting stops at a locked panel instead of asking for the password: the unit is then
    // known by its identity and lock state only (Session().Ready() stays false).
    void StopAtLock() { stopAtLock_ = true; }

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
    // Waits `ms` with the link open; false when interrupted meanwhile or the link failed.
    bool Pause(int ms);
    // One level reply of the unit (code 64), its payload whole.
    bool ReadLevels(Bytes& payload);
    // The editor's services, each by the session's verb, each waited for until the unit has
    // answered it (and, where the unit is read again, until its program has been read).
    bool FactoryDefault();
    bool CopyChannel(int src, int dst);
    bool Lock(const QString& password);
    bool SetUnitId(int id);
    bool SetUnitAddress(const Ipv4& address);

    // An interrupt (Ctrl-C): a restore ends as the preset being written is in, a write as the
    // setting being sent is answered; anything else ends now. Each then fails with Interrupted().
    void Interrupt();
    bool Interrupted() const { return interrupted_; }
    // Presets of the last restore that are in the unit; settings of the last write answered, of
    // how many.
    int RestoredPresets() const { return restored_; }
    int WrittenSettings() const { return written_; }
    int SettingsToWrite() const { return toWrite_; }

    // From now on every command is kept in DryRunCommands() instead of being sent.
    void StartDryRun();
    const std::vector<LCmd>& DryRunCommands() const { return dryRunCommands_; }

    const QString& Error() const { return error_; }
    // What the link carried so far; zeros once closed.
    LinkStats Stats() const;
    const QString& Identity() const { return session_.Identity(); }
    bool WasLocked() const { return wasLocked_; }
    LUnitControl& Model() { return session_.Model(); }
    ReplyHandler& Replies() { return session_.Replies(); }
    UnitSession& Session() { return session_; }
    // Asked for the password when the unit's panel is locked and none was given; nothing: none.
    std::function<std::optional<QString>()> askPassword;
    // Called with position and maximum whenever a transfer's progress changes.
    std::function<void(int, int)> onProgress;

  private:
    // SessionObserver
    void StageChanged(SessionStage stage) override;
    void UnitRefused(std::string_view key, const QString& identity) override;
    void LinkError(int code, int info) override;
    void UsbDeviceRemoved() override;
    void ShowInformation(const QString& text) override;
    void ShowInformationKey(std::string_view key) override;
    void UnitRead() override { Finish(); }
    void FrameHandled() override;
    void SetProgressPosition(int position, int maximum) override;
    void CloseProgress() override;
    void UploadDone() override { Finish(); }
    void DownloadDone() override { Finish(); }
    void UnlockRefused() override;
    void UnlockTimedOut() override;
    void HandlerFailed(const std::string& message) override;
    void Levels(const Bytes& payload) override;

    bool ReadUnit();
    enum class Waiting { Nothing, ReadOut, Transfer, Store, Queue, Levels, Pause };
    bool Run(Waiting what, int timeoutMs);
    void Finish();
    void FinishWhenIdle();
    void Fail(const QString& message);

    UnitSession session_;
    QEventLoop loop_;
    Waiting waiting_ = Waiting::Nothing;
    bool ok_ = false;
    bool wasLocked_ = false;
    bool stopAtLock_ = false;
    Bytes levels_;
    std::optional<QString> password_;
    QString error_;
    bool dryRun_ = false;
    std::vector<LCmd> dryRunCommands_;
    bool interrupted_ = false;
    bool restoring_ = false, writing_ = false;
    int restored_ = 0, written_ = 0, toWrite_ = 0;
};

}  // namespace tessaly::cli
