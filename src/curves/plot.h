#pragma once
// Response data of one plot: 27 filter sections, each with its parameters and a curve over the
// 4096-point logarithmic grid, in magnitude (dB) or phase (tens of degrees, so that +-180 degrees
// shares the +-18 dB scale). Plain C++; curves reach the screen through a PlotTarget.
//
// Slots of an output's plot: 0-6 equaliser bands, 7-9 spare (flat), 10 low-cut result,
// 11 high-cut result, 12 total of 0-11, 13-17 working sections of the crossovers,
// 18-21 copies of the totals of Out1-Out4 shown as overlays, 22-26 spare. The overview plot keeps
// the totals of Out1-Out4 in slots 4-7.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "curves/colours.h"
#include "curves/filter_design.h"
#include "curves/response_eval.h"

namespace tessaly {

class PlotTarget;

struct PlotSlot {
    float a = 0.0f;  // crossover prototype coefficients, held in single precision like the unit's tables
    float b = 0.0f;
    FilterKind kind = FilterKind::HighShelf;
    double frequency = 1000.0;  // f0, Hz
    double gain = 0.0;          // G, dB
    double q = 0.4;
};

class Plot {
  public:
    static constexpr int kSlots = 27;
    static constexpr int kPoints = kGridPoints;
    static constexpr int kBands = 7;
    static constexpr int kLowCutSlot = 10;
    static constexpr int kHighCutSlot = 11;
    static constexpr int kTotalSlot = 12;
    static constexpr int kFirstWorkSlot = 13;
    static constexpr int kFirstOverlaySlot = 18;

    // Handle styles of DrawBandHandle.
    static constexpr int kBandHandle = 1;
    static constexpr int kHighCutHandle = 2;
    static constexpr int kLowCutHandle = 3;

    // Every slot starts as a 0 dB high shelf at 1 kHz, which is flat; the target may be null.
    explicit Plot(PlotTarget* target = nullptr);
    ~Plot();
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;

    void SetTarget(PlotTarget* target) { target_ = target; }
    PlotTarget* Target() const { return target_; }

    // Curves are not recomputed; the caller recomputes every section, then the total.
    void SetPhaseMode(bool phase) { phaseMode_ = phase; }
    bool PhaseMode() const { return phaseMode_; }

    // Store a section's parameters and recompute its curve (the first form keeps a and b).
    void ComputeSection(int slot, double gain, double frequency, double q, FilterKind kind);
    void ComputeSection(int slot, double gain, double frequency, double q, FilterKind kind, float a, float b);
    // Store parameters only, for a slot whose curve the caller fills (a crossover result).
    void SetSectionParameters(int slot, double gain, double frequency, double q, FilterKind kind, float a,
                              float b);

    // slot 12 = sum of slots 0-11, wrapped into -18..+18 in phase mode. No drawing.
    void ComputeTotal();
    // ComputeTotal, then draw it as plot 12 in the curve colour of the channel index.
    void DrawTotal(int channel);

    // to = from[0] + from[1] + ... at every point.
    void SumSlots(int to, std::span<const int> from);
    // Replace a slot's curve with a copy (an overlay of another output's total).
    void SetCurve(int slot, ConstCurveSpan values);

    // Handle of a slot at height y and at its frequency; style kBandHandle, kHighCutHandle or
    // kLowCutHandle. Also hands the slot's parameters to the control.
    void DrawBandHandle(int slot, double y, int style);
    void DrawSlotCurve(int slot, Colour colour);
    void RemoveSlotCurve(int plotNumber);
    // The selected band's text and fill (display kind: the band editor's type index 0-6, or 5
    // for the crossover results), or hide it when show is false.
    void ShowBandDetail(int displayKind, int slot, double gain, double q, bool show);

    // A slot's curve in dB or tens of degrees, valid until the slot changes. Magnitude curves are
    // kept as |H|^2 and turned into dB here, on first reading after a change: during a drag only
    // the total and the selected band are ever read.
    ConstCurveSpan Curve(int slot) const;
    const PlotSlot& Slot(int slot) const { return slots_.at(static_cast<std::size_t>(slot)); }

  private:
    // What a slot's curve is made of.
    enum class Holds : std::uint8_t {
        Flat,        // 0 everywhere (|H|^2 = 1)
        PowerRatio,  // |H|^2 in ratio; values are its dB once valuesCurrent
        Values,      // values only (phase curves, copies, sums of phase curves)
    };
    struct SlotState {
        Holds holds = Holds::Flat;
        bool valuesCurrent = true;  // values match what the slot holds
    };

    void Materialize(int slot) const;
    CurveSpan Values(int slot) const;
    CurveSpan Ratio(int slot) const;
    void MarkFlat(int slot);
    void MarkRatio(int slot);
    void MarkValues(int slot);

    struct Curves;
    PlotTarget* target_ = nullptr;
    bool phaseMode_ = false;
    std::array<PlotSlot, kSlots> slots_{};
    mutable std::array<SlotState, kSlots> state_{};
    std::unique_ptr<Curves> curves_;
};

}  // namespace tessaly
