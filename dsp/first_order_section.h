#pragma once

#include <emmintrin.h>

namespace tarvinole::dsp {

// Coefficients of a first-order section in transposed direct form:
// y = b0 x + s, then s <- b1 x - a1 y. Shelves and pole-zero pairs share them.
struct FirstOrderCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double a1 = 0.0;

    double process(double x, double& state) const {
        const double y = b0 * x + state;
        state = b1 * x - a1 * y;
        return y;
    }

    // a.process(x low, stateA) and b.process(x high, stateB) side by side,
    // the same to the bit.
    [[gnu::always_inline]] static __m128d processPair(const FirstOrderCoefficients& a, double& stateA,
                                                      const FirstOrderCoefficients& b, double& stateB, __m128d x) {
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_set_pd(b.b0, a.b0), x), _mm_set_pd(stateB, stateA));
        const __m128d state =
            _mm_sub_pd(_mm_mul_pd(_mm_set_pd(b.b1, a.b1), x), _mm_mul_pd(_mm_set_pd(b.a1, a.a1), y));
        _mm_storel_pd(&stateA, state);
        _mm_storeh_pd(&stateB, state);
        return y;
    }
};

struct FirstOrderSection {
    FirstOrderCoefficients coefficients;
    double state = 0.0;

    double process(double x) { return coefficients.process(x, state); }
    void reset() { state = 0.0; }

    // a.process(x low) and b.process(x high) side by side, the same to the bit.
    [[gnu::always_inline]] static __m128d processPair(FirstOrderSection& a, FirstOrderSection& b, __m128d x) {
        return FirstOrderCoefficients::processPair(a.coefficients, a.state, b.coefficients, b.state, x);
    }
};

} // namespace tarvinole::dsp
