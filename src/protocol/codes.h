#pragma once
// What the editor and the unit say to each other: command and reply codes, fixed addresses,
// identity texts, the block transfer's sizes, and for every code what a valid answer looks like.
// The editor's link, its model and the simulated unit all read these tables, so each rule of the
// conversation is stated here once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tessaly {

namespace code {

inline constexpr std::uint8_t kAck = 1;

inline constexpr std::uint8_t kMcuReset = 4;
inline constexpr std::uint8_t kHello = 16;
inline constexpr std::uint8_t kDisconnect = 17;
inline constexpr std::uint8_t kPoll = 18;
inline constexpr std::uint8_t kIdentity = 19;
inline constexpr std::uint8_t kPresetNumber = 20;
inline constexpr std::uint8_t kDelayUnit = 21;
inline constexpr std::uint8_t kReadEeprom = 25;
inline constexpr std::uint8_t kWriteEeprom = 26;
inline constexpr std::uint8_t kRecall = 32;
inline constexpr std::uint8_t kStore = 33;
inline constexpr std::uint8_t kSlotTable = 34;
inline constexpr std::uint8_t kFactoryDefault = 35;
inline constexpr std::uint8_t kSelectStored = 36;  // also the reply code of a current-program block
inline constexpr std::uint8_t kDownload = 37;
inline constexpr std::uint8_t kPresetName = 38;
inline constexpr std::uint8_t kReadBlock = 39;
inline constexpr std::uint8_t kReadStoredBlock = 40;
inline constexpr std::uint8_t kReadName = 41;
inline constexpr std::uint8_t kCopyChannel = 42;
inline constexpr std::uint8_t kLockState = 44;
inline constexpr std::uint8_t kPassSubmit = 45;
inline constexpr std::uint8_t kSetLock = 47;
inline constexpr std::uint8_t kComp = 48;
inline constexpr std::uint8_t kLowPass = 49;
inline constexpr std::uint8_t kHighPass = 50;
inline constexpr std::uint8_t kPeq = 51;
inline constexpr std::uint8_t kGain = 52;
inline constexpr std::uint8_t kMute = 53;
inline constexpr std::uint8_t kPolarity = 54;
inline constexpr std::uint8_t kDelay = 56;
inline constexpr std::uint8_t kWorkMode = 57;
inline constexpr std::uint8_t kMatrix = 58;
inline constexpr std::uint8_t kLink = 59;
inline constexpr std::uint8_t kEqBypass = 60;
inline constexpr std::uint8_t kChannelName = 61;
inline constexpr std::uint8_t kGate = 62;
inline constexpr std::uint8_t kInputSource = 63;
inline constexpr std::uint8_t kLevels = 64;
inline constexpr std::uint8_t kWorkStatus = 106;
inline constexpr std::uint8_t kSetAddress = 184;
inline constexpr std::uint8_t kSetId = 187;
// On USB a frame with this code is reported unanswered at the first time-out past its retries,
// without the grace time-outs every other code gets.
inline constexpr std::uint8_t kNoGraceCode = 5;

// How an answer to a command is recognised.
enum class Answer {
    Any,           // any frame: parameter commands, the poll, restart, lock, ID and address
    SameCode,      // a frame with the command's own code
    SameCodeEcho,  // the command's own code, payload byte 0 repeating the command's byte 0
    Ack,           // code 1
    BlockEcho,     // code 36, payload byte 0 repeating the block asked for (read block)
};

struct CommandInfo {
    std::uint8_t code;
    std::string_view name;
    // Reply code the editor acts on, or nothing when it takes no action on the reply.
    std::optional<std::uint8_t> reply;
    bool changesStoredState;  // store, recall, factory default, download, restart, lock, ID, address
    Answer answer;
    // Leading payload bytes that name the parameter set (channel, then band): two queued commands
    // stand for the same edit only when these match too.
    std::size_t targetBytes;
    // Asks and changes nothing in the unit: writing it again is always safe.
    bool readOnly = false;
};

std::span<const CommandInfo> Catalogue();
const CommandInfo* Find(std::uint8_t code);

// Shortest payload the editor reads of each reply code; a shorter reply is damaged or not the
// unit's and is dropped before anything acts on it. 0 for codes whose payload is not read.
std::size_t MinReplyPayload(std::uint8_t replyCode);

// Whether `reply` (a complete frame from the unit) can be the answer to `request` (the frame the
// editor has in flight), by the unit's reply table. A parameter command takes any frame as its
// answer; an exchange step takes only its own answer, and a block or name only for what it asked.
bool MayAnswer(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

// The commands that find a unit, unlock it and read its program. Until that reading has ended,
// these are the only ones the editor sends: an edit made before would land on a unit whose
// settings the editor does not know, or on a locked unit's panel.
bool ReachesUnreadUnit(std::uint8_t code);

// The command's catalogue entry marks it read-only.
bool IsReadOnly(std::uint8_t code);

// Payload bytes of a command that carry a password: they are never shown in the clear.
struct PayloadRange {
    std::size_t from;
    std::size_t count;
};
std::optional<PayloadRange> PasswordBytes(std::uint8_t code);

}  // namespace code

namespace unit {
// Identity: the first 7 characters name the product, the first 12 also its generation.
inline constexpr std::string_view kProductCode = "TESSALY";
inline constexpr std::string_view kIdentityText = "TESSALY V010";

inline constexpr int kMinDeviceId = 1;
inline constexpr int kMaxDeviceId = 250;
inline constexpr std::uint8_t kBroadcastId = 255;  // end of connection after a failed identity check
inline constexpr std::uint8_t kAddressId = 253;    // the network-address command

inline constexpr int kPresetSlots = 30;        // U01..U30
inline constexpr std::size_t kBlockSize = 50;  // image bytes per block reply
inline constexpr int kBlockCount = 9;          // blocks 0..8 carry the 430-byte image
inline constexpr std::size_t kEepromHeaderSize = 34;
inline constexpr std::uint16_t kHeaderWriteAddress = 1;  // header byte 0 is the unit's own
inline constexpr std::size_t kLevelPayloadSize = 25;
inline constexpr std::size_t kLockStatePayloadSize = 7;
inline constexpr std::size_t kLockedAt = 5;        // lock-state reply: panel locked
inline constexpr std::size_t kDigitalInputAt = 6;  // lock-state reply: digital-input option
inline constexpr std::size_t kPasswordLen = 4;     // panel password bytes, zero-padded
}  // namespace unit

}  // namespace tessaly
