#pragma once
// Evaluation of one section's response over the grid, and the combination of sections.
//
// Magnitude goes through |H|^2 written in phi = sin^2(w/2) (in cos^2(w/2) above 24 kHz): the
// usual cos w / cos 2w form subtracts numbers near 1 and loses every digit of a high-pass
// response below about 15 Hz, while here the terms that cancel are formed from the coefficients
// once per section, where the cancellation is exact. Phase uses the same variables for the real
// and imaginary parts. Everything reads the shared grid tables, so a section costs no
// trigonometry, and the inner loops work on four points at a time (with AVX2 code chosen at run
// time where the processor has it).
//
// A section's |H|^2 is cheap (no logarithm), so sums of magnitude curves are formed as products
// of |H|^2 and converted to dB once.

#include <span>

#include "curves/filter_design.h"
#include "curves/response_grid.h"

namespace tessaly {

using CurveSpan = std::span<double, kGridPoints>;
using ConstCurveSpan = std::span<const double, kGridPoints>;

// True when numerator and denominator came out bit for bit equal (a gain of 0 dB, Flat): H is
// exactly 1.
bool IsUnity(const Biquad& c);

// |H|^2 at every grid point.
void EvaluatePowerRatio(const Biquad& c, CurveSpan out);
// 10 log10 of each value (0 gives -infinity).
void PowerRatioToDb(ConstCurveSpan ratio, CurveSpan out);
// Gain in dB at every grid point: 20 log10 |H|.
void EvaluateMagnitude(const Biquad& c, CurveSpan out);

// Phase in tens of degrees (radians * 18/pi): the arc tangent of the ratio of imaginary to real
// part of H, which folds it into -9..+9, then unfolded by kind so that each kind's curve is
// continuous over the audio band. gain and frequency are the section's G and f0.
void EvaluatePhase(const Biquad& c, FilterKind kind, double gain, double frequency, CurveSpan out);

// out = curves[0] + curves[1] + ... (or the product), in that order at every point; no curves
// give 0 (or 1).
void SumCurves(CurveSpan out, std::span<const double* const> curves);
void MultiplyCurves(CurveSpan out, std::span<const double* const> curves);

// Brings every value into -18..+18 by whole turns of 36, as the sum of phases needs.
void WrapPhase(CurveSpan values);

// Use the baseline kernels even where AVX2 is available, so that tests cover both.
void ForceBaselineKernels(bool on);

}  // namespace tessaly
