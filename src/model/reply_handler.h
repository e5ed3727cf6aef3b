#pragma once
// The one place where the unit's answers change the editor: every received frame is accepted or
// dropped by its address, then its reply code fills the model, advances the multi-step exchanges
// and asks the main window for what the user sees. The window is reached only through ReplyHost,
// so the whole conversation with a unit runs headless in tests. Qt-free, user-interface thread.
//
// A payload shorter than a byte the handling of its reply reads throws std::out_of_range at that
// read; what the reply changed before stays, and the application's error box shows the message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/frame.h"
#include "link/link_kind.h"
#include "model/unit_control.h"

namespace tessaly {

class ModelHost;

// What the next acknowledgement (reply 1) continues.
enum class PendingStep {
    None,
    RecallSent,       // recall: read the current program back
    StoreNameSent,    // store: commit the named program to currentPreset
    StoreCommitted,   // store: finished
    FactorySent,      // factory default: read the unit again from its slot table
    PresetSelected,   // unit upload: read the selected stored preset
    DownloadStarted,  // unit download: write the file's EEPROM header
    HeaderWritten,    // unit download: write the next stored preset
    CopySent,         // channel copy or link change: read the unit again from its slot table
};

// Delays of the one-shot timers the host starts when asked; single-shot, they stop themselves.
inline constexpr int kComScanDelayMs = 1;
inline constexpr int kProgressShowDelayMs = 100;
inline constexpr int kUnlockDelayMs = 1000;

// Reply time-outs set before the continuation commands.
inline constexpr int kBlockReadTimeoutMs = 5000;
inline constexpr int kStoreTimeoutMs = 10000;
inline constexpr int kFactoryTimeoutMs = 10000;  // the unit rewrites its whole memory first

inline constexpr int kNoUploadSlot = 255;
inline constexpr int kProgramBlocks = kBlockCount;  // progress maximum while reading the program
inline constexpr char kDefaultPresetName[] = "Default Preset";

// The main window as the reply handler sees it. Every call happens on the user-interface thread
// from inside ReplyHandler::OnFrameReceived.
class ReplyHost {
  public:
    virtual ~ReplyHost() = default;

    // Link state and settings of the active engine.
    virtual ActiveLink CurrentLink() const = 0;
    virtual void SetDeviceId(int id) = 0;  // ignores ids outside 1..250 and the current id
    virtual void SetLinkTimeout(int ms) = 0;

    // Connection manager.
    virtual bool ScanDialogShowing() const = 0;
    virtual void StartComScanTimer() = 0;  // kComScanDelayMs later: end the scan attempt as failed
    virtual void RequestIdentity() = 0;    // reply 16
    virtual void IdentityReceived(const Bytes& payload) = 0;  // reply 19: FinishAttempt(true), CheckIdentity
    // The program has been read: enable the Connect menu and the link button, show the button down.
    virtual void EnableConnectControls() = 0;

    // Transfer progress window; the status is a language key the host looks up.
    virtual void SetProgressStatus(std::string_view key) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual int ProgressMaximum() const = 0;
    virtual void ShowProgressLater() = 0;  // kProgressShowDelayMs later
    virtual void CloseProgress() = 0;

    // Screen.
    virtual void RefreshScreen() = 0;  // every control from the model
    virtual void RestartLevelPolling() = 0;
    virtual void ShowLevels(const Bytes& payload) = 0;  // reply 64; may throw on a short payload
    virtual void PresetNamesChanged() = 0;              // ReplyHandler::presetNames changed

    // Panel lock.
    virtual void StartUnlockTimer() = 0;                 // kUnlockDelayMs later the unlock dialog opens
    virtual void UnlockResult(std::uint8_t result) = 0;  // 0 wrong password, 1 accepted

    // Whole-unit transfer continuations.
    virtual void UploadNextSlot() = 0;                 // a stored preset was copied into the model
    virtual void DownloadBlockWritten(int block) = 0;  // reply 37
    virtual void SendNextStoredPreset() = 0;           // the file's header was written
};

class ReplyHandler {
  public:
    // Commands go out through sender.SendCommand with sender.DeviceId() as their address.
    ReplyHandler(LUnitControl& model, ModelHost& sender, ReplyHost& host);

    // One complete frame from the unit.
    void OnFrameReceived(const Bytes& frame);

    // Factory default: code 35; its acknowledgement reads the unit again from its slot table, so
    // the editor ends up showing the unit's factory program. The caller stops the level polling.
    void StartFactoryDefault();

    // The link closed or a new connection starts: no step, slot or transfer counter of an
    // exchange with the unit before may carry over into what comes next.
    void ForgetExchanges();

    // Reads the unit's program from its slot table on: the slot table, then the program blocks
    // and the preset names as their replies come in.
    void ReadSlotTable(bool append);

    PendingStep pendingStep = PendingStep::None;
    int currentPreset = 0;  // 0 factory program F00, 1..30 stored preset
    int uploadSlot = kNoUploadSlot;
    int downloadSlot = 1;  // 1-based record of the unit file being downloaded
    bool fileApplyPending = false;
    int DigitalInputOption = 0;
    // Header of the unit file being downloaded; bytes 1..33 are written when the download starts.
    std::array<std::uint8_t, kEepromHeaderSize> downloadHeader{};
    // Names of presets U01..U30, 14 Latin-1 bytes each, shown in both preset lists.
    std::array<std::string, kPresetSlots> presetNames;

  private:
    void Acknowledged();
    void SlotTable(const Bytes& p);
    void PresetNameReply(const Bytes& p);
    void ProgramBlock(const Bytes& p);
    void StoredBlock(const Bytes& p);
    void EepromHeader(const Bytes& p);
    void LockState(const Bytes& p);
    void PasswordResult(const Bytes& p);
    void Levels(const Bytes& p);

    void StoreBlock(int block, const Bytes& p);
    void Send(const LCmd& cmd, bool append);
    void Send(std::uint8_t code, bool append);
    void Send(std::uint8_t code, std::uint8_t b0, bool append);

    LUnitControl& model_;
    ModelHost& sender_;
    ReplyHost& host_;
    std::uint8_t replyCode_ = 0;  // for the message of a short payload
    // The program being read back confirms a copy or link change the model already holds, so
    // the edits before it can still be taken back; every other read starts a new history.
    bool readConfirmsEdit_ = false;
};

}  // namespace tessaly
