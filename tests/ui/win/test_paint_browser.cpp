// The preset browser over the editor: header, filter chips, the save panel,
// the two-column list with its delete buttons, and the details line.

#include "paint_test_support.h"

#include "ui/preset_browser.h"
#include "ui/preset_browser_layout.h"

namespace tarvinole::ui {
namespace {

using test::colourDistance;
using test::PaintTest;
using test::Rgba;
using test::kInactiveFill;
using test::activeFill;

// Compared directly with the pixels read back. The UiColor values below are base colours instead,
// and go through activeFill before they are compared.
constexpr Rgba kPanelFill{0.036f, 0.045f, 0.064f, 1};
constexpr UiColor kCategoryChip{0.35f, 0.88f, 1.0f, 1};
constexpr UiColor kTagChip{1.0f, 0.74f, 0.30f, 1};
constexpr UiColor kUserEntry{1.0f, 0.74f, 0.28f, 1};
constexpr UiColor kDelete{1.0f, 0.36f, 0.36f, 1};

// Turns rendered pixels into characters, so that a whole row of chips or list cells can be
// compared with one string. A test sets the browser state, renders, and then reads the picture;
// changes to the state show only after another render.
class BrowserPaintTest : public PaintTest {
protected:
    PresetBrowserState& browser() { return editor().browser; }

    // '#' active in the base colour, '.' inactive, ' ' empty panel, '?' anything else.
    char seen(const UiRect& rect, const UiColor& base, bool fromTop = false) const {
        // Reads a single pixel close to an edge: 3 units in from the left at half height, or 2.5
        // units below the top at half width. The tests use the second point for the delete
        // buttons.
        const Rgba c = fromTop ? at(rect.centerX(), rect.y + 2.5f) : at(rect.x + 3.0f, rect.centerY());
        if (colourDistance(c, activeFill(base)) < 0.04f) return '#';
        if (colourDistance(c, kInactiveFill) < 0.04f) return '.';
        if (colourDistance(c, kPanelFill) < 0.03f) return ' ';
        return '?';
    }
    template <typename RectOf>
    std::string rowSeen(int32_t count, RectOf rectOf, const UiColor& base) const {
        // The position in the string is the index of the chip, so "..#" means that index 2 is
        // active.
        std::string text;
        for (int32_t i = 0; i < count; ++i) text += seen(rectOf(i), base);
        return text;
    }
    // The visible list, row after row, two cells each.
    std::string listSeen(int32_t rows, const UiColor& base) const {
        std::string text;
        for (int32_t r = 0; r < rows; ++r) {
            // The last argument tells browserEntryRect that the save panel is closed, so this
            // helper fits only renders without that panel.
            for (int32_t c = 0; c < kBrowserColumns; ++c) text += seen(browserEntryRect(r, c, false), base);
            text += '|';
        }
        return text;
    }

    // Factory entries only, in list order.
    void factoryEntries(int32_t count) {
        // Builds the unfiltered list without a user preset source and keeps its first entries.
        // Entry i then lies in row i / 2 and column i % 2.
        browser().entries = buildPresetBrowserList(nullptr, kBrowserFilterAll, "", "");
        browser().entries.resize(static_cast<size_t>(count));
    }
    static PresetBrowserEntry userEntry(const char* name) {
        // Sets only the kind and the texts; the remaining fields keep their defaults, so the entry
        // stands for no stored preset.
        PresetBrowserEntry entry;
        entry.kind = kBrowserEntryUser;
        entry.displayName = name;
        entry.label = "User";
        entry.description = "Saved on this machine.";
        return entry;
    }
};

TEST_F(BrowserPaintTest, FiltersLightTheirChipsAndTheListShowsTheMatches) {
    openPresetBrowserState(browser(), editor().callbacks, false);
    setBrowserCategoryChip(browser(), editor().callbacks, 2); // Vocals
    setBrowserTagChip(browser(), editor().callbacks, 1);      // #Plate
    // With no matches the loop below would find only empty cells and prove nothing about the
    // entries.
    ASSERT_FALSE(browser().entries.empty());
    render("browser_filtered");
    EXPECT_EQ(rowSeen(kBrowserChipCount, browserCategoryChipRect, kCategoryChip), "..#......");
    EXPECT_EQ(rowSeen(kBrowserChipCount, browserTagChipRect, kTagChip), ".#.......");
    // The save toggle is drawn active whether the panel is open or not; Close is not.
    EXPECT_EQ(seen(browserHeaderButton(BrowserHeaderButton::SaveToggle).rect, {1.0f, 0.72f, 0.26f, 1}), '#');
    EXPECT_EQ(seen(browserHeaderButton(BrowserHeaderButton::Close).rect, {0.56f, 0.64f, 0.76f, 1}), '.');
    // Every match has its cell, the rest of the grid stays empty.
    const int32_t count = static_cast<int32_t>(browser().entries.size());
    // Walks the grid in reading order: index 5 is row 2, column 1.
    for (int32_t index = 0; index < 2 * kBrowserRows; ++index) {
        const char cell = seen(browserEntryRect(index / 2, index % 2, false), accentColor(false, 0));
        if (index >= count) {
            EXPECT_EQ(cell, ' ') << index;
        } else {
            EXPECT_EQ(cell, index == browser().selectedEntry ? '#' : '.') << index;
        }
    }
}

TEST_F(BrowserPaintTest, SelectedAndCurrentEntriesAreBothActive) {
    browser().open = true;
    factoryEntries(6);
    // Entry 3 is row 1, column 1, and the current preset is row 0, column 0, which gives "#." and
    // ".#". Six entries fill three rows, so the fourth is empty.
    browser().selectedEntry = 3;
    instance().loadFactoryPreset(0, false); // entry 0 is the current preset
    render("browser_selected_and_current");
    EXPECT_EQ(listSeen(4, accentColor(false, 0)), "#.|.#|..|  |");
}

TEST_F(BrowserPaintTest, ScrolledListShowsOnlyTheRowsBelowTheScroll) {
    browser().open = true;
    factoryEntries(23);
    // The scroll counts rows, not entries: 11 rows of two skip entries 0 to 21. Of the 23 entries
    // only number 22 is left, in the first cell.
    browser().scrollRow = 11;
    browser().selectedEntry = -1;
    // The current preset is drawn active as well, so one beyond the 23 listed entries is loaded to
    // keep the remaining cell inactive.
    instance().loadFactoryPreset(40, false);
    render("browser_scrolled");
    EXPECT_EQ(listSeen(3, accentColor(false, 0)), ". |  |  |");
}

TEST_F(BrowserPaintTest, UserEntriesCarryDeleteButtonsArmedOneAtATime) {
    browser().open = true;
    browser().entries = {userEntry("Lead Vox Room"), userEntry("Snare Spring Slap")};
    const std::vector<PresetBrowserEntry> factory = buildPresetBrowserList(nullptr, kBrowserFilterAll, "", "");
    // The factory entries follow the two user entries, so the first of them has index 2 and lies
    // in row 1, column 0.
    browser().entries.insert(browser().entries.end(), factory.begin(), factory.begin() + 3);
    browser().selectedEntry = 0;
    // An index into the list: entry 1 is row 0, column 1, so its button is lit while the button of
    // entry 0 stays inactive.
    browser().deleteArmedEntry = 1;
    render("browser_user_delete_armed");
    EXPECT_EQ(seen(browserEntryRect(0, 0, false), kUserEntry), '#');
    EXPECT_EQ(seen(browserEntryRect(0, 1, false), kUserEntry), '.');
    EXPECT_EQ(seen(browserDeleteButtonRect(0, 0, false), kDelete, true), '.');
    EXPECT_EQ(seen(browserDeleteButtonRect(0, 1, false), kDelete, true), '#');
    // Factory presets have none: where it would be, the cell's own face.
    const UiRect factoryDelete = browserDeleteButtonRect(1, 0, false);
    const UiRect factoryCell = browserEntryRect(1, 0, false);
    // Compares two points of the same cell rather than a fixed colour, so the check holds whatever
    // fill the cell has.
    EXPECT_LT(colourDistance(at(factoryDelete.centerX(), factoryDelete.y + 2.5f),
                             at(factoryCell.x + 3.0f, factoryCell.centerY())),
              0.02f);
}

TEST_F(BrowserPaintTest, SavePanelMovesTheListDown) {
    openPresetBrowserState(browser(), editor().callbacks, true);
    browser().saveCategory = 2;
    // Replaces the list after the browser has been opened, so the entries and the selection set
    // here are the ones that get drawn.
    factoryEntries(20);
    browser().selectedEntry = 0;
    browser().deleteArmedEntry = -1;
    browser().entries[1] = userEntry("My Plate");
    render("browser_save_panel");
    EXPECT_EQ(rowSeen(7, saveCategoryRect, {1.0f, 0.74f, 0.26f, 1}), "..#....");
    EXPECT_EQ(seen(kSaveConfirmRect, {0.28f, 0.96f, 0.72f, 1}), '#');
    EXPECT_EQ(seen(kSaveCancelRect, {0.45f, 0.54f, 0.66f, 1}), '.');
    const UiColor accent = accentColor(false, 0);
    EXPECT_EQ(seen(browserEntryRect(0, 0, true), accent), '#');
    // Row 6, column 1 is entry 6 * 2 + 1 = 13, well inside the 20 entries, so an inactive cell is
    // expected here and not empty panel.
    EXPECT_EQ(seen(browserEntryRect(6, 1, true), accent), '.');
    // Seven rows only: below them the details panel, no eighth row.
    EXPECT_EQ(seen(browserDeleteButtonRect(0, 1, true), kDelete, true), '.');
    EXPECT_FLOAT_EQ(browserDeleteButtonRect(0, 1, true).y, 310.0f);
}

TEST_F(BrowserPaintTest, EmptyListStillShowsTheMessageLine) {
    browser().open = true;
    browser().entries.clear();
    browser().selectedEntry = -1;
    render("browser_empty");
    EXPECT_EQ(listSeen(2, accentColor(false, 0)), "  |  |");
    // No title or description, but the keyboard hint in the neutral colour.
    EXPECT_LT(canvas.region(kBrowserDetailsTitleRect).maxLuminance, 0.1f);
    // Smoothed glyph edges blend with the background, so the test counts pixels near the text
    // colour and asks for more than 40 instead of an exact picture.
    EXPECT_GT(canvas.countNear(kBrowserMessageRect, Rgba{0.46f, 0.84f, 0.98f, 1}, 0.1f), 40);
}

TEST_F(BrowserPaintTest, MessageColourFollowsItsKind) {
    browser().open = true;
    factoryEntries(4);
    struct Case {
        int32_t kind;
        Rgba colour;
    };
    for (const Case& c : {Case{kBrowserMessageSuccess, {0.28f, 0.95f, 0.72f, 1}},
                          Case{kBrowserMessageFailure, {1.0f, 0.55f, 0.38f, 1}}}) {
        setBrowserMessage(browser(), u"\u2713 Saved: My Plate", c.kind);
        // The kind goes into the name so that the two renders have different names.
        render("browser_message_" + std::to_string(c.kind));
        EXPECT_GT(canvas.countNear(kBrowserMessageRect, c.colour, 0.1f), 40) << c.kind;
    }
}

TEST_F(BrowserPaintTest, OffscreenRenderWritesTheSearchTextOrItsPlaceholder) {
    browser().open = true;
    factoryEntries(4);
    browser().searchText.clear();
    render("browser_search_placeholder");
    EXPECT_GT(canvas.countNear(kBrowserSearchTextRect, Rgba{0.50f, 0.56f, 0.65f, 1}, 0.08f), 40);
    // Typed text is white and the placeholder grey, so finding no white pixel shows that only the
    // placeholder was written.
    EXPECT_EQ(canvas.countNear(kBrowserSearchTextRect, Rgba{1, 1, 1, 1}, 0.05f), 0);
    browser().searchText = "vocal plate";
    render("browser_search_text");
    EXPECT_GT(canvas.countNear(kBrowserSearchTextRect, Rgba{1, 1, 1, 1}, 0.05f), 40);
}

} // namespace
} // namespace tarvinole::ui
