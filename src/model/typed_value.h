#pragma once
// Numbers as users type them, on the model's value grids: the editor's value fields, `tessaly-cli set`
// and program files all read a value here, so one spelling lands on the same step everywhere.
// Each grid is the stored values lo..hi, what each stands for in the field's unit, its text, and the
// step the model's own rule takes for a number.

#include <QString>
#include <functional>
#include <optional>

namespace tessaly {

enum class QuantityUnit { Db, Hz, Ms, Plain, Ratio };

// The number of a value typed in any usual spelling, in the grid's unit: "-3", "-3.5dB", "-3.5 dB",
// "1k", "1.2 kHz", "1200Hz", "12 ms", "0.5s", "4", "4:1". Nothing for another unit or no number.
std::optional<double> ParseQuantity(const QString& text, QuantityUnit unit);

struct NumberGrid {
    QuantityUnit unit;
    int lo, hi;
    std::function<double(int)> value;
    std::function<QString(int)> text;
    const char* steps;  // for the tool's messages, e.g. "0.1 dB steps"
    // The step the model's own rule takes for `x` (may lie outside lo..hi); none: the nearest value.
    std::function<long(double)> step = {};
};

// The compressor ratio's last step, "Limit", the one that is not a number.
inline constexpr int kRatioLimitStep = 15;

struct TypedStep {
    enum class Outcome {
        Exact,       // the text names a step (its value or its text)
        Nearest,     // between two steps: `index` is the nearest
        OutOfRange,  // a number outside the steps lo..hi
        NotANumber,  // no number in the grid's unit
    };
    Outcome outcome = Outcome::NotANumber;
    int index = 0;
};

// The step of lo..hi that `text` names or lies nearest to.
TypedStep ReadTypedStep(const QString& text, const NumberGrid& grid, int lo, int hi);

// The model's grids.
const NumberGrid& ChannelGainGrid();  // 0..400, 0.1 dB steps, 0.5 dB below -20 dB
const NumberGrid& FrequencyGrid();    // 0..300, 1/30 octave
const NumberGrid& QGrid();            // 0..100, the unit's Q list
const NumberGrid& BandGainGrid();     // 0..240, 0.1 dB
const NumberGrid& ThresholdGrid();    // 0..220, 0.5 dB
const NumberGrid& TimeGrid();         // 0..2999, 1 ms (stored one below the milliseconds)
const NumberGrid& RatioGrid();        // 0..15, the unit's ratio list and "Limit"
const NumberGrid& KneeGrid();         // 0..12, 1 dB
const NumberGrid& DelayGrid();        // 0..29988 samples, shown in ms

}  // namespace tessaly
