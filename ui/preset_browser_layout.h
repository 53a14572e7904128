#pragma once

// The preset browser's rectangles in design units, with their fixed captions:
// the one description that painting draws and the press test hits, so that a
// caption and its hit area never disagree.

#include "ui/editor_layout.h"
#include "ui/preset_browser.h"

#include <array>
#include <cstdint>

namespace tarvinole::ui {

// ---- Header ----

inline constexpr UiRect kBrowserSearchRect{100, 66, 268, 28};
inline constexpr float kBrowserSearchRadius = 4.0f;
// Where an offscreen render writes the search text (the edit control covers it on screen).
inline constexpr UiRect kBrowserSearchTextRect = rectFromCorners(108, 66, 362, 94);

enum class BrowserHeaderButton : int32_t { Reset = 0, Init, Revert, Copy, Paste, Folder, SaveToggle, Close };
inline constexpr int32_t kBrowserHeaderButtonCount = 8;

struct BrowserHeaderButtonLayout {
    UiRect rect;
    const char* caption; // UTF-8; the save toggle reads kBrowserHideSaveCaption while the panel is open
};

inline constexpr const char* kBrowserHideSaveCaption = "▾ Hide Save";

inline constexpr std::array<BrowserHeaderButtonLayout, kBrowserHeaderButtonCount> kBrowserHeaderButtons = {{
    {{374, 66, 52, 28}, "Reset"},
    {{430, 66, 56, 28}, "◇ Init"},
    {{490, 66, 68, 28}, "↺ Revert"},
    {{562, 66, 64, 28}, "📋 Copy"},
    {{630, 66, 66, 28}, "📥 Paste"},
    {{700, 66, 72, 28}, "📂 Folder"},
    {{776, 66, 130, 28}, "💾 Save Preset..."},
    {{912, 66, 70, 28}, "✕ Close"},
}};

constexpr const BrowserHeaderButtonLayout& browserHeaderButton(BrowserHeaderButton button) {
    return kBrowserHeaderButtons[static_cast<size_t>(button)];
}

// ---- Chips ----

inline constexpr int32_t kBrowserChipCount = 9;

// Category chip i filters by kCategoryChipFilters[i].
constexpr UiRect browserCategoryChipRect(int32_t i) { return UiRect{100.0f + 98.5f * static_cast<float>(i), 104, 95, 27}; }
inline constexpr std::array<const char*, kBrowserChipCount> kBrowserCategoryChipCaptions = {
    "All", "★ Fav", "Vocals", "Drums", "Synths", "Guitars", "Cinema", "Mix Bus", "👤 User",
};

// Tag chip i filters by kTagKeywords[i].
constexpr UiRect browserTagChipRect(int32_t i) { return UiRect{100.0f + 98.5f * static_cast<float>(i), 137, 95, 24}; }
inline constexpr std::array<const char*, kBrowserChipCount> kBrowserTagChipCaptions = {
    "All Tags", "#Plate", "#Spring", "#Analog-Drv", "#Shimmer", "#Mod", "#Ducking", "#Chaos", "#Zero-Lat",
};

// ---- Save panel ----

inline constexpr UiRect kSavePanelRect = rectFromCorners(100, 168, 982, 294);
inline constexpr float kSavePanelRadius = 8.0f;
inline constexpr UiRect kSaveNameCaptionRect = rectFromCorners(112, 178, 190, 204);
inline constexpr UiRect kSaveNotesCaptionRect = rectFromCorners(566, 178, 614, 204);
inline constexpr UiRect kSaveCategoryCaptionRect = rectFromCorners(112, 214, 190, 239);
// Save category i is kSaveCategories[i], its caption the same text.
constexpr UiRect saveCategoryRect(int32_t i) { return UiRect{194.0f + 110.0f * static_cast<float>(i), 214, 104, 25}; }
inline constexpr UiRect kSaveCancelRect{720, 250, 86, 30};
inline constexpr UiRect kSaveConfirmRect{814, 250, 152, 30};
inline constexpr const char* kSaveCancelCaption = "Cancel";
inline constexpr const char* kSaveConfirmCaption = "✓ Save .zqvpreset";

// ---- Edit controls (child windows over the panel) ----

inline constexpr int32_t kSearchEditId = 2001;
inline constexpr int32_t kSaveNameEditId = 2002;
inline constexpr int32_t kSaveNotesEditId = 2003;
inline constexpr UiRect kSearchEditRect = kBrowserSearchRect;
inline constexpr UiRect kSaveNameEditRect{194, 178, 356, 26};
inline constexpr UiRect kSaveNotesEditRect{616, 178, 348, 26};

// ---- Entry list ----

inline constexpr float kBrowserListTop = 170.0f;
inline constexpr float kBrowserListTopWithSavePanel = 304.0f;
inline constexpr float kBrowserRowPitch = 38.0f;
inline constexpr float kBrowserColumnPitch = 444.0f;
// The star toggles the favourite; the delete zone (user presets) starts at the delete button.
inline constexpr float kBrowserStarZoneWidth = 30.0f;
inline constexpr float kBrowserDeleteZoneOffset = 400.0f;

constexpr float browserListTop(bool savePanelOpen) {
    return savePanelOpen ? kBrowserListTopWithSavePanel : kBrowserListTop;
}
// The cell of visible row r (0 at the top of the list) and column c.
constexpr UiRect browserEntryRect(int32_t row, int32_t column, bool savePanelOpen) {
    return UiRect{100.0f + kBrowserColumnPitch * static_cast<float>(column),
                  browserListTop(savePanelOpen) + kBrowserRowPitch * static_cast<float>(row), 436, 34};
}
constexpr UiRect browserDeleteButtonRect(int32_t row, int32_t column, bool savePanelOpen) {
    return UiRect{500.0f + kBrowserColumnPitch * static_cast<float>(column),
                  browserListTop(savePanelOpen) + 6.0f + kBrowserRowPitch * static_cast<float>(row), 30, 22};
}
inline constexpr const char* kBrowserDeleteCaption = "🗑";
inline constexpr const char* kBrowserDeleteArmedCaption = "Del?";

// ---- Details ----

inline constexpr UiRect kBrowserDetailsRect = rectFromCorners(100, 596, 982, 662);
inline constexpr float kBrowserDetailsRadius = 7.0f;
inline constexpr UiRect kBrowserDetailsTitleRect = rectFromCorners(112, 600, 968, 622);
inline constexpr UiRect kBrowserDetailsDescriptionRect = rectFromCorners(112, 620, 968, 640);
inline constexpr UiRect kBrowserMessageRect = rectFromCorners(112, 640, 968, 660);

// ---- Press test ----

enum class BrowserHitKind : int32_t {
    None = 0,
    Close,          // the Close button, or anywhere outside the panel
    HeaderButton,   // index: BrowserHeaderButton
    CategoryChip,   // index: chip 0-8
    TagChip,        // index: chip 0-8
    SaveCategory,   // index: 0-6
    SaveCancel,
    SaveConfirm,
    SavePanel,      // elsewhere inside the open save panel
    EntryFavourite, // index: entry
    EntryDelete,    // index: entry (user presets only)
    Entry,          // index: entry
};

struct BrowserHit {
    BrowserHitKind kind = BrowserHitKind::None;
    int32_t index = -1;
};

// What a press at a design point meets, in the browser's test order.
BrowserHit hitTestPresetBrowser(const PresetBrowserState& browser, float x, float y);

} // namespace tarvinole::ui
