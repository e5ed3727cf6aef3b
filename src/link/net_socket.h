#pragma once
// The network link's two sockets without an event loop: neither call waits, and the network
// engine's worker waits on their handles in its own poll, beside its wake-up and its reply
// deadline. Only this interface reaches the system's socket calls; each platform has its own file
// (net_socket_posix.cpp).

#include <cstdint>
#include <span>

#include "link/frame.h"

namespace tessaly {

// What a wait is given for a socket: a descriptor where the system has them.
using NetHandle = std::intptr_t;
inline constexpr NetHandle kNoNetHandle = -1;

// An IPv4 address, its first octet in the most significant byte, and a port.
struct NetEndpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const NetEndpoint&) const = default;
};

// A datagram socket bound to every local IPv4 address on a port the system picks, allowed to send
// to broadcast addresses.
class UdpSocket {
  public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // False when the system gave no socket; every call then does nothing.
    bool IsOpen() const { return handle_ != kNoNetHandle; }
    NetHandle Handle() const { return handle_; }
    std::uint16_t LocalPort() const;
    // Failures are not reported: a datagram may be lost anyway.
    void SendTo(std::span<const std::uint8_t> bytes, const NetEndpoint& to);
    // The next waiting datagram, whole, and its sender; false when none is waiting.
    bool Receive(Bytes& datagram, NetEndpoint& from);

  private:
    NetHandle handle_ = kNoNetHandle;
};

// A TCP connection to one endpoint, with Nagle's delay off: every frame is written whole and its
// answer is awaited.
class TcpClient {
  public:
    enum class State { Connecting, Connected, Closed };
    enum class ReadResult { Data, Empty, Closed };

    // Starts connecting; Closed at once when the system refuses outright.
    explicit TcpClient(const NetEndpoint& to);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    State GetState() const { return state_; }
    NetHandle Handle() const { return handle_; }
    const NetEndpoint& Peer() const { return peer_; }
    // Connecting: once the handle is writable or failed, the outcome.
    State FinishConnect();
    // Connected: as many bytes as the system takes now; a broken connection becomes Closed.
    std::size_t Write(std::span<const std::uint8_t> bytes);
    // Connected: appends at most `max` bytes. Closed when the peer ended the connection or it broke.
    ReadResult Read(Bytes& out, std::size_t max);
    void Close();

  private:
    NetHandle handle_ = kNoNetHandle;
    State state_ = State::Closed;
    NetEndpoint peer_;
};

}  // namespace tessaly
