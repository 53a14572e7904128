/*
 * Turns a press at a design point into the browser element beneath it. The tests run from the
 * header down through the chips, the save panel and the entry list, and the first match returns,
 * so their order decides wherever areas overlap. Browser state is only read here; acting on the
 * hit is left to the caller.
 */
#include "ui/preset_browser_layout.h"

namespace tarvinole::ui {

BrowserHit hitTestPresetBrowser(const PresetBrowserState& browser, float x, float y)
{
    if (browserHeaderButton(BrowserHeaderButton::Close).rect.contains(x, y) || !kBrowserPanelRect.contains(x, y))
        return {BrowserHitKind::Close, -1};
    for (int32_t i = 0; i < kBrowserHeaderButtonCount; ++i)
        if (kBrowserHeaderButtons[static_cast<size_t>(i)].rect.contains(x, y))
            return {BrowserHitKind::HeaderButton, i};
    for (int32_t i = 0; i < kBrowserChipCount; ++i) {
        if (browserCategoryChipRect(i).contains(x, y))
            return {BrowserHitKind::CategoryChip, i};
        if (browserTagChipRect(i).contains(x, y))
            return {BrowserHitKind::TagChip, i};
    }
    // The open panel claims its whole area: points between its controls end as SavePanel instead
    // of going on to the list.
    if (browser.savePanelOpen && kSavePanelRect.contains(x, y)) {
        for (int32_t i = 0; i < static_cast<int32_t>(kSaveCategories.size()); ++i)
            if (saveCategoryRect(i).contains(x, y))
                return {BrowserHitKind::SaveCategory, i};
        if (kSaveCancelRect.contains(x, y))
            return {BrowserHitKind::SaveCancel, -1};
        if (kSaveConfirmRect.contains(x, y))
            return {BrowserHitKind::SaveConfirm, -1};
        return {BrowserHitKind::SavePanel, -1};
    }
    const int32_t count = static_cast<int32_t>(browser.entries.size());
    for (int32_t row = 0; row < browserVisibleRows(browser); ++row) {
        for (int32_t column = 0; column < kBrowserColumns; ++column) {
            // The index runs over the whole scrolled list, so the last rows may reach past count;
            // those cells give no hit.
            const int32_t entry = (browser.scrollRow + row) * kBrowserColumns + column;
            const UiRect cell = browserEntryRect(row, column, browser.savePanelOpen);
            if (entry < 0 || entry >= count || !cell.contains(x, y))
                continue;
            // In column 0 the cell starts at 100: x below 130 is the star, and x from 500 is
            // delete, for user entries only.
            if (x < cell.x + kBrowserStarZoneWidth)
                return {BrowserHitKind::EntryFavourite, entry};
            if (browser.entries[static_cast<size_t>(entry)].kind == kBrowserEntryUser &&
                x >= cell.x + kBrowserDeleteZoneOffset)
                return {BrowserHitKind::EntryDelete, entry};
            return {BrowserHitKind::Entry, entry};
        }
    }
    return {};
}

} // namespace tarvinole::ui
