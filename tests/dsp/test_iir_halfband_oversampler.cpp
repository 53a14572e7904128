/*
 * Feeds tones, a constant, silence and an impulse through the oversampler's up-and-down chain and
 * checks what comes out. Two helpers turn a factor into the matching 2x or 4x call, so one
 * parameterised test body serves both. Filter state carries over from sample to sample, so the
 * tone tests build a new oversampler for each tone and drop the settling samples before measuring.
 */
#include "dsp/iir_halfband_oversampler.h"

#include "tests/dsp/harmonic_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kTwoPi = 6.283185307179586;

struct IirCase {
    const char* name;
    int factor;
    // Worst image of a tone up to 0.45 of the base rate, measured on the
    // high-rate stream; the 2x->4x stage is the shallower of the two designs.
    double imageCeilingDb;
};

// googletest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const IirCase& c, std::ostream* os) { *os << c.name; }

template <class Processing>
double runChain(IirHalfbandOversampler& oversampler, int factor, double x, Processing&& processing) {
    // Any factor other than 4 runs the 2x chain, so a new factor in the case list needs a branch
    // here and in roundTrip.
    return factor == 4 ? oversampler.process4x(x, processing) : oversampler.process2x(x, processing);
}

double roundTrip(IirHalfbandOversampler& oversampler, int factor, double x) {
    return factor == 4 ? oversampler.iirRoundTrip4x(x) : oversampler.iirRoundTrip2x(x);
}

class IirChain : public ::testing::TestWithParam<IirCase> {};

TEST_P(IirChain, ConstantSettlesToItself) {
    const IirCase c = GetParam();
    IirHalfbandOversampler oversampler;
    double y = 0.0;
    for (int n = 0; n < 4000; ++n) y = roundTrip(oversampler, c.factor, 0.7);
    EXPECT_NEAR(y, 0.7, 1e-12);
}

TEST_P(IirChain, SilenceGivesExactZeroAfterConstructionAndReset) {
    const IirCase c = GetParam();
    IirHalfbandOversampler oversampler;
    for (int n = 0; n < 300; ++n) ASSERT_EQ(roundTrip(oversampler, c.factor, 0.0), 0.0);
    for (int n = 0; n < 300; ++n) roundTrip(oversampler, c.factor, std::sin(0.2 * n));
    oversampler.reset();
    for (int n = 0; n < 300; ++n) ASSERT_EQ(roundTrip(oversampler, c.factor, 0.0), 0.0);
}

TEST_P(IirChain, RoundTripPassesTheAudioBandAtUnityGain) {
    const IirCase c = GetParam();
    constexpr int kLength = 4096;
    // These are whole cycle counts in 4096 samples, so 1638 means 1638 / 4096 = 0.4 of the sample
    // rate and the kept window holds complete periods.
    for (const int bin : {41, 410, 1638}) {
        const double f = static_cast<double>(bin) / kLength;
        IirHalfbandOversampler oversampler;
        std::vector<double> out;
        for (int n = 0; n < kLength + 2000; ++n) {
            const double y = roundTrip(oversampler, c.factor, std::sin(kTwoPi * f * n));
            if (n >= 2000) out.push_back(y);
        }
        EXPECT_NEAR(testing::measureTone(out, f).amplitude, 1.0, 1e-4) << f;
    }
}

TEST_P(IirChain, HighRateStreamIsTheToneWithImagesAttenuated) {
    // Processing sees the high-rate samples in time order, so the stream is
    // the tone at the high rate; a wrong order would scatter it into images.
    const IirCase c = GetParam();
    constexpr int kLength = 4096;
    for (const int bin : {205, 819, 1638, 1843}) {
        const double f = static_cast<double>(bin) / kLength;
        IirHalfbandOversampler oversampler;
        std::vector<double> high;
        for (int n = 0; n < kLength + 3000; ++n) {
            // The callback returns its input unchanged, so it records the stream without altering
            // what the way down receives.
            runChain(oversampler, c.factor, std::sin(kTwoPi * f * n), [&](double v) {
                if (n >= 3000) high.push_back(v);
                return v;
            });
        }
        const double tone = testing::measureTone(high, f / c.factor).amplitude;
        EXPECT_NEAR(tone, 1.0, 1e-4) << f;
        // Images lie on both sides of the multiples of the base rate. For f near 0.05 and factor
        // 4, k = 1 gives 0.95 / 4 = 0.2375 and 1.05 / 4 = 0.2625 of the high rate.
        for (int k = 1; k < c.factor; ++k) {
            for (const double image : {(k - f) / c.factor, (k + f) / c.factor}) {
                const double level = testing::measureTone(high, image).amplitude;
                EXPECT_LT(20.0 * std::log10(level / tone), c.imageCeilingDb) << "tone " << f << " image " << image;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, IirChain,
                         ::testing::Values(IirCase{"Four", 4, -40.0}, IirCase{"Two", 2, -100.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IirRoundTrip, IsMinimumPhaseWithAShortDelay) {
    // Zero-latency mode relies on the impulse arriving within a few samples.
    IirHalfbandOversampler oversampler;
    int peakAt = -1;
    double peak = 0.0;
    for (int n = 0; n < 64; ++n) {
        const double y = std::fabs(oversampler.iirRoundTrip4x(n == 0 ? 1.0 : 0.0));
        // The strict comparison keeps the earliest of equal peaks.
        if (y > peak) {
            peak = y;
            peakAt = n;
        }
    }
    EXPECT_LE(peakAt, 8);
}

} // namespace
} // namespace tarvinole::dsp
