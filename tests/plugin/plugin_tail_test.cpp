// How long the plug-ins tell their hosts the effect keeps sounding.

#include "plugin/plugin_tail.h"

#include "plugin/plugin_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace tarvinole::plugin {
namespace {

class PluginTailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        instance = std::make_unique<TarvinolePluginInstance>();
        instance->setSampleRate(48000.0);
    }

    std::unique_ptr<TarvinolePluginInstance> instance;
};

TEST_F(PluginTailTest, FreezeRingsForeverIncludingThroughModulation)
{
    instance->setParam(kParamFreeze, 1.0);
    EXPECT_EQ(tailSamples(*instance), kInfiniteTailSamples);

    instance->setParam(kParamFreeze, 0.0);
    instance->paramMod[kParamFreeze].store(0.49);
    EXPECT_NE(tailSamples(*instance), kInfiniteTailSamples);
    instance->paramMod[kParamFreeze].store(0.5);
    EXPECT_EQ(tailSamples(*instance), kInfiniteTailSamples);
    // A broken offset falls through to the finite length.
    instance->paramMod[kParamFreeze].store(std::nan(""));
    EXPECT_NE(tailSamples(*instance), kInfiniteTailSamples);
}

TEST_F(PluginTailTest, LengthFollowsModeDecayAndPreDelay)
{
    struct Case {
        double mode, decay, preDelayMs, sync, rate;
        uint32_t samples;
    };
    const Case cases[] = {
        {0, 9.0, 200, 0, 48000, 7200},            // no tank: 0.15 s whatever the decay
        {2, 3.2, 20, 0, 48000, 154560},
        {1, 10.0, 0, 0, 384000, 3840000},
        {1, 10.0, 250, 0, 384000, 3936000},
        {2, 1.0, 0, 8, 48000, 72000},             // one beat at the default 120 bpm
        {2, 1.0, 0, 4, 44100, 49612},             // a sixteenth: 125 ms, truncated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", decay " << c.decay << ", rate " << c.rate);
        instance->setSampleRate(c.rate);
        instance->setParam(kParamRoutingMode, c.mode);
        instance->setParam(kParamDecay, c.decay);
        instance->setParam(kParamPreDelay, c.preDelayMs);
        instance->setParam(kParamPreDelaySync, c.sync);
        EXPECT_EQ(tailSamples(*instance), c.samples);
    }
}

TEST_F(PluginTailTest, SyncedPreDelayUsesTheHostTempoWithinItsLimits)
{
    instance->setParam(kParamRoutingMode, 2);
    instance->setParam(kParamDecay, 1.0);
    instance->setParam(kParamPreDelaySync, 8);
    struct Case {
        float bpm;
        uint32_t samples;
    };
    for (const Case& c : {Case{60.0f, 96000}, Case{20.0f, 96000}, Case{240.0f, 60000}, Case{360.0f, 57600}}) {
        instance->tempoMailbox.post(c.bpm);
        EXPECT_EQ(tailSamples(*instance), c.samples) << c.bpm << " bpm";
    }
}

// The host asks for the tail on its UI thread while the audio thread takes
// the tempo and automation; every value read is then one that was written.
TEST_F(PluginTailTest, TailReadOnTheUiThreadWhileTheAudioThreadWrites)
{
    instance->setParam(kParamRoutingMode, 2);
    instance->setParam(kParamDecay, 1.0);
    instance->setParam(kParamPreDelaySync, 8);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 20000; ++i) {
            instance->tempoMailbox.post(i % 2 == 0 ? 60.0f : 240.0f);
            instance->paramMod[kParamFreeze].store(i % 3 == 0 ? 0.6 : 0.0);
        }
        done = true;
    });
    while (!done) {
        const uint32_t tail = tailSamples(*instance);
        ASSERT_TRUE(tail == 96000 || tail == 60000 || tail == 72000 || tail == kInfiniteTailSamples) << tail;
    }
    audio.join();
}

} // namespace
} // namespace tarvinole::plugin
