// The preset browser in the editor window under Wine: presses, keys from the
// editor and from the search box, the wheel, the save panel with real files,
// the real clipboard and the Presets folder.

#include "test_editor_input_support.h"

#include "plugin/factory_presets.h"
#include "plugin/text_utf8.h"
#include "ui/preset_browser_layout.h"
#include "ui/wide_text.h"
#include "ui/win/shell_handoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvinole::ui {
namespace {

using test::EditorInputFixture;

// Coordinates are taken from the layout functions, so a test names a button or a cell instead of a
// pixel. The entry helpers read savePanelOpen at the moment of the press, because the entry
// rectangles take it as an argument. State is read straight from editor().browser after each
// press.
class PresetBrowserPanel : public EditorInputFixture {
protected:
    // The assertion ends only this helper when it fails, so the calling test still runs on. It
    // checks that the browser opened, not that the save panel did.
    void openBrowser(bool savePanel = false) const
    {
        const UiRect r = topStripRect(savePanel ? TopStripItem::SavePreset : TopStripItem::PresetName);
        click(r.centerX(), r.centerY());
        ASSERT_TRUE(editor().browser.open);
    }
    // Nothing is asserted here: the buttons do different things, so each caller checks its own
    // outcome.
    void pressHeader(BrowserHeaderButton button) const
    {
        const UiRect r = browserHeaderButton(button).rect;
        click(r.centerX(), r.centerY());
    }
    // The body of the entry cell in visible row r, column c.
    void pressEntry(int32_t row, int32_t column) const
    {
        const UiRect r = browserEntryRect(row, column, editor().browser.savePanelOpen);
        // 200 units from the left edge lies well past the star zone, which the favourite test
        // presses at 10.
        click(r.x + 200, r.centerY());
    }
    void pressDeleteZone(int32_t row, int32_t column) const
    {
        const UiRect r = browserDeleteButtonRect(row, column, editor().browser.savePanelOpen);
        click(r.centerX(), r.centerY());
    }
    static std::wstring textOf(HWND edit)
    {
        // Holds 255 units and the terminator; longer text comes back cut.
        wchar_t text[256] = {};
        GetWindowTextW(edit, text, 256);
        return text;
    }
    // Types into the search box as the user does: the box tells the editor.
    void search(const wchar_t* text) const { SetWindowTextW(editor().searchEdit, text); }
    // SendMessageW runs the box's window procedure before it returns, so the next line can check
    // the effect. The message skips the queue, so no character message follows it.
    void keyInSearch(WPARAM vk) const { SendMessageW(editor().searchEdit, WM_KEYDOWN, vk, 0); }

    std::u16string message() const { return editor().browser.message; }
};

TEST_F(PresetBrowserPanel, CloseHitsThePaintedButtonAndAPressOutsideTheBrowserCloses)
{
    openBrowser();
    const UiRect close = browserHeaderButton(BrowserHeaderButton::Close).rect;
    click(close.centerX(), close.y - 1.5f); // above the painted button
    EXPECT_TRUE(editor().browser.open);
    click(close.centerX(), close.centerY());
    EXPECT_FALSE(editor().browser.open);
    // The box exists only while the browser is open, and the editor's handle goes back to null
    // with it.
    EXPECT_EQ(editor().searchEdit, nullptr);

    openBrowser(true);
    click(40, 400); // outside the panel
    EXPECT_FALSE(editor().browser.open);
    // One outside press takes down the save panel and the browser together, where Escape needs two
    // presses.
    EXPECT_FALSE(editor().browser.savePanelOpen);
    EXPECT_EQ(editor().saveNameEdit, nullptr);
    // A press that closes the browser does nothing else: the knob below stays.
    EXPECT_EQ(editor().gesture.dragKnob, -1);
}

TEST_F(PresetBrowserPanel, TheSearchBoxFiltersAndPassesTheBrowserKeysOn)
{
    openBrowser();
    ASSERT_EQ(GetFocus(), editor().searchEdit);
    search(L"plate");
    // The expected list comes from the filter function itself, with -1 for the category, the value
    // categoryFilter has after a reset. The test therefore follows changes to the factory list.
    const std::vector<int32_t> plates = filterFactoryPresets(-1, "", "plate");
    // Index 2 is read below, so three matches are the least this test can work with.
    ASSERT_GE(plates.size(), 3u);
    ASSERT_EQ(editor().browser.entries.size(), plates.size());
    EXPECT_EQ(editor().browser.searchText, "plate");

    // Down from the search box: two entries further, loaded at once.
    editor().browser.selectedEntry = 0;
    // The list has two columns, so one row down is two entries on: 0 + 2 = 2.
    keyInSearch(VK_DOWN);
    EXPECT_EQ(editor().browser.selectedEntry, 2);
    EXPECT_EQ(instance->currentFactoryPreset.load(), plates[2]);
    EXPECT_TRUE(editor().browser.open);
    // Left in the box moves the caret while it can; at the start it goes to the list.
    SendMessageW(editor().searchEdit, EM_SETSEL, 5, 5);
    // The caret stands after the fifth letter of "plate", so it has room to move and the selection
    // stays at 2.
    keyInSearch(VK_LEFT);
    EXPECT_EQ(editor().browser.selectedEntry, 2);
    SendMessageW(editor().searchEdit, EM_SETSEL, 0, 0);
    // With the caret at 0 the key is passed on and the selection steps back by one, from 2 to 1.
    keyInSearch(VK_LEFT);
    EXPECT_EQ(editor().browser.selectedEntry, 1);
    EXPECT_EQ(instance->currentFactoryPreset.load(), plates[1]);

    // Enter from the box loads the selection and closes; the focus returns to the editor.
    keyInSearch(VK_RETURN);
    EXPECT_FALSE(editor().browser.open);
    EXPECT_EQ(GetFocus(), window);

    openBrowser();
    // The search text outlives the box: closing destroys the control, and the next one starts with
    // the old text.
    EXPECT_EQ(textOf(editor().searchEdit), L"plate");
    keyInSearch(VK_ESCAPE);
    EXPECT_FALSE(editor().browser.open);
}

TEST_F(PresetBrowserPanel, ArrowKeysOnTheEditorAuditionAndEscapeClosesTheSavePanelFirst)
{
    openBrowser();
    // Opening leaves the focus in the search box, so it is moved to the editor before the arrows
    // are tried there.
    SetFocus(window);
    instance->loadFactoryPreset(20, false);
    // The selection is set by hand to match the loaded preset, since the arrows start from
    // selectedEntry. With no filter and no user presets, entry and factory numbers are the same:
    // 20 + 2 = 22, + 1 = 23, - 2 = 21, - 1 = 20.
    editor().browser.selectedEntry = 20;
    key(VK_DOWN);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 22);
    key(VK_RIGHT);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 23);
    key(VK_UP);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 21);
    key(VK_LEFT);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 20);
    // The selection was scrolled into view.
    EXPECT_LE(editor().browser.scrollRow, 10);
    // Entry 20 is in row 20 / 2 = 10, so the top row may be 10 at most. Entries 22 and 23 are in
    // row 11, which a view of eleven rows starting at 0 would miss, so the top row must have moved
    // to at least 1.
    EXPECT_GT(editor().browser.scrollRow + 11, 11);

    pressHeader(BrowserHeaderButton::SaveToggle);
    ASSERT_TRUE(editor().browser.savePanelOpen);
    key(VK_DOWN); // arrows do nothing while saving
    EXPECT_EQ(instance->currentFactoryPreset.load(), 20);
    // Escape undoes one layer at a time: the first press closes the save panel, the second the
    // browser.
    key(VK_ESCAPE);
    EXPECT_FALSE(editor().browser.savePanelOpen);
    EXPECT_TRUE(editor().browser.open);
    key(VK_ESCAPE);
    EXPECT_FALSE(editor().browser.open);
}

TEST_F(PresetBrowserPanel, FineWheelDeltasAddUpToRows)
{
    openBrowser();
    editor().browser.scrollRow = 0;
    // Three deltas of -40 make -120, one full wheel notch, and so one row. Each delta alone is
    // less than a row, so the remainder must be kept between messages.
    for (int i = 0; i < 3; ++i)
        wheel(500, 400, -40);
    EXPECT_EQ(editor().browser.scrollRow, 1);
    // Fifty notches are more than the list has rows, so the scroll stops at the last allowed row.
    wheel(500, 400, -120 * 50);
    EXPECT_EQ(editor().browser.scrollRow, browserLastScrollRow(editor().browser));
    // One notch back moves at once, which shows that the overshoot was not stored.
    wheel(500, 400, 120);
    EXPECT_EQ(editor().browser.scrollRow, browserLastScrollRow(editor().browser) - 1);
}

TEST_F(PresetBrowserPanel, ChipsFilterAndResetClearsTheSearchBoxToo)
{
    openBrowser();
    search(L"tube");
    // Chip numbers and filter values differ for categories: chip 3 sets categoryFilter to 1. For
    // tags they agree, as chip 2 below sets tagFilter to 2.
    const UiRect drums = browserCategoryChipRect(3);
    click(drums.centerX(), drums.centerY());
    EXPECT_EQ(editor().browser.categoryFilter, 1);
    // The chip narrows the search instead of replacing it, so both conditions go into the expected
    // count.
    EXPECT_EQ(editor().browser.entries.size(), filterFactoryPresets(1, "", "tube").size());
    const UiRect spring = browserTagChipRect(2);
    click(spring.centerX(), spring.centerY());
    EXPECT_EQ(editor().browser.tagFilter, 2);

    pressHeader(BrowserHeaderButton::Reset);
    EXPECT_EQ(textOf(editor().searchEdit), L"");
    EXPECT_TRUE(editor().browser.searchText.empty());
    EXPECT_EQ(editor().browser.categoryFilter, -1);
    EXPECT_EQ(editor().browser.tagFilter, 0);
    // The whole factory list; this test saves no user presets that would add to it.
    EXPECT_EQ(editor().browser.entries.size(), 72u);
    // A fast second press on a chip is a press as well.
    send(WM_LBUTTONDBLCLK, MK_LBUTTON, clientAt(drums.centerX(), drums.centerY()));
    // The reset left -1 here, so only the double-click message can have set the filter again.
    // Windows sends that message in place of the second button-down to windows that ask for double
    // clicks.
    EXPECT_EQ(editor().browser.categoryFilter, 1);
}

TEST_F(PresetBrowserPanel, SavePanelWritesTheFileAndEnterInTheNameBoxSavesToo)
{
    instance->loadFactoryPreset(5, false);
    openBrowser(true);
    ASSERT_NE(editor().saveNameEdit, nullptr);
    // The name box is filled in advance from the loaded preset's name.
    EXPECT_EQ(wideToUtf8(textOf(editor().saveNameEdit).c_str()),
              std::string(plugin::kFactoryPresets[5].name) + " Custom");
    EXPECT_EQ(textOf(editor().saveNotesEdit), L"");

    // The trailing blanks must be gone from the message, the file name and the list entry below.
    SetWindowTextW(editor().saveNameEdit, L"Night Plate   ");
    SetWindowTextW(editor().saveNotesEdit, L"for the lead vocal");
    const UiRect drums = saveCategoryRect(2);
    click(drums.centerX(), drums.centerY());
    click(kSaveConfirmRect.centerX(), kSaveConfirmRect.centerY());
    EXPECT_EQ(message(), u"✓ Saved 'Night Plate.zqvpreset' (Drums)!");
    EXPECT_EQ(editor().browser.messageKind, kBrowserMessageSuccess);
    EXPECT_FALSE(editor().browser.savePanelOpen);
    EXPECT_EQ(editor().saveNameEdit, nullptr);
    // The save tells the host once. The factory load at the start, called with false, adds nothing
    // to the count.
    EXPECT_EQ(log.allParamsChanged, 1);
    // The message shows the name with its space, while the file on disk has an underscore there.
    const std::filesystem::path file = folder.presetsFolder() / "Night_Plate.zqvpreset";
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // Must hold before the next line, where a selection of -1 would turn into a huge index.
    ASSERT_GE(editor().browser.selectedEntry, 0);
    const PresetBrowserEntry& saved = editor().browser.entries[static_cast<size_t>(editor().browser.selectedEntry)];
    EXPECT_EQ(saved.displayName, "Night Plate");
    // The entry's tags are built from the chosen category and the notes.
    EXPECT_EQ(saved.tags, "Drums | for the lead vocal");

    pressHeader(BrowserHeaderButton::SaveToggle);
    SetWindowTextW(editor().saveNameEdit, L"Second Take");
    // Enter in the name box takes the same path to a file as the confirm button.
    SendMessageW(editor().saveNameEdit, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.presetsFolder() / "Second_Take.zqvpreset"));

    pressHeader(BrowserHeaderButton::SaveToggle);
    // Blanks alone trim to nothing, so the save is refused and the panel stays open for another
    // try.
    SetWindowTextW(editor().saveNameEdit, L"   ");
    click(kSaveConfirmRect.centerX(), kSaveConfirmRect.centerY());
    EXPECT_EQ(message(), u"✕ Enter a preset name before saving.");
    EXPECT_TRUE(editor().browser.savePanelOpen);
    test::EditorCanvas canvas(1080, 720);
    ASSERT_TRUE(canvas.render(handle));
    // The picture is for looking at; the test compares nothing with it.
    canvas.savePng("preset_browser_save_panel_blank_name");
    click(kSaveCancelRect.centerX(), kSaveCancelRect.centerY());
    EXPECT_FALSE(editor().browser.savePanelOpen);
}

TEST_F(PresetBrowserPanel, DeleteAsksForASecondPressOnTheSameEntry)
{
    // Both files are written before the browser opens, so that its list includes them.
    ASSERT_TRUE(instance->saveUserPresetFile("Keep Me", "User"));
    ASSERT_TRUE(instance->saveUserPresetFile("Lose Me", "User"));
    instance->loadFactoryPreset(0, false);
    openBrowser();
    // Visible row 0 holds entries 0 and 1 only while the list is at its top. User presets come
    // first there: "Keep Me" is entry 0 and "Lose Me" entry 1.
    editor().browser.scrollRow = 0;
    pressDeleteZone(0, 1); // "Lose Me"
    EXPECT_EQ(message(), u"Click [Del?] again to confirm deletion.");
    pressDeleteZone(0, 0); // another entry: armed instead
    EXPECT_EQ(editor().browser.deleteArmedEntry, 0);
    // The press on entry 0 took the arming away from entry 1, so this one arms it afresh and
    // deletes nothing yet.
    pressDeleteZone(0, 1);
    EXPECT_EQ(editor().browser.deleteArmedEntry, 1);
    test::EditorCanvas canvas(1080, 720);
    ASSERT_TRUE(canvas.render(handle));
    canvas.savePng("preset_browser_delete_armed");
    pressDeleteZone(0, 1);
    EXPECT_EQ(message(), u"🗑 Deleted user preset.");
    EXPECT_FALSE(std::filesystem::exists(folder.presetsFolder() / "Lose_Me.zqvpreset"));
    EXPECT_TRUE(std::filesystem::exists(folder.presetsFolder() / "Keep_Me.zqvpreset"));
    // 72 factory presets and two saved ones make 74, less the one deleted.
    EXPECT_EQ(editor().browser.entries.size(), 73u);

    // A press on an entry's body loads it and keeps the browser open.
    pressEntry(0, 0);
    // The stem is the file's name without its extension, hence the underscore.
    EXPECT_EQ(instance->currentUserPresetStem(), "Keep_Me");
    EXPECT_TRUE(editor().browser.open);
    EXPECT_EQ(GetFocus(), window);
}

TEST_F(PresetBrowserPanel, StarZoneTogglesTheFavourite)
{
    openBrowser();
    editor().browser.scrollRow = 0;
    // Row 1, column 1 in two columns is entry 1 * 2 + 1 = 3. With no user presets listed first,
    // that is factory preset 3 as well.
    const UiRect cell = browserEntryRect(1, 1, false); // entry 3
    click(cell.x + 10, cell.centerY());
    EXPECT_TRUE(instance->isFactoryFavorite(3));
    EXPECT_EQ(editor().browser.entries[3].favourite, 1);
    EXPECT_NE(instance->currentFactoryPreset.load(), 3); // the star does not load
}

TEST_F(PresetBrowserPanel, InitAndRevertAreUndoable)
{
    instance->loadFactoryPreset(12, false);
    // An edit on top of preset 12, so that Revert has to bring back more than the preset itself.
    instance->setParam(6, 1234.0);
    openBrowser();
    pressHeader(BrowserHeaderButton::Init);
    EXPECT_EQ(message(), u"✓ Loaded Init — Clean Studio Slate.");
    EXPECT_EQ(instance->currentPresetName(), "Init — Clean Studio Slate");
    EXPECT_DOUBLE_EQ(instance->param(6), 8500.0);
    pressHeader(BrowserHeaderButton::Revert);
    EXPECT_EQ(message(), u"↺ Reverted to pre-browse sound snapshot.");
    // The snapshot holds the edited value, the modified mark and the preset number, and all three
    // return.
    EXPECT_DOUBLE_EQ(instance->param(6), 1234.0);
    EXPECT_TRUE(instance->modified.load());
    EXPECT_EQ(instance->currentFactoryPreset.load(), 12);
    // Init and Revert are separate undo steps. The first undo takes back Revert and gives Init's
    // 8500 again; the second takes back Init and gives 1234.
    instance->undo();
    EXPECT_DOUBLE_EQ(instance->param(6), 8500.0);
    instance->undo();
    EXPECT_DOUBLE_EQ(instance->param(6), 1234.0);
}

// Puts UTF-16 units on the clipboard exactly as given, terminator or not.
bool putClipboardUnits(HWND owner, const std::u16string& units)
{
    if (!OpenClipboard(owner))
        return false;
    // Also makes the owner window the clipboard's owner, which SetClipboardData needs.
    EmptyClipboard();
    // The clipboard takes only movable memory. The size counts the given units and no terminator:
    // 15 units ask for 30 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * sizeof(char16_t));
    std::memcpy(GlobalLock(block), units.data(), units.size() * sizeof(char16_t));
    GlobalUnlock(block);
    // Once this succeeds the block belongs to the system, so it is not freed here.
    const bool set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    return set;
}

// Returns empty text when the clipboard cannot be opened or holds no Unicode text. It reads up to
// the first zero unit, so the block must end with one.
std::u16string clipboardUnits(HWND owner)
{
    std::u16string text;
    if (!OpenClipboard(owner))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto* units = static_cast<const char16_t*>(GlobalLock(data));
        text = units;
        // The handle stays the clipboard's: it is unlocked but not freed, and the text was copied
        // before closing.
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

TEST_F(PresetBrowserPanel, CopyAndPasteRoundTripThroughTheClipboard)
{
    instance->loadFactoryPreset(33, false);
    instance->setParam(11, 0.77);
    const std::string xml = instance->presetToXml();
    openBrowser();
    pressHeader(BrowserHeaderButton::Copy);
    EXPECT_EQ(message(), u"✓ Copied <KestrivaunePreset> XML to clipboard — paste anywhere!");
    EXPECT_EQ(clipboardUnits(window), utf8ToWide(xml.c_str()));

    // Another preset is loaded in between, so 0.77 can only come back through the paste.
    instance->loadFactoryPreset(2, false);
    pressHeader(BrowserHeaderButton::Paste);
    EXPECT_EQ(editor().browser.messageKind, kBrowserMessageSuccess);
    EXPECT_EQ(message(), u"✓ Imported clipboard preset: " + utf8ToWide(instance->currentPresetName().c_str()));
    EXPECT_DOUBLE_EQ(instance->param(11), 0.77);
    EXPECT_EQ(log.allParamsChanged, 1);
    // The whole paste is one undo step.
    instance->undo();
    EXPECT_NE(instance->param(11), 0.77);
}

TEST_F(PresetBrowserPanel, PasteReadsOnlyTheClipboardBlockAndRejectsOtherText)
{
    openBrowser();
    ASSERT_TRUE(putClipboardUnits(window, u"just some words"));
    pressHeader(BrowserHeaderButton::Paste);
    EXPECT_EQ(message(), u"✕ Clipboard does not contain a valid <KestrivaunePreset v=\"1.0\" .../> block.");
    EXPECT_EQ(editor().browser.messageKind, kBrowserMessageFailure);

    // Preset text that fills its block to the last unit, with no terminator.
    plugin::TarvinolePluginInstance source;
    // A separate instance makes the text, so the editor's own sound does not hold 0.31 beforehand.
    source.setParam(11, 0.31);
    // The reader has to take the length from the size of the block, as no zero unit marks the end.
    ASSERT_TRUE(putClipboardUnits(window, utf8ToWide(source.presetToXml().c_str())));
    pressHeader(BrowserHeaderButton::Paste);
    EXPECT_EQ(editor().browser.messageKind, kBrowserMessageSuccess);
    EXPECT_DOUBLE_EQ(instance->param(11), 0.31);
}

TEST_F(PresetBrowserPanel, CopySaysSoWhenTheClipboardCannotBeHad)
{
    openBrowser();
    // Only one window can have the clipboard open at a time, so the editor's own attempt fails
    // until the close below.
    ASSERT_TRUE(OpenClipboard(parent)); // another window holds it open
    pressHeader(BrowserHeaderButton::Copy);
    CloseClipboard();
    EXPECT_EQ(editor().browser.messageKind, kBrowserMessageFailure);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the cross.
    EXPECT_EQ(message().rfind(u"✕", 0), 0u);
}

TEST_F(PresetBrowserPanel, FolderOpensThePresetsFolderOnlyWhenItIsAFolder)
{
    std::vector<std::wstring> opened;
    // The recorder refers to a local vector, so the previous opener has to be back before the test
    // returns.
    const ShellOpener previous = setShellOpener([&opened](const std::wstring& target) { opened.push_back(target); });
    openBrowser();
    pressHeader(BrowserHeaderButton::Folder);
    ASSERT_EQ(opened.size(), 1u);
    // Compares the folders on disk, so a different spelling of the same path passes.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(opened[0]), folder.presetsFolder()));

    std::filesystem::remove_all(folder.presetsFolder());
    // A plain file now has the folder's name: the path exists, but it is no folder.
    std::ofstream(folder.presetsFolder()) << "a file where the folder should be";
    pressHeader(BrowserHeaderButton::Folder);
    setShellOpener(previous);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(editor().browser.messageKind, kBrowserMessageFailure);
}

TEST_F(PresetBrowserPanel, EditsFollowTheBrowserAndTheWindowSize)
{
    openBrowser(true);
    RECT search{};
    GetWindowRect(editor().searchEdit, &search);
    EXPECT_EQ(search.right - search.left, 268);
    // Twice 1080 x 720, so the box doubles from 268 to 536 pixels. The resize is handled before
    // the call returns, and the widths can be read at once.
    SetWindowPos(window, nullptr, 0, 0, 2160, 1440, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(editor().searchEdit, &search);
    EXPECT_EQ(search.right - search.left, 536);
    RECT notes{};
    GetWindowRect(editor().saveNotesEdit, &notes);
    EXPECT_EQ(notes.right - notes.left, 696);
    // Closing the save panel removes its two boxes and leaves the search box alone.
    pressHeader(BrowserHeaderButton::SaveToggle);
    EXPECT_EQ(editor().saveNameEdit, nullptr);
    EXPECT_EQ(editor().saveNotesEdit, nullptr);
    EXPECT_NE(editor().searchEdit, nullptr);
}

} // namespace
} // namespace tarvinole::ui
