/*
 * Produces made-up meter readings that respond to the preset. Each call to Next moves every input
 * level one random step, applies input mutes and gains, mixes the routed inputs into each output,
 * and encodes the results as three bytes apiece: inputs, then outputs, then one byte of limiting
 * flags. The same seed and the same presets give the same sequence.
 */
#include "sim/sim_levels.h"

#include <algorithm>
#include <cmath>

namespace tessaly::sim {

namespace {
constexpr int kCompRatioOff = 0;  // "1.0": the compressor never acts

// mt19937 output is the same everywhere; the standard distributions are not, so map by hand.
double Uniform(std::mt19937& rng, double lo, double hi) {
    // The divisor is the generator's largest value, so both lo and hi can be reached.
    return lo + (hi - lo) * static_cast<double>(rng()) / 4294967295.0;
}

double PowerSumDb(double aDb, double bDb) {
    // Adds powers, not decibels: two equal levels give about 3 dB more than one.
    return 10.0 * std::log10(std::pow(10.0, aDb / 10.0) + std::pow(10.0, bDb / 10.0));
}
}  // namespace

std::array<std::uint8_t, 3> EncodeLevel(double meterDb) {
    if (meterDb <= kSilenceDb) return {0xFF, 0xFF, 0xFF};
    // The editor reads V = M·2^8 with M the 24-bit magnitude and takes 20·log10(V·2^-27).
    const double m = std::round(std::ldexp(std::pow(10.0, (meterDb - kMeterOffsetDb) / 20.0), 19));
    // FF FF FF means silence, so full scale stops one short of it.
    const auto mag = static_cast<std::uint32_t>(std::clamp(m, 1.0, 16777214.0));
    // The byte order is middle, high, low: 0x123456 goes out as 34 12 56.
    return {static_cast<std::uint8_t>(mag >> 8), static_cast<std::uint8_t>(mag >> 16),
            static_cast<std::uint8_t>(mag)};
}

LevelSource::LevelSource(std::uint32_t seed) : rng_(seed) {
    for (double& db : inputDb_) db = Uniform(rng_, kWalkLowDb, kWalkHighDb);
}

Bytes LevelSource::Next(const PresetImage& img) {
    using namespace layout;
    // Muted inputs keep walking too, so an unmuted one resumes at a moved level.
    for (double& db : inputDb_)
        db = std::clamp(db + Uniform(rng_, -kWalkStepDb, kWalkStepDb), kWalkLowDb, kWalkHighDb);

    std::array<double, kInputs> inDb{};
    const std::uint16_t inMutes = img.U16(kInputMuteMask);
    for (int i = 0; i < kInputs; ++i)
        inDb[i] =
            (inMutes >> i & 1) ? kSilenceDb : inputDb_[i] + GainIndexToDb(img.U16(InputAt(i) + kInGain));

    Bytes out;
    out.reserve(kLevelPayloadSize);
    auto put = [&](double db) {
        const auto b = EncodeLevel(db);
        out.insert(out.end(), b.begin(), b.end());
    };
    for (double db : inDb) put(db);

    std::uint8_t limiting = 0;
    const std::uint16_t outMutes = img.U16(kOutputMuteMask);
    for (int o = 0; o < kOutputs; ++o) {
        const std::uint16_t routes = img.U16(OutputAt(o) + kOutRouteMask);
        // With no audible routed input this stays exactly kSilenceDb, which the tests below rely
        // on to skip gain and limiting.
        double db = kSilenceDb;
        for (int i = 0; i < kInputs; ++i)
            if ((routes >> i & 1) && inDb[i] > kSilenceDb) db = PowerSumDb(db, inDb[i]);
        if (db > kSilenceDb) db += GainIndexToDb(img.U16(OutputAt(o) + kOutGain));
        if (outMutes >> o & 1) db = kSilenceDb;
        // Output compressors are numbered after the input ones.
        const CompParams comp = img.Comp(kInputs + o);
        // Only the flag is set, bit 2 for output 2; the reported level is not reduced.
        if (db > kSilenceDb && comp.ratio != kCompRatioOff && db > ThresholdIndexToDb(comp.threshold))
            limiting |= static_cast<std::uint8_t>(1u << o);
        put(db);
    }
    out.push_back(limiting);
    return out;
}

}  // namespace tessaly::sim
