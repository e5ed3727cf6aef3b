/*
 * Packs a channel's three level bytes into the top 24 bits of a 32-bit value, then turns that
 * value into decibels.
 */
#include "model/levels.h"

#include <cmath>

namespace tessaly {

std::uint32_t LevelValue(std::uint8_t middle, std::uint8_t high, std::uint8_t low) {
    if (middle == 0xFF && high == 0xFF && low == 0xFF) return 0;
    return (std::uint32_t{high} << 24) | (std::uint32_t{middle} << 16) | (std::uint32_t{low} << 8);
}

double LevelDb(std::uint32_t v) {
    // The 1e-6 keeps a zero value finite, at about -282.6 dB.
    return 20.0 * std::log10((static_cast<double>(v) + 1e-6) * std::ldexp(1.0, -27));
}

}  // namespace tessaly
