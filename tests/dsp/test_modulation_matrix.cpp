/*
 * Checks applyModulationMatrix by giving it known parameters and two sources, each with an amount,
 * a multiplier and a target index, then reading the moved field and the six-entry display array.
 * Unused sources are passed as zeros. The last test measures the effect in the rendered output of
 * a whole engine instead.
 */
#include "dsp/modulation_matrix.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

namespace tarvinole::dsp {
namespace {

ModulatedParams baseParams() {
    ModulatedParams p;
    p.driveGain = 2.0;
    p.shimmer = 50.0;
    p.cutoffHz = 2000.0;
    p.feedback = 0.5;
    p.morph = 0.5;
    p.mix = 0.4;
    p.wetGain = 0.4;
    return p;
}

TEST(ModulationMatrix, MovesEachTargetByItsFullScale) {
    struct Case {
        int32_t target;
        double amount;
        double ModulatedParams::*field;
        double expected;
    };
    // Shimmer moves by 85 at full scale: 50 + 85 * 0.5 = 92.5, while 50 + 85 = 135 is held at 120.
    // The wet gain scales by the room left on each side: 0.4 + 0.6 * 0.5 = 0.7 upward, and 0.4 *
    // (1 - 0.5) = 0.2 downward.
    const Case cases[] = {
        {0, 1.0, &ModulatedParams::cutoffHz, 2000.0 * std::pow(2.0, 2.6)},
        {0, -1.0, &ModulatedParams::cutoffHz, 2000.0 * std::pow(2.0, -2.6)},
        {1, 1.0, &ModulatedParams::driveGain, 2.0 * std::pow(10.0, 15.0 / 20.0)},
        {2, 0.5, &ModulatedParams::shimmer, 92.5},
        {2, 1.0, &ModulatedParams::shimmer, 120.0},
        {3, 1.0, &ModulatedParams::feedback, 1.2},
        {4, -1.0, &ModulatedParams::morph, 0.0},
        {5, 0.5, &ModulatedParams::wetGain, 0.7},
        {5, -0.5, &ModulatedParams::wetGain, 0.2},
        {5, -1.0, &ModulatedParams::wetGain, 0.0},
        {9, 0.5, &ModulatedParams::wetGain, 0.7},  // targets are clamped into 0..5
    };
    for (const Case& c : cases) {
        ModulatedParams p = baseParams();
        std::array<float, 6> display{};
        applyModulationMatrix(p, c.amount, 1.0, c.target, 0.0, 0.0, 0, true, 20500.0, display);
        // The absolute 1e-9 keeps a usable tolerance where the expected value is 0 and the
        // relative part vanishes.
        EXPECT_NEAR(p.*c.field, c.expected, 1e-3 * std::fabs(c.expected) + 1e-9) << c.target << " " << c.amount;
        EXPECT_EQ(p.mix, 0.4);
    }
}

TEST(ModulationMatrix, SourcesOnOneTargetAddBeforeTheClamp) {
    ModulatedParams p = baseParams();
    std::array<float, 6> display{};
    // 0.8 + (-0.6) = 0.2 of the shimmer range; either alone would differ.
    applyModulationMatrix(p, 0.8, 1.0, 2, 0.6, -1.0, 2, true, 20500.0, display);
    EXPECT_NEAR(p.shimmer, 50.0 + 85.0 * 0.2, 1e-9);
    EXPECT_NEAR(display[2], 0.2f, 1e-6);
    // This call starts from the already modulated p, so only the display is checked: 1.0 + 1.0 is
    // shown as 1.0.
    applyModulationMatrix(p, 1.0, 1.0, 4, 1.0, 1.0, 4, true, 20500.0, display);
    EXPECT_EQ(display[4], 1.0f);
}

TEST(ModulationMatrix, FeedbackTargetActsOnlyWithATank) {
    ModulatedParams p = baseParams();
    p.feedback = 0.0;
    std::array<float, 6> display{};
    // The false argument marks the missing tank; the calls in the other tests pass true.
    applyModulationMatrix(p, 1.0, 1.0, 3, 0.0, 0.0, 0, false, 20500.0, display);
    EXPECT_EQ(p.feedback, 0.0);
}

// The envelope aimed at the wet share with a negative depth ducks the reverb
// while the input is loud.
TEST(ModulationMatrix, EnvelopeDucksTheReverbInTheEngine) {
    double wetLevel[2];
    for (int ducked = 0; ducked < 2; ++ducked) {
        EngineSettings s = testing::quietSettings(2);
        s.mix = 1.0;
        s.envTarget = 5;
        s.envDepth = ducked ? -1.0 : 0.0;
        auto engine = testing::makeEngine(48000.0, s);
        const auto out = testing::render(*engine, testing::noise(24000, 0.8f));
        // Measuring from sample 12000 leaves the envelope and reverb a quarter of a second to
        // settle.
        wetLevel[ducked] = testing::rms(out.left, 12000, 24000);
    }
    EXPECT_LT(wetLevel[1], 0.3 * wetLevel[0]);
}

} // namespace
} // namespace tarvinole::dsp
