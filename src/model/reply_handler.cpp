/*
 * Drives the multi-step exchanges with the unit: a reply updates the model or the host and often
 * sends the next request. OnFrameReceived filters by address and dispatches on the reply code.
 * Acknowledgements are handled without a payload, so pendingStep records what was sent and
 * Acknowledged picks the continuation from it. A full read-out runs from the slot table through
 * the preset number and the names to the program blocks, each handler asking for the next item.
 * Stored presets go through header, selection and stored blocks, and use the same blockBuffer.
 */
#include "model/reply_handler.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/model_host.h"
#include "protocol/codes.h"

namespace tessaly {

namespace {

constexpr bool kAppend = true;
constexpr bool kCoalesce = false;

constexpr int kLastBlock = kBlockCount - 1;
constexpr int kLastSlotIndex = kPresetSlots - 1;

// Checked access to a reply's payload: a short reply throws std::out_of_range with the code and
// sizes in the text, so callers of OnFrameReceived must expect that exception.
std::uint8_t At(std::uint8_t code, const Bytes& p, std::size_t i) {
    if (i >= p.size())
        throw std::out_of_range("Reply " + std::to_string(code) + " is too short: byte " + std::to_string(i) +
                                " of a " + std::to_string(p.size()) + "-byte payload was read");
    return p[i];
}

}  // namespace

// Model, sender and host are kept as references, so all three must outlive the handler.
ReplyHandler::ReplyHandler(LUnitControl& model, ModelHost& sender, ReplyHost& host)
    : model_(model), sender_(sender), host_(host) {
    presetNames.fill(kDefaultPresetName);
}

void ReplyHandler::OnFrameReceived(const Bytes& frame) {
    const LCmd reply{std::span<const std::uint8_t>(frame)};
    const ActiveLink link = host_.CurrentLink();
    // Serial and network replies must carry the address already in use. USB takes the opposite way
    // below and adopts the address of whatever unit answers.
    if ((link == ActiveLink::Serial || link == ActiveLink::Network) && reply.GetId() != sender_.DeviceId()) {
        // Another unit on a scanned port means this attempt found the wrong peer; the scan moves on.
        if (host_.ScanDialogShowing()) host_.StartComScanTimer();
        return;
    }
    if (link == ActiveLink::Usb) host_.SetDeviceId(reply.GetId());

    // Kept in a member so that the handlers can name the code when At reports a short payload.
    replyCode_ = reply.GetCmd();
    const Bytes& p = reply.GetData();
    switch (replyCode_) {
        case code::kAck:
            Acknowledged();
            break;
        case code::kHello:
            host_.RequestIdentity();
            break;
        case code::kIdentity:
            host_.IdentityReceived(p);
            break;
        case code::kPresetNumber:
            currentPreset = At(replyCode_, p, 0);
            // Starts the name chain at slot index 0; PresetNameReply asks for each following one.
            Send(code::kReadName, 0, kAppend);
            break;
        case code::kReadEeprom:
            EepromHeader(p);
            break;
        case code::kSlotTable:
            SlotTable(p);
            break;
        case code::kReadName:
            PresetNameReply(p);
            break;
        // Replies with this code feed the kReadBlock chain: ProgramBlock answers each one by
        // requesting the next block with kReadBlock.
        case code::kSelectStored:
            ProgramBlock(p);
            break;
        case code::kReadStoredBlock:
            StoredBlock(p);
            break;
        case code::kDownload:
            host_.DownloadBlockWritten(At(replyCode_, p, 0));
            break;
        case code::kLockState:
            LockState(p);
            break;
        case code::kPassSubmit:
            PasswordResult(p);
            break;
        case code::kLevels:
            Levels(p);
            break;
        default:
            break;
    }
}

// The step is set before the command goes out, so the acknowledgement finds it and starts a fresh
// read of the slot table.
void ReplyHandler::StartFactoryDefault() {
    pendingStep = PendingStep::FactorySent;
    host_.SetLinkTimeout(kFactoryTimeoutMs);
    Send(code::kFactoryDefault, kAppend);
}

// Returns the exchange state to idle, so that a late acknowledgement matches no step and a later
// read-out is not mistaken for the confirmation of an edit.
void ReplyHandler::ForgetExchanges() {
    pendingStep = PendingStep::None;
    uploadSlot = kNoUploadSlot;
    downloadSlot = 1;
    fileApplyPending = false;
    readConfirmsEdit_ = false;
}

void ReplyHandler::Acknowledged() {
    // The acknowledgement consumes the step before acting, so a continuation may set the next one.
    const PendingStep step = std::exchange(pendingStep, PendingStep::None);
    switch (step) {
        case PendingStep::None:
            break;
        // A recall brings in another program, so the flag is cleared and the last block will start
        // a new history.
        case PendingStep::RecallSent:
            readConfirmsEdit_ = false;
            host_.SetLinkTimeout(kBlockReadTimeoutMs);
            Send(code::kReadBlock, 0, kAppend);
            break;
        // Storing takes two acknowledgements: the one for the name sends the store command for
        // currentPreset, and the one for that command finishes the progress display and resumes
        // polling.
        case PendingStep::StoreNameSent:
            // Only U01..U30 can be written; the factory program F00 never is.
            if (currentPreset < 1 || currentPreset > kPresetSlots) {
                host_.CloseProgress();
                host_.RestartLevelPolling();
                break;
            }
            host_.SetLinkTimeout(kStoreTimeoutMs);
            Send(code::kStore, static_cast<std::uint8_t>(currentPreset), kAppend);
            host_.SetProgressPosition(1);
            pendingStep = PendingStep::StoreCommitted;
            break;
        case PendingStep::StoreCommitted:
            host_.SetProgressPosition(host_.ProgressMaximum());
            Send(code::kPoll, kCoalesce);
            host_.CloseProgress();
            host_.RestartLevelPolling();
            break;
        // Both steps reread everything from the slot table on. After a copy the read just confirms
        // an edit, so the flag makes ProgramBlock keep the undo history; after a factory reset it
        // is false and the history starts anew.
        case PendingStep::FactorySent:
        case PendingStep::CopySent:
            readConfirmsEdit_ = step == PendingStep::CopySent;
            host_.SetLinkTimeout(kBlockReadTimeoutMs);
            ReadSlotTable(kAppend);
            break;
        case PendingStep::PresetSelected:
            host_.SetLinkTimeout(kBlockReadTimeoutMs);
            Send(code::kReadStoredBlock, 0, kAppend);
            break;
        case PendingStep::DownloadStarted:
            // Set again because the exchange above has cleared it; the acknowledgement of the
            // header write then sends the first stored preset.
            pendingStep = PendingStep::HeaderWritten;
            // The write starts at kHeaderWriteAddress, so the same number of leading bytes is
            // skipped in downloadHeader to keep data and addresses aligned.
            Send(CM_MCS_WRITE_EEPROM(
                     sender_.DeviceId(), unit::kHeaderWriteAddress,
                     std::span<const std::uint8_t>(downloadHeader).subspan(unit::kHeaderWriteAddress)),
                 kAppend);
            break;
        case PendingStep::HeaderWritten:
            host_.SendNextStoredPreset();
            break;
    }
}

// First reply of a full read-out. It requests the preset number, whose reply starts the names, and
// prepares the progress display for the program blocks that follow them. A table byte of 0xFF
// marks the slot as used.
void ReplyHandler::SlotTable(const Bytes& p) {
    Send(code::kPresetNumber, kAppend);
    for (int k = 0; k < kPresetSlots; ++k)
        model_.slotUsed[static_cast<std::size_t>(k)] =
            At(replyCode_, p, static_cast<std::size_t>(k)) == 0xFF ? 1 : 0;
    // Names arrive one per reply, so the old ones are replaced at once and the list shows defaults
    // until each is read.
    presetNames.fill(kDefaultPresetName);
    host_.PresetNamesChanged();
    host_.SetProgressStatus("SID_UPLOAD_PARAMETER");
    host_.SetProgressPosition(0);
    host_.SetProgressMaximum(kProgramBlocks);
    host_.ShowProgressLater();
}

void ReplyHandler::PresetNameReply(const Bytes& p) {
    const int n = At(replyCode_, p, 0);
    // Slot index 30 has no list row; it still ends the name reading as the last slot would.
    if (n > kPresetSlots) return;
    if (n < kPresetSlots) {
        // Starts as 14 blanks and skips zero bytes, so zero padding shows as spaces and the length
        // stays fixed.
        std::string name(layout::kPresetNameLen, ' ');
        for (std::size_t i = 0; i < name.size(); ++i) {
            const std::uint8_t b = At(replyCode_, p, 1 + i);
            if (b != 0) name[i] = static_cast<char>(b);
        }
        presetNames[static_cast<std::size_t>(n)] = std::move(name);
        host_.PresetNamesChanged();
    }
    // With 30 slots, index 28 still asks for 29, while 29 gives 30 > 29 and moves on to program
    // block 0.
    if (n + 1 > kLastSlotIndex)
        Send(code::kReadBlock, 0, kAppend);
    else
        Send(code::kReadName, static_cast<std::uint8_t>(n + 1), kAppend);
}

void ReplyHandler::StoreBlock(int block, const Bytes& p) {
    // The buffer holds blocks 0..8 of 50 bytes; anything beyond has no place and is dropped.
    if (block > kLastBlock) return;
    // Byte 0 is the block number and the rest is data. Both callers have read that byte through
    // At, so the payload is not empty and the subtraction cannot wrap. Longer payloads are cut to
    // one block.
    const std::size_t count = std::min(p.size() - 1, kBlockSize);
    // Block 8 starts at 400, so the 430-byte image ends 30 bytes into it and the rest of the
    // buffer is not part of the image.
    std::copy_n(p.begin() + 1, count,
                model_.blockBuffer.begin() + static_cast<std::ptrdiff_t>(kBlockSize * block));
}

// Collects the blocks of the current program and requests the next one after each. The model's
// image is left alone until the last block, so the editor does not show a half-read program.
void ReplyHandler::ProgramBlock(const Bytes& p) {
    const int n = At(replyCode_, p, 0);
    // The unit sends blocks 0..8 only; a higher number is not a block of this image and must
    // neither end the read-out nor fill the model with what the buffer does not hold.
    if (n > kLastBlock) return;
    StoreBlock(n, p);
    if (n >= kLastBlock) {
        // Bytes 0 and 1 are the stored mark and its pad, which belong to a stored preset, not to
        // the program being edited.
        std::copy(model_.blockBuffer.begin() + layout::kPresetName,
                  model_.blockBuffer.begin() + layout::kImageSize,
                  model_.image.bytes().begin() + layout::kPresetName);
        // Reads and clears the flag in one step, so it covers this read-out alone and the next one
        // starts a new history unless it is set again.
        if (!std::exchange(readConfirmsEdit_, false)) model_.StartNewHistory();
        host_.SetProgressPosition(kProgramBlocks);
        Send(code::kPoll, kCoalesce);
        host_.CloseProgress();
        host_.RefreshScreen();
        host_.RestartLevelPolling();
        host_.EnableConnectControls();
    } else {
        Send(code::kReadBlock, static_cast<std::uint8_t>(n + 1), kAppend);
        host_.SetProgressPosition(n);
    }
}

// Same chain as ProgramBlock but for a stored preset, which is copied whole, including the stored
// mark in bytes 0 and 1. Both assemble in blockBuffer, so the two read-outs must not overlap.
void ReplyHandler::StoredBlock(const Bytes& p) {
    const int n = At(replyCode_, p, 0);
    if (n > kLastBlock) return;
    StoreBlock(n, p);
    if (n >= kLastBlock) {
        // uploadSlot counts from 1 and the array from 0, so slot 1 goes to entry 0. Outside
        // 1..kPresetSlots, as with kNoUploadSlot after ForgetExchanges, nothing is stored, yet the
        // host is still asked to go on.
        if (uploadSlot >= 1 && uploadSlot <= kPresetSlots) {
            StoredPreset& entry = model_.stored[static_cast<std::size_t>(uploadSlot - 1)];
            entry.slot = static_cast<std::uint8_t>(uploadSlot);
            std::copy_n(model_.blockBuffer.begin(), layout::kImageSize, entry.image.bytes().begin());
        }
        host_.UploadNextSlot();
    } else {
        Send(code::kReadStoredBlock, static_cast<std::uint8_t>(n + 1), kAppend);
    }
}

void ReplyHandler::EepromHeader(const Bytes& p) {
    for (std::size_t i = 0; i < model_.eepromHeader.size(); ++i)
        model_.eepromHeader[i] = At(replyCode_, p, i);
    // Set once the whole header has been read, so a short reply throws before the step changes.
    // The acknowledgement of the selection then requests stored block 0.
    pendingStep = PendingStep::PresetSelected;
    Send(code::kSelectStored, static_cast<std::uint8_t>(uploadSlot), kAppend);
}

// Byte 5 decides the path: nonzero leaves the next move to the host's unlock timer, zero starts
// the full read-out at once. The flag is cleared first because this read-out loads a program and
// confirms no edit.
void ReplyHandler::LockState(const Bytes& p) {
    readConfirmsEdit_ = false;
    DigitalInputOption = At(replyCode_, p, 6);
    if (At(replyCode_, p, 5) != 0)
        host_.StartUnlockTimer();
    else
        ReadSlotTable(kCoalesce);
}

void ReplyHandler::ReadSlotTable(bool append) {
    Send(code::kSlotTable, append);
}

void ReplyHandler::PasswordResult(const Bytes& p) {
    // The result in byte 1 is read and passed on when byte 0 is zero; other replies are ignored.
    if (At(replyCode_, p, 0) == 0) host_.UnlockResult(At(replyCode_, p, 1));
}

void ReplyHandler::Levels(const Bytes& p) {
    host_.ShowLevels(p);
    // The first level reply after a file was applied ends that operation. The flag is cleared
    // before anything is sent, so later level replies just update the display.
    if (fileApplyPending) {
        fileApplyPending = false;
        Send(code::kPoll, kCoalesce);
        host_.CloseProgress();
    }
}

void ReplyHandler::Send(const LCmd& cmd, bool append) {
    sender_.SendCommand(cmd, append);
}

// The address is asked for on every send, so a change of the device id takes effect with the next
// command.
void ReplyHandler::Send(std::uint8_t c, bool append) {
    Send(CM_MCS_CMD(sender_.DeviceId(), c), append);
}

void ReplyHandler::Send(std::uint8_t c, std::uint8_t b0, bool append) {
    Send(CM_MCS_CMD(sender_.DeviceId(), c, b0), append);
}

}  // namespace tessaly
