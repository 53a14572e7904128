/*
 * Measures what the engine does to sound: decay time, spectrum, stereo width, freeze, pre-delay
 * and loudness. The helpers reduce a rendered buffer to one number, such as a T60 or a band's
 * energy, and they count time at kRate, so the engines are made at that rate too. Many tests start
 * from a fully wet setting with the tone open, change one parameter, render, and compare such
 * numbers or ask for bit-equal buffers; several add a level check so that silent output cannot
 * pass.
 */
#include "engine_test_support.h"

#include "dsp/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvinole::dsp {
namespace {

using testing::StereoBuffer;
using testing::impulse;
using testing::makeEngine;
using testing::noise;
using testing::peak;
using testing::quietSettings;
using testing::render;
using testing::rms;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// Octave band-pass (RBJ, constant peak gain) for band-limited decay readings.
std::vector<double> bandPass(const std::vector<float>& x, double centreHz) {
    const double w = 2.0 * kPi * centreHz / kRate;
    const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * 1.0 * w / std::sin(w));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = v;
    }
    return y;
}

// T60 from the Schroeder energy decay curve between -5 and -25 dB.
double measuredT60(const std::vector<double>& y) {
    // Entry i holds the energy from sample i to the end, summed backwards, which gives a curve
    // that cannot rise. The extra last entry stays 0, so the sum needs no special case.
    std::vector<double> edc(y.size() + 1, 0.0);
    for (size_t i = y.size(); i-- > 0;)
        edc[i] = edc[i + 1] + y[i] * y[i];
    const double total = edc[0];
    double t5 = -1.0, t25 = -1.0;
    for (size_t i = 0; i < y.size(); ++i) {
        // The added 1e-30 keeps the logarithm finite once no energy is left. A silent response
        // gives 0/0, whose comparisons are false, so both times stay unset.
        const double db = 10.0 * std::log10(edc[i] / total + 1e-30);
        if (t5 < 0.0 && db <= -5.0)
            t5 = i / kRate;
        if (t25 < 0.0 && db <= -25.0) {
            t25 = i / kRate;
            break;
        }
    }
    // The 20 dB between the two points are a third of 60 dB: crossings at 0.125 s and 0.625 s give
    // 1.5 s. A curve that misses either level returns 0, which fails the decay checks.
    return (t5 < 0.0 || t25 < 0.0) ? 0.0 : 3.0 * (t25 - t5);
}

// Energy of x summed over a band, by Goertzel at 25 Hz spacing.
double bandEnergy(const std::vector<float>& x, double loHz, double hiHz) {
    double sum = 0.0;
    for (double f = loHz; f <= hiHz; f += 25.0) {
        const double c = 2.0 * std::cos(2.0 * kPi * f / kRate);
        double s1 = 0.0, s2 = 0.0;
        for (float v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Power at f from the last two states of the recursion. The loop adds 121 frequencies for
        // 3 to 6 kHz but 13 for 200 to 500 Hz, so a sum grows with its band's width.
        sum += s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    return sum;
}

// With mix at 1 no dry signal reaches the output, and the tone filter stands open, so a test hears
// the wet path alone and then changes what it examines.
EngineSettings wetOnly(int32_t mode) {
    EngineSettings s = quietSettings(mode);
    s.mix = 1.0;
    s.shimmer = 0.0;
    s.driveDb = 0.0;
    s.cutoffHz = 20000.0;
    s.resonance = 0.0;
    return s;
}

TEST(EngineSound, TankTailHasTheRequestedDecay) {
    struct Case {
        int32_t mode;
        double decay;
    };
    for (const Case c : {Case{1, 1.5}, Case{1, 4.0}, Case{2, 1.5}, Case{2, 4.0}}) {
        EngineSettings s = wetOnly(c.mode);
        s.decay = c.decay;
        auto engine = makeEngine(kRate, s);
        const StereoBuffer out = render(*engine, impulse(static_cast<size_t>(kRate * (c.decay * 0.6 + 0.3)), 0.5f));
        const double t60 = measuredT60(bandPass(out.left, 500.0));
        EXPECT_NEAR(t60, c.decay, 0.2 * c.decay) << "mode " << c.mode << " decay " << c.decay;
    }
}

// A decay change while the tail rings takes effect on the running tail.
TEST(EngineSound, DecayChangeReshapesARingingTail) {
    EngineSettings s = wetOnly(2);
    s.decay = 0.8;
    auto engine = makeEngine(kRate, s);
    render(*engine, impulse(4800, 0.5f));
    s.decay = 6.0;
    engine->applySettings(s, false);
    const StereoBuffer out = render(*engine, testing::silence(static_cast<size_t>(kRate * 4.0)));
    const double t60 = measuredT60(bandPass(out.left, 500.0));
    // The tail rang at 0.8 s before the change, so a decay that applied just to new input would
    // read near 0.8 here, far outside 6 s plus or minus 20 percent.
    EXPECT_NEAR(t60, 6.0, 1.2);
}

TEST(EngineSound, PureCircuitHasNoTail) {
    auto engine = makeEngine(kRate, wetOnly(0));
    const StereoBuffer out = render(*engine, impulse(24000, 0.5f));
    // The first 400 samples include the 114 of latency at 48 kHz. This check shows that the
    // circuit did sound, without which the silence demanded next would prove nothing.
    EXPECT_GT(peak(out.left, 0, 400), 1e-3);
    EXPECT_LT(rms(out.left, 4800, 24000), 1e-5);
}

TEST(EngineSound, PureCircuitIgnoresTankFeedback) {
    for (int32_t circuit = 0; circuit < 3; ++circuit) {
        StereoBuffer out[2];
        for (int full = 0; full < 2; ++full) {
            EngineSettings s = wetOnly(0);
            s.circuit = circuit;
            s.feedback = full ? 1.5 : 0.0;
            auto engine = makeEngine(kRate, s);
            out[full] = render(*engine, noise(4800, 0.4f));
        }
        EXPECT_EQ(out[0].left, out[1].left) << circuit;
        EXPECT_EQ(out[0].right, out[1].right) << circuit;
    }
}

// The right channel's tone filter takes the left one's coefficients only
// when they change: while the cutoff glides or is modulated every sample,
// the same signal on both inputs must still give the same two outputs.
TEST(EngineSound, BothChannelsFollowAMovingToneCutoffAlike) {
    struct Case {
        double cutoffHz;
        double resonance;
        double lfoDepth;
    };
    for (const Case c : {Case{1200.0, 0.3, 0.0}, Case{7000.0, 0.6, 0.8}, Case{400.0, 0.9, -0.6}}) {
        EngineSettings s = quietSettings(0);
        s.mix = 1.0;
        // The engine starts from the quiet settings and gets the new cutoff afterwards, so the
        // cutoff has a distance to glide over while the noise plays.
        auto engine = makeEngine(kRate, s);
        s.cutoffHz = c.cutoffHz;
        s.resonance = c.resonance;
        s.lfoDepth = c.lfoDepth;
        s.lfoTarget = 0;
        s.lfoRateHz = 9.0;
        engine->applySettings(s, false);
        StereoBuffer in = noise(9600, 0.5f);
        in.right = in.left;
        const StereoBuffer out = render(*engine, in, 128);
        EXPECT_GT(rms(out.left, 0, 9600), 1e-3) << c.cutoffHz;
        EXPECT_EQ(out.left, out.right) << c.cutoffHz;
    }
}

// Tilt of a response: energy of 3-6 kHz against 200-500 Hz, in dB.
double spectralTiltDb(const std::vector<float>& x) {
    return 10.0 * std::log10(bandEnergy(x, 3000.0, 6000.0) / bandEnergy(x, 200.0, 500.0));
}

TEST(EngineSound, ToneCutoffShapesTheWetSpectrum) {
    struct Case {
        int32_t mode;
        double resonance;  // 0.6 above 5.8 kHz selects the 2x bright tone
        double openHz;
    };
    for (const Case c : {Case{2, 0.0, 16000.0}, Case{1, 0.0, 16000.0}, Case{0, 0.0, 16000.0}, Case{2, 0.6, 9000.0}}) {
        double tilt[2];
        for (int closed = 0; closed < 2; ++closed) {
            EngineSettings s = wetOnly(c.mode);
            s.resonance = c.resonance;
            s.cutoffHz = closed ? 700.0 : c.openHz;
            auto engine = makeEngine(kRate, s);
            // The pure circuit has no tail: drive it with noise instead.
            const StereoBuffer in = c.mode == 0 ? noise(24000, 0.05f) : impulse(24000, 0.5f);
            tilt[closed] = spectralTiltDb(render(*engine, in).left);
        }
        // Both runs use the same input and bands, so the offset from their uneven number of
        // frequencies, about 9.7 dB, cancels in the difference and the effect of the cutoff
        // remains.
        EXPECT_GT(tilt[0] - tilt[1], 20.0) << "mode " << c.mode << " resonance " << c.resonance;
    }
}

TEST(EngineSound, ZeroWidthGivesAMonoWetSignal) {
    for (int32_t mode = 0; mode < 3; ++mode) {
        EngineSettings s = wetOnly(mode);
        s.width = 0.0;
        auto engine = makeEngine(kRate, s);
        const StereoBuffer out = render(*engine, noise(12000, 0.3f));
        EXPECT_GT(rms(out.left, 0, out.size()), 1e-3) << mode;
        EXPECT_EQ(out.left, out.right) << mode;
    }
}

TEST(EngineSound, WidthAboveOneWidensOnlyTheHighSide) {
    double sideShare[2][2];  // [width 1, width 1.6][low, high]
    for (int wide = 0; wide < 2; ++wide) {
        for (int high = 0; high < 2; ++high) {
            EngineSettings s = wetOnly(0);
            s.width = wide ? 1.6 : 1.0;
            auto engine = makeEngine(kRate, s);
            // Opposite-phase sines are all side signal.
            StereoBuffer in = testing::sine(24000, high ? 3000.0 : 50.0, kRate, 0.05f);
            for (float& v : in.right)
                v = -v;
            const StereoBuffer out = render(*engine, in);
            sideShare[wide][high] = rms(out.left, 12000, 24000);
        }
    }
    // Dividing by the width 1 run takes out the circuit's own gain at that frequency. At 50 Hz the
    // side must stay as it was; at 3 kHz it must grow by the full 1.6.
    EXPECT_NEAR(sideShare[1][0] / sideShare[0][0], 1.0, 0.1);
    EXPECT_NEAR(sideShare[1][1] / sideShare[0][1], 1.6, 0.1);
}

TEST(EngineSound, FreezeHoldsTheTailAndIgnoresNewInput) {
    EngineSettings s = wetOnly(2);
    s.decay = 1.0;
    StereoBuffer held[2];
    for (int feed = 0; feed < 2; ++feed) {
        auto engine = makeEngine(kRate, s);
        render(*engine, noise(9600, 0.5f));
        EngineSettings frozen = s;
        frozen.freeze = 1;
        engine->applySettings(frozen, false);
        // The gate closes within a few hundred milliseconds.
        render(*engine, testing::silence(24000));
        const StereoBuffer later = feed ? noise(96000, 0.8f, 777u) : testing::silence(96000);
        held[feed] = render(*engine, later);
    }
    const double early = rms(held[0].left, 0, 9600);
    const double late = rms(held[0].left, 86400, 96000);
    EXPECT_GT(early, 1e-3);
    // Two seconds at a one-second decay would fall by 120 dB; frozen it holds.
    EXPECT_NEAR(20.0 * std::log10(late / early), 0.0, 3.0);
    // Both engines got the same noise before the freeze, so a sample that differs can only come
    // from new input leaking into the held tail.
    EXPECT_EQ(held[0].left, held[1].left);
    EXPECT_EQ(held[0].right, held[1].right);
}

size_t onset(const std::vector<float>& x) {
    // Sound counts from 60 dB below the peak. In a silent buffer nothing exceeds the threshold of
    // 0, so its length is returned, which lies beyond the upper bound of the pre-delay test.
    const double threshold = 1e-3 * peak(x, 0, x.size());
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return i;
    return x.size();
}

// The tail starts after the pre-delay: a manual time, or a division of the
// host tempo.
TEST(EngineSound, PreDelayHoldsBackTheTail) {
    struct Case {
        double preDelayMs;
        int32_t sync;
        double tempoBpm;
        size_t delaySamples;
    };
    // 100 ms is 4800 samples. A beat at 120 BPM lasts 24000 samples, and division 6 is half of it;
    // at 200 BPM it lasts 14400, and division 8 is the whole beat.
    for (const Case c : {Case{100.0, 0, 120.0, 4800}, Case{0.0, 6, 120.0, 12000}, Case{0.0, 8, 200.0, 14400}}) {
        EngineSettings s = wetOnly(2);
        s.preDelayMs = c.preDelayMs;
        s.preDelaySync = c.sync;
        auto engine = makeEngine(kRate, s);
        engine->setTempoBpm(c.tempoBpm);
        const size_t start = onset(render(*engine, impulse(c.delaySamples + 4800, 0.5f)).left);
        EXPECT_GE(start, c.delaySamples) << c.preDelayMs << " " << c.sync;
        EXPECT_LE(start, c.delaySamples + 300) << c.preDelayMs << " " << c.sync;
    }
}

double loudnessDb(const StereoBuffer& b, size_t begin) {
    LoudnessMeter meter;
    meter.prepare(kRate);
    double sum = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        // The meter also runs over the samples before begin, so its state has settled when the
        // average starts. begin must be below b.size(), as their difference is the divisor.
        const double z = meter.process(b.left[i], b.right[i]);
        if (i >= begin)
            sum += z;
    }
    return 10.0 * std::log10(sum / static_cast<double>(b.size() - begin));
}

TEST(EngineSound, LevelMatchBringsOutputLoudnessToTheInput) {
    const StereoBuffer in = noise(static_cast<size_t>(kRate * 4), 0.1f);
    const double inputDb = loudnessDb(in, static_cast<size_t>(kRate * 3));
    double differenceDb[2];
    for (int on = 0; on < 2; ++on) {
        EngineSettings s;
        s.routingMode = 2;
        s.driveDb = 24.0;
        s.mix = 0.6;
        s.levelMatch = on ? 1 : 0;
        auto engine = makeEngine(kRate, s);
        differenceDb[on] = loudnessDb(render(*engine, in), static_cast<size_t>(kRate * 3)) - inputDb;
    }
    // Without level match the loudness must be off by more than 2 dB in either direction, or the
    // agreement within 1 dB could be reached by doing nothing.
    EXPECT_GT(std::fabs(differenceDb[0]), 2.0);
    EXPECT_NEAR(differenceDb[1], 0.0, 1.0);
}

} // namespace
} // namespace tarvinole::dsp
