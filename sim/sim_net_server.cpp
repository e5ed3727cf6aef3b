#include "sim/sim_net_server.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <cmath>

#include "link/net_host_address.h"
#include "sim/sim_runner.h"
#include "sim/stream_session.h"

Q_DECLARE_LOGGING_CATEGORY(lcSim)

namespace tessaly::sim {

SimNetServer::SimNetServer(SharedUnit& unit, QObject* parent) : SimServer(unit, parent) {}

SimNetServer::~SimNetServer() = default;

bool SimNetServer::Start(const SimEndpoints& ep, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!StartPty(ep, error)) return false;
    const QHostAddress at = HostAddressOf(ep.address);
    address_ = at;
    shareUdp_ = ep.discovery;
    if (ep.tcpPort != kEndpointOff) {
        tcp_ = new QTcpServer(this);
        if (!tcp_->listen(at, static_cast<quint16>(ep.tcpPort)))
            return fail(
                QStringLiteral("TCP %1:%2: %3").arg(at.toString()).arg(ep.tcpPort).arg(tcp_->errorString()));
        connect(tcp_, &QTcpServer::newConnection, this, &SimNetServer::AcceptTcp);
        qCInfo(lcSim) << "TCP on" << at.toString() << tcp_->serverPort();
    }
    if (ep.udpPort != kEndpointOff) {
        udp_ = new QUdpSocket(this);
        // Units answering discovery share their port with the listener on every address.
        const auto shared = ep.discovery ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                         : QAbstractSocket::DefaultForPlatform;
        if (!udp_->bind(at, static_cast<quint16>(ep.udpPort), shared))
            return fail(
                QStringLiteral("UDP %1:%2: %3").arg(at.toString()).arg(ep.udpPort).arg(udp_->errorString()));
        connect(udp_, &QUdpSocket::readyRead, this, &SimNetServer::ReadUdp);
        qCInfo(lcSim) << "UDP on" << at.toString() << udp_->localPort();
        if (ep.discovery && !StartDiscovery(error)) return false;
    }
    return true;
}

// Several units may share one host (one address each): the listeners share their ports.
bool SimNetServer::StartDiscovery(QString* error) {
    const auto mode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    groupListener_ = new QUdpSocket(this);
    textListener_ = new QUdpSocket(this);
    if (!groupListener_->bind(QHostAddress::AnyIPv4, udp_->localPort(), mode) ||
        !groupListener_->joinMulticastGroup(HostAddressOf(kDiscoveryGroupAddress)) ||
        !textListener_->bind(QHostAddress::AnyIPv4, kDiscoveryTextPort, mode)) {
        if (error)
            *error = QStringLiteral("discovery listeners: %1 %2")
                         .arg(groupListener_->errorString(), textListener_->errorString());
        return false;
    }
    for (QUdpSocket* socket : {groupListener_, textListener_})
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { ReadDiscovery(socket); });
    qCInfo(lcSim) << "discovery answered from" << address_.toString();
    return true;
}

// The answer comes from the unit's own address and port; only its sender address matters.
void SimNetServer::ReadDiscovery(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram dgram = socket->receiveDatagram();
        const std::string_view answer = unit::kIdentityText;
        udp_->writeDatagram(QByteArray(answer.data(), static_cast<qsizetype>(answer.size())),
                            dgram.senderAddress(), static_cast<quint16>(dgram.senderPort()));
    }
}

quint16 SimNetServer::TcpPort() const {
    return tcp_ ? tcp_->serverPort() : 0;
}
quint16 SimNetServer::UdpPort() const {
    return udp_ ? udp_->localPort() : 0;
}

void SimNetServer::AcceptTcp() {
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        qCDebug(lcSim) << "TCP client" << socket->peerAddress().toString() << socket->peerPort();
        // The connection outlives a listener given up by a move; it ends with the move instead.
        socket->setParent(this);
        std::erase_if(clients_, [](const QPointer<QTcpSocket>& c) { return c.isNull(); });
        clients_.emplace_back(socket);
        auto* session = new StreamSession(
            unit_,
            [socket](const std::uint8_t* d, std::size_t n) {
                if (socket->write(reinterpret_cast<const char*>(d), static_cast<qint64>(n)) > 0)
                    socket->flush();
            },
            [this](const Bytes& frame) { Answering(frame); }, [this](const Bytes& frame) { Answered(frame); },
            socket);
        connect(socket, &QTcpSocket::readyRead, session,
                [socket, session] { session->Feed(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// A datagram carries whole frames and its reply goes back as one datagram to the sender; with
// pacing on, the reply waits for the wire time of all its bytes.
void SimNetServer::ReadUdp() {
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram dgram = udp_->receiveDatagram();
        const QByteArray data = dgram.data();
        FrameAssembler assembler;
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
        for (const Bytes& frame : assembler.Feed({p, static_cast<std::size_t>(data.size())})) {
            SharedUnit::Outcome out = unit_.Handle(frame);
            if (!out.reply) continue;
            Answering(frame);
            const double wireMs =
                out.baud > 0 ? kBitsPerByte * 1000.0 * static_cast<double>(out.reply->size()) / out.baud : 0;
            QByteArray reply(reinterpret_cast<const char*>(out.reply->data()),
                             static_cast<qsizetype>(out.reply->size()));
            // The stream's answer to the same frame stays whole.
            if (unit_.Faults().corruptDatagrams && !reply.isEmpty())
                reply.back() = static_cast<char>(reply.back() ^ 0x5A);
            auto send = [this, udp = udp_, reply, frame, to = dgram.senderAddress(),
                         port = dgram.senderPort()] {
                udp->writeDatagram(reply, to, port);
                Answered(frame);
            };
            const int waitMs = out.delayMs + static_cast<int>(std::ceil(wireMs));
            if (waitMs > 0)
                QTimer::singleShot(waitMs, Qt::PreciseTimer, udp_, std::move(send));
            else
                send();
        }
    }
}

QTcpServer* SimNetServer::ListenerAt(const QHostAddress& to) {
    if (nextListener_ && nextListener_->serverAddress() == to) return nextListener_;
    delete nextListener_;
    nextListener_ = new QTcpServer(this);
    if (!nextListener_->listen(to, tcp_->serverPort())) {
        qCWarning(lcSim) << "cannot move to" << to.toString() << nextListener_->errorString();
        delete nextListener_;
        nextListener_ = nullptr;
    }
    return nextListener_;
}

void SimNetServer::Answering(const Bytes& frame) {
    const std::optional<Ipv4> to = NewAddressIn(frame);
    if (to && tcp_ && HostAddressOf(*to) != address_) ListenerAt(HostAddressOf(*to));
}

void SimNetServer::Answered(const Bytes& frame) {
    if (const std::optional<Ipv4> to = NewAddressIn(frame)) MoveTo(HostAddressOf(*to));
}

// The unit's own sockets follow its new address: a listener there first (opened before the answer
// left, so a client that heard the answer finds it), then the datagram socket; connections to the
// old address end, their answers written first. An address this host does not have keeps the unit
// where it was.
void SimNetServer::MoveTo(const QHostAddress& to) {
    if (to == address_ || (!tcp_ && !udp_)) return;
    QTcpServer* listener = nullptr;
    if (tcp_) {
        listener = ListenerAt(to);
        nextListener_ = nullptr;
        if (!listener) return;
    }
    if (udp_) {
        const quint16 port = udp_->localPort();
        const auto mode = shareUdp_ ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                    : QAbstractSocket::DefaultForPlatform;
        udp_->close();
        if (!udp_->bind(to, port, mode)) {
            qCWarning(lcSim) << "cannot move UDP to" << to.toString() << udp_->errorString();
            udp_->bind(address_, port, mode);
            delete listener;
            return;
        }
    }
    for (const QPointer<QTcpSocket>& c : clients_)
        if (c) c->disconnectFromHost();
    clients_.clear();
    qCInfo(lcSim) << "moved from" << address_.toString() << "to" << to.toString();
    address_ = to;
    if (listener) {
        tcp_->close();
        tcp_->deleteLater();
        tcp_ = listener;
        connect(tcp_, &QTcpServer::newConnection, this, &SimNetServer::AcceptTcp);
        // A client that heard the answer may have connected already.
        AcceptTcp();
    }
}

// A runner's unit is on every link it has, unless the runner was made for the serial port only.
SimRunner::SimRunner() : makeServer_([](SharedUnit& unit) -> SimServer* { return new SimNetServer(unit); }) {}

}  // namespace tessaly::sim
