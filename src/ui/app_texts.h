#pragma once
// Fixed texts and constants shared by every window.

#include <array>
#include <string_view>

namespace tessaly {

inline constexpr std::string_view kProgramTitle = "the Orvane Tessaly Editor";
inline constexpr std::string_view kVersionText = "V" TESSALY_VERSION;
inline constexpr std::string_view kApplicationTitle = "the Orvane Tessaly Editor V1.0";
inline constexpr std::string_view kDefaultUnitIpText = "192.168.2.1";

// Each exactly 12 characters so the band buttons line up.
inline constexpr std::array<std::string_view, 8> kEqTypeNames = {
    " Peak       ", " Low Shelf  ", " High Shelf ", " Low Cut    ",
    " High Cut   ", " Allpass 1  ", " Allpass 2  ", "   BYPASS   "};

}  // namespace tessaly
