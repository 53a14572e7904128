#include "dsp/diode_clip_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

namespace tarvinole::dsp {
namespace {

constexpr double kRate = 192000.0;

struct NoiseDrive {
    const char* name;
    double level;     // V at the stage's input
    double smoothing; // of each of the two poles
    double rate;
    double mostStepsPerSolve;
};

void PrintTo(const NoiseDrive& d, std::ostream* os) { *os << d.name; }

// Noise at the base rate held over four oversampled samples and smoothed by
// two poles, as the oversampler and the circuit's input filters leave it.
class HeldNoise {
public:
    HeldNoise(double level, double smoothing) : level_(level), smoothing_(smoothing) {}

    double next() {
        if (n_++ % 4 == 0) {
            seed_ = seed_ * 1664525u + 1013904223u;
            held_ = level_ * (static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0);
        }
        first_ += smoothing_ * (held_ - first_);
        second_ += smoothing_ * (first_ - second_);
        return second_;
    }

private:
    double level_;
    double smoothing_;
    uint32_t seed_ = 1u;
    int32_t n_ = 0;
    double held_ = 0.0;
    double first_ = 0.0;
    double second_ = 0.0;
};

class DiodeStart : public ::testing::TestWithParam<NoiseDrive> {};

// The Newton start is the node read from the solution table of the stage's
// rate, which lies within the solve's tolerance wherever the node stays below
// about 1.3 V: at the default drive no solve takes a step, and hot input,
// held at the input clamp and jumping by up to 90 V a sample unsmoothed,
// takes one now and then. A table built for another rate than the stage's,
// or read from the wrong piece, would start off by far more.
TEST_P(DiodeStart, SolvesWithinTheirStepBudget) {
    const NoiseDrive d = GetParam();
    DiodeClipStage diode;
    diode.setSampleRate(d.rate);
    diode.reset();
    NewtonStatistics steps;
    diode.statistics = &steps;
    HeldNoise input(d.level, d.smoothing);
    for (int n = 0; n < 100000; ++n) ASSERT_TRUE(std::isfinite(diode.process(input.next())));
    EXPECT_EQ(steps.unconverged, 0u);
    EXPECT_LE(static_cast<double>(steps.steps) / static_cast<double>(steps.solves), d.mostStepsPerSolve);
}

INSTANTIATE_TEST_SUITE_P(Drives, DiodeStart,
                         ::testing::Values(NoiseDrive{"Default", 1.0, 0.12, kRate, 0.0},
                                           NoiseDrive{"Hot", 126.0, 0.12, kRate, 0.01},
                                           NoiseDrive{"HotAndSteep", 126.0, 0.3, kRate, 0.01},
                                           NoiseDrive{"HotUnsmoothed", 600.0, 1.0, kRate, 0.01},
                                           NoiseDrive{"HotAtTheLowestRate", 600.0, 1.0, 32000.0, 0.01},
                                           NoiseDrive{"HotAtTwiceTheRate", 600.0, 1.0, 2.0 * kRate, 0.01}),
                         [](const ::testing::TestParamInfo<NoiseDrive>& info) { return std::string(info.param.name); });

// Where the solution table's build declares the start solved, which must
// reach about as far as hot input drives the node (1.26 V at 192 kHz),
// the balance's residual at the start lies within the solve's tolerance at
// every b, between the points the build checked as well, at any rate.
TEST(DiodeSolutionTable, SolvesWithinTheToleranceWhereItSaysSo) {
    constexpr double kTolerance = 1e-11;
    constexpr double kHotNode = 1.25;
    // One stage moved from rate to rate, as a host's prepares move it: each
    // rate's table must be its own, the constructor's rate among them.
    DiodeClipStage diode;
    for (const double rate : {32000.0, 88200.0, 176400.0, kRate, 2.0 * kRate}) {
        diode.setSampleRate(rate);
        const DiodeSolutionTable& table = diode.solutions;
        EXPECT_GT(table.solutionFor(table.highestSolved * (1.0 - 1e-9)).node, kHotNode) << rate;
        EXPECT_LT(table.solutionFor(table.lowestSolved * (1.0 - 1e-9)).node, -kHotNode) << rate;
        uint32_t seed = 7u;
        for (int n = 0; n < 400000; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const double share = static_cast<double>(seed >> 8) / 16777216.0;
            // Half the points spread evenly in b, half evenly in its magnitude's exponent.
            const double b = n % 4 < 2 ? table.lowestSolved + share * (table.highestSolved - table.lowestSolved)
                                       : (n % 4 == 2 ? table.highestSolved : table.lowestSolved) *
                                             std::exp2(-24.0 * share);
            const DiodeSolutionTable::Solution s = table.solutionFor(b);
            const DiodeLawTable::Lookups laws = diodeLawTable().within(s.node);
            const double residual = laws.second.value * rate + 0.5 * (s.node / 2200.0 + laws.first.value) - b;
            ASSERT_LT(std::fabs(residual), kTolerance) << rate << " at b " << b;
        }
    }
}

// A sample solved at its start carries its half of the current balance on
// through the solution table's charge instead of the laws at the node, and
// drops its residual: it must stay at the balance the laws at its node give,
// within a few times the solve's tolerance of 1e-11 A (about 1e-11 A
// measured hot), however long the stage runs, which a drift through the
// recursion would break.
TEST(DiodeBalance, CarriedHalfStaysAtTheLawsOfTheNode) {
    constexpr double kMostDrift = 5e-11;
    for (const NoiseDrive& d : {NoiseDrive{"Default", 1.0, 0.12, kRate, 0.0},
                                NoiseDrive{"HotUnsmoothed", 600.0, 1.0, kRate, 0.0},
                                NoiseDrive{"HotAtTwiceTheRate", 600.0, 1.0, 2.0 * kRate, 0.0}}) {
        DiodeClipStage diode;
        diode.setSampleRate(d.rate);
        diode.reset();
        HeldNoise input(d.level, d.smoothing);
        double drift = 0.0;
        for (int n = 0; n < 200000; ++n) {
            const double x = input.next();
            diode.process(x);
            const double u = 0.22 * std::fmax(-80.0, std::fmin(80.0, x));
            const DiodeLawTable::Lookups laws = diodeLawTable().within(diode.v);
            const double atTheNode = -laws.second.value * d.rate + 0.5 * ((diode.v - u) / 2200.0 + laws.first.value);
            drift = std::fmax(drift, std::fabs(diode.balance - atTheNode));
        }
        EXPECT_LT(drift, kMostDrift) << d.name;
    }
}

// A node held at its limit with the law's current there, which no clamped
// input reaches, and the source swung to the other clamp: the balance lies
// far beyond the solution table's last octave, on either side. The start
// comes from the table's last piece, and the solve stays in range and
// settles back once the input is silent.
TEST(DiodeStartBeyondTheTable, ComesFromItsLastPieceOnEitherSide) {
    for (const double limit : {kDiodeNodeLimit, -kDiodeNodeLimit}) {
        DiodeClipStage diode;
        diode.v = limit;
        diode.q = diodeCharge(limit);
        const double source = limit > 0.0 ? 17.6 : -17.6;
        diode.balance =
            -diode.q * diode.sampleRate + 0.5 * ((limit - source) / 2200.0 + diodePairModel(limit).current);
        const double jump = diode.process(limit > 0.0 ? -80.0 : 80.0);
        ASSERT_TRUE(std::isfinite(jump)) << limit;
        EXPECT_LE(std::fabs(diode.v), kDiodeNodeLimit) << limit;
        for (int n = 0; n < 20000; ++n) ASSERT_TRUE(std::isfinite(diode.process(0.0))) << limit;
        EXPECT_LT(std::fabs(diode.v), 1e-3) << limit;
    }
}

// The build with fused multiply-add rounds each fused operation once where
// the portable build rounds twice: their difference stays at the level of
// rounding (about 1e-29 of the signal's power measured), at every drive and
// across a non-number at the input.
TEST(DiodeBuilds, FusedBuildFollowsThePortableOne) {
    if (!cpuRunsFma()) GTEST_SKIP() << "this CPU has no fused multiply-add";
    constexpr int kSamples = 100000;
    constexpr int kNotANumberAt = 30000;
    constexpr double kMostDifferenceRatio = 1e-24;
    for (const NoiseDrive& d : {NoiseDrive{"Default", 1.0, 0.12, kRate, 0.0}, NoiseDrive{"Hot", 126.0, 0.12, kRate, 0.0},
                                NoiseDrive{"HotAndSteep", 126.0, 0.3, kRate, 0.0},
                                NoiseDrive{"Unsmoothed", 126.0, 1.0, kRate, 0.0}}) {
        DiodeClipStage portable;
        DiodeClipStage fused;
        portable.fused = false;
        for (DiodeClipStage* stage : {&portable, &fused}) {
            stage->setSampleRate(kRate);
            stage->reset();
        }
        HeldNoise input(d.level, d.smoothing);
        double signal = 0.0;
        double difference = 0.0;
        for (int n = 0; n < kSamples; ++n) {
            const double x = n == kNotANumberAt ? std::numeric_limits<double>::quiet_NaN() : input.next();
            const double expected = portable.process(x);
            const double y = fused.process(x);
            ASSERT_TRUE(std::isfinite(y)) << d.name << " at " << n;
            signal += expected * expected;
            difference += (y - expected) * (y - expected);
        }
        EXPECT_LT(difference, kMostDifferenceRatio * signal) << d.name;
    }
}

// The two stages of routing mode 0 solve side by side in vector lanes; each
// must give, to the bit, what it gives alone, whatever the other lane does:
// settled while the other still steps, at another rate, or fed a non-number;
// in each build.
TEST(DiodePair, EachLaneMatchesItsStageRunAlone) {
    struct Lane {
        double level;
        double smoothing;
        double rate;
    };
    struct Case {
        const char* name;
        Lane a;
        Lane b;
    };
    const Case cases[] = {
        {"quiet beside hot", {1.0, 0.12, kRate}, {126.0, 0.3, kRate}},
        {"both hot", {126.0, 0.12, kRate}, {90.0, 0.3, kRate}},
        {"two rates", {20.0, 0.12, kRate}, {20.0, 0.12, 0.5 * kRate}},
    };
    constexpr int kSamples = 20000;
    constexpr int kNotANumberAt = 7000;
    for (const bool fused : {false, cpuRunsFma()})
    for (const Case& c : cases) {
        DiodeClipStage pairA;
        DiodeClipStage pairB;
        DiodeClipStage aloneA;
        DiodeClipStage aloneB;
        for (DiodeClipStage* stage : {&pairA, &pairB, &aloneA, &aloneB}) stage->fused = fused;
        NewtonStatistics pairSteps;
        NewtonStatistics aloneSteps;
        for (auto [stage, rate, steps] : {std::tuple{&pairA, c.a.rate, &pairSteps}, std::tuple{&pairB, c.b.rate, &pairSteps},
                                          std::tuple{&aloneA, c.a.rate, &aloneSteps},
                                          std::tuple{&aloneB, c.b.rate, &aloneSteps}}) {
            stage->setSampleRate(rate);
            stage->reset();
            stage->statistics = steps;
        }
        HeldNoise inputA(c.a.level, c.a.smoothing);
        HeldNoise inputB(c.b.level, c.b.smoothing);
        for (int n = 0; n < kSamples; ++n) {
            const double xa = n == kNotANumberAt ? std::numeric_limits<double>::quiet_NaN() : inputA.next();
            const double xb = inputB.next();
            double ya = 0.0;
            double yb = 0.0;
            DiodeClipStage::processPair(pairA, pairB, xa, xb, ya, yb);
            ASSERT_EQ(ya, aloneA.process(xa)) << c.name << " at " << n;
            ASSERT_EQ(yb, aloneB.process(xb)) << c.name << " at " << n;
        }
        EXPECT_EQ(pairSteps.steps, aloneSteps.steps) << c.name;
        EXPECT_EQ(pairSteps.unconverged, aloneSteps.unconverged) << c.name;
    }
}

} // namespace
} // namespace tarvinole::dsp
