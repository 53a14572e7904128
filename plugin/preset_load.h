#pragma once

#include <string>

#include "dsp/engine_settings.h"
#include "plugin/settings_record.h"

namespace tarvinole::plugin {

class TarvinolePluginInstance;

// The common end of a user action that loads a preset sound (a user preset
// file, a pasted text): an undo step, Mix Lock, the tank points, the sound
// with the current Master Bypass, the names, and a snap at the next block.
// Everything has been validated before this is called.
void applyLoadedPreset(TarvinolePluginInstance& instance, dsp::EngineSettings settings, const TankPoints& points,
                       std::string name, std::string stem);

} // namespace tarvinole::plugin
