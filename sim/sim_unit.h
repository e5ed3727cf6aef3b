#pragma once
// The simulated unit's core: its state and its answer to each received frame, with no I/O.
//
// Reply choices where the unit's answer is not pinned down by what the editor reads:
// - Reply 16 carries no payload; reply 19 carries the identity text without a terminator.
// - Reply 44 is 7 bytes: network address (4 octets, first octet first), device ID, panel locked
//   (0/1), digital-input option (0/1). The editor reads only the last two.
// - Reply 45 echoes the submitted kind; the result is 1 only for kind 0 and the right password.
// - Reply 25 carries exactly the bytes asked for; EEPROM bytes past the 34-byte header read 0xFF,
//   as erased cells would.
// - Reply 36/40 block 8 carries image bytes 400..429 followed by 20 zero bytes.
// - Codes 4 (restart), 47 (set lock), 184 (address), 187 (ID) and every code the unit does not
//   know are answered with a bare ACK, so the editor's one-frame-at-a-time link never waits for a
//   time-out on them. The ACK to 187 already carries the new ID.
// - A request with a missing or out-of-range argument (wrong-side channel, band above 6, block
//   above 8, slot above 29) is answered with ACK and changes nothing.
// - Frames with damaged marks or a wrong check byte are dropped unanswered, as a unit would.
// - Broadcast frames (ID 255) are answered: on a point-to-point link this unit is the only one.
// - Code 187 is taken when it is addressed to the ID it carries, as the editor sends it (the new
//   ID is already the editor's when the command is framed).
//
// State choices:
// - A stored slot is used exactly when its image's storedMark (byte 0) is 0xFF; a store sets it,
//   a download writes it with block 0, empty slots hold the default image with mark 0.
// - Recall copies the stored image into the current program with storedMark 0 (the current
//   program is not itself a stored preset); recall 0 loads the default image.
// - Setting the lock password also locks the panel; a correct password unlocks it.
// - Factory default resets the program, stored presets, EEPROM header and preset number; the
//   device ID, network address, option flag and password survive, since the editor must still
//   reach the unit afterwards.
// - Restart (4) reloads preset U01 when the working status is 2 and slot 0 is used; otherwise the
//   current program stays (power is not really lost, so "Forget" has nothing to forget).
// - Channel copy (42) copies onto every member of the destination's link group, as the editor's
//   model does when it copies offline, so both sides end equal.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "link/frame.h"
#include "model/preset_image.h"
#include "protocol/codes.h"
#include "sim/sim_levels.h"

namespace tessaly::sim {

using unit::kBlockCount;
using unit::kBlockSize;
using unit::kEepromHeaderSize;
inline constexpr std::size_t kLastFramesKept = 32;
inline constexpr std::array<std::uint8_t, 4> kFactoryPassword{'0', '0', '0', '0'};
inline constexpr std::array<std::uint8_t, 4> kFactoryAddress{169, 254, 67, 10};

// Misbehaviour chosen per run. Shares are 0..1; all random choices come from `seed`.
struct SimFaults {
    double dropFrames = 0;      // received frames lost before the unit sees them
    double dropBytes = 0;       // reply bytes lost on the way out
    double corruptBytes = 0;    // reply bytes altered on the way out
    int replyDelayMs = 0;       // extra time before a reply starts
    bool silent = false;        // nothing is answered
    bool ignoreFirst = false;   // each frame is answered only when it comes a second time in a row
    bool otherAddress = false;  // replies carry an ID that is not the unit's
    std::string identity{unit::kIdentityText};
    bool locked = false;  // the panel is locked when the faults are applied
    int paceBaud = 0;     // reply bytes leave at this rate (10 bits per byte); 0: at once
    std::uint32_t seed = 1;
    bool corruptDatagrams = false;  // every answer sent as a datagram has a wrong check byte
};

struct SimState {
    PresetImage current = PresetImage::Default();
    std::array<PresetImage, kPresetSlots> stored;
    std::array<std::uint8_t, kEepromHeaderSize> eepromHeader{};
    std::uint8_t currentPreset = 0;   // 0 factory program, 1..30 stored preset
    std::uint8_t selectedStored = 1;  // preset number that code 40 reads
    std::array<std::uint8_t, 4> password = kFactoryPassword;
    bool locked = false;
    std::uint8_t deviceId = 1;
    std::array<std::uint8_t, 4> netAddress = kFactoryAddress;
    bool digitalInput = false;
    std::uint32_t restarts = 0;

    // Traffic seen: every well-formed frame, whatever then became of it.
    std::array<std::uint32_t, 256> received{};
    std::uint32_t rejected = 0;  // damaged frames
    std::deque<Bytes> lastFrames;

    bool SlotUsed(int slot) const { return stored.at(slot).U8(layout::kStoredMark) == 0xFF; }
    std::string StoredName(int slot) const { return stored.at(slot).PresetName(); }

    SimState();
};

class SimUnit {
  public:
    explicit SimUnit(const SimFaults& faults = {});

    // One complete frame in, at most one reply frame out (faults already applied to its bytes).
    std::optional<Bytes> HandleFrame(std::span<const std::uint8_t> frame);

    const SimState& State() const { return state_; }
    SimState& State() { return state_; }
    const SimFaults& Faults() const { return faults_; }
    void SetFaults(const SimFaults& faults);

  private:
    struct Reply {
        std::uint8_t code;
        Bytes payload;
    };

    Reply Dispatch(std::uint8_t code, std::span<const std::uint8_t> p);
    void ApplyParameter(std::uint8_t code, std::span<const std::uint8_t> p);
    void ApplyToChannel(std::uint8_t code, int ch, std::span<const std::uint8_t> p);
    Reply ReadEeprom(std::span<const std::uint8_t> p) const;
    void WriteEeprom(std::span<const std::uint8_t> p);
    bool Download(std::span<const std::uint8_t> p);
    Reply Block(std::uint8_t code, const PresetImage& img, std::uint8_t n) const;
    void FactoryDefault();
    void Restart();
    bool Chance(double share);
    Bytes Damage(Bytes reply);

    SimState state_;
    SimFaults faults_;
    std::mt19937 faultRng_;
    LevelSource levels_;
    Bytes ignored_;  // frame held back by the ignore-first fault, awaiting its retry
};

// A reply frame: 10 02 src 00 L code payload 10 03 xor.
Bytes BuildReply(std::uint8_t src, std::uint8_t code, std::span<const std::uint8_t> payload);

}  // namespace tessaly::sim
