/*
 * Wraps the POSIX socket calls in two non-blocking IPv4 sockets whose handles a caller polls
 * itself. The datagram socket is made and bound in its constructor and then sends and receives
 * until destroyed. The TCP client starts connecting in its constructor; once its handle turns
 * writable, FinishConnect settles the outcome, and Read and Write act while the state is
 * Connected. A failure that ends the connection goes through Close, so a Closed state goes with an
 * empty handle. Nothing here locks, so callers must serialize their use of one object.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "link/net_socket.h"

namespace tessaly {

namespace {

int Fd(NetHandle h) {
    return static_cast<int>(h);
}

// Address and port are held in host order and swapped here: port 9761 (0x2621) goes out as bytes
// 26 21.
sockaddr_in AddressOf(const NetEndpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

NetEndpoint EndpointOf(const sockaddr_in& a) {
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

bool WouldBlock(int e) {
    return e == EAGAIN || e == EWOULDBLOCK;
}

}  // namespace

// --- UdpSocket ---

UdpSocket::UdpSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Port 0 lets the system choose; LocalPort asks it for the result.
    const sockaddr_in any = AddressOf({INADDR_ANY, 0});
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        ::close(fd);
        return;
    }
    // Stored after the bind has succeeded, so an open socket is also a bound one.
    handle_ = fd;
}

UdpSocket::~UdpSocket() {
    if (IsOpen()) ::close(Fd(handle_));
}

std::uint16_t UdpSocket::LocalPort() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (!IsOpen() || ::getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

void UdpSocket::SendTo(std::span<const std::uint8_t> bytes, const NetEndpoint& to) {
    if (!IsOpen()) return;
    const sockaddr_in a = AddressOf(to);
    while (::sendto(Fd(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0 &&
           errno == EINTR) {
    }
}

bool UdpSocket::Receive(Bytes& datagram, NetEndpoint& from) {
    if (!IsOpen()) return false;
    // The largest datagram there is: a longer one from a stranger must not be cut into a frame.
    static thread_local std::array<std::uint8_t, 65536> buffer;
    for (;;) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        const ssize_t got =
            ::recvfrom(Fd(handle_), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&a), &n);
        // Zero is a valid empty datagram here, not an end of stream as it is for TCP.
        if (got >= 0) {
            datagram.assign(buffer.begin(), buffer.begin() + got);
            from = EndpointOf(a);
            return true;
        }
        // Anything else was a pending error the call has now taken away; nothing more waits.
        if (errno != EINTR) return false;
    }
}

// --- TcpClient ---

TcpClient::TcpClient(const NetEndpoint& to) : peer_(to) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Kept before connecting, so that Close in the refused branch releases the descriptor.
    handle_ = fd;
    const sockaddr_in a = AddressOf(to);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        state_ = State::Connected;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // An interrupted connect carries on in the background, so it is awaited like one in
        // progress rather than called again.
        state_ = State::Connecting;
    } else {
        Close();
    }
}

TcpClient::~TcpClient() {
    Close();
}

void TcpClient::Close() {
    if (handle_ != kNoNetHandle) ::close(Fd(handle_));
    handle_ = kNoNetHandle;
    state_ = State::Closed;
}

TcpClient::State TcpClient::FinishConnect() {
    if (state_ != State::Connecting) return state_;
    int error = 0;
    socklen_t n = sizeof error;
    if (::getsockopt(Fd(handle_), SOL_SOCKET, SO_ERROR, &error, &n) != 0 || error != 0) {
        Close();
        return state_;
    }
    // No error yet need not mean connected: only a peer proves it.
    sockaddr_in a{};
    n = sizeof a;
    // On failure the state stays Connecting, and the caller can wait and ask again.
    if (::getpeername(Fd(handle_), reinterpret_cast<sockaddr*>(&a), &n) == 0) state_ = State::Connected;
    return state_;
}

// May return less than was given: if the system takes 200 of 300 bytes, the result is 200 and the
// caller keeps the last 100. After a break it returns what was taken before, so the state must be
// checked too.
std::size_t TcpClient::Write(std::span<const std::uint8_t> bytes) {
    if (state_ != State::Connected) return 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(Fd(handle_), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && WouldBlock(errno)) break;
        Close();
        break;
    }
    return done;
}

TcpClient::ReadResult TcpClient::Read(Bytes& out, std::size_t max) {
    if (state_ != State::Connected) return ReadResult::Closed;
    const std::size_t at = out.size();
    // Grown by the maximum, then cut to what came: 37 bytes read into an empty buffer with a
    // maximum of 100 leave 37.
    out.resize(at + max);
    for (;;) {
        const ssize_t n = ::recv(Fd(handle_), out.data() + at, max, 0);
        if (n > 0) {
            out.resize(at + static_cast<std::size_t>(n));
            return ReadResult::Data;
        }
        if (n < 0 && errno == EINTR) continue;
        out.resize(at);
        // The sign is tested first because a result of 0, the peer's orderly end, leaves errno
        // with an older value.
        if (n < 0 && WouldBlock(errno)) return ReadResult::Empty;
        Close();
        return ReadResult::Closed;
    }
}

}  // namespace tessaly
