/*
 * Turns equaliser bands and crossover settings into sections of a Plot and places the handle of
 * each. A band fills one slot directly. A crossover is built stage by stage in a set of work slots
 * and then summed into its result slot, except for the flat and first-order cases, which go
 * straight to the result. Low cut and high cut share the work slots, so one must be finished
 * before the other starts. The total is drawn last, once the slots it depends on are up to date.
 */
#include "curves/response_passes.h"

#include <algorithm>

#include "model/unit_control.h"
#include "model/value_grid.h"

namespace tessaly {

namespace {
constexpr double kCrossoverQ = 0.05;
constexpr std::array<int, kCrossoverStages> kWorkSlots = {13, 14, 15, 16, 17};
}  // namespace

void ComputeBand(Plot& plot, int band, const BandValues& v) {
    if (v.bypass)
        plot.ComputeSection(band, 0.0, v.frequency, v.q, FilterKind::Flat);
    else
        plot.ComputeSection(band, v.gain, v.frequency, v.q, KindForType(v.type));
    plot.DrawBandHandle(band, v.gain, Plot::kBandHandle);
}

void ComputePeqCurves(Plot& plot, std::span<const BandValues> bands, int channel) {
    for (std::size_t b = 0; b < bands.size(); ++b) ComputeBand(plot, static_cast<int>(b), bands[b]);
    plot.DrawTotal(channel);
}

void ComputeCrossover(Plot& plot, bool highPass, int slopeCode, double frequency) {
    const int result = highPass ? Plot::kLowCutSlot : Plot::kHighCutSlot;
    // The work slots are made flat first because they still hold the stages of the previous
    // crossover. Going from four stages to two would otherwise leave two old ones in the sum. Each
    // slot keeps its own q.
    for (int s : kWorkSlots) plot.ComputeSection(s, 0.0, 1000.0, plot.Slot(s).q, FilterKind::Flat);

    const auto& stages = CrossoverStages(slopeCode);
    // The last branch relies on this test too: with an order in stage 0 or stage 1, its loop is
    // sure to set last before last is dereferenced.
    if (stages[0].order == CrossoverStage::Order::None && stages[1].order == CrossoverStage::Order::None) {
        plot.ComputeSection(result, 0.0, frequency, kCrossoverQ, FilterKind::Flat, 0.0f, 0.0f);
    } else if (slopeCode == 1) {
        // The first-order Butterworth lives in the result slot itself.
        const CrossoverStage& st = stages[0];
        plot.ComputeSection(result, 0.0, frequency, kCrossoverQ, StageKind(st.order, highPass), st.a, st.b);
    } else {
        const CrossoverStage* last = nullptr;
        for (int j = 0; j < kCrossoverStages; ++j) {
            const CrossoverStage& st = stages[static_cast<std::size_t>(j)];
            if (st.order == CrossoverStage::Order::None) continue;
            plot.ComputeSection(kWorkSlots[static_cast<std::size_t>(j)], 0.0, frequency, kCrossoverQ,
                                StageKind(st.order, highPass), st.a, st.b);
            last = &st;
        }
        // The result carries the last stage's kind and frequency for its handle; its curve is the
        // sum of the stages.
        plot.SetSectionParameters(result, 0.0, frequency, kCrossoverQ, StageKind(last->order, highPass),
                                  last->a, last->b);
        // Work slots the slope did not need are still flat and add 0 dB, so all five can be summed
        // whatever the number of stages.
        plot.SumSlots(result, kWorkSlots);
    }
    plot.DrawBandHandle(result, 0.0, highPass ? Plot::kLowCutHandle : Plot::kHighCutHandle);
}

double CrossoverFrequency(int freqIndex) {
    return static_cast<float>(IndexToFreq(std::clamp(freqIndex, 0, kFreqIndexMax)));
}

void ComputeLowCutCurve(Plot& plot, const Crossover& crossover, int channel) {
    ComputeCrossover(plot, true, crossover.hpfSlope, CrossoverFrequency(crossover.hpfFreq));
    plot.DrawTotal(channel);
}

void ComputeHighCutCurve(Plot& plot, const Crossover& crossover, int channel) {
    ComputeCrossover(plot, false, crossover.lpfSlope, CrossoverFrequency(crossover.lpfFreq));
    plot.DrawTotal(channel);
}

void ComputeLowCutCurve(Plot& plot, const LUnitControl& model, int channel) {
    ComputeLowCutCurve(plot, model.crossover(channel), channel);
}

void ComputeHighCutCurve(Plot& plot, const LUnitControl& model, int channel) {
    ComputeHighCutCurve(plot, model.crossover(channel), channel);
}

void ComputeOutputCurves(Plot& plot, std::span<const BandValues> bands, const Crossover& crossover,
                         int channel) {
    for (std::size_t b = 0; b < bands.size(); ++b) ComputeBand(plot, static_cast<int>(b), bands[b]);
    ComputeCrossover(plot, true, crossover.hpfSlope, CrossoverFrequency(crossover.hpfFreq));
    ComputeCrossover(plot, false, crossover.lpfSlope, CrossoverFrequency(crossover.lpfFreq));
    plot.DrawTotal(channel);
}

BandValues BandFromModel(const LUnitControl& model, int channel, int band) {
    const PeqBand b = model.band(channel, band);
    BandValues v;
    v.frequency = IndexToFreq(std::min<int>(b.freq, kFreqIndexMax));
    v.gain = static_cast<double>(IndexToGain(std::min<int>(b.gain, 2 * kBandGainZero)));
    // An index above kQStepMax takes the entry at kQStepMax, so a damaged image cannot make this
    // read beyond that entry.
    v.q = kQTable[std::min<std::size_t>(b.q, kQStepMax)];
    v.type = b.type;
    v.bypass = model.bandBypassed(channel, band);
    return v;
}

}  // namespace tessaly
