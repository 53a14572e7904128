#include "dsp/one_pole_high_pass.h"

#include <algorithm>

namespace tarvinole::dsp {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kMinCutoffHz = 20.0;
} // namespace

void OnePoleHighPass::prepare(double rate, double highestCutoff) {
    sampleRate = rate;
    piOverSampleRate = kPi / rate;
    highestCutoffHz = highestCutoff;
    lastCutoffHz = -1.0;
    g = 0.0;
    reset();
}

void OnePoleHighPass::updateCoefficient(double hz) {
    lastCutoffHz = hz;
    const double t = fastTan(std::clamp(hz, kMinCutoffHz, highestCutoffHz) * piOverSampleRate);
    g = t / (1.0 + t);
}

double OnePoleHighPass::magnitudeAt(double hz) const {
    if (g <= 0.0) return 1.0;  // no cutoff yet: the input passes unchanged
    // Bilinear map of s / (s + 1), with the prewarped cutoff t = g / (1 - g).
    const double t = g / (1.0 - g);
    const double omega = std::tan(hz * piOverSampleRate) / t;
    return omega / std::sqrt(1.0 + omega * omega);
}

} // namespace tarvinole::dsp
