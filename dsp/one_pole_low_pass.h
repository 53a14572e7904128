/*
 * Low-passes a signal with one trapezoidal integrator: prepare turns the cutoff into a single
 * gain, and each sample moves the state toward the input by twice that gain. prepare has to run
 * first, because the initial gain of 0 outputs silence. The pair form advances two filters in the
 * two lanes of one SSE register, each with its own state.
 */
#pragma once

#include "dsp/fast_math.h"

namespace tarvinole::dsp {

// Topology-preserving one-pole low-pass with a fixed cutoff, held below
// 0.48 of the rate.
struct OnePoleLowPass {
    double sampleRate = 48000.0;
    double piOverSampleRate = 3.141592653589793 / 48000.0;
    double highestCutoffHz = 0.48 * 48000.0;
    double cutoffHz = 1000.0;
    double gain = 0.0;
    double state = 0.0;

    void prepare(double rate, double hz) {
        constexpr double kHighestCutoffShare = 0.48;
        sampleRate = rate;
        piOverSampleRate = 3.141592653589793 / rate;
        highestCutoffHz = kHighestCutoffShare * rate;
        cutoffHz = hz < highestCutoffHz ? hz : highestCutoffHz;
        const double t = fastTan(cutoffHz * piOverSampleRate);
        gain = t / (1.0 + t);
        state = 0.0;
    }

    double process(double x) {
        const double v = x - state;
        const double y = state + gain * v;
        // The output lies midway between the old and the new state, which is the trapezoidal rule.
        state += 2.0 * gain * v;
        return y;
    }

    void reset() { state = 0.0; }

    // a.process(x low) and b.process(x high) side by side, the same to the bit.
    [[gnu::always_inline]] static __m128d processPair(OnePoleLowPass& a, OnePoleLowPass& b, __m128d x) {
        const __m128d state = _mm_set_pd(b.state, a.state);
        const __m128d gain = _mm_set_pd(b.gain, a.gain);
        const __m128d v = _mm_sub_pd(x, state);
        const __m128d y = _mm_add_pd(state, _mm_mul_pd(gain, v));
        // Twice the gain is formed first, as in process, so that both forms round alike.
        const __m128d next = _mm_add_pd(state, _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(2.0), gain), v));
        _mm_storel_pd(&a.state, next);
        _mm_storeh_pd(&b.state, next);
        return y;
    }
};

} // namespace tarvinole::dsp
