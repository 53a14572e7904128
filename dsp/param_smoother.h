#pragma once

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

// One-pole glide of a control value toward its target; it stops when settled so
// that settled parameters cost one branch per sample.
struct ParamSmoother {
    double coefficient = 1.0;
    double current = 0.0;
    double target = 0.0;
    bool active = false;

    void setTime(double sampleRate, double seconds) {
        coefficient = 1.0 - std::exp(-1.0 / std::max(sampleRate * seconds, 1.0));
    }

    void snap(double value) {
        current = value;
        target = value;
        active = false;
    }

    void glideTo(double value) {
        target = value;
        active = std::fabs(value - current) > 1e-7;
    }

    double next() {
        if (!active)
            return target;
        current += (target - current) * coefficient;
        if (std::fabs(target - current) <= std::max(std::fabs(target), 1.0) * 1e-6) {
            current = target;
            active = false;
        }
        return current;
    }
};

} // namespace tarvinole::dsp
