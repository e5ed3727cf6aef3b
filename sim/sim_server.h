#pragma once
// The simulated unit on its links, all answering from one shared unit; a server runs in the thread
// that owns it (its event loop). SimServer has the pseudo-terminal (the serial port) only;
// SimNetServer adds the TCP server and the UDP socket. They are apart so that a program that only
// needs the serial port (the command-line tool's --simulate) does not load the network library.

#include <QObject>
#include <QString>

#include "link/frame.h"
#include "link/ipv4.h"
#include "sim/shared_unit.h"

namespace tessaly::sim {

inline constexpr quint16 kDefaultTcpPort = 9761;
inline constexpr quint16 kDefaultUdpPort = 39030;
inline constexpr int kEndpointOff = -1;
inline constexpr quint16 kDiscoveryTextPort = 30303;
inline constexpr Ipv4 kDiscoveryGroupAddress{239, 254, 50, 123};
inline constexpr Ipv4 kLocalHost{127, 0, 0, 1};

struct SimEndpoints {
    bool pty = false;
    int tcpPort = kEndpointOff;  // kEndpointOff: no TCP; 0: any free port
    int udpPort = kEndpointOff;
    Ipv4 address = kLocalHost;
    // Also answer the discovery frame to the group on the UDP port and the discovery text on
    // kDiscoveryTextPort. Listens on every address: only for a private network namespace.
    bool discovery = false;

    bool Network() const { return tcpPort != kEndpointOff || udpPort != kEndpointOff; }
};

class PtyPort;

class SimServer : public QObject {
    Q_OBJECT
  public:
    explicit SimServer(SharedUnit& unit, QObject* parent = nullptr);
    ~SimServer() override;

    // Opens the pseudo-terminal when asked. Network endpoints are SimNetServer's: asked of this
    // server, they fail the start.
    virtual bool Start(const SimEndpoints& endpoints, QString* error);
    QString PtyPath() const;
    virtual quint16 TcpPort() const { return 0; }
    virtual quint16 UdpPort() const { return 0; }

  protected:
    // The pseudo-terminal, when the endpoints ask for it.
    bool StartPty(const SimEndpoints& endpoints, QString* error);
    // Around the reply to a frame of code 184 on any link: before it leaves, and once it has gone
    // out. The serial port has nothing to move; the network sockets do.
    virtual void Answering(const Bytes& frame) { (void)frame; }
    virtual void Answered(const Bytes& frame) { (void)frame; }

    SharedUnit& unit_;

  private:
    PtyPort* pty_ = nullptr;
};

}  // namespace tessaly::sim
