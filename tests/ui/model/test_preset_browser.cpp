/*
 * Checks which entries the preset browser lists, in what order, and which one counts as current.
 * The plain factory filter is tested against the table first, and its results then serve as the
 * expected factory part of the fuller lists. The fixture saves three user presets and sets
 * favourites before each test that uses it, which fixes the offsets: in the unfiltered list user
 * entries take places 0 to 2 and factory preset i sits at 3 + i. The last test runs a refresh,
 * which rebuilds the list and brings selection, scroll position and delete arming back into line
 * with it.
 */
#include "ui/preset_browser.h"

#include "plugin/factory_presets.h"
#include "plugin/text_utf8.h"
#include "tests/ui/model/test_preset_browser_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace tarvinole::ui {
namespace {

using plugin::kFactoryPresets;
using testing::RecordingHost;
using testing::ScopedSettingsFolder;

std::string lowerCase(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, and a UTF-8 byte above 127 is
    // negative where char is signed, hence the cast through unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the text is lowered, so the needle must already be in lower case: "Plate" would never
// match. The text must not be null, because it is converted to a std::string.
bool mentions(const char* text, const std::string& lowerNeedle)
{
    return lowerCase(text).find(lowerNeedle) != std::string::npos;
}

std::vector<std::string> names(const std::vector<PresetBrowserEntry>& entries)
{
    std::vector<std::string> result;
    for (const PresetBrowserEntry& entry : entries)
        result.push_back(entry.displayName);
    return result;
}

// User entries are skipped by kind, so the result can be compared directly with the rows that
// filterFactoryPresets returns.
std::vector<int32_t> factoryIndices(const std::vector<PresetBrowserEntry>& entries)
{
    std::vector<int32_t> result;
    for (const PresetBrowserEntry& entry : entries)
        if (entry.kind == kBrowserEntryFactory)
            result.push_back(entry.factoryIndex);
    return result;
}

TEST(FactoryPresetFilter, KeepsTableOrderAndMatchesEachFilterCaseInsensitively)
{
    // Category -1 and two empty strings filter nothing out, so the expected result is the row
    // numbers 0 to 71 in order.
    std::vector<int32_t> all(72);
    for (int32_t i = 0; i < 72; ++i)
        all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(filterFactoryPresets(-1, "", ""), all);

    for (int32_t category = 0; category < plugin::kFactoryCategoryCount; ++category) {
        const std::vector<int32_t> rows = filterFactoryPresets(category, "", "");
        EXPECT_FALSE(rows.empty());
        // Order needs its own check, because the membership loop below would accept the same rows
        // shuffled.
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        for (int32_t i = 0; i < 72; ++i) {
            const bool listed = std::find(rows.begin(), rows.end(), i) != rows.end();
            EXPECT_EQ(listed, kFactoryPresets[static_cast<size_t>(i)].category == category) << "row " << i;
        }
    }

    // A tag tests the tags alone, a search also the name and the description;
    // neither cares about letter case.
    const std::vector<int32_t> byTag = filterFactoryPresets(-1, "Plate", "");
    const std::vector<int32_t> bySearch = filterFactoryPresets(-1, "", "plate");
    EXPECT_EQ(filterFactoryPresets(-1, "pLaTe", ""), byTag);
    EXPECT_EQ(filterFactoryPresets(-1, "", "PLATE"), bySearch);
    // The expected answer is worked out again from each table row, so a row wrongly left out fails
    // just as one wrongly let in.
    for (int32_t i = 0; i < 72; ++i) {
        const plugin::FactoryPreset& row = kFactoryPresets[static_cast<size_t>(i)];
        const bool inTag = std::find(byTag.begin(), byTag.end(), i) != byTag.end();
        const bool inSearch = std::find(bySearch.begin(), bySearch.end(), i) != bySearch.end();
        EXPECT_EQ(inTag, mentions(row.tags, "plate")) << "row " << i;
        EXPECT_EQ(inSearch, mentions(row.name, "plate") || mentions(row.tags, "plate") ||
                                mentions(row.description, "plate"))
            << "row " << i;
    }

    // All three filters at once narrow together.
    for (int32_t i : filterFactoryPresets(3, "Spring", "surf")) {
        const plugin::FactoryPreset& row = kFactoryPresets[static_cast<size_t>(i)];
        EXPECT_EQ(row.category, 3);
        EXPECT_TRUE(mentions(row.tags, "spring"));
    }
    EXPECT_TRUE(filterFactoryPresets(-1, "", "no preset is called this").empty());
}

TEST(PresetBrowserList, WithoutAnInstanceListsFactoryPresetsOnly)
{
    // Null means there is no plugin instance. The factory table can still be listed, but with no
    // user files or favourites to draw on, the other two filters give empty lists.
    const std::vector<PresetBrowserEntry> entries = buildPresetBrowserList(nullptr, kBrowserFilterAll, "", "");
    // Fatal, because entries[0] is read next.
    ASSERT_EQ(entries.size(), 72u);
    const PresetBrowserEntry& first = entries[0];
    EXPECT_EQ(first.kind, kBrowserEntryFactory);
    EXPECT_EQ(first.factoryIndex, 0);
    EXPECT_EQ(first.displayName, kFactoryPresets[0].name);
    EXPECT_EQ(first.label, plugin::kFactoryCategoryNames[static_cast<size_t>(kFactoryPresets[0].category)]);
    EXPECT_EQ(first.tags, kFactoryPresets[0].tags);
    EXPECT_EQ(first.description, kFactoryPresets[0].description);
    EXPECT_EQ(first.favourite, 0);
    EXPECT_TRUE(buildPresetBrowserList(nullptr, kBrowserFilterUser, "", "").empty());
    EXPECT_TRUE(buildPresetBrowserList(nullptr, kBrowserFilterFavourites, "", "").empty());
}

// Three user presets on disk and two favourites of each kind.
class PresetBrowserWithFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        instance = std::make_unique<plugin::TarvinolePluginInstance>();
        // Saved out of name order, so a list in name order cannot merely be the order of saving.
        ASSERT_TRUE(instance->saveUserPresetFile("Zed Vox", "User"));
        ASSERT_TRUE(instance->saveUserPresetFile("Drum Room", "Drums | tight plate smack"));
        ASSERT_TRUE(instance->saveUserPresetFile("Alpha Pad", "Synths"));
        // User favourites go by file stem, where the space in the name has become an underscore;
        // factory favourites go by table row.
        instance->toggleUserFavorite("Zed_Vox");
        // Row 40 is starred before row 5, which lets the favourites test tell table order from the
        // order of starring.
        instance->toggleFactoryFavorite(40);
        instance->toggleFactoryFavorite(5);
        // Saving makes the saved preset current, so a factory preset is loaded to start each test
        // with no user file current.
        instance->loadFactoryPreset(0, false);
    }

    std::vector<PresetBrowserEntry> list(int32_t filter, const char* tag = "", const char* search = "") const
    {
        return buildPresetBrowserList(instance.get(), filter, tag, search);
    }

    // Declared before the instance, so it is constructed first and destroyed last, and the
    // instance lives wholly within its scope.
    ScopedSettingsFolder folder;
    std::unique_ptr<plugin::TarvinolePluginInstance> instance;
};

TEST_F(PresetBrowserWithFiles, UserPresetsComeFirstInNameOrderThenFactoryPresets)
{
    const std::vector<PresetBrowserEntry> entries = list(kBrowserFilterAll);
    ASSERT_EQ(entries.size(), 75u);
    const std::vector<std::string> listed = names(entries);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 3),
              (std::vector<std::string>{"Alpha Pad", "Drum Room", "Zed Vox"}));
    EXPECT_EQ(factoryIndices(entries), filterFactoryPresets(-1, "", ""));

    const PresetBrowserEntry& drums = entries[1];
    EXPECT_EQ(drums.kind, kBrowserEntryUser);
    EXPECT_EQ(drums.factoryIndex, -1);
    // The meta string is split at the bar: "Drums | tight plate smack" gives "Drums" for the label
    // and the rest as description, while the tags keep the whole string.
    EXPECT_EQ(drums.label, "USER • Drums");
    EXPECT_EQ(drums.tags, "Drums | tight plate smack");
    EXPECT_EQ(drums.description, "tight plate smack");
    EXPECT_EQ(drums.user.path.filename(), "Drum_Room.zqvpreset");
    // "Synths" has no bar and so no notes; a fixed text takes their place.
    EXPECT_EQ(entries[0].description, "User Custom Preset (.zqvpreset)");
    EXPECT_EQ(entries[2].favourite, 1);
    // Three user entries come first, so factory preset 40 is entry 43. Its neighbour, entry 44,
    // shows that the mark is not one place off.
    EXPECT_EQ(entries[3 + 40].favourite, 1);
    EXPECT_EQ(entries[3 + 41].favourite, 0);
}

TEST_F(PresetBrowserWithFiles, CategoryChipsSortUserPresetsUnderTheFactoryCategoryTheirNameFits)
{
    struct Case {
        // Values from 0 up are factory category numbers, so the same value can be handed to
        // filterFactoryPresets for the expected rows.
        int32_t filter;
        std::vector<std::string> users;
        bool factory;
    };
    const Case cases[] = {
        {1, {"Drum Room"}, true},                        // "Drums" lies in "Drums & Perc"
        {2, {"Alpha Pad"}, true},                        // "Synths" lies in "Synths & Keys"
        {0, {}, true},                                   // nothing saved under Vocals
        {kBrowserFilterUser, {"Alpha Pad", "Drum Room", "Zed Vox"}, false},
    };
    for (const Case& c : cases) {
        const std::vector<PresetBrowserEntry> entries = list(c.filter);
        std::vector<std::string> users;
        for (const PresetBrowserEntry& entry : entries)
            if (entry.kind == kBrowserEntryUser)
                users.push_back(entry.displayName);
        EXPECT_EQ(users, c.users) << "filter " << c.filter;
        if (c.factory)
            EXPECT_EQ(factoryIndices(entries), filterFactoryPresets(c.filter, "", "")) << "filter " << c.filter;
        else
            EXPECT_TRUE(factoryIndices(entries).empty());
    }
    // "User" is in no factory category's name: that preset shows under All and User only.
    for (int32_t category = 0; category < plugin::kFactoryCategoryCount; ++category)
        for (const PresetBrowserEntry& entry : list(category))
            EXPECT_NE(entry.displayName, "Zed Vox") << "category " << category;
}

TEST_F(PresetBrowserWithFiles, FavouritesChipListsFavouriteUserPresetsThenFavouriteFactoryPresets)
{
    // Rows 5 and 40 come in table order although 40 was starred first.
    EXPECT_EQ(names(list(kBrowserFilterFavourites)),
              (std::vector<std::string>{"Zed Vox", kFactoryPresets[5].name, kFactoryPresets[40].name}));
}

TEST_F(PresetBrowserWithFiles, TagAndSearchReachIntoUserMetaAndNotes)
{
    // The tag looks at meta and notes; the search also at the name and category.
    const std::vector<PresetBrowserEntry> tagged = list(kBrowserFilterAll, "Plate");
    EXPECT_EQ(tagged.front().displayName, "Drum Room");
    EXPECT_EQ(factoryIndices(tagged), filterFactoryPresets(-1, "Plate", ""));

    struct Case {
        const char* search;
        std::vector<std::string> users;
    };
    // "Drums |" can match only the unsplit meta string, since the bar is in neither the category
    // nor the notes.
    const Case cases[] = {
        {"zed", {"Zed Vox"}},       // name
        {"SYNTHS", {"Alpha Pad"}},  // category
        {"smack", {"Drum Room"}},   // notes
        {"Drums |", {"Drum Room"}}, // meta
        {"", {"Alpha Pad", "Drum Room", "Zed Vox"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> users;
        for (const PresetBrowserEntry& entry : list(kBrowserFilterUser, "", c.search))
            users.push_back(entry.displayName);
        EXPECT_EQ(users, c.users) << c.search;
    }
    EXPECT_EQ(factoryIndices(list(kBrowserFilterAll, "", "plate")), filterFactoryPresets(-1, "", "plate"));
}

TEST_F(PresetBrowserWithFiles, CurrentEntryIsTheLoadedUserFileElseTheFactoryPreset)
{
    std::vector<PresetBrowserEntry> entries = list(kBrowserFilterAll);
    instance->loadFactoryPreset(7, false);
    // The host index passed here is 0, yet entry 10 is expected: while there is an instance, its
    // own current preset decides.
    EXPECT_EQ(findCurrentBrowserEntry(entries, instance.get(), 0), 3 + 7);
    // Without an instance the host's index decides.
    EXPECT_EQ(findCurrentBrowserEntry(entries, nullptr, 9), 3 + 9);

    ASSERT_TRUE(instance->loadUserPresetFile(entries[1].user.path));
    EXPECT_EQ(findCurrentBrowserEntry(entries, instance.get(), 0), 1);
    // A current user preset that the filter hides has no entry, even though
    // its factory index is listed.
    EXPECT_EQ(findCurrentBrowserEntry(list(0), instance.get(), 0), -1);
    instance->loadFactoryPreset(70, false);
    // The reverse case: a factory preset is current but only user entries are listed.
    EXPECT_EQ(findCurrentBrowserEntry(list(kBrowserFilterUser), instance.get(), 0), -1);
}

TEST_F(PresetBrowserWithFiles, RefreshSelectsTheCurrentEntryOrKeepsTheOldSelectionInRange)
{
    RecordingHost host;
    const EditorHostCallbacks callbacks = host.callbacks(instance.get());
    PresetBrowserState browser;
    instance->loadFactoryPreset(12, false);
    // Row 30 is past the last valid scroll position, and entry 2 is armed for deletion; the
    // refresh has to correct both.
    browser.scrollRow = 30;
    browser.deleteArmedEntry = 2;
    refreshPresetBrowser(browser, callbacks);
    EXPECT_EQ(browser.entries.size(), 75u);
    EXPECT_EQ(browser.selectedEntry, 3 + 12);
    // Entries lie in two columns, so 75 of them make 38 rows, of which 11 show, and the last
    // scroll position is 27. The selected entry 15 is in row 7, above that view: a refresh brings
    // the position into range but does not scroll to the selection.
    EXPECT_EQ(browser.scrollRow, 38 - 11);
    EXPECT_EQ(browser.deleteArmedEntry, -1);

    // The current preset filtered away: the old selection, clamped into the list.
    browser.categoryFilter = kBrowserFilterUser;
    browser.selectedEntry = 40;
    refreshPresetBrowser(browser, callbacks);
    // Three user entries remain, so the old index 40 becomes the last one, 2. They fill two rows,
    // which fit the view, so the scroll position falls to 0.
    EXPECT_EQ(browser.selectedEntry, 2);
    EXPECT_EQ(browser.scrollRow, 0);

    browser.searchText = "nothing matches this";
    refreshPresetBrowser(browser, callbacks);
    EXPECT_TRUE(browser.entries.empty());
    // An empty list has no index to clamp to; -1 stands for no selection.
    EXPECT_EQ(browser.selectedEntry, -1);
}

} // namespace
} // namespace tarvinole::ui
