// Section design and curve evaluation against a plain long-double evaluation of the same
// coefficients, and the crossover designs against what each slope code promises.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>

#include "curves/filter_design.h"
#include "curves/plot.h"
#include "curves/response_eval.h"
#include "curves/response_grid.h"
#include "curves/response_passes.h"

namespace tessaly {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

long double GridHz(int i) {
    return std::pow(10.0L, i * std::log10(48000.0L) / kGridPoints);
}

// Textbook evaluation of H(e^jw) at a 96 kHz sample rate.
std::complex<long double> Response(const Biquad& c, long double hz) {
    const long double w = kPi * hz / 48000.0L;
    const std::complex<long double> z1 = std::polar(1.0L, -w);
    const std::complex<long double> z2 = std::polar(1.0L, -2 * w);
    const long double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    const std::complex<long double> n = b0 + b1 * z1 + b2 * z2;
    const std::complex<long double> d = 1.0L + a1 * z1 + a2 * z2;
    return n / d;
}

struct SectionCase {
    FilterKind kind;
    double gain, frequency, q;
    float a, b;
};

std::string Name(const SectionCase& s) {
    return "kind " + std::to_string(static_cast<int>(s.kind)) + " G " + std::to_string(s.gain) + " f0 " +
           std::to_string(s.frequency) + " Q " + std::to_string(s.q) + " a " + std::to_string(s.a) + " b " +
           std::to_string(s.b);
}

// Every kind at the ends of the frequency range and with extreme Q and gain.
const SectionCase kSections[] = {
    {FilterKind::Peak, 12.0, 19.686, 0.4, 0, 0},
    {FilterKind::Peak, -12.0, 1000.0, 8.0, 0, 0},
    {FilterKind::Peak, 6.0, 20158.7, 128.0, 0, 0},
    {FilterKind::Peak, -3.4, 50.0, 0.71, 0, 0},
    {FilterKind::LowShelf, 12.0, 19.686, 0.4, 0, 0},
    {FilterKind::LowShelf, -12.0, 200.0, 1.0, 0, 0},
    {FilterKind::LowShelf, 6.0, 20158.7, 0.71, 0, 0},
    {FilterKind::HighShelf, 12.0, 19.686, 0.71, 0, 0},
    {FilterKind::HighShelf, -12.0, 5000.0, 0.4, 0, 0},
    {FilterKind::HighShelf, -6.0, 20158.7, 1.0, 0, 0},
    {FilterKind::HighPassQ, 0, 19.686, 0.4, 0, 0},
    {FilterKind::HighPassQ, 0, 1000.0, 8.0, 0, 0},
    {FilterKind::HighPassQ, 0, 20158.7, 128.0, 0, 0},
    {FilterKind::LowPassQ, 0, 19.686, 0.71, 0, 0},
    {FilterKind::LowPassQ, 0, 1000.0, 30.0, 0, 0},
    {FilterKind::LowPassQ, 0, 20158.7, 0.4, 0, 0},
    {FilterKind::AllPass1, 0, 19.686, 0.4, 0, 0},
    {FilterKind::AllPass1, 0, 20158.7, 0.4, 0, 0},
    {FilterKind::AllPass2, 0, 19.686, 0.4, 0, 0},
    {FilterKind::AllPass2, 0, 1000.0, 8.0, 0, 0},
    {FilterKind::AllPass2, 0, 20158.7, 128.0, 0, 0},
    {FilterKind::Flat, 0, 1000.0, 0.4, 0, 0},
    {FilterKind::LowPass1, 0, 19.686, 0.05, 1.0f, 0},
    {FilterKind::LowPass1, 0, 20158.7, 0.05, 0.5937f, 0},
    {FilterKind::HighPass1, 0, 19.686, 0.05, 1.0f, 0},
    {FilterKind::HighPass1, 0, 20158.7, 0.05, 0.5937f, 0},
    {FilterKind::LowPass2, 0, 19.686, 0.05, 1.4142f, 0},
    {FilterKind::LowPass2, 0, 20158.7, 0.05, 0.3902f, 0},
    {FilterKind::HighPass2, 0, 19.686, 0.05, 0.3902f, 0},
    {FilterKind::HighPass2, 0, 20158.7, 0.05, 1.9616f, 0},
    {FilterKind::LowPassAB, 0, 19.686, 0.05, 1.1112f, 0.3162f},
    {FilterKind::LowPassAB, 0, 20158.7, 0.05, 0.3728f, 0.2087f},
    {FilterKind::HighPassAB, 0, 19.686, 0.05, 0.3728f, 0.2087f},
    {FilterKind::HighPassAB, 0, 20158.7, 0.05, 1.3617f, 0.618f},
};

// Accuracy asked of the curves is 0.01 dB; the evaluation actually holds far tighter limits,
// which these bounds keep from eroding.
constexpr double kMagnitudeTolerance = 1e-9;  // dB
constexpr double kPhaseTolerance = 1e-9;      // tens of degrees

// Run with the kernels the processor selects and with the baseline ones.
class SectionCurves : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { ForceBaselineKernels(GetParam()); }
    void TearDown() override { ForceBaselineKernels(false); }
};
INSTANTIATE_TEST_SUITE_P(Kernels, SectionCurves, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Baseline" : "Selected"; });

TEST_P(SectionCurves, MagnitudeMatchesLongDoubleEvaluationDownToOneHertz) {
    std::array<double, kGridPoints> curve;
    for (const SectionCase& s : kSections) {
        const Biquad c = DesignSection(s.kind, s.gain, s.frequency, s.q, s.a, s.b);
        EvaluateMagnitude(c, curve);
        double worst = 0;
        int checked = 0;
        for (int i = 0; i < kGridPoints; ++i) {
            const long double ref = 20 * std::log10(std::abs(Response(c, GridHz(i))));
            if (ref < -100) continue;
            ++checked;
            worst = std::max(worst, static_cast<double>(std::fabs(curve[i] - ref)));
        }
        EXPECT_LE(worst, kMagnitudeTolerance) << Name(s);
        EXPECT_GT(checked, 100) << Name(s);
    }
}

TEST_P(SectionCurves, HighPassAtOneHertzIsFarBelowUnityAndStillExact) {
    // Where the textbook cos w form of |H|^2 has no significant digit left.
    std::array<double, kGridPoints> curve;
    const Biquad c = DesignSection(FilterKind::HighPass2, 0, 19.686, 0.05, 1.4142f, 0);
    EvaluateMagnitude(c, curve);
    const long double ref = 20 * std::log10(std::abs(Response(c, 1.0L)));
    EXPECT_LT(ref, -50);
    EXPECT_NEAR(curve[0], ref, kMagnitudeTolerance);
}

// Displayed phase is the true phase of H in -180..+180 degrees wherever a kind's phase stays in
// the half plane its unfolding assumes (all cases above do), so atan2 is the reference; points
// within a hair of +-180 degrees, where either sign is right, are left out.
TEST_P(SectionCurves, PhaseMatchesLongDoubleEvaluation) {
    std::array<double, kGridPoints> curve;
    for (const SectionCase& s : kSections) {
        const Biquad c = DesignSection(s.kind, s.gain, s.frequency, s.q, s.a, s.b);
        EvaluatePhase(c, s.kind, s.gain, s.frequency, curve);
        double worst = 0;
        int worstAt = -1;
        for (int i = 0; i < kGridPoints; ++i) {
            const long double ref = std::arg(Response(c, GridHz(i))) * 18 / kPi;
            if (std::fabs(ref) > 17.999) continue;
            const double err = std::fabs(curve[i] - ref);
            if (err > worst) worst = err, worstAt = i;
        }
        EXPECT_LE(worst, kPhaseTolerance) << Name(s) << " at point " << worstAt;
    }
}

TEST_P(SectionCurves, ZeroGainShelvesAndPeaksAreExactlyFlat) {
    std::array<double, kGridPoints> curve;
    for (FilterKind kind : {FilterKind::Peak, FilterKind::LowShelf, FilterKind::HighShelf}) {
        for (double q : {0.4, 1.0, 128.0}) {
            const Biquad c = DesignSection(kind, 0.0, 1000.0, q, 0, 0);
            EvaluateMagnitude(c, curve);
            for (double v : curve) ASSERT_EQ(v, 0.0) << static_cast<int>(kind) << " Q " << q;
            EvaluatePhase(c, kind, 0.0, 1000.0, curve);
            for (double v : curve) ASSERT_EQ(v, 0.0) << static_cast<int>(kind) << " Q " << q;
        }
    }
}

TEST_P(SectionCurves, ZeroResponseGivesMinusInfinityInsteadOfGarbage) {
    std::array<double, kGridPoints> curve;
    EvaluateMagnitude(Biquad{0, 0, 0, 0, 0}, curve);
    for (double v : curve) ASSERT_EQ(v, -std::numeric_limits<double>::infinity());
}

// What each equaliser kind must do, independent of how its coefficients are written: levels at
// f0, at 1 Hz and at the top of the grid (NaN: far below -60 dB). The shelves' f0 is a corner,
// not the midpoint: their prototype gives |H(j)|^2 = Q^2 (1 - A)^2 + A there.
TEST(SectionDesign, CharacteristicLevelsOfTheEqualiserKinds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double a = std::pow(10.0, 9.0 / 20);
    const double shelfCorner = 10 * std::log10(0.71 * 0.71 * (1 - a) * (1 - a) + a);  // 6.52 dB
    const struct {
        FilterKind kind;
        double gain, q;
        double atF0, atBottom, atTop;
    } rows[] = {
        {FilterKind::Peak, 9.0, 2.0, 9.0, 0.0, 0.0},
        {FilterKind::Peak, -9.0, 2.0, -9.0, 0.0, 0.0},
        {FilterKind::LowShelf, 9.0, 0.71, shelfCorner, 9.0, 0.0},
        {FilterKind::LowShelf, -9.0, 0.71, -shelfCorner, -9.0, 0.0},
        {FilterKind::HighShelf, 9.0, 0.71, shelfCorner, 0.0, 9.0},
        {FilterKind::HighShelf, -9.0, 0.71, -shelfCorner, 0.0, -9.0},
        {FilterKind::HighPassQ, 0.0, 2.0, 6.0206, nan, 0.0},
        {FilterKind::LowPassQ, 0.0, 2.0, 6.0206, 0.0, nan},
        {FilterKind::AllPass1, 0.0, 0.4, 0.0, 0.0, 0.0},
        {FilterKind::AllPass2, 0.0, 8.0, 0.0, 0.0, 0.0},
    };
    const int point = 2000;  // about 180 Hz
    const double f0 = Grid().freq[point];
    std::array<double, kGridPoints> curve;
    for (const auto& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(r.kind)) + " G " + std::to_string(r.gain));
        EvaluateMagnitude(DesignSection(r.kind, r.gain, f0, r.q, 0, 0), curve);
        EXPECT_NEAR(curve[point], r.atF0, 1e-3);
        for (const auto& [value, expected] :
             {std::pair{curve[0], r.atBottom}, {curve[kGridPoints - 1], r.atTop}}) {
            if (std::isnan(expected))
                EXPECT_LT(value, -60.0);
            else
                EXPECT_NEAR(value, expected, 0.01);
        }
    }
    std::array<double, kGridPoints> phase;
    EvaluatePhase(DesignSection(FilterKind::AllPass1, 0, f0, 0.4, 0, 0), FilterKind::AllPass1, 0, f0, phase);
    EXPECT_NEAR(phase[point], 9.0, 1e-9);
}

TEST(SectionDesign, UnknownKindAndTypeAreFlat) {
    const Biquad c = DesignSection(static_cast<FilterKind>(6), 6.0, 1000.0, 1.0, 0, 0);
    EXPECT_EQ(c.b0, 1.0);
    EXPECT_EQ(c.b1, 0.0);
    EXPECT_EQ(c.a1, 0.0);
    EXPECT_EQ(KindForType(7), FilterKind::Flat);
    EXPECT_EQ(KindForType(-1), FilterKind::Flat);
}

TEST(Grid, EndsAndThePositionOfOneKilohertz) {
    EXPECT_EQ(Grid().freq[0], 1.0);
    EXPECT_NEAR(Grid().freq[kGridPoints - 1], 47874.0, 1.0);
    EXPECT_NEAR(GridPosition(1000.0), 2625.0, 0.5);
    EXPECT_NEAR(Grid().freq[2625], 1000.0, 2.0);
}

TEST(WrapPhase, WholeTurnsOnlyAndAlwaysOnScale) {
    std::array<double, kGridPoints> v{};
    const double in[] = {0.0, 18.0, -18.0, 18.5, -30.0, 53.0, 89.0, -89.0, 126.0, 198.0, -250.0};
    for (std::size_t k = 0; k < std::size(in); ++k) v[k] = in[k];
    WrapPhase(v);
    for (std::size_t k = 0; k < std::size(in); ++k) {
        EXPECT_LE(std::fabs(v[k]), 18.0) << in[k];
        const double turns = (in[k] - v[k]) / 36.0;
        EXPECT_EQ(turns, std::round(turns)) << in[k];
    }
    EXPECT_EQ(v[1], 18.0);
    EXPECT_EQ(v[2], -18.0);
}

// Value at the grid point of frequency f of a crossover computed there.
double CrossoverAt(bool highPass, int code, int point, double frequency) {
    Plot plot;
    ComputeCrossover(plot, highPass, code, frequency);
    return plot.Curve(highPass ? Plot::kLowCutSlot : Plot::kHighCutSlot)[static_cast<std::size_t>(point)];
}

TEST(CrossoverDesigns, CornerLevelAndOrderOfEverySlopeCode) {
    // Butterworth and Bessel are -3 dB at the corner, Linkwitz-Riley -6 dB, to within what
    // four-digit coefficients allow (a mistyped digit costs about ten times that); far from the
    // corner each falls at 6 dB per octave per order.
    const struct {
        int code;
        int order;
        double cornerDb;
    } rows[] = {{1, 1, -3.0103},  {2, 1, -3.0103},  {3, 2, -3.0103},  {4, 2, -3.0103},  {5, 2, -6.0206},
                {6, 3, -3.0103},  {7, 3, -3.0103},  {8, 4, -3.0103},  {9, 4, -3.0103},  {10, 4, -6.0206},
                {11, 5, -3.0103}, {12, 5, -3.0103}, {13, 6, -3.0103}, {14, 6, -3.0103}, {15, 6, -6.0206},
                {16, 7, -3.0103}, {17, 7, -3.0103}, {18, 8, -3.0103}, {19, 8, -3.0103}, {20, 8, -6.0206}};
    const int octave = kGridPoints * std::log10(2.0) / std::log10(48000.0) + 0.5;  // points per octave
    for (const auto& r : rows) {
        for (bool highPass : {true, false}) {
            SCOPED_TRACE("code " + std::to_string(r.code) + (highPass ? " high-pass" : " low-pass"));
            // Slopes are read five and six octaves out, on the side away from Nyquist's warping.
            const int corner = highPass ? 2625 : 1556;  // about 1000 Hz and 60 Hz
            const double f0 = Grid().freq[corner];
            EXPECT_NEAR(CrossoverAt(highPass, r.code, corner, f0), r.cornerDb, 0.003);
            const int step = highPass ? -octave : octave;
            const double perOctave = CrossoverAt(highPass, r.code, corner + 5 * step, f0) -
                                     CrossoverAt(highPass, r.code, corner + 6 * step, f0);
            EXPECT_NEAR(perOctave, 6.02 * r.order, 0.3);
        }
    }
}

TEST(CrossoverDesigns, BypassAndCodesBeyondTheTableAreFlat) {
    for (int code : {0, 21, 255, -1}) {
        Plot plot;
        ComputeCrossover(plot, true, 20, 500.0);  // leave working sections behind
        ComputeCrossover(plot, true, code, 500.0);
        for (double v : plot.Curve(Plot::kLowCutSlot)) ASSERT_EQ(v, 0.0) << code;
        EXPECT_EQ(plot.Slot(Plot::kLowCutSlot).kind, FilterKind::Flat) << code;
    }
}

}  // namespace
}  // namespace tessaly
