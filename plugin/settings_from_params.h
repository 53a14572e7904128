#pragma once

#include "dsp/engine_settings.h"
#include "plugin/param_table.h"

#include <array>

namespace tarvinole::plugin {

// The 30 plain parameter values of one instance (or their modulation offsets).
using ParamValues = std::array<double, kParamCount>;

// Settings for the engine: parameter values plus host modulation offsets.
dsp::EngineSettings buildEngineSettings(const ParamValues& params, const ParamValues& mods);

// Settings for every capture that is stored or written back (state, undo,
// A/B, presets): without offsets, so a modulated moment never becomes the sound.
dsp::EngineSettings buildStoredSettings(const ParamValues& params);

// The clamped plain value that a sound (and the bypass state) gives parameter
// id; Spring Crash is a trigger and is not part of a sound (its value is 0).
double paramValueFromSettings(const dsp::EngineSettings& settings, bool bypass, int32_t id);

// Writes a sound and the bypass state into every parameter except Spring
// Crash, so that loading never fires a crash. Returns true when a parameter
// other than Master Bypass moved by more than 1e-9.
bool applySettingsToParams(const dsp::EngineSettings& settings, bool bypass, ParamValues& params);

// Mix Lock: when on, the output-side fields (mix, level match, pre-delay time
// and sync, trim) of incoming settings keep the current parameters.
void applyMixLock(const ParamValues& params, bool mixLock, dsp::EngineSettings& settings);

// Parameter changes that differ by more than this count as a modification.
inline constexpr double kParamChangeEpsilon = 1e-9;

} // namespace tarvinole::plugin
