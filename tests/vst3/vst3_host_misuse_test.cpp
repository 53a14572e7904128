// A host that gets things wrong: missing buffers, careless parameter queues,
// garbage state and calls out of the usual order. Nothing may crash, and the
// plug-in keeps what it can.

#include "tests/vst3/vst3_plugin_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace tarvinole::plugin::vst3::test {
namespace {

// Feeds the plug-in broken input and checks what it still does with it. Scripted queues and
// changes play a host whose parameter data is out of order, miscounted or unreadable, and damaged
// blocks take away buffers one at a time for both sample sizes. Corrupt states must leave
// parameters and host alone, and the last test calls initialize, terminate and release in unusual
// orders. Most checks work by contrast: a known value is set first, so a change or the lack of one
// can be seen afterwards.
constexpr ParamID kTrim = 29;
constexpr double kUntouchedTrim = 0.5;

// A queue that reports any point count and fails some fetches; a failed fetch
// scribbles over the caller's variables, as a careless host may.
class ScriptedQueue final : public HostObject<IParamValueQueue> {
public:
    struct Point {
        int32 offset;
        ParamValue value;
        bool fails;
    };

    // The reported count is kept apart from the points, so it may be larger than the list or
    // negative.
    ScriptedQueue(std::vector<Point> points, int32 reportedCount)
        : points_(std::move(points)), reportedCount_(reportedCount)
    {
    }

    ParamID PLUGIN_API getParameterId() override { return kTrim; }
    int32 PLUGIN_API getPointCount() override { return reportedCount_; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        // An index past the real points fails in the same way as a point marked as failing, which
        // is what a plug-in meets when it believes a count that is too high.
        if (index < 0 || index >= static_cast<int32>(points_.size()) || points_[static_cast<std::size_t>(index)].fails) {
            // Neither number is an expected result in the cases below. A plug-in that ignored the
            // return code would end with a trim of 0.999 and be caught.
            sampleOffset = -77777;
            value = 0.999;
            return kInvalidArgument;
        }
        sampleOffset = points_[static_cast<std::size_t>(index)].offset;
        value = points_[static_cast<std::size_t>(index)].value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

private:
    std::vector<Point> points_;
    int32 reportedCount_;
};

// Parameter changes whose list may hold empty entries.
class ScriptedChanges final : public HostObject<IParameterChanges> {
public:
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        // An entry inside the range can also be null, so a caller has to check the pointer for
        // valid indexes too.
        return index >= 0 && index < getParameterCount() ? queues[static_cast<std::size_t>(index)] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

    // Borrowed pointers without a reference of their own. Whoever fills the list must keep the
    // queues alive while it is in use.
    std::vector<IParamValueQueue*> queues;
};

TEST_F(PluginTest, CarelessParameterQueuesApplyWhatCanBeRead)
{
    start(48000.0, kSample32);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<ScriptedQueue::Point> points;
        int32 reportedCount;
        bool nullQueueFirst;
        double afterBlock;       // normalised trim after a 512-sample block
        double afterEmptyBlock;  // after a block of no samples: the last point only
    };
    // The last readable point in list order wins, whatever its offset: {300, 0.3} followed by
    // {100, 0.6} ends at 0.6. Offsets of -50 and 99999 count as well, although the block has 512
    // samples. With five points claimed and two given, the full block keeps 0.35, while the empty
    // block looks just at index 4, fails and leaves 0.5. A value that is not a number becomes 0.
    const Case cases[] = {
        {"points out of order", {{300, 0.3, false}, {100, 0.6, false}}, 2, false, 0.6, 0.6},
        {"before the block and far beyond it", {{-50, 0.2, false}, {99999, 0.8, false}}, 2, false, 0.8, 0.8},
        {"the last fetch fails", {{0, 0.4, false}, {10, 0.7, true}}, 2, false, 0.4, kUntouchedTrim},
        {"more points claimed than given", {{0, 0.1, false}, {20, 0.35, false}}, 5, false, 0.35, kUntouchedTrim},
        {"a negative point count", {{0, 0.1, false}}, -3, false, kUntouchedTrim, kUntouchedTrim},
        {"a value that is not a number", {{0, nan, false}}, 1, false, 0.0, 0.0},
        {"an empty entry before the queue", {{64, 0.55, false}}, 1, true, 0.55, 0.55},
    };
    for (const Case& c : cases) {
        // A block of no samples is the way a VST 3 host passes parameter changes without audio, so
        // each case runs both ways.
        for (int32 frames : {512, 0}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << frames << " samples");
            // Puts the trim back to 0.5 before each run. Otherwise the result of an earlier case
            // could pass for an untouched value.
            ASSERT_EQ(controller->setParamNormalized(kTrim, kUntouchedTrim), kResultOk);
            ScriptedQueue queue(c.points, c.reportedCount);
            ScriptedChanges changes;
            if (c.nullQueueFirst)
                changes.queues.push_back(nullptr);
            changes.queues.push_back(&queue);
            Block<float> block(2, 2, frames);
            block.fill(0);
            block.data.inputParameterChanges = &changes;
            ASSERT_EQ(processor->process(block.data), kResultOk);
            EXPECT_NEAR(controller->getParamNormalized(kTrim), frames > 0 ? c.afterBlock : c.afterEmptyBlock, 1e-12);
            // The queue lives on the stack, so a reference still held after process would outlive
            // it.
            EXPECT_EQ(queue.refs.load(), 1);
        }
    }
}

// Runs the same cases for float and double. The fixture is a dependent base class here, which is
// why its members need this-> in the test body.
template <typename Sample>
class MissingBuffersTest : public PluginTest {};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MissingBuffersTest, SampleTypes);

// Each case takes a well-formed block of two inputs and three outputs and
// breaks one thing; the plug-in writes the channels it still can.
TYPED_TEST(MissingBuffersTest, BlocksWithMissingBuffersWriteWhatTheyCan)
{
    this->start(48000.0, sizeof(TypeParam) == 8 ? kSample64 : kSample32);
    struct Case {
        const char* what;
        // Changes a well-formed block just before it is processed.
        std::function<void(Block<TypeParam>&)> damage;
        bool writesLeft, writesRight;
    };
    // Missing input never stops the output. A missing right output still lets the left one be
    // written, but a missing left output leaves both untouched. In VST 3 the 32-bit and 64-bit
    // channel arrays share one union in the bus, so clearing channelBuffers32 damages the double
    // block as well.
    const Case cases[] = {
        {"no input buses", [](auto& b) { b.data.numInputs = 0; }, true, true},
        {"no input bus array", [](auto& b) { b.data.inputs = nullptr; }, true, true},
        {"no input channel array", [](auto& b) { b.inputBus.channelBuffers32 = nullptr; }, true, true},
        {"no left input", [](auto& b) { b.inPointers[0] = nullptr; }, true, true},
        {"an input bus without channels", [](auto& b) { b.inputBus.numChannels = 0; }, true, true},
        {"no right output", [](auto& b) { b.outPointers[1] = nullptr; }, true, false},
        {"no third output", [](auto& b) { b.outPointers[2] = nullptr; }, true, true},
        {"no left output", [](auto& b) { b.outPointers[0] = nullptr; }, false, false},
        {"no output channel array", [](auto& b) { b.outputBus.channelBuffers32 = nullptr; }, false, false},
        {"an output bus without channels", [](auto& b) { b.outputBus.numChannels = 0; }, false, false},
        {"a negative sample count", [](auto& b) { b.data.numSamples = -5; }, false, false},
        {"a negative output bus count", [](auto& b) { b.data.numOutputs = -1; }, false, false},
    };
    // The value the output samples hold before processing. It lies above the limit of 4 used for
    // written audio, so a sample cannot pass as both written and unwritten.
    constexpr TypeParam kUnwritten = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block<TypeParam> block(2, 3, 512);
        block.fill(0);
        c.damage(block);
        ASSERT_EQ(this->processor->process(block.data), kResultOk);
        const bool written[] = {c.writesLeft, c.writesRight};
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // The comparison with 4 is false for a value that is not a number, so such samples
            // fail along with those that are too loud.
            for (TypeParam v : block.out[ch]) {
                if (written[ch])
                    ASSERT_TRUE(v != kUnwritten && std::abs(v) < 4) << "channel " << ch << ": " << v;
                else
                    ASSERT_EQ(v, kUnwritten) << "channel " << ch;
            }
        }
        // The third channel gets silence whenever the left one is written. It keeps its 7 if its
        // own pointer was taken away or the block was not rendered at all.
        for (TypeParam v : block.out[2])
            ASSERT_EQ(v, c.writesLeft && block.outPointers[2] != nullptr ? TypeParam(0) : kUnwritten);
    }
}

TEST_F(PluginTest, GarbageStatesAreRefusedWithoutChangeOrHostCall)
{
    start(48000.0, kSample32);
    setPlain(13, 1.0);  // a refused state must not look like a latency change either
    setPlain(2, 21.0);
    // Set after the two parameter changes, so the restarts counted at the end can come just from
    // the refused states.
    controller->setComponentHandler(&handler);

    MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    // A fixed seed and unsigned wrap-around arithmetic give the same noise in every run. The top
    // eight bits of each step become the byte.
    uint32 noise = 12345;
    std::vector<uint8> random(480);
    for (uint8& byte : random)
        byte = static_cast<uint8>((noise = noise * 1664525u + 1013904223u) >> 24);
    std::vector<uint8> damagedSound = saved.bytes;
    // One flipped bit in an otherwise valid state must be enough for a refusal.
    damagedSound[40] ^= 0x10;

    struct Case {
        const char* what;
        std::vector<uint8> bytes;
    };
    // The shortened state needs a saved state of at least 143 bytes, or the iterator would run
    // past its end.
    const Case cases[] = {
        {"480 zero bytes", std::vector<uint8>(480, 0)},
        {"480 bytes of noise", random},
        {"the first 143 bytes of a state", std::vector<uint8>(saved.bytes.begin(), saved.bytes.begin() + 143)},
        {"a state with a damaged live sound", damagedSound},
        {"one byte", std::vector<uint8>(1, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stream for each case, so that no read position is carried over from the one
        // before.
        MemoryStream stream;
        stream.bytes = c.bytes;
        EXPECT_EQ(component->setState(&stream), kResultFalse);
        // Parameter 2 was set to 21 before the state was saved, so a partly applied state would
        // show here.
        EXPECT_DOUBLE_EQ(param(2), 21.0);
        EXPECT_EQ(param(13), 1.0);
    }
    EXPECT_TRUE(handler.restarts().empty());
}

// Renders one block and tells whether the plug-in wrote sane audio into it.
bool rendersAudio(Plugin& plugin)
{
    Block<float> block(2, 2, 256);
    block.fill(0);
    if (plugin.processor->process(block.data) != kResultOk)
        return false;
    // The test is written as a negated "less than", so a sample that is not a number counts as
    // bad. So does one that still holds the block's starting value of 7.
    for (const auto& channel : block.out)
        for (float v : channel)
            if (!(std::abs(v) < 4.0f))
                return false;
    return true;
}

// A component used before initialize, initialised twice, terminated twice
// and finally released while it still holds the host's handler.
TEST(LifecycleTest, CallsOutOfTheUsualOrderStayWellDefined)
{
    // Declared first and therefore destroyed last, so the library stays loaded while the handler
    // and the plug-in go away.
    LoadedModule module;
    ASSERT_NE(module.factory(), nullptr);
    ComponentHandler handler;
    Plugin plugin;
    // With false the component is left uninitialised, which the checks before the initialize call
    // below depend on.
    ASSERT_TRUE(plugin.create(module.factory(), false));

    EXPECT_TRUE(rendersAudio(plugin)) << "processing before initialize";
    // An object that was never initialised already reports the latency it has at 48 kHz.
    EXPECT_EQ(plugin.processor->getLatencySamples(), 114u);
    MemoryStream state;
    EXPECT_EQ(plugin.component->getState(&state), kResultOk);
    ASSERT_EQ(plugin.controller->setComponentHandler(&handler), kResultOk);

    ASSERT_EQ(plugin.component->initialize(nullptr), kResultOk);
    plugin.start(96000.0, kSample32);
    ASSERT_EQ(plugin.processor->getLatencySamples(), 95u);
    // This reaches the same object through its controller face, so it is a second initialize
    // without a terminate in between.
    ASSERT_EQ(plugin.controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(plugin.processor->getLatencySamples(), 95u) << "a second initialize must keep the host's rate";

    EXPECT_EQ(plugin.controller->terminate(), kResultOk);
    // The one reference left is the handler's own. Terminating through the controller face is
    // enough to drop the plug-in's.
    EXPECT_EQ(handler.refs.load(), 1) << "terminate lets the handler go";
    // The second terminate in a row, now through the component face, must succeed as well.
    EXPECT_EQ(plugin.component->terminate(), kResultOk);
    EXPECT_TRUE(rendersAudio(plugin)) << "processing after terminate";

    ASSERT_EQ(plugin.component->initialize(nullptr), kResultOk);
    EXPECT_EQ(plugin.processor->getLatencySamples(), 114u) << "initialize after terminate starts at 48 kHz again";

    ASSERT_EQ(plugin.controller->setComponentHandler(&handler), kResultOk);
    // One reference belongs to the test and one to the plug-in.
    ASSERT_EQ(handler.refs.load(), 2);
    // The four faces share one count, so the order of the first three releases does not matter and
    // the fourth brings it to 0. The plug-in is deliberately not terminated first, which leaves
    // the handler to be dropped by that last release.
    plugin.units->release();
    plugin.controller->release();
    plugin.processor->release();
    EXPECT_EQ(plugin.component->release(), 0u);
    EXPECT_EQ(handler.refs.load(), 1) << "the last release lets the handler go";
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
