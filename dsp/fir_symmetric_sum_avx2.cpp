#include "dsp/fir_oversampler.h"

#include <immintrin.h>

namespace tarvinole::dsp {

// The four partial sums of symmetricSum side by side in one 256-bit vector,
// with the same operations in the same order, so the result is the same to
// the bit; the newer half of the window is read four samples at a time and
// turned end for end. A leaf with every vector in a register: nothing 32
// bytes wide touches the stack, which 64-bit Windows aligns to 16 bytes only.
// The tap count is a constant, so that the loop unrolls whole and a tap
// costs no loop counting. The declaration carries the target too: the
// compilers take a template's attributes from its first declaration.
template <int n>
[[gnu::target("avx2")]] double symmetricSumAvx2(const double* c, const double* q, double newest) {
    const double* forward = q + n;
    __m256d s = _mm256_setzero_pd();
#pragma GCC unroll 16
    for (int k = 0; k < n - 4; k += 4) {
        const __m256d reversed = _mm256_permute4x64_pd(_mm256_loadu_pd(q + n - 4 - k), 0x1b);
        const __m256d pair = _mm256_add_pd(reversed, _mm256_loadu_pd(forward + k));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_loadu_pd(c + k), pair));
    }
    const __m128d s23Before = _mm256_extractf128_pd(s, 1);
    const double s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23Before, s23Before));
    const __m128d q23 = _mm_loadu_pd(q + 2);
    const __m256d known =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_shuffle_pd(q23, q23, 1)), _mm_load_sd(q + 1), 1);
    const __m256d pair = _mm256_add_pd(known, _mm256_loadu_pd(forward + n - 4));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_loadu_pd(c + n - 4), pair));
    const double last = s3 + c[n - 1] * (newest + forward[n - 1]);
    const __m128d s01 = _mm256_castpd256_pd128(s);
    const double s01Sum = _mm_cvtsd_f64(_mm_add_sd(s01, _mm_unpackhi_pd(s01, s01)));
    return s01Sum + (_mm_cvtsd_f64(_mm256_extractf128_pd(s, 1)) + last);
}

template double symmetricSumAvx2<HalfbandOuter::kSideTaps>(const double*, const double*, double);
template double symmetricSumAvx2<HalfbandInner::kSideTaps>(const double*, const double*, double);

} // namespace tarvinole::dsp
