#pragma once
// What an engine's worker reaches on the user-interface side. The engine calls these on the
// owner's thread: a received frame in turn (the worker serves the link no further until it has
// been handled), an error and a traffic-log line queued, in the order they were produced.

#include <cstdint>
#include <string>

#include "link/frame.h"

namespace tessaly {

class LinkOwner {
  public:
    virtual ~LinkOwner() = default;
    virtual void OnFrameReceived(const Bytes& frame) = 0;
    virtual void OnLinkError(int code, int info) = 0;
    virtual void OnTrafficLine(const std::string& line) { (void)line; }
    // A link error with the engine it came from; an owner that keeps several engines apart (the
    // session) overrides this to drop a closed engine's late error.
    virtual void OnEngineError(std::uint64_t engine, int code, int info) {
        (void)engine;
        OnLinkError(code, info);
    }
    // The handling of a frame (or of an error) threw: that handling ended there, the link goes on.
    // The owner shows the message as the application's error box would.
    virtual void OnHandlerFailed(const std::string& message) { (void)message; }
};

}  // namespace tessaly
