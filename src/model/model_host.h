#pragma once
// What the model needs from the window that owns it: the screen-update guard, the unit's
// address, the one way to send, and a way to say that an output's response curves are stale.

#include <cstdint>

#include "link/frame.h"

namespace tessaly {
class ModelHost {
  public:
    virtual ~ModelHost() = default;
    virtual bool UpdatingScreen() const = 0;    // while set, setters write the model and send nothing
    virtual std::uint8_t DeviceId() const = 0;  // address for every command
    virtual void SendCommand(const LCmd& cmd, bool append) = 0;
    virtual void CurvesChanged(int ch) = 0;  // an output's response curves must be recomputed
};
}  // namespace tessaly
