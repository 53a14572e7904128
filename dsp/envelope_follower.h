#pragma once

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

// Peak-weighted stereo envelope with separate attack and release times.
struct EnvelopeFollower {
    double sampleRate = 48000.0;
    double lastAttackMs = -1.0;
    double lastReleaseMs = -1.0;
    double attackCoefficient = 1.0;
    double releaseCoefficient = 1.0;
    double envelope = 0.0;

    // Rate at least 8 kHz; forgets the times so the next setTimes recomputes,
    // and clears the envelope.
    void prepare(double rate);
    void reset() { envelope = 0.0; }

    // Attack clamped to 0.5..500 ms, release to 5..4000 ms.
    void setTimes(double attackMs, double releaseMs);

    // One sample from the raw input pair.
    void process(double left, double right) {
        const double absLeft = std::fabs(left);
        const double absRight = std::fabs(right);
        double x = 0.65 * std::max(absLeft, absRight) + 0.35 * 0.5 * (absLeft + absRight);
        if (!std::isfinite(x)) x = 0.0;
        const double coefficient = x > envelope ? attackCoefficient : releaseCoefficient;
        envelope += (x - envelope) * coefficient;
        // Flush the decaying tail before it turns denormal.
        if (envelope < 1e-18) envelope = 0.0;
    }

    // The 0..1 envelope after the last sample, worked out only for the
    // samples that read it: its division would otherwise run every sample.
    double value() const { return std::clamp(2.25 * envelope / (1.0 + 1.35 * envelope), 0.0, 1.0); }
};

} // namespace tarvinole::dsp
