/*
 * Plays the unit's side of the protocol on a state held in memory. HandleFrame checks a frame,
 * counts it, decides whether it is answered at all, and passes its payload to Dispatch; the reply
 * is then framed and, if faults ask for it, damaged. Dispatch handles whole-unit commands itself
 * and hands the remaining codes to ApplyParameter, which edits the working program channel by
 * channel. The stored presets are separate images, joined to the working one by recall, store and
 * restart. Nothing here takes a lock, so calls from several threads must be serialised by the
 * caller.
 */
#include "sim/sim_unit.h"

#include <algorithm>

#include "protocol/codes.h"

namespace tessaly::sim {

namespace {
constexpr std::uint8_t kEepromErased = 0xFF;
constexpr std::uint8_t kHeaderFormatMark = 0xA5;
constexpr std::uint8_t kStoredMarkValue = 0xFF;
constexpr std::uint8_t kWorkStatusU01 = 2;
constexpr std::uint32_t kFaultStreamSalt = 0x9E3779B9u;  // keeps fault draws apart from the level walk

// Byte 0 is a format mark the editor never writes; the rest count up so a misplaced copy shows.
std::array<std::uint8_t, kEepromHeaderSize> FactoryHeader() {
    std::array<std::uint8_t, kEepromHeaderSize> h{};
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(i);
    h[0] = kHeaderFormatMark;
    return h;
}

// Low byte first: 34 12 (hex) reads as 0x1234. There is no bounds check, so callers first make
// sure that at + 1 lies inside the payload.
std::uint16_t Le16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

// Clears the bit and then sets it if asked, leaving the other fifteen alone: bit 2 switched on in
// 0x0001 gives 0x0005, and switched off again gives 0x0001.
void SetMaskBit(PresetImage& img, std::size_t off, int bit, bool on) {
    const auto m = static_cast<std::uint16_t>(img.U16(off) & ~(1u << bit));
    img.SetU16(off, static_cast<std::uint16_t>(m | (on ? 1u << bit : 0u)));
}
}  // namespace

SimState::SimState() : eepromHeader(FactoryHeader()) {
    // Each slot starts as a complete default image, so a slot can be read, or downloaded to one
    // block at a time, before anything was stored in it.
    stored.fill(PresetImage::Default());
}

Bytes BuildReply(std::uint8_t src, std::uint8_t code, std::span<const std::uint8_t> payload) {
    return EncodeFrame(src, 0x00, code, payload);
}

// Both generators are seeded here because SetFaults reseeds only when the seed differs from the
// one already held.
SimUnit::SimUnit(const SimFaults& faults) : faultRng_(faults.seed ^ kFaultStreamSalt), levels_(faults.seed) {
    SetFaults(faults);
}

void SimUnit::SetFaults(const SimFaults& faults) {
    // With the seed unchanged, both random sequences run on from where they are, so faults can be
    // switched during a run without restarting the level walk.
    if (faults.seed != faults_.seed) {
        faultRng_.seed(faults.seed ^ kFaultStreamSalt);
        levels_ = LevelSource(faults.seed);
    }
    faults_ = faults;
    // The fault can only lock. Taking it away leaves the unit locked until the password is
    // submitted.
    if (faults.locked) state_.locked = true;
    if (!faults.ignoreFirst) ignored_.clear();
}

// Scales a 32-bit draw to 0 up to but not including 1, so a share of 0.25 hits for draws below
// 1073741824 and a share of 1 hits every time. A share of 0 makes no draw, so a fault that is off
// does not shift the sequence for the others.
bool SimUnit::Chance(double share) {
    return share > 0 && static_cast<double>(faultRng_()) / 4294967296.0 < share;
}

std::optional<Bytes> SimUnit::HandleFrame(std::span<const std::uint8_t> frame) {
    if (!FrameIntact(frame)) {
        ++state_.rejected;
        return std::nullopt;
    }
    const std::uint8_t dst = frame[frame::kDestinationAt];
    const std::uint8_t code = frame[frame::kCodeAt];
    // Counted and kept before the address and fault checks, so the state also shows intact frames
    // that get no answer. Damaged frames raise the rejected count only.
    ++state_.received[code];
    state_.lastFrames.emplace_back(frame.begin(), frame.end());
    if (state_.lastFrames.size() > kLastFramesKept) state_.lastFrames.pop_front();

    // The ID command comes addressed to the ID it gives, the address command to its own ID.
    const bool newId =
        code == code::kSetId && frame.size() > frame::kPayloadAt && frame[frame::kPayloadAt] == dst;
    const bool forUs = dst == state_.deviceId || dst == unit::kBroadcastId ||
                       (dst == unit::kAddressId && code == code::kSetAddress) || newId;
    // The random draw comes last, so frames for other units, or any frame while silent, use up no
    // draw. A frame lost here is not remembered by the check below either.
    if (!forUs || faults_.silent || Chance(faults_.dropFrames)) return std::nullopt;
    // A frame is answered only when it repeats, byte for byte, the one last ignored. For A, A, A
    // the second is answered and the third ignored again; for A, B, A none is, because B takes A's
    // place.
    if (faults_.ignoreFirst) {
        if (!std::ranges::equal(frame, ignored_)) {
            ignored_.assign(frame.begin(), frame.end());
            return std::nullopt;
        }
        ignored_.clear();
    }

    // The length byte counts one more than the payload: a length of 4 leaves 3 payload bytes, and
    // 1 leaves none.
    const Reply r = Dispatch(code, frame.subspan(frame::kPayloadAt, frame[frame::kLengthAt] - 1u));
    // Read after Dispatch, so the reply to an accepted ID command already carries the new ID.
    std::uint8_t src = state_.deviceId;
    // Gives a different ID that is still in range: 1 answers as 2, and kMaxDeviceId wraps round to
    // 1.
    if (faults_.otherAddress) src = static_cast<std::uint8_t>(src % unit::kMaxDeviceId + 1);
    return Damage(BuildReply(src, r.code, r.payload));
}

// Each byte is drawn for separately. A dropped byte skips the corruption draw, so which bytes are
// hit depends on both shares as well as on the seed.
Bytes SimUnit::Damage(Bytes reply) {
    if (faults_.dropBytes <= 0 && faults_.corruptBytes <= 0) return reply;
    Bytes out;
    out.reserve(reply.size());
    for (std::uint8_t b : reply) {
        if (Chance(faults_.dropBytes)) continue;
        // XOR with a non-zero value so a chosen byte always changes.
        if (Chance(faults_.corruptBytes)) b ^= static_cast<std::uint8_t>(faultRng_() % 255 + 1);
        out.push_back(b);
    }
    return out;
}

// Commands with a short or out-of-range payload mostly change nothing and still get the plain
// acknowledgement, so an ack does not prove that a command was applied. Slot numbers differ by
// command: reading a name and downloading count from 0, while selecting, recalling and storing
// count from 1.
SimUnit::Reply SimUnit::Dispatch(std::uint8_t c, std::span<const std::uint8_t> p) {
    using namespace code;
    const Reply ack{kAck, {}};
    SimState& s = state_;
    switch (c) {
        case kHello:
            return {kHello, {}};
        case kIdentity:
            return {kIdentity, Bytes(faults_.identity.begin(),
                                     faults_.identity.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                    faults_.identity.size(), kMaxPayload)))};
        case kLockState:
            return {kLockState,
                    {s.netAddress[0], s.netAddress[1], s.netAddress[2], s.netAddress[3], s.deviceId,
                     static_cast<std::uint8_t>(s.locked), static_cast<std::uint8_t>(s.digitalInput)}};
        case kPassSubmit: {
            if (p.empty()) return ack;
            // Unlocking takes a first byte of 0 and then the four password bytes. Any other
            // non-empty payload is answered with a result of 0 and leaves the lock as it was.
            const bool ok = p[0] == 0 && p.size() >= 5 && std::ranges::equal(p.subspan(1, 4), s.password);
            if (ok) s.locked = false;
            return {kPassSubmit, {p[0], static_cast<std::uint8_t>(ok)}};
        }
        case kSetLock:
            if (p.size() >= 4) {
                std::copy_n(p.begin(), 4, s.password.begin());
                s.locked = true;
            }
            return ack;
        case kSlotTable: {
            Bytes table(kPresetSlots);
            for (int k = 0; k < kPresetSlots; ++k) table[k] = s.SlotUsed(k) ? 0xFF : 0x00;
            return {kSlotTable, table};
        }
        case kPresetNumber:
            return {kPresetNumber, {s.currentPreset}};
        case kReadName: {
            if (p.empty() || p[0] >= kPresetSlots) return ack;
            Bytes out{p[0]};
            const auto name = s.stored[p[0]].Field(layout::kPresetName, layout::kPresetNameLen);
            out.insert(out.end(), name.begin(), name.end());
            return {kReadName, out};
        }
        case kReadBlock:
            if (p.empty() || p[0] >= kBlockCount) return ack;
            return Block(kSelectStored, s.current, p[0]);
        case kSelectStored:
            // Out-of-range numbers are ignored, which keeps selectedStored fit for the index minus
            // one in the stored-block read below.
            if (!p.empty() && p[0] >= 1 && p[0] <= kPresetSlots) s.selectedStored = p[0];
            return ack;
        case kReadStoredBlock:
            if (p.empty() || p[0] >= kBlockCount) return ack;
            return Block(kReadStoredBlock, s.stored[s.selectedStored - 1], p[0]);
        case kDownload:
            if (!Download(p)) return ack;
            return {kDownload, {p[0]}};
        case kReadEeprom:
            return ReadEeprom(p);
        case kWriteEeprom:
            WriteEeprom(p);
            return ack;
        case kRecall:
            if (p.empty() || p[0] > kPresetSlots) return ack;
            // Number 0 loads the default program and 1 loads stored[0]. The program is copied, so
            // later edits do not reach the slot until it is stored.
            s.current = p[0] == 0 ? PresetImage::Default() : s.stored[p[0] - 1];
            s.current.SetU8(layout::kStoredMark, 0);
            s.currentPreset = p[0];
            return ack;
        case kStore:
            if (p.empty() || p[0] < 1 || p[0] > kPresetSlots) return ack;
            s.stored[p[0] - 1] = s.current;
            // The mark is set only in the slot's copy; recall clears it again in the working
            // program.
            s.stored[p[0] - 1].SetU8(layout::kStoredMark, kStoredMarkValue);
            s.currentPreset = p[0];
            return ack;
        case kFactoryDefault:
            FactoryDefault();
            return ack;
        case kCopyChannel:
            // Copies from p[0] to p[1] and to the channels linked with p[1], within one side only,
            // since input and output records differ. The group is read once before copying, so the
            // copies cannot alter it: a group of binary 0101 writes positions 0 and 2 of that
            // side.
            if (p.size() >= 2 && p[0] < kChannels && p[1] < kChannels && IsInput(p[0]) == IsInput(p[1])) {
                const int side = IsOutput(p[1]) ? kInputs : 0;
                const int group = LinkGroup(s.current, p[1]);
                for (int k = 0; k < kInputs; ++k)
                    if (group >> k & 1) CopyChannelSettings(s.current, p[0], side + k);
            }
            return ack;
        case kLevels:
            return {kLevels, levels_.Next(s.current)};
        case kMcuReset:
            Restart();
            return ack;
        case kSetId:
            if (!p.empty() && p[0] >= 1 && p[0] <= unit::kMaxDeviceId) s.deviceId = p[0];
            return ack;
        case kSetAddress:
            if (p.size() >= 4) std::copy_n(p.begin(), 4, s.netAddress.begin());
            return ack;
        default:
            // Codes without a case above, unknown ones included, end up here and are acknowledged
            // whether or not they change anything.
            ApplyParameter(c, p);
            return ack;
    }
}

void SimUnit::ApplyParameter(std::uint8_t c, std::span<const std::uint8_t> p) {
    using namespace layout;
    PresetImage& img = state_.current;
    // Whole-program fields carry no channel.
    switch (c) {
        case code::kDelayUnit:
            if (!p.empty()) img.SetU16(kDelayUnit, p[0]);
            return;
        case code::kPresetName:
            if (p.size() >= kPresetNameLen)
                std::copy_n(p.begin(), kPresetNameLen, img.Field(kPresetName, kPresetNameLen).begin());
            return;
        case code::kWorkMode:
            if (p.size() < 2) return;
            img.SetU16(kToneMode, p[0]);
            img.SetU16(kToneFreq, p[1]);
            return;
        case code::kWorkStatus:
            if (!p.empty()) img.SetU16(kWorkStatus, p[0]);
            return;
        default:
            break;
    }

    // This also guarantees p[1] for ApplyToChannel, whose one-byte settings read it without a
    // check of their own.
    if (p.size() < 2 || p[0] >= kChannels) return;
    // Like the unit, an edit of one channel applies to every channel linked with it; routing,
    // links, names, input source and the equaliser bypass stay with the channel named.
    static constexpr std::uint8_t kGroupCodes[] = {code::kGain,     code::kMute, code::kPolarity,
                                                   code::kGate,     code::kComp, code::kLowPass,
                                                   code::kHighPass, code::kPeq,  code::kDelay};
    const int named = p[0];
    // Bit m stands for position m on the named channel's side. Without a group code just the named
    // bit is set; with one, binary 0011 on the output side applies the edit to channels kInputs
    // and kInputs + 1.
    int targets = 1 << SidePos(named);
    if (std::find(std::begin(kGroupCodes), std::end(kGroupCodes), c) != std::end(kGroupCodes))
        targets = LinkGroup(img, named);
    const int sideBase = IsInput(named) ? 0 : kInputs;
    for (int m = 0; m < 4; ++m)
        if (targets & (1 << m)) ApplyToChannel(c, sideBase + m, p);
}

void SimUnit::ApplyToChannel(std::uint8_t c, int ch, std::span<const std::uint8_t> p) {
    using namespace layout;
    PresetImage& img = state_.current;
    const bool in = IsInput(ch);
    const int pos = SidePos(ch);
    const std::size_t rec = ChannelAt(ch);
    // A command for the other side's record, or cut short, is not applied.
    auto fits = [&](std::size_t n, bool sideOk) { return sideOk && p.size() >= n; };
    switch (c) {
        case code::kGain:
            if (fits(3, true)) img.SetU16(rec + (in ? kInGain : kOutGain), Le16(p, 1));
            break;
        case code::kMute:
            SetMaskBit(img, in ? kInputMuteMask : kOutputMuteMask, pos, p[1] != 0);
            break;
        case code::kPolarity:
            img.SetU16(rec + (in ? kInPolarity : kOutPolarity), p[1]);
            break;
        case code::kLink:
            img.SetU16(rec + (in ? kInLinkMask : kOutLinkMask), p[1]);
            break;
        case code::kChannelName:
            if (fits(1 + kChannelNameLen, true))
                std::copy_n(p.begin() + 1, kChannelNameLen,
                            img.Field(rec + kInName, kChannelNameLen).begin());
            break;
        case code::kGate:
            if (fits(1 + kGateSize, in))
                std::copy_n(p.begin() + 1, kGateSize, img.Field(rec + kInGate, kGateSize).begin());
            break;
        case code::kInputSource:
            if (in) img.SetU16(rec + kInSource, p[1]);
            break;
        case code::kComp:
            if (fits(1 + kCompSize, !in))
                std::copy_n(p.begin() + 1, kCompSize, img.Field(rec + kOutComp, kCompSize).begin());
            break;
        case code::kLowPass:
        case code::kHighPass: {
            if (!fits(4, !in)) break;
            const bool low = c == code::kLowPass;
            img.SetU16(rec + (low ? kOutLpfFreq : kOutHpfFreq), Le16(p, 1));
            img.SetU8(rec + (low ? kOutLpfSlope : kOutHpfSlope), p[3]);
            break;
        }
        case code::kPeq:
            // The payload is channel, band, the band's settings and a closing bypass byte. All of
            // it must be present, so settings and bypass change together or not at all.
            if (!fits(2 + kPeqBandSize + 1, !in) || p[1] >= kBands) break;
            std::copy_n(p.begin() + 2, kPeqBandSize, img.Field(BandAt(pos, p[1]), kPeqBandSize).begin());
            // Each output has its own 16-bit mask with one bit per band, hence two bytes per
            // position: position 3 has its mask 6 bytes after the first.
            SetMaskBit(img, kBandBypassMask + 2 * pos, p[1], p[2 + kPeqBandSize] != 0);
            break;
        case code::kDelay:
            if (fits(3, !in)) img.SetU16(rec + kOutDelay, Le16(p, 1));
            break;
        case code::kMatrix:
            if (!in) img.SetU16(rec + kOutRouteMask, p[1]);
            break;
        case code::kEqBypass:
            if (!in) SetMaskBit(img, kEqBypassMask, pos, p[1] != 0);
            break;
        default:
            break;
    }
}

// The payload is the block number and then exactly kBlockSize bytes, with zeros after the end of
// the image if the last block runs past it. The caller must have checked n against kBlockCount, or
// the subtraction below could wrap.
SimUnit::Reply SimUnit::Block(std::uint8_t code, const PresetImage& img, std::uint8_t n) const {
    Bytes out(1 + kBlockSize, 0);
    out[0] = n;
    const std::size_t from = kBlockSize * n;
    const std::size_t count = std::min(kBlockSize, layout::kImageSize - from);
    std::copy_n(img.bytes().begin() + static_cast<std::ptrdiff_t>(from), count, out.begin() + 1);
    return {code, out};
}

// The payload is block, slot from 0, then data. Data beyond the block or the image is cut off, and
// a short block replaces only its first bytes. False means nothing was written, and the caller
// then sends a plain ack in place of the block number.
bool SimUnit::Download(std::span<const std::uint8_t> p) {
    if (p.size() < 2 || p[0] >= kBlockCount || p[1] >= kPresetSlots) return false;
    const std::size_t from = kBlockSize * p[0];
    const std::size_t count = std::min({p.size() - 2, kBlockSize, layout::kImageSize - from});
    std::copy_n(p.begin() + 2, count,
                state_.stored[p[1]].bytes().begin() + static_cast<std::ptrdiff_t>(from));
    return true;
}

// Takes a two-byte address, low byte first, and a count. Only the header is kept, so addresses
// beyond it read as erased: 4 bytes from kEepromHeaderSize - 2 give the last two header bytes and
// then FF FF.
SimUnit::Reply SimUnit::ReadEeprom(std::span<const std::uint8_t> p) const {
    if (p.size() < 3) return {code::kAck, {}};
    const std::size_t addr = Le16(p, 0);
    const std::size_t count = std::min<std::size_t>(p[2], kMaxPayload);
    Bytes out(count, kEepromErased);
    for (std::size_t i = 0; i < count && addr + i < kEepromHeaderSize; ++i)
        out[i] = state_.eepromHeader[addr + i];
    return {code::kReadEeprom, out};
}

void SimUnit::WriteEeprom(std::span<const std::uint8_t> p) {
    if (p.size() < 3) return;
    const std::size_t addr = Le16(p, 0);
    // The count is held to the data that really came: a count of 10 with 4 data bytes writes 4.
    // Bytes addressed beyond the header are dropped.
    const std::size_t count = std::min<std::size_t>(p[2], p.size() - 3);
    for (std::size_t i = 0; i < count && addr + i < kEepromHeaderSize; ++i)
        state_.eepromHeader[addr + i] = p[3 + i];
}

// Starts from a fresh state and carries over what must survive: lock, password, addresses, digital
// input and the counters. Everything not copied goes back to its initial value, stored presets and
// EEPROM header included, so a new field that has to outlast a reset needs a line here.
void SimUnit::FactoryDefault() {
    SimState fresh;
    fresh.password = state_.password;
    fresh.locked = state_.locked;
    fresh.deviceId = state_.deviceId;
    fresh.netAddress = state_.netAddress;
    fresh.digitalInput = state_.digitalInput;
    fresh.restarts = state_.restarts;
    fresh.received = state_.received;
    fresh.rejected = state_.rejected;
    fresh.lastFrames = std::move(state_.lastFrames);
    state_ = std::move(fresh);
}

// The working program survives a restart unless its work status is kWorkStatusU01 and the first
// slot is in use; then that slot is loaded just as a recall of preset 1 would do.
void SimUnit::Restart() {
    ++state_.restarts;
    if (state_.current.U16(layout::kWorkStatus) == kWorkStatusU01 && state_.SlotUsed(0)) {
        state_.current = state_.stored[0];
        state_.current.SetU8(layout::kStoredMark, 0);
        state_.currentPreset = 1;
    }
}

}  // namespace tessaly::sim
