#pragma once
// Fixed texts and constants shared by every window.

#include <array>
#include <string_view>

namespace tessaly {

inline constexpr std::string_view kProgramTitle = "the Orvane Tessaly Editor";
inline constexpr std::string_view kVersionText = "V1.01";
inline constexpr std::string_view kApplicationTitle = "the Orvane Tessaly Editor V1.0";
inline constexpr std::string_view kDefaultUnitIpText = "192.168.2.1";

inline constexpr float kSampleRateKHz = 44.1f;
inline constexpr float kSpeedOfSoundMps = 343.5f;

inline constexpr std::array<std::string_view, 16> kRatioTexts = {
    "1.0", "1.1", "1.3", "1.5", "1.7", "2.0", "2.5", "3.0", "3.5", "4.0", "5.0", "6.0", "8.0", "10", "20", "Limit"};

// Each exactly 12 characters so the band buttons line up.
inline constexpr std::array<std::string_view, 8> kEqTypeNames = {
    " Peak       ", " Low Shelf  ", " High Shelf ", " Low Cut    ",
    " High Cut   ", " Allpass 1  ", " Allpass 2  ", "   BYPASS   "};

}  // namespace tessaly
