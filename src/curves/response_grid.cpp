/*
 * Builds the frequency tables once, on the first call to Grid, and turns hertz into grid positions
 * and indices. GridPosition is plain arithmetic, while FirstGridPointAbove searches the table and
 * so builds it if it does not exist yet. Callers share the one table by const reference.
 */
#include "curves/response_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

namespace {

ResponseGrid MakeGrid() {
    ResponseGrid g;
    const double step = std::log10(kGridTopHz) / kGridPoints;
    for (int i = 0; i < kGridPoints; ++i) {
        const double f = std::pow(10.0, i * step);
        const double w = std::numbers::pi * f / kGridTopHz;
        // Long double keeps the last bit right where sin^2 of a tiny angle is all there is.
        const long double sinHalf = std::sin(static_cast<long double>(w) / 2);
        const long double cosHalf = std::cos(static_cast<long double>(w) / 2);
        g.freq[i] = f;
        g.phi[i] = static_cast<double>(sinHalf * sinHalf);
        g.psi[i] = static_cast<double>(cosHalf * cosHalf);
        g.sinw[i] = static_cast<double>(std::sin(static_cast<long double>(w)));
    }
    return g;
}

}  // namespace

const ResponseGrid& Grid() {
    static const ResponseGrid grid = MakeGrid();
    return grid;
}

int UpperHalfStart() {
    // Rounds up to a multiple of four: the first point above 24 kHz is 3833, and (3833 + 3) / 4 *
    // 4 gives 3836.
    static const int start = (FirstGridPointAbove(kGridTopHz / 2) + 3) / 4 * 4;
    return start;
}

double GridPosition(double hz) {
    return kGridPoints * std::log10(hz) / std::log10(kGridTopHz);
}

int FirstGridPointAbove(double hz) {
    const auto& f = Grid().freq;
    return static_cast<int>(std::upper_bound(f.begin(), f.end(), hz) - f.begin());
}

}  // namespace tessaly
