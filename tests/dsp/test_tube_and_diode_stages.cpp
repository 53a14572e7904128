#include "dsp/circuit_math.h"
#include "dsp/console_tube_stage.h"
#include "dsp/diode_clip_stage.h"
#include "dsp/vintage_tube_stage.h"
#include "tests/dsp/law_table_check.h"
#include "tests/dsp/smoothed_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 192000.0;

VintageTubeStage preparedPentode() {
    VintageTubeStage stage;
    stage.setSampleRate(kRate);
    stage.solveOperatingPoint();
    return stage;
}

ConsoleTubeStage preparedTriode() {
    ConsoleTubeStage stage;
    stage.setSampleRate(kRate);
    stage.solveOperatingPoint();
    return stage;
}

DiodeClipStage preparedDiode() {
    DiodeClipStage stage;
    stage.setSampleRate(kRate);
    stage.reset();
    return stage;
}

TEST(CircuitMath, SoftplusMatchesTheExactFunctionAndSlope) {
    // The logarithm series stops at t^13, which leaves about 1e-8 at z = 0.
    for (const double z : {-40.0, -33.9, -20.0, -5.0, -0.7, -1e-9, 0.0, 1e-9, 0.3, 2.0, 10.0, 33.9, 40.0}) {
        const SoftplusWithSlope s = softplusWithSlope(z);
        const double exact = z > 30.0 ? z + std::exp(-z) : std::log1p(std::exp(z));
        EXPECT_NEAR(s.value, exact, 3e-8) << z;
        EXPECT_NEAR(s.slope, 1.0 / (1.0 + std::exp(-z)), 1e-9) << z;
    }
    EXPECT_EQ(softplusWithSlope(std::numeric_limits<double>::quiet_NaN()).value, 0.0);
    EXPECT_EQ(softplusWithSlope(-35.0).slope, 0.0);
    EXPECT_EQ(softplusWithSlope(35.0).slope, 1.0);
}

TEST(CircuitMath, FastPow04MatchesPowOverTheDeviceRange) {
    for (double x = 1e-17; x < 1e4; x *= 1.37) EXPECT_NEAR(fastPow04(x) / std::pow(x, 0.4), 1.0, 1e-5) << x;
    EXPECT_EQ(fastPow04(1e-19), 0.0);
    EXPECT_EQ(fastPow04(-1.0), 0.0);
    EXPECT_EQ(fastPow04(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

// Central difference of f at x with a step scaled to x.
template <class F>
double numericSlope(F&& f, double x) {
    const double h = 1e-6 * std::fmax(1.0, std::fabs(x));
    return (f(x + h) - f(x - h)) / (2.0 * h);
}

TEST(TubeLaws, SlopesAreThePartialDerivativesOfTheCurrents) {
    // Newton converges quadratically only with exact Jacobians; checked from
    // cutoff through the knee into grid conduction.
    const VintageTubeStage pentode = preparedPentode();
    struct PentodePoint {
        double vg, vp, vg2, vk;
    };
    for (const PentodePoint pt : {PentodePoint{0.0, 105.0, 119.0, 2.4}, PentodePoint{-6.0, 200.0, 130.0, 1.0},
                                  PentodePoint{3.0, 30.0, 110.0, 2.6}, PentodePoint{20.0, 3.0, 60.0, 8.0}}) {
        const VintageTubeStage::PentodeLaw law = pentode.pentodeLaw(pt.vg, pt.vp, pt.vg2, pt.vk);
        Vector3 dIp{};
        Vector3 dIg2{};
        pentode.pentodeSlopes(law, dIp, dIg2);
        const Vector3 x{pt.vp, pt.vg2, pt.vk};
        for (int n = 0; n < 3; ++n) {
            const auto at = [&](double v) {
                Vector3 y = x;
                y[n] = v;
                return pentode.pentodeLaw(pt.vg, y[0], y[1], y[2]);
            };
            const double ipSlope = numericSlope([&](double v) { return at(v).ip; }, x[n]);
            const double ig2Slope = numericSlope([&](double v) { return at(v).ig2; }, x[n]);
            EXPECT_NEAR(dIp[n], ipSlope, 1e-4 * std::fabs(ipSlope) + 1e-10) << "node " << n << " at vg " << pt.vg;
            EXPECT_NEAR(dIg2[n], ig2Slope, 1e-4 * std::fabs(ig2Slope) + 1e-10) << "node " << n << " at vg " << pt.vg;
        }
    }
    const ConsoleTubeStage triode = preparedTriode();
    for (const double vgk : {-8.0, -1.5, -0.3, -0.2, 0.1, 2.0}) {
        for (const double vpk : {0.2, 40.0, 175.0}) {
            const ConsoleTubeStage::PlateSlopes slopes = triode.triodePlateSlopes(triode.triodePlateCurrent(vpk, vgk));
            const double byPlate = numericSlope([&](double v) { return triode.triodePlateCurrent(v, vgk).ip; }, vpk);
            const double byGrid = numericSlope([&](double v) { return triode.triodePlateCurrent(vpk, v).ip; }, vgk);
            EXPECT_NEAR(slopes.dIpdVpk, byPlate, 1e-4 * std::fabs(byPlate) + 1e-12) << vgk << " " << vpk;
            EXPECT_NEAR(slopes.dIpdVgk, byGrid, 1e-4 * std::fabs(byGrid) + 1e-12) << vgk << " " << vpk;
        }
        const double gridSlope = numericSlope([](double v) { return ConsoleTubeStage::gridCurrent(v).ig; }, vgk);
        EXPECT_NEAR(ConsoleTubeStage::gridCurrent(vgk).slope(), gridSlope, 1e-4 * std::fabs(gridSlope) + 1e-12) << vgk;
    }
}

TEST(PentodeLaw, SoftplusBeyondItsTableIsTheExactLaw) {
    // Hot input takes the softplus input far past its table in nearly every
    // evaluation, up in grid conduction and down in cutoff; there the law's
    // softplus must be the exact one, value and slope, to the bit.
    const VintageTubeStage pentode = preparedPentode();
    struct BeyondPoint {
        const char* name;
        double vg, vp, vg2, vk;
        bool above;
    };
    for (const BeyondPoint pt : {BeyondPoint{"ConductionWithTheScreenAtItsFloor", 80.0, 200.0, 5.0, 7.0, true},
                                 BeyondPoint{"ConductionOnALowScreen", 80.0, 100.0, 30.0, 3.0, true},
                                 BeyondPoint{"Cutoff", -80.0, 250.0, 120.0, 2.0, false},
                                 BeyondPoint{"CutoffWithThePlateAndScreenAtTheirFloors", -80.0, 0.3, 5.0, 7.0, false}}) {
        const VintageTubeStage::PentodeLaw law = pentode.pentodeLaw(pt.vg, pt.vp, pt.vg2, pt.vk);
        const double ratio = law.g * law.inverseS;
        const double z = pentode.kp * (ratio + pentode.inverseMu);
        ASSERT_TRUE(pt.above ? z > PentodeLawTables::kSoftplusHigh : z < PentodeLawTables::kSoftplusLow)
            << pt.name << ": z " << z;
        const TableLookup exact = exactSoftplus(z);
        EXPECT_EQ(law.softplus, exact.value) << pt.name;
        EXPECT_EQ(law.softplusSlope, exact.slope) << pt.name;
    }
}

TEST(TubeStages, SilenceAtTheOperatingPointTakesNoNewtonStep) {
    VintageTubeStage pentode = preparedPentode();
    ConsoleTubeStage triode = preparedTriode();
    NewtonStatistics pentodeSteps;
    NewtonStatistics triodeSteps;
    pentode.statistics = &pentodeSteps;
    triode.statistics = &triodeSteps;
    const double plate = pentode.vp;
    const double supply = triode.vs;
    for (int n = 0; n < 2000; ++n) {
        ASSERT_EQ(pentode.process(0.0), 0.0);
        ASSERT_EQ(triode.process(0.0), 0.0);
    }
    EXPECT_EQ(pentodeSteps.steps, 0u);
    EXPECT_EQ(triodeSteps.steps, 0u);
    EXPECT_EQ(pentode.vp, plate);
    EXPECT_EQ(triode.vs, supply);
}

TEST(PentodeStage, KeptCurrentsAreTheLawAtTheSolvedNodes) {
    // Steps that end on a tangent or on the cheap evaluation of the knee keep
    // currents that the next sample builds on: they must be the law's at the
    // nodes within the tangent's error bound, from a gentle drive into grid
    // conduction and cutoff.
    for (const double level : {0.5, 4.0, 30.0}) {
        VintageTubeStage pentode = preparedPentode();
        for (int n = 0; n < 6000; ++n) {
            const double grid =
                level * (std::sin(kTwoPi * 110.0 * n / kRate) + 0.3 * std::sin(kTwoPi * 3520.0 * n / kRate));
            pentode.process(grid);
            const VintageTubeStage::PentodeLaw law = pentode.pentodeLaw(grid, pentode.vp, pentode.vg2, pentode.vk);
            ASSERT_NEAR(pentode.ip, law.ip, 2e-11) << level << " at " << n;
            ASSERT_NEAR(pentode.ig2, law.ig2, 2e-11) << level << " at " << n;
        }
    }
}

TEST(PentodeStage, KeptCurrentsOnHotInputAreTheLawAtTheSolvedNodes) {
    // Hot input holds the plate or the screen at its floor in many solves,
    // which end on the tangent after steps up to the settled limit: their
    // currents must stay the law's at the solved nodes well inside what the
    // residual tolerance (2e-9, on half of each current) accepts.
    for (const double level : {80.0, 160.0}) {
        VintageTubeStage pentode = preparedPentode();
        NewtonStatistics steps;
        pentode.statistics = &steps;
        SmoothedNoise noise(level, 0.5, 1u);
        for (int n = 0; n < 40000; ++n) {
            const double x = noise.next();
            pentode.process(x);
            const double grid = std::clamp(x, -80.0, 80.0);
            const VintageTubeStage::PentodeLaw law = pentode.pentodeLaw(grid, pentode.vp, pentode.vg2, pentode.vk);
            ASSERT_NEAR(pentode.ip, law.ip, 1e-9) << level << " at " << n;
            ASSERT_NEAR(pentode.ig2, law.ig2, 1e-9) << level << " at " << n;
        }
        // Solves that ended held at a floor (their residual cannot meet the tolerance).
        EXPECT_GT(steps.unconverged, steps.solves / 4) << level;
    }
}

struct HeldNodeCase {
    const char* name;
    double grid;
    // 0 the plate, 1 the screen, and the floor of its range.
    int node;
    double floor;
    // Fewer Newton steps than this per solve on average once the node is held.
    int stepsPerSolve;
};

std::ostream& operator<<(std::ostream& os, const HeldNodeCase& c) { return os << c.name; }

double nodeOf(const VintageTubeStage& stage, int node) { return node == 0 ? stage.vp : stage.vg2; }

class PentodeNodeAtItsFloor : public testing::TestWithParam<HeldNodeCase> {};

TEST_P(PentodeNodeAtItsFloor, EachSolveEndsOnceTheOtherNodesSettle) {
    // A grid far above the cathode pulls a node below its range: each
    // solve's steps keep meeting the floor while the other nodes settle. The
    // solve must end on the tangent once they have, not spend its budget
    // repeating one evaluation or climbing back from a start above the
    // floor, and still keep the law's currents at the nodes it ends on.
    const HeldNodeCase c = GetParam();
    VintageTubeStage pentode = preparedPentode();
    NewtonStatistics steps;
    pentode.statistics = &steps;
    for (int n = 0; n < 20000 && nodeOf(pentode, c.node) != c.floor; ++n) pentode.process(c.grid);
    ASSERT_EQ(nodeOf(pentode, c.node), c.floor);
    const NewtonStatistics held = steps;
    for (int n = 0; n < 2000; ++n) {
        pentode.process(c.grid);
        ASSERT_EQ(nodeOf(pentode, c.node), c.floor) << n;
        const VintageTubeStage::PentodeLaw law = pentode.pentodeLaw(c.grid, pentode.vp, pentode.vg2, pentode.vk);
        ASSERT_NEAR(pentode.ip, law.ip, 2e-11) << n;
        ASSERT_NEAR(pentode.ig2, law.ig2, 2e-11) << n;
    }
    EXPECT_LT(steps.steps - held.steps, static_cast<uint64_t>(c.stepsPerSolve) * (steps.solves - held.solves));
}

// At 60 V the plate sits at its floor; at 20 V the screen does, with the
// plate well inside its range.
INSTANTIATE_TEST_SUITE_P(HotGrid, PentodeNodeAtItsFloor,
                         testing::Values(HeldNodeCase{"Plate", 60.0, 0, 0.3, 2}, HeldNodeCase{"Screen", 20.0, 1, 5.0, 2}),
                         [](const testing::TestParamInfo<HeldNodeCase>& info) { return std::string(info.param.name); });

TEST(TubeStages, OperatingPointsAreBiasedForClassA) {
    // A usable bias: current flows, the plate sits well between ground and
    // the supply, the cathode is a little positive and the grid draws nothing.
    const VintageTubeStage pentode = preparedPentode();
    EXPECT_GT(pentode.ip, 5e-4);
    EXPECT_GT(pentode.vp, 60.0);
    EXPECT_LT(pentode.vp, 200.0);
    EXPECT_GT(pentode.vk, 0.5);
    EXPECT_GT(pentode.vg2, pentode.vp);
    const ConsoleTubeStage triode = preparedTriode();
    EXPECT_GT(triode.ip, 2e-4);
    EXPECT_GT(triode.vp, 60.0);
    EXPECT_LT(triode.vp, triode.vs);
    EXPECT_LT(triode.vs, 250.0);
    EXPECT_GT(triode.vk, 0.3);
    EXPECT_LT(std::fabs(triode.ig), 1e-7);
}

TEST(TubeStages, OutputsFollowTheSignOfTheInput) {
    // The plate swings against the grid and the output stage negates it again.
    VintageTubeStage pentode = preparedPentode();
    ConsoleTubeStage triode = preparedTriode();
    DiodeClipStage diode = preparedDiode();
    double pentodeOut = 0.0;
    double triodeOut = 0.0;
    double diodeOut = 0.0;
    for (int n = 0; n < 40; ++n) {
        pentodeOut = pentode.process(0.05);
        triodeOut = triode.process(0.05);
        diodeOut = diode.process(0.05);
    }
    EXPECT_GT(pentodeOut, 0.0);
    EXPECT_GT(triodeOut, 0.0);
    EXPECT_GT(diodeOut, 0.0);
}

TEST(TubeStages, ConsoleTakesTwoSubstepsOnlyNearGridConduction) {
    ConsoleTubeStage triode = preparedTriode();
    NewtonStatistics steps;
    triode.statistics = &steps;
    // Grid and input far below the cathode: one substep.
    triode.process(-0.5);
    EXPECT_EQ(steps.solves, 1u);
    // An input within 0.25 V of the cathode asks for two.
    triode.process(triode.vk - 0.2);
    EXPECT_EQ(steps.solves, 3u);
    // Once the grid itself has risen near the cathode, even a low input takes two.
    for (int n = 0; n < 20; ++n) triode.process(2.0);
    ASSERT_GT(triode.vg - triode.vk, -0.25);
    const uint64_t before = steps.solves;
    triode.process(-5.0);
    EXPECT_EQ(steps.solves - before, 2u);
}

// The two channels of a pair solve in the lanes of one vector; each lane
// must follow its own solve to the bit, also when the other lane converges
// earlier, ends on a tangent, clamps or reads a value that is not a number,
// in every build of the per-sample code that the CPU runs.
struct PentodePairDrive {
    const char* name;
    double levelA;
    double levelB;
};

struct PentodeBuildCase {
    const char* name;
    CircuitBuild build;
};

constexpr PentodeBuildCase kPentodeBuilds[] = {
    {"Portable", CircuitBuild::Portable}, {"Fma", CircuitBuild::Fma}, {"Avx512", CircuitBuild::Avx512}};

void PrintTo(const PentodePairDrive& c, std::ostream* os) { *os << c.name; }
void PrintTo(const PentodeBuildCase& c, std::ostream* os) { *os << c.name; }

VintageTubeStage preparedPentodeOn(CircuitBuild build) {
    VintageTubeStage stage = preparedPentode();
    stage.build = build;
    return stage;
}

// Two stages in the pair's lanes beside two stages alone, fed the same
// drive: lane a a tone with silent stretches, lane b noise with a lone
// non-number now and then, so that their solves end after different steps.
class PentodePair : public ::testing::TestWithParam<std::tuple<PentodePairDrive, PentodeBuildCase>> {
protected:
    void SetUp() override {
        const CircuitBuild build = std::get<1>(GetParam()).build;
        if (build > widestCircuitBuild()) GTEST_SKIP() << "this CPU does not run the build";
        for (int lane = 0; lane < 2; ++lane) {
            pair[lane] = preparedPentodeOn(build);
            single[lane] = preparedPentodeOn(build);
            pair[lane].statistics = &pairSteps[lane];
            single[lane].statistics = &singleSteps[lane];
        }
    }

    // Lane a's and lane b's input at sample n, b's from the drive's noise.
    std::array<double, 2> laneInput(std::size_t n) {
        const double levelA = std::get<0>(GetParam()).levelA;
        return {(n / 3000) % 2 == 0 ? levelA * std::sin(kTwoPi * 110.0 * static_cast<double>(n) / kRate) : 0.0,
                n % 5000 == 4999 ? std::numeric_limits<double>::quiet_NaN() : noise.next()};
    }

    void expectLaneStateAlike(int lane, const std::string& where) const {
        const VintageTubeStage& a = pair[lane];
        const VintageTubeStage& b = single[lane];
        const double pairState[] = {a.vp, a.vg2, a.vk, a.previousVp, a.previousVg2, a.previousVk,
                                    a.ip, a.ig2, a.highPassPreviousInput, a.highPassPreviousOutput};
        const double singleState[] = {b.vp, b.vg2, b.vk, b.previousVp, b.previousVg2, b.previousVk,
                                      b.ip, b.ig2, b.highPassPreviousInput, b.highPassPreviousOutput};
        for (std::size_t i = 0; i < std::size(pairState); ++i) {
            ASSERT_EQ(std::bit_cast<uint64_t>(pairState[i]), std::bit_cast<uint64_t>(singleState[i]))
                << lane << ", state " << i << " " << where;
        }
    }

    void expectAlikeSteps() const {
        for (int lane = 0; lane < 2; ++lane) {
            EXPECT_EQ(pairSteps[lane].steps, singleSteps[lane].steps) << lane;
            EXPECT_EQ(pairSteps[lane].unconverged, singleSteps[lane].unconverged) << lane;
            EXPECT_EQ(pairSteps[lane].solves, singleSteps[lane].solves) << lane;
            EXPECT_EQ(pairSteps[lane].mostStepsInOneSolve, singleSteps[lane].mostStepsInOneSolve) << lane;
        }
    }

    VintageTubeStage pair[2];
    VintageTubeStage single[2];
    NewtonStatistics pairSteps[2];
    NewtonStatistics singleSteps[2];
    SmoothedNoise noise{std::get<0>(GetParam()).levelB, 0.05, 1u};
};

TEST_P(PentodePair, LanesFollowTwoSingles) {
    for (std::size_t n = 0; n < 20000; ++n) {
        const std::array<double, 2> x = laneInput(n);
        double y[2] = {};
        VintageTubeStage::processPair(pair[0], pair[1], x[0], x[1], y[0], y[1]);
        for (int lane = 0; lane < 2; ++lane) {
            const double alone = single[lane].process(x[lane]);
            ASSERT_EQ(std::bit_cast<uint64_t>(y[lane]), std::bit_cast<uint64_t>(alone)) << lane << " at " << n;
            expectLaneStateAlike(lane, "at " + std::to_string(n));
            if (HasFatalFailure()) return;
        }
    }
    expectAlikeSteps();
}

// A run moves each lane on to its next sample when its own solve ends, so
// the lanes drift apart by many samples; every output, the state each stage
// is left in and the step counts must still be the single stage's, for runs
// of every length the engine hands over, one sample and none among them.
TEST_P(PentodePair, RunLanesFollowTwoSingles) {
    constexpr std::size_t kLengths[] = {2048, 1, 0, 7, 512, 3, 2000};
    std::size_t n = 0;
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t length : kLengths) {
            std::vector<double> x[2] = {std::vector<double>(length), std::vector<double>(length)};
            for (std::size_t k = 0; k < length; ++k, ++n) {
                const std::array<double, 2> input = laneInput(n);
                x[0][k] = input[0];
                x[1][k] = input[1];
            }
            std::vector<double> y[2] = {std::vector<double>(length), std::vector<double>(length)};
            VintageTubeStage::processPairRun(pair[0], pair[1], x[0].data(), x[1].data(), y[0].data(), y[1].data(),
                                             length);
            for (int lane = 0; lane < 2; ++lane) {
                for (std::size_t k = 0; k < length; ++k) {
                    const double alone = single[lane].process(x[lane][k]);
                    ASSERT_EQ(std::bit_cast<uint64_t>(y[lane][k]), std::bit_cast<uint64_t>(alone))
                        << lane << " at " << k << " of a run of " << length;
                }
                expectLaneStateAlike(lane, "after a run of " + std::to_string(length));
                if (HasFatalFailure()) return;
            }
        }
    }
    expectAlikeSteps();
}

INSTANTIATE_TEST_SUITE_P(Drives, PentodePair,
                         ::testing::Combine(::testing::Values(PentodePairDrive{"Gentle", 0.5, 0.5},
                                                              PentodePairDrive{"ToneAndHotNoise", 4.0, 40.0},
                                                              PentodePairDrive{"Clipping", 30.0, 80.0}),
                                            ::testing::ValuesIn(kPentodeBuilds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

TEST(PentodeStage, Avx512BuildGivesTheFusedBuildsResultsToTheBit) {
    // The same code compiled for more vector registers: a difference would
    // be the compiler fusing or reordering behind the code's back.
    if (widestCircuitBuild() < CircuitBuild::Avx512) GTEST_SKIP() << "this CPU does not run the build";
    for (const double level : {0.5, 4.0, 40.0, 80.0}) {
        VintageTubeStage fused = preparedPentodeOn(CircuitBuild::Fma);
        VintageTubeStage wide = preparedPentodeOn(CircuitBuild::Avx512);
        SmoothedNoise noise(level, 0.05, 1u);
        for (int n = 0; n < 20000; ++n) {
            const double x = level * std::sin(kTwoPi * 110.0 * n / kRate) + noise.next();
            const double y = fused.process(x);
            ASSERT_EQ(std::bit_cast<uint64_t>(wide.process(x)), std::bit_cast<uint64_t>(y)) << level << " at " << n;
            ASSERT_EQ(std::bit_cast<uint64_t>(wide.ip), std::bit_cast<uint64_t>(fused.ip)) << level << " at " << n;
        }
    }
}

TEST(TubeStages, ConsoleSolvesConvergeOnSteepHotInput) {
    // Steps of up to 2.5 V a sample: each solve must start close enough for
    // its four clamped Newton steps to meet the tolerance.
    ConsoleTubeStage triode = preparedTriode();
    NewtonStatistics steps;
    triode.statistics = &steps;
    SmoothedNoise input(40.0, 0.05, 1u);
    for (int n = 0; n < 40000; ++n) ASSERT_TRUE(std::isfinite(triode.process(input.next())));
    EXPECT_LT(steps.unconverged, steps.solves / 100);
    EXPECT_LT(steps.steps, 2 * steps.solves);
}

struct ExtremeInput {
    const char* name;
    double volts;
};

void PrintTo(const ExtremeInput& c, std::ostream* os) { *os << c.name; }

class ExtremeInputs : public ::testing::TestWithParam<ExtremeInput> {};

TEST_P(ExtremeInputs, KeepEveryNodeInItsRangeAndTheOutputsFinite) {
    VintageTubeStage pentode = preparedPentode();
    ConsoleTubeStage triode = preparedTriode();
    DiodeClipStage diode = preparedDiode();
    const double level = GetParam().volts;
    for (int n = 0; n < 4000; ++n) {
        // A square wave at 1.2 kHz: the hardest steps the inputs can take.
        const double x = (n / 80) % 2 == 0 ? level : -level;
        ASSERT_TRUE(std::isfinite(pentode.process(x)));
        ASSERT_TRUE(std::isfinite(triode.process(x)));
        const double d = diode.process(x);
        ASSERT_TRUE(std::isfinite(d));
        ASSERT_LE(std::fabs(d), 2.15 * 3.5);
        ASSERT_TRUE(pentode.vp >= 0.3 && pentode.vp <= 270.0) << pentode.vp;
        ASSERT_TRUE(pentode.vg2 >= 5.0 && pentode.vg2 <= 260.0) << pentode.vg2;
        ASSERT_TRUE(pentode.vk >= 0.0 && pentode.vk <= 55.0) << pentode.vk;
        ASSERT_TRUE(triode.vg >= -100.0 && triode.vg <= 100.0) << triode.vg;
        ASSERT_TRUE(triode.vp >= 0.2 && triode.vp <= 280.0) << triode.vp;
        ASSERT_TRUE(triode.vk >= 0.0 && triode.vk <= 60.0) << triode.vk;
        ASSERT_TRUE(triode.vs >= 50.0 && triode.vs <= 260.0) << triode.vs;
        ASSERT_TRUE(std::isfinite(pentode.ip) && std::isfinite(pentode.ig2));
        ASSERT_TRUE(std::isfinite(triode.ip) && std::isfinite(triode.ig));
        ASSERT_LE(std::fabs(diode.v), 3.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ExtremeInputs,
                         ::testing::Values(ExtremeInput{"Eighty", 80.0}, ExtremeInput{"Million", 1e6},
                                           ExtremeInput{"Infinite", std::numeric_limits<double>::infinity()},
                                           ExtremeInput{"NotANumber", std::numeric_limits<double>::quiet_NaN()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TubeStages, InputBeyondEightyVoltsActsAsEighty) {
    VintageTubeStage atLimit = preparedPentode();
    VintageTubeStage beyond = preparedPentode();
    ConsoleTubeStage triodeAtLimit = preparedTriode();
    ConsoleTubeStage triodeBeyond = preparedTriode();
    DiodeClipStage diodeAtLimit = preparedDiode();
    DiodeClipStage diodeBeyond = preparedDiode();
    for (int n = 0; n < 100; ++n) {
        const double sign = n % 20 < 10 ? 1.0 : -1.0;
        ASSERT_EQ(atLimit.process(80.0 * sign), beyond.process(500.0 * sign));
        ASSERT_EQ(triodeAtLimit.process(80.0 * sign), triodeBeyond.process(500.0 * sign));
        ASSERT_EQ(diodeAtLimit.process(80.0 * sign), diodeBeyond.process(500.0 * sign));
    }
    // A value that is not a number reads as -80 V.
    ASSERT_EQ(atLimit.process(-80.0), beyond.process(std::numeric_limits<double>::quiet_NaN()));
}

TEST(DiodeStage, SilenceStaysExactlyAtZero) {
    DiodeClipStage diode = preparedDiode();
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(diode.process(0.0), 0.0);
    for (int n = 0; n < 1000; ++n) diode.process(std::sin(0.01 * n));
    diode.reset();
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(diode.process(0.0), 0.0);
}

TEST(DiodeStage, OutputIsTheNodeVoltageTimesTheOutputGain) {
    DiodeClipStage diode = preparedDiode();
    for (int n = 0; n < 2000; ++n) {
        const double y = diode.process(30.0 * std::sin(kTwoPi * 500.0 * n / kRate));
        ASSERT_DOUBLE_EQ(y, 2.15 * diode.v);
    }
}

TEST(DiodeStage, ClipsAsymmetrically) {
    // The forward laws differ by polarity, so a large sine comes out with
    // unequal positive and negative peaks.
    DiodeClipStage diode = preparedDiode();
    double highest = 0.0;
    double lowest = 0.0;
    for (int n = 0; n < 8000; ++n) {
        const double y = diode.process(40.0 * std::sin(kTwoPi * 200.0 * n / kRate));
        highest = std::fmax(highest, y);
        lowest = std::fmin(lowest, y);
    }
    EXPECT_GT(highest, 0.5);
    EXPECT_GT(std::fabs(highest + lowest), 0.02 * highest);
}

TEST(DiodeStage, SolvesConvergeOnSteepHotInput) {
    // Steps of volts a sample into the clipping pair: each solve must start
    // close enough for its four clamped Newton steps.
    DiodeClipStage diode = preparedDiode();
    NewtonStatistics steps;
    diode.statistics = &steps;
    SmoothedNoise input(80.0, 0.1, 1u);
    for (int n = 0; n < 40000; ++n) ASSERT_TRUE(std::isfinite(diode.process(input.next())));
    EXPECT_LT(steps.unconverged, steps.solves / 100);
    EXPECT_LT(steps.steps, 5 * steps.solves / 2);
}

TEST(DiodeStage, LawTableTracksTheExactLawsOverTheNodeRange) {
    const DiodeLawTable& table = diodeLawTable();
    test::expectTableTracksLaw(
        "current", [&](double v) { return table.within(v).first; }, exactDiodeCurrent, -kDiodeNodeLimit,
        kDiodeNodeLimit, 1e-9, 1e-6);
    test::expectTableTracksLaw(
        "charge", [&](double v) { return table.within(v).second; }, exactDiodeJunction, -kDiodeNodeLimit,
        kDiodeNodeLimit, 1e-12, 1e-8);
}

TEST(DiodeStage, PairModelSlopeAndCapacitanceAreTheDerivatives) {
    for (const double v : {-3.5, -1.0, -0.2, 0.0, 0.15, 0.9, 3.5}) {
        const double e = 1e-6;
        const double numericSlope = (diodePairModel(v + e).current - diodePairModel(v - e).current) / (2.0 * e);
        EXPECT_NEAR(diodePairModel(v).slope / numericSlope, 1.0, 1e-6) << v;
        const double numericCapacitance = (diodeCharge(v + e) - diodeCharge(v - e)) / (2.0 * e);
        EXPECT_NEAR(diodeCapacitance(v) / numericCapacitance, 1.0, 1e-6) << v;
    }
    // Beyond an exponent of 20 the current continues smoothly instead of overflowing.
    EXPECT_TRUE(std::isfinite(diodePairModel(1e5).current));
    EXPECT_GT(diodePairModel(20.0 * 0.34 + 0.01).current, diodePairModel(20.0 * 0.34 - 0.01).current);
}

} // namespace
} // namespace tarvinole::dsp
