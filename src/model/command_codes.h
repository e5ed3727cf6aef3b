#pragma once
// Command codes the editor sends and reply codes the unit answers with. Both the editor and the
// simulated unit read this table, so the protocol is stated once.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tessaly::code {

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
inline constexpr std::uint8_t kSelectStored = 36;   // also the reply code of a current-program block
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

inline constexpr std::uint8_t kBroadcastId = 255;   // end of connection after a failed identity check
inline constexpr std::uint8_t kAddressId = 253;     // the network-address command

// Reply code the editor acts on, or nothing when it takes no action on the reply.
struct CommandInfo {
    std::uint8_t code;
    std::string_view name;
    std::optional<std::uint8_t> reply;
    bool changesStoredState;  // store, recall, factory default, download, restart, lock, ID, address
};

std::span<const CommandInfo> Catalogue();
const CommandInfo* Find(std::uint8_t code);

}  // namespace tessaly::code
