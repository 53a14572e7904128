#pragma once

#include <emmintrin.h>

#include <cmath>

namespace tarvinole::dsp {

// Soft clip u / sqrt(1 + (u / 1.8)^2), approaching +-1.8, evaluated with
// first-order antiderivative antialiasing so that hard drive aliases less.
struct AdaaSoftClip {
    double x1 = 0.0;
    double f1 = 0.0;

    void reset() { x1 = 0.0; f1 = 0.0; }

    static double clip(double u) { return u / std::sqrt(1.0 + u * u * kInverseCeilingSquared); }
    static double antiderivative(double u) {
        return u * u / (1.0 + std::sqrt(1.0 + u * u * kInverseCeilingSquared));
    }

    double process(double x) {
        // Beyond the limit the antiderivative would overflow to inf / inf and
        // keep the state at NaN; there the clip is flat at its ceiling anyway.
        if (!(std::fabs(x) <= kInputLimit)) x = std::isnan(x) ? 0.0 : std::copysign(kInputLimit, x);
        const double fx = antiderivative(x);
        double y;
        if (std::fabs(x - x1) > kMidpointThreshold) {
            y = (fx - f1) / (x - x1);
        } else {
            // Near-equal inputs would divide by almost nothing: take the clip
            // at the midpoint, with 1 / 3.6^2 folding in the halving.
            const double a = x + x1;
            y = 0.5 * a / std::sqrt(1.0 + a * a * kInverseDoubleCeilingSquared);
        }
        x1 = x;
        f1 = fx;
        return y;
    }

    // a.process(x low) and b.process(x high) side by side, the same to the
    // bit: the square roots and the division of both lanes run as one, where
    // both lanes are within the limit and take the same branch.
    [[gnu::always_inline]] static __m128d processPair(AdaaSoftClip& a, AdaaSoftClip& b, __m128d x) {
        const __m128d signBit = _mm_set1_pd(-0.0);
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d previousX = _mm_set_pd(b.x1, a.x1);
        const __m128d difference = _mm_sub_pd(x, previousX);
        const int within = _mm_movemask_pd(_mm_cmple_pd(_mm_andnot_pd(signBit, x), _mm_set1_pd(kInputLimit)));
        const int jumped = _mm_movemask_pd(_mm_cmpgt_pd(_mm_andnot_pd(signBit, difference), _mm_set1_pd(kMidpointThreshold)));
        if (within != 3 || (jumped != 0 && jumped != 3)) {
            const double low = a.process(_mm_cvtsd_f64(x));
            return _mm_set_pd(b.process(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x))), low);
        }
        const __m128d squares = _mm_mul_pd(x, x);
        const __m128d fx = _mm_div_pd(
            squares,
            _mm_add_pd(one, _mm_sqrt_pd(_mm_add_pd(one, _mm_mul_pd(squares, _mm_set1_pd(kInverseCeilingSquared))))));
        __m128d y;
        if (jumped == 3) {
            y = _mm_div_pd(_mm_sub_pd(fx, _mm_set_pd(b.f1, a.f1)), difference);
        } else {
            const __m128d sum = _mm_add_pd(x, previousX);
            y = _mm_div_pd(_mm_mul_pd(_mm_set1_pd(0.5), sum),
                           _mm_sqrt_pd(_mm_add_pd(
                               one, _mm_mul_pd(_mm_mul_pd(sum, sum), _mm_set1_pd(kInverseDoubleCeilingSquared)))));
        }
        _mm_storel_pd(&a.x1, x);
        _mm_storeh_pd(&b.x1, x);
        _mm_storel_pd(&a.f1, fx);
        _mm_storeh_pd(&b.f1, fx);
        return y;
    }

    static constexpr double kCeiling = 1.8;
    static constexpr double kInverseCeilingSquared = 0.30864197530864196;
    static constexpr double kInverseDoubleCeilingSquared = 0.07716049382716049;
    static constexpr double kMidpointThreshold = 1e-5;
    static constexpr double kInputLimit = 1e9;
};

} // namespace tarvinole::dsp
