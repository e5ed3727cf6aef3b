#pragma once
// Puts reply bytes on a stream no earlier than their reply delay and, when a baud rate is set, no
// faster than the line would carry them (10 bits per byte: start, 8 data, stop), so the editor
// meets real wire time even on a pseudo-terminal or a local socket.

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

    void Send(Bytes bytes, int delayMs, int baud);
    bool Idle() const { return queue_.empty(); }

private:
    struct Pending {
        Bytes bytes;
        std::size_t sent = 0;
        qint64 startUs = 0;
        double byteUs = 0;  // wire time per byte; 0 when not paced
    };

    void Pump();
    qint64 NowUs() const { return clock_.nsecsElapsed() / 1000; }

    Sink sink_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::deque<Pending> queue_;
    qint64 lineFreeUs_ = 0;  // when the last queued byte will have left
};

}  // namespace tessaly::sim
