#include "link/transport_core.h"

#include <algorithm>
#include <iterator>

namespace tessaly {

namespace {

constexpr std::size_t kCodeAt = 5;
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kSourceAt = 2;
constexpr std::size_t kDestinationAt = 3;
constexpr std::size_t kPayloadAt = 6;
constexpr std::size_t kMinFrame = 9;

// Commands whose payload starts with the channel they set: compressor, low and high cut, gain,
// mute, polarity, delay, matrix, link, EQ bypass, channel name, gate, input source.
constexpr std::uint8_t kChannelFirstCodes[] = {48, 49, 50, 52, 53, 54, 56, 58, 59, 60, 61, 62, 63};
constexpr std::uint8_t kPeqCode = 51;  // channel, then band

// How many leading payload bytes name the parameter a command sets. Two queued commands only stand
// for the same edit when these match too: merging on the code alone would drop, say, Out1's gain
// when Out2's gain follows it, or six of the seven bands of an equaliser reset.
std::size_t TargetBytes(std::uint8_t code) {
    if (code == kPeqCode) return 2;
    return std::ranges::find(kChannelFirstCodes, code) != std::end(kChannelFirstCodes) ? 1 : 0;
}

bool SameTarget(const Bytes& a, const Bytes& b) {
    const std::size_t n = TargetBytes(a[kCodeAt]);
    if (a.size() < kPayloadAt + n || b.size() < kPayloadAt + n) return a.size() == b.size();
    return std::equal(a.begin() + kPayloadAt, a.begin() + kPayloadAt + n, b.begin() + kPayloadAt);
}

}  // namespace

std::string FormatTrafficLine(std::string_view prefix, std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line(prefix);
    line.reserve(prefix.size() + bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        line.push_back(kHex[b >> 4]);
        line.push_back(kHex[b & 0x0F]);
        line.push_back(' ');
    }
    return line;
}

TransportCore::TransportCore(LinkKind kind, const LinkClock& clock, CoreLink& link, std::uint8_t deviceId)
    : kind_(kind), clock_(clock), link_(link), deviceId_(deviceId) {}

void TransportCore::Open() {
    std::lock_guard lock(mutex_);
    open_.store(true);
    pollDue_ = clock_.Now() + std::chrono::milliseconds(kPollIntervalMs);
}

void TransportCore::Close() {
    std::lock_guard lock(mutex_);
    open_.store(false);
    pollDue_.reset();
    sendQueue_.clear();
    lastQueued_.reset();
    txPending_ = false;
}

void TransportCore::SetExtraResends(int n) {
    std::lock_guard lock(mutex_);
    extraResends_ = n;
}

bool TransportCore::Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

std::uint8_t TransportCore::LastCmd() const {
    std::lock_guard lock(mutex_);
    return lastCmd_;
}

std::vector<Bytes> TransportCore::QueuedFrames() const {
    std::lock_guard lock(mutex_);
    std::vector<Bytes> out;
    for (const Entry& e : sendQueue_) out.push_back(e.frame);
    return out;
}

bool TransportCore::WellFormed(const Bytes& f) const {
    const std::size_t capacity = IsSerial() ? kSerialTxBufferSize : kPacketTxBufferSize;
    return f.size() >= kMinFrame && f.size() <= capacity && f[0] == kDle && f[1] == kStx &&
           f.size() == f[kLengthAt] + kFrameOverhead;
}

bool TransportCore::Enqueue(Bytes frame, bool append) {
    std::lock_guard lock(mutex_);
    if (!open_.load() || !WellFormed(frame)) return false;
    pollDue_ = clock_.Now() + std::chrono::milliseconds(kPollIntervalMs);
    const std::uint8_t code = frame[kCodeAt];
    if (!busy_) {
        busy_ = true;
        HandToDriverLocked(std::move(frame));
        link_.WakeWorker();
    } else if (append) {
        sendQueue_.push_back({std::move(frame), nextSeq_++});
    } else if (lastQueued_ && !sendQueue_.empty() && sendQueue_.back().seq == *lastQueued_ &&
               code == lastCmd_ && SameTarget(sendQueue_.back().frame, frame)) {
        // Only the newest entry is replaced: were append frames queued behind it, the newer value
        // would overtake them and an older one would land last.
        sendQueue_.back().frame = std::move(frame);
    } else {
        lastQueued_ = nextSeq_;
        sendQueue_.push_back({std::move(frame), nextSeq_++});
    }
    lastCmd_ = code;
    return true;
}

void TransportCore::HandToDriverLocked(Bytes frame) {
    // Logged under the lock so that lines from the owner's Enqueue and the worker's SendNext keep
    // the order in which the frames were handed over.
    if (IsSerial() && trafficLog_.load()) link_.TrafficLine(FormatTrafficLine("COM W ", frame));
    txBuffer_ = std::move(frame);
    txPending_ = true;
}

void TransportCore::SendNext() {
    std::lock_guard lock(mutex_);
    if (sendQueue_.empty() || !open_.load()) {
        busy_ = false;
        return;
    }
    Entry& front = sendQueue_.front();
    if (lastQueued_ == front.seq) lastQueued_.reset();
    HandToDriverLocked(std::move(front.frame));
    sendQueue_.pop_front();
}

void TransportCore::StartWorker() {
    BeginWait(clock_.Now());
}

void TransportCore::BeginWait(LinkTime now) {
    waitEnd_ = now + std::chrono::milliseconds(std::max(1, timeoutMs_.load()));
}

LinkTime TransportCore::NextWakeAt() const {
    std::lock_guard lock(mutex_);
    return pollDue_ ? std::min(waitEnd_, *pollDue_) : waitEnd_;
}

void TransportCore::Service(std::span<const std::uint8_t> received) {
    for (std::uint8_t b : received) OnByte(b);
    bool event = !received.empty();
    const LinkTime now = clock_.Now();
    bool pollNow = false;
    {
        std::lock_guard lock(mutex_);
        pollNow = pollDue_ && now >= *pollDue_;
    }
    if (pollNow) OnPollTimer(now);
    if (Transmit()) event = true;
    if (event) {
        BeginWait(clock_.Now());
    } else if (now >= waitEnd_) {
        OnTimeout();
        BeginWait(now);
    }
}

void TransportCore::OnByte(std::uint8_t b) {
    if (rxFrame_.empty() && b != kDle) return;
    if (rxFrame_.size() == 1 && b != kStx) return;
    rxFrame_.push_back(b);
    const std::size_t n = rxFrame_.size();
    if (n == kLengthAt + 1 && rxFrame_[kLengthAt] == 0 && !IsSerial()) {
        // A zero length byte can never be completed under the packet links' 9-byte minimum; keeping
        // it would swallow every later frame. Drop it and look for the next start.
        rxFrame_.clear();
        return;
    }
    const std::size_t minSize = IsSerial() ? kLengthAt + 1 : kMinFrame;
    if (n >= minSize && n == rxFrame_[kLengthAt] + kFrameOverhead) Deliver();
}

void TransportCore::Deliver() {
    Bytes frame;
    frame.swap(rxFrame_);
    // Any complete frame ends the exchange; matching replies to commands is the owner's concern.
    awaitingReply_ = false;
    if (!open_.load()) return;
    if (IsSerial() && trafficLog_.load()) {
        std::lock_guard lock(mutex_);
        link_.TrafficLine(FormatTrafficLine("COM R ", frame));
    }
    link_.DeliverFrame(frame);
    SendNext();
}

bool TransportCore::Transmit() {
    {
        std::lock_guard lock(mutex_);
        if (!txPending_ || !open_.load()) return false;
        txPending_ = false;
        inFlight_ = txBuffer_;
    }
    retryCount_ = 0;
    graceCount_ = 0;
    awaitingReply_ = true;
    retransmittable_ = true;
    Write(inFlight_);
    return true;
}

void TransportCore::Write(const Bytes& bytes) {
    if (open_.load()) link_.WriteToLink(bytes);
}

void TransportCore::OnTimeout() {
    if (IsSerial()) {
        std::unique_lock lock(mutex_);
        if (extraResends_ > 0) {
            --extraResends_;
            lock.unlock();
            if (awaitingReply_ && retransmittable_) Write(inFlight_);
            return;
        }
    }
    // Once a frame has come back the buffer holds an answered exchange (on the serial link, the
    // unit's own reply): writing it again would repeat a store or a restart, or echo the unit's
    // reply back at it, and an idle link is not a dead one. Only an unanswered frame counts.
    if (!awaitingReply_) return;
    if (retryCount_ < retryLimit_.load()) {
        if (retransmittable_) Write(inFlight_);
        ++retryCount_;
        graceCount_ = 0;
        return;
    }
    if (kind_ == LinkKind::Usb && InFlightByte(kCodeAt) != kUsbImmediateErrorCode &&
        ++graceCount_ < kUsbGraceTimeouts) {
        return;
    }
    retryCount_ = 0;
    graceCount_ = 0;
    retransmittable_ = false;
    link_.ReportError(kLinkNoReply, InFlightByte(kDestinationAt));
}

void TransportCore::OnPollTimer(LinkTime now) {
    {
        std::lock_guard lock(mutex_);
        pollDue_ = now + std::chrono::milliseconds(kPollIntervalMs);
        if (busy_ || !sendQueue_.empty() || pollSuspended_.load() || !open_.load()) return;
    }
    SetTimeout(IsSerial() ? kSerialPollTimeoutMs : kPacketPollTimeoutMs);
    Enqueue(BuildFrame(LCmd(deviceId_.load(), kPollCode)), false);
}

void TransportCore::LinkFailed(int code) {
    open_.store(false);
    const std::uint8_t info = InFlightByte(code == kLinkPortRefused ? kSourceAt : kDestinationAt);
    link_.ReportError(code, info);
}

}  // namespace tessaly
