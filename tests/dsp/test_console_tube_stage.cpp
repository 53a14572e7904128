#include "dsp/console_tube_stage.h"
#include "tests/dsp/smoothed_noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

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

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }

// The two channels of a pair solve in the lanes of one vector; each lane
// must follow its own solve to the bit, also when the other lane converges
// earlier, ends on a tangent, clamps, takes a second substep alone, starts
// from the linear step or reads a value that is not a number.
struct TriodePairDrive {
    const char* name;
    double toneLevel;
    double noiseLevel;
};

void PrintTo(const TriodePairDrive& c, std::ostream* os) { *os << c.name; }

class TriodePair : public ::testing::TestWithParam<TriodePairDrive> {};

TEST_P(TriodePair, LanesFollowTwoSingles) {
    ConsoleTubeStage pair[2] = {preparedTriode(), preparedTriode()};
    ConsoleTubeStage single[2] = {preparedTriode(), preparedTriode()};
    NewtonStatistics pairSteps[2];
    NewtonStatistics singleSteps[2];
    for (int lane = 0; lane < 2; ++lane) {
        pair[lane].statistics = &pairSteps[lane];
        single[lane].statistics = &singleSteps[lane];
    }
    SmoothedNoise noise(GetParam().noiseLevel, 0.05, 7u);
    for (int n = 0; n < 20000; ++n) {
        // Lane a a tone with silent stretches, lane b noise with a lone
        // non-number now and then; halfway they trade places.
        const double tone =
            (n / 3000) % 2 == 0 ? GetParam().toneLevel * std::sin(kTwoPi * 110.0 * n / kRate) : 0.0;
        const double hot = n % 5000 == 4999 ? std::numeric_limits<double>::quiet_NaN() : noise.next();
        const double x[2] = {n < 10000 ? tone : hot, n < 10000 ? hot : tone};
        double y[2] = {};
        ConsoleTubeStage::processPair(pair[0], pair[1], x[0], x[1], y[0], y[1]);
        for (int lane = 0; lane < 2; ++lane) {
            const ConsoleTubeStage& p = pair[lane];
            const ConsoleTubeStage& s = single[lane];
            const double alone = single[lane].process(x[lane]);
            ASSERT_EQ(bitsOf(y[lane]), bitsOf(alone)) << lane << " at " << n;
            const double pairState[] = {p.vg, p.vp, p.vk, p.vs, p.ip, p.ig, p.ipSlopeByVpk, p.ipSlopeByVgk, p.igSlope};
            const double singleState[] = {s.vg, s.vp, s.vk, s.vs, s.ip, s.ig, s.ipSlopeByVpk, s.ipSlopeByVgk, s.igSlope};
            for (int k = 0; k < 9; ++k) {
                ASSERT_EQ(bitsOf(pairState[k]), bitsOf(singleState[k])) << "state " << k << " of lane " << lane << " at " << n;
            }
        }
    }
    for (int lane = 0; lane < 2; ++lane) {
        EXPECT_EQ(pairSteps[lane].solves, singleSteps[lane].solves) << lane;
        EXPECT_EQ(pairSteps[lane].steps, singleSteps[lane].steps) << lane;
        EXPECT_EQ(pairSteps[lane].unconverged, singleSteps[lane].unconverged) << lane;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, TriodePair,
                         ::testing::Values(TriodePairDrive{"Gentle", 0.5, 0.5},
                                           TriodePairDrive{"ToneAndHotNoise", 2.0, 40.0},
                                           TriodePairDrive{"Clipping", 30.0, 80.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvinole::dsp
