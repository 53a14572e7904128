#pragma once

#include "dsp/engine_settings.h"
#include "plugin/user_presets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvinole::ui {

// One row of the preset browser: a user preset file or a factory preset.
struct PresetBrowserEntry {
    uint8_t kind = 0; // 1 user preset, 0 factory preset
    int32_t factoryIndex = -1;
    plugin::UserPresetRecord user;
    std::string displayName;
    std::string label;
    std::string tags;
    std::string description;
    uint8_t favourite = 0;
};

// The sound before the browser opened, for Revert.
struct PresetSnapshot {
    uint8_t valid = 0;
    dsp::EngineSettings settings{};
    double x1 = 0.68, y1 = 0.34, x2 = 0.32, y2 = 0.71;
    int32_t presetIndex = 0;
    std::string customName;
    std::string userStem;
    uint8_t modified = 0;
    uint8_t bypass = 0;
};

// The browser's state as the editor keeps it (UI thread only).
struct PresetBrowserState {
    bool open = false;
    bool savePanelOpen = false;
    int32_t saveCategory = 0;
    int32_t categoryFilter = -1;
    int32_t tagFilter = 0;
    int32_t scrollRow = 0;
    int32_t selectedEntry = 0;
    int32_t deleteArmedEntry = -1;
    std::string searchText;
    PresetSnapshot revertSnapshot;
    std::vector<PresetBrowserEntry> entries;
    std::u16string message;
    int32_t messageKind = 0; // 0 neutral, 1 success, 2 failure
};

} // namespace tarvinole::ui
