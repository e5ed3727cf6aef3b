/*
 * Builds a preset image from a seed by starting at the default image and overwriting names, input
 * and output settings and mute masks with bounded draws. A single generator feeds the draws in
 * sequence, so the same seed gives the same image with a given standard library, and adding or
 * moving a draw changes the values after it.
 */
#pragma once
// Programs of random values for round trips through files, JSON and the unit.

#include <random>

#include "model/preset_image.h"

namespace tessaly::test {

// A program of random values, each within the range the unit holds.
inline PresetImage RandomProgram(std::uint32_t seed) {
    std::mt19937 rng(seed);
    // Both bounds are inclusive, and hi must fit 16 bits because the result is narrowed.
    auto pick = [&rng](unsigned lo, unsigned hi) {
        return static_cast<std::uint16_t>(std::uniform_int_distribution<unsigned>(lo, hi)(rng));
    };
    using namespace layout;
    // Fields not written below keep their default values.
    PresetImage img = PresetImage::Default();
    for (std::size_t i = 0; i < kPresetNameLen; ++i)
        img.SetU8(kPresetName + i, static_cast<std::uint8_t>(pick(32, 255)));
    for (int in = 0; in < kInputs; ++in) {
        const std::size_t at = InputAt(in);
        img.SetU8(at + kInName, static_cast<std::uint8_t>(pick('A', 'Z')));
        img.SetU16(at + kInSource, pick(0, 1));
        img.SetGate(in, {pick(0, 998), pick(0, 2999), pick(9, 998), pick(0, 180)});
        img.SetU16(at + kInGain, pick(0, 400));
        img.SetU16(at + kInPolarity, pick(0, 1));
        // Not drawn: the mask holds just the channel's own bit, so input 2 gets 4.
        img.SetU16(at + kInLinkMask, static_cast<std::uint16_t>(1u << in));
    }
    for (int o = 0; o < kOutputs; ++o) {
        // SetBand and SetComp count channels with outputs after the inputs, while OutputAt takes
        // the bare output number.
        const int ch = kInputs + o;
        const std::size_t at = OutputAt(o);
        img.SetU8(at + kOutName, static_cast<std::uint8_t>(pick('a', 'z')));
        img.SetU16(at + kOutRouteMask, pick(0, 15));
        img.SetU16(at + kOutHpfFreq, pick(0, 300));
        img.SetU16(at + kOutLpfFreq, pick(0, 300));
        img.SetU8(at + kOutHpfSlope, static_cast<std::uint8_t>(pick(0, 10)));
        img.SetU8(at + kOutLpfSlope, static_cast<std::uint8_t>(pick(0, 10)));
        for (int b = 0; b < kBands; ++b)
            img.SetBand(ch, b,
                        {pick(0, 240), pick(0, 300), static_cast<std::uint8_t>(pick(0, 100)),
                         static_cast<std::uint8_t>(pick(0, 6))});
        img.SetComp(ch, {static_cast<std::uint8_t>(pick(0, 15)), static_cast<std::uint8_t>(pick(0, 12)),
                         pick(0, 998), pick(9, 2999), pick(0, 220)});
        img.SetU16(at + kOutGain, pick(0, 400));
        img.SetU16(at + kOutPolarity, pick(0, 1));
        img.SetU16(at + kOutDelay, pick(0, 29988));
        img.SetU16(at + kOutLinkMask, static_cast<std::uint16_t>(1u << o));
        // The masks lie outside the output's block, two bytes apart, so output 3 writes at offset
        // 6; 127 sets seven bits.
        img.SetU16(kBandBypassMask + 2 * static_cast<std::size_t>(o), pick(0, 127));
    }
    img.SetU16(kInputMuteMask, pick(0, 15));
    img.SetU16(kOutputMuteMask, pick(0, 15));
    return img;
}

}  // namespace tessaly::test
