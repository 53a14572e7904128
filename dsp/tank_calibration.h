#pragma once

#include <array>

namespace tarvinole::dsp {

// The fitted models behind the tank's tail: a four-term damping law for each
// layout, the plate tension and, for the spring, the dispersion coefficients
// and the delay-tap times.
struct TankCalibration {
    double c = 0.85;
    double b = 0.25;
    double a = 0.42;
    double d = 0.085;
    double tension = 92.0;
    double allpassCoef[4] = {-0.85, -0.74, -0.58, -0.36};
    double tapTimeA = 0.0275;
    double tapTimeB = 0.0325;
    double decayFitError = 0.0;
    double shapeFitError = 0.0;
};

// One row of a measured target table.
struct PlateTargetRow {
    double hz;
    double t60;
    double groupDelay; // relative, meaningful only up to a common scale
};

struct SpringDecayRow {
    double hz;
    double t60;
};

struct SpringGroupDelayRow {
    double hz;
    double groupDelayMs;
};

extern const std::array<PlateTargetRow, 14> kPlateTargets;
extern const std::array<SpringDecayRow, 11> kSpringDecayTargets;
extern const std::array<SpringGroupDelayRow, 10> kSpringGroupDelayTargets;

// law(f) = c + b*100/f + a*f/1000 + d*f^2/1e6, f raised to at least 25 Hz;
// proportional to the decay rate at f.
double dampingLaw(const TankCalibration& calibration, double hz);

// Solves M x = r for a symmetric positive-definite 4x4 M (row-major, lower
// triangle read). On a pivot not above 1e-14 returns false and leaves x alone.
bool solveSpd4x4(const double m[16], const double r[4], double x[4]);

// Fit the damping law to a decay table; write c, b, a, d and decayFitError.
void fitDampingLaw14(const std::array<PlateTargetRow, 14>& table, TankCalibration& record);
void fitDampingLaw11(const std::array<SpringDecayRow, 11>& table, TankCalibration& record);

TankCalibration calibratePlate();
TankCalibration calibrateSpring(double sampleRate);

// Group delay in ms of the spring's dispersion model at hz: the pure delay
// offsetMs plus four cascades of 40 first-order all-pass sections.
double springModelGroupDelayMs(const double coefficients[4], double offsetMs, double hz, double sampleRate);

} // namespace tarvinole::dsp
