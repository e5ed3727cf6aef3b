#include "editors/peq_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/value_grid.h"

namespace tessaly {

namespace {

bool OnlyChars(const QString& text, QStringView allowed) {
    return std::all_of(text.begin(), text.end(), [&](QChar c) { return allowed.contains(c); });
}

// Frequency and Q fields: digits, point and comma only, one point at most, and neither a lone
// point nor a lone zero.
bool PassesCommonRule(const QString& text) {
    return !text.isEmpty() && text != "." && text != "0" && OnlyChars(text, u"0123456789.,") &&
           text.count('.') <= 1;
}

// The number at the start of the text, up to the first character that cannot continue it
// ("3,5" reads 3); 0 when there is none. Independent of the process locale.
double LeadingNumber(const QString& text) {
    const std::string s = text.toStdString();
    std::size_t start = 0;
    bool negative = false;
    if (start < s.size() && s[start] == '-') {
        negative = true;
        ++start;
    }
    std::size_t end = start;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end < s.size() && s[end] == '.') {
        ++end;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    }
    double value = 0.0;
    std::from_chars(s.data() + start, s.data() + end, value);
    return negative ? -value : value;
}

bool ContainsAnyCase(const QString& text, QStringView suffix) {
    return text.contains(suffix, Qt::CaseInsensitive);
}

}  // namespace

std::optional<int> ParseFreqStep(const QString& typed) {
    QString text = typed;
    // The suffix is recognised anywhere but removed from the end, as typed text has it there.
    if (ContainsAnyCase(text, u"hz")) text.chop(2);
    bool kilo = false;
    if (text.contains('k', Qt::CaseInsensitive)) {
        text.chop(1);
        kilo = true;
    }
    if (!PassesCommonRule(text)) return std::nullopt;
    double hz = LeadingNumber(text);
    if (kilo) hz *= 1000.0;
    const int index = std::clamp(FreqToIndex(hz), 0, kFreqIndexMax);
    return index - kFreqIndex1k;
}

std::optional<int> ParseQStep(const QString& text) {
    if (!PassesCommonRule(text)) return std::nullopt;
    double q = LeadingNumber(text);
    if (q > kQMax) q = kQMax;
    if (q <= kQTable.front()) q = kQTable.front();
    return std::clamp(QToIndex(q), 0, kQStepMax);
}

std::optional<int> ParseGainStep(const QString& typed) {
    QString text = typed;
    if (ContainsAnyCase(text, u"db")) text.chop(2);
    if (text.isEmpty() || text == "-" || text == "." || !OnlyChars(text, u"0123456789.,-") ||
        text.count('.') > 1 || text.count('-') > 1)
        return std::nullopt;
    const int point = static_cast<int>(text.indexOf('.'));
    if (point >= 0) {
        if (point + 1 >= text.size()) return std::nullopt;
        text.truncate(point + 2);
    }
    const double db = std::clamp(LeadingNumber(text), -12.0, 12.0);
    return static_cast<int>(db * 10.0);
}

int FreqStepOfHz(double hz) {
    const double steps = std::log(hz / 1000.0) / std::log(kFreqRatio);
    if (!std::isfinite(steps)) return steps > 0 ? kFreqStepMax : kFreqStepMin;  // 0 Hz or below
    if (steps <= kFreqStepMin) return kFreqStepMin;
    if (steps >= kFreqStepMax) return kFreqStepMax;
    // Read from the two-decimal text, so that a step a hair below its integer counts as that integer.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", steps);
    const bool negative = text[0] == '-';
    const char* dot = std::strchr(text, '.');
    int step = std::abs(std::atoi(text));
    if (dot && dot[1] > '5') ++step;
    return std::clamp(negative ? -step : step, kFreqStepMin, kFreqStepMax);
}

int GainStepOfDb(double db) {
    db = std::clamp(db, -100.0, 100.0);
    const long long m = static_cast<long long>(db * 100.0);
    long long step = m / 10;
    if (std::llabs(m) % 10 > 5) step += m < 0 ? -1 : 1;
    return static_cast<int>(std::clamp<long long>(step, -kGainStepMax, kGainStepMax));
}

double FreqOfStep(int step) {
    return IndexToFreq(step + kFreqIndex1k);
}
double QOfStep(int step) {
    return kQTable.at(static_cast<std::size_t>(std::clamp(step, 0, kQStepMax)));
}
double GainOfStep(int step) {
    return step * 0.1;
}

QString FreqStepText(int step) {
    const double hz = FreqOfStep(step);
    return hz < 1000.0 ? QString::asprintf("%4.1fHz", hz) : QString::asprintf("%4.2fKHz", hz * 0.001);
}
QString QStepText(int step) {
    return QString::asprintf("%1.2f", QOfStep(step));
}
QString GainStepText(int step) {
    return QString::asprintf("%1.1fdB", GainOfStep(step));
}

}  // namespace tessaly
