/*
 * Drives the plugin instance as a host would, through parameter writes, posted events and calls to
 * process or processDouble, and checks the audio and state that result. Much of the proof is
 * comparison: a second instance gets the input that ought to be equivalent, and both outputs must
 * match. Call order matters. Values set before setSampleRate are settled when the first block
 * runs, while a later trim or bypass change is faded in by the blocks that follow. Blocks also
 * empty the mailboxes, so a test that looks into one must do so on the right side of the process
 * call.
 */
#include "plugin/plugin_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace tarvinole::plugin {
namespace {

using Instance = TarvinolePluginInstance;

// Parameters written after this returns are moves on an instance that already has its rate. Tests
// that need a setting in force from frame 0 therefore build the instance by hand and call
// setSampleRate last.
std::unique_ptr<Instance> makeInstance(double rate = 48000.0) {
    auto instance = std::make_unique<Instance>();
    instance->setSampleRate(rate);
    return instance;
}

// The generator is seeded on each call, so the same arguments give the same samples again, and
// different seeds keep left and right distinct enough to expose swapped channels.
std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) {
        x = dist(rng);
    }
    return v;
}

struct StereoOut {
    std::vector<float> left;
    std::vector<float> right;
};

// Sends the whole input through one process call. The frame count comes from inL alone, so inR
// must be at least as long.
StereoOut runStereo(Instance& instance, const std::vector<float>& inL, const std::vector<float>& inR) {
    StereoOut out{std::vector<float>(inL.size()), std::vector<float>(inL.size())};
    instance.process(inL.data(), inR.data(), out.left.data(), out.right.data(), 2, 2,
                     static_cast<int32_t>(inL.size()));
    return out;
}

// Engine output equals the engine's own latency-aligned dry times the trim:
// no wet (mix 0), no level match, pure circuit. Makes the bypass gain readable.
void dialDryOnlyAtTrim(Instance& instance, double trimDb) {
    // Every caller runs this before setSampleRate, so the trim given here is the starting level
    // and not the target of a glide.
    instance.setParam(kParamRoutingMode, 0);
    instance.setParam(kParamMix, 0);
    instance.setParam(kParamLevelMatch, 0);
    instance.setParam(kParamEnvDepth, 0);
    instance.setParam(kParamLfoDepth, 0);
    instance.setParam(kParamTrim, trimDb);
}

TEST(InstanceSetup, ConstructionStartsAtTheFirstFactorySoundWithAFreshHistory) {
    auto instance = std::make_unique<Instance>();
    for (int32_t id = 0; id < kParamCount; ++id) {
        // The crash parameter is a trigger, so it must start at 0 whatever its table entry says; a
        // start at 1 would leave no rising edge for the first real write.
        const double expected = id == kParamCrash ? 0.0 : kParamInfos[id].defaultValue;
        EXPECT_DOUBLE_EQ(instance->param(id), expected) << kParamInfos[id].name;
    }
    EXPECT_EQ(instance->currentFactoryPreset.load(), 0);
    EXPECT_FALSE(instance->modified.load());
    EXPECT_TRUE(instance->applyPending.load()) << "the first block snaps to the sound";
    EXPECT_FALSE(instance->canUndo());
    EXPECT_FALSE(instance->canRedo());
    EXPECT_FALSE(instance->abSlotBActive.load());
    EXPECT_FALSE(instance->mixLock.load());
    EXPECT_EQ(instance->getUiScale(), 1.0f);

    // Taken before the toggle, because afterwards paramSnapshot reads the other slot.
    const ParamValues live = instance->paramSnapshot();
    instance->toggleAbSlot();
    EXPECT_EQ(instance->paramSnapshot(), live) << "slot B starts as the live sound";
}

// Shows that a caller may pass blocks of any length: the state carried from one internal chunk to
// the next must be the same as between separate calls. The comparison is exact, so a single sample
// of drift at a border fails.
TEST(InstanceBlockEntry, LongBlockEqualsTheSameAudioInChunkSizedBlocks) {
    const auto inL = noise(5000, 1);
    const auto inR = noise(5000, 2);
    auto whole = makeInstance();
    auto pieces = makeInstance();
    const StereoOut expected = runStereo(*whole, inL, inR);

    StereoOut got{std::vector<float>(5000), std::vector<float>(5000)};
    int32_t offset = 0;
    // The sizes add up to 5000: two full chunks and a remainder of 904, which covers the short
    // last chunk as well.
    for (int32_t size : {2048, 2048, 904}) {
        pieces->process(inL.data() + offset, inR.data() + offset, got.left.data() + offset,
                        got.right.data() + offset, 2, 2, size);
        offset += size;
    }
    EXPECT_EQ(expected.left, got.left);
    EXPECT_EQ(expected.right, got.right);
}

// A block that can't be rendered must return before it touches buffers or events. If it took the
// mailboxes first, a crash posted just before an empty block would be lost without ever sounding.
TEST(InstanceBlockEntry, IgnoredBlocksWriteNothingAndTakeNoMailbox) {
    struct Case {
        const char* name;
        int32_t numOutputs;
        int32_t numFrames;
        bool leftMissing;
    };
    const Case cases[] = {
        {"no frames", 2, 0, false},
        {"negative frames", 2, -5, false},
        {"no outputs", 0, 64, false},
        {"no left output", 2, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = makeInstance();
        // Leaves one event waiting, so that the check at the end can tell whether the block
        // consumed it.
        instance->setParam(kParamCrash, 1);
        std::vector<float> in(64, 0.25f);
        // 7.0 is a marker: writing silence, processed audio or a copy of the 0.25 input would
        // change it.
        std::vector<float> outL(64, 7.0f);
        std::vector<float> outR(64, 7.0f);
        instance->process(in.data(), in.data(), c.leftMissing ? nullptr : outL.data(), outR.data(), 2,
                          c.numOutputs, c.numFrames);
        EXPECT_EQ(outL, std::vector<float>(64, 7.0f));
        EXPECT_EQ(outR, std::vector<float>(64, 7.0f));
        EXPECT_TRUE(instance->crashMailbox.isPending());
    }
}

// Each row pairs an awkward call with the plain stereo input it has to be equal to. Two fresh
// instances render both, so the rule for missing or broken input is checked on the full output and
// not on an internal buffer.
TEST(InstanceBlockEntry, MissingAndBrokenInputsReadAsTheirSanitisedForm) {
    constexpr size_t kFrames = 1500;
    const auto baseL = noise(kFrames, 3);
    const auto baseR = noise(kFrames, 4);
    const std::vector<float> silence(kFrames, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    std::vector<float> brokenL = baseL;
    std::vector<float> brokenR = baseR;
    std::vector<float> repairedL = baseL;
    std::vector<float> repairedR = baseR;
    // The broken frames lie near the start, in the middle and on the very last frame, and the
    // right channel gets both signs of infinity. Only those frames become 0 in the repaired copy;
    // their neighbours must keep their values.
    for (size_t i : {size_t{10}, size_t{700}, size_t{1499}}) {
        brokenL[i] = nan;
        brokenR[i] = (i == 700) ? -inf : inf;
        repairedL[i] = 0.0f;
        repairedR[i] = 0.0f;
    }

    struct Case {
        const char* name;
        const float* inL;
        const float* inR;
        int32_t numInputs;
        const std::vector<float>* equivalentL;
        const std::vector<float>* equivalentR;
    };
    // The fallback is not symmetric. A missing right channel copies the left, whether the pointer
    // is null or the channel count is 1, but a missing left channel is silence and isn't filled
    // from the right. With a count of 0 even valid pointers are ignored.
    const Case cases[] = {
        {"no input channels", baseL.data(), baseR.data(), 0, &silence, &silence},
        {"one input channel feeds both", baseL.data(), baseR.data(), 1, &baseL, &baseL},
        {"missing right input feeds the left", baseL.data(), nullptr, 2, &baseL, &baseL},
        {"missing left input is silence", nullptr, baseR.data(), 2, &silence, &baseR},
        {"NaN and infinities become zero", brokenL.data(), brokenR.data(), 2, &repairedL, &repairedR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = makeInstance();
        auto reference = makeInstance();
        StereoOut got{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        instance->process(c.inL, c.inR, got.left.data(), got.right.data(), c.numInputs, 2,
                          static_cast<int32_t>(kFrames));
        const StereoOut expected = runStereo(*reference, *c.equivalentL, *c.equivalentR);
        EXPECT_EQ(expected.left, got.left);
        EXPECT_EQ(expected.right, got.right);
        // Equal infinities on both sides would pass the comparisons above, so finiteness needs its
        // own check.
        for (float x : got.left) {
            ASSERT_TRUE(std::isfinite(x));
        }
    }
}

// When there is just one place to write, both channels are folded into it as (left + right) / 2.
// For example, 0.2 on the left and 0.4 on the right come out as 0.3.
TEST(InstanceBlockEntry, MonoOutputsReceiveTheChannelAverage) {
    constexpr size_t kFrames = 1000;
    const auto inL = noise(kFrames, 5);
    const auto inR = noise(kFrames, 6);
    auto reference = makeInstance();
    const StereoOut stereo = runStereo(*reference, inL, inR);

    enum class Right { Separate, Missing, SameAsLeft };
    struct Case {
        const char* name;
        int32_t numOutputs;
        Right right;
    };
    const Case cases[] = {
        {"one output channel", 1, Right::Separate},
        {"missing right output", 2, Right::Missing},
        {"right output is the left buffer", 2, Right::SameAsLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = makeInstance();
        std::vector<float> outL(kFrames);
        std::vector<float> outR(kFrames, 3.0f);
        // Passing the same buffer twice has to count as mono: written as stereo, the right channel
        // would overwrite the left and half of the signal would vanish.
        float* right = c.right == Right::Separate ? outR.data()
                       : c.right == Right::Missing ? nullptr
                                                   : outL.data();
        instance->process(inL.data(), inR.data(), outL.data(), right, 2, c.numOutputs,
                          static_cast<int32_t>(kFrames));
        for (size_t i = 0; i < kFrames; ++i) {
            // The sum is taken first and then halved, all in float, because the comparison is
            // exact and another order of operations could round differently.
            ASSERT_EQ(outL[i], (stereo.left[i] + stereo.right[i]) * 0.5f) << "frame " << i;
        }
        // The marker must survive in all three rows. It matters most in the first, where a valid
        // right pointer is passed but the channel count says 1.
        EXPECT_EQ(outR, std::vector<float>(kFrames, 3.0f));
    }
}

// One row for SettledBypass. The delay is in samples at the given rate and is written out as a
// number, so a change of the engine's latency shows up here and not only as shifted audio.
struct BypassCase {
    double rate;
    int32_t routingMode;
    bool zeroLatency;
    int32_t expectedDelay;
};

// Holds no state; it exists to hand the BypassCase rows to TEST_P.
class SettledBypass : public ::testing::TestWithParam<BypassCase> {};

TEST_P(SettledBypass, OutputIsTheInputDelayedByTheReportedLatency) {
    const BypassCase c = GetParam();
    auto instance = std::make_unique<Instance>();
    // All parameters are in place before setSampleRate, so bypass is fully on from frame 0 and no
    // fade mixes engine output into the comparison.
    instance->setParam(kParamRoutingMode, c.routingMode);
    instance->setParam(kParamZeroLatency, c.zeroLatency ? 1 : 0);
    instance->setParam(kParamBypass, 1);
    instance->setSampleRate(c.rate);
    // With zeroLatency on, the delay is taken as 0 without asking the engine, so for those rows
    // the proof lies in the sample comparison below.
    const int32_t delay = c.zeroLatency ? 0 : instance->engine.latencySamples();
    EXPECT_EQ(delay, c.expectedDelay);

    const auto inL = noise(3000, 7);
    const auto inR = noise(3000, 8);
    StereoOut out{std::vector<float>(3000), std::vector<float>(3000)};
    // Uneven blocks so that the ring crosses block and chunk borders.
    int32_t offset = 0;
    // The first block, 100 frames, is shorter than the 114-sample delay at 48 kHz, so what goes in
    // then comes out during the next call. The second, 2100 frames, is longer than one chunk of
    // 2048.
    for (int32_t size : {100, 2100, 800}) {
        instance->process(inL.data() + offset, inR.data() + offset, out.left.data() + offset,
                          out.right.data() + offset, 2, 2, size);
        offset += size;
    }
    for (int32_t i = 0; i < 3000; ++i) {
        // With a delay of 114, frames 0 to 113 are silent and frame 114 plays input frame 0.
        // Equality is exact: settled bypass may not scale or filter the signal.
        const float wantL = i >= delay ? inL[i - delay] : 0.0f;
        const float wantR = i >= delay ? inR[i - delay] : 0.0f;
        ASSERT_EQ(out.left[i], wantL) << "frame " << i;
        ASSERT_EQ(out.right[i], wantR) << "frame " << i;
    }
}

// The three 48 kHz rows without live mode share the delay of 114 across routing modes 0, 1 and 2,
// so switching the mode need not move the dry signal in time. Higher rates give a smaller delay,
// down to 0 at 192 kHz.
INSTANTIATE_TEST_SUITE_P(RatesModesAndLiveMode, SettledBypass,
                         ::testing::Values(BypassCase{48000, 2, false, 114}, BypassCase{48000, 1, false, 114},
                                           BypassCase{48000, 0, false, 114}, BypassCase{96000, 2, false, 95},
                                           BypassCase{192000, 1, false, 0}, BypassCase{48000, 2, true, 0},
                                           BypassCase{96000, 0, true, 0}));

// Reads the dry share g back from out = engine * (1 - g) + dry * g with the
// engine at a known fraction of the dry.
std::vector<double> measureBypassGain(const std::vector<float>& out, const std::vector<float>& dry, double engineShare) {
    // With e as the engine share and d as the dry sample, out = e*d*(1-g) + d*g, which solves to g
    // = (out - e*d) / (d - e*d). The dry sample must not be 0 and the share must not be 1, or the
    // divisor is 0. For d = 0.5, e = 0.063 and out = 0.26575, g is 0.5.
    std::vector<double> g(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const double d = dry[i];
        g[i] = (out[i] - engineShare * d) / (d - engineShare * d);
    }
    return g;
}

TEST(InstanceBypass, SwitchingFadesWithAnEightMillisecondTimeConstant) {
    auto instance = std::make_unique<Instance>();
    dialDryOnlyAtTrim(*instance, -24.0);
    instance->setSampleRate(48000);
    // -24 dB is a factor of about 0.063, far enough below the dry level for the share to be read
    // back with little error.
    const double engineShare = std::pow(10.0, -24.0 / 20.0);
    const int32_t tau = 384; // 8 ms at 48 kHz

    // Long enough for the ramp to settle (1e-6 of its distance) within one block.
    constexpr int32_t kFrames = 8192;
    // A constant input hides the latency: once the delay lines are full, the delayed dry signal
    // has the same value as the current input, so no alignment is needed when the gain is
    // measured.
    const std::vector<float> in(kFrames, 0.5f);
    const std::vector<float> dry(kFrames, 0.5f);
    std::vector<float> outL(kFrames);
    std::vector<float> outR(kFrames);
    // Fills the delay lines before the switch; without this block the first frames of the fade
    // would be measured against silence.
    instance->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, kFrames);

    instance->setParam(kParamBypass, 1);
    instance->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, kFrames);
    auto g = measureBypassGain(outL, dry, engineShare);
    // Index tau - 1 is the sample after tau steps. One time constant covers 1 - 1/e = 0.632 of the
    // way and two cover 0.865.
    EXPECT_NEAR(g[tau - 1], 1.0 - std::exp(-1.0), 0.01);
    EXPECT_NEAR(g[2 * tau - 1], 1.0 - std::exp(-2.0), 0.01);
    // Coming within 1e-6 takes about 13.8 time constants, or 5300 samples, so the ramp has ended
    // well before frame 8191 and the output can be compared exactly.
    EXPECT_EQ(outL[kFrames - 1], 0.5f) << "settled bypass plays the dry signal";
    EXPECT_EQ(outR, outL);

    instance->setParam(kParamBypass, 0);
    instance->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, kFrames);
    g = measureBypassGain(outL, dry, engineShare);
    // The way back follows the same curve from the other end: 1/e = 0.368 of the dry share is left
    // after one time constant.
    EXPECT_NEAR(g[tau - 1], std::exp(-1.0), 0.01);
    EXPECT_NEAR(g[kFrames - 1], 0.0, 1e-5);
}

// Makes the same move twice, from 0 dB to -24 dB, once as a parameter write and once as a newly
// applied sound. Only the way it is handed over differs, and that decides between a glide and a
// jump.
TEST(InstanceBlockEntry, DiscreteChangesSnapWhileSingleMovesGlide) {
    const std::vector<float> in(512, 0.5f);
    std::vector<float> outL(512);
    std::vector<float> outR(512);
    const float trimmed = static_cast<float>(0.5 * std::pow(10.0, -24.0 / 20.0));

    auto glide = std::make_unique<Instance>();
    dialDryOnlyAtTrim(*glide, 0.0);
    glide->setSampleRate(48000);
    // This block also uses up the applyPending flag that construction raises. Without it the trim
    // write below would still fall under that flag and would jump.
    glide->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 512);
    glide->setParam(kParamTrim, -24);
    glide->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 512);
    // 512 frames last 10.7 ms. By then the output is still above 0.1, while the target is about
    // 0.0315.
    EXPECT_GT(outL[511], 0.1f) << "a knob move glides over about 10 ms";

    auto snap = std::make_unique<Instance>();
    dialDryOnlyAtTrim(*snap, 0.0);
    snap->setSampleRate(48000);
    snap->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 512);
    // Starts from the instance's own settings and alters one field, so nothing but the trim can
    // account for the new level.
    dsp::EngineSettings quieter = snap->buildStoredSettings();
    quieter.trimDb = -24;
    snap->applySettingsToParams(quieter, false);
    // The flag asks the next block to jump to the stored values instead of gliding towards them.
    snap->applyPending.store(true);
    snap->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 512);
    // The snap arms the engine's 10 ms declick; after it the new trim holds exactly.
    EXPECT_NEAR(outL[511], trimmed, 1e-6f) << "a whole-sound change snaps";
}

// setParam is the gate for values from outside. Numbers beyond the range stop at its edge, NaN
// becomes the default, and a stepped parameter is rounded, so 1.5 is stored as 2.
TEST(InstanceParams, WritesAreClampedAndUnknownIdsIgnored) {
    auto instance = makeInstance();
    instance->setParam(kParamDrive, 50);
    EXPECT_EQ(instance->param(kParamDrive), 30.0);
    instance->setParam(kParamDrive, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(instance->param(kParamDrive), kParamInfos[kParamDrive].defaultValue);
    instance->setParam(kParamRoutingMode, 1.5);
    EXPECT_EQ(instance->param(kParamRoutingMode), 2.0);
    // Both ids lie outside the table. 0xFFFFFFFF becomes -1 when narrowed to a signed 32-bit
    // value, so checking the upper bound alone after such a cast would let it through. Reading an
    // unknown id gives 0.
    instance->setParam(30, 1);
    instance->setParam(0xFFFFFFFFu, 1);
    EXPECT_EQ(instance->param(30), 0.0);
    EXPECT_EQ(instance->param(1000), 0.0);
}

TEST(InstanceParams, ModifiedFollowsSoundChangesOnly) {
    auto instance = makeInstance();
    // Sets drive to 12 and then clears the flag, so that writing 12 again further down is a write
    // without a change.
    instance->setParam(kParamDrive, 12);
    instance->modified.store(false);

    instance->setParam(kParamBypass, 1);
    EXPECT_FALSE(instance->modified.load()) << "bypass is not part of the sound";
    instance->setParam(kParamCrash, 1);
    EXPECT_FALSE(instance->modified.load()) << "the crash trigger is not part of the sound";
    instance->setParam(kParamDrive, 12);
    EXPECT_FALSE(instance->modified.load()) << "writing the current value";

    // Crash is still at 1 from the write above. The stored settings don't carry it, so the round
    // trip must leave it at 1 and find nothing else changed.
    instance->applySettingsToParams(instance->buildStoredSettings(), true);
    EXPECT_FALSE(instance->modified.load()) << "loading the sound already dialled in";
    EXPECT_EQ(instance->param(kParamCrash), 1.0) << "loading never writes the crash trigger";

    instance->setParam(kParamDrive, 12.5);
    EXPECT_TRUE(instance->modified.load());
}

// take empties the mailbox, so each check sees just what was posted since the one before. The
// parameter works like a button: it fires when its rounded value goes from 0 to 1, and has to
// return to 0 before it can fire again.
TEST(InstanceParams, SpringCrashFiresOnRisingEdgesOnly) {
    auto instance = makeInstance();
    std::tuple<float> strength;

    instance->setParam(kParamCrash, 1);
    ASSERT_TRUE(instance->crashMailbox.take(strength));
    EXPECT_EQ(std::get<0>(strength), 1.1f);

    instance->setParam(kParamCrash, 1);
    EXPECT_FALSE(instance->crashMailbox.take(strength)) << "held high: no second crash";
    instance->setParam(kParamCrash, 0.7);
    EXPECT_FALSE(instance->crashMailbox.take(strength)) << "0.7 rounds to on: still high";

    // Letting go posts nothing itself, but it arms the trigger for the next write of 1.
    instance->setParam(kParamCrash, 0);
    EXPECT_FALSE(instance->crashMailbox.take(strength));
    instance->setParam(kParamCrash, 1);
    EXPECT_TRUE(instance->crashMailbox.take(strength));
}

// Fills every mailbox and the apply flag at once and expects a single short block to clear them
// all. An event left behind would sound one block late, or stay for good if it were overlooked.
TEST(InstanceParams, BlocksTakeEveryPendingEvent) {
    auto instance = makeInstance();
    instance->setParam(kParamCrash, 1);
    instance->setTankPositions(0.2, 0.3, 0.4, 0.5);
    instance->strikeMailbox.post(0.4f, 0.6f, 2.2f);
    instance->dragMailboxA.post(true, 0.3f, 0.7f);
    instance->dragMailboxB.post(true, 0.6f, 0.2f);
    instance->tempoMailbox.post(90.0f);
    instance->applyPending.store(true);

    std::vector<float> in(64, 0.1f);
    std::vector<float> out(64);
    instance->process(in.data(), in.data(), out.data(), nullptr, 2, 1, 64);

    EXPECT_FALSE(instance->crashMailbox.isPending());
    EXPECT_FALSE(instance->tankPositionMailbox.isPending());
    EXPECT_FALSE(instance->strikeMailbox.isPending());
    EXPECT_FALSE(instance->dragMailboxA.isPending());
    EXPECT_FALSE(instance->dragMailboxB.isPending());
    EXPECT_FALSE(instance->tempoMailbox.isPending());
    EXPECT_FALSE(instance->applyPending.load());
    // Shows that the tempo reached the engine and wasn't merely taken out of its mailbox.
    EXPECT_EQ(instance->engine.tempoBpm(), 90.0);
}

TEST(InstanceParams, OutOfRangeTemposAreIgnored) {
    struct Case {
        float bpm;
        double expected;
    };
    // 20 and 360 are themselves allowed; anything beyond them leaves the tempo at 120 instead of
    // being clamped. NaN fails every ordered comparison, so a check that asks whether the tempo is
    // too low or too high would let it pass.
    const Case cases[] = {{19.9f, 120.0}, {360.1f, 120.0}, {20.0f, 20.0}, {360.0f, 360.0},
                          {std::numeric_limits<float>::quiet_NaN(), 120.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        auto instance = makeInstance();
        instance->tempoMailbox.post(c.bpm);
        std::vector<float> in(16, 0.0f);
        std::vector<float> out(16);
        instance->process(in.data(), in.data(), out.data(), nullptr, 2, 1, 16);
        EXPECT_EQ(instance->engine.tempoBpm(), c.expected);
    }
}

TEST(InstanceSetup, SampleRatesAreSanitised) {
    struct Case {
        double rate;
        double expected;
        int32_t latency;
    };
    // Rates that aren't finite fall back to 48000, while finite ones are clamped to the range 8000
    // to 384000. Positive infinity therefore gives 48000 and not the upper limit.
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 48000, 114},
        {std::numeric_limits<double>::infinity(), 48000, 114},
        {1e6, 384000, 0},
        {500, 8000, 114},
        {96000, 96000, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto instance = std::make_unique<Instance>();
        instance->setSampleRate(c.rate);
        // The instance and its engine must hold the same cleaned rate, since time constants and
        // latency are worked out from it.
        EXPECT_EQ(instance->sampleRate, c.expected);
        EXPECT_EQ(instance->engine.sampleRate(), c.expected);
        EXPECT_EQ(instance->engine.latencySamples(), c.latency);
    }
}

TEST(InstanceSetup, UiScaleIsClampedAndSanitised) {
    struct Case {
        float in;
        float expected;
    };
    // Finite values are clamped to 0.75 to 2.0, but NaN and the infinities give 1.0, so negative
    // infinity does not end up at the lower limit.
    const Case cases[] = {{3.0f, 2.0f},   {0.1f, 0.75f}, {1.25f, 1.25f},
                          {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                          {-std::numeric_limits<float>::infinity(), 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        auto instance = std::make_unique<Instance>();
        instance->setUiScale(c.in);
        EXPECT_EQ(instance->getUiScale(), c.expected);
    }
}

// Reads the four points back from the engine's telemetry, where they lie next to each other from
// kTankPoints on. That shows what the engine holds, whereas tankPositions shows what the instance
// has stored.
std::array<float, 4> engineTankPoints(const Instance& instance) {
    dsp::MetalVisualTelemetry telemetry;
    instance.engine.readTelemetry(telemetry);
    const auto* p = telemetry.values.data() + dsp::MetalVisualTelemetry::kTankPoints;
    return {p[0], p[1], p[2], p[3]};
}

TEST(InstanceSetup, TankPositionsAreClampedAndReachTheEngineAtTheNextBlock) {
    auto instance = makeInstance();
    instance->setTankPositions(0.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.5);
    // 0 and 1 are pulled in to 0.05 and 0.95, NaN in the third place becomes 0.32, and 0.5 passes
    // unchanged.
    const std::array<float, 4> expected = {0.05f, 0.95f, 0.32f, 0.5f};
    EXPECT_EQ(instance->tankPositions(), expected);
    // The setter stores and posts the points but doesn't touch the engine; they cross over when a
    // block runs.
    EXPECT_NE(engineTankPoints(*instance), expected);

    std::vector<float> in(2048, 0.0f);
    std::vector<float> out(2048);
    instance->process(in.data(), in.data(), out.data(), nullptr, 2, 1, 2048);
    EXPECT_EQ(engineTankPoints(*instance), expected);

    instance->setTankPositions(0.4, 0.4, 0.6, 0.6);
    std::tuple<float, float, float, float> drained;
    ASSERT_TRUE(instance->tankPositionMailbox.take(drained)); // only the rate change may deliver them now
    instance->setSampleRate(44100);
    instance->process(in.data(), in.data(), out.data(), nullptr, 2, 1, 2048);
    EXPECT_EQ(engineTankPoints(*instance), (std::array<float, 4>{0.4f, 0.4f, 0.6f, 0.6f}))
        << "a rate change hands the stored points to the engine itself";
}

// The input is silent, so whatever is heard comes from the crash. The run without it must give
// exactly 0, which also rules out any noise or offset added by the engine itself.
TEST(InstanceParams, AutomatedCrashRingsTheTank) {
    for (bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "crash" : "silence");
        auto instance = std::make_unique<Instance>();
        instance->setParam(kParamRoutingMode, 1);
        instance->setSampleRate(48000);
        if (crash) {
            instance->setParam(kParamCrash, 1);
        }
        std::vector<float> in(4096, 0.0f);
        std::vector<float> outL(4096);
        std::vector<float> outR(4096);
        instance->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 4096);
        double energy = 0;
        for (float x : outL) {
            energy += double(x) * x;
        }
        if (crash) {
            EXPECT_GT(energy, 1e-3);
        } else {
            EXPECT_EQ(energy, 0.0);
        }
    }
}

TEST(InstanceSetup, ResetAndRateChangeSnapTheBypassAndClearTheDryRing) {
    for (bool useReset : {false, true}) {
        SCOPED_TRACE(useReset ? "reset" : "setSampleRate");
        auto instance = makeInstance();
        instance->setParam(kParamBypass, 1);
        const auto in = noise(600, 9);
        std::vector<float> outL(600);
        std::vector<float> outR(600);
        // 600 frames are about 1.6 time constants of the bypass fade, so the gain is still near
        // 0.79 here. That makes the expected value of exactly 1.0 below the work of the reset, and
        // it leaves old audio in the ring.
        instance->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 600);
        if (useReset) {
            instance->reset();
        } else {
            // The rate is the same as before, yet the call must still clear everything.
            instance->setSampleRate(48000);
        }
        EXPECT_EQ(instance->bypassGain, 1.0);
        EXPECT_FALSE(instance->bypassRamping);
        instance->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 600);
        // A ring that wasn't cleared would play frames 486 to 599 of the first block here.
        for (int32_t i = 0; i < 114; ++i) {
            ASSERT_EQ(outL[i], 0.0f) << "old audio left the ring, frame " << i;
        }
        EXPECT_EQ(outL[114], in[0]);
    }
}

// --- 64-bit block entry ---

std::vector<double> noiseDouble(size_t n, uint32_t seed) {
    // These samples use more digits than a float can hold, so any detour through 32 bits changes
    // them and breaks an exact comparison.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<double> v(n);
    for (double& x : v) {
        x = dist(rng);
    }
    return v;
}

// In bypass the dry signal has to stay in double all the way. The engine works on floats, so a dry
// path shared with it would fail here.
TEST(InstanceDoubleEntry, SettledBypassKeepsFullDoublePrecision) {
    auto instance = std::make_unique<Instance>();
    instance->setParam(kParamBypass, 1);
    instance->setSampleRate(96000);
    const int32_t delay = instance->engine.latencySamples();
    const auto inL = noiseDouble(2500, 10);
    const auto inR = noiseDouble(2500, 11);
    std::vector<double> outL(2500);
    std::vector<double> outR(2500);
    instance->processDouble(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, 2500);
    for (int32_t i = 0; i < 2500; ++i) {
        ASSERT_EQ(outL[i], i >= delay ? inL[i - delay] : 0.0) << "frame " << i;
        ASSERT_EQ(outR[i], i >= delay ? inR[i - delay] : 0.0) << "frame " << i;
    }
}

TEST(InstanceDoubleEntry, UnbypassedOutputIsTheEngineOutputOfTheNarrowedInput) {
    constexpr size_t kFrames = 3000;
    auto inL = noiseDouble(kFrames, 12);
    auto inR = noiseDouble(kFrames, 13);
    inL[5] = std::numeric_limits<double>::quiet_NaN();
    inR[2100] = -std::numeric_limits<double>::infinity();
    inL[2999] = 1e300; // finite, but infinite once narrowed

    std::vector<float> narrowL(kFrames);
    std::vector<float> narrowR(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        // Mirrors the entry's own rule: what would not be finite as a float becomes 0. The size is
        // checked before the cast because converting an out-of-range double to float is undefined.
        // 1e30 merely separates the 1e300 sample from noise that stays within 0.5.
        narrowL[i] = std::isfinite(inL[i]) && std::fabs(inL[i]) < 1e30 ? static_cast<float>(inL[i]) : 0.0f;
        narrowR[i] = std::isfinite(inR[i]) ? static_cast<float>(inR[i]) : 0.0f;
    }

    auto wide = makeInstance();
    auto narrow = makeInstance();
    std::vector<double> outL(kFrames);
    std::vector<double> outR(kFrames);
    wide->processDouble(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, static_cast<int32_t>(kFrames));
    const StereoOut expected = runStereo(*narrow, narrowL, narrowR);
    for (size_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(outL[i], static_cast<double>(expected.left[i])) << "frame " << i;
        ASSERT_EQ(outR[i], static_cast<double>(expected.right[i])) << "frame " << i;
    }
}

TEST(InstanceDoubleEntry, MonoOutputGetsTheAverageOnlyInTheLeftBuffer) {
    constexpr size_t kFrames = 700;
    const auto inL = noiseDouble(kFrames, 14);
    const auto inR = noiseDouble(kFrames, 15);
    for (bool bypassed : {false, true}) {
        SCOPED_TRACE(bypassed ? "bypassed" : "processed");
        auto stereo = std::make_unique<Instance>();
        auto mono = std::make_unique<Instance>();
        // Both instances are set up alike and in the same order, so the number of output channels
        // is the sole difference between them.
        for (Instance* instance : {stereo.get(), mono.get()}) {
            instance->setParam(kParamBypass, bypassed ? 1 : 0);
            instance->setSampleRate(48000);
        }
        std::vector<double> sL(kFrames);
        std::vector<double> sR(kFrames);
        stereo->processDouble(inL.data(), inR.data(), sL.data(), sR.data(), 2, 2, static_cast<int32_t>(kFrames));
        std::vector<double> mL(kFrames);
        std::vector<double> mR(kFrames, 9.0);
        mono->processDouble(inL.data(), inR.data(), mL.data(), mR.data(), 2, 1, static_cast<int32_t>(kFrames));
        for (size_t i = 0; i < kFrames; ++i) {
            // Allows for a few units in the last place, as the average may be rounded in a
            // different order than here.
            ASSERT_DOUBLE_EQ(mL[i], 0.5 * (sL[i] + sR[i])) << "frame " << i;
        }
        EXPECT_EQ(mR, std::vector<double>(kFrames, 9.0));
    }
}

TEST(InstanceDoubleEntry, BothEntriesShareTheEngineButNotTheDryRing) {
    auto instance = std::make_unique<Instance>();
    instance->setParam(kParamBypass, 1);
    instance->setSampleRate(48000);
    // 200 frames are more than the delay of 114, so the 32-bit ring holds nothing but ones at the
    // end of this block. A shared ring would play them at the start of the next call.
    const std::vector<float> onesF(200, 1.0f);
    std::vector<float> outF(200);
    instance->process(onesF.data(), onesF.data(), outF.data(), nullptr, 2, 1, 200);

    const std::vector<double> twos(200, 2.0);
    std::vector<double> outD(200);
    instance->processDouble(twos.data(), twos.data(), outD.data(), nullptr, 2, 1, 200);
    for (int32_t i = 0; i < 114; ++i) {
        ASSERT_EQ(outD[i], 0.0) << "the 64-bit ring holds nothing of the 32-bit block, frame " << i;
    }
    EXPECT_EQ(outD[114], 2.0);
}

} // namespace
} // namespace tarvinole::plugin
