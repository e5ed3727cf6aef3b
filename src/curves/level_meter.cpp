/*
 * Draws a vertical bar of coloured segments in three zones, and separately converts a level in dB
 * into a number of lit steps. segments_ holds the colour each segment shows, and that colour is
 * also the only record of whether it is lit. SetPosition therefore switches segments by matching
 * their colour against plain_ and lit_, and paintEvent just draws what is stored.
 */
#include "curves/level_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// Thresholds of the meter steps, in dB above the unit's "+0" mark, which lies 38 dB above
// 2^-27 of full scale.
constexpr double kMeterOffsetDb = 38.0;
// Must be in ascending order, because LevelCount stops at the first threshold the level does not
// exceed.
constexpr std::array<double, kInputLevelSteps> kInputThresholds = {-25, -20, -15, -10, -5, 0, 5, 10, 20};
constexpr std::array<double, kOutputLevelSteps> kOutputThresholds = {-25, -15, -10, -5, 0, 5, 10, 26};

}  // namespace

LProgressBar::LProgressBar(QWidget* parent)
    : QFrame(parent), plain_{kMaroon, kOlive, kGreen}, lit_{kRed, kYellow, kLime}, count_{1, 1, 3} {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    resize(kDefaultWidth, kDefaultHeight);
    // Tells Qt not to clear the background first, so paintEvent has to cover the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Rebuild();
}

// Index 0 is the top segment. With the initial counts 1, 1, 3, segment 0 is in zone 0, segment 1
// in zone 1 and segments 2 to 4 in zone 2.
int LProgressBar::ZoneOf(int i) const {
    if (i < count_[0]) return 0;
    if (i < count_[0] + count_[1]) return 1;
    return 2;
}

void LProgressBar::Rebuild() {
    const int n = count_[0] + count_[1] + count_[2];
    // Every segment starts again in its plain colour; position_ is not applied here.
    segments_.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
    for (int i = 0; i < SegmentCount(); ++i) segments_[static_cast<std::size_t>(i)] = plain_[ZoneOf(i)];
    update();
}

void LProgressBar::SetZones(int first, int second, int third) {
    count_ = {std::max(first, 0), std::max(second, 0), std::max(third, 0)};
    Rebuild();
}

void LProgressBar::SetZoneCount(int zone, int n) {
    n = std::max(n, 0);
    if (count_[zone] == n) return;
    count_[zone] = n;
    Rebuild();
}

void LProgressBar::SetPlainColour(int zone, Colour c) {
    plain_[zone] = c;
    for (int i = 0; i < SegmentCount(); ++i)
        if (ZoneOf(i) == zone) segments_[static_cast<std::size_t>(i)] = c;
    update();
}

void LProgressBar::SetLitColour(int zone, Colour c) {
    if (lit_[zone] == c) return;
    bool changed = false;
    for (int i = 0; i < SegmentCount(); ++i) {
        Colour& s = segments_[static_cast<std::size_t>(i)];
        if (ZoneOf(i) == zone && s == lit_[zone]) {
            s = c;
            changed = true;
        }
    }
    // Stored after the loop, which needs the old lit colour to recognise the lit segments.
    lit_[zone] = c;
    if (changed) update();
}

void LProgressBar::SetPosition(int p) {
    if (p == position_) return;
    position_ = std::clamp(p, min_, std::max(min_, max_));
    const int n = SegmentCount();
    if (n == 0) return;
    const float step = static_cast<float>(static_cast<double>(max_) / n);
    // With a maximum of 100 and 5 segments the step is 20, so position 59 gives 2.95 and lights 2
    // segments.
    int count = static_cast<int>(std::trunc(position_ / static_cast<double>(step)));
    count = std::clamp(count, 0, n);
    // Rounding of the step must never leave the top segment dark at full scale.
    if (p >= max_ && count < n) ++count;

    bool changed = false;
    // Returns at the first match, so a segment changes at most once. A colour not found in from,
    // such as that of a segment already in the wanted state, stays as it is.
    auto recolour = [&](Colour& s, const std::array<Colour, 3>& from, const std::array<Colour, 3>& to) {
        for (int z = 0; z < 3; ++z) {
            if (s == from[z]) {
                if (s != to[z]) {
                    s = to[z];
                    changed = true;
                }
                return;
            }
        }
    };
    for (int i = 0; i < n; ++i) {
        Colour& s = segments_[static_cast<std::size_t>(i)];
        // Lighting grows from the bottom: with n = 5 and count = 2, segments 3 and 4 are lit.
        if (i >= n - count)
            recolour(s, plain_, lit_);
        else
            recolour(s, lit_, plain_);
    }
    if (changed) update();
}

int LProgressBar::LitCount() const {
    int lit = 0;
    for (int i = 0; i < SegmentCount(); ++i) {
        const Colour s = segments_[static_cast<std::size_t>(i)];
        // A segment whose plain and lit colours are equal counts as dark.
        if (s != plain_[ZoneOf(i)] && (s == lit_[0] || s == lit_[1] || s == lit_[2])) ++lit;
    }
    return lit;
}

QRect LProgressBar::SegmentRect(int i) const {
    const int n = SegmentCount();
    const int h = height();
    // Computed from i rather than by adding up heights, so rounding does not accumulate. At height
    // 100 with 5 segments, segment 1 covers rows 19 to 40 and segment 2 starts at 39.
    const int top = static_cast<int>(std::trunc(static_cast<double>(h) / n * i)) - 1;
    return QRect(0, top, width(), h / n + 2);
}

void LProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Each segment is outlined in black like a shape with a one-pixel pen; with the two-pixel
    // overlap of neighbours this leaves a thin dark rule between segments.
    p.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < SegmentCount(); ++i) {
        const QRect r = SegmentRect(i);
        p.setBrush(ColourToQColor(segments_[static_cast<std::size_t>(i)]));
        // A one-pixel outline extends one pixel past the rectangle's width and height, hence the
        // reduction.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

int LevelCount(double db, bool input) {
    auto count = [db](const auto& thresholds) {
        int n = 0;
        for (double t : thresholds) {
            // The comparison is strict: exactly -38 dB does not reach the 0 step. An input level
            // of -40 dB passes -63, -58, -53, -48 and -43, giving 5. NaN fails the first test and
            // gives 0.
            if (!(t - kMeterOffsetDb < db)) break;
            ++n;
        }
        return n;
    };
    return input ? count(kInputThresholds) : count(kOutputThresholds);
}

}  // namespace tessaly
