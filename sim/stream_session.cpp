/*
 * Bytes gathered into frames go one by one to the shared unit, and each reply is queued on the
 * pacer with the delay and rate the unit chose. A frame carrying a new address also triggers two
 * callbacks, one before its reply is queued and one when the pacer is idle. Both are skipped if
 * the unit gives no reply.
 */
#include "sim/stream_session.h"

#include <QTimer>

#include "protocol/codes.h"
#include "protocol/frame_layout.h"

namespace tessaly::sim {

namespace {
constexpr int kIdleCheckMs = 1;
}  // namespace

std::optional<Ipv4> NewAddressIn(std::span<const std::uint8_t> frame) {
    constexpr std::size_t kOctets = 4;
    // The length is tested first, so a short frame is never indexed.
    if (frame.size() < frame::kPayloadAt + kOctets || frame[frame::kCodeAt] != code::kSetAddress)
        return std::nullopt;
    const auto* a = frame.data() + frame::kPayloadAt;
    return Ipv4{a[0], a[1], a[2], a[3]};
}

StreamSession::StreamSession(SharedUnit& unit, ReplyPacer::Sink sink,
                             std::function<void(const Bytes&)> answering,
                             std::function<void(const Bytes&)> answered, QObject* parent)
    : QObject(parent),
      unit_(unit),
      pacer_(new ReplyPacer(std::move(sink), this)),
      answering_(std::move(answering)),
      answered_(std::move(answered)) {}

void StreamSession::Feed(const QByteArray& bytes) {
    // A negative value means there is no turnaround to report.
    if (const qint64 quiet = pacer_->TakeQuietUs(); quiet >= 0) unit_.NoteTurnaround(static_cast<int>(quiet));
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    for (const Bytes& frame : assembler_.Feed({p, static_cast<std::size_t>(bytes.size())})) {
        SharedUnit::Outcome out = unit_.Handle(frame);
        if (!out.reply) continue;
        const bool moves = NewAddressIn(frame).has_value();
        if (moves && answering_) answering_(frame);
        pacer_->Send(std::move(*out.reply), out.delayMs, out.baud, frame.size());
        // The frame is captured by copy because the callback may run after this loop has ended.
        if (moves && answered_) AfterReplies([this, frame] { answered_(frame); });
    }
}

void StreamSession::AfterReplies(std::function<void()> then) {
    if (pacer_->Idle()) {
        then();
        return;
    }
    // Polls again rather than blocking; with this session as context, a pending check is dropped
    // when the session is destroyed. Replies queued meanwhile postpone the callback too.
    QTimer::singleShot(kIdleCheckMs, this,
                       [this, then = std::move(then)]() mutable { AfterReplies(std::move(then)); });
}

}  // namespace tessaly::sim
