#pragma once
// What an engine's worker reaches on the user-interface side. The engine calls these on the
// owner's thread: a received frame synchronously (the worker waits until it has been handled),
// an error and a traffic-log line queued, in the order they were produced.

#include <string>

#include "link/frame.h"

namespace tessaly {

class LinkOwner {
public:
    virtual ~LinkOwner() = default;
    virtual void OnFrameReceived(const Bytes& frame) = 0;
    virtual void OnLinkError(int code, int info) = 0;
    virtual void OnTrafficLine(const std::string& line) { (void)line; }
};

}  // namespace tessaly
