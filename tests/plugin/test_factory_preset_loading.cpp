/*
 * Loads factory presets into a real plug-in instance and checks what the load changes: the
 * parameters, the preset name, the bypass, the flags and the undo history. Expected sounds come
 * straight from kFactoryPresets and are compared with what buildStoredSettings returns. Each test
 * gets a new instance and its own APPDATA folder, so none depends on another.
 */
#include <gtest/gtest.h>

#include <memory>

#include "plugin/factory_presets.h"
#include "plugin/plugin_instance.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

using testing::sameSettings;

class FactoryPresetLoadingTest : public ::testing::Test {
protected:
    // Must stay declared before the instance: APPDATA is then redirected before the instance is
    // built, and restored only after it is destroyed.
    testing::TemporarySettingsFolder folder;
    std::unique_ptr<TarvinolePluginInstance> instance = std::make_unique<TarvinolePluginInstance>();
};

TEST_F(FactoryPresetLoadingTest, IndexIsClampedToTheTable)
{
    const struct {
        int32_t asked;
        // The last valid index is 71, so 100 loads 71 and -5 loads 0.
        int32_t loaded;
    } cases[] = {{-5, 0}, {0, 0}, {16, 16}, {71, 71}, {100, 71}};
    for (const auto& c : cases) {
        instance->loadFactoryPreset(c.asked, false);
        EXPECT_EQ(instance->currentFactoryPreset.load(), c.loaded) << c.asked;
        EXPECT_TRUE(sameSettings(instance->buildStoredSettings(),
                                 kFactoryPresets[static_cast<size_t>(c.loaded)].settings))
            << c.asked;
        EXPECT_EQ(instance->currentPresetName(), kFactoryPresets[static_cast<size_t>(c.loaded)].name);
        EXPECT_FALSE(instance->modified.load());
        EXPECT_TRUE(instance->applyPending.load());
    }
}

TEST_F(FactoryPresetLoadingTest, SwitchesBypassOffAndClearsUserNames)
{
    {
        // The names are written under presetMutex, and the block ends the lock before the load
        // runs.
        std::lock_guard<std::mutex> lock(instance->presetMutex);
        instance->customPresetName = "My Sound";
        instance->userPresetStem = "My_Sound";
    }
    instance->setParam(kParamBypass, 1.0);
    instance->loadFactoryPreset(2, false);
    EXPECT_FALSE(instance->masterBypassOn());
    EXPECT_EQ(instance->currentPresetName(), kFactoryPresets[2].name);
    EXPECT_EQ(instance->currentUserPresetStem(), "");
}

TEST_F(FactoryPresetLoadingTest, MixLockKeepsTheFiveOutputFields)
{
    instance->loadFactoryPreset(0, false);
    // Set after the first load, which would otherwise overwrite them with the row's own values.
    instance->setParam(kParamMix, 77.0);
    instance->setParam(kParamLevelMatch, 0.0);
    instance->setParam(kParamPreDelay, 40.0);
    instance->setParam(kParamPreDelaySync, 3.0);
    instance->setParam(kParamTrim, 5.0);
    instance->mixLock.store(true);
    instance->loadFactoryPreset(3, false);
    EXPECT_EQ(instance->param(kParamMix), 77.0);
    EXPECT_EQ(instance->param(kParamLevelMatch), 0.0);
    EXPECT_EQ(instance->param(kParamPreDelay), 40.0);
    EXPECT_EQ(instance->param(kParamPreDelaySync), 3.0);
    EXPECT_EQ(instance->param(kParamTrim), 5.0);
    // Drive is not covered by the lock, so it shows that the new row really was loaded.
    EXPECT_EQ(instance->param(kParamDrive), kFactoryPresets[3].settings.driveDb);

    instance->mixLock.store(false);
    instance->loadFactoryPreset(3, false);
    // The table holds the mix as a fraction and the parameter as a percentage: 0.38 becomes 38.
    EXPECT_EQ(instance->param(kParamMix), kFactoryPresets[3].settings.mix * 100.0);
}

TEST_F(FactoryPresetLoadingTest, UndoStepOnlyWhenAsked)
{
    instance->loadFactoryPreset(0, false);
    // Clears earlier steps, so canUndo below can only report what the next loads add.
    instance->resetUndoHistory();
    instance->loadFactoryPreset(5, false);
    EXPECT_FALSE(instance->canUndo());
    instance->loadFactoryPreset(9, true);
    ASSERT_TRUE(instance->canUndo());
    instance->undo();
    // Undo returns to row index 5, not 0: a load without an undo step still becomes the state that
    // the next step goes back to.
    EXPECT_TRUE(sameSettings(instance->buildStoredSettings(), kFactoryPresets[5].settings));
}

TEST_F(FactoryPresetLoadingTest, DisplayNameMarksAChangedSound)
{
    instance->loadFactoryPreset(0, false);
    EXPECT_EQ(instance->currentPresetDisplayName(), "01. 1957 Broadcast Vocal Steel Plate");
    instance->setParam(kParamDrive, instance->param(kParamDrive) + 1.0);
    EXPECT_EQ(instance->currentPresetDisplayName(), "01. 1957 Broadcast Vocal Steel Plate *");
    {
        std::lock_guard<std::mutex> lock(instance->presetMutex);
        instance->customPresetName = "Mine";
    }
    // A custom name replaces the table's name, but the star stays because the drive still differs.
    EXPECT_EQ(instance->currentPresetDisplayName(), "Mine *");
}

} // namespace
} // namespace tarvinole::plugin
