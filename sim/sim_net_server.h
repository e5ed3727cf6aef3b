#pragma once
// The simulated unit on the network as well: a TCP server and a UDP socket at its address, the
// discovery listeners when asked, and its sockets following the address a code 184 frame gives it.

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <vector>

#include "sim/sim_server.h"

class QTcpServer;
class QUdpSocket;

namespace tessaly::sim {

class SimNetServer final : public SimServer {
  public:
    explicit SimNetServer(SharedUnit& unit, QObject* parent = nullptr);
    ~SimNetServer() override;

    bool Start(const SimEndpoints& endpoints, QString* error) override;
    quint16 TcpPort() const override;
    quint16 UdpPort() const override;

  protected:
    // Before the reply to a frame of code 184 leaves, the unit listens at its new address too;
    // after the reply has gone out, its network sockets move there.
    void Answering(const Bytes& frame) override;
    void Answered(const Bytes& frame) override;

  private:
    void AcceptTcp();
    void ReadUdp();
    bool StartDiscovery(QString* error);
    void ReadDiscovery(QUdpSocket* socket);
    QTcpServer* ListenerAt(const QHostAddress& to);
    void MoveTo(const QHostAddress& to);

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
