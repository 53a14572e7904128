/*
 * Measures a one-pole high-pass with sine probes and compares the gain with fixed decibel values
 * and with the filter's own magnitudeAt. The cutoff travels with each process call and magnitudeAt
 * answers for the one last taken over, so the tests process at least one sample before asking.
 */
#include "dsp/one_pole_high_pass.h"

#include "tests/dsp/sine_gain.h"

#include <gtest/gtest.h>

namespace tarvinole::dsp {
namespace {

using testing::sineGainDb;
using testing::toDb;

constexpr double kRate = 48000.0;
// 0.48 * 48000 = 23040 Hz, just under the 24000 Hz Nyquist limit.
constexpr double kLowCutCeiling = 0.48 * kRate;

struct CornerCase {
    double cutoffHz;
    double probeHz;
    double expectedDb;
    double toleranceDb;
};

TEST(OnePoleHighPass, SixDbPerOctaveBelowTheCorner) {
    // The gain is r / sqrt(1 + r * r) with r = probe / cutoff: 150 / 600 = 0.25 gives 0.2425, or
    // -12.3 dB.
    const CornerCase cases[] = {
        {110.0, 110.0, -3.01, 0.05}, {110.0, 1100.0, -0.04, 0.03}, {110.0, 11.0, -20.0, 0.2},
        {600.0, 600.0, -3.01, 0.05}, {600.0, 150.0, -12.3, 0.2},
        {5.0, 20.0, -3.01, 0.05},  // requests below 20 Hz run at 20 Hz
    };
    for (const CornerCase& c : cases) {
        OnePoleHighPass filter;
        filter.prepare(kRate, kLowCutCeiling);
        const double measured = sineGainDb([&](double x) { return filter.process(x, c.cutoffHz); }, kRate, c.probeHz);
        EXPECT_NEAR(measured, c.expectedDb, c.toleranceDb) << c.cutoffHz << " Hz probed at " << c.probeHz;
        EXPECT_NEAR(measured, toDb(filter.magnitudeAt(c.probeHz)), 0.05) << c.cutoffHz << " Hz probed at " << c.probeHz;
    }
}

TEST(OnePoleHighPass, CutoffStopsAtTheCeiling) {
    OnePoleHighPass filter;
    filter.prepare(kRate, kLowCutCeiling);
    filter.process(0.0, 30000.0);
    EXPECT_NEAR(toDb(filter.magnitudeAt(kLowCutCeiling)), -3.0103, 1e-3);
}

TEST(OnePoleHighPass, ConstantInputDecaysToSilence) {
    OnePoleHighPass filter;
    filter.prepare(kRate, kLowCutCeiling);
    double y = 1.0;
    // One second is about 690 time constants at 110 Hz.
    for (int n = 0; n < 48000; ++n) y = filter.process(0.5, 110.0);
    EXPECT_LT(std::fabs(y), 1e-9);
}

TEST(OnePoleHighPass, RequestWithinTheToleranceKeepsTheCoefficient) {
    OnePoleHighPass filter;
    filter.prepare(kRate, kLowCutCeiling);
    filter.process(0.0, 1000.0);
    const double before = filter.magnitudeAt(1000.0);
    // A shift of 0.005 Hz keeps the old coefficient exactly, while 0.02 Hz recomputes it.
    filter.process(0.0, 1000.005);
    EXPECT_EQ(filter.magnitudeAt(1000.0), before);
    filter.process(0.0, 1000.02);
    EXPECT_NE(filter.magnitudeAt(1000.0), before);
}

} // namespace
} // namespace tarvinole::dsp
