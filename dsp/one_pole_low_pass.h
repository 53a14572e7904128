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
        state += 2.0 * gain * v;
        return y;
    }

    void reset() { state = 0.0; }
};

} // namespace tarvinole::dsp
