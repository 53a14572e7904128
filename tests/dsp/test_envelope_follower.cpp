/*
 * Drives the envelope follower with constant stereo pairs and checks how fast and where its
 * envelope settles. The follower carries its state from sample to sample, so each test calls
 * prepare and setTimes first and then relies on the order of its process calls. Times are checked
 * by counting samples to a threshold, levels by running for many time constants before reading.
 */
#include "dsp/envelope_follower.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarvinole::dsp {
namespace {

// Samples until the envelope crosses a level, driven by a constant pair.
int samplesToCross(EnvelopeFollower& follower, double left, double right, double level, bool rising) {
    // Counts from 1, the first sample processed, and leaves the follower at the crossing for the
    // caller to go on from. The cap turns an envelope that never crosses into -1, which fails the
    // caller's comparison.
    for (int n = 1; n < 10000000; ++n) {
        follower.process(left, right);
        if (rising ? follower.envelope >= level : follower.envelope <= level) return n;
    }
    return -1;
}

// The effective times are those expected after limiting: attack to 0.5 to 500 ms, release to 5 to
// 4000 ms.
struct TimeCase {
    double rate;
    double attackMs;
    double releaseMs;
    double effectiveAttackMs;
    double effectiveReleaseMs;
};

TEST(EnvelopeFollower, AttackAndReleaseAreTimeConstants) {
    // One time constant takes a step to 1 - 1/e of the way.
    const TimeCase cases[] = {
        {48000.0, 10.0, 100.0, 10.0, 100.0},
        {44100.0, 1.0, 2000.0, 1.0, 2000.0},
        {48000.0, 0.1, 1.0, 0.5, 5.0},         // below the limits
        {48000.0, 900.0, 9000.0, 500.0, 4000.0}, // above the limits
        {4000.0, 10.0, 100.0, 10.0, 100.0},    // rates below 8 kHz run as 8 kHz
    };
    for (const TimeCase& c : cases) {
        EnvelopeFollower follower;
        follower.prepare(c.rate);
        follower.setTimes(c.attackMs, c.releaseMs);
        const double rate = std::max(c.rate, 8000.0);
        // For 10 ms at 48 kHz this gives 480 samples, with a tolerance of 1.48 samples below.
        const double attackSamples = c.effectiveAttackMs * 0.001 * rate;
        const double releaseSamples = c.effectiveReleaseMs * 0.001 * rate;
        EXPECT_NEAR(samplesToCross(follower, 1.0, 1.0, 1.0 - std::exp(-1.0), true), attackSamples, 1.0 + 0.001 * attackSamples)
            << c.attackMs << " ms at " << c.rate;
        // The envelope stands at only 63 % here. Twenty more time constants bring it within about
        // 2e-9 of 1, so that the release starts from full level and 1/e is the right threshold.
        for (int n = 0; n < static_cast<int>(20.0 * attackSamples); ++n) follower.process(1.0, 1.0);
        EXPECT_NEAR(samplesToCross(follower, 0.0, 0.0, std::exp(-1.0), false), releaseSamples, 1.0 + 0.001 * releaseSamples)
            << c.releaseMs << " ms at " << c.rate;
    }
}

TEST(EnvelopeFollower, WeighsThePeakChannelAboveTheMean) {
    EnvelopeFollower follower;
    follower.prepare(48000.0);
    follower.setTimes(1.0, 50.0);
    for (int n = 0; n < 4800; ++n) follower.process(1.0, 0.0);
    // The value fits 0.65 of the peak plus 0.35 of the mean: 0.65 * 1 + 0.35 * 0.5 = 0.825. The
    // opposite signs in the next step show that the mean is of magnitudes, as a signed one would
    // cancel and leave 0.26.
    EXPECT_NEAR(follower.envelope, 0.825, 1e-9);
    for (int n = 0; n < 48000; ++n) follower.process(-0.4, 0.4);
    EXPECT_NEAR(follower.envelope, 0.4, 1e-9);
}

TEST(EnvelopeFollower, ScaledEnvelopeRisesMonotonicallyAndStopsAtOne) {
    EnvelopeFollower follower;
    follower.prepare(48000.0);
    follower.setTimes(0.5, 5.0);
    double previous = 0.0;
    for (double level = 0.0; level <= 3.0; level += 0.05) {
        for (int n = 0; n < 2000; ++n) follower.process(level, level);
        EXPECT_GE(follower.value(), previous) << level;
        EXPECT_LE(follower.value(), 1.0);
        previous = follower.value();
    }
    EXPECT_EQ(follower.value(), 1.0);
}

TEST(EnvelopeFollower, SilenceReachesExactZero) {
    EnvelopeFollower follower;
    follower.prepare(48000.0);
    follower.setTimes(1.0, 5.0);
    for (int n = 0; n < 480; ++n) follower.process(1.0, 1.0);
    // These are about 83 release time constants, after which a plain exponential would still hold
    // some 1e-36. Exact zero requires the follower to cut off tiny values.
    for (int n = 0; n < 20000; ++n) follower.process(0.0, 0.0);
    EXPECT_EQ(follower.envelope, 0.0);
    EXPECT_EQ(follower.value(), 0.0);
}

TEST(EnvelopeFollower, NonFiniteInputDoesNotPoisonTheEnvelope) {
    EnvelopeFollower follower;
    follower.prepare(48000.0);
    follower.setTimes(std::numeric_limits<double>::quiet_NaN(), 100.0);
    follower.process(std::numeric_limits<double>::quiet_NaN(), 0.5);
    follower.process(std::numeric_limits<double>::infinity(), 0.5);
    // A NaN in a recursive envelope would persist through later samples, so the check comes after
    // an ordinary one.
    follower.process(0.5, 0.5);
    EXPECT_TRUE(std::isfinite(follower.envelope));
    EXPECT_TRUE(std::isfinite(follower.value()));
}

} // namespace
} // namespace tarvinole::dsp
