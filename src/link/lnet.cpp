#include "link/lnet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>

Q_LOGGING_CATEGORY(lcNet, "tessaly.net")

namespace tessaly {

namespace {

std::span<const std::uint8_t> AsBytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

quint32 SortKey(const Ipv4& a) {
    return (quint32{a[3]} << 24) | (quint32{a[2]} << 16) | (quint32{a[1]} << 8) | a[0];
}

}  // namespace

QString DottedAddress(const Ipv4& a) {
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

std::optional<Ipv4> ParseDottedAddress(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    Ipv4 a{};
    for (std::size_t i = 0; i < a.size(); ++i) {
        const QString& part = parts[static_cast<qsizetype>(i)];
        const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
        // Digits only: toInt() alone would also take a sign and blanks around them.
        if (part.isEmpty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), digit))
            return std::nullopt;
        const int octet = part.toInt();
        if (octet > 255) return std::nullopt;
        a[i] = static_cast<std::uint8_t>(octet);
    }
    return a;
}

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

NetPort::NetPort(QObject* parent) : QObject(parent), channels_(std::make_shared<NetChannels>()) {
    // Events a worker notes reach this thread as a wake-up that carries no data: what it passes on
    // is taken from the data path under its lock, where thread sanitizers see the hand-over. The
    // data path may outlive this object (a worker that did not end in time keeps it), so the
    // wake-up is taken back first thing in the destructor.
    channels_->SetNotify([this] { QCoreApplication::postEvent(this, new QEvent(kFlushEvent)); });
    if (!channels_->UdpOpen()) qCInfo(lcNet) << "no UDP socket for the network link";
    Watch();
}

NetPort::~NetPort() {
    channels_->SetNotify(nullptr);
    channels_->CloseTcp();
}

void NetPort::OpenTcp() {
    channels_->OpenTcp();
    Flush();
}

void NetPort::CloseTcp() {
    channels_->CloseTcp();
    Flush();
}

void NetPort::MoveTo(const Ipv4& address) {
    channels_->MoveTo(address);
    Flush();
}

void NetPort::SendDiscovery() {
    static constexpr std::uint8_t kFrame[] = {0x10, 0x02, 0x00, 0x01, 0x01, 0x16, 0x10, 0x03, 0x17};
    channels_->SendDatagram(kFrame, {AddressValue(kDiscoveryGroup), kUnitUdpPort});
    if (broadcast_) {
        channels_->SendDatagram(
            {reinterpret_cast<const std::uint8_t*>(kDiscoveryText), sizeof kDiscoveryText},
            {AddressValue(*broadcast_), kDiscoveryBroadcastPort});
    }
}

void NetPort::IdUDPServerUDPRead(const QByteArray& datagram, const Ipv4& from, quint16 port) {
    channels_->IdUDPServerUDPRead(AsBytes(datagram), {AddressValue(from), port});
    Flush();
}

void NetPort::ClientSocketRead(const QByteArray& bytes) {
    channels_->ClientSocketRead(AsBytes(bytes));
    Flush();
}

std::shared_ptr<NetChannels> NetPort::Attach(std::uint64_t engine) {
    channels_->Attach(engine);
    Flush();
    return channels_;
}

void NetPort::Detach(std::uint64_t engine) {
    channels_->Detach(engine);
    Flush();
}

// Only the data path posts custom events to this object, so the event need not be read.
void NetPort::customEvent(QEvent*) {
    Flush();
}

void NetPort::Flush() {
    NetChannels::Notes notes = channels_->TakeNotes();
    if (log_) {
        for (const std::string& line : notes.lines) log_(line);
    }
    for (const NetChannels::Event& e : notes.events) {
        switch (e.kind) {
            case NetChannels::Event::Kind::TcpConnecting:
                emit tcpConnecting();
                break;
            case NetChannels::Event::Kind::TcpConnected:
                emit tcpConnected(DottedAddress(Ipv4Of(e.endpoint.address)));
                break;
            case NetChannels::Event::Kind::UnitAnswered:
                emit unitAnswered(Ipv4Of(e.endpoint.address));
                break;
        }
    }
    Watch();
}

void NetPort::DropTcpNotifiers() {
    // Possibly from inside one of their own signals: they go once control is back in the loop.
    for (QSocketNotifier** n : {&tcpRead_, &tcpWrite_}) {
        if (!*n) continue;
        (*n)->setEnabled(false);
        (*n)->deleteLater();
        *n = nullptr;
    }
}

void NetPort::Watch() {
    NetChannels::Waits w;
    const bool ours = channels_->WaitsFor(0, w);
    if (!udpRead_ && w.udp != kNoNetHandle) {
        udpRead_ = new QSocketNotifier(w.udp, QSocketNotifier::Read, this);
        connect(udpRead_, &QSocketNotifier::activated, this, [this] { Serve({.udp = true}); });
    }
    if (udpRead_) udpRead_->setEnabled(ours);
    if (!ours || w.tcp == kNoNetHandle || w.tcpGeneration != watchedTcp_) DropTcpNotifiers();
    if (!ours || w.tcp == kNoNetHandle) return;
    if (!tcpRead_) {
        watchedTcp_ = w.tcpGeneration;
        tcpRead_ = new QSocketNotifier(w.tcp, QSocketNotifier::Read, this);
        tcpWrite_ = new QSocketNotifier(w.tcp, QSocketNotifier::Write, this);
        connect(tcpRead_, &QSocketNotifier::activated, this, [this] { Serve({.tcpRead = true}); });
        connect(tcpWrite_, &QSocketNotifier::activated, this, [this] { Serve({.tcpWrite = true}); });
    }
    tcpWrite_->setEnabled(w.tcpWrite);
}

void NetPort::Serve(const NetChannels::Ready& ready) {
    NetChannels::Waits waited;
    if (!channels_->WaitsFor(0, waited)) return;
    waited.tcpGeneration = watchedTcp_;
    Bytes none;  // nothing is passed on without an engine
    channels_->Serve(0, waited, ready, none);
    Flush();
}

// --- LNet, LNetProc ---

namespace {

// The network driver, the worker's hold on the data path: it waits on both sockets, reads them,
// and writes each frame itself; its traffic-log lines go through the worker, in order with the
// frames it delivers.
class LNet final : public LinkDevice {
  public:
    LNet(std::shared_ptr<NetChannels> channels, std::uint64_t engine)
        : channels_(std::move(channels)), engine_(engine) {}

    void Started(CoreLink& worker) override {
        worker_ = &worker;
        channels_->SetWake(engine_, [&worker] { worker.WakeWorker(); });
    }
    std::size_t Waits(std::span<Wait> waits) override {
        if (!channels_->WaitsFor(engine_, waited_)) return 0;
        std::size_t n = 0;
        if (waited_.udp != kNoNetHandle) waits[n++] = {.fd = static_cast<int>(waited_.udp)};
        if (waited_.tcp != kNoNetHandle)
            waits[n++] = {.fd = static_cast<int>(waited_.tcp), .write = waited_.tcpWrite};
        return n;
    }
    ReadStatus Ready(std::span<const Wait> waits, Bytes& out) override {
        NetChannels::Ready ready;
        for (const Wait& w : waits) {
            if (w.fd == waited_.udp) ready.udp = w.readable || w.failed;
            if (w.fd == waited_.tcp) {
                // A failed connection shows when it is read or its connecting is finished.
                ready.tcpRead = w.readable || w.failed;
                ready.tcpWrite = w.writable || w.failed;
            }
        }
        channels_->Serve(engine_, waited_, ready, out);
        PassLines();
        return ReadStatus::Ok;
    }
    void Write(std::span<const std::uint8_t> bytes) override {
        channels_->NetWrite(engine_, bytes);
        PassLines();
    }
    // Both sockets are non-blocking; a TCP rest that does not fit waits in the data path.
    bool WritesFromOwner() const override { return true; }
    bool NeedsNewWait() const override {
        NetChannels::Waits now;
        if (!channels_->WaitsFor(engine_, now)) return false;
        return now.udp != waited_.udp || now.tcp != waited_.tcp || now.tcpWrite != waited_.tcpWrite ||
               now.tcpGeneration != waited_.tcpGeneration;
    }
    void Purge() override { channels_->Purge(engine_); }

  private:
    void PassLines() {
        lines_.clear();
        channels_->TakeLines(lines_);
        for (std::string& line : lines_) worker_->TrafficLine(std::move(line));
    }

    const std::shared_ptr<NetChannels> channels_;
    const std::uint64_t engine_;
    CoreLink* worker_ = nullptr;
    NetChannels::Waits waited_;
    std::vector<std::string> lines_;
};

}  // namespace

LNetProc::LNetProc(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId, NetPort& port)
    : WorkerEngine(LinkKind::Network, ownerContext, owner, deviceId), port_(port) {}

LNetProc::~LNetProc() {
    LNetProc::Close();
}

bool LNetProc::Open() {
    if (Used()) return false;
    if (StartOn(std::make_unique<LNet>(port_.Attach(Id()), Id()))) return true;
    port_.Detach(Id());
    return false;
}

void LNetProc::Close() {
    WorkerEngine::Close();
    // The worker has ended (or stopped counting as this engine's): the sockets are the owner's again.
    port_.Detach(Id());
}

}  // namespace tessaly
