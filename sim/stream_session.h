#pragma once
// One byte stream of the simulated unit (the pseudo-terminal or a TCP connection): its own frame
// assembly and reply queue, answering from the shared unit.

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>
#include <span>

#include "link/ipv4.h"
#include "sim/frame_assembler.h"
#include "sim/reply_pacer.h"
#include "sim/shared_unit.h"

namespace tessaly::sim {

// The address a frame of code 184 gives the unit, if it is one.
std::optional<Ipv4> NewAddressIn(std::span<const std::uint8_t> frame);

class StreamSession : public QObject {
  public:
    // For a frame that moves the unit, `answering` runs before its reply is sent and `answered`
    // once the reply has been written.
    StreamSession(SharedUnit& unit, ReplyPacer::Sink sink, std::function<void(const Bytes&)> answering,
                  std::function<void(const Bytes&)> answered, QObject* parent);

    void Feed(const QByteArray& bytes);

  private:
    void AfterReplies(std::function<void()> then);

    SharedUnit& unit_;
    FrameAssembler assembler_;
    ReplyPacer* pacer_;
    std::function<void(const Bytes&)> answering_;
    std::function<void(const Bytes&)> answered_;
};

}  // namespace tessaly::sim
