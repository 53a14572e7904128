#pragma once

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

    static constexpr double kCeiling = 1.8;
    static constexpr double kInverseCeilingSquared = 0.30864197530864196;
    static constexpr double kInverseDoubleCeilingSquared = 0.07716049382716049;
    static constexpr double kMidpointThreshold = 1e-5;
    static constexpr double kInputLimit = 1e9;
};

} // namespace tarvinole::dsp
