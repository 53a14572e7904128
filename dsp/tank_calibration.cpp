/*
 * Fits the tank's model parameters to target tables of decay time and group delay. Both
 * calibrations first fit the four-term damping law, seeded by a weighted linear solve and refined
 * on relative T60 error. The plate then scans its tension, while the spring alternates between a
 * pure delay and four all-pass coefficients. Each returns a fresh record, so the plate's keeps the
 * default spring fields and the spring's the default tension.
 */
#include "dsp/tank_calibration.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

// The decay time peaks at 250 Hz. The law can follow the fall below that through its 100/f term
// and the fall above through its two rising terms.
const std::array<PlateTargetRow, 14> kPlateTargets = {{
    {63.0, 3.24, 14.85},   {100.0, 3.74, 12.28},  {160.0, 4.02, 9.92},   {250.0, 4.1, 8.01},
    {400.0, 3.96, 6.38},   {630.0, 3.72, 5.1},    {1000.0, 3.36, 4.06},  {1600.0, 2.84, 3.22},
    {2500.0, 2.24, 2.58},  {4000.0, 1.56, 2.04},  {6300.0, 0.99, 1.63},  {8000.0, 0.73, 1.45},
    {10000.0, 0.53, 1.29}, {12500.0, 0.37, 1.16},
}};

const std::array<SpringDecayRow, 11> kSpringDecayTargets = {{
    {63.0, 2.52},   {125.0, 2.86},  {250.0, 3.04},  {500.0, 2.91},  {800.0, 2.68}, {1250.0, 2.34},
    {1800.0, 1.95}, {2500.0, 1.51}, {3300.0, 1.09}, {4200.0, 0.74}, {5800.0, 0.39},
}};

// Negative all-pass coefficients supply the part of the delay that falls with frequency; the pure
// delay supplies the rest.
const std::array<SpringGroupDelayRow, 10> kSpringGroupDelayTargets = {{
    {100.0, 62.2},  {250.0, 60.6},  {500.0, 57.5},  {800.0, 53.0},  {1250.0, 46.8},
    {1800.0, 41.2}, {2500.0, 36.6}, {3300.0, 33.8}, {4200.0, 32.1}, {6000.0, 30.8},
}};

namespace {

// A 60 dB decay is a factor of 1000 in amplitude, so rate = ln(1000) / T60: a T60 of 2 s gives a
// rate of about 3.45.
constexpr double kLnThousand = 6.907755278982138;
constexpr double kLawFloorHz = 25.0;
// Caps the modelled T60 at about 138 s and keeps the divisions by the rate finite.
constexpr double kRateFloor = 0.05;
constexpr double kT60Floor = 0.05;

void lawBasis(double hz, double basis[4]) {
    // Stops the 100/f term at 4; it would otherwise grow without bound towards 0 Hz.
    const double f = std::max(hz, kLawFloorHz);
    basis[0] = 1.0;
    basis[1] = 100.0 / f;
    basis[2] = f * 0.001;
    basis[3] = f * f * 1e-6;
}

double lawOf(const double theta[4], double hz) {
    double basis[4];
    lawBasis(hz, basis);
    return theta[0] * basis[0] + theta[1] * basis[1] + theta[2] * basis[2] + theta[3] * basis[3];
}

// Least squares in the rate domain for a start, then coordinate Gauss-Newton
// passes on the relative T60 error, which is what a listener hears.
void fitDampingLaw(const double* hz, const double* t60, int rows, TankCalibration& record) {
    constexpr double kRidge = 1e-8;
    constexpr double kStart[4] = {0.8, 0.2, 0.4, 0.05};
    constexpr int kPasses = 80;
    constexpr double kStepScale = 0.75;
    constexpr double kConstantFloor = 0.02;

    double m[16] = {};
    double r[4] = {};
    // A small ridge on the diagonal helps keep the pivots positive when the basis columns are
    // nearly dependent.
    for (int i = 0; i < 4; ++i) m[i * 4 + i] = kRidge;
    for (int row = 0; row < rows; ++row) {
        const double t = std::max(t60[row], kT60Floor);
        const double s = kLnThousand / t;
        // Weighting by 1/s^2 makes the linear fit minimise the relative rate error, which for
        // small errors matches the relative T60 error in size.
        const double w = 1.0 / std::max(s * s, 0.0001);
        double basis[4];
        lawBasis(hz[row], basis);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) m[i * 4 + j] += w * basis[i] * basis[j];
            r[i] += w * s * basis[i];
        }
    }
    double theta[4] = {kStart[0], kStart[1], kStart[2], kStart[3]};
    if (solveSpd4x4(m, r, theta)) {
        // With a positive constant and no negative term, the law stays above zero at every
        // frequency.
        theta[0] = std::max(theta[0], kConstantFloor);
        for (int i = 1; i < 4; ++i) theta[i] = std::max(theta[i], 0.0);
    } else {
        for (int i = 0; i < 4; ++i) theta[i] = kStart[i];
    }

    for (int pass = 0; pass < kPasses; ++pass) {
        // Each coefficient is updated in place, so the next one already sees the change.
        for (int k = 0; k < 4; ++k) {
            double gradient = 0.0;
            double curvature = 1e-9;
            for (int row = 0; row < rows; ++row) {
                double basis[4];
                lawBasis(hz[row], basis);
                const double rate = std::max(lawOf(theta, hz[row]), kRateFloor);
                const double modelT60 = kLnThousand / rate;
                const double t = std::max(t60[row], kT60Floor);
                const double error = (t60[row] - modelT60) / t;
                // The derivative of error by theta[k]: modelT60 falls as the rate rises, so the
                // error rises with the coefficient.
                const double jacobian = kLnThousand * basis[k] / (rate * rate * t);
                gradient += error * jacobian;
                curvature += jacobian * jacobian;
            }
            // Three quarters of the Gauss-Newton step, which damps the coupling between
            // coefficients. Curvature starts at 1e-9, so the division is never by zero.
            theta[k] -= kStepScale * gradient / curvature;
            theta[k] = std::max(theta[k], k == 0 ? kConstantFloor : 0.0);
        }
    }

    double sum = 0.0;
    for (int row = 0; row < rows; ++row) {
        const double modelT60 = kLnThousand / std::max(lawOf(theta, hz[row]), kRateFloor);
        const double t = std::max(t60[row], kT60Floor);
        const double e = (modelT60 - t60[row]) / t;
        sum += e * e;
    }
    // theta follows the order of lawBasis, which is c, b, a, d; dampingLaw must pack it the same
    // way.
    record.c = theta[0];
    record.b = theta[1];
    record.a = theta[2];
    record.d = theta[3];
    record.decayFitError = std::sqrt(sum / rows);
}

// Group delay in samples of four first-order all-passes, one per coefficient. At 0 Hz each term is
// (1 - a) / (1 + a), so a = -0.85 gives about 12.3 samples.
double springDispersionSum(const double coefficients[4], double hz, double sampleRate) {
    constexpr double kTwoPi = 6.283185307179586;
    const double u = std::cos(kTwoPi * hz / sampleRate);
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double a = coefficients[k];
        const double denominator = std::max(1.0 + 2.0 * a * u + a * a, 1e-6);
        sum += (1.0 - a * a) / denominator;
    }
    return sum;
}

} // namespace

double dampingLaw(const TankCalibration& calibration, double hz) {
    const double theta[4] = {calibration.c, calibration.b, calibration.a, calibration.d};
    return lawOf(theta, hz);
}

// Cholesky factorisation M = L L^T, then a forward solve for y and a backward solve with L
// transposed.
bool solveSpd4x4(const double m[16], const double r[4], double x[4]) {
    constexpr double kPivotFloor = 1e-14;
    double l[16] = {};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = m[i * 4 + j];
            for (int k = 0; k < j; ++k) s -= l[j * 4 + k] * l[i * 4 + k];
            if (j == i) {
                // Written as a negated comparison so that a NaN pivot also fails.
                if (!(s > kPivotFloor)) return false;
                l[i * 4 + i] = std::sqrt(s);
            } else {
                l[i * 4 + j] = s / l[j * 4 + j];
            }
        }
    }
    double y[4];
    for (int i = 0; i < 4; ++i) {
        double s = r[i];
        for (int k = 0; k < i; ++k) s -= l[i * 4 + k] * y[k];
        y[i] = s / l[i * 4 + i];
    }
    double solution[4];
    for (int i = 3; i >= 0; --i) {
        double s = y[i];
        for (int k = i + 1; k < 4; ++k) s -= l[k * 4 + i] * solution[k];
        solution[i] = s / l[i * 4 + i];
    }
    // x is written only after every read of m and r, so it may share storage with either.
    for (int i = 0; i < 4; ++i) x[i] = solution[i];
    return true;
}

void fitDampingLaw14(const std::array<PlateTargetRow, 14>& table, TankCalibration& record) {
    double hz[14];
    double t60[14];
    for (size_t i = 0; i < table.size(); ++i) {
        hz[i] = table[i].hz;
        t60[i] = table[i].t60;
    }
    fitDampingLaw(hz, t60, 14, record);
}

void fitDampingLaw11(const std::array<SpringDecayRow, 11>& table, TankCalibration& record) {
    double hz[11];
    double t60[11];
    for (size_t i = 0; i < table.size(); ++i) {
        hz[i] = table[i].hz;
        t60[i] = table[i].t60;
    }
    fitDampingLaw(hz, t60, 11, record);
}

// Scans the plate tension whose group velocity best matches the relative
// group-delay table; the table fixes only the shape, so each candidate gets
// its own best common scale.
TankCalibration calibratePlate() {
    constexpr int kCandidates = 261;
    TankCalibration record;
    fitDampingLaw14(kPlateTargets, record);

    double bestError = 1e18;
    double bestTension = 37.2;
    for (int i = 0; i < kCandidates; ++i) {
        const double tension = 15.0 + 0.45 * i;
        // These three are functions of the tension written out in i: dT and eT are proportional to
        // it (61.69966 / 15 = 1.85099 / 0.45 = 4.1133) and fT is eT squared. Changing the tension
        // grid, here 15 to 132, means recomputing them.
        const double dT = 61.69965615473565 + 1.8509896846420697 * i;
        const double eT = 71.98292919739919 + 2.1594878759219758 * i;
        const double fT = 5181.5420958377845 + 310.89252575026705 * i + 4.663387886254006 * i * i;
        double x[14];
        double sumX = 0.0;
        double sumXX = 0.0;
        for (size_t row = 0; row < kPlateTargets.size(); ++row) {
            const double f = kPlateTargets[row].hz;
            const double h = kPlateTargets[row].groupDelay;
            // l is the squared wavenumber, the positive root of w^2 = eT l + 0.5833 l^2 with w = 2
            // pi f.
            const double l = 0.8571428926646808 * std::sqrt(92.11630392600506 * f * f + fT) - dT;
            const double mu = std::sqrt(std::max(l, 1e-9));
            // Group velocity, the derivative of w by the wavenumber mu; 0.159155 is 1 / (2 pi).
            const double v = std::max(mu * (1.1666666183175198 * l + eT) * (0.15915494309189535 / f), 1e-6);
            // Modelled delay 1/v over the table's delay; a perfect shape gives the same x in every
            // row.
            x[row] = 1.0 / (h * v);
            sumX += x[row];
            sumXX += x[row] * x[row];
        }
        // The scale that minimises the sum of (scale x - 1)^2. If every x were 2, it would be 28 /
        // 56 = 0.5 and the error zero.
        const double scale = sumX / std::max(sumXX, 1e-12);
        double error = 0.0;
        for (size_t row = 0; row < kPlateTargets.size(); ++row) {
            const double e = scale * x[row] - 1.0;
            error += e * e;
        }
        // The strict comparison keeps the lower tension on a tie, and a NaN error never wins.
        if (error < bestError) {
            bestError = error;
            bestTension = tension;
        }
    }
    record.tension = bestTension;
    // The factor is 1/14, for the 14 rows, giving a root mean square.
    record.shapeFitError = std::sqrt(bestError * 0.07142857142857142);
    return record;
}

double springModelGroupDelayMs(const double coefficients[4], double offsetMs, double hz, double sampleRate) {
    // The count of 40 matches kStagesPerGroup in designDispersion. At 48 kHz a sum of 24 samples
    // gives 40000 * 24 / 48000 = 20 ms.
    constexpr double kSectionsTimesMs = 40000.0; // 40 sections per coefficient, in ms
    return offsetMs + kSectionsTimesMs * springDispersionSum(coefficients, hz, sampleRate) / sampleRate;
}

// Fits four dispersion coefficients and a pure delay to the spring's
// group-delay table; the delay taps follow the fitted pure delay.
TankCalibration calibrateSpring(double sampleRate) {
    constexpr double kStartK[4] = {7680.000000000002, 8880.000000000004, 10559.999999999998, 13440.000000000002};
    constexpr int kPasses = 160;
    constexpr double kMsPerSection = 40000.0;
    constexpr double kProbe = 0.0001;
    constexpr double kStepScale = 0.55;
    TankCalibration record;
    fitDampingLaw11(kSpringDecayTargets, record);

    const double fs = sampleRate;
    double a[4];
    for (int k = 0; k < 4; ++k) {
        // Scaling 1 + a with 1/fs keeps the starting low-frequency delay in ms roughly independent
        // of the sample rate. At 48 kHz the first start is 7680 / 48000 - 1 = -0.84.
        const double ratio = kStartK[k] / fs;
        a[k] = ratio >= 0.010000000000000009 ? ratio - 1.0 : -0.99;
        if (a[k] > -0.05) a[k] = -0.05;
    }

    double offset = 0.0;
    for (int pass = 0; pass < kPasses; ++pass) {
        double num = 0.0;
        double den = 0.0;
        // With the coefficients held, the best delay has a closed form: the mean leftover delay,
        // weighted for relative error and then held to 15 to 36 ms.
        for (const auto& row : kSpringGroupDelayTargets) {
            const double e = row.groupDelayMs - kMsPerSection * springDispersionSum(a, row.hz, fs) / fs;
            const double w = 1.0 / (row.groupDelayMs * row.groupDelayMs);
            num += e * w;
            den += w;
        }
        offset = std::clamp(num / std::max(den, 1e-12), 15.0, 36.0);

        for (int k = 0; k < 4; ++k) {
            double gradient = 0.0;
            double curvature = 1e-8;
            double probe[4] = {a[0], a[1], a[2], a[3]};
            // A one-sided probe for the numerical derivative by coefficient k.
            probe[k] = a[k] < -0.9921 ? -0.992 : a[k] + kProbe;
            probe[k] = std::min(probe[k], -0.02);
            for (const auto& row : kSpringGroupDelayTargets) {
                const double s = springDispersionSum(a, row.hz, fs);
                const double sProbe = springDispersionSum(probe, row.hz, fs);
                // 4e8 is kMsPerSection / kProbe, so it must change with either constant.
                const double jacobian = (sProbe - s) * 4e8 / (fs * row.groupDelayMs);
                const double residual = (offset + kMsPerSection * s / fs - row.groupDelayMs) / row.groupDelayMs;
                gradient += residual * jacobian;
                curvature += jacobian * jacobian;
            }
            // The upper bound keeps every coefficient negative, so delay falls with frequency; the
            // lower one keeps the poles inside the unit circle.
            a[k] = std::clamp(a[k] - kStepScale * gradient / curvature, -0.988, -0.05);
        }
    }

    double sum = 0.0;
    for (const auto& row : kSpringGroupDelayTargets) {
        const double e = (springModelGroupDelayMs(a, offset, row.hz, fs) - row.groupDelayMs) / row.groupDelayMs;
        sum += e * e;
    }
    for (int k = 0; k < 4; ++k) record.allpassCoef[k] = a[k];
    // The factors are 0.94 and 1.07 with ms turned into seconds: an offset of 30 ms gives 0.0282
    // and 0.0321.
    record.tapTimeA = 0.00094 * offset;
    record.tapTimeB = 0.00107 * offset;
    // 0.1 is one over the ten group-delay rows.
    record.shapeFitError = std::sqrt(0.1 * sum);
    return record;
}

} // namespace tarvinole::dsp
