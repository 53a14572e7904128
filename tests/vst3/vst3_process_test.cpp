// The block call: sample-accurate parameter points, program changes, bus
// shapes and the latency-aligned bypass, at both sample widths.

#include "tests/vst3/vst3_plugin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace tarvinole::plugin::vst3::test {
namespace {

constexpr double kRate = 48000.0;
constexpr ParamID kZeroLatency = 13;
constexpr ParamID kBypass = 14;
constexpr ParamID kTrim = 29;

// Renders `frames` of the programme signal from sample `at` on.
template <typename Sample>
Block<Sample> render(Plugin& plugin, int64 at, int32 frames, IParameterChanges* changes = nullptr,
                     int32 inChannels = 2, int32 outChannels = 2)
{
    Block<Sample> block(inChannels, outChannels, frames);
    block.fill(at);
    block.data.inputParameterChanges = changes;
    EXPECT_EQ(plugin.processor->process(block.data), kResultOk);
    return block;
}

// Output samples [from, to) of channel c are equal in a and b (b's index
// shifted by `shift`).
template <typename Sample>
void expectSameRange(const Block<Sample>& a, const Block<Sample>& b, std::size_t from, std::size_t to,
                     std::ptrdiff_t shift = 0)
{
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = from; i < to; ++i)
            ASSERT_EQ(a.out[c][i], b.out[c][static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + shift)])
                << "channel " << c << ", sample " << i;
}

template <typename Sample>
bool differsIn(const Block<Sample>& a, const Block<Sample>& b, std::size_t from, std::size_t to)
{
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = from; i < to; ++i)
            if (a.out[c][i] != b.out[c][i])
                return true;
    return false;
}

// This plug-in, a twin that gets the same change as a block boundary, and a
// third that gets no change at all; all three start alike.
template <typename Sample>
class ProcessTest : public PluginTest {
protected:
    static constexpr int32 kSampleSize = sizeof(Sample) == 8 ? kSample64 : kSample32;

    void SetUp() override
    {
        PluginTest::SetUp();
        ASSERT_TRUE(twin.create(module.factory()));
        ASSERT_TRUE(unchanged.create(module.factory()));
        for (Plugin* plugin : {static_cast<Plugin*>(this), &twin, &unchanged})
            plugin->start(kRate, kSampleSize);
    }

    void TearDown() override
    {
        EXPECT_EQ(twin.destroy(), 0u);
        EXPECT_EQ(unchanged.destroy(), 0u);
        PluginTest::TearDown();
    }

    // Points inside a 512-sample block must sound exactly like host block
    // boundaries at their offsets, and change nothing before the first.
    void expectPointsTakeEffectAtTheirOffsets(ParamID id, const std::vector<std::pair<int32, ParamValue>>& points)
    {
        for (Plugin* plugin : {static_cast<Plugin*>(this), &twin, &unchanged})
            render<Sample>(*plugin, 0, 512);

        ParameterChanges inside;
        for (const auto& [offset, value] : points)
            inside.queue(id).add(offset, value);
        const Block<Sample> split = render<Sample>(*this, 512, 512, &inside);
        const Block<Sample> reference = render<Sample>(unchanged, 512, 512);

        // The twin hears each point as the start of a host block of its own.
        int32 from = 0;
        for (std::size_t k = 0; k <= points.size(); ++k) {
            const int32 to = k < points.size() ? points[k].first : 512;
            if (to > from) {
                ParameterChanges atStart;
                if (k > 0)
                    atStart.queue(id).add(0, points[k - 1].second);
                const Block<Sample> piece = render<Sample>(twin, 512 + from, to - from, k > 0 ? &atStart : nullptr);
                SCOPED_TRACE(testing::Message() << "segment [" << from << ", " << to << ")");
                expectSameRange(split, piece, static_cast<std::size_t>(from), static_cast<std::size_t>(to), -from);
            }
            from = to;
        }
        const auto first = static_cast<std::size_t>(points.front().first);
        expectSameRange(split, reference, 0, first);
        EXPECT_TRUE(differsIn(split, reference, first, 512)) << "the change had no audible effect";
    }

    Plugin twin;
    Plugin unchanged;
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ProcessTest, SampleTypes);

TYPED_TEST(ProcessTest, ParameterPointSplitsTheBlockAtItsOffset)
{
    this->expectPointsTakeEffectAtTheirOffsets(kTrim, {{256, 0.9}});
}

TYPED_TEST(ProcessTest, SeveralPointsOfOneQueueEachStartASegment)
{
    this->expectPointsTakeEffectAtTheirOffsets(kTrim, {{0, 0.2}, {100, 0.5}, {300, 0.9}});
}

TYPED_TEST(ProcessTest, ProgramPointSwitchesTheSoundAtItsOffset)
{
    this->expectPointsTakeEffectAtTheirOffsets(kProgramParam, {{256, 3.0 / 71}});
    EXPECT_DOUBLE_EQ(this->controller->getParamNormalized(kProgramParam), 3.0 / 71);
}

TYPED_TEST(ProcessTest, PointsBeyondTheBlockAndBeyondThe32ndQueueApplyAfterTheAudio)
{
    ParameterChanges late;
    late.queue(kTrim).add(600, 0.9);
    ParameterChanges crowded;
    for (ParamID id = 2000; id < 2035; ++id)
        crowded.queue(id).add(0, 0.5);
    crowded.queue(kTrim).add(100, 0.9);  // queue 35
    for (ParamID id = 3000; id < 3004; ++id)
        crowded.queue(id).add(0, 0.5);
    ASSERT_EQ(crowded.getParameterCount(), 40);

    const Block<TypeParam> afterBlock = render<TypeParam>(*this, 0, 512, &late);
    const Block<TypeParam> afterQueues = render<TypeParam>(this->twin, 0, 512, &crowded);
    const Block<TypeParam> reference = render<TypeParam>(this->unchanged, 0, 512);
    expectSameRange(afterBlock, reference, 0, 512);
    expectSameRange(afterQueues, reference, 0, 512);
    EXPECT_NEAR(this->controller->getParamNormalized(kTrim), 0.9, 1e-12);
    EXPECT_NEAR(this->twin.controller->getParamNormalized(kTrim), 0.9, 1e-12);
}

TYPED_TEST(ProcessTest, MonoInputFeedsBothSidesAndExtraOutputsAreZeroed)
{
    SpeakerArrangement mono = kMono, stereo = kStereo;
    this->processor->setProcessing(0);
    this->component->setActive(0);
    ASSERT_EQ(this->processor->setBusArrangements(&mono, 1, &stereo, 1), kResultOk);
    this->component->setActive(1);
    this->processor->setProcessing(1);

    Block<TypeParam> monoIn(1, 2, 512);
    monoIn.fill(0);
    ASSERT_EQ(this->processor->process(monoIn.data), kResultOk);

    // The same signal on both channels of a four-channel output bus.
    Block<TypeParam> wide(2, 4, 512);
    wide.fill(0);
    wide.in[1] = wide.in[0];
    ASSERT_EQ(this->twin.processor->process(wide.data), kResultOk);

    expectSameRange(monoIn, wide, 0, 512);
    for (std::size_t c = 2; c < 4; ++c)
        for (TypeParam v : wide.out[c])
            ASSERT_EQ(v, TypeParam(0));
}

// Many hosts hand the same buffers in and out.
TYPED_TEST(ProcessTest, InPlaceBuffersSoundLikeSeparateOnes)
{
    for (int64 at = 0; at < 8192; at += 4096) {
        Block<TypeParam> inPlace(2, 2, 4096);
        inPlace.fill(at);
        inPlace.out = inPlace.in;
        for (std::size_t c = 0; c < 2; ++c)
            inPlace.inPointers[c] = inPlace.outPointers[c] = inPlace.out[c].data();
        ASSERT_EQ(this->processor->process(inPlace.data), kResultOk);
        const Block<TypeParam> separate = render<TypeParam>(this->twin, at, 4096);
        expectSameRange(inPlace, separate, 0, 4096);
    }
}

// With Master Bypass settled on, the output is the input delayed by the
// reported latency, bit for bit.
TYPED_TEST(ProcessTest, SettledBypassIsTheLatencyAlignedInput)
{
    const auto latency = static_cast<int64>(this->processor->getLatencySamples());
    ASSERT_EQ(latency, 114);
    ParameterChanges bypassOn;
    bypassOn.queue(kBypass).add(0, 1.0);
    constexpr int32 kFrames = 512;
    int64 at = 0;
    render<TypeParam>(*this, at, kFrames, &bypassOn);
    for (at = kFrames; at < static_cast<int64>(kRate / 2); at += kFrames)
        render<TypeParam>(*this, at, kFrames);
    const Block<TypeParam> settled = render<TypeParam>(*this, at, kFrames);
    for (std::size_t c = 0; c < 2; ++c)
        for (int64 i = 0; i < kFrames; ++i)
            ASSERT_EQ(settled.out[c][static_cast<std::size_t>(i)],
                      static_cast<TypeParam>(signalAt(static_cast<int>(c), at + i - latency)))
                << "channel " << c << ", sample " << i;
}

TEST_F(PluginTest, BlockWithoutSamplesAppliesOnlyEachQueuesLastPoint)
{
    start(kRate, kSample32);
    ParameterChanges changes;
    changes.queue(kTrim).add(0, 0.2);
    changes.queue(kTrim).add(10, 0.7);
    Block<float> block(2, 2, 0);
    block.data.inputParameterChanges = &changes;
    ASSERT_EQ(processor->process(block.data), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(kTrim), 0.7, 1e-12);
}

TEST_F(PluginTest, InactiveOutputBusLeavesTheBlockAndItsChangesAlone)
{
    start(kRate, kSample32);
    const double before = controller->getParamNormalized(kTrim);
    ASSERT_EQ(component->activateBus(kAudio, kOutput, 0, 0), kResultOk);
    ParameterChanges changes;
    changes.queue(kTrim).add(0, 0.95);
    Block<float> block(2, 2, 256);
    block.fill(0);
    block.data.inputParameterChanges = &changes;
    ASSERT_EQ(processor->process(block.data), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kTrim), before);
    EXPECT_EQ(block.outputBus.silenceFlags, ~0ull);
    for (const auto& channel : block.out)
        for (float v : channel)
            ASSERT_EQ(v, 7.0f);
}

TEST_F(PluginTest, MissingOutputBuffersEndTheBlockQuietly)
{
    start(kRate, kSample32);
    Block<float> block(2, 2, 256);
    block.fill(0);
    block.outputBus.channelBuffers32 = nullptr;
    EXPECT_EQ(processor->process(block.data), kResultOk);
    block.data.numOutputs = 0;
    EXPECT_EQ(processor->process(block.data), kResultOk);
}

// The tempo reaches the synced pre-delay, and so the reported tail, only
// when the host marks it valid and it lies within 20..360 bpm.
TEST_F(PluginTest, HostTempoIsTakenOnlyWhenValidAndInRange)
{
    start(kRate, kSample32);
    setPlain(0, 2);
    setPlain(5, 1.0);
    setPlain(24, 8);  // one beat
    EXPECT_EQ(processor->getTailSamples(), 72000u) << "120 bpm before any host tempo";
    struct Case {
        double tempo;
        bool valid;
        uint32 tail;
    };
    const Case cases[] = {
        {240.0, true, 60000},  {19.99, true, 60000}, {360.01, true, 60000},
        {60.0, false, 60000},  {std::nan(""), true, 60000},
        {60.0, true, 96000},   {360.0, true, 57600},
    };
    for (const Case& c : cases) {
        ProcessContext context{};
        context.state = c.valid ? static_cast<uint32>(ProcessContext::kTempoValid) : 0u;
        context.sampleRate = kRate;
        context.tempo = c.tempo;
        Block<float> block(2, 2, 64);
        block.fill(0);
        block.data.processContext = &context;
        ASSERT_EQ(processor->process(block.data), kResultOk);
        EXPECT_EQ(processor->getTailSamples(), c.tail) << c.tempo << (c.valid ? " bpm" : " bpm, not valid");
    }
    setPlain(26, 1.0);
    EXPECT_EQ(processor->getTailSamples(), kInfiniteTail);
}

// One block whose automation switches Zero-Latency Live on at its start.
void automateZeroLatencyOn(IAudioProcessor& processor)
{
    ParameterChanges automation;
    automation.queue(kZeroLatency).add(0, 1.0);
    Block<float> block(2, 2, 256);
    block.fill(0);
    block.data.inputParameterChanges = &automation;
    ASSERT_EQ(processor.process(block.data), kResultOk);
}

// Host automation of Zero-Latency Live arrives on the audio thread; the host
// hears of the new latency at its next call on the UI thread.
TEST_F(PluginTest, LatencyChangesReachTheComponentHandler)
{
    start(kRate, kSample32);
    ASSERT_EQ(processor->getLatencySamples(), 114u);
    controller->setComponentHandler(&handler);

    automateZeroLatencyOn(*processor);
    EXPECT_TRUE(handler.restarts().empty()) << "no host call from the audio thread";
    controller->getParamNormalized(0);
    EXPECT_EQ(handler.restarts(), std::vector<int32>{kLatencyChanged});
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    controller->getParamNormalized(0);
    EXPECT_EQ(handler.restarts().size(), 1u) << "told once";

    ASSERT_EQ(controller->setParamNormalized(kZeroLatency, 0.0), kResultOk);
    EXPECT_EQ(handler.restarts(), (std::vector<int32>{kLatencyChanged, kLatencyChanged}));
    EXPECT_EQ(processor->getLatencySamples(), 114u);

    ASSERT_EQ(controller->setParamNormalized(2, 0.3), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(kProgramParam, 16.0 / 71), kResultOk);
    EXPECT_EQ(handler.restarts().size(), 2u) << "nothing else moves the latency";
}

// A host that makes no call at all still hears of an automated latency
// change, from the plug-in's own ticker in the UI thread's message loop.
TEST_F(PluginTest, AutomatedLatencyChangeIsToldWithoutAHostCall)
{
    start(kRate, kSample32);
    controller->setComponentHandler(&handler);
    automateZeroLatencyOn(*processor);
    EXPECT_TRUE(handler.restarts().empty());

    const DWORD deadline = GetTickCount() + 2000;
    while (handler.restarts().empty() && GetTickCount() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(5);
    }
    EXPECT_EQ(handler.restarts(), std::vector<int32>{kLatencyChanged});
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
