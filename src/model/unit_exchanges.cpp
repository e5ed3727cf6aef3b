/*
 * Runs the transfers between editor and unit as small state machines driven by replies. A starting
 * method checks that exchanges are allowed, arms a slot number or pending step in ReplyHandler,
 * gets the first command sent and opens the progress window; the replies then call the
 * continuations, which send the next command or finish. The uploading_ and downloading_ flags gate
 * those continuations, so a late reply does nothing once Forget has cleared them. Opening a preset
 * file needs no such steps: the parsed program goes to the model at once.
 */
#include "model/unit_exchanges.h"

#include "model/model_host.h"
#include "model/reply_handler.h"
#include "model/unit_control.h"
#include "protocol/codes.h"

namespace tessaly {

namespace {

constexpr bool kAppend = true;
constexpr bool kCoalesce = false;
constexpr int kNoSlotLeft = kPresetSlots + 1;  // 31
constexpr int kLastBlock = kBlockCount - 1;

}  // namespace

UnitExchanges::UnitExchanges(LUnitControl& model, ReplyHandler& replies, ModelHost& sender,
                             ExchangeHost& host)
    : model_(model), replies_(replies), sender_(sender), host_(host) {}

void UnitExchanges::Upload() {
    if (!host_.ExchangesAllowed()) {
        host_.ShowInformationKey("SID_INFO_CON_FIRST");
        return;
    }
    int used = 0;
    replies_.uploadSlot = kNoUploadSlot;
    // Counting down leaves uploadSlot at the lowest used slot, as a preset number: with indexes 4
    // and 9 used it is set to 10, then to 5, and used ends as 2.
    for (int k = kPresetSlots - 1; k >= 0; --k) {
        if (model_.slotUsed[static_cast<std::size_t>(k)] != 1) continue;
        ++used;
        replies_.uploadSlot = k + 1;
    }
    if (used == 0) {
        host_.ShowInformationKey("SID_INFO_NO_SAVE_EXIST");
        return;
    }
    uploading_ = true;
    progress_ = 0;
    host_.StopLevelPolling();
    host_.SetReadOnlyRetries(true);
    sender_.SendCommand(CM_MCS_READ_EEPROM(sender_.DeviceId(), 0, kEepromHeaderSize), kAppend);
    host_.SetProgressPosition(0);
    host_.SetProgressMaximum(used);
    host_.SetProgressStatus("SID_UPLOAD_PRESET");
    host_.ShowProgress(true);
}

void UnitExchanges::UploadNextSlot() {
    if (!uploading_) return;
    // A reference, so the position is kept in ReplyHandler for the next call. The number is
    // stepped before the test: from 5, with indexes 4 and 9 used, the search stops at 10; from 10
    // it runs to 31, where the first half of the test keeps slotUsed[30] from being read.
    int& slot = replies_.uploadSlot;
    do {
        ++slot;
    } while (slot < kNoSlotLeft && model_.slotUsed[static_cast<std::size_t>(slot - 1)] != 1);
    if (slot < kNoSlotLeft) {
        replies_.pendingStep = PendingStep::PresetSelected;
        host_.SetProgressPosition(++progress_);
        sender_.SendCommand(
            CM_MCS_CMD(sender_.DeviceId(), code::kSelectStored, static_cast<std::uint8_t>(slot)), kAppend);
        return;
    }
    uploading_ = false;
    replies_.uploadSlot = kNoUploadSlot;
    host_.SetReadOnlyRetries(false);
    sender_.SendCommand(CM_MCS_CMD(sender_.DeviceId(), code::kPoll), kCoalesce);
    host_.CloseProgress();
    host_.RestartLevelPolling();
    host_.SaveUploadLater();
}

Bytes UnitExchanges::UploadedUnitFile() const {
    return files::BuildUnitFile(model_.eepromHeader, model_.slotUsed, model_.stored);
}

void UnitExchanges::Download(const files::UnitFile& file) {
    if (!host_.ExchangesAllowed()) {
        host_.ShowInformationKey("SID_INFO_CON_FIRST");
        return;
    }
    // Kept as a copy because the blocks are taken from it reply by reply, after this call has
    // returned.
    download_ = file;
    downloading_ = true;
    stopDownload_ = false;
    progress_ = 0;
    replies_.downloadHeader = file.header;
    replies_.downloadSlot = 1;
    host_.StopLevelPolling();
    host_.SetLinkTimeout(kTransferTimeoutMs);
    replies_.pendingStep = PendingStep::DownloadStarted;
    sender_.SendCommand(CM_MCS_CMD(sender_.DeviceId(), code::kFactoryDefault), kAppend);
    host_.SetMainWindowEnabled(false);
    host_.SetProgressStatus("SID_DOWNLOAD_PRESET");
    host_.SetProgressPosition(0);
    host_.SetProgressMaximum(file.StoredCount());
    host_.ShowProgress(false);
}

void UnitExchanges::SendNextStoredPreset() {
    if (!downloading_) return;
    int& slot = replies_.downloadSlot;
    while (slot <= kPresetSlots && !download_->Carries(slot - 1)) ++slot;
    // A stop request is looked at only here, between presets; DownloadBlockWritten sends the
    // remaining blocks of a preset without testing it, so stopping does not leave one half
    // written.
    if (slot > kPresetSlots || stopDownload_) {
        FinishDownload();
        return;
    }
    SendStoredBlock(0);
}

void UnitExchanges::DownloadBlockWritten(int block) {
    if (!downloading_ || replies_.downloadSlot > kPresetSlots) return;
    if (block < kLastBlock) {
        SendStoredBlock(block + 1);
        return;
    }
    // The slot moves on only after the last block, since SendStoredBlock takes both the data and
    // the target slot from downloadSlot.
    ++replies_.downloadSlot;
    // The bar counts presets written, so it fills exactly when the last one is in.
    host_.SetProgressPosition(++progress_);
    SendNextStoredPreset();
}

void UnitExchanges::SendStoredBlock(int block) {
    const int k = replies_.downloadSlot - 1;
    const PresetImage image = download_->Image(k);
    // SlotNumber counts from 1, while the command is given the slot from 0: preset 5 goes out as
    // 4.
    sender_.SendCommand(CM_MCS_DOWNLOAD(sender_.DeviceId(), static_cast<std::uint8_t>(block),
                                        static_cast<std::uint8_t>(download_->SlotNumber(k) - 1),
                                        DownloadBlockBytes(image, block)),
                        kAppend);
}

void UnitExchanges::FinishDownload() {
    downloading_ = false;
    stopDownload_ = false;
    download_.reset();
    host_.CloseProgress();
    host_.SetProgressStatus({});
    host_.SetMainWindowEnabled(true);
    sender_.SendCommand(CM_MCS_MCU_RESET(sender_.DeviceId()), kAppend);
    host_.CloseLinkLater();
}

void UnitExchanges::StorePreset(int slotIndex, const PresetNameBytes& name) {
    if (slotIndex < 0 || slotIndex >= kPresetSlots) return;
    replies_.presetNames[static_cast<std::size_t>(slotIndex)].assign(name.begin(), name.end());
    host_.PresetNamesChanged();
    if (!host_.ExchangesAllowed()) return;
    host_.StopLevelPolling();
    replies_.currentPreset = slotIndex + 1;
    model_.slotUsed[static_cast<std::size_t>(slotIndex)] = 1;
    host_.SetLinkTimeout(kTransferTimeoutMs);
    // Armed with the name command itself: an acknowledgement can only ever continue a store that
    // this unit was really asked for.
    replies_.pendingStep = PendingStep::StoreNameSent;
    model_.SetPresetName(name);
    // After the name, not before: setting it is itself an edit and would raise the unstored mark
    // again.
    model_.MarkStored();
    host_.ShowCurrentPreset();
    host_.SetProgressStatus("SID_STORE_PRESET");
    host_.SetProgressPosition(0);
    host_.SetProgressMaximum(kStoreSteps);
    host_.ShowProgress(true);
}

void UnitExchanges::RecallPreset(int presetNumber) {
    // Number 0 is accepted here besides 1 to 30, unlike the slot index 0 to 29 of StorePreset.
    if (presetNumber < 0 || presetNumber > kPresetSlots) return;
    if (!host_.ExchangesAllowed()) return;
    host_.StopLevelPolling();
    host_.SetLinkTimeout(kTransferTimeoutMs);
    replies_.currentPreset = presetNumber;
    replies_.pendingStep = PendingStep::RecallSent;
    sender_.SendCommand(
        CM_MCS_CMD(sender_.DeviceId(), code::kRecall, static_cast<std::uint8_t>(presetNumber)), kAppend);
    host_.SetProgressStatus("SID_LOAD_PRESET");
    host_.SetProgressPosition(0);
    host_.SetProgressMaximum(kBlockCount);
    host_.ShowProgress(true);
}

bool UnitExchanges::OpenPresetFile(std::span<const std::uint8_t> file) {
    // The current image is the base: the parser returns a copy of it with the file's program laid
    // over, so the model is untouched until ApplyProgram runs.
    const std::optional<PresetImage> program = files::ParsePresetFile(file, model_.image);
    if (!program) return false;
    model_.ApplyProgram(*program);
    replies_.fileApplyPending = true;
    return true;
}

void UnitExchanges::LinkClosed() {
    Forget();
}

void UnitExchanges::ConnectionStarted() {
    Forget();
}

// Sends nothing. The flags and download_ are cleared together, since the download continuations
// rely on a file being held whenever downloading_ is true.
void UnitExchanges::Forget() {
    uploading_ = false;
    downloading_ = false;
    stopDownload_ = false;
    download_.reset();
    progress_ = 0;
    replies_.ForgetExchanges();
}

}  // namespace tessaly
