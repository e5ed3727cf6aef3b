#pragma once
// Texts, typed-entry rules and delay-graphic geometry of the channel strips. Qt-free so the exact
// digits and truncations are tested without widgets.

#include <string>
#include <string_view>

namespace tessaly {

// Gain sliders run over positions -280..120; the model stores position - kGainSliderMin.
inline constexpr int kGainSliderMin = -280;
inline constexpr int kGainSliderMax = 120;
inline constexpr int kStripPageStep = 6;

// "+%3.1fdB" / "-%3.1fdB" of a gain slider position.
std::string FormatGainText(int position);

// A delay in samples in display unit 0 ms, 1 m, 2 ft: "%4.3f ms" / " m" / " ft".
std::string FormatDelayText(int samples, int unit);

struct DelayEntry {
    enum class Outcome {
        Accepted,    // samples holds the value, already clamped to 0..29988
        Rejected,    // empty after the unit suffix is removed, or a character outside "0123456789., "
        NotANumber,  // passes the character check but is no number (two points, a comma, inner blank)
    };
    Outcome outcome = Outcome::Rejected;
    int samples = 0;
};

// A typed delay in the shown unit. Every occurrence of one of the unit's suffix spellings cuts the
// suffix's length off the end of the text, whether or not it stood there.
DelayEntry ParseDelayText(std::string_view text, int unit);

// The message the default error box shows for a NotANumber entry.
std::string NotANumberMessage(std::string_view text);

// Delay graphic. Marker edges are in pixels of the delay panel, pointer positions in pixels of the
// line, which starts kDelayLineLeft into the panel.
inline constexpr int kDelayLineLeft = 40;
inline constexpr int kDelayLineSlack = 90;  // line width less the marker's travel
inline constexpr int kDelayDashWidth = 6;
inline constexpr int kDelayMaxDashes = 254;
inline constexpr int kDelayMarkerSize = 30;

// Left edge of the marker for a delay on a line of width lineWidth (integer, truncating).
int DelayMarkerLeft(int lineWidth, int samples);
// Dashes drawn for a run of `pixels` from the line's start: none below one dash, at most 254.
int DelayDashCount(int pixels);
std::string DelayDashes(int pixels);
// True when a press at (x, y) on the line (height lineHeight) grabs the marker at markerLeft.
bool InDelayMarkerZone(int x, int y, int markerLeft, int lineHeight);
// The pointer's X on the line while dragging, as the marker's travel from the line's start.
int DelayDragTravel(int x, int lineWidth);
// Delay for a marker travel, truncated; not clamped (the slider clamps).
int DelayDragSamples(int travel, int lineWidth);

}  // namespace tessaly
