/*
 * Turns typed threshold, time, ratio and knee texts into integer control positions, formats
 * positions as text again, and works out the corner points of the gate and compressor curves. A
 * typed text first loses its unit suffix, then passes a character check, is read as a number,
 * limited to its range and converted to a position. Two families of number readers serve this: the
 * strict ones throw std::invalid_argument on malformed text, while the lenient ones read a leading
 * number and give 0 without one. Nothing here keeps state, so callers pass in the current position
 * wherever an unchanged entry has to be recognised.
 */
#include "ui/pages/dyn_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "model/value_encoding.h"
#include "model/value_grid.h"

namespace tessaly::dyn {

namespace {

// Indexed by ratio position. The values must stay in ascending order, because TypedRatio takes the
// first one that is not below the typed number.
constexpr std::array<double, kRatioMax + 1> kRatioValues = {1.0, 1.1, 1.3, 1.5, 1.7, 2.0,  2.5,  3.0,
                                                            3.5, 4.0, 5.0, 6.0, 8.0, 10.0, 20.0, 20.1};
constexpr double kThresholdLowDb = -90.0;
constexpr double kThresholdHighDb = 20.0;
constexpr double kCurveTopDb = 20.0;
constexpr double kCurveBottomDb = -100.0;

[[noreturn]] void NotInteger(std::string_view text) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void NotFloat(std::string_view text) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t CountOf(std::string_view s, char c) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

bool OnlyChars(std::string_view s, std::string_view allowed) {
    return std::all_of(s.begin(), s.end(),
                       [allowed](char c) { return allowed.find(c) != std::string_view::npos; });
}

// Each suffix variant found anywhere in the text takes the last two characters off, wherever the
// suffix was found; "10.5 DB" thus reads as "10.5 ".
void StripSuffixes(std::string& text, std::initializer_list<std::string_view> suffixes) {
    for (std::string_view s : suffixes)
        if (text.find(s) != std::string::npos) text.erase(text.size() >= 2 ? text.size() - 2 : 0);
}

void StripDbSuffix(std::string& text) {
    StripSuffixes(text, {"dB", "DB", "db", "Db"});
}

// Steps shared by the threshold and the knee: suffix, character check, and the snap of the first
// decimal (.0-.4 drop the fraction, .5 stays, .6-.9 keep one decimal). False: rejected.
bool PrepareDbText(std::string& text) {
    // The suffix goes first, since its letters would fail the character check below.
    StripDbSuffix(text);
    if (text.empty() || text == "-" || text == ".") return false;
    if (!OnlyChars(text, "0123456789.,-+ ") || CountOf(text, '.') > 1 || CountOf(text, '-') > 1) return false;
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) return true;
    if (dot + 1 >= text.size()) return false;
    const int d = StrToInt(text.substr(dot + 1, 1));
    // "-12.3" becomes "-12" and "-12.75" becomes "-12.7", while a first decimal of 5 leaves the
    // text as it is. StrToInt throws if no digit follows the point.
    if (d <= 4)
        text = std::to_string(StrToInt(text.substr(0, dot)));
    else if (d >= 6)
        text.erase(dot + 2);
    return true;
}

}  // namespace

// Skips leading spaces and takes one sign; anything but digits after that throws, trailing spaces
// included.
int StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) NotInteger(text);
    long long v = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (!IsDigit(text[j])) NotInteger(text);
        v = v * 10 + (text[j] - '0');
        // Checked at every digit so that v cannot overflow. The extra 1 lets the magnitude of the
        // smallest int through; the check after the sign is applied refuses it for positive
        // numbers.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) NotInteger(text);
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) NotInteger(text);
    return static_cast<int>(v);
}

double StrToFloat(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // Digits with at most one decimal point and an optional exponent; nothing else.
    std::size_t i = 0;
    // Counts digits on both sides of the point, so "5." and ".5" pass but "." alone throws.
    std::size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) NotFloat(text);
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (j >= t.size() || !IsDigit(t[j])) NotFloat(text);
        while (j < t.size() && IsDigit(t[j])) ++j;
        i = j;
    }
    if (i != t.size()) NotFloat(text);
    double v = 0;
    // from_chars does not take a number that starts with the decimal point.
    std::string body = t.front() == '.' ? "0" + std::string(t) : std::string(t);
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc::result_out_of_range) NotFloat(text);
    return negative ? -v : v;
}

// Reads the longest number at the start and ignores the rest, so "12,5" gives 12. Exponents are
// not read.
double LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    // The added zero lets from_chars read ".5" as 0.5 and does not change other numbers.
    std::string body = "0" + std::string(text.substr(start, i - start));
    double v = 0;
    std::from_chars(body.data(), body.data() + body.size(), v);
    return negative ? -v : v;
}

long long LeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr long long kCap = 1'000'000'000'000LL;  // far beyond every range here
    long long v = 0;
    // Capping at each step keeps a long run of digits from overflowing; the callers' range limits
    // then apply as usual.
    for (; i < text.size() && IsDigit(text[i]); ++i) v = std::min(kCap, v * 10 + (text[i] - '0'));
    return negative ? -v : v;
}

// Positions count half decibels: "-12.5dB" gives -25, and "-95" is limited to -90 dB, position
// -180.
EntryResult TypedThreshold(std::string text, int currentPosition) {
    if (!PrepareDbText(text)) return {Entry::Rejected, currentPosition};
    double x = LeadingNumber(text);
    if (x < kThresholdLowDb) text = "-90";
    if (x > kThresholdHighDb) text = "20";
    x = LeadingNumber(text);
    // Compared before truncation: "12.7" doubles to 25.4, so at position 25 it still counts as
    // Changed, with position 25.
    if (currentPosition == 2 * x) return {Entry::Unchanged, currentPosition};
    return {Entry::Changed, static_cast<int>(std::trunc(2 * x))};
}

// A position is one less than its milliseconds, and minimum and maximum are positions. With a
// maximum of 99, "500ms" is limited to 100 ms and gives 99. Limiting comes before the comparison,
// so that entry is Unchanged when the position is already 99.
EntryResult TypedTime(std::string text, int minimum, int maximum, int currentPosition) {
    StripSuffixes(text, {"ms", "Ms", "mS", "MS"});
    if (text.empty() || !IsNumericText(text)) return {Entry::Rejected, currentPosition};
    long long ms = LeadingInteger(text);
    if (ms <= minimum + 1) ms = minimum + 1;
    if (ms >= maximum + 1) ms = maximum + 1;
    if (ms == currentPosition + 1) return {Entry::Unchanged, currentPosition};
    return {Entry::Changed, static_cast<int>(ms - 1)};
}

// Accepts "4" as well as "1:4". A rejected entry carries 0, which is also a valid position, so the
// caller must look at the Entry value first.
EntryResult TypedRatio(std::string text) {
    StripDbSuffix(text);
    if (text.empty() || text == ":" || text == ".") return {Entry::Rejected, 0};
    if (!OnlyChars(text, "0123456789:., ") || CountOf(text, '.') > 1 || CountOf(text, ':') > 1)
        return {Entry::Rejected, 0};
    if (CountOf(text, ':') == 1) {
        if (text.front() != '1') return {Entry::Rejected, 0};
        text.erase(0, 2);
    }
    if (!text.empty() && text.back() == '.') return {Entry::Rejected, 0};
    const double x = LeadingNumber(text);
    // Values between two steps go up: "4.2" selects 5.0, position 10. A number above the whole
    // table leaves v one past the end, and the final min brings it back to the last position.
    int v = kRatioMax + 1;
    for (int i = 0; i <= kRatioMax; ++i) {
        if (kRatioValues[static_cast<std::size_t>(i)] >= x) {
            v = i;
            break;
        }
    }
    return {Entry::Changed, std::min(v, kRatioMax)};
}

// One position is one decibel, with fractions cut off, so "3.7" gives 3. Unlike the threshold,
// this uses the strict reader, so a text with a comma passes the character check but throws.
EntryResult TypedKnee(std::string text, int currentPosition) {
    if (!PrepareDbText(text)) return {Entry::Rejected, currentPosition};
    double x = StrToFloat(text);
    if (x < 0) x = 0;
    if (x > kKneeMax) x = kKneeMax;
    if (x == currentPosition) return {Entry::Unchanged, currentPosition};
    return {Entry::Changed, static_cast<int>(std::trunc(x))};
}

// The last position is shown without "1:"; it is the one CompCurve draws as a flat limit.
std::string FormatRatioText(int position) {
    if (position == kRatioMax) return std::string(RatioText(position));
    return "1:" + std::string(RatioText(position));
}

// Zero also gets the plus sign: 0 gives "+0.0dB" and -25 gives "-12.5dB".
std::string TypedThresholdText(int position) {
    char buf[32];
    std::snprintf(buf, sizeof buf, position >= 0 ? "+%1.1fdB" : "%1.1fdB", position * 0.5);
    return buf;
}

std::string TypedTimeText(int position) {
    return std::to_string(position + 1) + "ms";
}

// Throws std::out_of_range for an index outside the table; a negative one becomes a huge unsigned
// value and throws too.
double RatioValue(int index) {
    return kRatioValues.at(static_cast<std::size_t>(index));
}

// Output equals input from the top of the scale down to the threshold, then drops vertically to
// the bottom.
TransferPoints GateCurve(int thresholdPosition) {
    const float t = static_cast<float>(thresholdPosition * 0.5);
    return {{{kCurveTopDb, kCurveTopDb}, {t, t}, {t, kCurveBottomDb}}, {t + 0.2, t - 0.4}};
}

// The knee is a straight segment from k below to k above the threshold. Threshold position -40
// (-20 dB), ratio position 9 (4.0) and knee 5 give the points (20, -10), (-15, -18.75), (-25, -25)
// and (-100, -100).
TransferPoints CompCurve(int thresholdPosition, int ratio, int knee) {
    const float t = static_cast<float>(thresholdPosition * 0.5);
    const float k = static_cast<float>(knee);
    float above = 0.0f;  // rise of the output from the threshold to the top of the scale
    float kneeRise = 0.0f;
    // At the last ratio position both rises stay 0, so the output holds at the threshold level
    // instead of following the table value.
    if (ratio != kRatioMax) {
        const float g = static_cast<float>(RatioValue(std::clamp(ratio, 0, kRatioMax)));
        above = (static_cast<float>(kCurveTopDb) - t) / g;
        kneeRise = k / g;
    }
    return {
        {{kCurveTopDb, t + above}, {t + k, t + kneeRise}, {t - k, t - k}, {kCurveBottomDb, kCurveBottomDb}},
        {t + 0.2, t - 0.4}};
}

}  // namespace tessaly::dyn
