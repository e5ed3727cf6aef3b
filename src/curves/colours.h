#pragma once
// Colours of the response curves and band handles, as 0x00BBGGRR values.

#include <array>
#include <cstdint>

namespace tessaly {

using Colour = std::uint32_t;

// Handle colour of a slot; the list of fourteen repeats. Bands 1..7 are red, yellow, fuchsia,
// aqua, lime, blue and sky blue, so the band editor's row numbers match the handles.
inline constexpr std::array<Colour, 14> kHandleColours = {0x0000ff, 0x00ffff, 0xff00ff, 0xffff00, 0x00ff00,
                                                          0xff0000, 0xf0caa6, 0x800080, 0x808000, 0x000080,
                                                          0xf0fbff, 0x008080, 0x808080, 0x800000};
inline constexpr Colour HandleColour(int slot) {
    return kHandleColours[static_cast<unsigned>(slot) % 14u];
}

// Curve colour of a channel index 0..11: an output's total and its overlays on other plots.
inline constexpr std::array<Colour, 12> kCurveColours = {0x800080, 0x008080, 0x808000, 0x000080,
                                                         0x0000ff, 0x00ff00, 0x00ffff, 0xff0000,
                                                         0xff00ff, 0xffff00, 0xf0caa6, 0xf0fbff};
inline constexpr Colour CurveColour(int channel) {
    return kCurveColours[static_cast<unsigned>(channel) % 12u];
}

inline constexpr Colour kBandDetailColour = 0x00ffff;  // yellow parameter text of the selected band

}  // namespace tessaly
