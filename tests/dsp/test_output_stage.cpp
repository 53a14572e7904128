#include "dsp/loudness_meter.h"
#include "dsp/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace tarvinole::dsp {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(SoftLimiter, PassesBelowTheKneeAndStaysUnderTheCeiling) {
    EXPECT_EQ(OutputStage::softLimit(1.2), 1.2);
    EXPECT_EQ(OutputStage::softLimit(-1.25), -1.25);
    EXPECT_LT(OutputStage::softLimit(10.0), 1.95);
    for (double x : {10.0, 100.0, 1e9}) {
        EXPECT_LE(OutputStage::softLimit(x), 1.95);
        EXPECT_GT(OutputStage::softLimit(x), 1.94);
        EXPECT_EQ(OutputStage::softLimit(-x), -OutputStage::softLimit(x));
    }
    // Monotonic through the knee.
    double last = 0.0;
    for (double x = 0.0; x < 5.0; x += 0.01) {
        const double y = OutputStage::softLimit(x);
        EXPECT_GE(y, last);
        last = y;
    }
}

OutputStage preparedStage(double rate) {
    OutputStage stage;
    stage.prepare(rate);
    return stage;
}

TEST(OutputStageDeclick, BridgesFromTheHeldOutputOverTenMilliseconds) {
    struct Case {
        double rate;
        int32_t length;
    };
    for (const Case c : {Case{48000.0, 480}, Case{8000.0, 80}, Case{4000.0, 64}}) {
        OutputStage stage = preparedStage(c.rate);
        float l, r;
        stage.process(0.0, 0.0, 0.8, -0.8, 1.0, false, l, r);
        stage.armDeclick();
        std::vector<float> out;
        for (int32_t i = 0; i < c.length + 10; ++i) {
            stage.process(0.0, 0.0, 0.0, 0.0, 1.0, false, l, r);
            out.push_back(l);
        }
        EXPECT_FLOAT_EQ(out[0], 0.8f) << c.rate;
        EXPECT_GT(out[c.length - 1], 0.0f) << c.rate;
        EXPECT_EQ(out[c.length], 0.0f) << c.rate;
        for (int32_t i = 1; i < c.length; ++i)
            EXPECT_LE(out[i], out[i - 1]) << c.rate << " at " << i;
    }
}

// The bridge adds the held jump to fresh samples; a jump from one rail to
// the other must not carry the output past the limiter's ceiling.
TEST(OutputStageDeclick, KeepsTheLimiterCeiling) {
    OutputStage stage = preparedStage(48000.0);
    float l, r;
    stage.process(0.0, 0.0, 50.0, -50.0, 1.0, false, l, r);
    stage.armDeclick();
    for (int32_t i = 0; i < 600; ++i) {
        const double x = (i % 2 == 0) ? -50.0 : 50.0;
        stage.process(0.0, 0.0, x, -x, 1.0, false, l, r);
        ASSERT_LE(std::fabs(l), 1.95f) << i;
        ASSERT_LE(std::fabs(r), 1.95f) << i;
    }
}

TEST(OutputStageFlush, TinyValuesBecomeExactZero) {
    OutputStage stage = preparedStage(48000.0);
    float l, r;
    stage.process(0.0, 0.0, 9e-21, -1e-30, 1.0, false, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    stage.process(0.0, 0.0, 2e-20, 0.0, 1.0, false, l, r);
    EXPECT_NE(l, 0.0f);
}

// With a silent dry signal the target returns toward unity by 0.25 % of its
// distance on every eighth sample, wherever the session's counter stands.
TEST(OutputStageLevelMatch, SilentInputReturnsTargetOnTheEvaluationGrid) {
    for (uint64_t start : {uint64_t{0}, uint64_t{(1ull << 31) - 4}, uint64_t{(1ull << 32) - 4}}) {
        OutputStage stage = preparedStage(48000.0);
        stage.evaluationCounter = start;
        stage.levelMatchTarget = 0.5;
        float l, r;
        for (int32_t i = 0; i < 800; ++i)
            stage.process(0.0, 0.0, 0.0, 0.0, 1.0, true, l, r);
        EXPECT_NEAR(stage.levelMatchTarget, 1.0 - 0.5 * std::pow(0.9975, 100), 1e-12) << start;
    }
}

TEST(OutputStageLevelMatch, SilentOutputAgainstLoudDryKeepsTheTarget) {
    OutputStage stage = preparedStage(48000.0);
    float l, r;
    for (int32_t pass = 0; pass < 2; ++pass) {
        // The first pass lets the dry meter rise to the signal.
        stage.levelMatchTarget = 1.7;
        for (int32_t i = 0; i < 48000; ++i) {
            const double dry = 0.5 * std::sin(2.0 * kPi * 440.0 * i / 48000.0);
            stage.process(dry, dry, 0.0, 0.0, 1.0, true, l, r);
        }
    }
    EXPECT_EQ(stage.levelMatchTarget, 1.7);
}

double meanSquareOfSine(double hz) {
    LoudnessMeter meter;
    meter.prepare(48000.0);
    for (int32_t i = 0; i < 96000; ++i) {
        const double x = std::sin(2.0 * kPi * hz * i / 48000.0);
        meter.process(x, x);
    }
    return meter.meanSquare;
}

// The K-weighting: +0.691 dB at 997 Hz (the offset of the loudness scale),
// the head shelf lifting the top, the high-pass removing the deep bass.
TEST(LoudnessMeterWeighting, MatchesTheKCurve) {
    const double at997 = 10.0 * std::log10(meanSquareOfSine(997.0) / 0.5);
    EXPECT_NEAR(at997, 0.691, 0.1);
    const double at10k = 10.0 * std::log10(meanSquareOfSine(10000.0) / 0.5);
    EXPECT_NEAR(at10k - at997, 3.8, 0.7);
    const double at20 = 10.0 * std::log10(meanSquareOfSine(20.0) / 0.5);
    EXPECT_LT(at20 - at997, -10.0);
}

} // namespace
} // namespace tarvinole::dsp
