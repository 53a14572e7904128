#pragma once

// The preset browser's model: the entry list with its filters and order,
// selection, scrolling and stepping, the two-press delete, Init, Revert, the
// save panel's rules and the browser messages. Platform-free: the editor's
// window layer adds the edit controls, the clipboard and the file manager.
// UI thread only.

#include "dsp/engine_settings.h"
#include "plugin/user_presets.h"
#include "ui/editor_host_callbacks.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

enum BrowserMessageKind : int32_t {
    kBrowserMessageNeutral = 0,
    kBrowserMessageSuccess = 1,
    kBrowserMessageFailure = 2,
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
    int32_t messageKind = kBrowserMessageNeutral;
    // Wheel travel not yet worth a whole row, so that fine wheels and touchpads scroll too.
    int32_t wheelRemainder = 0;
};

inline constexpr uint8_t kBrowserEntryFactory = 0;
inline constexpr uint8_t kBrowserEntryUser = 1;

// Category filter values: everything, favourites only, factory categories 0-5, user presets only.
inline constexpr int32_t kBrowserFilterAll = -1;
inline constexpr int32_t kBrowserFilterFavourites = -2;
inline constexpr int32_t kBrowserFilterUser = 6;

// The filter value of each category chip, left to right.
inline constexpr std::array<int32_t, 9> kCategoryChipFilters = {-1, -2, 0, 1, 2, 3, 4, 5, 6};

// The text each tag chip filters by; chip 0 filters nothing.
inline constexpr std::array<const char*, 9> kTagKeywords = {
    "", "Plate", "Spring", "Pure-Circuit", "Shimmer", "Modulated", "Ducking", "Chaos", "Live-0Lat",
};

// The save panel's categories; the first is where an unsorted preset goes.
inline constexpr std::array<const char*, 7> kSaveCategories = {
    "User", "Vocals", "Drums", "Synths", "Guitars", "Cinematic", "Mix Bus",
};

inline constexpr int32_t kBrowserColumns = 2;
inline constexpr int32_t kBrowserRows = 11;
inline constexpr int32_t kBrowserRowsWithSavePanel = 7;
inline constexpr int32_t kWheelDeltaPerRow = 120;
inline constexpr size_t kPresetMetaMaxBytes = 95;

inline constexpr const char* kInitPresetName = "Init — Clean Studio Slate";

// ---- The list ----

// Factory rows 0-71 in order that are in category (or any for -1), carry the
// tag keyword in their tags and the search text in their name, tags or description.
std::vector<int32_t> filterFactoryPresets(int32_t category, std::string_view tag, std::string_view search);

// User presets (in scan order, only with an instance) followed by factory presets.
std::vector<PresetBrowserEntry> buildPresetBrowserList(const plugin::TarvinolePluginInstance* instance,
                                                       int32_t categoryFilter, std::string_view tag,
                                                       std::string_view search);

// The entry that is the current preset (the current user preset file, else
// the current factory preset), or -1.
int32_t findCurrentBrowserEntry(const std::vector<PresetBrowserEntry>& entries,
                                const plugin::TarvinolePluginInstance* instance, int32_t presetIndex);

// The preset index the host reports, 0 when it cannot say.
int32_t hostPresetIndex(const EditorHostCallbacks& callbacks);

// Rebuilds the list with the current filters, reselects and clamps the scroll.
void refreshPresetBrowser(PresetBrowserState& browser, const EditorHostCallbacks& callbacks);

// ---- Grid and scrolling ----

inline int32_t browserVisibleRows(const PresetBrowserState& browser)
{
    return browser.savePanelOpen ? kBrowserRowsWithSavePanel : kBrowserRows;
}
int32_t browserLastScrollRow(const PresetBrowserState& browser);
void scrollBrowserEntryIntoView(PresetBrowserState& browser, int32_t entry);
// Adds a wheel amount (120 a notch, any part of it from fine wheels) and
// scrolls by the whole rows it completes; a turn of direction starts afresh.
void scrollBrowserByWheel(PresetBrowserState& browser, int32_t wheelDelta);

// ---- Selection ----

// Selects, scrolls into view and loads (live audition); false for an index outside the list.
bool selectBrowserEntry(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t entry);
// Previous (-1) or next (+1) entry of the list, wrapping; false without an
// instance or with an empty list, when the caller steps factory presets instead.
bool stepBrowserSelection(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t delta);

enum class BrowserArrow { Left, Right, Up, Down };
// The entry an arrow key moves to in the two-column grid, or -1 when it does nothing.
int32_t browserArrowTarget(const PresetBrowserState& browser, BrowserArrow arrow);

// ---- Filters ----

void setBrowserCategoryChip(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t chip);
void setBrowserTagChip(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t chip);
void setBrowserSearchText(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, std::string text);
// Clears the search text and both filters and scrolls to the top.
void resetBrowserFilters(PresetBrowserState& browser, const EditorHostCallbacks& callbacks);

// ---- Entry actions ----

void toggleBrowserFavourite(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t entry);
// The first press on a user entry's delete zone arms it; a press on the armed
// entry deletes the file.
void pressBrowserDelete(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, int32_t entry);

// ---- Sounds ----

PresetSnapshot capturePresetSnapshot(const plugin::TarvinolePluginInstance& instance);
// The neutral Init sound; Zero-Latency Live is whatever the user runs now.
dsp::EngineSettings initPresetSettings(bool zeroLatency);
// Opening: the revert point, a clean message, the list and the selection in view.
void openPresetBrowserState(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, bool savePanel);
// Init and Revert, each one undo step, with their messages.
void loadBrowserInitSound(PresetBrowserState& browser, const EditorHostCallbacks& callbacks);
void revertBrowserSnapshot(PresetBrowserState& browser, const EditorHostCallbacks& callbacks);

// ---- Save panel, preset text ----

// The name as saved: trailing white space removed, leading kept.
std::string trimPresetName(std::string_view name);
// "<category> | <notes>", or the category alone, cut to 95 bytes on a character boundary.
std::string userPresetMeta(int32_t saveCategory, std::string_view notes);
// Writes the live sound as a user preset; closes the panel on success. The
// message says how it went.
bool saveBrowserPreset(PresetBrowserState& browser, const EditorHostCallbacks& callbacks, std::string_view name,
                       std::string_view notes);
// Loads pasted preset text (UTF-8) with its message.
void importBrowserPresetText(PresetBrowserState& browser, const EditorHostCallbacks& callbacks,
                             std::string_view text);
void setBrowserMessage(PresetBrowserState& browser, std::u16string message, int32_t kind);

} // namespace tarvinole::ui
