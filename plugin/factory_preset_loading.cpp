/*
 * Loads a factory sound into the live plugin: it picks the row, clears the custom preset identity,
 * passes the settings to the parameters and raises applyPending last.
 */
#include <algorithm>
#include <mutex>

#include "plugin/factory_presets.h"
#include "plugin/plugin_instance.h"

namespace tarvinole::plugin {

void TarvinolePluginInstance::loadFactoryPreset(int32_t index, bool pushUndo)
{
    // Out-of-range indices load the nearest end: -5 gives row 0.
    const int32_t row = std::clamp(index, 0, kFactoryPresetCount - 1);
    // Taken before anything changes, so undo returns to the old sound.
    if (pushUndo)
        pushUndoSnapshot();
    currentFactoryPreset.store(row);
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        customPresetName.clear();
        userPresetStem.clear();
    }
    dsp::EngineSettings settings = kFactoryPresets[static_cast<size_t>(row)].settings;
    applyMixLock(settings);
    // A factory sound starts un-bypassed; every other load keeps the bypass.
    applySettingsToParams(settings, false);
    modified.store(false);
    applyPending.store(true);
}

} // namespace tarvinole::plugin
