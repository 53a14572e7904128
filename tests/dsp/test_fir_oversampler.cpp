/*
 * Tests the halfband oversampling chain from the outside and then stage by stage. The chain tests
 * push base-rate samples through the 2x and 4x paths with a callback that sees each high-rate
 * sample, and check delay, flatness, image rejection and silence. The stage tests compare the
 * ring-buffer steps with a convolution written out over the full input history, and the last ones
 * pin the rounding of the inner sum. Filters keep their history between calls, so a test needs a
 * fresh or reset object wherever it assumes silence before its input.
 */
#include "dsp/fir_oversampler.h"

#include "tests/dsp/harmonic_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Uniform values in [-1, 1) from a linear congruential state.
std::vector<double> noiseValues(std::size_t count, uint32_t state) {
    std::vector<double> values(count);
    for (double& v : values) {
        // The low bits of such a generator repeat quickly, so the shift drops eight of them. The
        // other 24 bits divided by 2^23 lie in [0, 2).
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
    return values;
}

struct ChainCase {
    const char* name;
    int factor;
    int latency;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Runs one base-rate sample through the chain of the given factor.
template <class Processing>
double runChain(FirOversampler& oversampler, int factor, double x, Processing&& processing) {
    // The processing is called for each high-rate sample, and its return value is what gets
    // decimated. Any factor other than 4 runs the 2x path.
    return factor == 4 ? oversampler.process4x(x, processing) : oversampler.process2x(x, processing);
}

double identity(double v) { return v; }

// The framework builds a new fixture for each test, so the oversampler starts with an empty
// history.
class FirChain : public ::testing::TestWithParam<ChainCase> {
protected:
    FirOversampler oversampler;
};

TEST_P(FirChain, ImpulseComesOutWholeAtTheLatency) {
    const ChainCase c = GetParam();
    std::vector<double> out;
    // The run covers the whole symmetric response: for the 4x chain 229 outputs, 0 to 228, centred
    // on 114.
    for (int n = 0; n < 2 * c.latency + 1; ++n) out.push_back(runChain(oversampler, c.factor, n == 0 ? 1.0 : 0.0, identity));
    const auto peak = std::max_element(out.begin(), out.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - out.begin(), c.latency);
    // Linear phase: the response is symmetric around the latency.
    for (int k = 1; k <= c.latency; ++k) EXPECT_NEAR(out[c.latency - k], out[c.latency + k], 1e-15) << k;
}

TEST_P(FirChain, PassBandSineIsTheDelayedInput) {
    const ChainCase c = GetParam();
    constexpr double kCyclesPerSample = 0.05;
    std::vector<double> in;
    double worst = 0.0;
    for (int n = 0; n < 3000; ++n) {
        in.push_back(std::sin(kTwoPi * kCyclesPerSample * n + 0.3));
        const double y = runChain(oversampler, c.factor, in.back(), identity);
        // The response spans 2 * latency + 1 samples, so from here on the output depends on the
        // sine alone and not on the silence before it.
        if (n >= 2 * c.latency) worst = std::max(worst, std::fabs(y - in[n - c.latency]));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST_P(FirChain, HighRateStreamIsTheToneWithImagesRemoved) {
    // The images of a base-rate tone lie at k/factor +- f/factor of the high
    // rate; the Kaiser designs (beta 13.4 and 12.6) put them below -120 dB
    // across the pass band.
    const ChainCase c = GetParam();
    constexpr int kLength = 4096;
    for (const int bin : {205, 819, 1638, 1843}) {
        // A whole number of cycles (the bin) fits into the 4096 samples kept, which lets the tone
        // be measured without leakage. The bins run from 0.05 to 0.45 of the base rate.
        const double f = static_cast<double>(bin) / kLength;
        FirOversampler fresh;
        std::vector<double> high;
        for (int n = 0; n < kLength + 400; ++n) {
            runChain(fresh, c.factor, std::sin(kTwoPi * f * n), [&](double v) {
                // Skips the first 400 base samples, longer than the full response of either chain,
                // so that the start-up transient stays out of the measurement.
                if (n >= 400) high.push_back(v);
                return v;
            });
        }
        const double tone = testing::measureTone(high, f / c.factor).amplitude;
        EXPECT_NEAR(tone, 1.0, 1e-6) << f;
        for (int k = 1; k < c.factor; ++k) {
            // For 4x and a tone at 0.05 the images begin at 0.2375 and 0.2625 of the high rate.
            // Those above 0.5 mirror ones below it, as the signal is real.
            for (const double image : {(k - f) / c.factor, (k + f) / c.factor}) {
                const double level = testing::measureTone(high, image).amplitude;
                EXPECT_LT(20.0 * std::log10(level / tone), -120.0) << "tone " << f << " image " << image;
            }
        }
    }
}

TEST_P(FirChain, SilenceGivesExactZero) {
    const ChainCase c = GetParam();
    for (int n = 0; n < 500; ++n) ASSERT_EQ(runChain(oversampler, c.factor, 0.0, identity), 0.0);
    // Fills the rings with a signal. Anything the reset left behind would come out within the 500
    // silent samples that follow.
    for (int n = 0; n < 300; ++n) runChain(oversampler, c.factor, std::sin(0.1 * n), identity);
    oversampler.reset();
    for (int n = 0; n < 500; ++n) ASSERT_EQ(runChain(oversampler, c.factor, 0.0, identity), 0.0);
}

// The latencies are in base-rate samples and fit the stage delays tested below. For 2x, 47 steps
// up and 48 down in swapped order make 95. For 4x, the outer stage's 47.5 + 47 = 94.5 and the
// inner stage's 19 + 20 = 39 steps at double rate, or 19.5, make 114.
INSTANTIATE_TEST_SUITE_P(Factors, FirChain,
                         ::testing::Values(ChainCase{"Four", 4, 114},
                                           ChainCase{"Two", 2, 95}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unity gain at DC up to the rounding of the convolution sums.
template <class Stage>
void expectConstantSettles(Stage& stage) {
    constexpr double kRounding = 1e-14;
    SamplePair pair{};
    for (int n = 0; n < 2 * Stage::kRingLength; ++n) pair = stage.upsampleStep(0.75);
    // This value comes from the convolution and may carry rounding, while the second is an input
    // copied after a delay and must be exact. Unity gain here means that the side coefficients add
    // up to 0.25, since each serves two samples and the sum is doubled.
    EXPECT_NEAR(pair.first, 0.75, kRounding);
    EXPECT_EQ(pair.second, 0.75);
    double y = 0.0;
    for (int n = 0; n < 2 * Stage::kRingLength; ++n) y = stage.firHalfbandDecimate(0.75, 0.75);
    EXPECT_NEAR(y, 0.75, kRounding);
    for (int n = 0; n < 2 * Stage::kRingLength; ++n) y = stage.firHalfbandDecimateSwapped(0.75, 0.75);
    EXPECT_NEAR(y, 0.75, kRounding);
}

TEST(HalfbandStage, ConstantPassesWithUnityGain) {
    FirOversampler oversampler;
    expectConstantSettles(oversampler.outer);
    expectConstantSettles(oversampler.inner);
}

// A tone at a quarter of the high rate (1, 0, -1, 0, ...) decimates to
// +-(-1)^n; a halfband filter passes exactly half of it.
template <class Stage>
double quarterRateGain(Stage& stage) {
    constexpr int kSettle = 200;
    constexpr int kLength = 2000;
    double correlation = 0.0;
    for (int n = 0; n < kSettle + kLength; ++n) {
        const double alternating = n % 2 == 0 ? 1.0 : -1.0;
        // The second input is zero throughout, so only the centre tap of 0.5 contributes.
        const double y = stage.firHalfbandDecimate(alternating, 0.0);
        if (n >= kSettle) correlation += y * alternating;
    }
    // The centre delay can be odd, which turns the sign of the alternating output; only the size
    // of the gain matters.
    return std::fabs(correlation / kLength);
}

TEST(HalfbandStage, HalfGainAtAQuarterOfTheHighRate) {
    FirOversampler oversampler;
    EXPECT_NEAR(quarterRateGain(oversampler.outer), 0.5, 1e-12);
    EXPECT_NEAR(quarterRateGain(oversampler.inner), 0.5, 1e-12);
}

TEST(HalfbandStage, IndicesWrapWithinTheRing) {
    FirOversampler oversampler;
    // 250 steps take the ring of 96 round more than twice and the ring of 40 six times, so the
    // wrap is crossed repeatedly.
    for (int n = 0; n < 250; ++n) {
        oversampler.outer.upsampleStep(1.0);
        oversampler.outer.firHalfbandDecimate(1.0, 1.0);
        oversampler.inner.upsampleStep(1.0);
        oversampler.inner.downsampleStep(1.0, 1.0);
        ASSERT_GE(oversampler.outer.interpolationIndex, 0);
        ASSERT_LT(oversampler.outer.interpolationIndex, 96);
        ASSERT_LT(oversampler.outer.decimationIndex, 96);
        ASSERT_GE(oversampler.inner.interpolationIndex, 0);
        ASSERT_LT(oversampler.inner.interpolationIndex, 40);
        ASSERT_LT(oversampler.inner.decimationIndex, 40);
    }
}

// The direct form of each step, from the whole input history: x[m] is the
// input m steps back, the newest at m = 0.
template <class Stage>
double directSum(const Stage& stage, const std::vector<double>& history, std::size_t newest) {
    const auto back = [&](int m) { return m <= static_cast<int>(newest) ? history[newest - m] : 0.0; };
    // Tap 0 pairs the two middle samples and the last tap the newest with the oldest. With 20 side
    // taps, k = 0 takes the inputs 19 and 20 steps back, and k = 19 those 0 and 39 steps back.
    double sum = 0.0;
    for (int k = 0; k < Stage::kSideTaps; ++k)
        sum += stage.coefficients[k] * (back(Stage::kSideTaps - 1 - k) + back(Stage::kSideTaps + k));
    return sum;
}

// Expects a stage with an empty history, because directSum counts inputs before the first as zero.
// Running for five ring lengths compares the result at every write position and across the wraps.
template <class Stage>
void expectDirectConvolution(Stage& stage) {
    constexpr double kRounding = 1e-14;
    constexpr int kSteps = 5 * Stage::kRingLength;
    std::vector<double> in;
    std::vector<double> first;
    std::vector<double> second;
    uint32_t state = 12345u;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    };
    // Both decimation orders would advance the same history, so the swapped one runs on its own
    // copy, taken before the first step.
    Stage swapped = stage;
    for (std::size_t n = 0; n < kSteps; ++n) {
        in.push_back(noise());
        first.push_back(noise());
        second.push_back(noise());
        const SamplePair up = stage.upsampleStep(in[n]);
        // The factor 2 makes up for interpolation, where only every other high-rate position holds
        // an input.
        ASSERT_NEAR(up.first, 2.0 * directSum(stage, in, n), kRounding) << n;
        ASSERT_EQ(up.second, n >= Stage::kSideTaps - 1 ? in[n - (Stage::kSideTaps - 1)] : 0.0) << n;
        const double centreFirst = n >= Stage::kSideTaps - 1 ? first[n - (Stage::kSideTaps - 1)] : 0.0;
        ASSERT_NEAR(stage.firHalfbandDecimate(first[n], second[n]), directSum(stage, second, n) + 0.5 * centreFirst,
                    kRounding)
            << n;
        // The centre lies one step further back than in the normal order. The taps now run over
        // the first samples, whose midpoint falls between kSideTaps and kSideTaps - 1 steps back,
        // and the second sample at that instant is the one kSideTaps back.
        const double centreSecond = n >= Stage::kSideTaps ? second[n - Stage::kSideTaps] : 0.0;
        ASSERT_NEAR(swapped.firHalfbandDecimateSwapped(first[n], second[n]),
                    directSum(stage, first, n) + 0.5 * centreSecond, kRounding)
            << n;
    }
}

TEST(HalfbandStage, StepsAreTheDirectConvolutionThroughEveryRingPosition) {
    FirOversampler oversampler;
    expectDirectConvolution(oversampler.outer);
    expectDirectConvolution(oversampler.inner);
}

// The convolution's rounding is part of the sound: four partial sums over
// taps k, k + 4, ... in tap order, added as (0 + 1) + (2 + 3), each tap
// pairing the window's q[n - 1 - k] with q[n + k]. The newest sample, passed
// apart from the window, must take the last tap.
TEST(HalfbandStage, PortableSumRoundsAsFourOrderedPartialSums) {
    const std::vector<double> values = noiseValues(200, 7u);
    for (const int n : {20, 48}) {
        for (int offset = 0; offset < 8; ++offset) {
            const double* c = values.data() + offset;
            std::vector<double> window(values.begin() + 60 + offset, values.begin() + 60 + offset + 2 * n);
            const double newest = values[190 - offset];
            window[0] = newest;
            double partial[4] = {0.0, 0.0, 0.0, 0.0};
            for (int k = 0; k < n; ++k) partial[k % 4] += c[k] * (window[n - 1 - k] + window[n + k]);
            const double expected = (partial[0] + partial[1]) + (partial[2] + partial[3]);
            // Overwrites the slot after the reference is computed. If the function read window[0]
            // instead of the separate argument, this huge value would swamp the sum.
            window[0] = 1e300;
            EXPECT_EQ(symmetricSum(c, window.data(), newest, n), expected) << n << " " << offset;
        }
    }
}

TEST(HalfbandStage, VectorSumMatchesThePortableOneToTheBit) {
    if (!kCpuRunsFma) GTEST_SKIP() << "this CPU does not run the AVX2 build";
    const std::vector<double> values = noiseValues(200, 99u);
    for (const int n : {HalfbandInner::kSideTaps, HalfbandOuter::kSideTaps}) {
        // Shifting the pointers gives each pass other data and another memory alignment. The
        // window's first slot holds a value unrelated to newest, so the two versions agree only if
        // both treat it alike.
        for (int offset = 0; offset < 8; ++offset) {
            const double* c = values.data() + offset;
            const double* window = values.data() + 60 + 2 * offset;
            const double newest = values[190 - offset];
            const double portable = symmetricSum(c, window, newest, n);
            // The vector version takes its length as a template argument, so the run-time n has to
            // be mapped to one of the two constants.
            const double vector = n == HalfbandInner::kSideTaps
                                      ? symmetricSumAvx2<HalfbandInner::kSideTaps>(c, window, newest)
                                      : symmetricSumAvx2<HalfbandOuter::kSideTaps>(c, window, newest);
            EXPECT_EQ(vector, portable) << n << " " << offset;
        }
    }
}

} // namespace
} // namespace tarvinole::dsp
