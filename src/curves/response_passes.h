#pragma once
// The computations that fill an output's Plot from the band editor and the unit model: the
// equaliser pass, the crossover synthesis and the low-cut and high-cut passes. During a drag only
// the edited part is recomputed (ComputeBand or ComputeCrossover), then the total (DrawTotal).

#include <span>

#include "curves/plot.h"
#include "model/preset_image.h"

namespace tessaly {

class LUnitControl;

// One equaliser band as the band editor holds it.
struct BandValues {
    double frequency = 1000.0;  // Hz
    double gain = 0.0;          // dB
    double q = 0.4;
    int type =
        0;  // editor type index 0..6: Peak, Low Shelf, High Shelf, Low Pass, High Pass, Allpass1, Allpass2
    bool bypass = false;
};

// Slot band (0..6) from the band: Flat with gain 0 when bypassed, else the kind of its type. The
// handle stays at the band's gain either way.
void ComputeBand(Plot& plot, int band, const BandValues& values);

// Every band (slots 0..bands.size()-1), then the total in the curve colour of channel.
void ComputePeqCurves(Plot& plot, std::span<const BandValues> bands, int channel);

// Slot 10 (high-pass, the low-cut) or 11 (low-pass, the high-cut) from a slope code: 0 bypass,
// 1..10 the slope lists' "BW -6" .. "LK -24", 11..20 the same families on to 48 dB/octave; any
// other code is treated as bypass. Works in slots 13..17; draws the handle at 0 dB.
void ComputeCrossover(Plot& plot, bool highPass, int slopeCode, double frequency);

// Crossover frequency of a frequency index, rounded to single precision like the crossover
// controls' values. Indices outside 0..300 are clamped: a damaged image could otherwise put f0
// past Nyquist.
double CrossoverFrequency(int freqIndex);

// ComputeCrossover from an output's stored crossover, then DrawTotal.
void ComputeLowCutCurve(Plot& plot, const Crossover& crossover, int channel);
void ComputeHighCutCurve(Plot& plot, const Crossover& crossover, int channel);
// The same, reading the model (an input channel index reads as all zeros).
void ComputeLowCutCurve(Plot& plot, const LUnitControl& model, int channel);
void ComputeHighCutCurve(Plot& plot, const LUnitControl& model, int channel);

// The equaliser pass and both crossover passes with one total at the end, for a mode switch or a
// refresh of the whole output.
void ComputeOutputCurves(Plot& plot, std::span<const BandValues> bands, const Crossover& crossover,
                         int channel);

// A band as the model stores it, in editor units (indices clamped to their ranges).
BandValues BandFromModel(const LUnitControl& model, int channel, int band);

}  // namespace tessaly
