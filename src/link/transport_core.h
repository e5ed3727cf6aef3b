#pragma once
// The one-frame-at-a-time discipline shared by every link kind: the send queue and its merge rule,
// retransmission and dead-link reports, frame assembly and the keep-alive poll. No threads, ports
// or sleeps live here; a driver's worker calls Service() after each wake-up and sleeps until
// NextWakeAt(), and a test does the same with a hand-driven clock and a fake link.
//
// What reaches the owner has been checked: a frame must arrive whole (end mark and check byte), be
// long enough for what its code's handling reads, and be able to answer the frame in flight by the
// unit's reply table. Anything else is dropped and counted, and the wait goes on, so the time-out
// and the retransmission recover it. After a frame was written more than once, the unit may answer
// every copy: the first answer is delivered, and the next frame waits until the copies' answers
// are in or the reply time-out of the last copy has run out, so a late copy's answer is never taken
// for the answer to the next command.
//
// A damaged answer is still an answer: it is counted as one copy's, so no late answer is awaited
// for that copy. When every copy written has had its answer and none came whole, no other answer
// will come, and the frame is written again at once, within the retry limit, instead of after the
// reply time-out. A whole frame whose end mark sits where its length byte puts it and whose head
// can answer the frame in flight is known as that answer as soon as it is complete. On the serial
// link, where bytes are lost or altered on the line, any other bytes that made no frame (a frame
// cut short, a start mark that never came) are taken for one damaged answer once the line has been
// quiet for kQuietLineMs: the unit sends each answer in one go. When the last bytes were an end mark
// and a check byte, the unit has finished its answer, and a much shorter quiet will do.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame.h"
#include "link/link_kind.h"
#include "link/link_traits.h"
#include "protocol/codes.h"

namespace tessaly {

using LinkTime = std::chrono::steady_clock::time_point;

class LinkClock {
  public:
    virtual ~LinkClock() = default;
    virtual LinkTime Now() const = 0;
};

class SteadyLinkClock final : public LinkClock {
  public:
    LinkTime Now() const override { return std::chrono::steady_clock::now(); }
};

// Error codes carried to the owner.
enum LinkError : int {
    kLinkNoReply = 0,      // info: destination byte of the frame in flight
    kLinkPortRefused = 1,  // info: source byte of the frame in flight; the worker ends
    kLinkWorkerStuck = 5,  // info: 0
    kLinkWaitFailed = 6,   // info: destination byte of the frame in flight; the worker ends
};

// What the core drives. The threaded engines implement it; tests record it.
class CoreLink {
  public:
    virtual ~CoreLink() = default;
    // Worker thread: put bytes on the wire.
    virtual void WriteToLink(std::span<const std::uint8_t> bytes) = 0;
    // Worker thread: hand a complete frame to the owner and return once it has been handled (or
    // once the link is closing and the delivery was abandoned). `next` is the worker's next step
    // (sending what the handler queued): the link may have the owner's thread take it right after
    // the handler, while the worker still waits, so that the next frame leaves without waiting for
    // the worker to wake; true when it did. False: the caller takes it.
    virtual bool DeliverFrame(const Bytes& frame, const std::function<void()>& next) = 0;
    // Worker thread: the same for a frame that ends the bytes read, when the next step waits for
    // no late answer: the link may hand it over and return at once, the worker going back to its
    // wait. `next` is then taken by the owner's thread right after the handler, or by the worker
    // once the handling is over and before it touches the core again. True when handed over so;
    // false: not offered, DeliverFrame follows.
    virtual bool HandOver(const Bytes& frame, const std::function<void()>& next) {
        (void)frame, (void)next;
        return false;
    }
    // Any thread: queued to the owner in the order produced.
    virtual void ReportError(int code, int info) = 0;
    virtual void TrafficLine(std::string line) = 0;
    // Any thread: the worker should wait again on what its device and the core now need.
    virtual void WakeWorker() = 0;
    // Called by Enqueue without the core's lock: a new frame waits in the transmit buffer of a link
    // that had nothing in flight. The link may write it at once through TransmitWaiting(), holding
    // the worker's turn, instead of waking the worker to write it.
    virtual void FrameWaiting() { WakeWorker(); }
};

inline constexpr int kInitialTimeoutMs = 800;
inline constexpr int kInitialRetryLimit = 2;
// Retransmissions allowed for a request that changes nothing in the unit while the owner reads it
// whole (see SetReadOnlyRetryLimit): writing such a request again is always safe, and a long read
// on a noisy line should not end for three damaged answers in a row.
inline constexpr int kReadOnlyRetries = 5;
// Serial link: the line is quiet for this long after bytes that made no frame before they count
// as a damaged answer. Above the pauses a USB serial adapter leaves inside one answer.
inline constexpr int kQuietLineMs = 30;
// The same when those bytes ended in an end mark and a check byte: the answer is over, and only
// the line's own pauses between bytes are waited out.
inline constexpr int kQuietAfterEndMarkMs = 3;
inline constexpr int kPollIntervalMs = 2000;
inline constexpr std::size_t kTurnaroundSamplesKept = 1 << 16;

// What the link did, for the traffic view, the soak runs and the benchmarks.
struct LinkStats {
    std::uint64_t framesWritten = 0;    // new frames put on the wire
    std::uint64_t retransmissions = 0;  // copies of an unanswered frame, extra resends included
    std::uint64_t delivered = 0;        // frames handed to the owner
    std::uint64_t damaged = 0;          // dropped: end mark, length or check byte wrong
    std::uint64_t tooShort = 0;         // dropped: payload shorter than its code's handling reads
    std::uint64_t unmatched = 0;        // dropped: cannot answer the frame in flight
    std::uint64_t duplicates = 0;       // dropped: a second answer to a frame written twice
    std::uint64_t damagedAnswers = 0;   // damaged answers counted as a copy's answer
    std::uint64_t timeouts = 0;         // reply time-outs run out with the frame in flight unanswered
    std::uint64_t errors = 0;           // link errors reported
    std::uint64_t bytesWritten = 0;     // copies included
    std::uint64_t bytesRead = 0;
};

// "COM W 10 02 ... " / "COM R ...": the traffic-log form of a frame.
std::string FormatTrafficLine(std::string_view prefix, std::span<const std::uint8_t> bytes);

class TransportCore {
  public:
    TransportCore(LinkKind kind, const LinkClock& clock, CoreLink& link, std::uint8_t deviceId);

    // --- owner thread ---
    // The link is up: frames are accepted and the keep-alive poll runs from now.
    void Open();
    // Stops the poll and drops whatever is queued; nothing is written after this returns.
    void Close();
    bool IsOpen() const { return open_.load(); }

    // Sends `frame` (a complete frame, as BuildFrame makes it) when the link is free, else queues
    // it. A frame queued without `append` replaces the newest queued entry when that entry was
    // also queued without `append` and addresses the same parameter (same code and target).
    // False when refused: link not open, or not a frame that fits this link's transmit buffer.
    bool Enqueue(Bytes frame, bool append);

    void SetTimeout(int ms) { timeoutMs_.store(ms); }
    int TimeoutMs() const { return timeoutMs_.load(); }
    void SetRetryLimit(int n) { retryLimit_.store(n); }
    int RetryLimit() const { return retryLimit_.load(); }
    // While above RetryLimit(), a request that changes nothing in the unit (the catalogue's
    // read-only commands) is retransmitted up to this many times instead. 0: off.
    void SetReadOnlyRetryLimit(int n) { readOnlyRetryLimit_.store(n); }
    int ReadOnlyRetryLimit() const { return readOnlyRetryLimit_.load(); }
    void SetExtraResends(int n);
    int ExtraResends() const;
    void SetPollSuspended(bool on) { pollSuspended_.store(on); }
    bool PollSuspended() const { return pollSuspended_.load(); }
    void SetDeviceId(std::uint8_t id) { deviceId_.store(id); }
    std::uint8_t DeviceId() const { return deviceId_.load(); }
    // Formatting and posting every frame costs time; the owner turns it off while nobody reads.
    void SetTrafficLog(bool on) { trafficLog_.store(on); }

    bool Busy() const;
    // Frames wait behind the one in flight.
    bool HasQueued() const;
    std::uint8_t LastCmd() const;
    std::vector<Bytes> QueuedFrames() const;
    LinkStats Stats() const;
    // Microseconds from the last byte of a reply to the write of the frame its handling queued;
    // kept only while switched on, up to kTurnaroundSamplesKept.
    void SetTurnaroundLog(bool on);
    std::vector<int> TakeTurnarounds();

    // --- worker thread, or whoever holds the worker's turn while the worker waits ---
    // Writes the frame waiting in the transmit buffer, if any, and starts its reply time-out, which
    // only ever moves a worker's next wake-up later. True when a frame was written.
    bool TransmitWaiting() { return Transmit(); }
    // The worker starts waiting now.
    void StartWorker();
    // One pass of the worker after a wake-up: `received` holds the bytes read from the link since
    // the last pass, in arrival order (may be empty).
    void Service(std::span<const std::uint8_t> received);
    // When the worker must run Service() again even if nothing arrives.
    LinkTime NextWakeAt() const;
    // The link failed under the worker (code 1 or 6); it reports and the driver stops accepting.
    void LinkFailed(int code);
    int RetryCount() const { return retryCount_; }

  private:
    struct Entry {
        Bytes frame;
        std::uint64_t seq;
    };

    // The core logs its frames itself (see LinkTraits::coreLogName) and the owner reads them.
    bool CoreLogs() const { return !traits_.coreLogName.empty() && trafficLog_.load(); }
    // "COM W 10 02 ...": `what` after the link's log name. Under the lock, which keeps the lines in
    // the order the frames went through the core.
    void LogLocked(std::string_view what, std::span<const std::uint8_t> frame);
    bool WellFormed(const Bytes& frame) const;
    // True when the frame went to the transmit buffer of a link with nothing in flight.
    bool EnqueueLocked(Bytes frame, bool append);
    void HandToDriverLocked(Bytes frame);
    void SendNext();
    void OnByte(std::uint8_t b);
    void FrameComplete();
    // Why a complete frame is not for the owner, or nullptr when it is.
    const char* DropReason(const Bytes& frame);
    // A complete frame that arrived damaged: an answer now, or noise counted once the line is quiet.
    void DamagedFrame(const Bytes& frame);
    // Drops the bytes that made no frame; true when there were any.
    bool DropNoise();
    // When bytes that made no frame count as a damaged answer, if nothing else arrives (only where
    // LinkTraits::damagedAnswers).
    std::optional<LinkTime> NoiseDueAt() const;
    // Counts one damaged answer to a copy of the frame in flight (or to a held frame's copy); true
    // when every copy written has now had its answer, so no other answer is coming.
    bool CountDamagedAnswer();
    // Retransmits the frame in flight when its retries allow; true when that used a retry.
    bool Retry();
    int RetryLimitInFlight() const;
    void Deliver(const Bytes& frame);
    // What follows a delivery: the next frame goes out, or waits for the copies' late answers.
    void AfterDelivery(int lateAnswers);
    void Release();
    bool Transmit();
    void OnTimeout();
    void OnPollTimer(LinkTime now);
    void BeginWait(LinkTime now);
    void Write(const Bytes& bytes, bool copy);
    std::uint8_t InFlightByte(std::size_t i) const { return i < inFlight_.size() ? inFlight_[i] : 0; }

    const LinkTraits& traits_;
    const LinkClock& clock_;
    CoreLink& link_;

    std::atomic<bool> open_{false};
    std::atomic<int> timeoutMs_{kInitialTimeoutMs};
    std::atomic<int> retryLimit_{kInitialRetryLimit};
    std::atomic<int> readOnlyRetryLimit_{0};
    std::atomic<bool> pollSuspended_{false};
    std::atomic<std::uint8_t> deviceId_;
    std::atomic<bool> trafficLog_{true};

    // Guards the queue and its merge state, the transmit buffer and the poll schedule. Held only
    // for those steps, never while a frame is being delivered to the owner.
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::deque<Entry> sendQueue_;
    std::optional<std::uint64_t> lastQueued_;  // seq of the newest entry that may be replaced
    std::uint64_t nextSeq_ = 0;
    std::uint8_t lastCmd_ = 0;
    Bytes txBuffer_;
    bool txPending_ = false;  // a new frame waits in txBuffer_ for the worker
    int extraResends_ = 0;
    std::optional<LinkTime> pollDue_;  // none while closed
    LinkStats stats_;
    bool logTurnaround_ = false;
    std::vector<int> turnarounds_;
    std::optional<LinkTime> holdUntil_;  // the next frame waits for late answers to copies until then

    // Worker thread only, or whoever holds the worker's turn (see TransmitWaiting).
    Bytes rxFrame_;
    Bytes inFlight_;                // the frame last written as new
    bool awaitingReply_ = false;    // inFlight_ is out and no frame has come back since
    bool retransmittable_ = false;  // false once its retries ran out and error 0 was reported
    int retryCount_ = 0;
    int graceCount_ = 0;             // time-outs past the retry limit (LinkTraits::graceTimeouts)
    int copiesWritten_ = 0;          // retransmissions of inFlight_
    int damagedAnswers_ = 0;         // answers to inFlight_'s copies that arrived damaged
    int lateAnswers_ = 0;            // answers to copies still to come while the next frame is held
    bool damagedAnswerNow_ = false;  // the read just served held a damaged answer to inFlight_
    bool lineNoise_ = false;         // bytes since the last answer that made no frame
    LinkTime lastByteAt_{};
    std::array<std::uint8_t, 3> tail_{};  // the last bytes received, oldest first
    LinkTime lastWriteAt_{};
    std::optional<LinkTime> replyCompletedAt_;  // last byte of the delivered reply, for turnaround
    LinkTime waitEnd_{};
    bool readEnds_ = false;    // the byte being served is the last of its read
    bool handedOver_ = false;  // a frame went to the owner without the worker waiting for it
};

}  // namespace tessaly
