#pragma once
// Fixed texts and constants shared by every window.

#include <array>
#include <string_view>

// The program's name and version, which the command-line tool shares.
#include "model/program_texts.h"

namespace tessaly {

inline constexpr std::string_view kDefaultUnitIpText = "192.168.2.1";

// Each exactly 12 characters so the band buttons line up.
inline constexpr std::array<std::string_view, 8> kEqTypeNames = {
    " Peak       ", " Low Shelf  ", " High Shelf ", " Low Cut    ",
    " High Cut   ", " Allpass 1  ", " Allpass 2  ", "   BYPASS   "};

}  // namespace tessaly
