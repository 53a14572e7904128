/*
 * Checks the engine as a host meets it: the latency and oversampling factor it reports for a rate,
 * its handling of null buffers and odd chunk sizes, and what remains in its buffers after a reset
 * or a mode change. A test typically makes a fresh engine from its settings, renders a signal and
 * compares the output with exact values, a bound or a second engine's output. Where leftover state
 * is the subject, order matters: sound goes in first, then reset or applySettings runs, and a
 * further render of silence shows what came through.
 */
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace tarvinole::dsp {
namespace {

using testing::StereoBuffer;
using testing::impulse;
using testing::makeEngine;
using testing::noise;
using testing::peak;
using testing::quietSettings;
using testing::render;

struct RateCase {
    double requested;
    double prepared;
    int32_t factor;
    int32_t latency;
};

// The prepared rate is held between 8 kHz and 384 kHz, and a non-number becomes 8 kHz. Rows sit on
// both sides of each switching point: 60000 Hz still gets 4x, which runs at 240 kHz, 60001 Hz gets
// 2x, and 120001 Hz runs without oversampling and so reports no latency.
TEST(EnginePrepare, RateChoosesFactorAndLatency) {
    const RateCase cases[] = {
        {500.0, 8000.0, 4, 114},
        {std::numeric_limits<double>::quiet_NaN(), 8000.0, 4, 114},
        {48000.0, 48000.0, 4, 114},
        {60000.0, 60000.0, 4, 114},
        {60001.0, 60001.0, 2, 95},
        {120000.0, 120000.0, 2, 95},
        {120001.0, 120001.0, 1, 0},
        {1e6, 384000.0, 1, 0},
    };
    auto engine = std::make_unique<Engine>(48000.0);
    for (const RateCase& c : cases) {
        engine->prepare(c.requested);
        EXPECT_EQ(engine->sampleRate(), c.prepared) << c.requested;
        EXPECT_EQ(engine->oversamplingFactor(), c.factor) << c.requested;
        EXPECT_EQ(engine->latencySamples(), c.latency) << c.requested;
    }
}

struct AlignmentCase {
    double rate;
    int32_t routingMode;
    bool zeroLatency;
    size_t expectedSample;
};

// With the mix fully dry the output is the dry path alone, which must line up
// with the wet path's oversampling delay (or carry none with Zero-Latency Live).
TEST(EngineLatency, DryImpulseLandsOnTheReportedLatency) {
    // At 192 kHz there is no oversampling, so the impulse comes out at once even without
    // zeroLatency; the last three rows reach 0 at rates that otherwise give 114 or 95 samples.
    const AlignmentCase cases[] = {
        {48000.0, 2, false, 114}, {96000.0, 2, false, 95}, {192000.0, 2, false, 0},
        {48000.0, 1, false, 114}, {48000.0, 0, false, 114}, {96000.0, 0, false, 95},
        {48000.0, 1, true, 0},    {48000.0, 2, true, 0},    {96000.0, 1, true, 0},
    };
    for (const AlignmentCase& c : cases) {
        EngineSettings s = quietSettings(c.routingMode);
        s.mix = 0.0;
        s.zeroLatency = c.zeroLatency ? 1 : 0;
        auto engine = makeEngine(c.rate, s);
        const StereoBuffer out = render(*engine, impulse(400, 0.5f));
        for (size_t i = 0; i < out.size(); ++i) {
            const float expected = i == c.expectedSample ? 0.5f : 0.0f;
            // Exact equality asks for a dry path of whole-sample delay and a gain of exactly one:
            // interpolation or a mix still gliding would change the value or spill into
            // neighbouring samples.
            ASSERT_EQ(out.left[i], expected) << "rate " << c.rate << " mode " << c.routingMode << " at " << i;
            ASSERT_EQ(out.right[i], expected) << "rate " << c.rate << " mode " << c.routingMode << " at " << i;
        }
    }
}

// Zero is the right result for silence and is excluded. A NaN gives false here, so finiteness has
// to be checked separately.
bool isDenormal(float x) { return x != 0.0f && std::fabs(x) < FLT_MIN; }

// Every supported rate band, the smallest and largest chunks, loud input:
// the output stays finite, inside the limiter's promise, and never denormal.
TEST(EngineRobustness, LoudInputStaysBoundedAtEveryRateAndChunk) {
    const double rates[] = {8000.0, 44100.0, 60000.0, 60001.0, 120001.0, 384000.0};
    const int32_t chunks[] = {1, 2048};
    for (double rate : rates) {
        for (int32_t chunk : chunks) {
            for (int32_t mode = 0; mode < 3; ++mode) {
                EngineSettings s;
                s.routingMode = mode;
                // The mode number doubles as the circuit number, so three pairings are rendered
                // for each rate and chunk size rather than all nine.
                s.circuit = mode;
                s.driveDb = 30.0;
                s.feedback = 1.5;
                s.resonance = 1.12;
                s.cutoffHz = 9000.0;
                s.trimDb = 24.0;
                s.mix = 1.0;
                auto engine = makeEngine(rate, s);
                const auto n = static_cast<size_t>(rate * 0.05);
                StereoBuffer in = noise(n, 4.0f);
                const StereoBuffer out = render(*engine, in, chunk);
                for (size_t i = 0; i < n; ++i) {
                    for (float v : {out.left[i], out.right[i]}) {
                        ASSERT_TRUE(std::isfinite(v)) << rate << " " << chunk << " mode " << mode;
                        ASSERT_LE(std::fabs(v), 1.95f) << rate << " " << chunk << " mode " << mode;
                        ASSERT_FALSE(isDenormal(v)) << rate << " " << chunk << " mode " << mode;
                    }
                }
            }
        }
    }
}

// Exact zero, rather than a small bound, means that reset must empty whatever filter or delay line
// feeds the output; one left holding noise would leave a residue.
TEST(EngineRobustness, SilenceAfterResetIsExactlyZero) {
    for (int32_t mode = 0; mode < 3; ++mode) {
        for (int32_t circuit = 0; circuit < 3; ++circuit) {
            for (uint8_t zeroLatency : {uint8_t{0}, uint8_t{1}}) {
                EngineSettings s;
                s.routingMode = mode;
                s.circuit = circuit;
                s.zeroLatency = zeroLatency;
                // 40 ms is 1920 samples, well inside the 9600 rendered after the reset, so noise
                // left in the pre-delay would have time to come out.
                s.preDelayMs = 40.0;
                auto engine = makeEngine(48000.0, s);
                render(*engine, noise(4800, 0.8f));
                engine->reset();
                const StereoBuffer out = render(*engine, testing::silence(9600));
                ASSERT_EQ(peak(out.left, 0, out.size()), 0.0) << mode << " " << circuit << " " << int(zeroLatency);
                ASSERT_EQ(peak(out.right, 0, out.size()), 0.0) << mode << " " << circuit << " " << int(zeroLatency);
            }
        }
    }
}

// A null right input stands for a mono source. It must give bit-identical output to passing the
// left pointer twice, in both output channels.
TEST(EngineRobustness, MissingRightInputProcessesLeftOnBothChannels) {
    const EngineSettings s;
    auto withMono = makeEngine(48000.0, s);
    auto withCopy = makeEngine(48000.0, s);
    const StereoBuffer in = noise(2048, 0.5f);
    StereoBuffer a(2048), b(2048);
    withMono->processChunk(in.left.data(), nullptr, a.left.data(), a.right.data(), 2048);
    withCopy->processChunk(in.left.data(), in.left.data(), b.left.data(), b.right.data(), 2048);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Three calls must return without writing: one with a null output, one of length zero and one of
// negative length, which would become a huge count if converted to an unsigned type.
TEST(EngineRobustness, MissingOutputOrEmptyChunkDoesNothing) {
    auto engine = makeEngine(48000.0, EngineSettings{});
    const StereoBuffer in = noise(64, 0.5f);
    StereoBuffer out(64);
    out.left.assign(64, 7.0f);
    engine->processChunk(in.left.data(), in.right.data(), out.left.data(), nullptr, 64);
    engine->processChunk(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 0);
    engine->processChunk(in.left.data(), in.right.data(), out.left.data(), out.right.data(), -5);
    EXPECT_EQ(out.left[0], 7.0f);
}

// The host's floating-point mode is its own: flush-to-zero holds only while
// a chunk renders.
TEST(EngineRobustness, ChunkRestoresTheCallersFloatingPointControl) {
    auto engine = makeEngine(48000.0, EngineSettings{});
    const StereoBuffer in = noise(256, 0.5f);
    StereoBuffer out(256);
    const unsigned int saved = _mm_getcsr();
    // Clears flush-to-zero (0x8000) and denormals-are-zero (0x0040) in the SSE control register,
    // so both start off whatever the process had set. An engine that turned them on and left them
    // on would then fail the comparison.
    _mm_setcsr(saved & ~0x8040u);
    const unsigned int before = _mm_getcsr();
    engine->processChunk(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 256);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(after, before);
}

// Audio that stood still while its path was unused must not come back when
// the routing mode returns: the tank and pre-delay across the pure circuit,
// channel B across the tank modes.
// The output must not depend on how the host cuts its blocks: a chunk whose
// smoothers have settled reads their targets once, and one that starts a
// glide (here with a circuit switch) steps every smoother each sample.
TEST(EngineChunking, OutputDoesNotDependOnTheChunkSize) {
    struct Case {
        int32_t mode;
        int32_t circuit;
        double rate;
        uint8_t zeroLatency;
    };
    for (const Case c : {Case{2, 0, 48000.0, 0}, Case{1, 2, 96000.0, 0}, Case{2, 1, 48000.0, 1}, Case{0, 0, 48000.0, 0}}) {
        EngineSettings s;
        s.routingMode = c.mode;
        s.circuit = c.circuit;
        s.zeroLatency = c.zeroLatency;
        s.feedback = 0.4;
        StereoBuffer out[2];
        for (int whole = 0; whole < 2; ++whole) {
            auto engine = makeEngine(c.rate, s);
            const StereoBuffer in = noise(6000, 0.6f);
            StereoBuffer first(3000);
            StereoBuffer second(3000);
            for (size_t i = 0; i < 3000; ++i) {
                first.left[i] = in.left[i];
                first.right[i] = in.right[i];
                second.left[i] = in.left[3000 + i];
                second.right[i] = in.right[3000 + i];
            }
            // Each half of 3000 samples divides evenly into 6 chunks of 500 as well as into chunks
            // of one, so the settings change falls at the same sample in both runs.
            const int32_t chunk = whole ? 500 : 1;
            const StereoBuffer a = render(*engine, first, chunk);
            EngineSettings switched = s;
            switched.circuit = (c.circuit + 1) % 3;
            switched.driveDb += 6.0;
            engine->applySettings(switched, false);
            const StereoBuffer b = render(*engine, second, chunk);
            out[whole].left = a.left;
            out[whole].left.insert(out[whole].left.end(), b.left.begin(), b.left.end());
            out[whole].right = a.right;
            out[whole].right.insert(out[whole].right.end(), b.right.begin(), b.right.end());
        }
        EXPECT_EQ(out[0].left, out[1].left) << c.mode << "/" << c.circuit;
        EXPECT_EQ(out[0].right, out[1].right) << c.mode << "/" << c.circuit;
    }
}

TEST(EngineRoutingChange, ReturningToAModeReplaysNoStaleAudio) {
    struct Case {
        int32_t first;
        int32_t between;
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{0, 2}, Case{0, 1}}) {
        EngineSettings s = quietSettings(c.first);
        s.mix = 1.0;
        s.preDelayMs = 200.0;
        // An 8 second decay falls by just 7.5 dB during the second spent in the other mode, so a
        // tank left uncleared could not pass by dying away on its own.
        s.decay = 8.0;
        auto engine = makeEngine(48000.0, s);
        render(*engine, noise(4800, 0.7f));

        EngineSettings other = s;
        other.routingMode = c.between;
        engine->applySettings(other, false);
        render(*engine, testing::silence(48000));

        engine->applySettings(s, false);
        // Half a second is longer than the 200 ms pre-delay, so audio still waiting in it would
        // surface within this render.
        const StereoBuffer out = render(*engine, testing::silence(24000));
        // Skip the 10 ms declick that bridges from the last output.
        EXPECT_LT(peak(out.left, 480, out.size()), 1e-4) << c.first << " via " << c.between;
        EXPECT_LT(peak(out.right, 480, out.size()), 1e-4) << c.first << " via " << c.between;
    }
}

// The same once the pre-delay ring has gone all the way round: every slot
// then holds old audio, and a clear must still keep all of it from coming back.
TEST(EngineRoutingChange, AWrappedPreDelayReplaysNoStaleAudio) {
    EngineSettings s = quietSettings(1);
    s.mix = 1.0;
    s.preDelayMs = 200.0;
    auto engine = makeEngine(48000.0, s);
    // The noise is 4800 samples longer than the ring, so writing has passed the start again when
    // the mode changes.
    render(*engine, noise(static_cast<int>(kPreDelayRingSize) + 4800, 0.7f));
    EngineSettings pure = s;
    pure.routingMode = 0;
    engine->applySettings(pure, false);
    render(*engine, testing::silence(48000));
    engine->applySettings(s, false);
    const StereoBuffer out = render(*engine, testing::silence(24000));
    EXPECT_LT(peak(out.left, 480, out.size()), 1e-4);
    EXPECT_LT(peak(out.right, 480, out.size()), 1e-4);
}

// A structural change while sound plays starts from the last output and
// fades the jump out along the declick.
TEST(EngineRoutingChange, DeclickStartsFromTheLastOutput) {
    EngineSettings s;
    s.routingMode = 2;
    s.mix = 0.7;
    auto engine = makeEngine(48000.0, s);
    // 9600 samples hold exactly 44 periods of 220 Hz, so playing the buffer a second time
    // continues the sine without a step. A jump at the seam can therefore come from the mode and
    // circuit change alone.
    const StereoBuffer in = testing::sine(9600, 220.0, 48000.0, 0.6f);
    const StereoBuffer before = render(*engine, in);
    s.routingMode = 1;
    s.circuit = 2;
    engine->applySettings(s, false);
    const StereoBuffer after = render(*engine, in);
    // The first new sample must equal the last old one within float rounding, so at that moment
    // the declick has to cover the whole difference between the two paths.
    EXPECT_FLOAT_EQ(after.left[0], before.left.back());
    EXPECT_FLOAT_EQ(after.right[0], before.right.back());
}

} // namespace
} // namespace tarvinole::dsp
