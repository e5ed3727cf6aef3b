#include "curves/plot.h"

#include <algorithm>

#include "curves/plot_target.h"

namespace tessaly {

struct Plot::Curves {
    alignas(64) std::array<std::array<double, kPoints>, kSlots> values;
};

namespace {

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

Plot::Plot(PlotTarget* target) : target_(target), curves_(std::make_unique<Curves>()) {
    for (int s = 0; s < kSlots; ++s) ComputeSection(s, 0.0, 1000.0, 0.4, FilterKind::HighShelf, 0.0f, 0.0f);
}

Plot::~Plot() = default;

ConstCurveSpan Plot::Curve(int slot) const { return curves_->values.at(static_cast<std::size_t>(slot)); }

CurveSpan Plot::MutableCurve(int slot) { return curves_->values.at(static_cast<std::size_t>(slot)); }

void Plot::ComputeSection(int slot, double gain, double frequency, double q, FilterKind kind) {
    const PlotSlot& s = Slot(slot);
    ComputeSection(slot, gain, frequency, q, kind, s.a, s.b);
}

void Plot::ComputeSection(int slot, double gain, double frequency, double q, FilterKind kind, float a, float b) {
    SetSectionParameters(slot, gain, frequency, q, kind, a, b);
    const CurveSpan out = MutableCurve(slot);
    if (IsNeutral(kind)) {
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }
    const Biquad c = DesignSection(kind, gain, frequency, q, a, b);
    if (phaseMode_)
        EvaluatePhase(c, kind, gain, frequency, out);
    else
        EvaluateMagnitude(c, out);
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

void Plot::SumSlots(int to, std::span<const int> from) {
    std::array<const double*, kSlots> curves{};
    for (std::size_t k = 0; k < from.size(); ++k) curves.at(k) = Curve(from[k]).data();
    SumCurves(MutableCurve(to), std::span(curves.data(), from.size()));
}

void Plot::SetCurve(int slot, ConstCurveSpan values) {
    const CurveSpan out = MutableCurve(slot);
    std::copy(values.begin(), values.end(), out.begin());
}

void Plot::ComputeTotal() {
    static constexpr std::array<int, kTotalSlot> kSummed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    SumSlots(kTotalSlot, kSummed);
    if (phaseMode_) WrapPhase(MutableCurve(kTotalSlot));
}

void Plot::DrawTotal(int channel) {
    ComputeTotal();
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
    if (!show) {
        target_->SetCurveDisplay(false);
        return;
    }
    const PlotSlot& s = Slot(slot);
    target_->DrawParam(displayKind, gain, GridPosition(s.frequency), s.frequency, q, kBandDetailColour);
    target_->DrawCurveFill(displayKind, Curve(slot));
    target_->SetCurveDisplay(true);
}

}  // namespace tessaly
