/*
 * Turns stored indices and sample counts into numbers and display texts, and typed delays back
 * into samples. The text functions build on the numeric ones where these exist, except that the
 * gain text repeats its two-slope rule in its own precision, so a change to that rule must be made
 * in both places. Table lookups answer an unknown index with an empty view.
 */
#include "model/value_encoding.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tessaly {

namespace {

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    char buf[64];  // every format here is far shorter
    std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf);
}

// Truncation toward zero that saturates instead of overflowing on absurd typed values.
int TruncToInt(long double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<long double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<long double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

constexpr int kFineGainSteps = 200;  // 0.1 dB steps from 0 down to -20 dB
constexpr double kFineGainFloorDb = 20.0;

constexpr std::array<std::string_view, 16> kRatioTexts = {
    "1.0", "1.1", "1.3", "1.5", "1.7", "2.0", "2.5", "3.0",
    "3.5", "4.0", "5.0", "6.0", "8.0", "10",  "20",  "Limit",
};

constexpr std::array<std::string_view, 10> kSlopeNames = {
    "BW -6", "BL -6", "BW -12", "BL -12", "LK -12", "BW -18", "BL -18", "BW -24", "BL -24", "LK -24",
};

// The returned view points at a string literal, so it stays valid after the call.
template <std::size_t N>
std::string_view Pick(const std::array<std::string_view, N>& table, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)]
                                                             : std::string_view{};
}

}  // namespace

// The step widens from 0.1 to 0.5 dB at index 80, where both branches meet at -20 dB. Index 70 is
// 10 steps below that: -(20 + 10 * 0.5) = -25 dB.
double GainIndexToDb(int index) {
    const int p = index - kGainZero;
    if (-p <= kFineGainSteps) return p * 0.1;
    return -(kFineGainFloorDb + (-p - kFineGainSteps) * 0.5);
}

std::string GainText(int index) {
    const int p = index - kGainZero;
    // The sign is part of the format, so index 280 reads "+0.0dB" and the negative branch works on
    // a positive magnitude.
    if (p >= 0) return Format("+%3.1fdB", static_cast<double>(static_cast<long double>(p) * 0.1));
    const float d = static_cast<float>(-p);
    const float magnitude = d > kFineGainSteps
                                ? static_cast<float>((d - kFineGainSteps) * 0.5 + kFineGainFloorDb)
                                : static_cast<float>(static_cast<long double>(d) * 0.1);
    return Format("-%3.1fdB", static_cast<double>(magnitude));
}

int TimeIndexToMs(int index) {
    return index + 1;
}

std::string GateTimeText(int index) {
    return Format("%dms", TimeIndexToMs(index));
}

// Padded to three places: index 4 gives "  5ms" here but "5ms" as a gate time.
std::string CompTimeText(int index) {
    return Format("%3dms", TimeIndexToMs(index));
}

double ThresholdIndexToDb(int index) {
    return (index - kThresholdZero) * 0.5;
}

std::string ThresholdText(int index) {
    return Format("%+1.1fdB", ThresholdIndexToDb(index));
}

std::string_view RatioText(int index) {
    return Pick(kRatioTexts, index);
}

std::string KneeText(int knee) {
    return Format("%ddB", knee);
}

// Codes count from 1, so code 1 is table entry 0, and code 0 becomes index -1, which Pick answers
// with an empty view.
std::string_view SlopeName(int code) {
    return Pick(kSlopeNames, code - 1);
}

std::string_view PolarityKey(int polarity) {
    return polarity != 0 ? "SID_PHASE_ON" : "SID_PHASE_OFF";
}

// Samples divided by kHz are milliseconds; times m/s and 0.001 they are metres. 441 samples are
// about 10 ms or 3.435 m. An unknown unit counts as milliseconds.
long double DelaySamplesToUnit(int samples, int unit) {
    const long double s = samples;
    switch (static_cast<DelayUnit>(unit)) {
        case DelayUnit::M:
            return s * kSpeedOfSound / kSampleRateKHz * 0.001;
        case DelayUnit::Ft:
            return s * kSpeedOfSound / kSampleRateKHz * kFeetPerMetre * 0.001;
        case DelayUnit::Ms:
        default:
            return s / kSampleRateKHz;
    }
}

// Its fallback must stay the same as in DelaySamplesToUnit, or an unknown unit would show a number
// with the wrong suffix.
std::string DelayText(int samples, int unit) {
    const double v = static_cast<double>(DelaySamplesToUnit(samples, unit));
    switch (static_cast<DelayUnit>(unit)) {
        case DelayUnit::M:
            return Format("%4.3f m", v);
        case DelayUnit::Ft:
            return Format("%4.3f ft", v);
        case DelayUnit::Ms:
        default:
            return Format("%4.3f ms", v);
    }
}

// The inverse path: 1 m is 44.1 * 1000 / 343.5 = 128.38, cut to 128 samples. Feet are scaled
// before the cut, so only one truncation takes place.
int DelayUnitToSamples(long double value, int unit) {
    const long double fromMetres = value * kSampleRateKHz * 1000 / kSpeedOfSound;
    switch (static_cast<DelayUnit>(unit)) {
        case DelayUnit::M:
            return TruncToInt(fromMetres);
        case DelayUnit::Ft:
            return TruncToInt(fromMetres * kMetresPerFoot);
        case DelayUnit::Ms:
        default:
            return TruncToInt(value * kSampleRateKHz);
    }
}

}  // namespace tessaly
