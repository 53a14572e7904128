#pragma once

#include "dsp/double_lanes.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tarvinole::dsp {

// Rational tangent for the filter prewarp: w = cutoff * pi / fs stays below
// about 1.4 at every cutoff the filters accept, where this form is accurate.
inline double fastTan(double w) {
    const double w2 = w * w;
    const double numerator = w * (135135.0 + w2 * (-17325.0 + w2 * (378.0 - w2)));
    const double denominator = 135135.0 + w2 * (-62370.0 + w2 * (3150.0 - 28.0 * w2));
    return numerator / denominator;
}

// Power of two for modulation scaling; the range is capped at +-4.5 octaves
// because no modulation path asks for more.
inline double fastExp2(double x) {
    constexpr double kLimit = 4.5;
    // 2^n for n = -5 .. 4, the whole-number parts a clamped input can have.
    constexpr double kPowersOfTwo[] = {0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
    if (!(x >= -kLimit)) x = std::isnan(x) ? 0.0 : -kLimit;
    if (x > kLimit) x = kLimit;
    const double n = std::floor(x);
    const double f = x - n;
    const double p = 1.0 + f * (0.6931471805599453 +
                               f * (0.2402265069591007 + f * (0.0538110832820721 + f * 0.0128152291988819)));
    return p * kPowersOfTwo[static_cast<int>(n) + 5];
}

// e^x for -708 <= x <= 709 (callers keep to that range), within a few units
// in the last place: a power-of-two split and a degree-13 polynomial of the
// remainder, evaluated in pairs of terms so that its dependency chain stays
// short, and no library call. T is one value or the lanes of a pair, each of
// which rounds as the scalar does.
template <class T>
[[gnu::always_inline]] inline T fastExpOf(T x) {
    constexpr double kLog2E = 1.4426950408889634;
    constexpr double kLn2High = 0.6931471803691238;
    constexpr double kLn2Low = 1.9082149292705877e-10;
    // Adding 1.5 * 2^52 rounds to the nearest whole number in the low bits.
    constexpr double kRoundingShift = 6755399441055744.0;
    const T shifted = x * kLog2E + kRoundingShift;
    const T n = shifted - kRoundingShift;
    const T r = (x - n * kLn2High) - n * kLn2Low;
    const T r2 = r * r;
    const T r4 = r2 * r2;
    const T r8 = r4 * r4;
    const T low = ((1.0 + r) + r2 * (1.0 / 2.0 + r * (1.0 / 6.0))) +
                  r4 * ((1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0)));
    const T high = ((1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0))) +
                   r4 * (1.0 / 479001600.0 + r * (1.0 / 6227020800.0));
    T scale{};
    if constexpr (std::is_same_v<T, double>) {
        uint64_t shiftedBits = 0;
        std::memcpy(&shiftedBits, &shifted, sizeof shiftedBits);
        const uint64_t scaleBits = (shiftedBits + 1023u) << 52;
        std::memcpy(&scale, &scaleBits, sizeof scale);
    } else {
        scale = reinterpret_cast<T>((reinterpret_cast<LaneMask>(shifted) + 1023) << 52);
    }
    return (low + r8 * high) * scale;
}

inline double fastExp(double x) { return fastExpOf(x); }

// tanh x as a quotient with a positive denominator, so that a caller that
// divides by something else anyway can fold this division into it: a Pade
// form near zero, the exponential form in the tails (capped at |x| = 20,
// where tanh is 1 to double precision); a non-number gives 0 / 1.
struct TanhQuotient {
    double numerator;
    double denominator;
};

// The Pade form of tanh x near zero as its numerator and denominator; T is
// one value or a vector of lanes, each of which rounds as the scalar does.
template <class T>
struct PadeTanhOf {
    T numerator;
    T denominator;
};

template <class T>
[[gnu::always_inline]] inline PadeTanhOf<T> padeTanhOf(T x) {
    const T x2 = x * x;
    const T x4 = x2 * x2;
    const T constant = splat<T>(34459425.0);
    return {x * ((constant + x2 * splat<T>(4729725.0)) + x4 * ((splat<T>(135135.0) + x2 * splat<T>(990.0)) + x4)),
            (constant + x2 * splat<T>(16216200.0)) +
                x4 * ((splat<T>(945945.0) + x2 * splat<T>(13860.0)) + x4 * splat<T>(45.0))};
}

inline TanhQuotient fastTanhQuotient(double x) {
    constexpr double kRationalLimit = 4.8;
    constexpr double kTailLimit = 20.0;
    if (x >= -kRationalLimit && x <= kRationalLimit) {
        const PadeTanhOf<double> q = padeTanhOf(x);
        return {q.numerator, q.denominator};
    }
    if (x > kRationalLimit) {
        const double e = fastExp(-2.0 * (x < kTailLimit ? x : kTailLimit));
        return {1.0 - e, 1.0 + e};
    }
    if (x < -kRationalLimit) {
        const double e = fastExp(2.0 * (x > -kTailLimit ? x : -kTailLimit));
        return {e - 1.0, e + 1.0};
    }
    return {0.0, 1.0};
}

// Hyperbolic tangent: the quotient above, divided out.
inline double fastTanh(double x) {
    const TanhQuotient q = fastTanhQuotient(x);
    return q.numerator / q.denominator;
}

// fastTanh of both lanes, each the same to the bit as the scalar call: the
// Pade form side by side when both lanes lie within its range, else lane by
// lane. The vector helpers are always inlined, so that no vector passes
// through memory, as 64-bit Windows would pass it to a call.
[[gnu::always_inline]] inline __m128d fastTanhPair(__m128d x) {
    constexpr double kRationalLimit = 4.8;
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    if (_mm_movemask_pd(_mm_cmple_pd(magnitude, _mm_set1_pd(kRationalLimit))) != 3)
        return _mm_set_pd(fastTanh(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x))), fastTanh(_mm_cvtsd_f64(x)));
    const PadeTanhOf<Lanes> q = padeTanhOf(reinterpret_cast<Lanes>(x));
    return reinterpret_cast<__m128d>(q.numerator / q.denominator);
}

} // namespace tarvinole::dsp
