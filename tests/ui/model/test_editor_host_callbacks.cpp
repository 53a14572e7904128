// The default host callbacks: what an editor does to an instance when no host
// routes a member.

#include "ui/editor_host_callbacks.h"

#include "dsp/metal_visual_telemetry.h"
#include "plugin/plugin_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

namespace tarvinole::ui {
namespace {

// Gives each test its own fresh instance. The order of the members matters: they are initialised
// in the order declared, and callbacks are built from the instance.
class DefaultCallbacksTest : public ::testing::Test {
protected:
    std::unique_ptr<plugin::TarvinolePluginInstance> instance = std::make_unique<plugin::TarvinolePluginInstance>();
    EditorHostCallbacks callbacks = makeDefaultCallbacks(*instance);
};

TEST_F(DefaultCallbacksTest, BindsFourteenMembersAndLeavesTheHostOnesEmpty) {
    EXPECT_EQ(callbacks.instance, instance.get());
    EXPECT_TRUE(callbacks.getParam && callbacks.beginParamEdit && callbacks.setParam && callbacks.endParamEdit);
    EXPECT_TRUE(callbacks.getPresetIndex && callbacks.loadFactoryPreset && callbacks.getUiScale &&
                callbacks.setUiScale && callbacks.readTelemetry);
    EXPECT_TRUE(callbacks.strikeTank && callbacks.dragTankA && callbacks.dragTankB && callbacks.setTankPoints &&
                callbacks.crashTank);
    // The three members below have no default. Code that calls them has to test for that first.
    EXPECT_FALSE(callbacks.allParamsChanged);
    EXPECT_FALSE(callbacks.requestResize);
    EXPECT_FALSE(callbacks.languageChanged);
}

TEST_F(DefaultCallbacksTest, ParametersReadAsStoredAndUnknownIdsReadZero) {
    // A modulation of 5 is in place before the edit. Reading back 12.5 and not 17.5 shows that the
    // editor sees the stored value alone.
    instance->paramMod[plugin::kParamDrive].store(5.0);
    callbacks.setParam(plugin::kParamDrive, 12.5);
    EXPECT_DOUBLE_EQ(callbacks.getParam(plugin::kParamDrive), 12.5); // without the host's modulation
    callbacks.setParam(plugin::kParamDrive, 99.0);
    // The write of 99 was limited to this parameter's maximum of 30.
    EXPECT_DOUBLE_EQ(callbacks.getParam(plugin::kParamDrive), 30.0);
    EXPECT_EQ(callbacks.getParam(30), 0.0);
    // This id turns into -1 if it is narrowed to a signed 32-bit number, so it tests the lower end
    // of a range check as well.
    EXPECT_EQ(callbacks.getParam(0xFFFFFFFFu), 0.0);
    EXPECT_TRUE(instance->modified.load());
}

TEST_F(DefaultCallbacksTest, AGestureIsOneUndoStep) {
    const double before = callbacks.getParam(plugin::kParamMix);
    callbacks.beginParamEdit(plugin::kParamMix);
    // Three writes between begin and end. A single undo must return to the value from before the
    // gesture and leave nothing more to undo.
    for (double v : {50.0, 60.0, 70.0}) {
        callbacks.setParam(plugin::kParamMix, v);
    }
    callbacks.endParamEdit(plugin::kParamMix);
    ASSERT_TRUE(instance->canUndo());
    instance->undo();
    EXPECT_DOUBLE_EQ(instance->param(plugin::kParamMix), before);
    EXPECT_FALSE(instance->canUndo());
}

TEST_F(DefaultCallbacksTest, FactoryPresetLoadIsUndoableAndTheIndexReadsClamped) {
    const double mixBefore = instance->param(plugin::kParamMix);
    callbacks.loadFactoryPreset(9);
    EXPECT_EQ(callbacks.getPresetIndex(), 9);
    ASSERT_TRUE(instance->canUndo());
    instance->undo();
    EXPECT_DOUBLE_EQ(instance->param(plugin::kParamMix), mixBefore);

    // The index is stored directly here, past loadFactoryPreset, so the limit to 0 to 71 has to be
    // applied on reading: a stored 80 reads as 71 and -3 as 0.
    for (auto [stored, read] : {std::pair{80, 71}, std::pair{-3, 0}, std::pair{71, 71}, std::pair{0, 0}}) {
        instance->currentFactoryPreset.store(stored);
        EXPECT_EQ(callbacks.getPresetIndex(), read) << stored;
    }
}

TEST_F(DefaultCallbacksTest, UiScaleIsStoredSanitised) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, stored;
    };
    for (const Case& c : {Case{NAN, 1.0f}, Case{kInf, 1.0f}, Case{-kInf, 1.0f}, Case{0.5f, 0.75f},
                          Case{3.0f, 2.0f}, Case{1.25f, 1.25f}}) {
        // A different value goes in first, so a call that ignored bad input would leave 0.9 and
        // fail. NaN and both infinities give 1.0, while finite values are limited to 0.75 to 2.0.
        callbacks.setUiScale(0.9f);
        callbacks.setUiScale(c.in);
        EXPECT_FLOAT_EQ(callbacks.getUiScale(), c.stored) << c.in;
    }
}

TEST_F(DefaultCallbacksTest, StrikeClampsThePointButNotTheStrength) {
    // NaN for x becomes the lower limit 0.02 and 1.5 becomes the upper limit 0.98. The strength
    // arrives unchanged, even the negative one further down.
    callbacks.strikeTank(std::nan(""), 1.5, 4.0);
    std::tuple<float, float, float> strike;
    ASSERT_TRUE(instance->strikeMailbox.take(strike));
    EXPECT_FLOAT_EQ(std::get<0>(strike), 0.02f);
    EXPECT_FLOAT_EQ(std::get<1>(strike), 0.98f);
    EXPECT_FLOAT_EQ(std::get<2>(strike), 4.0f);

    callbacks.strikeTank(0.01, 0.3, -1.0);
    ASSERT_TRUE(instance->strikeMailbox.take(strike));
    EXPECT_FLOAT_EQ(std::get<0>(strike), 0.02f);
    EXPECT_FLOAT_EQ(std::get<1>(strike), 0.3f);
    EXPECT_FLOAT_EQ(std::get<2>(strike), -1.0f);
}

TEST_F(DefaultCallbacksTest, ReleasingDragAKeepsItsPointWhileDragBTakesTheReleasePoint) {
    callbacks.dragTankA(true, 0.3, 0.7);
    // Both posts happen before the take, and the take returns the later one. The release was
    // called with (0.5, 0.5), yet the mailbox holds the pressed point (0.3, 0.7).
    callbacks.dragTankA(false, 0.5, 0.5);
    std::tuple<bool, float, float> drag;
    ASSERT_TRUE(instance->dragMailboxA.take(drag));
    EXPECT_FALSE(std::get<0>(drag));
    EXPECT_FLOAT_EQ(std::get<1>(drag), 0.3f);
    EXPECT_FLOAT_EQ(std::get<2>(drag), 0.7f);

    callbacks.dragTankB(true, 0.3, 0.7);
    callbacks.dragTankB(false, 0.5, 0.5);
    ASSERT_TRUE(instance->dragMailboxB.take(drag));
    EXPECT_FALSE(std::get<0>(drag));
    // Drag B differs on purpose in this test: the same two calls leave the release point.
    EXPECT_FLOAT_EQ(std::get<1>(drag), 0.5f);
    EXPECT_FLOAT_EQ(std::get<2>(drag), 0.5f);

    callbacks.dragTankA(true, 2.0, -1.0);
    ASSERT_TRUE(instance->dragMailboxA.take(drag));
    EXPECT_TRUE(std::get<0>(drag));
    EXPECT_FLOAT_EQ(std::get<1>(drag), 0.98f);
    EXPECT_FLOAT_EQ(std::get<2>(drag), 0.02f);
}

TEST_F(DefaultCallbacksTest, TwoCrashesBeforeABlockAreOneCrash) {
    callbacks.crashTank();
    callbacks.crashTank();
    std::tuple<float> crash;
    ASSERT_TRUE(instance->crashMailbox.take(crash));
    EXPECT_FLOAT_EQ(std::get<0>(crash), 1.15f);
    // The first take emptied the mailbox, so the second call was merged into the first and not
    // queued behind it.
    EXPECT_FALSE(instance->crashMailbox.take(crash));
}

TEST_F(DefaultCallbacksTest, TelemetryCarriesTheFrontRecordWithTheStoredTankPoints) {
    dsp::MetalVisualTelemetry front;
    instance->engine.readTelemetry(front);
    dsp::MetalVisualTelemetry out;
    // The filler exposes any value readTelemetry leaves unwritten, as it would still read 123.
    out.values.fill(123.0f);
    callbacks.readTelemetry(out);
    for (int32_t i = 0; i < dsp::MetalVisualTelemetry::kTankPoints; ++i) {
        ASSERT_EQ(out.values[static_cast<size_t>(i)], front.values[static_cast<size_t>(i)]) << i;
    }

    // The points the user set show at once, before the audio thread took them.
    callbacks.setTankPoints(0.2, 0.99, std::nan(""), 0.6);
    callbacks.readTelemetry(out);
    const float* points = &out.values[dsp::MetalVisualTelemetry::kTankPoints];
    EXPECT_FLOAT_EQ(points[0], 0.2f);
    EXPECT_FLOAT_EQ(points[1], 0.95f);
    EXPECT_FLOAT_EQ(points[2], 0.32f);
    EXPECT_FLOAT_EQ(points[3], 0.6f);
    // Reading the telemetry must not take the post away from the audio thread, which still has to
    // receive it.
    EXPECT_TRUE(instance->tankPositionMailbox.isPending());
}

TEST_F(DefaultCallbacksTest, TelemetryFollowsAudioProcessing) {
    instance->setSampleRate(48000.0);
    std::vector<float> in(2048, 0.5f), outL(2048), outR(2048);
    instance->process(in.data(), in.data(), outL.data(), outR.data(), 2, 2, 2048);
    dsp::MetalVisualTelemetry out;
    callbacks.readTelemetry(out);
    // A loud input shows on the input meters.
    EXPECT_GT(out.values[dsp::MetalVisualTelemetry::kLevelsDb], -12.0f);
}

} // namespace
} // namespace tarvinole::ui
