#include "dsp/adaa_soft_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tarvinole::dsp {
namespace {

TEST(AdaaSoftClip, CurveApproachesItsCeilingAndIsOdd) {
    EXPECT_NEAR(AdaaSoftClip::clip(1e6), 1.8, 1e-5);
    EXPECT_NEAR(AdaaSoftClip::clip(-1e6), -1.8, 1e-5);
    EXPECT_NEAR(AdaaSoftClip::clip(1e-4), 1e-4, 1e-12);  // unity gain for small signals
    EXPECT_EQ(AdaaSoftClip::clip(-0.7), -AdaaSoftClip::clip(0.7));
}

TEST(AdaaSoftClip, AntiderivativeDifferentiatesToTheCurve) {
    for (double u = -8.0; u <= 8.0; u += 0.25) {
        const double h = 1e-5;
        const double slope = (AdaaSoftClip::antiderivative(u + h) - AdaaSoftClip::antiderivative(u - h)) / (2.0 * h);
        EXPECT_NEAR(slope, AdaaSoftClip::clip(u), 1e-8) << u;
    }
}

TEST(AdaaSoftClip, ConstantInputSettlesOnTheCurve) {
    for (double level : {0.0, 0.5, -1.0, 3.0, 100.0, -1e4}) {
        AdaaSoftClip clip;
        clip.process(level);
        EXPECT_NEAR(clip.process(level), AdaaSoftClip::clip(level), 1e-12) << level;
        EXPECT_NEAR(clip.process(level), AdaaSoftClip::clip(level), 1e-12) << level;
    }
}

TEST(AdaaSoftClip, BothBranchesMeetAcrossTheThreshold) {
    // Steps just below and just above 1e-5 take different branches; both must
    // give the curve at the midpoint of the step.
    AdaaSoftClip clip;
    double x = -3.0;
    clip.process(x);
    double worst = 0.0;
    for (int n = 0; x < 3.0; ++n) {
        const double previous = x;
        x += (n % 2 == 0) ? 0.9e-5 : 1.1e-5;
        worst = std::fmax(worst, std::fabs(clip.process(x) - AdaaSoftClip::clip(0.5 * (x + previous))));
    }
    EXPECT_LT(worst, 1e-6);
}

// Two clips run side by side must give, bit for bit, what each gives alone,
// whichever branch each lane takes: steps far apart, steps within the
// midpoint threshold (as in silence), one of each, and non-finite or huge
// input in one lane.
TEST(AdaaSoftClip, PairMatchesEachClipRunAlone) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Step {
        double a;
        double b;
    };
    const Step steps[] = {{0.3, -0.2}, {1.7, 2.5},  {1.7, 2.5 + 2e-6}, {1.7 + 3e-6, 4.0}, {0.0, 0.0},
                          {0.0, 0.0},  {-0.0, 0.0}, {nan, 0.1},        {0.1, inf},         {-1e12, 1e12},
                          {-inf, nan}, {5.0, -5.0}, {5.0, -5.0},       {-3.0, 3.0 + 9e-6}, {1e-300, -1e-300}};
    AdaaSoftClip pairA;
    AdaaSoftClip pairB;
    AdaaSoftClip aloneA;
    AdaaSoftClip aloneB;
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : steps) {
            const __m128d y = AdaaSoftClip::processPair(pairA, pairB, _mm_set_pd(step.b, step.a));
            const double expectedA = aloneA.process(step.a);
            const double expectedB = aloneB.process(step.b);
            ASSERT_EQ(_mm_cvtsd_f64(y), expectedA) << step.a << " / " << step.b;
            ASSERT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)), expectedB) << step.a << " / " << step.b;
        }
    }
    EXPECT_EQ(pairA.x1, aloneA.x1);
    EXPECT_EQ(pairB.f1, aloneB.f1);
}

TEST(AdaaSoftClip, OutputNeverPassesTheCeiling) {
    AdaaSoftClip clip;
    uint32_t state = 12345;
    for (int n = 0; n < 20000; ++n) {
        state = state * 1664525u + 1013904223u;
        const double x = (static_cast<double>(state) / 4294967296.0 - 0.5) * 200.0;
        ASSERT_LE(std::fabs(clip.process(x)), 1.8);
    }
}

TEST(AdaaSoftClip, RecoversFromNonFiniteAndHugeInput) {
    AdaaSoftClip clip;
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
        EXPECT_TRUE(std::isfinite(clip.process(bad))) << bad;
        clip.process(0.5);
        EXPECT_NEAR(clip.process(0.5), AdaaSoftClip::clip(0.5), 1e-12) << bad;
    }
    clip.process(1e300);
    EXPECT_NEAR(clip.process(1e300), 1.8, 1e-6);
}

// Magnitude of one frequency in a block (single-bin DFT).
double binMagnitude(const std::vector<double>& signal, double hz, double rate) {
    std::complex<double> sum;
    for (std::size_t n = 0; n < signal.size(); ++n)
        sum += signal[n] * std::polar(1.0, -6.283185307179586 * hz * static_cast<double>(n) / rate);
    return std::abs(sum) / static_cast<double>(signal.size());
}

TEST(AdaaSoftClip, HardDriveAliasesLessThanThePlainCurve) {
    // A 7 kHz tone at 48 kHz driven far into the clip: its 5th harmonic
    // (35 kHz) folds to 13 kHz, the 7th (49 kHz) to 1 kHz.
    constexpr double kRate = 48000.0;
    constexpr double kTone = 7000.0;
    constexpr int kLength = 48000;
    std::vector<double> plain(kLength);
    std::vector<double> antialiased(kLength);
    AdaaSoftClip clip;
    for (int n = 0; n < kLength; ++n) {
        const double x = 6.0 * std::sin(6.283185307179586 * kTone * n / kRate);
        plain[static_cast<std::size_t>(n)] = AdaaSoftClip::clip(x);
        antialiased[static_cast<std::size_t>(n)] = clip.process(x);
    }
    for (double alias : {13000.0, 1000.0}) {
        EXPECT_LT(binMagnitude(antialiased, alias, kRate), 0.7 * binMagnitude(plain, alias, kRate)) << alias;
    }
    EXPECT_GT(binMagnitude(antialiased, kTone, kRate), 0.5);
}

} // namespace
} // namespace tarvinole::dsp
