#include "curves/response_eval.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>

// The vector helpers below are always inlined, so no vector crosses a call boundary and the
// note about the AVX argument-passing ABI does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tessaly {

namespace {

// Four doubles: two SSE2 registers in the baseline code, one AVX register in the AVX2 code.
typedef double V __attribute__((vector_size(32)));
typedef long long I __attribute__((vector_size(32)));
constexpr int kLanes = 4;
static_assert(kGridPoints % kLanes == 0);

[[gnu::always_inline]] inline V Splat(double x) {
    return V{x, x, x, x};
}
[[gnu::always_inline]] inline V Load(const double* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void Store(double* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}
[[gnu::always_inline]] inline V Select(I mask, V yes, V no) {
    return (V)(((I)yes & mask) | ((I)no & ~mask));
}

// 10 log10(x) for positive normal x. Natural logarithm after fdlibm's reduction to
// m in [sqrt(1/2), sqrt(2)) and its minimax series in s = (m-1)/(m+1); within 2 ulp.
[[gnu::always_inline]] inline V TenLog10(V x) {
    constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01,
                     kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01,
                     kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                     kLg7 = 1.479819860511658591e-01;
    constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
    const I bits = (I)x;
    I e = bits >> 52;
    V m = (V)((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    const I big = m > Splat(std::numbers::sqrt2);
    m = Select(big, m * 0.5, m);
    e -= big;  // big lanes are -1
    // Exact integer-to-double conversion through the 2^52 exponent trick.
    const V k = (V)(e | 0x4330000000000000LL) - Splat(4503599627370496.0 + 1023.0);
    const V f = m - 1.0;
    const V s = f / (2.0 + f);
    const V z = s * s;
    const V w = z * z;
    const V t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
    const V t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
    const V hfsq = 0.5 * f * f;
    const V ln = k * kLn2Hi - ((hfsq - (s * (hfsq + (t1 + t2)) + k * kLn2Lo)) - f);
    return ln * (10.0 / std::numbers::ln10);
}

// Arc tangent of y/x, reduced to |t| <= tan(pi/8) with a single division of y and x themselves
// (x = 0 gives +-pi/2, and 0/0 gives NaN, as the quotient would); then a degree-9 polynomial in
// t^2 fitted for that interval (within 1 ulp there).
[[gnu::always_inline]] inline V AtanOfQuotient(V y, V x) {
    constexpr double c[] = {-0.3333333333333321,  0.19999999999891163,  -0.14285714265491284,
                            0.11111109613604209,  -0.09090852091653448, 0.0769104969241603,
                            -0.06649575789463508, 0.05736181389270942,  -0.044830252277098206,
                            0.022748128622407826};
    const I signBit = (I)Splat(-0.0);
    const I sign = ((I)x ^ (I)y) & signBit;
    const V ax = (V)((I)x & ~signBit);
    const V ay = (V)((I)y & ~signBit);
    const I mid = ay > ax * 0.41421356237309504880;
    const I high = ay > ax * 2.41421356237309504880;
    const V num = Select(high, -ax, Select(mid, ay - ax, ay));
    const V den = Select(high, ay, Select(mid, ay + ax, ax));
    const V base =
        Select(high, Splat(std::numbers::pi / 2), Select(mid, Splat(std::numbers::pi / 4), Splat(0.0)));
    const V t = num / den;
    const V z = t * t;
    V p = Splat(c[9]);
    for (int j = 8; j >= 0; --j) p = p * z + c[j];
    const V r = base + (t + t * z * p);
    return (V)((I)r | sign);
}

struct PowerCoeffs {
    // |P(e^jw)|^2 = c0 + c1 v + c2 v^2 for P = p0 + p1 z^-1 + p2 z^-2, with v = sin^2(w/2) below
    // 24 kHz and v = cos^2(w/2) above (there P is expanded around z = -1 instead of z = 1).
    double c0, c1, c2;
};

PowerCoeffs Power(double p0, double p1, double p2, bool upper) {
    // The combinations cancel to (nearly) zero for zeros at DC or Nyquist and for poles close
    // to them; formed in extended precision from the same coefficients, what is left is exact.
    const long double x0 = p0, x1 = upper ? -static_cast<long double>(p1) : p1, x2 = p2;
    const long double sum = x0 + x1 + x2;
    return {static_cast<double>(sum * sum), static_cast<double>(-4 * (x0 * x1 + x1 * x2 + 4 * x0 * x2)),
            static_cast<double>(16 * x0 * x2)};
}

struct ComplexCoeffs {
    // Re P = r0 + r1 v + r2 v^2, Im P = sin(w) (i0 + i1 v), v as for PowerCoeffs
    double r0, r1, r2, i0, i1;
};

ComplexCoeffs Complex(double p0, double p1, double p2, bool upper) {
    const long double x0 = p0, x1 = p1, x2 = p2;
    if (upper)
        return {static_cast<double>(x0 - x1 + x2), static_cast<double>(2 * x1 - 8 * x2),
                static_cast<double>(8 * x2), static_cast<double>(2 * x2 - x1), static_cast<double>(-4 * x2)};
    return {static_cast<double>(x0 + x1 + x2), static_cast<double>(-2 * (x1 + 4 * x2)),
            static_cast<double>(8 * x2), static_cast<double>(-(x1 + 2 * x2)), static_cast<double>(4 * x2)};
}

enum class Unfold { None, AddIfNegative, SubtractIfPositive };

Unfold UnfoldOf(FilterKind kind, double gain) {
    switch (kind) {
        case FilterKind::HighPassQ:
        case FilterKind::HighPass2:
        case FilterKind::HighPassAB:
        case FilterKind::AllPass1:
            return Unfold::AddIfNegative;
        case FilterKind::LowPassQ:
        case FilterKind::LowPass2:
        case FilterKind::LowPassAB:
        case FilterKind::AllPass2:
            return Unfold::SubtractIfPositive;
        case FilterKind::LowShelf:
            return gain > 0 ? Unfold::SubtractIfPositive : gain < 0 ? Unfold::AddIfNegative : Unfold::None;
        case FilterKind::HighShelf:
            return gain > 0 ? Unfold::AddIfNegative : gain < 0 ? Unfold::SubtractIfPositive : Unfold::None;
        default:
            return Unfold::None;
    }
}

// Kernel bodies, compiled twice: for the baseline instruction set and for AVX2 with FMA, chosen
// at run time.
[[gnu::always_inline]] inline void PowerRatioBody(const PowerCoeffs& n, const PowerCoeffs& d, const double* v,
                                                  int begin, int end, double* out) {
    for (int i = begin; i < end; i += kLanes) {
        const V p = Load(v + i);
        const V num = n.c0 + p * (n.c1 + p * n.c2);
        const V den = d.c0 + p * (d.c1 + p * d.c2);
        Store(out + i, num / den);
    }
}

// Returns true when some input was not a positive normal number; the caller redoes those points.
[[gnu::always_inline]] inline bool DbBody(const double* in, double* out) {
    I bad = {0, 0, 0, 0};
    for (int i = 0; i < kGridPoints; i += kLanes) {
        const V x = Load(in + i);
        bad |= ~((x >= DBL_MIN) & (x <= DBL_MAX));
        Store(out + i, TenLog10(x));
    }
    return (bad[0] | bad[1] | bad[2] | bad[3]) != 0;
}

[[gnu::always_inline]] inline void PhaseBody(const ComplexCoeffs& n, const ComplexCoeffs& d, Unfold unfold,
                                             const double* v, const double* sinw, int begin, int end,
                                             double* out) {
    constexpr double kScale = -18.0 / std::numbers::pi;
    for (int i = begin; i < end; i += kLanes) {
        const V p = Load(v + i);
        const V s = Load(sinw + i);
        const V reN = n.r0 + p * (n.r1 + p * n.r2);
        const V imN = s * (n.i0 + p * n.i1);
        const V reD = d.r0 + p * (d.r1 + p * d.r2);
        const V imD = s * (d.i0 + p * d.i1);
        V value = AtanOfQuotient(imD * reN - reD * imN, reD * reN + imD * imN) * kScale;
        if (unfold == Unfold::AddIfNegative)
            value = Select(value < 0.0, value + 18.0, value);
        else if (unfold == Unfold::SubtractIfPositive)
            value = Select(value > 0.0, value - 18.0, value);
        Store(out + i, value);
    }
}

template <bool kProduct>
[[gnu::always_inline]] inline void CombineBody(double* out, const double* const* curves, int count) {
    for (int i = 0; i < kGridPoints; i += kLanes) {
        V acc = Load(curves[0] + i);
        for (int k = 1; k < count; ++k) {
            if constexpr (kProduct)
                acc *= Load(curves[k] + i);
            else
                acc += Load(curves[k] + i);
        }
        Store(out + i, acc);
    }
}

#define TESSALY_AVX2 [[gnu::target("avx2,fma"), gnu::noinline]]
#define TESSALY_BASE [[gnu::noinline]]

TESSALY_AVX2 void PowerRatioAvx2(const PowerCoeffs& n, const PowerCoeffs& d, const double* v, int begin,
                                 int end, double* out) {
    PowerRatioBody(n, d, v, begin, end, out);
}
TESSALY_BASE void PowerRatioBase(const PowerCoeffs& n, const PowerCoeffs& d, const double* v, int begin,
                                 int end, double* out) {
    PowerRatioBody(n, d, v, begin, end, out);
}
TESSALY_AVX2 bool DbAvx2(const double* in, double* out) {
    return DbBody(in, out);
}
TESSALY_BASE bool DbBase(const double* in, double* out) {
    return DbBody(in, out);
}
TESSALY_AVX2 void PhaseAvx2(const ComplexCoeffs& n, const ComplexCoeffs& d, Unfold unfold, const double* v,
                            const double* sinw, int begin, int end, double* out) {
    PhaseBody(n, d, unfold, v, sinw, begin, end, out);
}
TESSALY_BASE void PhaseBase(const ComplexCoeffs& n, const ComplexCoeffs& d, Unfold unfold, const double* v,
                            const double* sinw, int begin, int end, double* out) {
    PhaseBody(n, d, unfold, v, sinw, begin, end, out);
}
TESSALY_AVX2 void SumAvx2(double* out, const double* const* c, int n) {
    CombineBody<false>(out, c, n);
}
TESSALY_BASE void SumBase(double* out, const double* const* c, int n) {
    CombineBody<false>(out, c, n);
}
TESSALY_AVX2 void ProductAvx2(double* out, const double* const* c, int n) {
    CombineBody<true>(out, c, n);
}
TESSALY_BASE void ProductBase(double* out, const double* const* c, int n) {
    CombineBody<true>(out, c, n);
}

#undef TESSALY_AVX2
#undef TESSALY_BASE

bool baselineForced = false;

bool UseAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has && !baselineForced;
}

void SplitPowerRatio(const Biquad& c, double* out) {
    const ResponseGrid& g = Grid();
    const int split = UpperHalfStart();
    for (const bool upper : {false, true}) {
        const PowerCoeffs n = Power(c.b0, c.b1, c.b2, upper);
        const PowerCoeffs d = Power(1.0, c.a1, c.a2, upper);
        const double* v = upper ? g.psi.data() : g.phi.data();
        const int begin = upper ? split : 0;
        const int end = upper ? kGridPoints : split;
        if (UseAvx2())
            PowerRatioAvx2(n, d, v, begin, end, out);
        else
            PowerRatioBase(n, d, v, begin, end, out);
    }
}

}  // namespace

void ForceBaselineKernels(bool on) {
    baselineForced = on;
}

bool IsUnity(const Biquad& c) {
    return c.b0 == 1.0 && c.b1 == c.a1 && c.b2 == c.a2;
}

void EvaluatePowerRatio(const Biquad& c, CurveSpan out) {
    if (IsUnity(c))
        std::fill(out.begin(), out.end(), 1.0);
    else
        SplitPowerRatio(c, out.data());
}

void PowerRatioToDb(ConstCurveSpan ratio, CurveSpan out) {
    const bool bad = UseAvx2() ? DbAvx2(ratio.data(), out.data()) : DbBase(ratio.data(), out.data());
    if (!bad) return;
    for (int i = 0; i < kGridPoints; ++i) {
        const double x = ratio[i];
        if (!(x >= DBL_MIN && x <= DBL_MAX)) out[i] = 10.0 * std::log10(x);
    }
}

void EvaluateMagnitude(const Biquad& c, CurveSpan out) {
    if (IsUnity(c)) {
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }
    alignas(64) std::array<double, kGridPoints> ratio;
    SplitPowerRatio(c, ratio.data());
    PowerRatioToDb(ratio, out);
}

void EvaluatePhase(const Biquad& c, FilterKind kind, double gain, double frequency, CurveSpan out) {
    if (IsUnity(c)) {
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }
    const ResponseGrid& g = Grid();
    const int split = UpperHalfStart();
    const Unfold unfold = UnfoldOf(kind, gain);
    for (const bool upper : {false, true}) {
        const ComplexCoeffs n = Complex(c.b0, c.b1, c.b2, upper);
        const ComplexCoeffs d = Complex(1.0, c.a1, c.a2, upper);
        const double* v = upper ? g.psi.data() : g.phi.data();
        const int begin = upper ? split : 0;
        const int end = upper ? kGridPoints : split;
        if (UseAvx2())
            PhaseAvx2(n, d, unfold, v, g.sinw.data(), begin, end, out.data());
        else
            PhaseBase(n, d, unfold, v, g.sinw.data(), begin, end, out.data());
    }
    if (kind == FilterKind::AllPass2) {
        // Past f0 the second-order all-pass has turned beyond -180 degrees; show it as +180 .. 0.
        for (int i = FirstGridPointAbove(frequency); i < kGridPoints; ++i) out[i] += 18.0;
    }
}

void SumCurves(CurveSpan out, std::span<const double* const> curves) {
    if (curves.empty()) {
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }
    const int n = static_cast<int>(curves.size());
    UseAvx2() ? SumAvx2(out.data(), curves.data(), n) : SumBase(out.data(), curves.data(), n);
}

void MultiplyCurves(CurveSpan out, std::span<const double* const> curves) {
    if (curves.empty()) {
        std::fill(out.begin(), out.end(), 1.0);
        return;
    }
    const int n = static_cast<int>(curves.size());
    UseAvx2() ? ProductAvx2(out.data(), curves.data(), n) : ProductBase(out.data(), curves.data(), n);
}

void WrapPhase(CurveSpan values) {
    for (double& v : values) {
        // Two turns suffice for sums within +-90; stacks of steep sections go further.
        if (v > 18) v -= 36;
        if (v > 18) v -= 36;
        if (v < -18) v += 36;
        if (v < -18) v += 36;
        while (v > 18) v -= 36;
        while (v < -18) v += 36;
    }
}

}  // namespace tessaly
