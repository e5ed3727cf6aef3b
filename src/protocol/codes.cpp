/*
 * Holds the command catalogue and the rules that judge a reply by it. MayAnswer looks up the
 * request's code and compares the reply's code, and for some commands its first payload byte, with
 * what the entry demands. The length a reply must have is a separate table, keyed by reply code
 * and not by command, so a caller needs both checks. The tables are constants and the functions
 * keep no state.
 */
#include "protocol/codes.h"

#include <algorithm>
#include <array>

#include "protocol/frame_layout.h"

namespace tessaly::code {

namespace {
constexpr std::optional<std::uint8_t> kNone = std::nullopt;
// These two count leading payload bytes; they are not positions. An equaliser edit needs both
// channel and band to match, or a queued edit of one band could be taken for another's.
constexpr std::size_t kChannel = 1;
constexpr std::size_t kChannelBand = 2;
constexpr bool kReadOnly = true;

// The third field, the reply code acted on, is separate from the answer rule: an entry with kNone
// and Answer::Any still accepts a frame as its answer. The last field is false where left out, so
// a command that only asks must say kReadOnly.
constexpr std::array kTable = {
    CommandInfo{kComp, "CM_MCS_COMP", kNone, false, Answer::Any, kChannel},
    CommandInfo{kLowPass, "CM_MCS_LOW_PASS", kNone, false, Answer::Any, kChannel},
    CommandInfo{kHighPass, "CM_MCS_HIGH_PASS", kNone, false, Answer::Any, kChannel},
    CommandInfo{kPeq, "CM_MCS_PEQ", kNone, false, Answer::Any, kChannelBand},
    CommandInfo{kGain, "CM_MCS_GAIN", kNone, false, Answer::Any, kChannel},
    CommandInfo{kMute, "CM_MCS_MUTE", kNone, false, Answer::Any, kChannel},
    CommandInfo{kPolarity, "CM_MCS_POLARITY", kNone, false, Answer::Any, kChannel},
    CommandInfo{kDelay, "CM_MCS_DELAY", kNone, false, Answer::Any, kChannel},
    CommandInfo{kMatrix, "CM_MCS_MATRIX", kNone, false, Answer::Any, kChannel},
    CommandInfo{kLink, "link", kNone, false, Answer::Any, kChannel},
    CommandInfo{kEqBypass, "equaliser bypass", kNone, false, Answer::Any, kChannel},
    CommandInfo{kChannelName, "CM_MCS_CHANNEL_NAME", kNone, false, Answer::Any, kChannel},
    CommandInfo{kGate, "CM_MCS_GATE", kNone, false, Answer::Any, kChannel},
    CommandInfo{kInputSource, "input source", kNone, false, Answer::Any, kChannel},
    CommandInfo{kDelayUnit, "CM_MCS_DELAYUNIT", kNone, false, Answer::Any, 0},
    CommandInfo{kPresetName, "CM_MCS_PRESETNAME", kAck, false, Answer::Ack, 0},
    CommandInfo{kWorkMode, "CM_MCS_WORK_MODE", kNone, false, Answer::Any, 0},
    CommandInfo{kWorkStatus, "working status", kNone, false, Answer::Any, 0},
    CommandInfo{kMcuReset, "CM_MCS_MCU_RESET", kNone, true, Answer::Any, 0},
    CommandInfo{kHello, "hello", kHello, false, Answer::SameCode, 0, kReadOnly},
    CommandInfo{kDisconnect, "end of connection", kNone, false, Answer::Any, 0},
    // Answered by an acknowledgement, which continues a copy or a link change; an idle poll only
    // keeps the link alive and takes any frame.
    CommandInfo{kPoll, "poll", kAck, false, Answer::Any, 0, kReadOnly},
    CommandInfo{kIdentity, "identity", kIdentity, false, Answer::SameCode, 0, kReadOnly},
    CommandInfo{kPresetNumber, "preset number", kPresetNumber, false, Answer::SameCode, 0, kReadOnly},
    CommandInfo{kReadEeprom, "CM_MCS_READ_EEPROM", kReadEeprom, false, Answer::SameCode, 0, kReadOnly},
    CommandInfo{kWriteEeprom, "CM_MCS_WRITE_EEPROM", kAck, true, Answer::Ack, 0},
    CommandInfo{kRecall, "recall", kAck, true, Answer::Ack, 0},
    CommandInfo{kStore, "store", kAck, true, Answer::Ack, 0},
    CommandInfo{kSlotTable, "slot table", kSlotTable, false, Answer::SameCode, 0, kReadOnly},
    CommandInfo{kFactoryDefault, "factory default", kAck, true, Answer::Ack, 0},
    CommandInfo{kSelectStored, "select stored preset", kAck, false, Answer::Ack, 0},
    CommandInfo{kDownload, "CM_MCS_DOWNLOAD", kDownload, true, Answer::SameCodeEcho, 0},
    CommandInfo{kReadBlock, "read block", kSelectStored, false, Answer::BlockEcho, 0, kReadOnly},
    CommandInfo{kReadStoredBlock, "read stored block", kReadStoredBlock, false, Answer::SameCodeEcho, 0,
                kReadOnly},
    CommandInfo{kReadName, "read name", kReadName, false, Answer::SameCodeEcho, 0, kReadOnly},
    CommandInfo{kCopyChannel, "channel copy", kAck, false, Answer::Ack, 0},
    CommandInfo{kLockState, "lock state", kLockState, false, Answer::SameCode, 0, kReadOnly},
    CommandInfo{kPassSubmit, "CM_MCS_PASS_SUBMIT", kPassSubmit, false, Answer::SameCode, 0},
    CommandInfo{kSetLock, "CM_MCS_SET_LOCK", kNone, true, Answer::Any, 0},
    CommandInfo{kLevels, "levels", kLevels, false, Answer::SameCode, 0, kReadOnly},
    CommandInfo{kSetAddress, "set network address", kNone, true, Answer::Any, 0},
    CommandInfo{kSetId, "set device ID", kNone, true, Answer::Any, 0},
};

// The code here is that of the reply. A current-program block is therefore listed under
// kSelectStored, the code it comes back with, and not under kReadBlock.
struct MinPayload {
    std::uint8_t code;
    std::size_t bytes;
};

// What the reply handling reads of each reply: the block replies their number and 50 image bytes,
// a name reply its slot and 14 name bytes, the lock state its 7 bytes, and so on.
constexpr std::array kMinPayloads = {
    MinPayload{kPresetNumber, 1},
    MinPayload{kReadEeprom, unit::kEepromHeaderSize},
    MinPayload{kSlotTable, unit::kPresetSlots},
    MinPayload{kReadName, 1 + 14},
    MinPayload{kSelectStored, 1 + unit::kBlockSize},
    MinPayload{kReadStoredBlock, 1 + unit::kBlockSize},
    MinPayload{kDownload, 1},
    MinPayload{kLockState, unit::kLockStatePayloadSize},
    MinPayload{kPassSubmit, 2},
    MinPayload{kLevels, unit::kLevelPayloadSize},
};

// A list of its own because the read-only mark does not fit: kDisconnect and kPassSubmit belong
// here without that mark, while kReadEeprom, kReadStoredBlock and kLevels carry it and are left
// out.
constexpr std::array kReadOutCodes = {kHello,      kDisconnect, kPoll,         kIdentity, kLockState,
                                      kPassSubmit, kSlotTable,  kPresetNumber, kReadName, kReadBlock};

std::span<const std::uint8_t> Payload(std::span<const std::uint8_t> f) {
    // The size test comes first because the subtraction is unsigned and would wrap on a shorter
    // frame.
    return f.size() > kFrameOverhead ? f.subspan(frame::kPayloadAt, f.size() - kFrameOverhead - 1)
                                     : std::span<const std::uint8_t>{};
}

// An empty payload on either side counts as no match, so a reply without its echo byte is refused
// and byte 0 is not read from an empty span.
bool EchoesFirstByte(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    const auto asked = Payload(request);
    const auto told = Payload(reply);
    return !asked.empty() && !told.empty() && asked[0] == told[0];
}
}  // namespace

std::span<const CommandInfo> Catalogue() {
    return kTable;
}

// Gives a pointer into the constant table, valid for the whole run, or null for an unknown code;
// callers must test it. The first match wins, so a second entry for the same code would have no
// effect.
const CommandInfo* Find(std::uint8_t c) {
    auto it = std::find_if(kTable.begin(), kTable.end(), [c](const CommandInfo& i) { return i.code == c; });
    return it == kTable.end() ? nullptr : &*it;
}

// A stored block needs 51 bytes, its number and 50 image bytes. A result of 0 sets no minimum; it
// does not mean that the reply is invalid.
std::size_t MinReplyPayload(std::uint8_t replyCode) {
    for (const MinPayload& m : kMinPayloads)
        if (m.code == replyCode) return m.bytes;
    return 0;
}

// Example: a read block request (39) for block 3 is answered by code 36 with first payload byte 3.
// The same code with byte 4 is refused, as is a reply with code 39.
bool MayAnswer(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    // Both frames must reach the code byte before it is read; a shorter one answers nothing, even
    // where any frame would do.
    if (request.size() <= frame::kCodeAt || reply.size() <= frame::kCodeAt) return false;
    const std::uint8_t asked = request[frame::kCodeAt];
    const std::uint8_t told = reply[frame::kCodeAt];
    const CommandInfo* info = Find(asked);
    // A code the catalogue does not know is the editor's own business: any frame answers it.
    if (!info) return true;
    // There is no default, so a compiler that warns about unhandled enumerators points here when
    // an Answer kind is added.
    switch (info->answer) {
        case Answer::Any:
            return true;
        case Answer::SameCode:
            return told == asked;
        // The code alone cannot tell two replies of one kind apart: a late name reply for slot 5
        // would otherwise pass as the answer for slot 6.
        case Answer::SameCodeEcho:
            return told == asked && EchoesFirstByte(request, reply);
        case Answer::Ack:
            return told == kAck;
        // The one rule where the expected code is neither the request's own nor the
        // acknowledgement.
        case Answer::BlockEcho:
            return told == kSelectStored && EchoesFirstByte(request, reply);
    }
    return true;
}

bool ReachesUnreadUnit(std::uint8_t c) {
    return std::find(kReadOutCodes.begin(), kReadOutCodes.end(), c) != kReadOutCodes.end();
}

// An unknown code counts as not read-only, so it is not taken for a command that can be written
// again freely.
bool IsReadOnly(std::uint8_t c) {
    const CommandInfo* info = Find(c);
    return info && info->readOnly;
}

// Offsets count from the start of the payload, not of the frame: bytes 1..4 for a submitted
// password, 0..3 for a new one. The frame's real length is not looked at, so the caller must keep
// the range within it.
std::optional<PayloadRange> PasswordBytes(std::uint8_t c) {
    // The submitted password follows its one-byte kind; the new lock password is the whole payload.
    if (c == kPassSubmit) return PayloadRange{1, unit::kPasswordLen};
    if (c == kSetLock) return PayloadRange{0, unit::kPasswordLen};
    return std::nullopt;
}

}  // namespace tessaly::code
