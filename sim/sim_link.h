#pragma once
// The simulated unit behind the engine interface, in process: the engine's worker writes a frame,
// the unit answers it on the spot, and the answer comes back through the same assembly, checks and
// delivery as a serial reply. No pseudo-terminal and no pacing, so tests of everything above the
// port run fast; the unit's faults (lost frames, damaged bytes, silence, another address) still
// apply. Reply delays and line pacing are the pseudo-terminal link's business.

#include <memory>
#include <string>

#include "link/link_engine.h"
#include "link/link_session.h"
#include "sim/shared_unit.h"

namespace tessaly::sim {

inline constexpr char kInProcessPort[] = "sim:in-process";

class SimEngine final : public WorkerEngine, public SerialResends {
  public:
    SimEngine(QObject* ownerContext, LinkOwner* owner, std::uint8_t deviceId);
    // Connects to `unit`, which must outlive the engine.
    bool Open(SharedUnit& unit);

    // A serial link, extra resends included.
    void SetExtraResends(int n) override { SetCoreExtraResends(n); }
    int ExtraResends() const override { return CoreExtraResends(); }
};

// A port opener for LinkSession that opens kInProcessPort on `unit` (which must outlive the
// session) and leaves every other port to the serial engine.
LinkSession::PortOpener InProcessOpener(SharedUnit& unit);

}  // namespace tessaly::sim
