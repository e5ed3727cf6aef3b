/*
 * Turns filter parameters into curves, one per slot, and hands them to an optional target for
 * drawing. A section is evaluated as |H|^2, or directly as phase in phase mode, and state_ records
 * which of the slot's two buffers is meaningful. Sums are built from those buffers, and decibels
 * appear only when Curve reads a slot. Nothing tracks dependencies between slots, so a changed
 * section must be followed by a new total.
 */
#include "curves/plot.h"

#include <algorithm>

#include "curves/plot_target.h"

namespace tessaly {

// Each row is 4096 doubles, 32768 bytes, a multiple of 64, so every slot's curve starts on a
// 64-byte boundary.
struct Plot::Curves {
    alignas(64) std::array<std::array<double, kPoints>, kSlots> values;
    alignas(64) std::array<std::array<double, kPoints>, kSlots> ratio;
};

namespace {

// Listed kinds go through the filter design; a new kind missing from this list would be shown
// flat.
bool IsNeutral(FilterKind kind) {
    switch (kind) {
        case FilterKind::Peak:
        case FilterKind::LowShelf:
        case FilterKind::HighShelf:
        case FilterKind::HighPassQ:
        case FilterKind::LowPassQ:
        case FilterKind::AllPass1:
        case FilterKind::LowPass1:
        case FilterKind::LowPass2:
        case FilterKind::LowPassAB:
        case FilterKind::HighPass1:
        case FilterKind::HighPass2:
        case FilterKind::HighPassAB:
        case FilterKind::AllPass2:
            return false;
        default:
            return true;  // Flat, and codes outside the table
    }
}

}  // namespace

// The curve buffers are left unwritten: a flat slot reads a shared curve of zeros, so a plot touches
// only the buffers of the slots that hold a response.
Plot::Plot(PlotTarget* target) : target_(target), curves_(std::make_unique_for_overwrite<Curves>()) {
    for (int s = 0; s < kSlots; ++s) ComputeSection(s, 0.0, 1000.0, 0.4, FilterKind::HighShelf, 0.0f, 0.0f);
}

// Defined here because unique_ptr needs the complete Curves type to delete it.
Plot::~Plot() = default;

CurveSpan Plot::Values(int slot) const {
    return curves_->values.at(static_cast<std::size_t>(slot));
}
CurveSpan Plot::Ratio(int slot) const {
    return curves_->ratio.at(static_cast<std::size_t>(slot));
}

void Plot::MarkFlat(int slot) {
    state_.at(static_cast<std::size_t>(slot)).holds = Holds::Flat;
}

// Clearing valuesCurrent makes the next read convert again; otherwise it would return the dB of
// the previous response.
void Plot::MarkRatio(int slot) {
    state_.at(static_cast<std::size_t>(slot)) = {Holds::PowerRatio, false};
}

void Plot::MarkValues(int slot) {
    state_.at(static_cast<std::size_t>(slot)) = {Holds::Values, true};
}

// Const because it only fills a cache: state_ is mutable and the buffers sit behind a pointer.
void Plot::Materialize(int slot) const {
    SlotState& st = state_.at(static_cast<std::size_t>(slot));
    switch (st.holds) {
        case Holds::Flat:  // read from the shared flat curve
            break;
        case Holds::PowerRatio:
            if (!st.valuesCurrent) {
                PowerRatioToDb(Ratio(slot), Values(slot));
                st.valuesCurrent = true;
            }
            break;
        case Holds::Values:
            break;
    }
}

// A flat slot reads one shared curve of zeros, so that its own buffer is never written.
ConstCurveSpan Plot::Curve(int slot) const {
    alignas(64) static const std::array<double, kPoints> kFlat{};
    if (state_.at(static_cast<std::size_t>(slot)).holds == Holds::Flat) return kFlat;
    Materialize(slot);
    return Values(slot);
}

void Plot::ComputeSection(int slot, double gain, double frequency, double q, FilterKind kind) {
    const PlotSlot& s = Slot(slot);
    ComputeSection(slot, gain, frequency, q, kind, s.a, s.b);
}

// Parameters are stored even when the curve turns out flat, so a 0 dB band still has a frequency
// for its handle.
void Plot::ComputeSection(int slot, double gain, double frequency, double q, FilterKind kind, float a,
                          float b) {
    SetSectionParameters(slot, gain, frequency, q, kind, a, b);
    const Biquad c = IsNeutral(kind) ? Biquad{} : DesignSection(kind, gain, frequency, q, a, b);
    // Equal numerator and denominator give H = 1, which is 0 in dB and in phase, so the flat mark
    // suits both modes.
    if (IsUnity(c)) {
        MarkFlat(slot);
    } else if (phaseMode_) {
        EvaluatePhase(c, kind, gain, frequency, Values(slot));
        MarkValues(slot);
    } else {
        EvaluatePowerRatio(c, Ratio(slot));
        MarkRatio(slot);
    }
}

void Plot::SetSectionParameters(int slot, double gain, double frequency, double q, FilterKind kind, float a,
                                float b) {
    PlotSlot& s = slots_.at(static_cast<std::size_t>(slot));
    s.a = a;
    s.b = b;
    s.kind = kind;
    s.frequency = frequency;
    s.gain = gain;
    s.q = q;
}

// A slot listed twice counts twice. More than kSlots non-flat entries make used.at throw.
void Plot::SumSlots(int to, std::span<const int> from) {
    // Flat slots add nothing; magnitude slots combine as a product of |H|^2, which equals the
    // sum of their dB curves and leaves one logarithm per point for whoever reads the result.
    std::array<int, kSlots> used{};
    std::size_t count = 0;
    bool allRatio = true;
    for (int s : from) {
        const Holds h = state_.at(static_cast<std::size_t>(s)).holds;
        if (h == Holds::Flat) continue;
        allRatio = allRatio && h == Holds::PowerRatio;
        used.at(count++) = s;
    }
    if (count == 0) {
        MarkFlat(to);
        return;
    }
    std::array<const double*, kSlots> curves{};
    if (allRatio) {
        // Ratios of 10 and 100 multiply to 1000, which reads as 30 dB, the same as 10 + 20.
        for (std::size_t k = 0; k < count; ++k) curves[k] = Ratio(used[k]).data();
        MultiplyCurves(Ratio(to), std::span(curves.data(), count));
        MarkRatio(to);
    } else {
        // One slot holding values forces the sum into the values domain; Curve converts any ratio
        // slot first.
        for (std::size_t k = 0; k < count; ++k) curves[k] = Curve(used[k]).data();
        SumCurves(Values(to), std::span(curves.data(), count));
        MarkValues(to);
    }
}

// Copies the points, so later changes to the source do not show here; the slot's stored parameters
// stay as they were.
void Plot::SetCurve(int slot, ConstCurveSpan values) {
    const CurveSpan out = Values(slot);
    std::copy(values.begin(), values.end(), out.begin());
    MarkValues(slot);
}

void Plot::ComputeTotal() {
    static constexpr std::array<int, kTotalSlot> kSummed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    SumSlots(kTotalSlot, kSummed);
    // Summed phase can leave the scale: 25 (250 degrees) wraps to -11 (-110 degrees). A flat total
    // is skipped, as its own buffer may never have been written.
    if (phaseMode_ && state_[kTotalSlot].holds != Holds::Flat) {
        Materialize(kTotalSlot);
        WrapPhase(Values(kTotalSlot));
        MarkValues(kTotalSlot);
    }
}

void Plot::DrawTotal(int channel) {
    ComputeTotal();
    // Without a target the total is still updated, but its dB conversion waits for a reader.
    if (target_) target_->FFTDraw(Curve(kTotalSlot), kTotalSlot, CurveColour(channel), 0);
}

void Plot::DrawBandHandle(int slot, double y, int style) {
    if (!target_) return;
    const PlotSlot& s = Slot(slot);
    target_->DrawBlock(y, GridPosition(s.frequency), HandleColour(slot), slot, false, style);
    target_->SetBlockParameter(slot, s.frequency, s.gain, s.q, s.kind);
}

void Plot::DrawSlotCurve(int slot, Colour colour) {
    if (target_) target_->FFTDraw(Curve(slot), slot, colour, 0);
}

void Plot::RemoveSlotCurve(int plotNumber) {
    if (target_) target_->RemovePlot(plotNumber);
}

void Plot::ShowBandDetail(int displayKind, int slot, double gain, double q, bool show) {
    if (!target_) return;
    // Hiding returns before the slot is looked up, so the other arguments are ignored.
    if (!show) {
        target_->SetCurveDisplay(false);
        return;
    }
    // Frequency comes from the stored slot, while gain and q are the caller's and may differ from
    // the stored ones.
    const PlotSlot& s = Slot(slot);
    target_->DrawParam(displayKind, gain, GridPosition(s.frequency), s.frequency, q, kBandDetailColour);
    target_->DrawCurveFill(displayKind, Curve(slot));
    target_->SetCurveDisplay(true);
}

}  // namespace tessaly
