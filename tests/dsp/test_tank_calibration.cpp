/*
 * Checks the tank calibration from the linear solver up to the finished constants. The solver
 * tests cover solutions and refusals. The calibration tests then put the fitted constants back
 * through the model functions and compare the results with the target tables, so a fit is judged
 * by the decay times and delays it produces rather than by stored coefficients. The spring runs at
 * several sample rates, while the plate takes no rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dsp/tank_calibration.h"

namespace {

using namespace tarvinole::dsp;

// An amplitude decaying as exp(-s t) has fallen by 60 dB, a factor of 1000, after ln(1000) / s
// seconds.
constexpr double kLnThousand = 6.907755278982138;

TEST(SolveSpd4x4, SolvesAPositiveDefiniteSystem) {
    const double m[16] = {4, 1, 0.5, 0.2, 1, 3, 0.3, 0.1, 0.5, 0.3, 2, 0.4, 0.2, 0.1, 0.4, 1.5};
    const double r[4] = {1, -2, 3, 0.5};
    double x[4] = {};
    ASSERT_TRUE(solveSpd4x4(m, r, x));
    for (int i = 0; i < 4; ++i) {
        double row = 0.0;
        for (int j = 0; j < 4; ++j) row += m[i * 4 + j] * x[j];
        EXPECT_NEAR(row, r[i], 1e-12) << i;
    }
}

TEST(SolveSpd4x4, RefusesSingularOrUndefinedMatricesAndLeavesTheStartAlone) {
    // Rows 0 and 1 are equal, so eliminating the first leaves a second pivot of 1 - 1 * 1 = 0.
    const double singular[16] = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double negative[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double undefined[16] = {NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double r[4] = {1, 2, 3, 4};
    for (const double* m : {singular, negative, undefined}) {
        // Refilled for each matrix with values that are no solution, so that a write before the
        // refusal shows up.
        double x[4] = {7, 8, 9, 10};
        EXPECT_FALSE(solveSpd4x4(m, r, x));
        EXPECT_EQ(x[0], 7);
        EXPECT_EQ(x[3], 10);
    }
}

template <typename Rows>
void expectLawReproducesTable(const TankCalibration& cal, const Rows& rows) {
    double sum = 0.0;
    for (const auto& row : rows) {
        // The floor of 0.05 caps the modelled decay at about 138 s and avoids division by zero.
        const double modelled = kLnThousand / std::max(dampingLaw(cal, row.hz), 0.05);
        const double error = (modelled - row.t60) / row.t60;
        EXPECT_LT(std::fabs(error), 0.12) << row.hz << " Hz";
        sum += error * error;
    }
    const double rms = std::sqrt(sum / rows.size());
    EXPECT_LT(rms, 0.05);
    // The reported error must be this same unweighted RMS of relative errors, so changing the
    // fit's error measure means changing this loop too.
    EXPECT_NEAR(cal.decayFitError, rms, 1e-12);
    EXPECT_GE(cal.c, 0.02);
    EXPECT_GE(cal.b, 0.0);
    EXPECT_GE(cal.a, 0.0);
    EXPECT_GE(cal.d, 0.0);
}

TEST(TankCalibration, FittedLawsReproduceTheMeasuredDecays) {
    expectLawReproducesTable(calibratePlate(), kPlateTargets);
    expectLawReproducesTable(calibrateSpring(48000.0), kSpringDecayTargets);
}

TEST(TankCalibration, PlateTensionIsInItsRangeAndIndependentOfTheRate) {
    const TankCalibration plate = calibratePlate();
    EXPECT_GE(plate.tension, 15.0);
    EXPECT_LE(plate.tension, 132.0);
    EXPECT_TRUE(std::isfinite(plate.shapeFitError));
    EXPECT_LT(plate.shapeFitError, 0.1);
}

class SpringCalibrationAt : public ::testing::TestWithParam<double> {};

TEST_P(SpringCalibrationAt, ModelGroupDelayFollowsTheTable) {
    const double rate = GetParam();
    const TankCalibration spring = calibrateSpring(rate);
    // Recovers the offset from the first tap: 20 ms gives taps at 0.0188 s and 0.0214 s.
    const double offsetMs = spring.tapTimeA / 0.00094;
    EXPECT_NEAR(spring.tapTimeB, 0.00107 * offsetMs, 1e-12);
    EXPECT_GE(offsetMs, 15.0);
    EXPECT_LE(offsetMs, 36.0);
    for (double a : spring.allpassCoef) {
        EXPECT_GE(a, -0.988);
        EXPECT_LE(a, -0.05);
    }
    // At 8 kHz the all-pass cascade cannot reach the table's longest delays.
    const double tolerance = rate < 16000.0 ? 0.2 : 0.03;
    for (const auto& row : kSpringGroupDelayTargets) {
        const double modelled = springModelGroupDelayMs(spring.allpassCoef, offsetMs, row.hz, rate);
        EXPECT_NEAR(modelled, row.groupDelayMs, tolerance * row.groupDelayMs) << rate << " Hz rate, " << row.hz;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SpringCalibrationAt, ::testing::Values(8000.0, 44100.0, 48000.0, 96000.0, 384000.0));

TEST(TankCalibration, CalibrationsArePureFunctions) {
    const TankCalibration a = calibrateSpring(44100.0);
    // The result is dropped on purpose: a calibration at another rate in between would expose
    // state carried over between calls.
    calibrateSpring(96000.0);
    const TankCalibration b = calibrateSpring(44100.0);
    EXPECT_EQ(std::memcmp(a.allpassCoef, b.allpassCoef, sizeof(a.allpassCoef)), 0);
    EXPECT_EQ(a.tapTimeA, b.tapTimeA);
    EXPECT_EQ(calibratePlate().tension, calibratePlate().tension);
}

} // namespace
