#pragma once

#include <array>
#include <cstdint>

#include "dsp/engine_settings.h"

namespace tarvinole::plugin {

inline constexpr int32_t kFactoryPresetCount = 72;
inline constexpr int32_t kFactoryCategoryCount = 6;

// One read-only built-in sound. Texts are UTF-8 and live as long as the program.
struct FactoryPreset {
    const char* name;        // "NN. Title", NN = row index + 1 in two digits
    int32_t category;        // index into kFactoryCategoryNames
    const char* tags;        // four or five words; the first names the routing mode
    const char* description; // one sentence of at most 108 bytes
    dsp::EngineSettings settings;
};

// Row i is preset number i + 1. Constant-initialised, so it is safe to read
// from other translation units' static initialisers.
extern const std::array<FactoryPreset, kFactoryPresetCount> kFactoryPresets;

inline constexpr std::array<const char*, kFactoryCategoryCount> kFactoryCategoryNames = {
    "Vocals", "Drums & Perc", "Synths & Keys", "Guitars & Strings", "Cinematic & FX", "Mix Bus & Iron",
};

} // namespace tarvinole::plugin
