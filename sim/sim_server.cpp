#include "sim/sim_server.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <cmath>

#include "protocol/codes.h"
#include "protocol/frame_layout.h"
#include "sim/frame_assembler.h"
#include "sim/pty_port.h"
#include "sim/reply_pacer.h"

Q_LOGGING_CATEGORY(lcSim, "tessaly.sim")

namespace tessaly::sim {

SharedUnit::Outcome SharedUnit::Handle(std::span<const std::uint8_t> frame) {
    std::lock_guard lock(mutex_);
    return {unit_.HandleFrame(frame), unit_.Faults().replyDelayMs, unit_.Faults().paceBaud};
}

void SharedUnit::NoteTurnaround(int us) {
    std::lock_guard lock(mutex_);
    if (turnarounds_.size() < kTurnaroundsKept) turnarounds_.push_back(us);
}

std::vector<int> SharedUnit::TakeTurnarounds() {
    std::lock_guard lock(mutex_);
    return std::exchange(turnarounds_, {});
}

SimState SharedUnit::Snapshot() const {
    std::lock_guard lock(mutex_);
    return unit_.State();
}

SimFaults SharedUnit::Faults() const {
    std::lock_guard lock(mutex_);
    return unit_.Faults();
}

void SharedUnit::SetFaults(const SimFaults& faults) {
    std::lock_guard lock(mutex_);
    unit_.SetFaults(faults);
}

namespace {
constexpr int kIdleCheckMs = 1;

// The address a frame of code 184 gives the unit, if it is one.
std::optional<QHostAddress> NewAddressIn(std::span<const std::uint8_t> frame) {
    constexpr std::size_t kOctets = 4;
    if (frame.size() < frame::kPayloadAt + kOctets || frame[frame::kCodeAt] != code::kSetAddress)
        return std::nullopt;
    const auto* a = frame.data() + frame::kPayloadAt;
    return QHostAddress((quint32{a[0]} << 24) | (quint32{a[1]} << 16) | (quint32{a[2]} << 8) | a[3]);
}
}  // namespace

// One byte stream (the pseudo-terminal or a TCP connection): its own assembly and reply queue.
class StreamSession : public QObject {
  public:
    // For a frame that moves the unit, `answering` runs before its reply is sent and `answered`
    // once the reply has been written.
    StreamSession(SharedUnit& unit, ReplyPacer::Sink sink, std::function<void(const Bytes&)> answering,
                  std::function<void(const Bytes&)> answered, QObject* parent)
        : QObject(parent),
          unit_(unit),
          pacer_(new ReplyPacer(std::move(sink), this)),
          answering_(std::move(answering)),
          answered_(std::move(answered)) {}

    void Feed(const QByteArray& bytes) {
        if (const qint64 quiet = pacer_->TakeQuietUs(); quiet >= 0)
            unit_.NoteTurnaround(static_cast<int>(quiet));
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        for (const Bytes& frame : assembler_.Feed({p, static_cast<std::size_t>(bytes.size())})) {
            SharedUnit::Outcome out = unit_.Handle(frame);
            if (!out.reply) continue;
            const bool moves = NewAddressIn(frame).has_value();
            if (moves && answering_) answering_(frame);
            pacer_->Send(std::move(*out.reply), out.delayMs, out.baud, frame.size());
            if (moves && answered_) AfterReplies([this, frame] { answered_(frame); });
        }
    }

  private:
    void AfterReplies(std::function<void()> then) {
        if (pacer_->Idle()) {
            then();
            return;
        }
        QTimer::singleShot(kIdleCheckMs, this,
                           [this, then = std::move(then)]() mutable { AfterReplies(std::move(then)); });
    }

    SharedUnit& unit_;
    FrameAssembler assembler_;
    ReplyPacer* pacer_;
    std::function<void(const Bytes&)> answering_;
    std::function<void(const Bytes&)> answered_;
};

SimServer::SimServer(SharedUnit& unit, QObject* parent) : QObject(parent), unit_(unit) {}

SimServer::~SimServer() = default;

bool SimServer::Start(const SimEndpoints& ep, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (ep.pty) {
        pty_ = new PtyPort(this);
        QString why;
        if (!pty_->Open(&why)) return fail(QStringLiteral("pseudo-terminal: %1").arg(why));
        auto* session = new StreamSession(
            unit_, [pty = pty_](const std::uint8_t* d, std::size_t n) { pty->Write(d, n); },
            [this](const Bytes& frame) { Answering(frame); }, [this](const Bytes& frame) { Answered(frame); },
            pty_);
        connect(pty_, &PtyPort::Received, session, &StreamSession::Feed);
        qCInfo(lcSim) << "serial on" << pty_->SlavePath();
    }
    address_ = ep.address;
    shareUdp_ = ep.discovery;
    if (ep.tcpPort != kEndpointOff) {
        tcp_ = new QTcpServer(this);
        if (!tcp_->listen(ep.address, static_cast<quint16>(ep.tcpPort)))
            return fail(QStringLiteral("TCP %1:%2: %3")
                            .arg(ep.address.toString())
                            .arg(ep.tcpPort)
                            .arg(tcp_->errorString()));
        connect(tcp_, &QTcpServer::newConnection, this, &SimServer::AcceptTcp);
        qCInfo(lcSim) << "TCP on" << ep.address.toString() << tcp_->serverPort();
    }
    if (ep.udpPort != kEndpointOff) {
        udp_ = new QUdpSocket(this);
        // Units answering discovery share their port with the listener on every address.
        const auto shared = ep.discovery ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                         : QAbstractSocket::DefaultForPlatform;
        if (!udp_->bind(ep.address, static_cast<quint16>(ep.udpPort), shared))
            return fail(QStringLiteral("UDP %1:%2: %3")
                            .arg(ep.address.toString())
                            .arg(ep.udpPort)
                            .arg(udp_->errorString()));
        connect(udp_, &QUdpSocket::readyRead, this, &SimServer::ReadUdp);
        qCInfo(lcSim) << "UDP on" << ep.address.toString() << udp_->localPort();
        if (ep.discovery && !StartDiscovery(ep, error)) return false;
    }
    return true;
}

// Several units may share one host (one address each): the listeners share their ports.
bool SimServer::StartDiscovery(const SimEndpoints& ep, QString* error) {
    const auto mode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    groupListener_ = new QUdpSocket(this);
    textListener_ = new QUdpSocket(this);
    if (!groupListener_->bind(QHostAddress::AnyIPv4, udp_->localPort(), mode) ||
        !groupListener_->joinMulticastGroup(kDiscoveryGroupAddress) ||
        !textListener_->bind(QHostAddress::AnyIPv4, kDiscoveryTextPort, mode)) {
        if (error)
            *error = QStringLiteral("discovery listeners: %1 %2")
                         .arg(groupListener_->errorString(), textListener_->errorString());
        return false;
    }
    for (QUdpSocket* socket : {groupListener_, textListener_})
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { ReadDiscovery(socket); });
    qCInfo(lcSim) << "discovery answered from" << ep.address.toString();
    return true;
}

// The answer comes from the unit's own address and port; only its sender address matters.
void SimServer::ReadDiscovery(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram dgram = socket->receiveDatagram();
        const std::string_view answer = unit::kIdentityText;
        udp_->writeDatagram(QByteArray(answer.data(), static_cast<qsizetype>(answer.size())),
                            dgram.senderAddress(), static_cast<quint16>(dgram.senderPort()));
    }
}

QString SimServer::PtyPath() const {
    return pty_ ? pty_->SlavePath() : QString();
}
quint16 SimServer::TcpPort() const {
    return tcp_ ? tcp_->serverPort() : 0;
}
quint16 SimServer::UdpPort() const {
    return udp_ ? udp_->localPort() : 0;
}

void SimServer::AcceptTcp() {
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
void SimServer::ReadUdp() {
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
            const QByteArray reply(reinterpret_cast<const char*>(out.reply->data()),
                                   static_cast<qsizetype>(out.reply->size()));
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

QTcpServer* SimServer::ListenerAt(const QHostAddress& to) {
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

void SimServer::Answering(const Bytes& frame) {
    const std::optional<QHostAddress> to = NewAddressIn(frame);
    if (to && tcp_ && *to != address_) ListenerAt(*to);
}

void SimServer::Answered(const Bytes& frame) {
    if (const std::optional<QHostAddress> to = NewAddressIn(frame)) MoveTo(*to);
}

// The unit's own sockets follow its new address: a listener there first (opened before the answer
// left, so a client that heard the answer finds it), then the datagram socket; connections to the
// old address end, their answers written first. An address this host does not have keeps the unit
// where it was.
void SimServer::MoveTo(const QHostAddress& to) {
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
        connect(tcp_, &QTcpServer::newConnection, this, &SimServer::AcceptTcp);
        // A client that heard the answer may have connected already.
        AcceptTcp();
    }
}

}  // namespace tessaly::sim
