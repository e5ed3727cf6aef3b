#pragma once
// The simulated unit on its links: a pseudo-terminal (the serial port), a TCP server and a UDP
// socket, all answering from one shared unit. Runs in the thread that owns it (its event loop).

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/sim_unit.h"

class QTcpServer;
class QUdpSocket;

namespace tessaly::sim {

inline constexpr quint16 kDefaultTcpPort = 9761;
inline constexpr quint16 kDefaultUdpPort = 39030;
inline constexpr int kEndpointOff = -1;
inline constexpr quint16 kDiscoveryTextPort = 30303;
inline const QHostAddress kDiscoveryGroupAddress{QStringLiteral("239.254.50.123")};

struct SimEndpoints {
    bool pty = false;
    int tcpPort = kEndpointOff;  // kEndpointOff: no TCP; 0: any free port
    int udpPort = kEndpointOff;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    // Also answer the discovery frame to the group on the UDP port and the discovery text on
    // kDiscoveryTextPort. Listens on every address: only for a private network namespace.
    bool discovery = false;
};

// The unit behind a lock, so a test or the editor can look at it while the links run elsewhere.
class SharedUnit {
  public:
    struct Outcome {
        std::optional<Bytes> reply;
        int delayMs = 0;
        int baud = 0;
    };

    Outcome Handle(std::span<const std::uint8_t> frame);
    // The line's quiet time from the last byte of a reply to the first byte of the next request,
    // in microseconds, as the unit's end of a stream link sees it.
    void NoteTurnaround(int us);
    std::vector<int> TakeTurnarounds();
    SimState Snapshot() const;
    SimFaults Faults() const;
    void SetFaults(const SimFaults& faults);
    template <class F>
    auto Edit(F&& f) {
        std::lock_guard lock(mutex_);
        return f(unit_);
    }

  private:
    static constexpr std::size_t kTurnaroundsKept = 1 << 16;
    mutable std::mutex mutex_;  // guards unit_ and turnarounds_
    SimUnit unit_;
    std::vector<int> turnarounds_;
};

class PtyPort;

class SimServer : public QObject {
    Q_OBJECT
  public:
    explicit SimServer(SharedUnit& unit, QObject* parent = nullptr);
    ~SimServer() override;

    bool Start(const SimEndpoints& endpoints, QString* error);
    QString PtyPath() const;
    quint16 TcpPort() const;
    quint16 UdpPort() const;

  private:
    void AcceptTcp();
    void ReadUdp();
    bool StartDiscovery(const SimEndpoints& endpoints, QString* error);
    void ReadDiscovery(QUdpSocket* socket);
    // Before the reply to a frame of code 184 leaves, the unit listens at its new address too;
    // after the reply has gone out, its network sockets move there.
    void Answering(const Bytes& frame);
    void Answered(const Bytes& frame);
    QTcpServer* ListenerAt(const QHostAddress& to);
    void MoveTo(const QHostAddress& to);

    SharedUnit& unit_;
    PtyPort* pty_ = nullptr;
    QTcpServer* tcp_ = nullptr;
    QTcpServer* nextListener_ = nullptr;  // at the address a code 184 frame gave, until the move
    QUdpSocket* udp_ = nullptr;
    QUdpSocket* groupListener_ = nullptr;
    QUdpSocket* textListener_ = nullptr;
    QHostAddress address_;                       // where the TCP and UDP sockets are bound
    bool shareUdp_ = false;                      // the UDP port is shared with discovery listeners
    std::vector<QPointer<QTcpSocket>> clients_;  // connections accepted at address_
};

}  // namespace tessaly::sim
