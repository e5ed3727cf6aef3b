#include "link/lnet.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>

#include "link/transport_core.h"
#include "protocol/codes.h"
#include "protocol/frame_layout.h"

Q_LOGGING_CATEGORY(lcNet, "tessaly.net")

namespace tessaly {

namespace {

// The frame length announced by byte 4, or 0 before it has arrived.
std::size_t AnnouncedSize(std::span<const std::uint8_t> bytes) {
    return bytes.size() > frame::kLengthAt ? bytes[frame::kLengthAt] + kFrameOverhead : 0;
}

std::span<const std::uint8_t> AsBytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// The bytes a log line shows: those before the announced end.
std::span<const std::uint8_t> LoggedPart(std::span<const std::uint8_t> bytes) {
    const std::size_t n = AnnouncedSize(bytes);
    return n > 0 && n < bytes.size() ? bytes.first(n) : bytes;
}
}  // namespace

QString DottedAddress(const Ipv4& a) {
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

QHostAddress HostAddressOf(const Ipv4& a) {
    return QHostAddress((quint32{a[0]} << 24) | (quint32{a[1]} << 16) | (quint32{a[2]} << 8) | a[3]);
}

std::vector<Bytes> FrameSplitter::Feed(std::span<const std::uint8_t> bytes) {
    std::vector<Bytes> frames;
    for (const std::uint8_t b : bytes) {
        if (pending_.empty() && b != kDle) continue;
        if (pending_.size() == 1 && b != kStx) continue;
        pending_.push_back(b);
        if (pending_.size() > frame::kLengthAt && pending_.size() == AnnouncedSize(pending_)) {
            frames.push_back(std::move(pending_));
            pending_.clear();
        }
    }
    return frames;
}

namespace {
quint32 SortKey(const Ipv4& a) {
    return (quint32{a[3]} << 24) | (quint32{a[2]} << 16) | (quint32{a[1]} << 8) | a[0];
}
}  // namespace

UnitAddressList::Change UnitAddressList::Add(const Ipv4& address) {
    if (std::find(entries_.begin(), entries_.end(), address) != entries_.end()) return Change::None;
    if (entries_.empty()) {
        entries_.push_back(address);
        return Change::First;
    }
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Ipv4& e) { return SortKey(e) >= SortKey(address); });
    entries_.insert(at, address);
    return Change::Inserted;
}

std::optional<Ipv4> UnitAddressList::Selected() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.front();
}

// --- NetPort ---

NetPort::NetPort(QObject* parent) : QObject(parent), udp_(new QUdpSocket(this)), tcp_(new QTcpSocket(this)) {
    // Any local address, a port the system picks: the unit answers to whatever sent the frame.
    if (!udp_->bind(QHostAddress::AnyIPv4, 0)) qCInfo(lcNet) << "UDP bind failed:" << udp_->errorString();
    connect(udp_, &QUdpSocket::readyRead, this, [this] {
        while (udp_->hasPendingDatagrams()) {
            const QNetworkDatagram d = udp_->receiveDatagram();
            IdUDPServerUDPRead(d.data(), d.senderAddress(),
                               static_cast<quint16>(std::max(d.senderPort(), 0)));
        }
    });
    connect(tcp_, &QTcpSocket::readyRead, this, [this] {
        while (tcp_->bytesAvailable() > 0) ClientSocketRead(tcp_->read(kTcpReadSize));
    });
    connect(tcp_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::ConnectingState) emit tcpConnecting();
        if (s == QAbstractSocket::ConnectedState) {
            ResetPairs();
            emit tcpConnected(tcp_->peerAddress().toString());
        }
        if (s == QAbstractSocket::UnconnectedState) ResetPairs();
    });
    // A refused or dropped connection is not reported: frames still go out as datagrams, and the
    // engine's time-out tells when the unit is gone.
    connect(tcp_, &QTcpSocket::errorOccurred, this,
            [](QAbstractSocket::SocketError e) { qCDebug(lcNet) << "TCP error" << e; });
}

NetPort::~NetPort() = default;

void NetPort::AimAt(const Ipv4& address) {
    target_ = address;
}

void NetPort::OpenTcp() {
    CloseTcp();
    tcp_->connectToHost(HostAddressOf(target_), kUnitTcpPort);
}

void NetPort::MoveTo(const Ipv4& address) {
    if (!engine_) {
        Reaim(address);
        return;
    }
    move_ = address;
    moveSent_ = false;
}

void NetPort::Reaim(const Ipv4& address) {
    move_.reset();
    moveSent_ = false;
    // What was written to the old connection leaves before it is closed.
    if (TcpConnected()) tcp_->flush();
    CloseTcp();
    AimAt(address);
    OpenTcp();
}

void NetPort::CloseTcp() {
    tcp_->abort();
    tcpFrames_.Reset();
    ResetPairs();
}

void NetPort::FindLocalAddress() {
    localAddress_.clear();
    broadcastAddress_.clear();
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            localAddress_ = e.ip().toString();
            if (!e.broadcast().isNull()) {
                broadcastAddress_ = e.broadcast().toString();
            } else {
                const quint32 a = e.ip().toIPv4Address();
                broadcastAddress_ = QHostAddress((a & 0xFFFFFF00u) | 0xFFu).toString();
            }
            return;
        }
    }
}

void NetPort::SendDiscovery() {
    static constexpr std::uint8_t kFrame[] = {0x10, 0x02, 0x00, 0x01, 0x01, 0x16, 0x10, 0x03, 0x17};
    udp_->writeDatagram(reinterpret_cast<const char*>(kFrame), sizeof kFrame, kDiscoveryGroup, kUnitUdpPort);
    if (!broadcastAddress_.isEmpty())
        udp_->writeDatagram(kDiscoveryText, sizeof kDiscoveryText, QHostAddress(broadcastAddress_),
                            kDiscoveryBroadcastPort);
}

quint16 NetPort::LocalUdpPort() const {
    return udp_->localPort();
}

bool NetPort::TcpConnected() const {
    return tcp_->state() == QAbstractSocket::ConnectedState;
}

void NetPort::SetEngine(LNet* engine) {
    // No answer to the address command can come any more.
    if (move_) Reaim(*move_);
    engine_ = engine;
    tcpFrames_.Reset();
    ResetPairs();
}

void NetPort::ResetPairs() {
    answers_ = {0, 0};
}

void NetPort::Log(std::string_view prefix, std::span<const std::uint8_t> bytes) {
    if (log_) log_(FormatTrafficLine(prefix, bytes));
}

void NetPort::NetWrite(std::uint64_t engine, const Bytes& frame) {
    // A write still on its way when its engine closed is dropped: nothing is sent after Close.
    if (!engine_ || engine_->Id() != engine) return;
    // The address command went out unanswered: this copy, or what follows, goes to the new address.
    if (move_ && moveSent_) Reaim(*move_);
    {
        std::lock_guard lock(lastMutex_);
        lastNetFrame_ = frame;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
    udp_->writeDatagram(bytes, HostAddressOf(target_), kUnitUdpPort);
    // Out now rather than at the next pass of the event loop: the unit's answer is awaited.
    if (TcpConnected() && tcp_->write(bytes) > 0) tcp_->flush();
    if (netLog_) Log("NET W ", frame);
    if (move_ && frame.size() > frame::kCodeAt && frame[frame::kCodeAt] == code::kSetAddress)
        moveSent_ = true;
}

Bytes NetPort::LastNetFrame() const {
    std::lock_guard lock(lastMutex_);
    return lastNetFrame_;
}

void NetPort::IdUDPServerUDPRead(const QByteArray& datagram, const QHostAddress& from, quint16 port) {
    const auto bytes = AsBytes(datagram);
    Log(kUdpReadPrefix, LoggedPart(bytes));
    if (!engine_) {
        emit unitAnswered(from);
        return;
    }
    // Only the unit talks to the engine.
    bool isIpv4 = false;
    const quint32 sender = from.toIPv4Address(&isIpv4);
    if (!isIpv4 || sender != HostAddressOf(target_).toIPv4Address() || port != kUnitUdpPort) return;
    if (bytes.size() < kFrameOverhead || bytes.size() != AnnouncedSize(bytes)) return;
    if (bytes[0] != kDle || bytes[1] != kStx) return;
    PassOn(kUdp, Bytes(bytes.begin(), bytes.end()));
}

void NetPort::ClientSocketRead(const QByteArray& read) {
    const auto bytes = AsBytes(read);
    if (netLog_ && engine_) Log("NET R ", LoggedPart(bytes));
    if (!engine_) return;
    // A short read that continues a frame begun in an earlier read belongs to it.
    if (static_cast<qint64>(bytes.size()) > kShortTcpRead || tcpFrames_.Partial()) {
        for (const Bytes& frame : tcpFrames_.Feed(bytes)) PassOn(kTcp, frame);
        return;
    }
    const Bytes last = LastNetFrame();
    if (last.empty() || !TcpConnected()) return;
    tcp_->write(reinterpret_cast<const char*>(last.data()), static_cast<qint64>(last.size()));
    if (netLog_) Log("NET RW ", last);
}

// The unit answers the datagram and the stream copy of each frame: the first answer of a pair
// goes on, its twin on the other channel is dropped. A channel that lost an answer only lags
// behind and its answers are dropped from then on while the other channel carries the link.
void NetPort::PassOn(Channel channel, const Bytes& frame) {
    const Channel other = channel == kUdp ? kTcp : kUdp;
    answers_[channel] += 1;
    if (answers_[channel] <= answers_[other]) return;
    if (engine_) engine_->OnData(frame);
    // The unit has answered the address command at its old address and now moves.
    if (move_ && moveSent_) Reaim(*move_);
}

// --- LNet ---

struct LNet::Inbox {
    Inbox() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Inbox() {
        if (fd >= 0) ::close(fd);
    }
    std::mutex mutex;  // guards bytes
    Bytes bytes;
    const int fd;
};

namespace {

// The worker's view of the network: received blocks from the inbox, writes handed to the sockets
// on the owner's thread. Queued calls to one object run in the order they were made, so frames
// leave in the order the worker wrote them.
class NetDevice final : public LinkDevice {
  public:
    NetDevice(NetPort& port, std::uint64_t engine, std::shared_ptr<std::mutex> guard, int fd, Bytes* bytes)
        : port_(port), engine_(engine), keep_(std::move(guard)), fd_(fd), bytes_(bytes) {}

    int InputFd() const override { return fd_; }
    ReadStatus ReadAvailable(Bytes& out) override {
        std::uint64_t n;
        while (::read(fd_, &n, sizeof n) > 0) {
        }
        std::lock_guard lock(*keep_);
        out.insert(out.end(), bytes_->begin(), bytes_->end());
        bytes_->clear();
        return ReadStatus::Ok;
    }
    void Write(std::span<const std::uint8_t> bytes) override {
        QMetaObject::invokeMethod(
            &port_,
            [port = &port_, engine = engine_, frame = Bytes(bytes.begin(), bytes.end())] {
                port->NetWrite(engine, frame);
            },
            Qt::QueuedConnection);
    }
    void Purge() override {
        std::lock_guard lock(*keep_);
        bytes_->clear();
    }

  private:
    NetPort& port_;
    const std::uint64_t engine_;
    std::shared_ptr<std::mutex> keep_;
    const int fd_;
    Bytes* bytes_;
};

}  // namespace

LNet::LNet(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId, NetPort& port)
    : WorkerEngine(LinkKind::Network, ownerContext, owner, deviceId),
      port_(port),
      inbox_(std::make_shared<Inbox>()) {}

LNet::~LNet() {
    Close();
}

bool LNet::Open() {
    if (Used() || inbox_->fd < 0) return false;
    // The device shares the inbox: a worker that outlives its engine still finds it.
    std::shared_ptr<std::mutex> guard(inbox_, &inbox_->mutex);
    return StartOn(std::make_unique<NetDevice>(port_, Id(), std::move(guard), inbox_->fd, &inbox_->bytes));
}

void LNet::OnData(std::span<const std::uint8_t> bytes) {
    if (!IsOpen()) return;
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->bytes.insert(inbox_->bytes.end(), bytes.begin(), bytes.end());
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(inbox_->fd, &one, sizeof one);
}

LNetProc::LNetProc(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId, NetPort& port)
    : LNet(ownerContext, owner, deviceId, port) {}

}  // namespace tessaly
