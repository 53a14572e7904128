/*
 * Checks the three parts of a pre-delay: turning milliseconds or a tempo-synced note into a length
 * in samples, reading a ring buffer at a fractional delay, and fading between two lengths. Delays
 * count back from the slot just written, so a sample is written before it is read. The last test
 * joins ring and fade: write, read at both lengths, mix by weightB, then advance the fade.
 */
#include "dsp/pre_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With sync 0 the length comes from ms; the nonzero values used here select a note length, and
// then bpm decides.
struct LengthCase {
    double ms;
    int32_t sync;
    double bpm;
    double rate;
    double expectedSamples;
};

TEST(PreDelayLength, ManualAndTempoSyncedLengths) {
    // Worked row: at 120 bpm a quarter lasts 500 ms, an eighth 250 ms and a dotted eighth 375 ms,
    // and 0.375 * 48000 = 18000 samples. In the limit row a quarter at 30 bpm lasts 2 s, or 768000
    // samples at 384 kHz, and is cut to 262140.
    const LengthCase cases[] = {
        {0.0, 8, 20.0, 48000.0, 48000.0},     // "1/4" at 20 bpm is taken at 30 bpm: 1000 ms
        {0.0, 7, 120.0, 48000.0, 18000.0},    // "1/8D" at 120 bpm: 375 ms
        {0.0, 3, 120.0, 48000.0, 4000.0},     // "1/16T": 83.3 ms
        {0.0, 1, 120.0, 44100.0, 1378.125},   // "1/64": 31.25 ms
        {0.0, 12, 120.0, 48000.0, 24000.0},   // beyond the table: "1/4"
        {0.0, 8, 400.0, 48000.0, 9600.0},     // tempo capped at 300 bpm
        {0.0, 8, 30.0, 384000.0, 262140.0},   // the ring's limit
        {120.0, 5, 120.0, 48000.0, 8000.0},   // sync wins over the manual time
        {50.0, 0, 120.0, 48000.0, 2400.0},
        {250.0, 0, 90.0, 8000.0, 2000.0},
        {-5.0, 0, 120.0, 48000.0, 0.0},
        {kNaN, 0, 120.0, 48000.0, 0.0},
        {0.0, 6, kNaN, 48000.0, 12000.0},      // unknown tempo: 120 bpm
    };
    for (const LengthCase& c : cases)
        EXPECT_NEAR(preDelayLengthSamples(c.ms, c.sync, c.bpm, c.rate), c.expectedSamples, 1e-6)
            << c.ms << " ms, sync " << c.sync << ", " << c.bpm << " bpm";
}

// Each test gets its own zero-filled ring with the write position at slot 0. Wrapping by a mask
// requires the ring size to be a power of two.
class PreDelayRing : public ::testing::Test {
protected:
    PreDelayRing() : ring(kPreDelayRingSize, 0.0f) {}
    // Writes a sample the way the engine does and returns the slot written.
    uint32_t write(float x) {
        const uint32_t slot = writeIndex;
        ring[slot] = x;
        writeIndex = (writeIndex + 1) & kPreDelayRingMask;
        return slot;
    }
    std::vector<float> ring;
    uint32_t writeIndex = 0;
};

TEST_F(PreDelayRing, FractionalReadBlendsTheTwoOlderSamples) {
    write(4.0f);
    write(2.0f);
    const uint32_t slot = write(1.0f);
    // A delay of 1.25 lies between the sample one back (2.0) and the one two back (4.0), nearer
    // the first: 0.75 * 2.0 + 0.25 * 4.0 = 2.5.
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 1.25, 1.0), 0.75 * 2.0 + 0.25 * 4.0);
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 1.0, 1.0), 2.0);
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 0.75, 1.0), 1.0 + 0.75 * (2.0 - 1.0));
}

TEST_F(PreDelayRing, ShortDelaysAndMissingRingsPassTheInput) {
    // The ring holds 0.25 while the input argument is 0.3, so the result shows which of the two
    // was returned.
    const uint32_t slot = write(0.25f);
    EXPECT_EQ(readPreDelayRing(ring.data(), slot, 0.5, 0.3), 0.3);
    EXPECT_EQ(readPreDelayRing(ring.data(), slot, kNaN, 0.3), 0.3);
    EXPECT_EQ(readPreDelayRing(nullptr, slot, 100.0, 0.3), 0.3);
}

TEST_F(PreDelayRing, ReadsWrapAroundTheRingAndStopAtItsLimit) {
    ring[kPreDelayRingSize - 2] = 7.0f;
    ring[kPreDelayRingSize - 1] = 3.0f;
    ring[kPreDelayRingSize - 262140] = 5.0f;
    const uint32_t slot = write(1.0f);  // slot 0
    // From slot 0, a delay of 1.5 blends the last two slots of the ring: 0.5 * 3.0 + 0.5 * 7.0 =
    // 5.0. The huge delay is held at 262140 and lands on the slot set to 5.0 above.
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 1.5, 1.0), 5.0);
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 1e9, 1.0), 5.0);
}

// A cleared ring keeps its old contents; only the slots written since read
// back, the older ones as silence, also where one tap of a fractional read
// falls on each side.
TEST_F(PreDelayRing, SlotsOlderThanTheWrittenOnesReadAsSilence) {
    for (int i = 0; i < 8; ++i) write(7.0f);
    write(4.0f);
    write(2.0f);
    const uint32_t slot = write(1.0f);
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 1.25, 1.0, 3), 0.75 * 2.0 + 0.25 * 4.0);
    // The final argument says that three slots are valid. Two back is 4.0, three back is an old
    // 7.0 that counts as 0, so the blend gives 2.0. Without that argument the old contents are
    // returned, as the last check shows.
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 2.5, 1.0, 3), 0.5 * 4.0);
    EXPECT_EQ(readPreDelayRing(ring.data(), slot, 6.0, 1.0, 3), 0.0);
    EXPECT_DOUBLE_EQ(readPreDelayRing(ring.data(), slot, 6.0, 1.0), 7.0);
}

TEST(PreDelayCrossfade, SmallChangesTakeEffectAtOnce) {
    PreDelayCrossfade fade;
    fade.prepare(48000.0);
    fade.jump(1000.0);
    // A change of 24 samples is applied at once, while the next test shows that 25 starts a glide.
    fade.retarget(1024.0);
    EXPECT_TRUE(fade.settled());
    EXPECT_EQ(fade.delayA, 1024.0);
}

TEST(PreDelayCrossfade, LargeChangesGlideOverTwentyMilliseconds) {
    PreDelayCrossfade fade;
    fade.prepare(48000.0);
    fade.jump(1000.0);
    fade.retarget(1025.0);
    ASSERT_FALSE(fade.settled());
    EXPECT_EQ(fade.delayA, 1000.0);
    EXPECT_EQ(fade.delayB, 1025.0);
    fade.retarget(5000.0);  // ignored while the fade runs
    EXPECT_EQ(fade.delayB, 1025.0);
    int samples = 0;
    double previousWeight = fade.weightB();
    EXPECT_EQ(previousWeight, 0.0);
    while (!fade.advance()) {
        ++samples;
        ASSERT_GE(fade.weightB(), previousWeight);
        previousWeight = fade.weightB();
    }
    // The advance that returns true ends the loop uncounted, hence the + 1; 0.020 * 48000 = 960.
    // On that step delayA takes over the target length.
    EXPECT_EQ(samples + 1, 960);
    EXPECT_EQ(fade.delayA, 1025.0);
    EXPECT_EQ(fade.weightB(), 1.0);
}

TEST(PreDelayCrossfade, ShortestGlideIsSixtyFourSamples) {
    PreDelayCrossfade fade;
    // At 1000 Hz twenty milliseconds would be only 20 samples, so the minimum length decides. The
    // count starts at 1 to include the final advance.
    fade.prepare(1000.0);
    fade.jump(0.0);
    fade.retarget(100.0);
    int samples = 1;
    while (!fade.advance()) ++samples;
    EXPECT_EQ(samples, 64);
}

TEST(PreDelayCrossfade, FinishedGlideContinuesOnlyToAFarLength) {
    PreDelayCrossfade fade;
    fade.prepare(48000.0);
    fade.jump(0.0);
    fade.retarget(500.0);
    while (!fade.advance()) {}
    // Ten samples away the finished fade stays at 500; 400 samples away it starts a new glide.
    fade.continueTo(510.0);
    EXPECT_TRUE(fade.settled());
    EXPECT_EQ(fade.delayA, 500.0);
    fade.continueTo(900.0);
    EXPECT_FALSE(fade.settled());
    EXPECT_EQ(fade.delayB, 900.0);
}

TEST_F(PreDelayRing, LengthChangeThroughTheCrossfadeDoesNotClick) {
    // A 300 Hz tone through a pre-delay that jumps from 100 to 2000 samples:
    // the output never moves faster than the tone itself can.
    constexpr double kRate = 48000.0;
    PreDelayCrossfade fade;
    fade.prepare(kRate);
    fade.jump(100.0);
    double previous = 0.0;
    double largestStep = 0.0;
    for (int n = 0; n < 8000; ++n) {
        const auto x = static_cast<float>(std::sin(6.283185307179586 * 300.0 * n / kRate));
        const uint32_t slot = write(x);
        // By now the ring holds enough tone for a delay of 2000. The tone's period is 160 samples,
        // so a hard switch here would drop from about 0.71 to 0 in one step.
        if (n == 4000) fade.retarget(2000.0);
        double y;
        if (!fade.settled()) {
            const double w = fade.weightB();
            y = (1.0 - w) * readPreDelayRing(ring.data(), slot, fade.delayA, x) +
                w * readPreDelayRing(ring.data(), slot, fade.delayB, x);
            fade.advance();
        } else {
            y = readPreDelayRing(ring.data(), slot, fade.delayA, x);
        }
        // The start is left out, since there the tone enters from an empty ring.
        if (n > 2100) largestStep = std::fmax(largestStep, std::fabs(y - previous));
        previous = y;
    }
    // A unit sine moves at most 2 * pi * 300 / 48000 = 0.039 per sample; the fade gets 5 % on top.
    EXPECT_LT(largestStep, 1.05 * 6.283185307179586 * 300.0 / kRate);
}

} // namespace
} // namespace tarvinole::dsp
