#pragma once
// How the band editor turns typed text and given values into its steps, and steps into text.
// Steps: frequency -170..130 (the frequency index minus 170, 1/30 octave from 1 kHz), Q 0..100 (an
// entry of kQTable), gain -120..120 (0.1 dB). Typed text that breaks a rule yields no step, so the
// field can fall back to the value it holds.

#include <QString>
#include <optional>

namespace tessaly {

inline constexpr int kFreqStepMin = -170;
inline constexpr int kFreqStepMax = 130;
inline constexpr int kGainStepMax = 120;
inline constexpr int kPeqFieldMaxChars = 7;

// "1k", "1kHz", "250", "2.5K": a trailing Hz is dropped, then a trailing k means kilohertz.
std::optional<int> ParseFreqStep(const QString& text);
// Limited to 0.4 .. 128, then the Q index rule.
std::optional<int> ParseQStep(const QString& text);
// "-3.47dB" reads -3.4: a trailing dB is dropped and only one decimal counts; limited to +-12 dB.
std::optional<int> ParseGainStep(const QString& text);

// A frequency given in Hz to its step: the step count written with two decimals, moved one step away
// from zero when the first decimal is above 5.
int FreqStepOfHz(double hz);
// A gain given in dB to its step: the hundredths decide, 6..9 move it one step away from zero.
int GainStepOfDb(double db);

double FreqOfStep(int step);
double QOfStep(int step);
double GainOfStep(int step);

QString FreqStepText(int step);  // "19.7Hz", "1.00KHz", "20.16KHz"
QString QStepText(int step);     // "0.71", "128.00"
QString GainStepText(int step);  // "-3.4dB", "12.0dB"

}  // namespace tessaly
