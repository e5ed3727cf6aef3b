/*
 * Turns typed text into a number in a grid's unit and finds the step it stands for. ReadTypedStep
 * has ParseQuantity read the text, checks the number against the ends of the range, then picks a
 * step by the grid's own rule or, without one, by the smallest distance. Step texts go through
 * ParseQuantity too, so what a field shows can be typed back. The grids are built on first use and
 * stay until the program ends.
 */
#include "model/typed_value.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "model/value_encoding.h"
#include "model/value_grid.h"

namespace tessaly {

namespace {

QString Q(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// The result is in the base unit of the kind asked for: "1.2 kHz" gives 1200 and "0.5s" gives 500.
// A bare number is taken to be in that unit already. The pattern knows no exponent, so "1e3" gives
// nothing.
std::optional<double> ParseQuantity(const QString& text, QuantityUnit unit) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*([-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+))\\s*([a-zA-Z]*|:\\s*1)\\s*$"));
    // A ratio may also be written as the field shows it, "1:4.0".
    static const QRegularExpression oneTo(QStringLiteral("^\\s*1\\s*:"));
    // "1:4.0" becomes "4.0" and is then read as a bare number.
    const QString body = unit == QuantityUnit::Ratio ? QString(text).remove(oneTo) : text;
    const auto m = re.match(body);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double x = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(x)) return std::nullopt;
    const QString u = m.captured(2).toLower().remove(' ');
    if (u.isEmpty()) return x;
    switch (unit) {
        case QuantityUnit::Db:
            return u == "db" ? std::optional(x) : std::nullopt;
        case QuantityUnit::Hz:
            if (u == "hz") return x;
            if (u == "k" || u == "khz") return x * 1000;
            return std::nullopt;
        case QuantityUnit::Ms:
            if (u == "ms") return x;
            if (u == "s") return x * 1000;
            return std::nullopt;
        case QuantityUnit::Ratio:
            return u == ":1" ? std::optional(x) : std::nullopt;
        case QuantityUnit::Plain:
            return std::nullopt;
    }
    return std::nullopt;
}

TypedStep ReadTypedStep(const QString& text, const NumberGrid& g, int lo, int hi) {
    using O = TypedStep::Outcome;
    const auto x = ParseQuantity(text, g.unit);
    if (!x) {
        // A step named by a word: the "Limit" of a ratio.
        if (g.unit == QuantityUnit::Ratio && hi == kRatioLimitStep &&
            g.text(kRatioLimitStep).compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return {O::Exact, kRatioLimitStep};
        return {O::NotANumber, lo};
    }
    // A step is named by its exact value or by its text, which rounds it.
    auto shown = [&g](int i) { return ParseQuantity(g.text(i), g.unit).value_or(g.value(i)); };
    // The tolerance grows with the number but never drops below 1e-9: at 20000 Hz a difference of
    // 0.00002 still counts as equal.
    auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); };
    // "Limit" has the value HUGE_VAL, which would let any large number pass as in range. The top
    // is therefore the step before it, and a larger ratio is OutOfRange, not "Limit".
    const int end = g.unit == QuantityUnit::Ratio && hi == kRatioLimitStep ? hi - 1 : hi;
    // Rounding can put a step's text just outside its exact value, so each end takes the wider of
    // the two; otherwise the text of an end step could be refused.
    const double first = std::min(g.value(lo), shown(lo)), last = std::max(g.value(end), shown(end));
    if ((*x < first && !same(*x, first)) || (*x > last && !same(*x, last))) return {O::OutOfRange, lo};
    long at = lo;
    // The range test has already passed, so the clamp only has to catch a rule that rounds past an
    // end.
    if (g.step) {
        at = std::clamp(g.step(*x), static_cast<long>(lo), static_cast<long>(hi));
    } else {
        // The comparison is strict, so a number equally far from two steps takes the lower index.
        // The infinite distance of "Limit" never wins.
        for (int i = lo; i <= hi; ++i)
            if (std::abs(g.value(i) - *x) < std::abs(g.value(static_cast<int>(at)) - *x)) at = i;
    }
    const int i = static_cast<int>(at);
    if (same(*x, g.value(i)) || same(*x, shown(i))) return {O::Exact, i};
    return {O::Nearest, i};
}

const NumberGrid& ChannelGainGrid() {
    static const NumberGrid g{QuantityUnit::Db,
                              0,
                              kGainMax,
                              GainIndexToDb,
                              [](int i) { return Q(GainText(i)); },
                              "0.1 dB steps, 0.5 dB below -20.0dB"};
    return g;
}

const NumberGrid& FrequencyGrid() {
    static const NumberGrid g{QuantityUnit::Hz,
                              0,
                              kFreqIndexMax,
                              IndexToFreq,
                              [](int i) { return QString::asprintf("%.2fHz", IndexToFreq(i)); },
                              "1/30-octave steps",
                              [](double hz) { return long{FreqToIndex(hz)}; }};
    return g;
}

const NumberGrid& QGrid() {
    static const NumberGrid g{
        QuantityUnit::Plain,
        0,
        kQStepMax,
        [](int i) { return kQTable[static_cast<std::size_t>(i)]; },
        [](int i) { return QString::asprintf("%.2f", kQTable[static_cast<std::size_t>(i)]); },
        "the unit's Q steps",
        [](double q) { return long{QToIndex(q)}; }};
    return g;
}

// Step kBandGainZero is 0 dB and ten steps make 1 dB, so -3.5 dB gives -35 + 120 = 85.
const NumberGrid& BandGainGrid() {
    static const NumberGrid g{
        QuantityUnit::Db,
        0,
        2 * kBandGainZero,
        [](int i) { return static_cast<double>(IndexToGain(i)); },
        [](int i) { return QString::asprintf("%+.1fdB", static_cast<double>(IndexToGain(i))); },
        "0.1 dB steps",
        [](double db) { return std::lround(db * 10) + kBandGainZero; }};
    return g;
}

const NumberGrid& ThresholdGrid() {
    static const NumberGrid g{
        QuantityUnit::Db, 0, 220, ThresholdIndexToDb, [](int i) { return Q(ThresholdText(i)); },
        "0.5 dB steps"};
    return g;
}

// Step 0 stands for 1 ms, hence the subtraction: 500 ms lands on step 499.
const NumberGrid& TimeGrid() {
    static const NumberGrid g{QuantityUnit::Ms,
                              0,
                              2999,
                              [](int i) { return double(TimeIndexToMs(i)); },
                              [](int i) { return QString::number(TimeIndexToMs(i)) + "ms"; },
                              "1 ms steps",
                              [](double ms) { return std::lround(ms) - 1; }};
    return g;
}

const NumberGrid& RatioGrid() {
    static const NumberGrid g{
        QuantityUnit::Ratio,
        0,
        kRatioLimitStep,
        [](int i) { return i == kRatioLimitStep ? HUGE_VAL : Q(RatioText(i)).toDouble(); },
        [](int i) { return Q(RatioText(i)); },
        "the unit's ratio steps"};
    return g;
}

const NumberGrid& KneeGrid() {
    static const NumberGrid g{QuantityUnit::Db,
                              0,
                              12,
                              [](int i) { return double(i); },
                              [](int i) { return Q(KneeText(i)); },
                              "1 dB steps",
                              [](double db) { return std::lround(db); }};
    return g;
}

// Milliseconds times samples per millisecond gives the sample count, rounded to a whole one.
const NumberGrid& DelayGrid() {
    static const NumberGrid g{
        QuantityUnit::Ms,
        0,
        kDelayMaxSamples,
        [](int i) { return i / static_cast<double>(kSampleRateKHz); },
        [](int i) { return QString::asprintf("%.4fms", i / static_cast<double>(kSampleRateKHz)); },
        "steps of one sample",
        [](double ms) { return std::lround(ms * static_cast<double>(kSampleRateKHz)); }};
    return g;
}

}  // namespace tessaly
