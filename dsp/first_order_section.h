#pragma once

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
};

struct FirstOrderSection {
    FirstOrderCoefficients coefficients;
    double state = 0.0;

    double process(double x) { return coefficients.process(x, state); }
    void reset() { state = 0.0; }
};

} // namespace tarvinole::dsp
