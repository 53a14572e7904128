// Saving and restoring the host state through the host's streams.

#include "tests/vst3/vst3_plugin_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvinole::plugin::vst3::test {
namespace {

// The latency test further down switches this parameter on to make a restored state change the
// plug-in's latency.
constexpr ParamID kZeroLatency = 13;
constexpr ParamID kBypass = 14;

// Works with two plug-ins from one module: the inherited one is edited and saved, and `restored`
// takes the state in. Since `restored` starts from defaults, a match afterwards can only come from
// the stream.
class StateTest : public PluginTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because `module`, whose factory makes the second plug-in,
        // belongs to it. TearDown runs in the opposite order.
        PluginTest::SetUp();
        ASSERT_TRUE(restored.create(module.factory()));
    }

    void TearDown() override
    {
        EXPECT_EQ(restored.destroy(), 0u);
        PluginTest::TearDown();
    }

    // Saves a sound away from the defaults into `stream`.
    void saveEditedSound(MemoryStream& stream)
    {
        // The program parameter is normalized over 71 steps, so 5.0 / 71 selects index 5 counted
        // from zero.
        EXPECT_EQ(controller->setParamNormalized(kProgramParam, 5.0 / 71), kResultOk);
        setPlain(2, 19.5);
        setPlain(6, 1234.0);
        setPlain(kBypass, 1.0);
        EXPECT_EQ(component->getState(&stream), kResultOk);
    }

    std::vector<double> allValues(Plugin& plugin)
    {
        std::vector<double> values;
        // Ids 0 to 29 are read in order, and the program is added after them as a separate value,
        // giving 31 entries to compare.
        for (ParamID id = 0; id < 30; ++id)
            values.push_back(plugin.controller->getParamNormalized(id));
        values.push_back(plugin.controller->getParamNormalized(kProgramParam));
        return values;
    }

    Plugin restored;
};

TEST_F(StateTest, SavedStateRestoresEveryParameterThroughEitherFace)
{
    MemoryStream saved;
    saveEditedSound(saved);
    ASSERT_EQ(saved.bytes.size(), 480u);
    // A count still at 1 shows that getState kept no reference to the stream.
    EXPECT_EQ(saved.refs.load(), 1);

    for (bool viaController : {false, true}) {
        // A fresh plug-in for each pass, so the controller pass cannot succeed on values left
        // behind by the component pass.
        ASSERT_TRUE(restored.destroy() == 0u && restored.create(module.factory()));
        // The first pass leaves the position at the end. Without the rewind the second would read
        // nothing, which setState accepts as kResultOk without restoring anything.
        saved.position = 0;
        const tresult result = viaController ? restored.controller->setComponentState(&saved)
                                             : restored.component->setState(&saved);
        ASSERT_EQ(result, kResultOk);
        EXPECT_EQ(allValues(restored), allValues(*this));
        EXPECT_EQ(restored.param(kBypass), 1.0);
    }
    // Saving through the controller face gives the same bytes.
    MemoryStream again;
    ASSERT_EQ(controller->getState(&again), kResultOk);
    EXPECT_EQ(again.bytes, saved.bytes);
}

TEST_F(StateTest, StreamsThatDeliverNothingChangeNothing)
{
    const std::vector<double> before = allValues(restored);
    MemoryStream empty;
    EXPECT_EQ(restored.component->setState(&empty), kResultOk);
    MemoryStream failing;
    saveEditedSound(failing);
    // Set after saving, because failAfter limits writes as well. With 0, the first read returns an
    // error before delivering a byte.
    failing.failAfter = 0;
    EXPECT_EQ(restored.component->setState(&failing), kResultOk);
    // One call means that a failed first read is not tried again.
    EXPECT_EQ(failing.readCalls, 1);
    EXPECT_EQ(allValues(restored), before);
    EXPECT_EQ(restored.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(restored.controller->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(component->getState(nullptr), kInvalidArgument);
}

TEST_F(StateTest, StreamFailingPartWayIsRefusedWithoutChange)
{
    MemoryStream partial;
    saveEditedSound(partial);
    partial.failAfter = 100;
    partial.readChunk = 40;
    const std::vector<double> before = allValues(restored);
    // Some bytes did arrive here, so the answer is kResultFalse, unlike a stream that fails before
    // its first byte.
    EXPECT_EQ(restored.component->setState(&partial), kResultFalse);
    EXPECT_EQ(partial.readCalls, 4) << "40 + 40 + 20 bytes, then the failing call";
    EXPECT_EQ(allValues(restored), before);
}

TEST_F(StateTest, StateArrivingInSmallPiecesIsReassembled)
{
    MemoryStream trickle;
    saveEditedSound(trickle);
    // 480 is 68 reads of 7 bytes and one of 4. The last request must ask for just those 4, or the
    // position would end at 483.
    trickle.readChunk = 7;
    trickle.bytes.resize(600, 0xEE);  // bytes beyond the state are never read
    ASSERT_EQ(restored.component->setState(&trickle), kResultOk);
    EXPECT_EQ(trickle.position, 480u);
    EXPECT_EQ(allValues(restored), allValues(*this));
}

TEST_F(StateTest, ShortWriteIsAnInternalError)
{
    MemoryStream narrowStream;
    // The stream takes 100 bytes and still returns kResultOk, so the plug-in can notice the loss
    // only from the written count.
    narrowStream.failAfter = 100;
    EXPECT_EQ(component->getState(&narrowStream), kInternalError);
}

TEST_F(StateTest, RestoreTellsTheHostOnlyWhenTheLatencyMoves)
{
    restored.start(48000.0, kSample32);
    restored.controller->setComponentHandler(&handler);

    MemoryStream sameLatency;
    saveEditedSound(sameLatency);
    ASSERT_EQ(restored.component->setState(&sameLatency), kResultOk);
    // Many values changed, but the latency did not, so no restart is expected.
    EXPECT_TRUE(handler.restarts().empty());

    setPlain(kZeroLatency, 1.0);
    MemoryStream zeroLatency;
    ASSERT_EQ(component->getState(&zeroLatency), kResultOk);
    ASSERT_EQ(restored.component->setState(&zeroLatency), kResultOk);
    // Both flags must come combined in a single restart call; two separate calls would make the
    // list longer and fail.
    EXPECT_EQ(handler.restarts(), std::vector<int32>{kLatencyChanged | kParamValuesChanged});
    EXPECT_EQ(restored.processor->getLatencySamples(), 0u);
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
