#pragma once
// Colours of the response curves and band handles, as 0x00BBGGRR values.

#include <array>
#include <cstdint>

namespace tessaly {

using Colour = std::uint32_t;

// Handle colour of a slot; the list of fourteen repeats. Bands 1..7 are red, yellow, fuchsia,
// aqua, lime, blue and sky blue, so the band editor's row numbers match the handles. Band 6's blue
// is a lighter tint (0x5050FF), which stands out 3:1 from the plot's black where pure blue did not.
inline constexpr std::array<Colour, 14> kHandleColours = {0x0000ff, 0x00ffff, 0xff00ff, 0xffff00, 0x00ff00,
                                                          0xff5050, 0xf0caa6, 0x800080, 0x808000, 0x000080,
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

// The Matrix page's route lines by input: purple, olive, teal, maroon. Purple and maroon are lighter
// tints of their hues (0xC040C0, 0xE04040), so that every line stands out 3:1 from the page.
inline constexpr std::array<Colour, 4> kRouteColours = {0xc040c0, 0x008080, 0x808000, 0x4040e0};

inline constexpr Colour kBandDetailColour = 0x00ffff;  // yellow parameter text of the selected band

}  // namespace tessaly
