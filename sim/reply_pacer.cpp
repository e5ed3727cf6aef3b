#include "sim/reply_pacer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace tessaly::sim {

namespace {
constexpr double kUsPerSecond = 1e6;
constexpr qint64 kUsPerMs = 1000;
// Waits shorter than this are slept on the spot; longer ones go to the timer, which may be a
// millisecond late.
constexpr qint64 kPreciseSleepUs = 2000;
constexpr qint64 kLastByteSpinUs = 80;
}  // namespace

ReplyPacer::ReplyPacer(Sink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {
    clock_.start();
#ifdef __linux__
    // Sleeps of this thread end when asked, not up to the default 50 µs later.
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReplyPacer::Pump);
}

void ReplyPacer::Send(Bytes bytes, int delayMs, int baud, std::size_t requestSize) {
    if (bytes.empty()) return;
    Pending p;
    p.byteUs = baud > 0 ? kBitsPerByte * kUsPerSecond / baud : 0;
    const auto requestUs = static_cast<qint64>(std::ceil(p.byteUs * static_cast<double>(requestSize)));
    p.startUs = std::max(NowUs() + requestUs + std::max(delayMs, 0) * kUsPerMs, lineFreeUs_);
    lineFreeUs_ = p.startUs + static_cast<qint64>(std::ceil(p.byteUs * static_cast<double>(bytes.size())));
    p.bytes = std::move(bytes);
    queue_.push_back(std::move(p));
    Pump();
}

void ReplyPacer::Pump() {
    for (;;) {
        const qint64 left = PumpDue();
        if (left < 0) return;
        if (left > kPreciseSleepUs) {
            // The timer wakes early enough; the rest is slept precisely on the next pass.
            timer_.start(static_cast<int>((left - kPreciseSleepUs) / kUsPerMs));
            return;
        }
        const Pending& p = queue_.front();
        if (p.sent + 1 < p.bytes.size() || left > kLastByteSpinUs) {
            std::this_thread::sleep_for(
                std::chrono::microseconds(p.sent + 1 < p.bytes.size() ? left : left - kLastByteSpinUs));
            continue;
        }
        // A sleep ends some tens of microseconds late; the last byte of a reply is what the editor
        // acts on, so its final stretch is waited out awake.
        const qint64 due = NowUs() + left;
        while (NowUs() < due) {
        }
    }
}

qint64 ReplyPacer::TakeQuietUs() {
    if (lastSentUs_ < 0 || !queue_.empty()) return -1;
    const qint64 quiet = NowUs() - lastSentUs_;
    lastSentUs_ = -1;
    return quiet;
}

qint64 ReplyPacer::PumpDue() {
    const qint64 now = NowUs();
    while (!queue_.empty()) {
        Pending& p = queue_.front();
        if (now < p.startUs) break;
        // A byte may go once it has fully crossed the line.
        std::size_t due = p.bytes.size();
        if (p.byteUs > 0)
            due = std::min(due, static_cast<std::size_t>(static_cast<double>(now - p.startUs) / p.byteUs));
        if (due > p.sent) {
            sink_(p.bytes.data() + p.sent, due - p.sent);
            p.sent = due;
        }
        if (p.sent < p.bytes.size()) break;
        queue_.pop_front();
        lastSentUs_ = now;
    }
    if (queue_.empty()) return -1;
    const Pending& p = queue_.front();
    const double nextUs = static_cast<double>(p.startUs) + p.byteUs * static_cast<double>(p.sent + 1);
    return std::max<qint64>(0, static_cast<qint64>(std::ceil(nextUs)) - NowUs());
}

}  // namespace tessaly::sim
