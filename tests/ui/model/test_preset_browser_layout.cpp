/*
 * Checks which part of the preset browser a point falls on, at fixed coordinates and without
 * drawing anything. Every table goes through expectHits, which asks hitTestPresetBrowser for a
 * kind and an index and compares both. The answer depends on the browser state as well as the
 * point: the entries, the scroll row and the save panel decide what lies under the same
 * coordinates. Many points sit on an edge or just beyond it, so changing a size or gap in the
 * layout means working these numbers out again.
 */
#include "ui/preset_browser_layout.h"

#include <gtest/gtest.h>

namespace tarvinole::ui {
namespace {

// 23 entries: two user presets first, then factory presets.
PresetBrowserState browserOf23()
{
    PresetBrowserState browser;
    browser.open = true;
    for (int32_t i = 0; i < 23; ++i) {
        PresetBrowserEntry entry;
        entry.kind = i < 2 ? kBrowserEntryUser : kBrowserEntryFactory;
        entry.factoryIndex = i < 2 ? -1 : i - 2;
        browser.entries.push_back(entry);
    }
    return browser;
}

// The index is -1 for targets that exist only once, such as Close or Cancel, and also where
// nothing is hit.
struct HitCase {
    float x;
    float y;
    BrowserHitKind kind;
    int32_t index;
};

// Failures inside this loop all report the same source line, so the label and the coordinates are
// added to tell the cases apart.
void expectHits(const PresetBrowserState& browser, std::initializer_list<HitCase> cases, const char* what)
{
    for (const HitCase& c : cases) {
        const BrowserHit hit = hitTestPresetBrowser(browser, c.x, c.y);
        EXPECT_EQ(hit.kind, c.kind) << what << " at (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(hit.index, c.index) << what << " at (" << c.x << ", " << c.y << ")";
    }
}

TEST(PresetBrowserHitTest, CloseHitsExactlyTheButtonItPaintsAndEverythingOutsideThePanel)
{
    const UiRect close = browserHeaderButton(BrowserHeaderButton::Close).rect;
    EXPECT_EQ(close.x, 912.0f);
    EXPECT_EQ(close.y, 66.0f);
    EXPECT_EQ(close.right(), 982.0f);
    EXPECT_EQ(close.bottom(), 94.0f);
    // The button's right and bottom edges count as hits, as (982, 94) shows. Points outside the
    // panel also close the browser: x = 79 does, while x = 80 is already inside and hits nothing.
    expectHits(browserOf23(),
               {
                   {912, 66, BrowserHitKind::Close, -1},
                   {982, 94, BrowserHitKind::Close, -1},
                   {947, 80, BrowserHitKind::Close, -1},
                   {947, 65, BrowserHitKind::None, -1}, // above the painted button, inside the panel
                   {983, 80, BrowserHitKind::None, -1},
                   {79, 300, BrowserHitKind::Close, -1},
                   {1001, 300, BrowserHitKind::Close, -1},
                   {500, 51, BrowserHitKind::Close, -1},
                   {500, 677, BrowserHitKind::Close, -1},
                   {80, 52, BrowserHitKind::None, -1}, // the panel's own corner
               },
               "close");
}

TEST(PresetBrowserHitTest, HeaderButtonsAndChipsInTheirRows)
{
    // A chip's index is its position in the row, not a filter value; setBrowserCategoryChip does
    // that translation.
    expectHits(browserOf23(),
               {
                   {374, 66, BrowserHitKind::HeaderButton, static_cast<int32_t>(BrowserHeaderButton::Reset)},
                   {458, 80, BrowserHitKind::HeaderButton, static_cast<int32_t>(BrowserHeaderButton::Init)},
                   {557, 93, BrowserHitKind::HeaderButton, static_cast<int32_t>(BrowserHeaderButton::Revert)},
                   {600, 80, BrowserHitKind::HeaderButton, static_cast<int32_t>(BrowserHeaderButton::Copy)},
                   {650, 80, BrowserHitKind::HeaderButton, static_cast<int32_t>(BrowserHeaderButton::Paste)},
                   {772, 80, BrowserHitKind::HeaderButton, static_cast<int32_t>(BrowserHeaderButton::Folder)},
                   {906, 80, BrowserHitKind::HeaderButton, static_cast<int32_t>(BrowserHeaderButton::SaveToggle)},
                   {428, 80, BrowserHitKind::None, -1}, // the gap between Reset and Init
                   {200, 80, BrowserHitKind::None, -1}, // the search box belongs to its edit control
                   {100, 104, BrowserHitKind::CategoryChip, 0},
                   {198.5f, 131, BrowserHitKind::CategoryChip, 1},
                   {197, 120, BrowserHitKind::None, -1}, // between chip 0 (ends at 195) and chip 1
                   {983, 131, BrowserHitKind::CategoryChip, 8},
                   {150, 137, BrowserHitKind::TagChip, 0},
                   {890, 161, BrowserHitKind::TagChip, 8},
               },
               "header");
}

TEST(PresetBrowserHitTest, EntryCellsSplitIntoStarBodyAndDeleteZones)
{
    PresetBrowserState browser = browserOf23();
    // Even entries are in the left column and odd ones in the right, so entry 21 is in row 10, the
    // last of the 11 visible rows. Each zone begins exactly on its edge: x = 129.9 is still the
    // star and 130 the body, 499 the body and 500 the delete zone. On a factory entry the body
    // runs on across that last zone.
    expectHits(browser,
               {
                   {100, 170, BrowserHitKind::EntryFavourite, 0},
                   {129.9f, 180, BrowserHitKind::EntryFavourite, 0},
                   {130, 180, BrowserHitKind::Entry, 0},
                   {499, 180, BrowserHitKind::Entry, 0},
                   {500, 180, BrowserHitKind::EntryDelete, 0},
                   {536, 204, BrowserHitKind::EntryDelete, 0},
                   {950, 190, BrowserHitKind::EntryDelete, 1},
                   {560, 190, BrowserHitKind::EntryFavourite, 1},
                   {500, 218, BrowserHitKind::Entry, 2}, // factory entries have no delete zone
                   {300, 206, BrowserHitKind::None, -1}, // the gap between rows
                   {300, 550, BrowserHitKind::Entry, 20},
                   {800, 550, BrowserHitKind::Entry, 21},
                   {300, 600, BrowserHitKind::None, -1}, // entry 22 lies below the view
               },
               "unscrolled");

    // Scrolled to the last row: only entry 22, in the left column of the first row.
    browser.scrollRow = 11;
    // Row 11 is now at the top, and 2 * 11 + 0 = 22. The cell to its right and the row below have
    // no entries, so they must report nothing rather than an index past the end.
    expectHits(browser,
               {
                   {300, 180, BrowserHitKind::Entry, 22},
                   {800, 180, BrowserHitKind::None, -1},
                   {300, 218, BrowserHitKind::None, -1},
               },
               "scrolled");
}

TEST(PresetBrowserHitTest, SavePanelTakesItsRectangleAndMovesTheListDown)
{
    PresetBrowserState browser = browserOf23();
    browser.savePanelOpen = true;
    // The open panel moves the first row from around y = 180 to around 304 and cuts the view to
    // seven rows. Points on the panel that miss its controls report the panel itself, so they
    // never reach an entry.
    expectHits(browser,
               {
                   {194, 214, BrowserHitKind::SaveCategory, 0},
                   {900, 239, BrowserHitKind::SaveCategory, 6},
                   {760, 265, BrowserHitKind::SaveCancel, -1},
                   {890, 265, BrowserHitKind::SaveConfirm, -1},
                   {300, 190, BrowserHitKind::SavePanel, -1}, // over the name edit's place
                   {300, 294, BrowserHitKind::SavePanel, -1},
                   {300, 304, BrowserHitKind::Entry, 0},
                   {510, 310, BrowserHitKind::EntryDelete, 0},
                   {300, 570, BrowserHitKind::None, -1}, // below the seventh row
               },
               "save panel");

    browser.savePanelOpen = false;
    // The point that was Cancel a moment ago is now in row 2 of the right column: 2 * 2 + 1 = 5.
    expectHits(browser, {{760, 265, BrowserHitKind::Entry, 5}}, "panel closed");
}

} // namespace
} // namespace tarvinole::ui
