/*
 * Holds one constant table that pairs each command code with a name, the reply code acted on and a
 * flag for commands that change what the unit stores. Catalogue hands out the whole table for
 * walking, while Find picks a single row by its code. Both refer to the same compile-time data, so
 * nothing is built at start-up and there is no call order to keep.
 */
#include "model/command_codes.h"

#include <algorithm>
#include <array>

namespace tessaly::code {

namespace {
// Marks a command whose reply leads to no action; a plain 0 in that column would count as a reply
// code.
constexpr std::optional<std::uint8_t> kNone = std::nullopt;

// The array length follows from the rows, so a new command needs only its row. Rows are not in
// code order, and a code must appear once, because Find stops at the first match. A reply can
// differ from its command: kReadBlock (39) is answered with kSelectStored (36).
constexpr std::array kTable = {
    CommandInfo{kComp, "CM_MCS_COMP", kNone, false},
    CommandInfo{kLowPass, "CM_MCS_LOW_PASS", kNone, false},
    CommandInfo{kHighPass, "CM_MCS_HIGH_PASS", kNone, false},
    CommandInfo{kPeq, "CM_MCS_PEQ", kNone, false},
    CommandInfo{kGain, "CM_MCS_GAIN", kNone, false},
    CommandInfo{kMute, "CM_MCS_MUTE", kNone, false},
    CommandInfo{kPolarity, "CM_MCS_POLARITY", kNone, false},
    CommandInfo{kDelay, "CM_MCS_DELAY", kNone, false},
    CommandInfo{kMatrix, "CM_MCS_MATRIX", kNone, false},
    CommandInfo{kLink, "link", kNone, false},
    CommandInfo{kEqBypass, "equaliser bypass", kNone, false},
    CommandInfo{kChannelName, "CM_MCS_CHANNEL_NAME", kNone, false},
    CommandInfo{kGate, "CM_MCS_GATE", kNone, false},
    CommandInfo{kInputSource, "input source", kNone, false},
    CommandInfo{kDelayUnit, "CM_MCS_DELAYUNIT", kNone, false},
    CommandInfo{kPresetName, "CM_MCS_PRESETNAME", kAck, false},
    CommandInfo{kWorkMode, "CM_MCS_WORK_MODE", kNone, false},
    CommandInfo{kWorkStatus, "working status", kNone, false},
    CommandInfo{kMcuReset, "CM_MCS_MCU_RESET", kNone, true},
    CommandInfo{kHello, "hello", kHello, false},
    CommandInfo{kDisconnect, "end of connection", kNone, false},
    CommandInfo{kPoll, "poll", kAck, false},
    CommandInfo{kIdentity, "identity", kIdentity, false},
    CommandInfo{kPresetNumber, "preset number", kPresetNumber, false},
    CommandInfo{kReadEeprom, "CM_MCS_READ_EEPROM", kReadEeprom, false},
    CommandInfo{kWriteEeprom, "CM_MCS_WRITE_EEPROM", kAck, true},
    CommandInfo{kRecall, "recall", kAck, true},
    CommandInfo{kStore, "store", kAck, true},
    CommandInfo{kSlotTable, "slot table", kSlotTable, false},
    CommandInfo{kFactoryDefault, "factory default", kAck, true},
    CommandInfo{kSelectStored, "select stored preset", kAck, false},
    CommandInfo{kDownload, "CM_MCS_DOWNLOAD", kDownload, true},
    CommandInfo{kReadBlock, "read block", kSelectStored, false},
    CommandInfo{kReadStoredBlock, "read stored block", kReadStoredBlock, false},
    CommandInfo{kReadName, "read name", kReadName, false},
    CommandInfo{kCopyChannel, "channel copy", kAck, false},
    CommandInfo{kLockState, "lock state", kLockState, false},
    CommandInfo{kPassSubmit, "CM_MCS_PASS_SUBMIT", kPassSubmit, false},
    CommandInfo{kSetLock, "CM_MCS_SET_LOCK", kNone, true},
    CommandInfo{kLevels, "levels", kLevels, false},
    CommandInfo{kSetAddress, "set network address", kNone, true},
    CommandInfo{kSetId, "set device ID", kNone, true},
};
}  // namespace

// The span refers to static data, so it stays valid for the whole run.
std::span<const CommandInfo> Catalogue() { return kTable; }

const CommandInfo* Find(std::uint8_t c) {
    auto it = std::find_if(kTable.begin(), kTable.end(), [c](const CommandInfo& i) { return i.code == c; });
    // A code without a row gives null, so callers must check: Find(1) is null because kAck has no
    // row of its own, while Find(18) gives the poll row.
    return it == kTable.end() ? nullptr : &*it;
}

}  // namespace tessaly::code
