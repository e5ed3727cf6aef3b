#pragma once
// The unit's value grid: frequency indices (1/30 octave), band gain positions and Q steps, shared by
// the band editor, the plot editing, the curves and the screen refresh. They must land on the same
// step for the same value everywhere, so each keeps its exact arithmetic (precision, rounding, text
// round trips): one digit off moves a stored value a step.
// None of them clamps; callers keep results in range.

#include <array>
#include <string_view>

namespace tessaly {

// 2^(1/30) as a double; its bit pattern is 0x3FF05FBD4D5B4D5A.
inline constexpr double kFreqRatio = 1.023373891996775;
inline constexpr int kFreqIndex1k = 170;
inline constexpr int kFreqIndexMax = 300;
inline constexpr int kBandGainZero = 120;
inline constexpr double kQRatioToStep = 1.0596;
inline constexpr double kQMax = 128.0;
inline constexpr int kQStepMax = 100;

// Q of each step as the band editor shows it: the unit's own list, which the step rule
// (kQRatioToStep) matches step for step without being exactly geometric.
inline constexpr std::array<double, kQStepMax + 1> kQTable = {
    0.4,  0.42, 0.45, 0.47, 0.5,  0.53, 0.56, 0.59, 0.63, 0.67, 0.71, 0.75,  0.79,  0.84,  0.89,  0.94,  1.0,
    1.06, 1.12, 1.19, 1.26, 1.3,  1.4,  1.5,  1.6,  1.7,  1.8,  1.9,  2.0,   2.1,   2.2,   2.4,   2.5,   2.7,
    2.8,  3.0,  3.2,  3.4,  3.6,  3.8,  4.0,  4.2,  4.5,  4.8,  5.0,  5.3,   5.7,   6.0,   6.3,   6.7,   7.1,
    7.6,  8.0,  8.5,  9.0,  9.5,  10.1, 10.7, 11.3, 12.0, 12.7, 13.5, 14.0,  15.0,  16.0,  17.0,  18.0,  19.0,
    20.0, 21.0, 23.0, 24.0, 25.0, 27.0, 29.0, 30.0, 32.0, 34.0, 36.0, 38.0,  40.0,  43.0,  45.0,  48.0,  51.0,
    54.0, 57.0, 60.0, 64.0, 68.0, 72.0, 76.0, 81.0, 85.0, 91.0, 96.0, 102.0, 108.0, 114.0, 121.0, 128.0,
};

// Frequency index (1/30 octave, 170 = 1000 Hz) to Hz.
double IndexToFreq(int index);
// Hz to the nearest frequency index; an exact half rounds down. 0 Hz or below gives INT_MIN.
int FreqToIndex(double hz);

// Band gain in dB to its position (120 = 0 dB), truncating toward zero.
int GainToIndex(double db);
long double IndexToGain(int position);

// Q to its step; values between steps round on the first decimal of the step count.
// A Q of 0 or below gives INT_MIN.
int QToIndex(double q);

// True when every character is a digit, '.', ',' or a space (also for an empty text).
bool IsNumericText(std::string_view text);

}  // namespace tessaly
