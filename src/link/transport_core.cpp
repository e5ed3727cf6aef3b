#include "link/transport_core.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tessaly {

namespace {

bool SameTarget(const Bytes& a, const Bytes& b) {
    const code::CommandInfo* info = code::Find(a[frame::kCodeAt]);
    const std::size_t n = info ? info->targetBytes : 0;
    const std::size_t end = frame::kPayloadAt + n;
    if (a.size() < end || b.size() < end) return a.size() == b.size();
    return std::equal(a.begin() + frame::kPayloadAt, a.begin() + end, b.begin() + frame::kPayloadAt);
}

std::size_t PayloadSize(const Bytes& f) {
    return f.size() - kMinFrameSize;
}

}  // namespace

std::string FormatTrafficLine(std::string_view prefix, std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // A frame that carries a password shows "**" for each of its bytes, and for its check byte,
    // from which the XOR of the password bytes could be worked out. A reply with the same code
    // but too short to hold a password (the unit's verdict) is shown as it is.
    std::size_t secretFrom = bytes.size();
    std::size_t secretEnd = 0;
    std::size_t checkAt = bytes.size();
    if (bytes.size() > frame::kCodeAt) {
        const std::size_t length = bytes[frame::kLengthAt];
        const auto secret = code::PasswordBytes(bytes[frame::kCodeAt]);
        if (secret && length > secret->from + secret->count) {
            secretFrom = frame::kPayloadAt + secret->from;
            secretEnd = secretFrom + secret->count;
            checkAt = length + kFrameOverhead - 1;
        }
    }
    std::string line(prefix);
    line.reserve(prefix.size() + bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool hidden = (i >= secretFrom && i < secretEnd) || i == checkAt;
        line.push_back(hidden ? '*' : kHex[bytes[i] >> 4]);
        line.push_back(hidden ? '*' : kHex[bytes[i] & 0x0F]);
        line.push_back(' ');
    }
    return line;
}

TransportCore::TransportCore(LinkKind kind, const LinkClock& clock, CoreLink& link, std::uint8_t deviceId)
    : traits_(TraitsOf(kind)), clock_(clock), link_(link), deviceId_(deviceId) {}

void TransportCore::LogLocked(std::string_view what, std::span<const std::uint8_t> frame) {
    std::string prefix(traits_.coreLogName);
    prefix += ' ';
    prefix += what;
    link_.TrafficLine(FormatTrafficLine(prefix, frame));
}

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

int TransportCore::ExtraResends() const {
    std::lock_guard lock(mutex_);
    return extraResends_;
}

bool TransportCore::Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

bool TransportCore::HasQueued() const {
    std::lock_guard lock(mutex_);
    return !sendQueue_.empty();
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

LinkStats TransportCore::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void TransportCore::SetTurnaroundLog(bool on) {
    std::lock_guard lock(mutex_);
    logTurnaround_ = on;
}

std::vector<int> TransportCore::TakeTurnarounds() {
    std::lock_guard lock(mutex_);
    return std::exchange(turnarounds_, {});
}

bool TransportCore::WellFormed(const Bytes& f) const {
    return f.size() >= kMinFrameSize && f.size() <= traits_.txBufferSize && f[0] == kDle && f[1] == kStx &&
           f.size() == f[frame::kLengthAt] + kFrameOverhead;
}

bool TransportCore::Enqueue(Bytes frame, bool append) {
    bool waiting = false;
    {
        std::lock_guard lock(mutex_);
        if (!open_.load() || !WellFormed(frame)) return false;
        pollDue_ = clock_.Now() + std::chrono::milliseconds(kPollIntervalMs);
        waiting = EnqueueLocked(std::move(frame), append);
    }
    // Outside the lock: the link may write the frame on this thread, which takes the lock again.
    if (waiting) link_.FrameWaiting();
    return true;
}

bool TransportCore::EnqueueLocked(Bytes frame, bool append) {
    const std::uint8_t code = frame[frame::kCodeAt];
    bool waiting = false;
    if (!busy_) {
        busy_ = true;
        HandToDriverLocked(std::move(frame));
        waiting = true;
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
    return waiting;
}

void TransportCore::HandToDriverLocked(Bytes frame) {
    if (txPending_) {
        // The worker has not written the frame handed over before: this one goes first in the
        // queue instead of overwriting it.
        sendQueue_.push_front({std::move(frame), nextSeq_++});
        return;
    }
    // Logged under the lock so that lines from the owner's Enqueue and the worker's SendNext keep
    // the order in which the frames were handed over.
    if (CoreLogs()) LogLocked("W ", frame);
    txBuffer_ = std::move(frame);
    txPending_ = true;
}

void TransportCore::SendNext() {
    std::lock_guard lock(mutex_);
    if (sendQueue_.empty() || !open_.load()) {
        busy_ = false;
        replyCompletedAt_.reset();
        return;
    }
    Entry front = std::move(sendQueue_.front());
    sendQueue_.pop_front();
    if (lastQueued_ == front.seq) lastQueued_.reset();
    HandToDriverLocked(std::move(front.frame));
}

void TransportCore::StartWorker() {
    BeginWait(clock_.Now());
}

void TransportCore::BeginWait(LinkTime now) {
    waitEnd_ = now + std::chrono::milliseconds(std::max(1, timeoutMs_.load()));
}

LinkTime TransportCore::NextWakeAt() const {
    std::lock_guard lock(mutex_);
    LinkTime next = waitEnd_;
    if (pollDue_) next = std::min(next, *pollDue_);
    if (holdUntil_) next = std::min(next, *holdUntil_);
    if (const auto noise = NoiseDueAt()) next = std::min(next, *noise);
    return next;
}

std::optional<LinkTime> TransportCore::NoiseDueAt() const {
    if (!traits_.damagedAnswers || (!lineNoise_ && rxFrame_.empty())) return std::nullopt;
    const bool ended = tail_[0] == kDle && tail_[1] == kEtx;
    return lastByteAt_ + std::chrono::milliseconds(ended ? kQuietAfterEndMarkMs : kQuietLineMs);
}

void TransportCore::Service(std::span<const std::uint8_t> received) {
    if (!received.empty()) {
        std::lock_guard lock(mutex_);
        stats_.bytesRead += received.size();
    }
    for (std::size_t i = 0; i < received.size(); ++i) {
        const std::uint8_t b = received[i];
        tail_ = {tail_[1], tail_[2], b};
        readEnds_ = i + 1 == received.size();
        OnByte(b);
    }
    // The owner's thread has the core until the frame handed over has been handled: the rest of
    // this pass (the wait begun, the next frame written) was done before the hand-over or is the
    // owner's next step, and deadlines that fall due meanwhile are served on the next pass.
    if (std::exchange(handedOver_, false)) return;
    bool event = !received.empty();
    const LinkTime now = clock_.Now();
    if (event) lastByteAt_ = now;
    const std::optional<LinkTime> noiseDue = NoiseDueAt();
    if (std::exchange(damagedAnswerNow_, false)) {
        // Whatever else this read held came with the damaged answer; it is not another one.
        lineNoise_ = false;
        if (awaitingReply_ && damagedAnswers_ > copiesWritten_ && Retry()) event = true;
    } else if (!event && noiseDue && now >= *noiseDue) {
        DropNoise();
        if (CountDamagedAnswer() && Retry()) event = true;
    }
    bool pollNow = false;
    bool holdOver = false;
    {
        std::lock_guard lock(mutex_);
        pollNow = pollDue_ && now >= *pollDue_;
        if (holdUntil_ && now >= *holdUntil_) {
            holdUntil_.reset();
            holdOver = true;
        }
    }
    if (holdOver) Release();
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
    if ((rxFrame_.empty() && b != kDle) || (rxFrame_.size() == 1 && b != kStx)) {
        lineNoise_ = true;
        return;
    }
    rxFrame_.push_back(b);
    const std::size_t n = rxFrame_.size();
    if (n == frame::kLengthAt + 1 && rxFrame_[frame::kLengthAt] == 0 && traits_.wholeFrames) {
        // A zero length byte can never be completed under the packet links' 9-byte minimum; keeping
        // it would swallow every later frame. Drop it and look for the next start.
        rxFrame_.clear();
        return;
    }
    const std::size_t minSize = traits_.wholeFrames ? kMinFrameSize : frame::kLengthAt + 1;
    if (n >= minSize && n == rxFrame_[frame::kLengthAt] + kFrameOverhead) FrameComplete();
}

const char* TransportCore::DropReason(const Bytes& f) {
    if (!FrameIntact(f)) {
        DamagedFrame(f);
        std::lock_guard lock(mutex_);
        ++stats_.damaged;
        return "damaged";
    }
    std::lock_guard lock(mutex_);
    if (PayloadSize(f) < code::MinReplyPayload(f[frame::kCodeAt])) {
        ++stats_.tooShort;
        return "short";
    }
    if (holdUntil_) {
        // Nothing new is in flight while the copies' answers are awaited.
        ++stats_.duplicates;
        if (--lateAnswers_ <= 0) holdUntil_ = clock_.Now();
        return "duplicate";
    }
    if (awaitingReply_ && !code::MayAnswer(inFlight_, f)) {
        ++stats_.unmatched;
        return "unmatched";
    }
    return nullptr;
}

void TransportCore::DamagedFrame(const Bytes& f) {
    if (!traits_.damagedAnswers) return;
    // The length byte is believed when the end mark stands where it puts it; then the frame is all
    // of one answer, and its head tells whether that answer is to the frame in flight.
    const std::size_t length = f[frame::kLengthAt];
    const bool whole = length > 0 && f[length + frame::kEndMarkAfterLength] == kDle &&
                       f[length + frame::kEndMarkAfterLength + 1] == kEtx;
    if (!whole || !code::MayAnswer(inFlight_, f)) {
        lineNoise_ = true;
        return;
    }
    lineNoise_ = false;
    // The retransmission waits for the end of the read: an intact answer to another copy may
    // follow in it.
    if (CountDamagedAnswer()) damagedAnswerNow_ = true;
}

bool TransportCore::DropNoise() {
    const bool any = lineNoise_ || !rxFrame_.empty();
    lineNoise_ = false;
    if (rxFrame_.empty()) return any;
    std::lock_guard lock(mutex_);
    ++stats_.damaged;
    if (CoreLogs()) LogLocked("DROP partial ", rxFrame_);
    rxFrame_.clear();
    return any;
}

bool TransportCore::CountDamagedAnswer() {
    {
        std::lock_guard lock(mutex_);
        if (holdUntil_) {
            ++stats_.damagedAnswers;
            if (--lateAnswers_ <= 0) holdUntil_ = clock_.Now();
            return false;
        }
        if (!awaitingReply_) return false;
        ++stats_.damagedAnswers;
    }
    // Every copy written has had its answer and none came whole: no other answer is coming.
    return ++damagedAnswers_ > copiesWritten_;
}

int TransportCore::RetryLimitInFlight() const {
    const int limit = retryLimit_.load();
    if (!code::IsReadOnly(InFlightByte(frame::kCodeAt))) return limit;
    return std::max(limit, readOnlyRetryLimit_.load());
}

bool TransportCore::Retry() {
    if (retryCount_ >= RetryLimitInFlight()) return false;
    if (retransmittable_) Write(inFlight_, true);
    ++retryCount_;
    graceCount_ = 0;
    BeginWait(clock_.Now());
    return true;
}

void TransportCore::FrameComplete() {
    Bytes f;
    f.swap(rxFrame_);
    rxFrame_.reserve(f.capacity());
    if (!open_.load()) return;
    if (const char* reason = DropReason(f)) {
        if (CoreLogs()) {
            std::lock_guard lock(mutex_);
            LogLocked(std::string("DROP ") + reason + " ", f);
        }
        return;
    }
    Deliver(f);
}

void TransportCore::Deliver(const Bytes& f) {
    // Of every write of the frame in flight, this answer and the damaged ones are in.
    const int lateAnswers = awaitingReply_ ? copiesWritten_ - damagedAnswers_ : 0;
    awaitingReply_ = false;
    lineNoise_ = false;
    {
        std::lock_guard lock(mutex_);
        ++stats_.delivered;
        replyCompletedAt_ = clock_.Now();
        if (CoreLogs()) LogLocked("R ", f);
    }
    const std::function<void()> next = [this, lateAnswers] { AfterDelivery(lateAnswers); };
    if (readEnds_ && lateAnswers == 0 && !damagedAnswerNow_) {
        // Nothing of this read follows the frame: what the pass would do after it is done now.
        const LinkTime now = clock_.Now();
        lastByteAt_ = now;
        BeginWait(now);
        if (link_.HandOver(f, next)) {
            handedOver_ = true;
            return;
        }
    }
    if (!link_.DeliverFrame(f, next)) next();
}

void TransportCore::AfterDelivery(int lateAnswers) {
    if (lateAnswers > 0) {
        // The unit may still answer the copies; the next frame waits for those answers or for the
        // last copy's reply time-out, whichever comes first.
        std::lock_guard lock(mutex_);
        lateAnswers_ = lateAnswers;
        holdUntil_ = lastWriteAt_ + std::chrono::milliseconds(std::max(1, timeoutMs_.load()));
        return;
    }
    Release();
}

void TransportCore::Release() {
    SendNext();
    // Written at once: a second frame completed by the same read must not find the next frame
    // still waiting in the transmit buffer.
    Transmit();
}

bool TransportCore::Transmit() {
    {
        std::lock_guard lock(mutex_);
        if (!txPending_ || !open_.load()) return false;
        txPending_ = false;
        inFlight_ = txBuffer_;
        ++stats_.framesWritten;
        if (replyCompletedAt_ && logTurnaround_ && turnarounds_.size() < kTurnaroundSamplesKept) {
            const auto us =
                std::chrono::duration_cast<std::chrono::microseconds>(clock_.Now() - *replyCompletedAt_);
            turnarounds_.push_back(static_cast<int>(us.count()));
        }
        replyCompletedAt_.reset();
    }
    retryCount_ = 0;
    graceCount_ = 0;
    copiesWritten_ = 0;
    damagedAnswers_ = 0;
    damagedAnswerNow_ = false;
    // Bytes before this write cannot be its answer.
    lineNoise_ = false;
    awaitingReply_ = true;
    retransmittable_ = true;
    Write(inFlight_, false);
    BeginWait(clock_.Now());
    return true;
}

void TransportCore::Write(const Bytes& bytes, bool copy) {
    if (!open_.load()) return;
    lastWriteAt_ = clock_.Now();
    {
        std::lock_guard lock(mutex_);
        stats_.bytesWritten += bytes.size();
        if (copy) ++stats_.retransmissions;
    }
    if (copy) ++copiesWritten_;
    link_.WriteToLink(bytes);
}

void TransportCore::OnTimeout() {
    // The unit sends a frame in one go: a part that is still incomplete after a whole reply
    // time-out had a damaged length byte or lost a byte and would swallow the answers to the
    // retransmissions. Where damaged answers count (the serial link) it was one; the
    // retransmission follows.
    if (DropNoise() && traits_.damagedAnswers) CountDamagedAnswer();
    if (awaitingReply_) {
        std::lock_guard lock(mutex_);
        ++stats_.timeouts;
    }
    if (traits_.extraResends) {
        std::unique_lock lock(mutex_);
        if (extraResends_ > 0) {
            --extraResends_;
            lock.unlock();
            if (awaitingReply_ && retransmittable_) Write(inFlight_, true);
            return;
        }
    }
    // Once a frame has come back the buffer holds an answered exchange (on the serial link, the
    // unit's own reply): writing it again would repeat a store or a restart, or echo the unit's
    // reply back at it, and an idle link is not a dead one. Only an unanswered frame counts.
    if (!awaitingReply_) return;
    if (Retry()) return;
    if (InFlightByte(frame::kCodeAt) != code::kNoGraceCode && ++graceCount_ < traits_.graceTimeouts) {
        return;
    }
    retryCount_ = 0;
    graceCount_ = 0;
    retransmittable_ = false;
    {
        std::lock_guard lock(mutex_);
        ++stats_.errors;
    }
    link_.ReportError(kLinkNoReply, InFlightByte(frame::kDestinationAt));
}

void TransportCore::OnPollTimer(LinkTime now) {
    {
        std::lock_guard lock(mutex_);
        pollDue_ = now + std::chrono::milliseconds(kPollIntervalMs);
        if (busy_ || !sendQueue_.empty() || pollSuspended_.load() || !open_.load()) return;
    }
    SetTimeout(traits_.pollTimeoutMs);
    Enqueue(BuildFrame(LCmd(deviceId_.load(), code::kPoll)), false);
}

void TransportCore::LinkFailed(int code) {
    open_.store(false);
    const std::uint8_t info =
        InFlightByte(code == kLinkPortRefused ? frame::kSourceAt : frame::kDestinationAt);
    {
        std::lock_guard lock(mutex_);
        ++stats_.errors;
    }
    link_.ReportError(code, info);
}

}  // namespace tessaly
