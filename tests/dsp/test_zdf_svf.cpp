#include "dsp/zdf_svf.h"

#include "dsp/fma_dispatch.h"

#include "tests/dsp/sine_gain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace tarvinole::dsp {
namespace {

using testing::sineGainDb;
using testing::toDb;

constexpr double kRate = 48000.0;
constexpr double kWetToneCeiling = 0.44 * kRate;

class ZdfSvfAt48k : public ::testing::Test {
protected:
    void SetUp() override { filter.prepare(kRate, kWetToneCeiling); }
    double measuredDb(double morph, double hz) {
        filter.reset();
        return sineGainDb([&](double x) { return filter.process(x, morph); }, kRate, hz);
    }
    ZdfSvf filter;
};

struct ResponseCase {
    double morph;
    double hz;
    double expectedDb;
    double toleranceDb;
};

TEST_F(ZdfSvfAt48k, ButterworthResponsesAroundTheCutoff) {
    // Resonance 0 at 1 kHz: 12 dB per octave skirts (steeper towards Nyquist),
    // -3 dB at the cutoff for low- and high-pass; the band-pass peaks at
    // 1/sqrt(2) there.
    filter.setCutoffResonance(1000.0, 0.0);
    const ResponseCase cases[] = {
        {0.0, 100.0, 0.0, 0.05},   {0.0, 1000.0, -3.01, 0.05}, {0.0, 10000.0, -42.7, 0.3},
        {0.5, 100.0, -20.0, 0.1},  {0.5, 1000.0, -3.01, 0.05}, {0.5, 10000.0, -21.4, 0.2},
        {1.0, 100.0, -40.0, 0.3},  {1.0, 1000.0, -3.01, 0.05}, {1.0, 10000.0, 0.0, 0.05},
    };
    for (const ResponseCase& c : cases) {
        const double measured = measuredDb(c.morph, c.hz);
        EXPECT_NEAR(measured, c.expectedDb, c.toleranceDb) << "morph " << c.morph << " at " << c.hz << " Hz";
        EXPECT_NEAR(measured, toDb(filter.magnitudeAt(c.hz, c.morph)), 0.05) << "morph " << c.morph << " at " << c.hz;
    }
}

TEST_F(ZdfSvfAt48k, ResonanceRaisesThePeakAtTheCutoff) {
    filter.setCutoffResonance(2000.0, 0.9);
    const double peak = measuredDb(0.0, 2000.0);
    EXPECT_GT(peak, 6.0);
    EXPECT_NEAR(peak, toDb(filter.magnitudeAt(2000.0, 0.0)), 0.1);
    EXPECT_LT(measuredDb(0.0, 8000.0), -15.0);
}

struct CeilingCase {
    double rate;
    double ceiling;
    double requestedHz;
    double effectiveHz;
};

TEST(ZdfSvfCutoff, RequestsAreMappedAndClampedToTheFilterRange) {
    const CeilingCase cases[] = {
        {48000.0, 21120.0, 30000.0, 21120.0},  // wet tone ceiling
        {48000.0, 21120.0, 10.0, 25.0},        // floor
        {192000.0, 84480.0, 20000.0, 41750.0}, // opens faster above 18.5 kHz at high rates
        {192000.0, 84480.0, 18000.0, 18000.0},
        {96000.0, 42240.0, 20000.0, 20000.0},  // below 120 kHz no opening
        {96000.0, 84480.0, 30000.0, 30000.0},
    };
    for (const CeilingCase& c : cases) {
        ZdfSvf filter;
        filter.prepare(c.rate, c.ceiling);
        filter.setCutoffResonance(c.requestedHz, 0.0);
        // A Butterworth low-pass is 3 dB down exactly at its cutoff.
        EXPECT_NEAR(toDb(filter.magnitudeAt(c.effectiveHz, 0.0)), -3.0103, 1e-3)
            << c.requestedHz << " Hz at " << c.rate;
    }
}

TEST(ZdfSvfCutoff, TinyMovesKeepTheCoefficientsAndRealMovesRecompute) {
    ZdfSvf filter;
    filter.prepare(kRate, kWetToneCeiling);
    filter.setCutoffResonance(1000.0, 0.3);
    const double before = filter.magnitudeAt(1000.0, 0.0);
    filter.setCutoffResonance(1000.005, 0.3 + 5e-7);
    EXPECT_EQ(filter.magnitudeAt(1000.0, 0.0), before);
    filter.setCutoffResonance(1000.0, 0.3 + 1e-5);
    EXPECT_NE(filter.magnitudeAt(1000.0, 0.0), before);
    filter.setCutoffResonance(1010.0, 0.3 + 1e-5);
    EXPECT_NEAR(toDb(filter.magnitudeAt(1010.0, 0.0)), toDb(before), 1e-3);
}

TEST(ZdfSvfCutoff, PrepareForcesTheNextRequestToRecompute) {
    ZdfSvf filter;
    filter.prepare(kRate, kWetToneCeiling);
    filter.setCutoffResonance(1000.0, 0.0);
    filter.prepare(2.0 * kRate, 2.0 * kWetToneCeiling);
    filter.setCutoffResonance(1000.0, 0.0);
    EXPECT_NEAR(toDb(filter.magnitudeAt(1000.0, 0.0)), -3.0103, 1e-3);
}

TEST(ZdfSvfStability, SelfOscillationStaysBoundedAndKeepsRinging) {
    ZdfSvf filter;
    filter.prepare(kRate, kWetToneCeiling);
    filter.setCutoffResonance(800.0, 1.15);
    double peak = 0.0;
    double lateEnergy = 0.0;
    const int samples = static_cast<int>(kRate);
    for (int n = 0; n < samples; ++n) {
        const double y = filter.process(n == 0 ? 1.0 : 0.0, 0.0);
        ASSERT_TRUE(std::isfinite(y));
        peak = std::fmax(peak, std::fabs(y));
        if (n >= samples - 4800) lateEnergy += y * y;
    }
    EXPECT_LT(peak, 20.0);
    EXPECT_GT(std::sqrt(lateEnergy / 4800.0), 0.1);
}

TEST(ZdfSvfStability, BelowOscillationAnImpulseDiesAway) {
    ZdfSvf filter;
    filter.prepare(kRate, kWetToneCeiling);
    filter.setCutoffResonance(800.0, 1.0);
    double last = 0.0;
    for (int n = 0; n < 48000; ++n) last = filter.process(n == 0 ? 1.0 : 0.0, 0.25);
    EXPECT_LT(std::fabs(last), 1e-6);
}

TEST(ZdfSvfStability, HugeInputStaysFinite) {
    ZdfSvf filter;
    filter.prepare(kRate, kWetToneCeiling);
    filter.setCutoffResonance(5000.0, 1.12);
    for (int n = 0; n < 4800; ++n) ASSERT_TRUE(std::isfinite(filter.process(n % 2 ? 1e6 : -1e6, 0.7)));
}

TEST(ZdfSvfStereo, CopiedCoefficientsGiveTheSameFilterWithItsOwnState) {
    ZdfSvf left;
    ZdfSvf right;
    ZdfSvf reference;
    left.prepare(kRate, kWetToneCeiling);
    right.prepare(kRate, kWetToneCeiling);
    reference.prepare(kRate, kWetToneCeiling);
    left.setCutoffResonance(3000.0, 0.6);
    reference.setCutoffResonance(3000.0, 0.6);
    right.copyCoefficientsFrom(left);
    for (int n = 0; n < 64; ++n) left.process(0.3, 0.2);
    for (int n = 0; n < 256; ++n) {
        const double x = std::sin(0.05 * n);
        ASSERT_EQ(right.process(x, 0.2), reference.process(x, 0.2));
    }
}

// Two filters of their own at the oversampled rate, one bright and resonant,
// one dark, and what drives them: the first far into the saturation and then
// silent, the second softly.
std::pair<ZdfSvf, ZdfSvf> unlikeFilters() {
    std::pair<ZdfSvf, ZdfSvf> filters;
    filters.first.prepare(4.0 * kRate, 0.44 * 4.0 * kRate);
    filters.second.prepare(4.0 * kRate, 0.44 * 4.0 * kRate);
    filters.first.setCutoffResonance(6000.0, 1.15);
    filters.second.setCutoffResonance(900.0, 0.2);
    return filters;
}
double loudThenSilent(int n) { return n < 1000 ? 40.0 * std::sin(0.031 * n) : 0.0; }
double quietTone(int n) { return 0.5 * std::sin(0.007 * n + 1.0); }

// Each lane of the pair is its own filter: coefficients and states of its own,
// the result of its scalar run to the bit, in both halves of the morph and
// with states driven far into the saturation.
TEST(ZdfSvfStereo, PairRunsEachFilterAsItsScalarRun) {
    for (const double morph : {0.0, 0.35, 0.5, 0.8, 1.0}) {
        auto [a, b] = unlikeFilters();
        ZdfSvf scalarA = a;
        ZdfSvf scalarB = b;
        for (int n = 0; n < 2000; ++n) {
            const double xa = loudThenSilent(n);
            const double xb = quietTone(n);
            const __m128d y = ZdfSvf::processPair(a, b, _mm_set_pd(xb, xa), morph);
            ASSERT_EQ(_mm_cvtsd_f64(y), scalarA.process(xa, morph)) << morph << " " << n;
            ASSERT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)), scalarB.process(xb, morph)) << morph << " " << n;
        }
        EXPECT_EQ(a.s1, scalarA.s1);
        EXPECT_EQ(b.s2, scalarB.s2);
    }
}

// Runs of four samples through the four-lane form of the AVX2 build.
[[gnu::target("avx2")]] void quadRun(ZdfSvf& a, ZdfSvf& b, const __m128d (&x)[4], double morph, __m128d (&y)[4]) {
    ZdfSvfQuad lanes(a, b, morph);
    for (int k = 0; k < 4; ++k) y[k] = lanes.process(x[k]);
    lanes.storeStates(a, b);
}

// The four-lane form carries both filters' states across a run in one
// vector; each filter must still be its scalar run to the bit, with the
// states driven far into the saturation, where the lanes leave the Pade
// range and go pair by pair.
TEST(ZdfSvfStereo, FourLaneRunsGiveEachFilterItsScalarRun) {
    if (!cpuRunsFma()) GTEST_SKIP() << "the CPU does not run the AVX2 build";
    for (const double morph : {0.0, 0.35, 0.5, 0.8, 1.0}) {
        auto [a, b] = unlikeFilters();
        ZdfSvf scalarA = a;
        ZdfSvf scalarB = b;
        for (int n = 0; n < 2000; n += 4) {
            __m128d x[4];
            std::array<double, 4> xa{};
            std::array<double, 4> xb{};
            for (int k = 0; k < 4; ++k) {
                xa[k] = loudThenSilent(n + k);
                xb[k] = quietTone(n + k);
                x[k] = _mm_set_pd(xb[k], xa[k]);
            }
            __m128d y[4];
            quadRun(a, b, x, morph, y);
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(_mm_cvtsd_f64(y[k]), scalarA.process(xa[k], morph)) << morph << " " << n + k;
                ASSERT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(y[k], y[k])), scalarB.process(xb[k], morph))
                    << morph << " " << n + k;
            }
        }
        EXPECT_EQ(a.s1, scalarA.s1);
        EXPECT_EQ(a.s2, scalarA.s2);
        EXPECT_EQ(b.s1, scalarB.s1);
        EXPECT_EQ(b.s2, scalarB.s2);
    }
}

TEST(ZdfSvfInput, NonFiniteRequestsKeepTheFilterUsable) {
    ZdfSvf filter;
    filter.prepare(kRate, kWetToneCeiling);
    filter.setCutoffResonance(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
    for (int n = 0; n < 256; ++n) ASSERT_TRUE(std::isfinite(filter.process(std::sin(0.1 * n), 0.0)));
}

} // namespace
} // namespace tarvinole::dsp
