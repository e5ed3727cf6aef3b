#pragma once
// The network link. NetPort is the owner's side of it for the whole run: the address list's
// discovery, the PC's own address, and the sockets' data path (NetChannels) while no engine is
// open, driven by socket notifiers on the owner's thread. LNetProc is the engine the main window
// talks to: from Open until Close its worker drives the data path itself, through the driver LNet.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/frame.h"
#include "link/link_engine.h"
#include "link/link_owner.h"
#include "link/net_channels.h"

class QSocketNotifier;

namespace tessaly {

QString DottedAddress(const Ipv4& a);
// Four decimal octets 0-255 separated by dots, nothing else; none otherwise.
std::optional<Ipv4> ParseDottedAddress(const QString& text);

inline constexpr quint16 kDiscoveryBroadcastPort = 30303;
inline constexpr Ipv4 kDiscoveryGroup{239, 254, 50, 123};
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

class NetPort : public QObject {
    Q_OBJECT
  public:
    explicit NetPort(QObject* parent = nullptr);
    ~NetPort() override;

    // Aims the datagrams and the TCP client at `address` (ports unchanged); an open TCP
    // connection stays where it is until it is opened again.
    void AimAt(const Ipv4& address) { channels_->AimAt(address); }
    Ipv4 Target() const { return channels_->Target(); }
    // The port the unit's datagrams come back to.
    quint16 LocalUdpPort() const { return channels_->LocalUdpPort(); }
    void OpenTcp();
    void CloseTcp();
    bool TcpConnected() const { return channels_->TcpConnected(); }
    // See NetChannels::MoveTo.
    void MoveTo(const Ipv4& address);
    bool MovePending() const { return channels_->MovePending(); }

    // The PC's own address and the subnet's broadcast address: the first IPv4 address of an
    // interface that is up and not loopback, and that interface's broadcast address (or the
    // address with its last octet 255). Empty when there is none. Lives in a file of its own with
    // the interface list, which only the editor's address scan needs.
    void FindLocalAddress();
    const QString& LocalAddress() const { return localAddress_; }
    QString BroadcastAddress() const { return broadcast_ ? DottedAddress(*broadcast_) : QString(); }
    // The discovery frame to the group, the discovery text to the broadcast address.
    void SendDiscovery();

    // Where the traffic-log lines made on the owner's thread go (an engine's worker sends its own
    // through the engine), and whether NET lines are wanted (UDP lines always are).
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    void SetNetLog(bool on) { channels_->SetNetLog(on); }

    Bytes LastNetFrame() const { return channels_->LastNetFrame(); }

    // The socket events, public so that a test can hand in what no socket could: a datagram from
    // `from`, and one TCP read of at most kTcpReadSize bytes.
    void IdUDPServerUDPRead(const QByteArray& datagram, const Ipv4& from, quint16 port);
    void ClientSocketRead(const QByteArray& bytes);

    // The network engine's: it takes the data path for its worker on Open and gives it back on
    // Close; the sockets are left to the worker meanwhile.
    std::shared_ptr<NetChannels> Attach(std::uint64_t engine);
    void Detach(std::uint64_t engine);

  signals:
    void tcpConnecting();
    void tcpConnected(const QString& address);
    // A datagram arrived while no engine was open: its sender may be a unit answering discovery.
    void unitAnswered(const Ipv4& from);

  protected:
    void customEvent(QEvent* event) override;

  private:
    // Passes on what the data path noted for the owner's thread, then watches the sockets as they
    // now are.
    void Flush();
    void Watch();
    void Serve(const NetChannels::Ready& ready);
    void DropTcpNotifiers();

    const std::shared_ptr<NetChannels> channels_;
    // Children of this object: the sockets' descriptors stay open until the children are gone.
    QSocketNotifier* udpRead_ = nullptr;
    QSocketNotifier* tcpRead_ = nullptr;
    QSocketNotifier* tcpWrite_ = nullptr;
    std::uint64_t watchedTcp_ = 0;  // the TCP connection the notifiers were made for
    QString localAddress_;
    std::optional<Ipv4> broadcast_;
    std::function<void(const std::string&)> log_;
};

// The network engine the main window talks to: queue, merge and poll come with WorkerEngine; its
// worker's device is the driver `LNet` (in lnet.cpp) on the port's data path.
class LNetProc final : public WorkerEngine {
  public:
    LNetProc(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId, NetPort& port);
    ~LNetProc() override;
    // Starts the worker on the port's data path; false when it was opened before or the thread
    // cannot start.
    bool Open();
    void Close() override;

  private:
    NetPort& port_;
};

}  // namespace tessaly
