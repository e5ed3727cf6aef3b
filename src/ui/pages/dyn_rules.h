#pragma once
// The gate and compressor rules that need no widget: typed-entry parsing of the value boxes, the
// box texts, and the static transfer curves. Each typed rule keeps its exact order of steps
// (suffix stripping, the snap of thresholds onto 0.5 dB, the clamps), because the same typed
// text must always land on the same stored step the unit holds.
//
// A text that is not a number throws std::invalid_argument; the caller shows the message and
// leaves the box as typed, so the user can correct it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::dyn {

// Slider and spinner ranges (positions).
inline constexpr int kGateThresholdMin = -180;
inline constexpr int kGateThresholdMax = 0;
inline constexpr int kCompThresholdMin = -180;
inline constexpr int kCompThresholdMax = 40;
inline constexpr int kThresholdOffset = 180;  // stored threshold = position + 180
inline constexpr int kSliderPageStep = 10;
inline constexpr int kRatioMax = 15;  // "Limit"
inline constexpr int kKneeMax = 12;

enum class Entry { Rejected, Unchanged, Changed };
struct EntryResult {
    Entry outcome = Entry::Rejected;
    int position = 0;  // the control's new position when Changed
};

// A threshold typed into a gate or compressor box; position in half dB.
EntryResult TypedThreshold(std::string text, int currentPosition);
// A time typed into an attack, hold or release box; minimum and maximum are the slider's.
EntryResult TypedTime(std::string text, int minimum, int maximum, int currentPosition);
// A ratio typed into a ratio box: Changed with the new spinner position, or Rejected.
EntryResult TypedRatio(std::string text);
// A knee typed into a knee box.
EntryResult TypedKnee(std::string text, int currentPosition);

// Box texts. The slider texts are those of the stored values (value_encoding.h); a typed entry
// writes its own variants.
std::string FormatRatioText(int position);     // "Limit" at 15, else "1:" + entry
std::string TypedThresholdText(int position);  // "+%1.1fdB" / "%1.1fdB" of position * 0.5
std::string TypedTimeText(int position);       // position + 1, then "ms", no padding

// The ratio table's values, as typed ratios are compared with them.
double RatioValue(int index);

struct CurvePoint {
    double x = 0;
    double y = 0;
    bool operator==(const CurvePoint&) const = default;
};
struct TransferPoints {
    std::vector<CurvePoint> curve;
    CurvePoint marker;
};

// Unity above the threshold, a vertical drop at it.
TransferPoints GateCurve(int thresholdPosition);
// Slope 1/ratio above the knee (flat for "Limit"), unity below, a straight chord across the knee.
TransferPoints CompCurve(int thresholdPosition, int ratio, int knee);

// The conversions behind the typed rules.
int StrToInt(std::string_view text);          // whole text; leading blanks and a sign allowed
double StrToFloat(std::string_view text);     // whole text, blanks around allowed, '.' decimal point
double LeadingNumber(std::string_view text);  // reads as far as a number goes; 0 when none
long long LeadingInteger(std::string_view text);

}  // namespace tessaly::dyn
