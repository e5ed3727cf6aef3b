#pragma once
// Response data of one plot: 27 filter sections, each with a curve over the 4096-point
// logarithmic grid, shown in magnitude (dB) or phase (tens of degrees).

#include <array>
#include <vector>

namespace tessaly {

class Plot {
public:
    static constexpr int kSlots = 27;
    static constexpr int kPoints = 4096;

    Plot();
    void SetPhaseMode(bool phase) { phaseMode_ = phase; }
    bool PhaseMode() const { return phaseMode_; }
    const std::vector<float>& Curve(int slot) const { return curves_.at(static_cast<std::size_t>(slot)); }

private:
    bool phaseMode_ = false;
    std::array<std::vector<float>, kSlots> curves_;
};

}  // namespace tessaly
