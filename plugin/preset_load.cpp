/*
 * Finishes a preset load in a fixed order: the undo snapshot comes first, then the parameter
 * writes, then names and flags.
 */
#include "plugin/preset_load.h"

#include <mutex>
#include <utility>

#include "plugin/plugin_instance.h"

namespace tarvinole::plugin {

void applyLoadedPreset(TarvinolePluginInstance& instance, dsp::EngineSettings settings, const TankPoints& points,
                       std::string name, std::string stem)
{
    instance.pushUndoSnapshot();
    // The settings are this function's own copy, and locked fields must be replaced before they
    // are written to the parameters.
    instance.applyMixLock(settings);
    instance.setTankPositions(points.x1, points.y1, points.x2, points.y2);
    instance.applySettingsToParams(settings, instance.masterBypassOn());
    {
        std::lock_guard<std::mutex> lock(instance.presetMutex);
        instance.customPresetName = std::move(name);
        instance.userPresetStem = std::move(stem);
    }
    instance.modified.store(false);
    instance.applyPending.store(true);
}

} // namespace tarvinole::plugin
