#pragma once
// The program's name and version as every program of the editor states them: the window title, the
// About box, each program's --version and its messages.

#include <string_view>

namespace tessaly {

inline constexpr std::string_view kProgramTitle = "the Orvane Tessaly Editor";
inline constexpr std::string_view kVersionText = "V" TESSALY_VERSION;
inline constexpr std::string_view kApplicationTitle = "the Orvane Tessaly Editor V1.0";

}  // namespace tessaly
