#include "dsp/console_tube_stage.h"
#include "tests/dsp/smoothed_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 192000.0;

ConsoleTubeStage preparedTriode() {
    ConsoleTubeStage stage;
    stage.setSampleRate(kRate);
    stage.solveOperatingPoint();
    return stage;
}

ConsoleTubeStage preparedTriodeOn(CircuitBuild build) {
    ConsoleTubeStage stage = preparedTriode();
    stage.build = build;
    return stage;
}

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }

struct TriodeBuildCase {
    const char* name;
    CircuitBuild build;
};

constexpr TriodeBuildCase kTriodeBuilds[] = {
    {"Portable", CircuitBuild::Portable}, {"Fma", CircuitBuild::Fma}, {"Avx512", CircuitBuild::Avx512}};

// The two channels of a pair solve in the lanes of one vector; each lane
// must follow its own solve to the bit, also when the other lane converges
// earlier, ends on a tangent, clamps, takes a second substep alone, starts
// from the linear step or reads a value that is not a number, in every build
// of the per-sample code that the CPU runs. Most substeps start from the
// laws found ahead in the last evaluation: a stage alone finds them in two
// lanes, the pair in four in the fused builds, and in the portable build the
// pair evaluates its own, so this also holds those laws to a plain
// evaluation.
struct TriodePairDrive {
    const char* name;
    double toneLevel;
    double noiseLevel;
};

void PrintTo(const TriodePairDrive& c, std::ostream* os) { *os << c.name; }
void PrintTo(const TriodeBuildCase& c, std::ostream* os) { *os << c.name; }

// Two stages in the pair's lanes beside two stages alone, fed the same
// drive: lane a a tone with silent stretches, lane b noise with a lone
// non-number now and then; halfway they trade places.
class TriodePair : public ::testing::TestWithParam<std::tuple<TriodePairDrive, TriodeBuildCase>> {
protected:
    static constexpr int kLength = 20000;

    void SetUp() override {
        const CircuitBuild build = std::get<1>(GetParam()).build;
        if (build > widestCircuitBuild()) GTEST_SKIP() << "this CPU does not run the build";
        for (int lane = 0; lane < 2; ++lane) {
            pair[lane] = preparedTriodeOn(build);
            single[lane] = preparedTriodeOn(build);
            pair[lane].statistics = &pairSteps[lane];
            single[lane].statistics = &singleSteps[lane];
        }
    }

    // The two lanes' drive, kLength samples each.
    std::array<std::vector<double>, 2> laneDrive() const {
        const TriodePairDrive drive = std::get<0>(GetParam());
        SmoothedNoise noise(drive.noiseLevel, 0.05, 7u);
        std::array<std::vector<double>, 2> x{std::vector<double>(kLength), std::vector<double>(kLength)};
        for (int n = 0; n < kLength; ++n) {
            const double tone =
                (n / 3000) % 2 == 0 ? drive.toneLevel * std::sin(kTwoPi * 110.0 * n / kRate) : 0.0;
            const double hot = n % 5000 == 4999 ? std::numeric_limits<double>::quiet_NaN() : noise.next();
            x[0][n] = n < 10000 ? tone : hot;
            x[1][n] = n < 10000 ? hot : tone;
        }
        return x;
    }

    void expectLaneStateAlike(int lane, int at) const {
        const ConsoleTubeStage& p = pair[lane];
        const ConsoleTubeStage& s = single[lane];
        const double pairState[] = {p.vg, p.vp, p.vk, p.vs, p.ip, p.ig, p.ipSlopeByVpk, p.ipSlopeByVgk, p.igSlope};
        const double singleState[] = {s.vg, s.vp, s.vk, s.vs, s.ip, s.ig, s.ipSlopeByVpk, s.ipSlopeByVgk, s.igSlope};
        for (int k = 0; k < 9; ++k) {
            ASSERT_EQ(bitsOf(pairState[k]), bitsOf(singleState[k])) << "state " << k << " of lane " << lane << " at " << at;
        }
    }

    void expectAlikeSteps() const {
        for (int lane = 0; lane < 2; ++lane) {
            EXPECT_EQ(pairSteps[lane].solves, singleSteps[lane].solves) << lane;
            EXPECT_EQ(pairSteps[lane].steps, singleSteps[lane].steps) << lane;
            EXPECT_EQ(pairSteps[lane].unconverged, singleSteps[lane].unconverged) << lane;
        }
    }

    ConsoleTubeStage pair[2];
    ConsoleTubeStage single[2];
    NewtonStatistics pairSteps[2];
    NewtonStatistics singleSteps[2];
};

TEST_P(TriodePair, LanesFollowTwoSingles) {
    const std::array<std::vector<double>, 2> x = laneDrive();
    for (int n = 0; n < kLength; ++n) {
        double y[2] = {};
        ConsoleTubeStage::processPair(pair[0], pair[1], x[0][n], x[1][n], y[0], y[1]);
        for (int lane = 0; lane < 2; ++lane) {
            const double alone = single[lane].process(x[lane][n]);
            ASSERT_EQ(bitsOf(y[lane]), bitsOf(alone)) << lane << " at " << n;
            expectLaneStateAlike(lane, n);
            if (HasFatalFailure()) return;
        }
    }
    expectAlikeSteps();
}

// A run of each lane's samples, where each lane moves on to its next sample
// when its own substeps end, must leave each stage where a stage alone
// would be, over runs of many lengths: the lanes drift samples apart, and a
// run's end leaves the other lane's last substeps and samples to be solved
// alone.
TEST_P(TriodePair, RunLanesFollowTwoSingles) {
    const std::array<std::vector<double>, 2> x = laneDrive();
    constexpr std::size_t kRuns[] = {1, 2, 3, 64, 1024, 17, 256};
    std::vector<double> y[2] = {std::vector<double>(kLength), std::vector<double>(kLength)};
    std::size_t from = 0;
    for (std::size_t run = 0; from < kLength; ++run) {
        const std::size_t count = std::min(kRuns[run % std::size(kRuns)], kLength - from);
        ConsoleTubeStage::processPairRun(pair[0], pair[1], &x[0][from], &x[1][from], &y[0][from], &y[1][from], count);
        for (int lane = 0; lane < 2; ++lane) {
            for (std::size_t n = from; n < from + count; ++n) {
                const double alone = single[lane].process(x[lane][n]);
                ASSERT_EQ(bitsOf(y[lane][n]), bitsOf(alone)) << lane << " at " << n;
            }
            expectLaneStateAlike(lane, static_cast<int>(from + count));
            if (HasFatalFailure()) return;
        }
        from += count;
    }
    expectAlikeSteps();
}

INSTANTIATE_TEST_SUITE_P(Drives, TriodePair,
                         ::testing::Combine(::testing::Values(TriodePairDrive{"Gentle", 0.5, 0.5},
                                                              TriodePairDrive{"ToneAndHotNoise", 2.0, 40.0},
                                                              TriodePairDrive{"Clipping", 30.0, 80.0}),
                                            ::testing::ValuesIn(kTriodeBuilds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// Each fused build against the portable one over a tone with hot noise: the
// fused multiply-adds change only the rounding, so the outputs agree far
// below the signal, where a wrong term or operand would not; and the AVX-512
// build is the fused build's code on more registers, to the bit.
class TriodeBuilds : public ::testing::TestWithParam<TriodeBuildCase> {};

TEST_P(TriodeBuilds, FusedBuildAgreesWithThePortableOne) {
    const CircuitBuild build = GetParam().build;
    if (build > widestCircuitBuild()) GTEST_SKIP() << "this CPU does not run the build";
    for (const double level : {0.5, 4.0, 40.0}) {
        ConsoleTubeStage portable = preparedTriodeOn(CircuitBuild::Portable);
        ConsoleTubeStage fused = preparedTriodeOn(CircuitBuild::Fma);
        ConsoleTubeStage built = preparedTriodeOn(build);
        SmoothedNoise noise(level, 0.05, 3u);
        double signal = 0.0;
        double difference = 0.0;
        for (int n = 0; n < 40000; ++n) {
            const double x = level * std::sin(kTwoPi * 110.0 * n / kRate) + noise.next();
            const double reference = portable.process(x);
            const double y = built.process(x);
            const double alsoFused = fused.process(x);
            ASSERT_EQ(bitsOf(y), bitsOf(alsoFused)) << level << " at " << n;
            signal += reference * reference;
            difference += (y - reference) * (y - reference);
        }
        EXPECT_LT(difference, 1e-16 * signal) << level;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, TriodeBuilds, ::testing::Values(kTriodeBuilds[1], kTriodeBuilds[2]),
                         [](const auto& info) { return std::string(info.param.name); });

// A solve may end on the tangent of the laws instead of evaluating them at
// its last nodes, and a substep whose source jumps does so after longer
// steps: the currents it keeps, which the next substep's equations build on,
// must still be the laws' at the nodes as closely as an evaluated solve's
// convergence test asks (its equations carry half of each current, its
// residual tolerance is 2e-9), over steep tones and hot noise alike. Noise at
// the input's limit that is barely smoothed jumps the plate furthest: there
// a plate tangent step ten times the stage's lands beyond the bound.
struct TriodeSteepDrive {
    const char* name;
    double toneLevel;
    double noiseLevel;
    double noiseSmoothing;
};

void PrintTo(const TriodeSteepDrive& c, std::ostream* os) { *os << c.name; }

class TriodeKeptCurrents : public ::testing::TestWithParam<TriodeSteepDrive> {};

TEST_P(TriodeKeptCurrents, AreTheLawsAtTheSolvedNodes) {
    const TriodeSteepDrive drive = GetParam();
    ConsoleTubeStage stage = preparedTriode();
    SmoothedNoise noise(drive.noiseLevel, drive.noiseSmoothing, 5u);
    for (int n = 0; n < 40000; ++n) {
        const double t = n / kRate;
        stage.process(drive.toneLevel * (std::sin(kTwoPi * 220.0 * t) + 0.3 * std::sin(kTwoPi * 3000.0 * t)) +
                      noise.next());
        const double plate = stage.triodePlateCurrent(stage.vp - stage.vk, stage.vg - stage.vk).ip;
        const double grid = ConsoleTubeStage::gridCurrent(stage.vg - stage.vk).ig;
        ASSERT_LT(std::fabs(stage.ip - plate) + std::fabs(stage.ig - grid), 4e-9) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, TriodeKeptCurrents,
                         ::testing::Values(TriodeSteepDrive{"SteepTones", 30.0, 0.0, 0.05},
                                           TriodeSteepDrive{"HotNoise", 0.0, 40.0, 0.05},
                                           TriodeSteepDrive{"ToneUnderNoise", 4.0, 20.0, 0.05},
                                           TriodeSteepDrive{"SharpNoiseAtTheLimit", 0.0, 80.0, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under hot noise nearly every solve converges within the frame's four
// steps: a substep whose source jumps, and the two after it, start from the
// linear step from the last solution, where the extrapolation of a node
// history that runs through the jump, or through the nodes' sharp turn right
// after it, would leave the solve too far to go.
class TriodeHotSolves : public ::testing::TestWithParam<TriodeSteepDrive> {};

TEST_P(TriodeHotSolves, ConvergeWithinTheFramesSteps) {
    const TriodeSteepDrive drive = GetParam();
    ConsoleTubeStage stage = preparedTriode();
    NewtonStatistics steps;
    stage.statistics = &steps;
    SmoothedNoise noise(drive.noiseLevel, drive.noiseSmoothing, 5u);
    for (int n = 0; n < 40000; ++n) stage.process(noise.next());
    EXPECT_LT(steps.unconverged, steps.solves / 5000) << steps.solves << " solves";
}

INSTANTIATE_TEST_SUITE_P(Drives, TriodeHotSolves,
                         ::testing::Values(TriodeSteepDrive{"HotNoise", 0.0, 40.0, 0.05},
                                           TriodeSteepDrive{"ModerateNoise", 0.0, 20.0, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvinole::dsp
