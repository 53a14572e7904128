/*
 * Runs the oscillator sample by sample and checks its period, range, glides and repeatability. The
 * second argument of tick picks the shape: 0 is the sine, 1 the triangle, 2 the ramp, 3
 * sample-and-hold, and 4 the drift, which unknown numbers also get. State lives in the object, so
 * the comparisons use two objects prepared at the same rate and driven in step. tick moves on and
 * returns the value, while advance moves on and value reads it on demand.
 */
#include "dsp/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvinole::dsp {
namespace {

constexpr double kFirstSampleHoldValue = -0.16771190966659033;
constexpr double kSecondSampleHoldValue = -0.082749675745784734;

// Mean spacing of upward zero crossings of the sine shape, in samples.
double measuredPeriod(double rate, double hz, int periods) {
    Lfo lfo;
    lfo.prepare(rate);
    double previous = lfo.tick(hz, 0);
    long first = -1;
    long last = -1;
    int crossings = 0;
    // Runs until periods + 1 crossings are seen, because 4 periods lie between 5 crossings.
    // Positions are whole samples, so the span is off by less than one sample before the division.
    for (long n = 1; crossings <= periods; ++n) {
        const double y = lfo.tick(hz, 0);
        if (previous < 0.0 && y >= 0.0) {
            if (first < 0) first = n;
            last = n;
            ++crossings;
        }
        previous = y;
    }
    return static_cast<double>(last - first) / periods;
}

struct RateCase {
    double requestedHz;
    double expectedPeriod;
};

TEST(Lfo, RunsAtTheRequestedRateWithinItsLimits) {
    const RateCase cases[] = {
        {2.0, 24000.0},
        {100.0, 1920.0},     // capped at 25 Hz
        {0.001, 2400000.0},  // raised to 0.02 Hz
    };
    // The expected period is 48000 divided by the limited rate: 48000 / 25 = 1920 and 48000 / 0.02
    // = 2400000. The slowest case measures one period, since more would cost millions of extra
    // ticks.
    for (const RateCase& c : cases)
        EXPECT_NEAR(measuredPeriod(48000.0, c.requestedHz, c.requestedHz < 0.01 ? 1 : 4), c.expectedPeriod, 1.0)
            << c.requestedHz;
}

TEST(Lfo, TriangleSpansMinusOneToOneOverEachCycle) {
    Lfo lfo;
    lfo.prepare(48000.0);
    double low = 1.0;
    double high = -1.0;
    for (int n = 0; n < 48000; ++n) {
        const double y = lfo.tick(1.0, 1);
        low = std::fmin(low, y);
        high = std::fmax(high, y);
    }
    EXPECT_NEAR(low, -1.0, 1e-4);
    EXPECT_NEAR(high, 1.0, 1e-4);
    EXPECT_NEAR(lfo.tick(1.0, 1), -1.0, 1e-3);  // back at phase 0 after one cycle
}

TEST(Lfo, SampleAndHoldStartsFromTheSeedAndDrawsAtEachWrap) {
    Lfo lfo;
    lfo.prepare(48000.0);
    // Exact equality holds from the very first tick, so the seed value must be there at once and
    // not be glided to from zero.
    for (int n = 0; n < 47999; ++n) ASSERT_EQ(lfo.tick(1.0, 3), kFirstSampleHoldValue) << n;
    // With 864 samples per time constant, 4800 samples are about 5.6 of them and leave some 0.4
    // percent of the gap, inside the 1 percent allowed below.
    for (int n = 0; n < 4800; ++n) lfo.tick(1.0, 3);  // past the wrap, over 5 glide time constants
    EXPECT_NEAR(lfo.output, kSecondSampleHoldValue, 0.01 * std::fabs(kSecondSampleHoldValue - kFirstSampleHoldValue));
}

TEST(Lfo, SampleAndHoldGlidesInsteadOfJumping) {
    Lfo lfo;
    lfo.prepare(48000.0);
    double previous = lfo.tick(20.0, 3);
    double largestStep = 0.0;
    // A cycle at 20 Hz is 2400 samples, so this second of signal spans 20 cycles and as many new
    // draws.
    for (int n = 0; n < 48000; ++n) {
        const double y = lfo.tick(20.0, 3);
        largestStep = std::fmax(largestStep, std::fabs(y - previous));
        previous = y;
    }
    // 18 ms at 48 kHz: at most 2 / 864 per sample.
    EXPECT_LT(largestStep, 2.0 / 860.0);
}

TEST(Lfo, RampRisesAndFallsBackSmoothly) {
    Lfo lfo;
    lfo.prepare(48000.0);
    double previous = lfo.tick(0.5, 2);
    double low = previous;
    double high = previous;
    double largestStep = 0.0;
    // A cycle at 0.5 Hz is 96000 samples, so two cycles pass and the fall-back is included. Its
    // 3.5 ms are 168 samples, which keeps a step near 2 / 168.
    for (int n = 0; n < 192000; ++n) {
        const double y = lfo.tick(0.5, 2);
        largestStep = std::fmax(largestStep, std::fabs(y - previous));
        low = std::fmin(low, y);
        high = std::fmax(high, y);
        previous = y;
    }
    EXPECT_LT(low, -0.9);
    EXPECT_GT(high, 0.99);
    EXPECT_LT(largestStep, 2.0 / 160.0);  // the fall-back takes 3.5 ms, not one sample
}

TEST(Lfo, EveryShapeStaysWithinRange) {
    for (int32_t wave : {0, 1, 2, 3, 4, 9, -1}) {
        Lfo lfo;
        lfo.prepare(44100.0);
        for (int n = 0; n < 100000; ++n) {
            const double y = lfo.tick(7.3, wave);
            ASSERT_GE(y, -1.0) << wave;
            ASSERT_LE(y, 1.0) << wave;
        }
    }
}

TEST(Lfo, UnknownShapesDrift) {
    Lfo drift;
    Lfo other;
    drift.prepare(48000.0);
    other.prepare(48000.0);
    for (int n = 0; n < 10000; ++n) ASSERT_EQ(other.tick(3.0, 17), drift.tick(3.0, 4));
}

TEST(Lfo, RestartReplaysTheSameSequence) {
    Lfo fresh;
    Lfo reused;
    fresh.prepare(48000.0);
    reused.prepare(48000.0);
    // Switching the shape at each sample stirs the state of shapes 0 to 4, so anything restart
    // left behind would show in the replay.
    for (int n = 0; n < 30000; ++n) reused.tick(23.0, n % 5);
    reused.restart();
    EXPECT_EQ(reused.output, 0.0);
    for (int n = 0; n < 30000; ++n) ASSERT_EQ(reused.tick(23.0, n % 5), fresh.tick(23.0, n % 5)) << n;
}

TEST(Lfo, NonFiniteRateRunsAtTheSlowestRate) {
    Lfo lfo;
    Lfo slowest;
    lfo.prepare(48000.0);
    slowest.prepare(48000.0);
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(lfo.tick(std::numeric_limits<double>::quiet_NaN(), 0), slowest.tick(0.02, 0));
}

// Reading the shape only now and then gives the values of reading it every
// sample, also where the wave changes into a shape that glides from the
// last value (ramp, sample-and-hold) or out of one.
TEST(Lfo, SparseReadsMatchATickEverySample) {
    const int32_t sequences[][3] = {{0, 2, 0}, {4, 3, 1}, {1, 2, 3}, {2, 0, 4}, {3, 3, 0}, {7, 2, -1}};
    for (const auto& waves : sequences) {
        Lfo everySample;
        Lfo sparse;
        everySample.prepare(48000.0);
        sparse.prepare(48000.0);
        for (int n = 0; n < 30000; ++n) {
            const int32_t wave = waves[n / 10000];
            const double rate = 7.0 + 5.0 * std::sin(0.001 * n);
            const double expected = everySample.tick(rate, wave);
            sparse.advance(rate, wave);
            // 97 does not divide 10000, so the shape changes fall between reads: after the change
            // at 10000 the next read comes at 10088.
            if (n % 97 == 0) {
                ASSERT_EQ(sparse.value(), expected) << waves[0] << " " << n;
            }
        }
    }
}

} // namespace
} // namespace tarvinole::dsp
