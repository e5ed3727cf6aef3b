#pragma once
// The frame on the wire, in both directions:
//   10 02 src dst L code payload(L-1) 10 03 xor   (L + 8 bytes, no byte stuffing)
// The length byte counts the code and the payload; the check byte is the XOR of every byte before
// it. A receiver finds the end of a frame by the length byte, never by looking for 10 03.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaly {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;

namespace frame {
inline constexpr std::size_t kSourceAt = 2;       // 0 from the editor, the unit's ID from a unit
inline constexpr std::size_t kDestinationAt = 3;  // the addressed unit's ID
inline constexpr std::size_t kLengthAt = 4;
inline constexpr std::size_t kCodeAt = 5;
inline constexpr std::size_t kPayloadAt = 6;
// The end mark's two bytes and the check byte follow the payload: L + 5, L + 6, L + 7.
inline constexpr std::size_t kEndMarkAfterLength = 5;
}  // namespace frame

inline constexpr std::size_t kFrameOverhead = 8;  // start, src, dst, L, end, check; the code counts in L
inline constexpr std::size_t kMinFrameSize = kFrameOverhead + 1;
inline constexpr std::size_t kMaxPayload = 254;  // L is one byte and counts the command code

// XOR of every byte; the frame's check byte is this over all bytes before it.
constexpr std::uint8_t XorOf(std::span<const std::uint8_t> bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

// A whole frame: 10 02 source destination L code payload 10 03 check. The payload holds at most
// kMaxPayload bytes; the caller checks that.
Bytes EncodeFrame(std::uint8_t source, std::uint8_t destination, std::uint8_t code,
                  std::span<const std::uint8_t> payload);

// A complete frame that arrived whole: start mark, a length byte that counts at least the code and
// matches the size, the end mark where the length puts it, and a matching check byte.
constexpr bool FrameIntact(std::span<const std::uint8_t> f) {
    if (f.size() < kMinFrameSize || f[0] != kDle || f[1] != kStx) return false;
    const std::size_t len = f[frame::kLengthAt];
    if (len == 0 || f.size() != len + kFrameOverhead) return false;
    if (f[len + frame::kEndMarkAfterLength] != kDle || f[len + frame::kEndMarkAfterLength + 1] != kEtx)
        return false;
    return XorOf(f.first(f.size() - 1)) == f.back();
}

}  // namespace tessaly
