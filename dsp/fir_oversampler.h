#pragma once

#include "dsp/fma_dispatch.h"

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvinole::dsp {

// Two samples in time order.
struct SamplePair {
    double first;
    double second;
};

// Sum of c[k] (q[n - 1 - k] + q[n + k]) for k < n (a multiple of four) over
// a window q of 2n samples, q[0] newest, the sample just stored: symmetric
// taps are added before one multiply, and four partial sums, two to a
// vector, keep the additions from forming one chain; they are added as
// (0 + 1) + (2 + 3). The older half q[n..2n) is read forward, the newer half
// backward from the same run (a load and a swap of its two halves), so that
// a delay line needs no mirrored copy: fewer cache lines a sample, beside a
// tank that needs nearly the whole L1. The newest sample comes from its
// register, since a vector load over a store still in flight would wait for
// that store to reach the cache, and its term is added last, alone, so that
// the sum waits on it for five scalar operations only.
inline double symmetricSum(const double* c, const double* q, double newest, int n) {
    const double* forward = q + n;
    // q[n - 1 - k] and q[n - 2 - k], in that order.
    const auto reversedPair = [q, n](int k) {
        const __m128d v = _mm_loadu_pd(q + n - 2 - k);
        return _mm_shuffle_pd(v, v, 1);
    };
    __m128d s01 = _mm_setzero_pd();
    __m128d s23 = _mm_setzero_pd();
    const auto accumulate = [&](int k, __m128d reversed01, __m128d reversed23) {
        const __m128d pair01 = _mm_add_pd(reversed01, _mm_loadu_pd(forward + k));
        const __m128d pair23 = _mm_add_pd(reversed23, _mm_loadu_pd(forward + k + 2));
        s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadu_pd(c + k), pair01));
        s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadu_pd(c + k + 2), pair23));
    };
    for (int k = 0; k < n - 4; k += 4) accumulate(k, reversedPair(k), reversedPair(k + 2));
    const double s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
    accumulate(n - 4, reversedPair(n - 4), _mm_load_sd(q + 1));
    const double last = s3 + c[n - 1] * (newest + forward[n - 1]);
    const double s01Sum = _mm_cvtsd_f64(_mm_add_sd(s01, _mm_unpackhi_pd(s01, s01)));
    return s01Sum + (_mm_cvtsd_f64(s23) + last);
}

// The same sum over n taps with the four partial sums in one AVX2 vector;
// only on a CPU that runs the AVX2 build, for the tap counts of the two
// halfband stages.
template <int n>
[[gnu::target("avx2")]] double symmetricSumAvx2(const double* c, const double* q, double newest);

// A 2x halfband FIR stage with SideTaps symmetric coefficient pairs around an
// implicit centre of 0.5. Each delay line is held twice over, so that any
// window is one contiguous run and the convolutions need no wrap test.
template <int SideTaps>
struct HalfbandFir {
    static constexpr int kSideTaps = SideTaps;
    static constexpr int kRingLength = 2 * SideTaps;

    std::array<double, SideTaps> coefficients{};
    std::array<double, 2 * kRingLength> interpolationRing{};
    std::array<double, 2 * kRingLength> decimationRingA{};
    std::array<double, 2 * kRingLength> decimationRingB{};
    int32_t interpolationIndex = 0;
    int32_t decimationIndex = 0;

    void reset() {
        interpolationRing.fill(0.0);
        decimationRingA.fill(0.0);
        decimationRingB.fill(0.0);
        interpolationIndex = 0;
        decimationIndex = 0;
    }

    // One input sample -> (filtered, centre): filtered is the interpolated
    // value half an input sample before centre.
    [[gnu::always_inline]] SamplePair upsampleStep(double x) {
        const int32_t i = interpolationIndex;
        store(interpolationRing, i, x);
        const double* q = interpolationRing.data() + i;
        const double sum = windowSum(q, x);
        interpolationIndex = i == 0 ? kRingLength - 1 : i - 1;
        return {2.0 * sum, q[SideTaps - 1]};
    }

    // Decimation with the centre tap on the first sample of each pair.
    [[gnu::always_inline]] double firHalfbandDecimate(double first, double second) {
        const int32_t j = storeDecimationPair(first, second);
        const double y = windowSum(decimationRingB.data() + j, second) +
                         0.5 * decimationRingA[j + SideTaps - 1];
        advanceDecimation();
        return y;
    }

    // Decimation with the centre tap on the second sample of each pair.
    [[gnu::always_inline]] double firHalfbandDecimateSwapped(double first, double second) {
        const int32_t j = storeDecimationPair(first, second);
        const double y = windowSum(decimationRingA.data() + j, first) +
                         0.5 * decimationRingB[j + SideTaps];
        advanceDecimation();
        return y;
    }

    [[gnu::always_inline]] double downsampleStep(double first, double second) {
        return firHalfbandDecimateSwapped(first, second);
    }

private:
    static_assert(SideTaps % 4 == 0, "the convolution runs four partial sums");
    using Ring = std::array<double, 2 * kRingLength>;

    [[gnu::always_inline]] static void store(Ring& ring, int32_t i, double x) {
        ring[i] = x;
        ring[i + kRingLength] = x;
    }

    // Sum of c[k] (q[N-1-k] + q[N+k]) over the window q = ring + i; q[0] is
    // newest.
    [[gnu::always_inline]] double windowSum(const double* q, double newest) const {
        if (kCpuRunsFma) return symmetricSumAvx2<SideTaps>(coefficients.data(), q, newest);
        return symmetricSum(coefficients.data(), q, newest, SideTaps);
    }

    [[gnu::always_inline]] int32_t storeDecimationPair(double first, double second) {
        const int32_t j = decimationIndex;
        store(decimationRingA, j, first);
        store(decimationRingB, j, second);
        return j;
    }

    [[gnu::always_inline]] void advanceDecimation() {
        decimationIndex = decimationIndex == 0 ? kRingLength - 1 : decimationIndex - 1;
    }
};

// Between the base rate and 2x.
using HalfbandOuter = HalfbandFir<48>;
// Between 2x and 4x.
using HalfbandInner = HalfbandFir<20>;

extern template double symmetricSumAvx2<HalfbandOuter::kSideTaps>(const double*, const double*, double);
extern template double symmetricSumAvx2<HalfbandInner::kSideTaps>(const double*, const double*, double);

// Kaiser-windowed halfband designs (beta 13.4 and 12.6); they fill the
// coefficients with exactly unity gain at DC and clear rings and indices.
void designOuterHalfband(HalfbandOuter& stage);
void designInnerHalfband(HalfbandInner& stage);

// Linear-phase oversampling: two cascaded halfband FIR stages whose round
// trip delays by a whole number of base-rate samples. Processing is any
// callable double(double) run on every high-rate sample in time order.
struct FirOversampler {
    static constexpr int32_t kLatency4x = 114;
    static constexpr int32_t kLatency2x = 95;

    HalfbandOuter outer;
    HalfbandInner inner;

    // Designs both stages (the designs do not depend on the sample rate).
    FirOversampler();

    void reset() {
        outer.reset();
        inner.reset();
    }

    // process4x and process2x in two halves, for a caller that runs the
    // high-rate samples itself: the high-rate samples of one base-rate
    // sample in time order, and the base-rate sample their processed values
    // give. Inlined, so that the high-rate samples pass in registers rather
    // than through memory on their way to and from the circuit.
    [[gnu::always_inline]] std::array<double, 4> up4x(double x) {
        const SamplePair up = outer.upsampleStep(x);
        const SamplePair first = inner.upsampleStep(up.first);
        const SamplePair second = inner.upsampleStep(up.second);
        return {first.first, first.second, second.first, second.second};
    }
    [[gnu::always_inline]] double down4x(const std::array<double, 4>& y) {
        const double first = inner.downsampleStep(y[0], y[1]);
        const double second = inner.downsampleStep(y[2], y[3]);
        return outer.firHalfbandDecimate(first, second);
    }
    [[gnu::always_inline]] std::array<double, 2> up2x(double x) {
        const SamplePair up = outer.upsampleStep(x);
        return {up.first, up.second};
    }
    [[gnu::always_inline]] double down2x(const std::array<double, 2>& y) { return outer.firHalfbandDecimateSwapped(y[0], y[1]); }

    template <class Processing>
    double process4x(double x, Processing&& processing) {
        std::array<double, 4> y = up4x(x);
        for (double& v : y) v = processing(v);
        return down4x(y);
    }

    template <class Processing>
    double process2x(double x, Processing&& processing) {
        std::array<double, 2> y = up2x(x);
        for (double& v : y) v = processing(v);
        return down2x(y);
    }
};

} // namespace tarvinole::dsp
