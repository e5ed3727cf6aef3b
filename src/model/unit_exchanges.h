#pragma once
// The exchanges that move whole programs and presets between the editor and the unit: whole-unit
// upload and download, storing and recalling the unit's presets, and opening a preset file. Each
// starts here and is carried on by the replies (ReplyHandler's pending steps and continuations),
// which call back into this class. What the user sees is reached through ExchangeHost, so every
// exchange runs headless in tests. User-interface thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/commands.h"
#include "model/unit_files.h"

namespace tessaly {

class LUnitControl;
class ModelHost;
class ReplyHandler;

inline constexpr int kTransferTimeoutMs = 10000;   // reply time-out of downloads, stores and recalls
inline constexpr int kAfterUploadDelayMs = 300;    // before the save dialog, and again after it
inline constexpr int kAfterDownloadDelayMs = 300;  // before the link closes behind the restarting unit
inline constexpr int kStoreSteps = 2;

class ExchangeHost {
  public:
    virtual ~ExchangeHost() = default;
    // A unit is connected and its program has been read: whole-program exchanges may start.
    virtual bool ExchangesAllowed() const = 0;
    // A message of the language tables, by its key, in the information window.
    virtual void ShowInformationKey(std::string_view key) = 0;
    virtual void StopLevelPolling() = 0;  // also clears the meters
    virtual void RestartLevelPolling() = 0;
    virtual void SetLinkTimeout(int ms) = 0;
    // While on, requests that change nothing in the unit may be retransmitted more often.
    virtual void SetReadOnlyRetries(bool on) = 0;
    virtual void SetProgressStatus(std::string_view key) = 0;  // empty: no text
    virtual void SetProgressPosition(int position) = 0;
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void ShowProgress(bool modal) = 0;
    virtual void CloseProgress() = 0;
    virtual void SetMainWindowEnabled(bool enabled) = 0;
    // kAfterUploadDelayMs later: offer to save UploadedUnitFile(), then restart level polling
    // kAfterUploadDelayMs after the dialog.
    virtual void SaveUploadLater() = 0;
    virtual void CloseLinkLater() = 0;      // kAfterDownloadDelayMs later
    virtual void PresetNamesChanged() = 0;  // ReplyHandler::presetNames changed
    // lbPstNum and lbPstName from the current preset number and the model's preset name.
    virtual void ShowCurrentPreset() = 0;
};

class UnitExchanges {
  public:
    UnitExchanges(LUnitControl& model, ReplyHandler& replies, ModelHost& sender, ExchangeHost& host);

    // Unit to PC. Refused with a message when offline or when no slot is used.
    void Upload();
    // The file of the last upload, from the header, slot table and stored presets read.
    Bytes UploadedUnitFile() const;

    // PC to unit, the file already parsed. Refused with a message when offline.
    void Download(const files::UnitFile& file);
    bool Downloading() const { return downloading_; }
    // The download ends as the preset being written is in: the unit restarts with the factory
    // settings and the presets written so far. Nothing when no download runs.
    void StopDownloadAfterPreset() { stopDownload_ = downloading_; }

    // Presets in the unit: slot index 0..29 with a 14-byte name; preset number 0..30. The name
    // goes into both preset lists even when no unit is connected; nothing else happens then, so
    // no step waits for a unit that is connected later.
    void StorePreset(int slotIndex, const PresetNameBytes& name);
    void RecallPreset(int presetNumber);

    // Opens a preset file's bytes: false, with model and unit unchanged, when the file is refused.
    // Otherwise the program is in the model and queued for the unit, and the next level reply
    // closes the progress window.
    bool OpenPresetFile(std::span<const std::uint8_t> file);

    // Continuations, called by the replies.
    void UploadNextSlot();
    void SendNextStoredPreset();
    void DownloadBlockWritten(int block);

    // The link closed: an exchange in progress ends here, and a late reply continues nothing.
    void LinkClosed();
    // A unit has just been accepted: whatever an earlier link left half done stays undone.
    void ConnectionStarted();

  private:
    void Forget();
    void SendStoredBlock(int block);
    void FinishDownload();

    LUnitControl& model_;
    ReplyHandler& replies_;
    ModelHost& sender_;
    ExchangeHost& host_;
    bool uploading_ = false;
    bool downloading_ = false;
    bool stopDownload_ = false;
    int progress_ = 0;
    std::optional<files::UnitFile> download_;
};

}  // namespace tessaly
