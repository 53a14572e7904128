/*
 * Drives undo, redo, the two compare slots and Mix Lock of a plugin instance through its
 * parameters and reads the results back. The fixture gives the live parameters, the inactive slot
 * and the history the same starting sound, so any difference comes from the test itself. A gesture
 * pushes a snapshot before it changes a value; undo goes back to that snapshot and keeps the live
 * sound for redo. The applyPending and modified flags show whether a step asked for the sound to
 * be applied or counted as an edit.
 */
#include "plugin/plugin_instance.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvinole::plugin {
namespace {

// A fresh instance with a valid sound dialled in, both compare slots holding
// it and the history restarted at it.
class UndoHistory : public ::testing::Test {
protected:
    // The settings must be in the parameters before the slot copy and the history reset, because
    // both take the live sound. The flags are cleared last so that nothing done here shows up in a
    // test's checks.
    void SetUp() override {
        instance = std::make_unique<TarvinolePluginInstance>();
        instance->applySettingsToParams(dsp::EngineSettings{}, false);
        instance->copyLiveToInactiveAbSlot();
        instance->resetUndoHistory();
        instance->modified.store(false);
        instance->applyPending.store(false);
    }

    // One editor gesture: snapshot first, then the change.
    void gesture(uint32_t id, double value) {
        // Pushed after setParam, the snapshot would already hold the new value and undo could not
        // bring back the old one.
        instance->pushUndoSnapshot();
        instance->setParam(id, value);
    }

    double drive() const { return instance->param(kParamDrive); }

    std::unique_ptr<TarvinolePluginInstance> instance;
};

TEST_F(UndoHistory, FreshHistoryHasNothingToUndoOrRedo) {
    const ParamValues before = instance->paramSnapshot();
    EXPECT_FALSE(instance->canUndo());
    EXPECT_FALSE(instance->canRedo());
    // With no steps stored, both calls must do nothing, not even request an apply.
    instance->undo();
    instance->redo();
    EXPECT_EQ(instance->paramSnapshot(), before);
    EXPECT_FALSE(instance->applyPending.load());
}

TEST_F(UndoHistory, UndoReturnsTheSoundBeforeAGestureAndRedoTheUnpushedChange) {
    gesture(kParamDrive, 20);
    instance->setParam(kParamCutoff, 900); // a later change that was never pushed

    instance->undo();
    // 9 and 3600 are the drive and cutoff that the default EngineSettings from SetUp give.
    EXPECT_EQ(drive(), 9.0);
    EXPECT_EQ(instance->param(kParamCutoff), 3600.0);
    EXPECT_TRUE(instance->applyPending.load()) << "the next block snaps to the undone sound";
    EXPECT_TRUE(instance->modified.load());
    EXPECT_FALSE(instance->canUndo());
    EXPECT_TRUE(instance->canRedo());

    // Undo stored the live sound, not the last pushed one, so redo also brings back the cutoff of
    // 900.
    instance->redo();
    EXPECT_EQ(drive(), 20.0);
    EXPECT_EQ(instance->param(kParamCutoff), 900.0);
    EXPECT_FALSE(instance->canRedo());
}

TEST_F(UndoHistory, APushAfterUndoDropsTheRedoSteps) {
    gesture(kParamDrive, 20);
    gesture(kParamDrive, 25);
    instance->undo();
    // This push happens at drive 20 and replaces the redo step to 25. The redo below therefore
    // leaves 5 in place, and the undo after it returns to 20.
    gesture(kParamDrive, 5);
    EXPECT_FALSE(instance->canRedo());
    instance->redo();
    EXPECT_EQ(drive(), 5.0);
    instance->undo();
    EXPECT_EQ(drive(), 20.0);
}

TEST_F(UndoHistory, FortyPushesKeepExactlyThirtyOneSteps) {
    for (int32_t push = 1; push <= 40; ++push) {
        gesture(kParamDrive, 0.5 * push);
    }
    int32_t steps = 0;
    double lastUndone = -1;
    // The limit of 100 ends the loop if canUndo stays true, so a broken history fails the count
    // instead of hanging.
    while (instance->canUndo() && steps < 100) {
        instance->undo();
        lastUndone = drive();
        ++steps;
    }
    EXPECT_EQ(steps, 31);
    // Push 10 recorded the sound left by push 9's gesture.
    EXPECT_EQ(lastUndone, 0.5 * 9);

    int32_t redoSteps = 0;
    while (instance->canRedo() && redoSteps < 100) {
        instance->redo();
        ++redoSteps;
    }
    // The sound after the last gesture was never pushed, yet redo ends on it, because the first
    // undo saved it.
    EXPECT_EQ(redoSteps, 31);
    EXPECT_EQ(drive(), 0.5 * 40);
}

TEST_F(UndoHistory, SnapshotsLeaveHostModulationOut) {
    // Modulation is held apart from the parameter value. If the snapshot mixed the two, undo would
    // not give exactly 9.
    instance->paramMod[kParamDrive].store(10.0);
    gesture(kParamDrive, 20);
    instance->undo();
    EXPECT_EQ(drive(), 9.0) << "a modulated moment must not become the stored sound";
}

TEST_F(UndoHistory, UndoRedoAndCompareKeepMasterBypass) {
    struct Case {
        const char* name;
        void (TarvinolePluginInstance::*step)();
    };
    const Case cases[] = {
        {"undo", &TarvinolePluginInstance::undo},
        {"A/B toggle", &TarvinolePluginInstance::toggleAbSlot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand so that each case starts on a new instance, without the bypass and drive
        // left by the case before.
        SetUp();
        gesture(kParamDrive, 20);
        // Set after the gesture, so neither the snapshot nor the other slot has seen this change.
        // Restoring their bypass value along with the sound would undo it.
        instance->setParam(kParamBypass, 1);
        (instance.get()->*c.step)();
        EXPECT_EQ(instance->param(kParamBypass), 1.0);
        EXPECT_EQ(drive(), 9.0);
    }
}

TEST_F(UndoHistory, CompareTogglesWholeSoundsEvenUnderMixLock) {
    instance->copyLiveToInactiveAbSlot();
    instance->toggleAbSlot();
    EXPECT_TRUE(instance->abSlotBActive.load());
    instance->setParam(kParamDrive, 20);
    instance->setParam(kParamMix, 90);
    instance->setParam(kParamTrim, -6);

    // The lock goes on once the slots differ: A holds drive 9, mix 45 and trim 0, B holds 20, 90
    // and -6. Toggling must then swap the locked parameters as well.
    instance->toggleMixLock();
    ASSERT_TRUE(instance->mixLock.load());
    instance->toggleAbSlot();
    EXPECT_FALSE(instance->abSlotBActive.load());
    EXPECT_EQ(drive(), 9.0);
    EXPECT_EQ(instance->param(kParamMix), 45.0) << "the compare switches mix too";
    EXPECT_EQ(instance->param(kParamTrim), 0.0);
    EXPECT_TRUE(instance->applyPending.load());

    // Coming back finds the edits made in B, which were never copied by hand, so a toggle stores
    // the live sound in the slot it leaves.
    instance->toggleAbSlot();
    EXPECT_EQ(drive(), 20.0);
    EXPECT_EQ(instance->param(kParamMix), 90.0);
    EXPECT_EQ(instance->param(kParamTrim), -6.0);
}

TEST_F(UndoHistory, CopyThenToggleKeepsTheSound) {
    instance->setParam(kParamDrive, 17);
    instance->copyLiveToInactiveAbSlot();
    const ParamValues before = instance->paramSnapshot();
    instance->modified.store(false);
    instance->toggleAbSlot();
    EXPECT_TRUE(instance->abSlotBActive.load());
    EXPECT_EQ(instance->paramSnapshot(), before);
    // A toggle between equal sounds does not count as an edit.
    EXPECT_FALSE(instance->modified.load());
}

TEST_F(UndoHistory, MixLockKeepsTheOutputSideOfIncomingSounds) {
    instance->setParam(kParamMix, 70);
    instance->setParam(kParamLevelMatch, 0);
    instance->setParam(kParamPreDelay, 42);
    instance->setParam(kParamPreDelaySync, 3);
    instance->setParam(kParamTrim, 4.5);

    dsp::EngineSettings incoming{};
    incoming.driveDb = 21;
    dsp::EngineSettings unlocked = incoming;
    // applyMixLock changes the settings passed to it, writing the live output values over the
    // incoming ones when the lock is on.
    instance->applyMixLock(unlocked);
    EXPECT_EQ(unlocked.mix, incoming.mix) << "Mix Lock off changes nothing";

    instance->toggleMixLock();
    dsp::EngineSettings locked = incoming;
    instance->applyMixLock(locked);
    // The parameter counts in percent and the settings field is a fraction, so 70 becomes 0.70.
    EXPECT_DOUBLE_EQ(locked.mix, 0.70);
    EXPECT_EQ(locked.levelMatch, 0);
    EXPECT_EQ(locked.preDelayMs, 42.0);
    EXPECT_EQ(locked.preDelaySync, 3);
    EXPECT_EQ(locked.trimDb, 4.5);
    EXPECT_EQ(locked.driveDb, 21.0) << "the rest of the sound comes in";

    instance->toggleMixLock();
    EXPECT_FALSE(instance->mixLock.load());
}

} // namespace
} // namespace tarvinole::plugin
