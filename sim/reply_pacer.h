#pragma once
// Puts reply bytes on a stream no earlier than their reply delay and, when a baud rate is set, no
// faster than the line would carry them (10 bits per byte: start, 8 data, stop), so the editor
// meets real wire time even on a pseudo-terminal or a local socket. With a baud rate the request
// itself is taken to arrive at that rate too: the reply starts no earlier than the request's last
// byte would have crossed the line. Bytes leave when they are due, to a few microseconds: the last
// stretch before a byte is due is slept precisely instead of waiting for a millisecond timer.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

#include "link/frame.h"

namespace tessaly::sim {

inline constexpr int kBitsPerByte = 10;

class ReplyPacer : public QObject {
    Q_OBJECT
  public:
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
    ReplyPacer(Sink sink, QObject* parent = nullptr);

    // `requestSize`: bytes of the request this answers, which cross the line before it.
    void Send(Bytes bytes, int delayMs, int baud, std::size_t requestSize = 0);
    bool Idle() const { return queue_.empty(); }
    // Microseconds since the last byte of the last reply left, or -1 when none left since the
    // previous call: the editor's turnaround as seen from the unit's end of the line.
    qint64 TakeQuietUs();

  private:
    struct Pending {
        Bytes bytes;
        std::size_t sent = 0;
        qint64 startUs = 0;
        double byteUs = 0;  // wire time per byte; 0 when not paced
    };

    void Pump();
    // Writes what is due; microseconds until the next byte is due, or -1 when nothing waits.
    qint64 PumpDue();
    qint64 NowUs() const { return clock_.nsecsElapsed() / 1000; }

    Sink sink_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::deque<Pending> queue_;
    qint64 lineFreeUs_ = 0;   // when the last queued byte will have left
    qint64 lastSentUs_ = -1;  // when the last byte of a reply left
};

}  // namespace tessaly::sim
