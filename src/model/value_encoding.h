#pragma once
// How the model's stored values are shown and how shown or typed values become stored values.
// Formats and floating-point precisions are kept exactly: the unit and its users read these texts,
// and a truncation that lands one digit off moves a stored value by one step.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

// The sample rate (kHz) and the speed of sound (m/s) are single-precision constants; their
// rounding is visible (10 ms typed becomes 440 samples, not 441).
inline constexpr float kSampleRateKHz = 44.1f;
inline constexpr float kSpeedOfSound = 343.5f;
inline constexpr double kFeetPerMetre = 3.2808;
inline constexpr double kMetresPerFoot = 0.304803706413069968;  // 1 / 3.2808 as a double
inline constexpr int kDelayMaxSamples = 29988;

inline constexpr int kGainZero = 280;  // channel gain index of 0.0 dB
inline constexpr int kGainMax = 400;
inline constexpr int kBandGainZeroIndex = 120;
inline constexpr int kThresholdZero = 180;  // gate and compressor threshold index of 0.0 dB

enum class DelayUnit : int { Ms = 0, M = 1, Ft = 2 };

// Sine frequencies of the test signal by index 0..30 (third-octave steps), as the list shows them.
inline constexpr std::array<std::string_view, 31> kSineFreqNames = {
    "20Hz",  "25Hz",   "31.5Hz",  "40Hz",   "50Hz",    "63Hz",   "80Hz",    "100Hz",
    "125Hz", "160Hz",  "200Hz",   "250Hz",  "315Hz",   "400Hz",  "500Hz",   "630Hz",
    "800Hz", "1KHz",   "1.25KHz", "1.6KHz", "2KHz",    "2.5KHz", "3.15KHz", "4KHz",
    "5KHz",  "6.3KHz", "8KHz",    "10KHz",  "12.5KHz", "16KHz",  "20KHz"};

// Channel gain: index 0..400; 0.1 dB steps down to -20 dB, 0.5 dB steps below.
double GainIndexToDb(int index);
// "+%3.1fdB" / "-%3.1fdB".
std::string GainText(int index);

// Gate and compressor times are stored one below their millisecond value.
int TimeIndexToMs(int index);
std::string GateTimeText(int index);  // "%dms"
std::string CompTimeText(int index);  // "%3dms"
// Gate and compressor threshold: (v - 180) * 0.5 dB, "%+1.1fdB".
double ThresholdIndexToDb(int index);
std::string ThresholdText(int index);

// Compressor ratio entry ("1.0" .. "20", "Limit"); empty outside 0..15.
std::string_view RatioText(int index);
// "%ddB".
std::string KneeText(int knee);

// Crossover slope name for codes 1..10; empty for 0 (filter off) and unknown codes.
std::string_view SlopeName(int code);

// Language key of a polarity value.
std::string_view PolarityKey(int polarity);

// Delay in samples shown in the given unit (0 ms, 1 m, 2 ft), "%4.3f ms" / " m" / " ft".
long double DelaySamplesToUnit(int samples, int unit);
std::string DelayText(int samples, int unit);
// Typed value in the given unit to samples, truncated toward zero, not clamped.
int DelayUnitToSamples(long double value, int unit);

}  // namespace tessaly
