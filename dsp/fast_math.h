#pragma once

#include <cmath>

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

// Hyperbolic tangent: a Pade form near zero, the exponential form in the
// tails (capped at |x| = 20, where tanh is 1 to double precision).
inline double fastTanh(double x) {
    constexpr double kRationalLimit = 4.8;
    constexpr double kTailLimit = 20.0;
    if (x >= -kRationalLimit && x <= kRationalLimit) {
        const double x2 = x * x;
        const double numerator = x * (34459425.0 + x2 * (4729725.0 + x2 * (135135.0 + x2 * (990.0 + x2))));
        const double denominator = 34459425.0 + x2 * (16216200.0 + x2 * (945945.0 + x2 * (13860.0 + 45.0 * x2)));
        return numerator / denominator;
    }
    if (x > kRationalLimit) {
        const double e = std::exp(-2.0 * std::fmin(x, kTailLimit));
        return (1.0 - e) / (1.0 + e);
    }
    if (x < -kRationalLimit) {
        const double e = std::exp(2.0 * std::fmax(x, -kTailLimit));
        return (e - 1.0) / (e + 1.0);
    }
    return 0.0;
}

} // namespace tarvinole::dsp
