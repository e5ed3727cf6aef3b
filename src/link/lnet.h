#pragma once
// The network link. NetPort holds the editor's two sockets for the whole run, on the owner's
// thread: a UDP socket and a TCP client, both aimed at the unit address. LNet is the engine whose
// worker writes through NetPort and is fed the unit's answers by it; LNetProc is the engine the
// main window talks to.
//
// Every frame goes out twice, as a datagram and on the TCP stream, and the unit answers each copy.
// NetPort splits both channels into whole frames of their own (a datagram must never land in the
// middle of a frame arriving on the stream) and passes on one answer of each pair, so the second
// copy cannot be taken for the answer to the next command.

#include <QHostAddress>
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/frame.h"
#include "link/link_engine.h"
#include "link/link_owner.h"

class QTcpSocket;
class QUdpSocket;

namespace tessaly {

inline constexpr quint16 kUnitTcpPort = 9761;
inline constexpr quint16 kUnitUdpPort = 39030;
inline constexpr qint64 kTcpReadSize = 100;
// A TCP read this short is a stray fragment: the last frame goes out again instead.
inline constexpr qint64 kShortTcpRead = 5;
// Traffic-log lines of datagrams from the network; the log keeps them even while it is closed.
inline constexpr char kUdpReadPrefix[] = "UDP R ";

using Ipv4 = std::array<std::uint8_t, 4>;

QString DottedAddress(const Ipv4& a);
QHostAddress HostAddressOf(const Ipv4& a);

class LNet;

inline constexpr quint16 kDiscoveryBroadcastPort = 30303;
inline const QHostAddress kDiscoveryGroup{QStringLiteral("239.254.50.123")};
inline constexpr char kDiscoveryText[] = "Discovery: Who is out there?";  // sent with its zero byte

// The units that answered discovery, in the order the address list shows them.
class UnitAddressList {
  public:
    enum class Change { None, First, Inserted };
    // The first answer is appended and selected; a later new one is inserted before the first
    // entry that does not sort below it, and the first entry is selected. Addresses sort as the
    // number whose most significant byte is their last octet.
    Change Add(const Ipv4& address);
    void Clear() { entries_.clear(); }
    const std::vector<Ipv4>& Entries() const { return entries_; }
    // The selected entry: the first one, once there is any.
    std::optional<Ipv4> Selected() const;

  private:
    std::vector<Ipv4> entries_;
};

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

class NetPort : public QObject {
    Q_OBJECT
  public:
    explicit NetPort(QObject* parent = nullptr);
    ~NetPort() override;

    // Aims the datagrams and the TCP client at `address` (ports unchanged); an open TCP
    // connection stays where it is until it is opened again.
    void AimAt(const Ipv4& address);
    Ipv4 Target() const { return target_; }
    // The port the unit's datagrams come back to.
    quint16 LocalUdpPort() const;
    void OpenTcp();
    void CloseTcp();
    bool TcpConnected() const;
    // The unit is told a new address: both sockets are aimed there and the TCP connection is
    // opened there. Without a network engine at once; with one, only once the address command has
    // gone out to the old address and the unit has answered it there, since the unit moves only
    // after answering. Should the answer not come, the next write (the command again) goes to
    // the new address.
    void MoveTo(const Ipv4& address);
    bool MovePending() const { return move_.has_value(); }

    // The PC's own address and the subnet's broadcast address: the first IPv4 address of an
    // interface that is up and not loopback, and that interface's broadcast address (or the
    // address with its last octet 255). Empty when there is none.
    void FindLocalAddress();
    const QString& LocalAddress() const { return localAddress_; }
    const QString& BroadcastAddress() const { return broadcastAddress_; }
    // The discovery frame to the group, the discovery text to the broadcast address.
    void SendDiscovery();

    // The engine that receives the unit's answers; null while none is open.
    void SetEngine(LNet* engine);
    // Where the traffic-log lines go, and whether NET lines are wanted (UDP lines always are).
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    void SetNetLog(bool on) { netLog_ = on; }

    // Owner thread: one frame of `engine` on both sockets; kept as the last frame for a resend.
    void NetWrite(std::uint64_t engine, const Bytes& frame);
    Bytes LastNetFrame() const;

    // The socket events, public so that a fake socket can drive them: a datagram from `from`, and
    // one TCP read of at most kTcpReadSize bytes.
    void IdUDPServerUDPRead(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    void ClientSocketRead(const QByteArray& bytes);

  signals:
    void tcpConnecting();
    void tcpConnected(const QString& address);
    // A datagram arrived while no engine was open: its sender may be a unit answering discovery.
    void unitAnswered(const QHostAddress& from);

  private:
    enum Channel { kUdp = 0, kTcp = 1 };
    void PassOn(Channel channel, const Bytes& frame);
    void ResetPairs();
    void Reaim(const Ipv4& address);
    void Log(std::string_view prefix, std::span<const std::uint8_t> bytes);

    QUdpSocket* udp_;
    QTcpSocket* tcp_;
    Ipv4 target_{0, 0, 0, 0};
    std::optional<Ipv4> move_;  // where MoveTo goes once the address command is answered
    bool moveSent_ = false;     // the address command has gone out to the old address
    QString localAddress_;
    QString broadcastAddress_;
    LNet* engine_ = nullptr;
    std::function<void(const std::string&)> log_;
    bool netLog_ = true;
    FrameSplitter tcpFrames_;
    std::array<std::uint64_t, 2> answers_{0, 0};  // whole frames per channel since the pairs reset
    mutable std::mutex lastMutex_;                // the resend never reads a half-written copy
    Bytes lastNetFrame_;
};

class LNet : public WorkerEngine {
  public:
    ~LNet() override;
    // Starts the worker; false when it was opened before or the thread cannot start.
    virtual bool Open();
    // Owner thread: one block of received bytes for the worker; blocks queue, none is overwritten.
    void OnData(std::span<const std::uint8_t> bytes);

  protected:
    LNet(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId, NetPort& port);

  private:
    struct Inbox;
    NetPort& port_;
    std::shared_ptr<Inbox> inbox_;
};

// The network engine the main window talks to: queue, merge and poll come with WorkerEngine.
class LNetProc : public LNet {
  public:
    LNetProc(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId, NetPort& port);
};

}  // namespace tessaly
