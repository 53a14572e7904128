/*
 * Reports the current preset's name and file stem as copies. A custom name, read under
 * presetMutex, wins over the factory row; the display form adds a mark when modified.
 */
#include <algorithm>
#include <mutex>

#include "plugin/factory_presets.h"
#include "plugin/plugin_instance.h"

namespace tarvinole::plugin {

namespace {
constexpr const char* kModifiedMark = " *";
}

std::string TarvinolePluginInstance::currentPresetName() const
{
    {
        std::lock_guard<std::mutex> lock(presetMutex);
        if (!customPresetName.empty())
            return customPresetName;
    }
    // Clamping maps a stored -1 to row 0 and keeps the table lookup in bounds.
    const int32_t row = std::clamp(currentFactoryPreset.load(), 0, kFactoryPresetCount - 1);
    return kFactoryPresets[static_cast<size_t>(row)].name;
}

std::string TarvinolePluginInstance::currentPresetDisplayName() const
{
    std::string name = currentPresetName();
    if (modified.load(std::memory_order_relaxed))
        name += kModifiedMark;
    return name;
}

std::string TarvinolePluginInstance::currentUserPresetStem() const
{
    std::lock_guard<std::mutex> lock(presetMutex);
    return userPresetStem;
}

} // namespace tarvinole::plugin
