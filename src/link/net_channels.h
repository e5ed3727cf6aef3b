#pragma once
// The network link's data path: the editor's two sockets to the unit, where they are aimed, and
// which of the unit's answers reach the engine. While a network engine is open its worker drives
// it: the worker waits on both sockets itself and writes each frame on both (a frame sent on an
// idle link is written by its sender while the worker waits), so an answer never passes through
// the owner's thread on its way to the engine. While none is open, NetPort drives it on the owner's
// thread, for discovery answers and the TCP connection's state.
//
// One mutex guards everything here. The owner's calls (aiming, opening and closing TCP, moving)
// are therefore safe at any time; while an engine is open they wake its worker, which then waits
// on the sockets as they now are. Lines for the traffic log and events for the owner are collected
// and taken by whichever thread made them.
//
// Every frame goes out twice, as a datagram and on the TCP stream, and the unit answers each copy.
// Both channels are split into whole frames of their own (a datagram must never land in the middle
// of a frame arriving on the stream) and one answer of each pair is passed on, so the second copy
// cannot be taken for the answer to the next command.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/ipv4.h"
#include "link/net_socket.h"

namespace tessaly {

inline constexpr std::uint16_t kUnitTcpPort = 9761;
inline constexpr std::uint16_t kUnitUdpPort = 39030;
inline constexpr std::size_t kTcpReadSize = 100;
// A TCP read this short is a stray fragment: the last frame goes out again instead.
inline constexpr std::size_t kShortTcpRead = 5;
// The longest frame there is: a length byte of 255.
inline constexpr std::size_t kLongestFrame = kMaxPayload + 1 + kFrameOverhead;
// What one wake-up reads at most: the longest frame in reads of kTcpReadSize, and a few datagrams.
// A socket that has more wakes the next wait at once, so neither socket shuts out the other and
// nothing read piles up between the sockets and the engine.
inline constexpr std::size_t kTcpReadsPerWake = 3;
inline constexpr std::size_t kDatagramsPerWake = 4;
// A stream that sends this many bytes without one intact frame is not the unit's, nor is one that
// sends more than this many intact frames beyond one for each frame it was sent (the unit answers
// each frame once): it is closed as a broken one is, and the datagrams carry the link.
inline constexpr std::size_t kTcpBytesWithoutFrame = 4 * kLongestFrame;
inline constexpr std::uint64_t kTcpSpareFrames = 4;
// Bytes the connection could not take, beyond what the system already holds for it: a peer that
// lets more pile up reads nothing, and its connection is closed as a broken one is.
inline constexpr std::size_t kTcpUnsentLimit = 4 * kLongestFrame;
// Traffic-log lines of datagrams from the network; the log keeps them even while it is closed.
inline constexpr char kUdpReadPrefix[] = "UDP R ";

// Splits one channel's bytes into frames: a frame starts with 10 02 and is complete when its size
// equals its byte 4 + 8. Bytes before a start are dropped.
class FrameSplitter {
  public:
    std::vector<Bytes> Feed(std::span<const std::uint8_t> bytes);
    bool Partial() const { return !pending_.empty(); }
    void Reset() { pending_.clear(); }

  private:
    Bytes pending_;
};

class NetChannels {
  public:
    struct Event {
        enum class Kind { TcpConnecting, TcpConnected, UnitAnswered } kind;
        NetEndpoint endpoint;  // the connection's peer, or the datagram's sender
    };
    // What the owner's thread passes on, each list in the order made.
    struct Notes {
        std::vector<std::string> lines;
        std::vector<Event> events;
    };
    // The sockets to wait on, from the TCP connection numbered `tcpGeneration`: readiness seen on
    // an earlier connection's handle says nothing about the one that replaced it.
    struct Waits {
        NetHandle udp = kNoNetHandle;
        NetHandle tcp = kNoNetHandle;
        bool tcpWrite = false;  // connecting, or bytes wait to be written
        std::uint64_t tcpGeneration = 0;
    };
    struct Ready {
        bool udp = false;
        bool tcpRead = false;
        bool tcpWrite = false;
    };

    NetChannels();
    NetChannels(const NetChannels&) = delete;
    NetChannels& operator=(const NetChannels&) = delete;

    // --- any thread ---
    // Runs under the lock whenever events wait for the owner's thread; it must only post.
    void SetNotify(std::function<void()> notify);
    bool UdpOpen() const { return udp_.IsOpen(); }
    std::uint16_t LocalUdpPort() const { return udp_.LocalPort(); }
    // Aims the datagrams and the TCP client at `address`; an open TCP connection stays where it is
    // until it is opened again.
    void AimAt(const Ipv4& address);
    Ipv4 Target() const;
    void OpenTcp();
    void CloseTcp();
    bool TcpConnected() const;
    // The unit is told a new address: both sockets are aimed there and TCP is opened there.
    // Without an engine at once; with one, only once the address command has gone out to the old
    // address and the unit has answered it there, since the unit moves only after answering.
    // Should the answer not come, the next write (the command again) goes to the new address.
    void MoveTo(const Ipv4& address);
    bool MovePending() const;
    void SetNetLog(bool on);
    void SendDatagram(std::span<const std::uint8_t> bytes, const NetEndpoint& to);
    // The frame last written, whole whatever its length.
    Bytes LastNetFrame() const;
    // A datagram from `from`, and one TCP read of at most kTcpReadSize bytes. The sockets' own
    // reads come here; public so that a test can hand in what no socket could.
    void IdUDPServerUDPRead(std::span<const std::uint8_t> datagram, const NetEndpoint& from);
    void ClientSocketRead(std::span<const std::uint8_t> bytes);
    Notes TakeNotes();

    // --- the network engine ---
    // From Attach until Detach the data path is `engine`'s: its worker's calls below act, the
    // unit's answers are kept for it, and `wake` (any thread) stirs its wait.
    void Attach(std::uint64_t engine);
    void SetWake(std::uint64_t engine, std::function<void()> wake);
    void Detach(std::uint64_t engine);
    // The engine's writer (its worker, or a sender holding the worker's turn): one frame on both
    // sockets; kept as the last frame for a resend. Dropped unless `engine` is the attached one, so
    // a closed engine writes nothing.
    void NetWrite(std::uint64_t engine, std::span<const std::uint8_t> frame);
    // What `engine`'s driver waits on, engine 0 being the owner's thread while none is attached;
    // false when the data path is not the caller's.
    bool WaitsFor(std::uint64_t engine, Waits& waits) const;
    // Reads and writes what the wait found ready; the answers for the engine are appended to
    // `frames`.
    void Serve(std::uint64_t engine, const Waits& waited, const Ready& ready, Bytes& frames);
    void TakeLines(std::vector<std::string>& lines);
    // Drops the answers not yet taken and the TCP bytes not yet written.
    void Purge(std::uint64_t engine);

  private:
    enum Channel { kUdp = 0, kTcp = 1 };
    NetEndpoint UnitAt(std::uint16_t port) const { return {AddressValue(target_), port}; }
    bool TcpConnectedLocked() const;
    void OpenTcpLocked();
    void CloseTcpLocked();
    void TcpUpLocked();
    void TcpSendLocked(std::span<const std::uint8_t> bytes);
    void ReadDatagramsLocked();
    void ReadTcpLocked();
    void DatagramLocked(std::span<const std::uint8_t> datagram, const NetEndpoint& from);
    void TcpReadLocked(std::span<const std::uint8_t> bytes);
    void PassOnLocked(Channel channel, const Bytes& frame);
    void ResetPairsLocked() { answers_ = {0, 0}; }
    void ReaimLocked(const Ipv4& address);
    // The data path becomes `engine`'s (0: the owner's thread), starting afresh.
    void HandOverLocked(std::uint64_t engine);
    void NoteLocked(Event::Kind kind, const NetEndpoint& endpoint);
    void LogLocked(std::string_view prefix, std::span<const std::uint8_t> bytes);
    void WakeLocked();

    UdpSocket udp_;  // for the whole run: its port is where the unit's datagrams come back
    mutable std::mutex mutex_;
    std::unique_ptr<TcpClient> tcp_;
    std::uint64_t tcpGeneration_ = 0;
    Bytes tcpOut_;  // written to TCP when it has room again, at most kTcpUnsentLimit bytes
    FrameSplitter tcpFrames_;
    std::size_t tcpWithoutFrame_ = 0;  // bytes read since the stream's last intact frame
    std::uint64_t tcpSent_ = 0;        // frames written to the connection
    std::uint64_t tcpIntact_ = 0;      // intact frames read from it
    Ipv4 target_{0, 0, 0, 0};
    std::optional<Ipv4> move_;  // where MoveTo goes once the address command is answered
    bool moveSent_ = false;     // the address command has gone out to the old address
    std::uint64_t engine_ = 0;  // 0 while none is attached
    std::function<void()> wake_;
    std::function<void()> notify_;
    bool notified_ = false;  // events wait and the owner has been told
    bool netLog_ = true;
    std::array<std::uint64_t, 2> answers_{0, 0};  // whole frames per channel since the pairs reset
    Bytes passed_;  // answers the engine has not taken yet: at most one wake-up's reads
    Bytes lastNetFrame_;
    std::vector<std::string> lines_;
    std::vector<Event> events_;
};

}  // namespace tessaly
