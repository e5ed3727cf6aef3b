#include "link/net_channels.h"

#include <utility>

#include "link/transport_core.h"
#include "protocol/codes.h"
#include "protocol/frame_layout.h"

namespace tessaly {

namespace {

// The frame length announced by byte 4, or 0 before it has arrived.
std::size_t AnnouncedSize(std::span<const std::uint8_t> bytes) {
    return bytes.size() > frame::kLengthAt ? bytes[frame::kLengthAt] + kFrameOverhead : 0;
}

// The bytes a log line shows: those before the announced end.
std::span<const std::uint8_t> LoggedPart(std::span<const std::uint8_t> bytes) {
    const std::size_t n = AnnouncedSize(bytes);
    return n > 0 && n < bytes.size() ? bytes.first(n) : bytes;
}

}  // namespace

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

NetChannels::NetChannels() = default;

void NetChannels::SetNotify(std::function<void()> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

void NetChannels::AimAt(const Ipv4& address) {
    std::lock_guard lock(mutex_);
    target_ = address;
}

Ipv4 NetChannels::Target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

void NetChannels::OpenTcp() {
    std::lock_guard lock(mutex_);
    OpenTcpLocked();
    WakeLocked();
}

void NetChannels::CloseTcp() {
    std::lock_guard lock(mutex_);
    CloseTcpLocked();
    WakeLocked();
}

bool NetChannels::TcpConnected() const {
    std::lock_guard lock(mutex_);
    return TcpConnectedLocked();
}

bool NetChannels::TcpConnectedLocked() const {
    return tcp_ && tcp_->GetState() == TcpClient::State::Connected;
}

void NetChannels::OpenTcpLocked() {
    CloseTcpLocked();
    tcp_ = std::make_unique<TcpClient>(UnitAt(kUnitTcpPort));
    ++tcpGeneration_;
    NoteLocked(Event::Kind::TcpConnecting, UnitAt(kUnitTcpPort));
    // A refused or dropped connection is not reported: frames still go out as datagrams, and the
    // engine's time-out tells when the unit is gone.
    if (tcp_->GetState() == TcpClient::State::Connected) TcpUpLocked();
    if (tcp_->GetState() == TcpClient::State::Closed) CloseTcpLocked();
}

void NetChannels::CloseTcpLocked() {
    if (tcp_) {
        tcp_.reset();
        ++tcpGeneration_;
    }
    tcpOut_.clear();
    tcpFrames_.Reset();
    tcpWithoutFrame_ = 0;
    tcpSent_ = 0;
    tcpIntact_ = 0;
    ResetPairsLocked();
}

void NetChannels::TcpUpLocked() {
    ResetPairsLocked();
    NoteLocked(Event::Kind::TcpConnected, tcp_->Peer());
}

void NetChannels::TcpSendLocked(std::span<const std::uint8_t> bytes) {
    if (!tcpOut_.empty()) {
        if (tcpOut_.size() + bytes.size() > kTcpUnsentLimit) {
            CloseTcpLocked();
            return;
        }
        tcpOut_.insert(tcpOut_.end(), bytes.begin(), bytes.end());
        return;
    }
    const std::size_t n = tcp_->Write(bytes);
    if (tcp_->GetState() == TcpClient::State::Closed) {
        CloseTcpLocked();
        return;
    }
    // The rest goes when the connection has room again.
    tcpOut_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end());
}

void NetChannels::MoveTo(const Ipv4& address) {
    std::lock_guard lock(mutex_);
    if (engine_ == 0) {
        ReaimLocked(address);
        return;
    }
    move_ = address;
    moveSent_ = false;
}

bool NetChannels::MovePending() const {
    std::lock_guard lock(mutex_);
    return move_.has_value();
}

void NetChannels::ReaimLocked(const Ipv4& address) {
    move_.reset();
    moveSent_ = false;
    // What was written to the old connection leaves before it is closed.
    if (TcpConnectedLocked() && !tcpOut_.empty()) tcp_->Write(tcpOut_);
    CloseTcpLocked();
    target_ = address;
    OpenTcpLocked();
}

void NetChannels::SetNetLog(bool on) {
    std::lock_guard lock(mutex_);
    netLog_ = on;
}

void NetChannels::SendDatagram(std::span<const std::uint8_t> bytes, const NetEndpoint& to) {
    std::lock_guard lock(mutex_);
    udp_.SendTo(bytes, to);
}

Bytes NetChannels::LastNetFrame() const {
    std::lock_guard lock(mutex_);
    return lastNetFrame_;
}

void NetChannels::NoteLocked(Event::Kind kind, const NetEndpoint& endpoint) {
    events_.push_back({kind, endpoint});
    if (notified_ || !notify_) return;
    notified_ = true;
    notify_();
}

NetChannels::Notes NetChannels::TakeNotes() {
    std::lock_guard lock(mutex_);
    notified_ = false;
    return {std::exchange(lines_, {}), std::exchange(events_, {})};
}

void NetChannels::TakeLines(std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    for (std::string& l : lines_) lines.push_back(std::move(l));
    lines_.clear();
}

void NetChannels::LogLocked(std::string_view prefix, std::span<const std::uint8_t> bytes) {
    lines_.push_back(FormatTrafficLine(prefix, bytes));
}

void NetChannels::WakeLocked() {
    if (engine_ != 0 && wake_) wake_();
}

void NetChannels::Attach(std::uint64_t engine) {
    std::lock_guard lock(mutex_);
    HandOverLocked(engine);
}

void NetChannels::SetWake(std::uint64_t engine, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (engine == engine_) wake_ = std::move(wake);
}

void NetChannels::Detach(std::uint64_t engine) {
    std::lock_guard lock(mutex_);
    if (engine == 0 || engine != engine_) return;
    HandOverLocked(0);
}

void NetChannels::HandOverLocked(std::uint64_t engine) {
    // No answer to the address command can come any more.
    if (move_) ReaimLocked(*move_);
    engine_ = engine;
    wake_ = nullptr;
    passed_.clear();
    tcpFrames_.Reset();
    tcpWithoutFrame_ = 0;
    ResetPairsLocked();
}

void NetChannels::Purge(std::uint64_t engine) {
    std::lock_guard lock(mutex_);
    if (engine != engine_) return;
    passed_.clear();
    tcpOut_.clear();
}

void NetChannels::NetWrite(std::uint64_t engine, std::span<const std::uint8_t> frame) {
    std::lock_guard lock(mutex_);
    if (engine == 0 || engine != engine_) return;
    // The address command went out unanswered: this copy, or what follows, goes to the new address.
    if (move_ && moveSent_) ReaimLocked(*move_);
    lastNetFrame_.assign(frame.begin(), frame.end());
    udp_.SendTo(frame, UnitAt(kUnitUdpPort));
    if (TcpConnectedLocked()) {
        ++tcpSent_;
        TcpSendLocked(frame);
    }
    if (netLog_) LogLocked("NET W ", frame);
    if (move_ && frame.size() > frame::kCodeAt && frame[frame::kCodeAt] == code::kSetAddress)
        moveSent_ = true;
}

bool NetChannels::WaitsFor(std::uint64_t engine, Waits& waits) const {
    std::lock_guard lock(mutex_);
    if (engine != engine_) return false;
    waits.udp = udp_.Handle();
    waits.tcp = tcp_ ? tcp_->Handle() : kNoNetHandle;
    waits.tcpWrite = tcp_ && (tcp_->GetState() == TcpClient::State::Connecting || !tcpOut_.empty());
    waits.tcpGeneration = tcpGeneration_;
    return true;
}

void NetChannels::Serve(std::uint64_t engine, const Waits& waited, const Ready& ready, Bytes& frames) {
    std::lock_guard lock(mutex_);
    if (engine != engine_) return;
    if (ready.udp) ReadDatagramsLocked();
    if (tcp_ && waited.tcpGeneration == tcpGeneration_) {
        if (ready.tcpWrite && tcp_->GetState() == TcpClient::State::Connecting) {
            if (tcp_->FinishConnect() == TcpClient::State::Connected) TcpUpLocked();
            if (tcp_->GetState() == TcpClient::State::Closed) CloseTcpLocked();
        } else if (ready.tcpWrite && !tcpOut_.empty()) {
            const Bytes unsent = std::exchange(tcpOut_, {});
            TcpSendLocked(unsent);
        }
    }
    if (ready.tcpRead && tcp_ && waited.tcpGeneration == tcpGeneration_ && TcpConnectedLocked())
        ReadTcpLocked();
    frames.insert(frames.end(), passed_.begin(), passed_.end());
    passed_.clear();
}

void NetChannels::ReadDatagramsLocked() {
    Bytes datagram;
    NetEndpoint from;
    for (std::size_t n = 0; n < kDatagramsPerWake && udp_.Receive(datagram, from); ++n)
        DatagramLocked(datagram, from);
}

void NetChannels::ReadTcpLocked() {
    const std::uint64_t generation = tcpGeneration_;
    Bytes chunk;
    // A frame passed on may move the sockets: what is read after that is the new connection's.
    for (std::size_t n = 0; n < kTcpReadsPerWake && tcp_ && tcpGeneration_ == generation; ++n) {
        chunk.clear();
        switch (tcp_->Read(chunk, kTcpReadSize)) {
            case TcpClient::ReadResult::Data:
                TcpReadLocked(chunk);
                break;
            case TcpClient::ReadResult::Empty:
                return;
            case TcpClient::ReadResult::Closed:
                CloseTcpLocked();
                return;
        }
    }
}

void NetChannels::IdUDPServerUDPRead(std::span<const std::uint8_t> datagram, const NetEndpoint& from) {
    std::lock_guard lock(mutex_);
    DatagramLocked(datagram, from);
    if (!passed_.empty()) WakeLocked();
}

void NetChannels::ClientSocketRead(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    TcpReadLocked(bytes);
    if (!passed_.empty()) WakeLocked();
}

void NetChannels::DatagramLocked(std::span<const std::uint8_t> bytes, const NetEndpoint& from) {
    LogLocked(kUdpReadPrefix, LoggedPart(bytes));
    if (engine_ == 0) {
        NoteLocked(Event::Kind::UnitAnswered, from);
        return;
    }
    // Only the unit talks to the engine.
    if (from != UnitAt(kUnitUdpPort)) return;
    if (bytes.size() < kFrameOverhead || bytes.size() != AnnouncedSize(bytes)) return;
    if (bytes[0] != kDle || bytes[1] != kStx) return;
    PassOnLocked(kUdp, Bytes(bytes.begin(), bytes.end()));
}

void NetChannels::TcpReadLocked(std::span<const std::uint8_t> bytes) {
    if (netLog_ && engine_ != 0) LogLocked("NET R ", LoggedPart(bytes));
    const std::uint64_t generation = tcpGeneration_;
    std::uint64_t intact = 0;
    // A short read that continues a frame begun in an earlier read belongs to it. Without an
    // engine nothing is passed on, but the frames are still looked for.
    if (engine_ == 0 || bytes.size() > kShortTcpRead || tcpFrames_.Partial()) {
        for (const Bytes& frame : tcpFrames_.Feed(bytes)) {
            if (FrameIntact(frame)) ++intact;
            if (engine_ != 0) PassOnLocked(kTcp, frame);
        }
    } else if (!lastNetFrame_.empty() && TcpConnectedLocked()) {
        ++tcpSent_;
        TcpSendLocked(lastNetFrame_);
        if (netLog_) LogLocked("NET RW ", lastNetFrame_);
    }
    // The connection these bytes came on may have been closed or replaced meanwhile.
    if (generation != tcpGeneration_) return;
    tcpWithoutFrame_ = intact > 0 ? 0 : tcpWithoutFrame_ + bytes.size();
    tcpIntact_ += intact;
    if (tcpWithoutFrame_ > kTcpBytesWithoutFrame || tcpIntact_ > tcpSent_ + kTcpSpareFrames) CloseTcpLocked();
}

// The unit answers the datagram and the stream copy of each frame: the first intact answer of a
// pair goes on, its twin on the other channel is dropped. A channel that lost an answer only lags
// behind and its answers are dropped from then on while the other channel carries the link.
void NetChannels::PassOnLocked(Channel channel, const Bytes& frame) {
    // A damaged answer takes no place in a pair, or it would shut out its intact twin; the
    // transport drops it and counts it as damaged.
    if (!FrameIntact(frame)) {
        passed_.insert(passed_.end(), frame.begin(), frame.end());
        return;
    }
    const Channel other = channel == kUdp ? kTcp : kUdp;
    answers_[channel] += 1;
    if (answers_[channel] <= answers_[other]) return;
    passed_.insert(passed_.end(), frame.begin(), frame.end());
    // The unit has answered the address command at its old address and now moves.
    if (move_ && moveSent_) ReaimLocked(*move_);
}

}  // namespace tessaly
