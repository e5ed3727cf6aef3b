/*
 * Turns slider positions and sample counts into the strips' texts, reads typed delays back into
 * samples, and maps between samples, marker edges and pointer positions. The functions keep no
 * state. A typed delay passes suffix cut, character check, number reading, unit conversion and
 * clamp, in that order, and the first check that fails decides the outcome.
 */
#include "ui/pages/strip_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "model/value_encoding.h"
#include "model/value_grid.h"

namespace tessaly {

namespace {

struct UnitSuffixes {
    std::array<std::string_view, 4> spellings;
    // Bounds the loop to the real spellings: find("") succeeds in any text, so an empty one would
    // cut a character.
    int count;
    std::size_t cut;  // characters cut from the end per match
};

constexpr std::array<UnitSuffixes, 3> kSuffixes = {{
    {{"ms", "Ms", "mS", "MS"}, 4, 2},
    {{"m", "M", "", ""}, 2, 1},
    {{"ft", "Ft", "fT", "FT"}, 4, 2},
}};

// The application reads numbers with the "C" locale: one optional decimal point, surrounding
// blanks allowed, at least one digit.
bool ReadNumber(std::string_view text, long double& value) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    const auto last = text.find_last_not_of(' ');
    const std::string body(text.substr(first, last - first + 1));
    int points = 0;
    int digits = 0;
    for (char c : body) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    if (points > 1 || digits == 0) return false;
    value = std::strtold(body.c_str(), nullptr);
    return true;
}

}  // namespace

std::string FormatGainText(int position) {
    return GainText(position - kGainSliderMin);
}

std::string FormatDelayText(int samples, int unit) {
    return DelayText(samples, unit);
}

DelayEntry ParseDelayText(std::string_view typed, int unit) {
    std::string text(typed);
    if (unit >= 0 && unit < static_cast<int>(kSuffixes.size())) {
        const UnitSuffixes& s = kSuffixes[static_cast<std::size_t>(unit)];
        // Each spelling is looked for once, in the text the earlier ones left: in metres "5Mm"
        // becomes "5M", then "5".
        for (int i = 0; i < s.count; ++i)
            if (text.find(s.spellings[static_cast<std::size_t>(i)]) != std::string::npos)
                text.resize(text.size() - std::min(text.size(), s.cut));
    }
    if (text.empty() || !IsNumericText(text)) return {DelayEntry::Outcome::Rejected, 0};
    long double value = 0;
    if (!ReadNumber(text, value)) return {DelayEntry::Outcome::NotANumber, 0};
    const int samples = std::clamp(DelayUnitToSamples(value, unit), 0, kDelayMaxSamples);
    return {DelayEntry::Outcome::Accepted, samples};
}

std::string NotANumberMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

int DelayMarkerLeft(int lineWidth, int samples) {
    // Multiplies before dividing, or every delay below the maximum would give 0. On a 690 px line,
    // 14994 samples give 600 * 14994 / 29988 + 40 = 340.
    return (lineWidth - kDelayLineSlack) * samples / kDelayMaxSamples + kDelayLineLeft;
}

int DelayDashCount(int pixels) {
    return std::clamp(pixels / kDelayDashWidth, 0, kDelayMaxDashes);
}

std::string DelayDashes(int pixels) {
    return std::string(static_cast<std::size_t>(DelayDashCount(pixels)), '-');
}

bool InDelayMarkerZone(int x, int y, int markerLeft, int lineHeight) {
    // The pointer's panel X is x + 40 and the marker's centre markerLeft + 15.
    constexpr int kGrab = 15;
    // With markerLeft 340 the centre lies at 315 on the line, so x from 301 to 329 grabs.
    const int fromCentre = x + kDelayLineLeft - (markerLeft + kDelayMarkerSize / 2);
    return std::abs(fromCentre) < kGrab && std::abs(y - lineHeight / 2) < kGrab;
}

int DelayDragTravel(int x, int lineWidth) {
    constexpr int kRightStop = 75;
    constexpr int kHalfMarker = kDelayMarkerSize / 2;
    // The right stop of 75 and the half marker of 15 make up the slack of 90, so the largest
    // travel gives the full delay. There is no left stop: x = 0 gives -15, a negative delay.
    return std::min(x, lineWidth - kRightStop) - kHalfMarker;
}

int DelayDragSamples(int travel, int lineWidth) {
    const double s = static_cast<double>(travel) * kDelayMaxSamples / (lineWidth - kDelayLineSlack);
    return static_cast<int>(std::trunc(s));
}

}  // namespace tessaly
