#include "dsp/diode_clip_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace tarvinole::dsp {
namespace {

constexpr double kRate = 192000.0;

struct NoiseDrive {
    const char* name;
    double level;     // V at the stage's input
    double smoothing; // of each of the two poles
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

// The Newton start is a Chebyshev step from the last solution (its current,
// charge and their first two derivatives): at the default drive it lands
// within the tolerance almost always, and hot input takes about half a step
// less a solve than from the linear start.
TEST_P(DiodeStart, SolvesWithinTheirStepBudget) {
    const NoiseDrive d = GetParam();
    DiodeClipStage diode;
    diode.setSampleRate(kRate);
    diode.reset();
    NewtonStatistics steps;
    diode.statistics = &steps;
    HeldNoise input(d.level, d.smoothing);
    for (int n = 0; n < 100000; ++n) ASSERT_TRUE(std::isfinite(diode.process(input.next())));
    EXPECT_LT(static_cast<double>(steps.steps) / static_cast<double>(steps.solves), d.mostStepsPerSolve);
}

INSTANTIATE_TEST_SUITE_P(Drives, DiodeStart,
                         ::testing::Values(NoiseDrive{"Default", 1.0, 0.12, 0.1}, NoiseDrive{"Hot", 126.0, 0.12, 1.6},
                                           NoiseDrive{"HotAndSteep", 126.0, 0.3, 2.2}),
                         [](const ::testing::TestParamInfo<NoiseDrive>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvinole::dsp
