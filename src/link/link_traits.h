#pragma once
// What sets one kind of link apart from the others, one row per kind. The transport core, the
// engines and the session read a link's row instead of asking which kind it is, so a new kind of
// link is a new row here (and its driver). Plain C++.

#include <array>
#include <cstddef>
#include <string_view>

#include "link/link_kind.h"

namespace tessaly {

inline constexpr int kSerialPollTimeoutMs = 2000;
inline constexpr int kPacketPollTimeoutMs = 5000;  // USB and network
inline constexpr int kUsbGraceTimeouts = 5;
inline constexpr std::size_t kSerialTxBufferSize = 1024;
inline constexpr std::size_t kPacketTxBufferSize = 128;  // USB and network

struct LinkTraits {
    LinkKind kind;
    ActiveLink active;  // what the model calls the link while it is in use
    // The longest frame the link's transmit buffer takes.
    std::size_t txBufferSize;
    // The reply time-out of the keep-alive poll.
    int pollTimeoutMs;
    // Frames arrive whole, each in its own report or datagram: a frame is complete at the packet
    // links' minimum frame size at the earliest, and a zero length byte, which could never be
    // completed there, is dropped at once instead of swallowing the frames behind it.
    bool wholeFrames;
    // Bytes are lost or altered on the way: a damaged frame whose head can answer the frame in
    // flight, and bytes that made no frame once the line is quiet, count as a damaged answer.
    bool damagedAnswers;
    // The owner may grant retransmissions that do not count against the retry limit.
    bool extraResends;
    // Reply time-outs past the retry limit before the link is reported dead (0: none), except for
    // the command that gets no grace.
    int graceTimeouts;
    // The core logs each frame written, read and dropped under this name ("COM W ..."); empty when
    // the link's port logs its own reports or datagrams instead.
    std::string_view coreLogName;
};

// In the order of LinkKind.
inline constexpr std::array<LinkTraits, 3> kLinkTraits{{
    {.kind = LinkKind::Serial,
     .active = ActiveLink::Serial,
     .txBufferSize = kSerialTxBufferSize,
     .pollTimeoutMs = kSerialPollTimeoutMs,
     .wholeFrames = false,
     .damagedAnswers = true,
     .extraResends = true,
     .graceTimeouts = 0,
     .coreLogName = "COM"},
    {.kind = LinkKind::Usb,
     .active = ActiveLink::Usb,
     .txBufferSize = kPacketTxBufferSize,
     .pollTimeoutMs = kPacketPollTimeoutMs,
     .wholeFrames = true,
     .damagedAnswers = false,
     .extraResends = false,
     .graceTimeouts = kUsbGraceTimeouts,
     .coreLogName = {}},
    {.kind = LinkKind::Network,
     .active = ActiveLink::Network,
     .txBufferSize = kPacketTxBufferSize,
     .pollTimeoutMs = kPacketPollTimeoutMs,
     .wholeFrames = true,
     .damagedAnswers = false,
     .extraResends = false,
     .graceTimeouts = 0,
     .coreLogName = {}},
}};

constexpr const LinkTraits& TraitsOf(LinkKind kind) {
    return kLinkTraits[static_cast<std::size_t>(kind)];
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kLinkTraits.size(); ++i)
            if (kLinkTraits[i].kind != static_cast<LinkKind>(i)) return false;
        return true;
    }(),
    "the rows follow LinkKind, one row per kind");

}  // namespace tessaly
