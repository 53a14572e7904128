#pragma once

#include "dsp/fast_math.h"

#include <cmath>

namespace tarvinole::dsp {

// Topology-preserving one-pole high-pass whose cutoff is given per sample;
// the coefficient is recomputed only when the cutoff moves.
struct OnePoleHighPass {
    double sampleRate = 48000.0;
    double piOverSampleRate = 3.141592653589793 / 48000.0;
    double highestCutoffHz = 23040.0;
    double lastCutoffHz = -1.0;
    double g = 0.0;
    double s = 0.0;

    // Sets the rate and the cutoff ceiling, forces a recompute, clears the state.
    void prepare(double rate, double highestCutoff);
    void reset() { s = 0.0; }

    double process(double x, double hz) {
        if (std::fabs(hz - lastCutoffHz) > lastCutoffHz * 1e-5) updateCoefficient(hz);
        const double v = x - s;
        const double lp = s + g * v;
        s = s + 2.0 * g * v;
        return x - lp;
    }

    // Magnitude (linear) of the current coefficient at a frequency.
    double magnitudeAt(double hz) const;

private:
    void updateCoefficient(double hz);
};

} // namespace tarvinole::dsp
