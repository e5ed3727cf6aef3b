#include "model/value_grid.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tessaly {

namespace {
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
}  // namespace

double IndexToFreq(int index) {
    const long double ratio = kFreqRatio;
    return static_cast<double>(std::pow(ratio, static_cast<long double>(index - kFreqIndex1k)) * 1000.0L);
}

int FreqToIndex(double hz) {
    const double a = std::log(hz * 0.001) / std::log(kFreqRatio) + kFreqIndex1k;
    // A typed "0.0" gets here as 0 Hz; saturate instead of converting an infinity to int.
    if (!std::isfinite(a)) return a > 0 ? kIntMax : kIntMin;
    const int c = static_cast<int>(a);
    return a - c > 0.5 ? c + 1 : c;
}

int GainToIndex(double db) {
    const double tenths = db * 10.0;
    return static_cast<int>(tenths) + kBandGainZero;
}

long double IndexToGain(int position) {
    return static_cast<long double>(position - kBandGainZero) * 0.1L;
}

int QToIndex(double q) {
    double n = std::log(kQMax / q) / std::log(kQRatioToStep);
    if (!std::isfinite(n)) return n < 0 ? kIntMax : kIntMin;  // Q of 0, negative or infinite
    // The step count is rounded on the first decimal of its ten-decimal text, so a value that
    // prints as x.5000000000 rounds up even when the double itself lies just below the half.
    char text[64];
    std::snprintf(text, sizeof text, "%1.10f", n);
    const char* p = text;
    if (*p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != '\0' && p[1] > '4' && p[1] <= '9') n += 1.0;
    return kQStepMax - static_cast<int>(std::trunc(n));
}

bool IsNumericText(std::string_view text) {
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

}  // namespace tessaly
