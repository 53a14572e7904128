#pragma once

#include <emmintrin.h>

namespace tarvinole::dsp {

// Stereo K-weighted loudness (the two filter stages of ITU-R BS.1770) with a
// 400 ms smoothed mean square, designed at the running rate.
struct LoudnessMeter {
    // One K-weighting stage of both channels: the channels share the design
    // and run side by side, left in the low lane and right in the high one.
    // Each coefficient is held in both lanes, so that a sample loads it
    // instead of spreading a scalar across a vector.
    struct Biquad {
        __m128d b0 = _mm_set1_pd(1.0);
        __m128d b1 = _mm_setzero_pd();
        __m128d b2 = _mm_setzero_pd();
        __m128d a1 = _mm_setzero_pd();
        __m128d a2 = _mm_setzero_pd();
        alignas(16) double z1[2] = {0.0, 0.0};
        alignas(16) double z2[2] = {0.0, 0.0};

        [[gnu::always_inline]] __m128d process(__m128d x) {
            const __m128d state1 = _mm_load_pd(z1);
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), state1);
            const __m128d next1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), _mm_load_pd(z2));
            _mm_store_pd(z1, next1);
            _mm_store_pd(z2, _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y)));
            return y;
        }

        void reset() {
            z1[0] = z1[1] = 0.0;
            z2[0] = z2[1] = 0.0;
        }
    };

    double sampleRate = 48000.0;
    Biquad shelf;
    Biquad highPass;
    double smoothing = 0.0;
    double meanSquare = 1e-8;

    void prepare(double rate);
    void reset();
    // Returns the instantaneous weighted power of the pair; meanSquare is what
    // the level match reads. Inline, since the output stage runs two meters
    // every sample.
    double process(double left, double right) {
        const __m128d y = highPass.process(shelf.process(_mm_set_pd(right, left)));
        const __m128d squares = _mm_mul_pd(y, y);
        const double z = 0.5 * _mm_cvtsd_f64(_mm_add_sd(squares, _mm_unpackhi_pd(squares, squares)));
        meanSquare += (z - meanSquare) * smoothing;
        return z;
    }
};

} // namespace tarvinole::dsp
