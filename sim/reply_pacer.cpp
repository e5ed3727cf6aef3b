#include "sim/reply_pacer.h"

#include <algorithm>
#include <cmath>

namespace tessaly::sim {

namespace {
constexpr double kUsPerSecond = 1e6;
constexpr qint64 kUsPerMs = 1000;
}  // namespace

ReplyPacer::ReplyPacer(Sink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReplyPacer::Pump);
}

void ReplyPacer::Send(Bytes bytes, int delayMs, int baud) {
    if (bytes.empty()) return;
    Pending p;
    p.byteUs = baud > 0 ? kBitsPerByte * kUsPerSecond / baud : 0;
    p.startUs = std::max(NowUs() + std::max(delayMs, 0) * kUsPerMs, lineFreeUs_);
    lineFreeUs_ = p.startUs + static_cast<qint64>(std::ceil(p.byteUs * static_cast<double>(bytes.size())));
    p.bytes = std::move(bytes);
    queue_.push_back(std::move(p));
    Pump();
}

void ReplyPacer::Pump() {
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
    }
    if (queue_.empty()) return;
    const Pending& p = queue_.front();
    const double nextUs = static_cast<double>(p.startUs) + p.byteUs * static_cast<double>(p.sent + 1);
    const auto waitMs = static_cast<int>(std::ceil((nextUs - static_cast<double>(NowUs())) / kUsPerMs));
    timer_.start(std::max(waitMs, 0));
}

}  // namespace tessaly::sim
