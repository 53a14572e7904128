/*
 * Checks how the preset browser moves through its grid, turns wheel deltas into rows, finds arrow
 * targets and steps between presets. The grid, wheel and arrow tests use a PresetBrowserState
 * filled by hand and need no instance. The stepping tests join a real instance, in a temporary
 * settings folder, to a RecordingHost, and compare the browser's selection with what was loaded.
 * Expected rows follow from two entries per row and 11 visible rows, or 7 while the save panel is
 * open.
 */
#include "ui/preset_browser.h"

#include "tests/ui/model/test_preset_browser_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvinole::ui {
namespace {

using testing::RecordingHost;
using testing::ScopedSettingsFolder;

// Fills the list directly, without a filter or refresh; each entry's factoryIndex equals its
// position.
PresetBrowserState browserWithEntries(int32_t count)
{
    PresetBrowserState browser;
    for (int32_t i = 0; i < count; ++i) {
        PresetBrowserEntry entry;
        entry.factoryIndex = i;
        browser.entries.push_back(entry);
    }
    return browser;
}

TEST(PresetBrowserGrid, LastScrollRowFollowsTheVisibleRows)
{
    struct Case {
        int32_t entries;
        bool savePanel;
        int32_t lastRow;
    };
    // The last scroll row is the row count, rounded up, less the visible rows, and not below zero.
    // 23 entries make 12 rows: 12 - 11 = 1, or 12 - 7 = 5 with the panel open.
    const Case cases[] = {
        {0, false, 0}, {22, false, 0}, {23, false, 1}, {24, false, 1}, {75, false, 27}, {23, true, 5}, {14, true, 0},
    };
    for (const Case& c : cases) {
        PresetBrowserState browser = browserWithEntries(c.entries);
        browser.savePanelOpen = c.savePanel;
        EXPECT_EQ(browserLastScrollRow(browser), c.lastRow) << c.entries << " entries, panel " << c.savePanel;
    }
}

TEST(PresetBrowserGrid, ScrollingIntoViewMovesOnlyAsFarAsNeeded)
{
    // The scroll row carries over between these calls, so their order matters. A row below the
    // view becomes the last visible one (37 - 11 + 1 = 27); a row above it becomes the first.
    PresetBrowserState browser = browserWithEntries(75);
    scrollBrowserEntryIntoView(browser, 21); // row 10, the last visible
    EXPECT_EQ(browser.scrollRow, 0);
    scrollBrowserEntryIntoView(browser, 22); // row 11
    EXPECT_EQ(browser.scrollRow, 1);
    scrollBrowserEntryIntoView(browser, 74); // row 37
    EXPECT_EQ(browser.scrollRow, 27);
    scrollBrowserEntryIntoView(browser, 5); // row 2, above the view
    EXPECT_EQ(browser.scrollRow, 2);
    browser.savePanelOpen = true;
    scrollBrowserEntryIntoView(browser, 19); // row 9 with 7 visible rows
    EXPECT_EQ(browser.scrollRow, 3);
}

TEST(PresetBrowserWheel, WholeNotchesScrollOneRowAndStopAtTheEnds)
{
    // 23 entries make 12 rows, so scroll row 1 is the end. Negative deltas scroll down, 120 units
    // to a row.
    PresetBrowserState browser = browserWithEntries(23);
    scrollBrowserByWheel(browser, -120);
    EXPECT_EQ(browser.scrollRow, 1);
    scrollBrowserByWheel(browser, -120);
    scrollBrowserByWheel(browser, -360);
    EXPECT_EQ(browser.scrollRow, 1);
    scrollBrowserByWheel(browser, 120);
    EXPECT_EQ(browser.scrollRow, 0);
    scrollBrowserByWheel(browser, 240);
    EXPECT_EQ(browser.scrollRow, 0);
}

TEST(PresetBrowserWheel, FineWheelsAndTouchpadsAddUpToRows)
{
    struct Case {
        std::vector<int32_t> deltas;
        int32_t startRow;
        int32_t expectedRow;
    };
    // The remainder is kept between calls: six times -40 is -240, two rows. {-90, 120} shows that
    // a turn drops it: 120 alone moves from row 5 to 4, while a kept -90 would leave 30 and no
    // move.
    const Case cases[] = {
        {{-30, -30, -30}, 0, 0},               // three quarters of a notch: not yet a row
        {{-30, -30, -30, -30}, 0, 1},          // a whole notch in four parts
        {{-40, -40, -40, -40, -40, -40}, 0, 2},
        {{-1, -1, -1, -117}, 0, 1},
        {{-90, 30}, 5, 5},                     // turning back drops the part made the other way
        {{-90, 120}, 5, 4},
        {{60, 60, -60, -60}, 5, 5},
        {{-600}, 0, 5},                        // five notches at once
    };
    for (const Case& c : cases) {
        PresetBrowserState browser = browserWithEntries(75);
        browser.scrollRow = c.startRow;
        for (int32_t delta : c.deltas)
            scrollBrowserByWheel(browser, delta);
        EXPECT_EQ(browser.scrollRow, c.expectedRow) << "first delta " << c.deltas.front();
    }
}

TEST(PresetBrowserArrows, MoveThroughTheTwoColumnGridWithoutWrapping)
{
    struct Case {
        int32_t selected;
        BrowserArrow arrow;
        int32_t target;
    };
    // Up and Down move by two entries, Left and Right by one, held to 0..22: Down from 21 would be
    // 23 and stops at 22. With nothing selected (-1) the move counts from entry 0, so Down gives
    // 2.
    const Case cases[] = {
        {21, BrowserArrow::Down, 22}, {22, BrowserArrow::Down, 22}, {4, BrowserArrow::Down, 6},
        {1, BrowserArrow::Up, 0},     {2, BrowserArrow::Up, 0},     {3, BrowserArrow::Up, 1},
        {10, BrowserArrow::Up, 8},    {22, BrowserArrow::Right, 22}, {4, BrowserArrow::Right, 5},
        {1, BrowserArrow::Left, 0},   {2, BrowserArrow::Left, 1},   {0, BrowserArrow::Left, 0},
        {-1, BrowserArrow::Down, 2},  {-1, BrowserArrow::Up, 0},    {-1, BrowserArrow::Right, 1},
    };
    for (const Case& c : cases) {
        PresetBrowserState browser = browserWithEntries(23);
        browser.selectedEntry = c.selected;
        EXPECT_EQ(browserArrowTarget(browser, c.arrow), c.target)
            << "from " << c.selected << " arrow " << static_cast<int>(c.arrow);
    }

    PresetBrowserState empty = browserWithEntries(0);
    empty.selectedEntry = -1;
    EXPECT_EQ(browserArrowTarget(empty, BrowserArrow::Down), -1);
    PresetBrowserState saving = browserWithEntries(23);
    saving.savePanelOpen = true;
    EXPECT_EQ(browserArrowTarget(saving, BrowserArrow::Down), -1);
}

class PresetBrowserStepping : public ::testing::Test {
protected:
    // The order of these members matters: the folder must redirect the settings before the
    // instance exists and outlive it, and callbacks points to both the instance and the host.
    ScopedSettingsFolder folder;
    std::unique_ptr<plugin::TarvinolePluginInstance> instance = std::make_unique<plugin::TarvinolePluginInstance>();
    RecordingHost host;
    EditorHostCallbacks callbacks = host.callbacks(instance.get());
    PresetBrowserState browser;
};

TEST_F(PresetBrowserStepping, StepsWrapBothWaysAndLoadWhatTheyReach)
{
    // Called on the instance itself, so host.factoryLoads does not record it. 71 is the last
    // entry, so +1 wraps to 0.
    instance->loadFactoryPreset(71, false);
    ASSERT_TRUE(stepBrowserSelection(browser, callbacks, +1));
    EXPECT_EQ(host.factoryLoads, std::vector<int32_t>{0});
    EXPECT_EQ(browser.selectedEntry, 0);
    EXPECT_EQ(browser.scrollRow, 0);

    ASSERT_TRUE(stepBrowserSelection(browser, callbacks, -1));
    EXPECT_EQ(host.factoryLoads.back(), 71);
    EXPECT_EQ(browser.selectedEntry, 71);
    EXPECT_EQ(browser.scrollRow, 35 - 11 + 1);
}

TEST_F(PresetBrowserStepping, StepsThroughTheFilteredListAndStartsAtItsTopWhenTheCurrentPresetIsHidden)
{
    browser.categoryFilter = 1;
    const std::vector<int32_t> drums = filterFactoryPresets(1, "", "");
    ASSERT_GE(drums.size(), 2u);
    ASSERT_NE(plugin::kFactoryPresets[0].category, 1);
    // Preset 0 is outside category 1, so the filtered list has no current entry and the first step
    // must land on drums[0], not drums[1].
    instance->loadFactoryPreset(0, false);
    ASSERT_TRUE(stepBrowserSelection(browser, callbacks, +1));
    EXPECT_EQ(host.factoryLoads.back(), drums[0]);
    ASSERT_TRUE(stepBrowserSelection(browser, callbacks, +1));
    EXPECT_EQ(host.factoryLoads.back(), drums[1]);
}

TEST_F(PresetBrowserStepping, UserEntriesLoadTheirFilesAndTellTheHost)
{
    ASSERT_TRUE(instance->saveUserPresetFile("Bright Room", "User"));
    instance->setParam(11, 0.9);
    ASSERT_TRUE(instance->saveUserPresetFile("Dark Room", "User"));
    // The user filter hides this factory preset, so the first step starts at the top of the user
    // list.
    instance->loadFactoryPreset(0, false);
    browser.categoryFilter = kBrowserFilterUser;

    ASSERT_TRUE(stepBrowserSelection(browser, callbacks, +1));
    EXPECT_EQ(instance->currentUserPresetStem(), "Bright_Room");
    ASSERT_TRUE(stepBrowserSelection(browser, callbacks, +1));
    EXPECT_EQ(instance->currentUserPresetStem(), "Dark_Room");
    EXPECT_DOUBLE_EQ(instance->param(11), 0.9);
    EXPECT_EQ(host.allParamsChangedCalls, 2);
    EXPECT_TRUE(host.factoryLoads.empty());
    // The list's own notion of the current entry follows the file.
    EXPECT_EQ(browser.selectedEntry, 1);
}

TEST_F(PresetBrowserStepping, NoInstanceOrAnEmptyListLeavesStepsToTheFactoryFallback)
{
    browser.searchText = "matches nothing at all";
    EXPECT_FALSE(stepBrowserSelection(browser, callbacks, +1));
    EXPECT_EQ(browser.selectedEntry, -1);

    RecordingHost bare;
    PresetBrowserState other;
    EXPECT_FALSE(stepBrowserSelection(other, bare.callbacks(nullptr), +1));
    EXPECT_TRUE(host.factoryLoads.empty());
    EXPECT_TRUE(bare.factoryLoads.empty());
}

TEST_F(PresetBrowserStepping, SelectingOutsideTheListDoesNothing)
{
    // With no user files the list holds 72 factory presets, so 72 is the first index past the end.
    refreshPresetBrowser(browser, callbacks);
    EXPECT_FALSE(selectBrowserEntry(browser, callbacks, -1));
    EXPECT_FALSE(selectBrowserEntry(browser, callbacks, 72));
    EXPECT_TRUE(host.factoryLoads.empty());
    EXPECT_TRUE(selectBrowserEntry(browser, callbacks, 30));
    EXPECT_EQ(host.factoryLoads, std::vector<int32_t>{30});
    EXPECT_EQ(browser.scrollRow, 5);
}

} // namespace
} // namespace tarvinole::ui
