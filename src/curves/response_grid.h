#pragma once
// The logarithmic frequency grid every response curve is evaluated on: point i lies at
// 48000^(i/4096) Hz, from 1 Hz to just below the 48 kHz Nyquist frequency of the unit.

#include <array>

namespace tessaly {

inline constexpr int kGridPoints = 4096;
inline constexpr double kGridTopHz = 48000.0;

struct ResponseGrid {
    // Tables over the grid, shared by every section of every plot.
    alignas(64) std::array<double, kGridPoints> freq;  // Hz
    alignas(64) std::array<double, kGridPoints> phi;   // sin^2(w/2), w = pi f / 48000
    alignas(64) std::array<double, kGridPoints> psi;   // cos^2(w/2)
    alignas(64) std::array<double, kGridPoints> sinw;  // sin(w)
};

const ResponseGrid& Grid();

// Points from here on lie above 24 kHz, where cos^2(w/2) is the small, exact variable
// (the first multiple of four there, so that vector loops split cleanly).
int UpperHalfStart();

// Horizontal position of a frequency in grid units (1000 Hz lies near 2625).
double GridPosition(double hz);

// Index of the first grid point above hz (kGridPoints when there is none).
int FirstGridPointAbove(double hz);

}  // namespace tessaly
