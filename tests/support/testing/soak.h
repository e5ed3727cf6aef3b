#pragma once
// Random edits over every parameter kind and channel, sent through the editor's real engine to the
// simulated unit while the unit loses and damages frames. Used by the short soak test and the long
// soak program.

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/transport_core.h"

namespace tessaly::test {

struct SoakConfig {
    int edits = 10'000;
    double dropFrames = 0.02;     // frames the unit never sees
    double dropBytes = 0;         // reply bytes lost on the way back
    double corruptBytes = 0.002;  // reply bytes altered on the way back
    int timeoutMs = 15;
    int retries = 6;
    std::uint32_t seed = 1;
};

struct SoakResult {
    int editsMade = 0;
    LinkStats stats;
    std::size_t linkErrors = 0;  // each one breaks the link in the editor and is shown to the user
    std::size_t handlerFailures = 0;
    int differingBytes = -1;  // unit's program against the model, bytes 2..429; -1: never compared
    bool readOut = false;
    bool settled = false;  // the link fell idle after the last edit
};

// Needs a QCoreApplication. Reads the unit first (the connection read-out from the lock state on),
// then edits; stops editing at the first link error, as the editor drops the link there.
SoakResult RunSoak(const SoakConfig& cfg);

// One line of a run's figures.
std::string Describe(const SoakConfig& c, const SoakResult& r);

}  // namespace tessaly::test
