#pragma once

#include "dsp/fast_math.h"

#include <immintrin.h>

namespace tarvinole::dsp {

// fastTanh of four lanes, each the same to the bit as the scalar call: the
// Pade form across the vector when every lane lies within its range, else
// pair by pair. Only for code built for AVX2 without fused multiply-add,
// which would round the polynomials otherwise; inline, not forced, so that
// a caller built for the x86-64 baseline may reach it through a template
// that a function built for AVX2 flattens.
[[gnu::target("avx2")]] inline __m256d fastTanhQuad(__m256d x) {
    constexpr double kRationalLimit = 4.8;
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(kRationalLimit), _CMP_LE_OQ)) != 15)
        return _mm256_set_m128d(fastTanhPair(_mm256_extractf128_pd(x, 1)), fastTanhPair(_mm256_castpd256_pd128(x)));
    const __m256d x2 = _mm256_mul_pd(x, x);
    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d numerator = _mm256_mul_pd(
        x, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(34459425.0), _mm256_mul_pd(x2, _mm256_set1_pd(4729725.0))),
                         _mm256_mul_pd(x4, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(135135.0), _mm256_mul_pd(x2, _mm256_set1_pd(990.0))), x4))));
    const __m256d denominator = _mm256_add_pd(
        _mm256_add_pd(_mm256_set1_pd(34459425.0), _mm256_mul_pd(x2, _mm256_set1_pd(16216200.0))),
        _mm256_mul_pd(x4, _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(945945.0), _mm256_mul_pd(x2, _mm256_set1_pd(13860.0))),
                                        _mm256_mul_pd(x4, _mm256_set1_pd(45.0)))));
    return _mm256_div_pd(numerator, denominator);
}

} // namespace tarvinole::dsp
