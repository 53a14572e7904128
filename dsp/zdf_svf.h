#pragma once

#include "dsp/fast_math.h"
#include "dsp/fast_tanh_quad.h"
#include "dsp/stored_lanes.h"

#include <cmath>

namespace tarvinole::dsp {

// Zero-delay-feedback state-variable filter whose integrator states pass a
// soft saturation, so that resonance past self-oscillation stays bounded.
// The output morphs low-pass (0) -> band-pass (0.5) -> high-pass (1).
struct ZdfSvf {
    double sampleRate = 48000.0;
    double piOverSampleRate = 3.141592653589793 / 48000.0;
    double highestCutoffHz = 21120.0;
    double lastCutoffHz = -1.0;
    double lastResonance = -1.0;
    double g = 0.0;
    double kPlusG = 0.0;
    double h = 1.0;
    double s1 = 0.0;
    double s2 = 0.0;

    // Sets the rate and the cutoff ceiling, forces the next coefficient
    // request to recompute, and clears the states.
    void prepare(double rate, double highestCutoff);
    void reset() { s1 = 0.0; s2 = 0.0; }

    // Recomputes g, k and h only when cutoff or resonance moved; true when
    // it did, so that a stereo partner copies them only then. A cutoff that
    // is not a number reads as the ceiling, a resonance that is not finite
    // as 0.
    bool setCutoffResonance(double hz, double resonance) {
        if (std::isnan(hz)) hz = highestCutoffHz;
        if (!std::isfinite(resonance)) resonance = 0.0;
        if (std::fabs(hz - lastCutoffHz) <= lastCutoffHz * kCutoffTolerance &&
            std::fabs(resonance - lastResonance) <= kResonanceTolerance) {
            return false;
        }
        recompute(hz, resonance);
        return true;
    }

    // Takes the coefficients of another filter (a stereo partner) and keeps
    // this filter's own states.
    void copyCoefficientsFrom(const ZdfSvf& other);

    double process(double x, double morph) {
        const double t1 = 1.6 * fastTanh(0.625 * s1);
        const double t2 = 1.6 * fastTanh(0.625 * s2);
        const double hp = (x - kPlusG * t1 - t2) * h;
        const double bp = t1 + g * hp;
        const double lp = t2 + g * bp;
        s1 = t1 + 2.0 * g * hp;
        s2 = t2 + 2.0 * g * bp;
        if (morph <= 0.5) return lp * (1.0 - 2.0 * morph) + bp * 2.0 * morph;
        return bp * (2.0 - 2.0 * morph) + hp * (2.0 * morph - 1.0);
    }

    // a.process(xa, morph) and b.process(xb, morph) in the low and high lanes,
    // side by side and the same to the bit.
    [[gnu::always_inline]] static __m128d processPair(ZdfSvf& a, ZdfSvf& b, __m128d x, double morph);

    // Small-signal magnitude (linear) of the current coefficients at a
    // frequency, for the given morph.
    double magnitudeAt(double hz, double morph) const;

    static constexpr double kCutoffTolerance = 1e-5;
    static constexpr double kResonanceTolerance = 1e-6;

private:
    void recompute(double hz, double resonance);
};

// processPair over a run of samples: the coefficients and states of a (low
// lane) and b (high lane) and the morph's weights are gathered into vectors
// once, and storeStates puts the states back after the run, so that the
// samples in between pack no scalar fields into lanes. Each field is loaded
// on its own (storedLanes), since the coefficients may just have been stored.
class ZdfSvfLanes {
public:
    [[gnu::always_inline]] ZdfSvfLanes(const ZdfSvf& a, const ZdfSvf& b, double morph)
        : g_(storedLanes(a.g, b.g)),
          twoG_(_mm_mul_pd(_mm_set1_pd(2.0), g_)),
          kPlusG_(storedLanes(a.kPlusG, b.kPlusG)),
          h_(storedLanes(a.h, b.h)),
          s1_(storedLanes(a.s1, b.s1)),
          s2_(storedLanes(a.s2, b.s2)),
          lowHalf_(morph <= 0.5),
          firstWeight_(_mm_set1_pd(lowHalf_ ? 1.0 - 2.0 * morph : 2.0 - 2.0 * morph)),
          secondWeight_(_mm_set1_pd(lowHalf_ ? morph : 2.0 * morph - 1.0)) {}

    [[gnu::always_inline]] void storeStates(ZdfSvf& a, ZdfSvf& b) const {
        _mm_storel_pd(&a.s1, s1_);
        _mm_storeh_pd(&b.s1, s1_);
        _mm_storel_pd(&a.s2, s2_);
        _mm_storeh_pd(&b.s2, s2_);
    }

    [[gnu::always_inline]] __m128d process(__m128d x) {
        const __m128d t1 = _mm_mul_pd(_mm_set1_pd(1.6), fastTanhPair(_mm_mul_pd(_mm_set1_pd(0.625), s1_)));
        const __m128d t2 = _mm_mul_pd(_mm_set1_pd(1.6), fastTanhPair(_mm_mul_pd(_mm_set1_pd(0.625), s2_)));
        const __m128d hp = _mm_mul_pd(_mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(kPlusG_, t1)), t2), h_);
        const __m128d bp = _mm_add_pd(t1, _mm_mul_pd(g_, hp));
        const __m128d lp = _mm_add_pd(t2, _mm_mul_pd(g_, bp));
        s1_ = _mm_add_pd(t1, _mm_mul_pd(twoG_, hp));
        s2_ = _mm_add_pd(t2, _mm_mul_pd(twoG_, bp));
        if (lowHalf_)
            return _mm_add_pd(_mm_mul_pd(lp, firstWeight_), _mm_mul_pd(_mm_mul_pd(bp, _mm_set1_pd(2.0)), secondWeight_));
        return _mm_add_pd(_mm_mul_pd(bp, firstWeight_), _mm_mul_pd(hp, secondWeight_));
    }

private:
    __m128d g_, twoG_, kPlusG_, h_, s1_, s2_;
    bool lowHalf_;
    __m128d firstWeight_, secondWeight_;
};

// ZdfSvfLanes with the saturations of both states of both filters in the
// four lanes of one 256-bit vector (s1 of a and b, then s2 of a and b): one
// fastTanh of four lanes where the pair form takes two, each lane the same
// to the bit. Only for code built for AVX2; see fastTanhQuad.
class ZdfSvfQuad {
public:
    [[gnu::target("avx2")]] ZdfSvfQuad(const ZdfSvf& a, const ZdfSvf& b, double morph)
        : g_(storedLanes(a.g, b.g)),
          twoG_(_mm_mul_pd(_mm_set1_pd(2.0), g_)),
          kPlusG_(storedLanes(a.kPlusG, b.kPlusG)),
          h_(storedLanes(a.h, b.h)),
          states_(_mm256_set_m128d(storedLanes(a.s2, b.s2), storedLanes(a.s1, b.s1))),
          twoGTwice_(_mm256_set_m128d(twoG_, twoG_)),
          lowHalf_(morph <= 0.5),
          firstWeight_(_mm_set1_pd(lowHalf_ ? 1.0 - 2.0 * morph : 2.0 - 2.0 * morph)),
          secondWeight_(_mm_set1_pd(lowHalf_ ? morph : 2.0 * morph - 1.0)) {}

    [[gnu::target("avx2")]] void storeStates(ZdfSvf& a, ZdfSvf& b) const {
        const __m128d s1 = _mm256_castpd256_pd128(states_);
        const __m128d s2 = _mm256_extractf128_pd(states_, 1);
        _mm_storel_pd(&a.s1, s1);
        _mm_storeh_pd(&b.s1, s1);
        _mm_storel_pd(&a.s2, s2);
        _mm_storeh_pd(&b.s2, s2);
    }

    [[gnu::target("avx2")]] __m128d process(__m128d x) {
        const __m256d t =
            _mm256_mul_pd(_mm256_set1_pd(1.6), fastTanhQuad(_mm256_mul_pd(_mm256_set1_pd(0.625), states_)));
        const __m128d t1 = _mm256_castpd256_pd128(t);
        const __m128d t2 = _mm256_extractf128_pd(t, 1);
        const __m128d hp = _mm_mul_pd(_mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(kPlusG_, t1)), t2), h_);
        const __m128d bp = _mm_add_pd(t1, _mm_mul_pd(g_, hp));
        const __m128d lp = _mm_add_pd(t2, _mm_mul_pd(g_, bp));
        states_ = _mm256_add_pd(t, _mm256_mul_pd(twoGTwice_, _mm256_set_m128d(bp, hp)));
        if (lowHalf_)
            return _mm_add_pd(_mm_mul_pd(lp, firstWeight_), _mm_mul_pd(_mm_mul_pd(bp, _mm_set1_pd(2.0)), secondWeight_));
        return _mm_add_pd(_mm_mul_pd(bp, firstWeight_), _mm_mul_pd(hp, secondWeight_));
    }

private:
    __m128d g_, twoG_, kPlusG_, h_;
    __m256d states_, twoGTwice_;
    bool lowHalf_;
    __m128d firstWeight_, secondWeight_;
};

inline __m128d ZdfSvf::processPair(ZdfSvf& a, ZdfSvf& b, __m128d x, double morph) {
    ZdfSvfLanes lanes(a, b, morph);
    const __m128d y = lanes.process(x);
    lanes.storeStates(a, b);
    return y;
}

} // namespace tarvinole::dsp
