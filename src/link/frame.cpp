/*
 * Converts between wire bytes and LCmd: the parsing constructor reads fields at fixed offsets, and
 * BuildFrame checks the payload size before handing over to EncodeFrame.
 */
#include "link/frame.h"

#include <algorithm>
#include <stdexcept>

namespace tessaly {

LCmd::LCmd(std::span<const std::uint8_t> f) {
    const std::size_t n = f.size();
    // The end marks are located from the back because one checksum byte follows them.
    const bool framed = n >= 4 && f[0] == kDle && f[1] == kStx && f[n - 3] == kDle && f[n - 2] == kEtx;
    if (framed) {
        id_ = n > frame::kSourceAt ? f[frame::kSourceAt] : 0;
        cmd_ = n > frame::kCodeAt ? f[frame::kCodeAt] : 0;
    } else {
        id_ = 0;
        cmd_ = n > 0 ? f[0] : 0;
    }
    // The length counts the command byte too: 4 means three payload bytes, while 0 or 1 leaves
    // data_ empty and keeps the subtraction from wrapping.
    if (n > frame::kLengthAt && f[frame::kLengthAt] > 1) {
        const std::size_t want = f[frame::kLengthAt] - 1u;
        const std::size_t have = n > frame::kPayloadAt ? n - frame::kPayloadAt : 0;
        const std::size_t take = std::min(want, have);
        const auto from = f.begin() + frame::kPayloadAt;
        data_.assign(from, from + static_cast<std::ptrdiff_t>(take));
    }
}

Bytes BuildFrame(const LCmd& cmd) {
    const Bytes& payload = cmd.GetData();
    if (payload.size() > kMaxPayload) throw std::length_error("command payload does not fit a frame");
    return EncodeFrame(0x00, cmd.GetId(), cmd.GetCmd(), payload);
}

}  // namespace tessaly
