/*
 * Exercises what a user can do in the preset browser: save, delete, star, filter, load Init,
 * revert and paste. The actions take the browser state and the host callbacks, work on the plugin
 * instance behind those callbacks, and leave their outcome in the state's message, entries and
 * selection, which the tests compare with what the instance itself reports. The recording host
 * counts announcements that all parameters changed, which tells a completed action from a refused
 * one. Entry indices hold only for the list last built, so tests refresh or open the browser
 * before using one and look saved presets up again by name.
 */
#include "ui/preset_browser.h"

#include "plugin/text_utf8.h"
#include "tests/ui/model/test_preset_browser_support.h"
#include "ui/wide_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarvinole::ui {
namespace {

using testing::RecordingHost;
using testing::ScopedSettingsFolder;

class PresetBrowserActions : public ::testing::Test {
protected:
    // Finds the first entry with this display name in the list as last refreshed, or -1. Callers
    // assert that the result is not negative before casting it to size_t, since -1 would turn into
    // a huge index.
    int32_t entryNamed(const std::string& name) const
    {
        for (size_t i = 0; i < browser.entries.size(); ++i)
            if (browser.entries[i].displayName == name)
                return static_cast<int32_t>(i);
        return -1;
    }

    // Members are initialised in the order declared, and that order matters: the folder comes
    // before the instance, and the callbacks are built from both the host and the instance. Moving
    // callbacks up would use members not yet constructed.
    ScopedSettingsFolder folder;
    std::unique_ptr<plugin::TarvinolePluginInstance> instance = std::make_unique<plugin::TarvinolePluginInstance>();
    RecordingHost host;
    EditorHostCallbacks callbacks = host.callbacks(instance.get());
    PresetBrowserState browser;
};

TEST_F(PresetBrowserActions, SaveTrimsTheNameWritesTheFileAndSelectsIt)
{
    // Opened with the save panel showing, so the check below proves that a successful save closes
    // it.
    openPresetBrowserState(browser, callbacks, true);
    instance->setParam(2, 21.5);
    ASSERT_TRUE(saveBrowserPreset(browser, callbacks, "  Night Bus \t ", ""));
    // The trailing space and tab are gone, while the two leading spaces stay, both here and in the
    // entry's name.
    EXPECT_EQ(browser.message, u"✓ Saved '  Night Bus.zqvpreset' (User)!");
    EXPECT_EQ(browser.messageKind, kBrowserMessageSuccess);
    EXPECT_FALSE(browser.savePanelOpen);
    // The save announces itself to the host once; neither opening the browser nor setParam adds to
    // this count.
    EXPECT_EQ(host.allParamsChangedCalls, 1);

    const int32_t saved = entryNamed("  Night Bus");
    ASSERT_GE(saved, 0);
    EXPECT_EQ(browser.selectedEntry, saved);
    EXPECT_EQ(browser.entries[static_cast<size_t>(saved)].label, "USER • User");
    EXPECT_TRUE(std::filesystem::is_regular_file(browser.entries[static_cast<size_t>(saved)].user.path));

    // The file holds the sound: load something else, then the file again.
    instance->loadFactoryPreset(3, false);
    // Preset 3 has replaced the edited sound by now, so 21.5 can only come back from the saved
    // file.
    ASSERT_TRUE(selectBrowserEntry(browser, callbacks, saved));
    EXPECT_DOUBLE_EQ(instance->param(2), 21.5);
}

TEST_F(PresetBrowserActions, SaveCategoryAndNotesMakeTheMeta)
{
    // Empty notes leave out the bar as well. A category number below the range falls back to
    // "User", as the -3 case shows.
    EXPECT_EQ(userPresetMeta(0, ""), "User");
    EXPECT_EQ(userPresetMeta(2, "tight kit"), "Drums | tight kit");
    EXPECT_EQ(userPresetMeta(9, ""), "Mix Bus");
    EXPECT_EQ(userPresetMeta(-3, "x"), "User | x");
    // Cut to 95 bytes without splitting a character: 94 bytes, then a 2-byte one.
    const std::string notes = std::string(82, 'n') + "é";
    // "Cinematic | " takes 12 bytes, so 82 more make 94. The accented letter needs two and would
    // end at byte 96, past the limit of 95, so it is dropped whole rather than halved.
    EXPECT_EQ(userPresetMeta(5, notes), "Cinematic | " + std::string(82, 'n'));
    // With one-byte characters the limit is used in full: 12 + 200 bytes are cut to 95.
    EXPECT_EQ(userPresetMeta(5, std::string(200, 'n')).size(), 95u);

    browser.saveCategory = 2;
    ASSERT_TRUE(saveBrowserPreset(browser, callbacks, "Kit", "tight kit"));
    EXPECT_EQ(browser.message, u"✓ Saved 'Kit.zqvpreset' (Drums)!");
    const int32_t kit = entryNamed("Kit");
    ASSERT_GE(kit, 0);
    EXPECT_EQ(browser.entries[static_cast<size_t>(kit)].user.category, "Drums");
    EXPECT_EQ(browser.entries[static_cast<size_t>(kit)].description, "tight kit");
}

TEST_F(PresetBrowserActions, SaveRefusesABlankNameAndReportsAFailedWrite)
{
    browser.savePanelOpen = true;
    // A name of nothing but white space is refused, and the panel stays open so that another name
    // can be entered.
    EXPECT_FALSE(saveBrowserPreset(browser, callbacks, " \t ", "notes"));
    EXPECT_EQ(browser.message, u"✕ Enter a preset name before saving.");
    EXPECT_EQ(browser.messageKind, kBrowserMessageFailure);
    EXPECT_TRUE(browser.savePanelOpen);

    // A file where the Presets folder should be: nothing can be written.
    const std::filesystem::path presets = folder.presetsFolder();
    std::filesystem::create_directories(presets.parent_path());
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the save is tried.
    std::ofstream(presets) << "not a folder";
    EXPECT_FALSE(saveBrowserPreset(browser, callbacks, "Lost", ""));
    EXPECT_EQ(browser.message,
              u"✕ Failed to write .zqvpreset — check %APPDATA%\\Kestrivaune\\Presets permissions.");
    EXPECT_EQ(browser.messageKind, kBrowserMessageFailure);
    EXPECT_TRUE(browser.savePanelOpen);
    // Neither refusal may tell the host that parameters changed.
    EXPECT_EQ(host.allParamsChangedCalls, 0);
}

TEST_F(PresetBrowserActions, DeleteTakesTwoPressesOnTheSameEntry)
{
    ASSERT_TRUE(instance->saveUserPresetFile("First", "User"));
    ASSERT_TRUE(instance->saveUserPresetFile("Second", "User"));
    // Saving left "Second" current; loading a factory preset means the file deleted below is not
    // the one in use.
    instance->loadFactoryPreset(0, false);
    refreshPresetBrowser(browser, callbacks);
    // Paths are copied out, because the delete rebuilds the entries and the references into them
    // would not survive.
    const std::filesystem::path first = browser.entries[0].user.path;
    const std::filesystem::path second = browser.entries[1].user.path;

    pressBrowserDelete(browser, callbacks, 0);
    EXPECT_EQ(browser.deleteArmedEntry, 0);
    EXPECT_EQ(browser.message, u"Click [Del?] again to confirm deletion.");
    EXPECT_EQ(browser.messageKind, kBrowserMessageFailure);

    // A press on another entry's delete zone moves the arming, deletes nothing.
    pressBrowserDelete(browser, callbacks, 1);
    EXPECT_EQ(browser.deleteArmedEntry, 1);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second));

    pressBrowserDelete(browser, callbacks, 1);
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_EQ(browser.message, u"🗑 Deleted user preset.");
    EXPECT_EQ(browser.messageKind, kBrowserMessageNeutral);
    EXPECT_EQ(browser.deleteArmedEntry, -1);
    // One user preset and the 72 factory presets remain.
    EXPECT_EQ(browser.entries.size(), 73u);

    // Factory entries have no delete zone.
    pressBrowserDelete(browser, callbacks, 5);
    // Only entry 0 is still a user preset, so the press on entry 5 landed on a factory entry and
    // armed nothing.
    EXPECT_EQ(browser.deleteArmedEntry, -1);
}

TEST_F(PresetBrowserActions, FailedDeleteStaysArmedAndSaysNothing)
{
    ASSERT_TRUE(instance->saveUserPresetFile("Gone", "User"));
    refreshPresetBrowser(browser, callbacks);
    pressBrowserDelete(browser, callbacks, 0);
    // The file disappears without the browser being told. Its entry still holds the path, so the
    // confirming press tries to delete a file that is gone, and fails.
    std::filesystem::remove(browser.entries[0].user.path);
    pressBrowserDelete(browser, callbacks, 0);
    EXPECT_EQ(browser.deleteArmedEntry, 0);
    EXPECT_EQ(browser.message, u"Click [Del?] again to confirm deletion.");
    // Any refresh disarms.
    setBrowserTagChip(browser, callbacks, 0);
    EXPECT_EQ(browser.deleteArmedEntry, -1);
}

TEST_F(PresetBrowserActions, StarTogglesTheFavouriteOfEitherKind)
{
    ASSERT_TRUE(instance->saveUserPresetFile("Starred Room", "User"));
    refreshPresetBrowser(browser, callbacks);
    toggleBrowserFavourite(browser, callbacks, 0);
    EXPECT_TRUE(instance->isUserFavorite("Starred_Room"));
    EXPECT_EQ(browser.entries[0].favourite, 1);
    // One user entry comes first, so factory preset 9 is entry 10.
    toggleBrowserFavourite(browser, callbacks, 1 + 9);
    EXPECT_TRUE(instance->isFactoryFavorite(9));
    EXPECT_EQ(browser.entries[1 + 9].favourite, 1);

    setBrowserCategoryChip(browser, callbacks, 1);
    // Chip 1 shows the favourites: the starred user preset and factory preset 9.
    ASSERT_EQ(browser.entries.size(), 2u);
    toggleBrowserFavourite(browser, callbacks, 1);
    EXPECT_FALSE(instance->isFactoryFavorite(9));
    // Taking the star off rebuilds the list under the same filter, so the entry leaves the view at
    // once.
    EXPECT_EQ(browser.entries.size(), 1u);
}

TEST_F(PresetBrowserActions, ChipsSearchAndResetSetTheFiltersAndScrollToTheTop)
{
    refreshPresetBrowser(browser, callbacks);
    browser.scrollRow = 20;
    // Chip positions are not filter values: the fourth chip, number 3, selects factory category 1.
    setBrowserCategoryChip(browser, callbacks, 3);
    EXPECT_EQ(browser.categoryFilter, 1);
    EXPECT_EQ(browser.scrollRow, 0);
    browser.scrollRow = 1;
    setBrowserTagChip(browser, callbacks, 2);
    EXPECT_EQ(browser.tagFilter, 2);
    // Tag chip 2 stands for "Spring". No user preset is saved in this test, so the list size
    // equals the factory count for category 1 and that tag.
    EXPECT_EQ(browser.entries.size(), filterFactoryPresets(1, "Spring", "").size());
    setBrowserSearchText(browser, callbacks, "zzz");
    EXPECT_TRUE(browser.entries.empty());

    browser.scrollRow = 3;
    resetBrowserFilters(browser, callbacks);
    EXPECT_EQ(browser.categoryFilter, kBrowserFilterAll);
    EXPECT_EQ(browser.tagFilter, 0);
    EXPECT_TRUE(browser.searchText.empty());
    EXPECT_EQ(browser.scrollRow, 0);
    EXPECT_EQ(browser.entries.size(), 72u);
}

TEST_F(PresetBrowserActions, InitLoadsTheCleanSlateAsOneUndoStep)
{
    instance->loadFactoryPreset(4, false);
    // Both switches are moved to 1.0 first, so finding them unchanged afterwards shows that Init
    // leaves them alone.
    instance->setParam(13, 1.0); // Zero-Latency Live stays as the user runs it
    instance->setParam(14, 1.0); // and so does Master Bypass
    instance->setTankPositions(0.2, 0.2, 0.8, 0.8);
    const dsp::EngineSettings before = instance->buildStoredSettings();

    loadBrowserInitSound(browser, callbacks);
    const dsp::EngineSettings init = instance->buildStoredSettings();
    EXPECT_EQ(init.routingMode, 2);
    EXPECT_DOUBLE_EQ(init.driveDb, 6.0);
    EXPECT_DOUBLE_EQ(init.cutoffHz, 8500.0);
    EXPECT_DOUBLE_EQ(init.mix, 0.35);
    EXPECT_DOUBLE_EQ(init.preDelayMs, 12.0);
    EXPECT_EQ(init.zeroLatency, 1);
    EXPECT_DOUBLE_EQ(instance->param(14), 1.0);
    EXPECT_EQ(instance->tankPositions(), (std::array<float, 4>{0.68f, 0.34f, 0.32f, 0.71f}));
    EXPECT_EQ(instance->currentPresetName(), kInitPresetName);
    // Init is not a user file, so no stem may remain that would mark one as current.
    EXPECT_TRUE(instance->currentUserPresetStem().empty());
    EXPECT_FALSE(instance->modified.load());
    EXPECT_EQ(browser.message, u"✓ Loaded Init — Clean Studio Slate.");
    EXPECT_EQ(browser.messageKind, kBrowserMessageSuccess);
    EXPECT_EQ(host.allParamsChangedCalls, 1);

    instance->undo();
    // A single undo brings back both cutoff and drive, so Init was recorded as one step and not
    // one per parameter.
    EXPECT_DOUBLE_EQ(instance->buildStoredSettings().cutoffHz, before.cutoffHz);
    EXPECT_DOUBLE_EQ(instance->buildStoredSettings().driveDb, before.driveDb);
}

TEST_F(PresetBrowserActions, InitKeepsTheMixFieldsUnderMixLock)
{
    instance->setParam(11, 0.9);
    instance->mixLock.store(true);
    loadBrowserInitSound(browser, callbacks);
    EXPECT_DOUBLE_EQ(instance->param(11), 0.9);
    // Parameter 2 still takes Init's drive of 6.0: the lock holds back the mix fields alone and
    // does not stop the load.
    EXPECT_DOUBLE_EQ(instance->param(2), 6.0);
}

TEST_F(PresetBrowserActions, RevertRestoresTheMomentTheBrowserOpenedAndIsUndoable)
{
    ASSERT_TRUE(instance->saveUserPresetFile("Home Sound", "User"));
    instance->setParam(6, 2222.0); // edited after saving: modified
    instance->setTankPositions(0.25, 0.75, 0.6, 0.4);
    const dsp::EngineSettings opened = instance->buildStoredSettings();
    const std::array<float, 4> points = instance->tankPositions();
    // Opening takes the snapshot, so the edits above must come before it and the browsing below
    // after it.
    openPresetBrowserState(browser, callbacks, false);
    ASSERT_TRUE(browser.revertSnapshot.valid);

    // "Home Sound" is entry 0, which puts factory preset 30 at entry 31.
    ASSERT_TRUE(selectBrowserEntry(browser, callbacks, 1 + 30));
    instance->setTankPositions(0.9, 0.9, 0.1, 0.1);
    revertBrowserSnapshot(browser, callbacks);

    EXPECT_DOUBLE_EQ(instance->param(6), opened.cutoffHz);
    EXPECT_EQ(instance->buildStoredSettings().routingMode, opened.routingMode);
    EXPECT_EQ(instance->tankPositions(), points);
    // The snapshot carries the preset's identity as well as its sound: the user file is current
    // again and still marked as modified, because the cutoff was edited after saving.
    EXPECT_EQ(instance->currentUserPresetStem(), "Home_Sound");
    EXPECT_EQ(instance->currentPresetName(), "Home Sound");
    EXPECT_TRUE(instance->modified.load());
    EXPECT_EQ(browser.message, u"↺ Reverted to pre-browse sound snapshot.");
    EXPECT_EQ(browser.selectedEntry, 0);

    instance->undo();
    // Undo steps back over the revert itself, to the factory preset that was being tried out.
    EXPECT_DOUBLE_EQ(instance->buildStoredSettings().cutoffHz, plugin::kFactoryPresets[30].settings.cutoffHz);
}

TEST_F(PresetBrowserActions, RevertWithoutASnapshotDoesNothing)
{
    // The browser was never opened here, so the state holds no valid snapshot, and the call leaves
    // no message, undo step or host notice.
    revertBrowserSnapshot(browser, callbacks);
    EXPECT_TRUE(browser.message.empty());
    EXPECT_FALSE(instance->canUndo());
    EXPECT_EQ(host.allParamsChangedCalls, 0);
}

TEST_F(PresetBrowserActions, PastedPresetTextLoadsOrSaysWhatIsWrong)
{
    // A second instance supplies the text, so the values checked after the import cannot have been
    // there already.
    plugin::TarvinolePluginInstance source;
    source.loadFactoryPreset(17, false);

    // The element name is right but the version is not, which is enough for the text to be refused
    // before the host hears of any change.
    importBrowserPresetText(browser, callbacks, "<KestrivaunePreset v=\"9\"/>");
    EXPECT_EQ(browser.message, u"✕ Clipboard does not contain a valid <KestrivaunePreset v=\"1.0\" .../> block.");
    EXPECT_EQ(browser.messageKind, kBrowserMessageFailure);
    EXPECT_EQ(host.allParamsChangedCalls, 0);

    importBrowserPresetText(browser, callbacks, source.presetToXml());
    EXPECT_EQ(browser.messageKind, kBrowserMessageSuccess);
    EXPECT_EQ(browser.message, u"✓ Imported clipboard preset: " +
                                   utf8ToWide(instance->currentPresetName().c_str()));
    EXPECT_DOUBLE_EQ(instance->param(6), source.param(6));
    EXPECT_EQ(host.allParamsChangedCalls, 1);
}

TEST_F(PresetBrowserActions, OpeningTakesTheSnapshotClearsTheMessageAndShowsTheCurrentEntry)
{
    instance->loadFactoryPreset(60, false);
    browser.message = u"old";
    browser.messageKind = kBrowserMessageFailure;
    openPresetBrowserState(browser, callbacks, true);
    EXPECT_TRUE(browser.open);
    EXPECT_TRUE(browser.savePanelOpen);
    EXPECT_TRUE(browser.message.empty());
    EXPECT_EQ(browser.messageKind, kBrowserMessageNeutral);
    EXPECT_EQ(browser.selectedEntry, 60);
    // Entry 60 is in row 30 of the two-column list. The open save panel leaves room for seven
    // rows, so scrolling to 24 shows rows 24 to 30, with the current entry in the last one. Unlike
    // a plain refresh, opening scrolls to the selection.
    EXPECT_EQ(browser.scrollRow, 30 - 7 + 1);
    EXPECT_EQ(browser.revertSnapshot.presetIndex, 60);
}

} // namespace
} // namespace tarvinole::ui
