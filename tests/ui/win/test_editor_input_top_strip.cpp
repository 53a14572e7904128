// The top strip, its right-click functions and the three menus, driven by
// window messages under Wine.

#include "test_editor_input_support.h"

#include "plugin/factory_presets.h"
#include "ui/editor_size.h"
#include "ui/ui_prefs.h"
#include "ui/ui_strings.h"
#include "ui/wide_text.h"
#include "ui/win/shell_handoff.h"

#include <gtest/gtest.h>

#include <windowsx.h>

namespace tarvinole::ui {
namespace {

using test::EditorInputFixture;

// Adds clicks on named strip items, aimed at the centre of their rectangles, and guards the shared
// preferences around each test.
class TopStripInput : public EditorInputFixture {
protected:
    void SetUp() override
    {
        EditorInputFixture::SetUp();
        loadUiPrefs();
        // Copied after loading, so that the values put back later are the loaded ones and not what
        // an earlier step left in memory.
        savedPrefs = uiPrefs();
    }
    // The preferences are shared by the whole program: leave them as found.
    void TearDown() override
    {
        // Assign first, then save: the other way round would store the values the test had set.
        uiPrefs() = savedPrefs;
        saveUiPrefs();
        EditorInputFixture::TearDown();
    }

    void clickItem(TopStripItem item, WPARAM keys = 0) const
    {
        const UiRect r = topStripRect(item);
        click(r.centerX(), r.centerY(), keys);
    }
    void rightClickItem(TopStripItem item) const
    {
        const UiRect r = topStripRect(item);
        rightDown(r.centerX(), r.centerY());
        rightUp(r.centerX(), r.centerY());
    }
    SIZE clientSizeOfWindow() const
    {
        RECT rc{};
        GetClientRect(window, &rc);
        // GetClientRect gives a left and top of zero, so right and bottom are the width and
        // height.
        return SIZE{rc.right, rc.bottom};
    }

    UiPrefs savedPrefs;
};

// Parameter 0 picks the mode and parameter 26 is the freeze switch. At 0.0 both buttons must
// refuse and explain themselves; at 1.0 and 2.0 they act.
TEST_F(TopStripInput, CrashAndFreezeNeedATankAndSayWhyInModeB)
{
    instance->setParam(0, 0.0);
    clickItem(TopStripItem::Crash);
    EXPECT_EQ(log.crashes, 0);
    EXPECT_EQ(editor().status, u"ℹ Mode B (Pure Analog Circuit) is active — switch to Mode A1 (Spring) or Mode A2 "
                               u"(Plate) for ⚡ CRASH.");
    // The two messages differ in their last words, so the next status check also proves that this
    // click replaced the Crash text.
    clickItem(TopStripItem::Freeze);
    EXPECT_EQ(instance->param(26), 0.0);
    EXPECT_EQ(editor().status, u"ℹ Mode B (Pure Analog Circuit) is active — switch to Mode A1 (Spring) or Mode A2 "
                               u"(Plate) for ❄ FREEZE.");

    for (double mode : {1.0, 2.0}) {
        instance->setParam(0, mode);
        // Cleared in each round so that the expected count is 1 for each mode, not a running
        // total.
        log.crashes = 0;
        clickItem(TopStripItem::Crash);
        EXPECT_EQ(log.crashes, 1) << "mode " << mode;
    }
    // The loop leaves the mode at 2.0, so Freeze is switched on and off again in that mode.
    clickItem(TopStripItem::Freeze);
    EXPECT_EQ(instance->param(26), 1.0);
    clickItem(TopStripItem::Freeze);
    EXPECT_EQ(instance->param(26), 0.0);
}

TEST_F(TopStripInput, SwitchesToggleThroughOneEditEach)
{
    struct Case {
        TopStripItem item;
        uint32_t param;
    };
    for (const Case& c : {Case{TopStripItem::LevelMatch, 12}, Case{TopStripItem::ZeroLatency, 13},
                          Case{TopStripItem::Bypass, 14}}) {
        // The starting value is read, not assumed, so the check holds whatever the default is: 0.5
        // and above counts as on and must become 0.0, anything lower 1.0.
        const double before = instance->param(c.param);
        // With an empty log the comparison below covers the whole list, so a second set or a
        // missing end fails the test.
        log.edits.clear();
        clickItem(c.item);
        EXPECT_EQ(instance->param(c.param), before >= 0.5 ? 0.0 : 1.0) << "param " << c.param;
        const std::string id = std::to_string(c.param);
        EXPECT_EQ(log.edits, (std::vector<std::string>{"begin " + id, "set " + id, "end " + id}));
    }
    // Mix lock is a flag on the instance and not one of the numbered parameters, so it is checked
    // directly and without an edit sequence.
    const bool mixLock = instance->mixLock.load();
    clickItem(TopStripItem::MixLock);
    EXPECT_NE(instance->mixLock.load(), mixLock);
}

TEST_F(TopStripInput, PresetArrowsStepTheBrowserListAndFallBackToFactoryStepping)
{
    // The full list: stepping wraps over the 72 factory presets.
    instance->loadFactoryPreset(71, false);
    // Index 71 is the last of 72, so one step forward lands on 0 and one step back returns to 71.
    clickItem(TopStripItem::NextPreset);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 0);
    clickItem(TopStripItem::PrevPreset);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 71);
    EXPECT_FALSE(editor().browser.open);

    // A filter that matches nothing: factory stepping from the host's index.
    editor().browser.searchText = "no preset has this name";
    // Starts at the other end: back from 0 gives 71, then forward gives 0, so the fallback has to
    // wrap in both directions too.
    instance->loadFactoryPreset(0, false);
    clickItem(TopStripItem::PrevPreset);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 71);
    clickItem(TopStripItem::NextPreset);
    EXPECT_EQ(instance->currentFactoryPreset.load(), 0);
}

TEST_F(TopStripInput, AbCompareAndFavourite)
{
    // Copy puts 0.2 in the other slot, then the current one moves to 0.8. The first toggle brings
    // up 0.2 and the second 0.8 again, so a toggle must keep the values it leaves.
    instance->setParam(11, 0.2);
    clickItem(TopStripItem::AbCopy);
    instance->setParam(11, 0.8);
    clickItem(TopStripItem::AbToggle);
    EXPECT_DOUBLE_EQ(instance->param(11), 0.2);
    // One notice after a copy and a toggle: the toggle reports the change of the whole set, the
    // copy reports none.
    EXPECT_EQ(log.allParamsChanged, 1);
    clickItem(TopStripItem::AbToggle);
    EXPECT_DOUBLE_EQ(instance->param(11), 0.8);

    instance->loadFactoryPreset(9, false);
    clickItem(TopStripItem::Favorite);
    EXPECT_TRUE(instance->isFactoryFavorite(9));
}

TEST_F(TopStripInput, ZoomMenuStepsAndRightClickReset)
{
    clickItem(TopStripItem::ZoomMenu);
    EXPECT_TRUE(editor().menus.zoomOpen);
    const UiRect step = zoomMenuItemRect(2); // 125 %
    click(step.centerX(), step.centerY());
    EXPECT_FALSE(editor().menus.zoomOpen);
    EXPECT_FLOAT_EQ(editor().zoom, 1.25f);
    // 1080 design units at 1.25 make 1350 pixels, so the window itself has grown and not just the
    // stored zoom.
    EXPECT_EQ(clientSizeOfWindow().cx, 1350);
    // The zoom must reach the instance as well as the editor.
    EXPECT_FLOAT_EQ(instance->getUiScale(), 1.25f);

    rightClickItem(TopStripItem::ZoomMenu);
    EXPECT_FLOAT_EQ(editor().zoom, 1.0f);
    EXPECT_EQ(clientSizeOfWindow().cx, 1080);
}

TEST_F(TopStripInput, APressOutsideAMenuClosesItOrOpensTheNeighbour)
{
    clickItem(TopStripItem::ZoomMenu);
    // A knob under the press: the press only closes the menu.
    const double mix = instance->param(11);
    // The press lands on a live knob on purpose. If the menu let it through, a drag would start
    // there and could alter a parameter.
    const UiPoint knob = knobCenter(kKnobLayout[12]);
    click(knob.x, knob.y);
    EXPECT_FALSE(editor().menus.zoomOpen);
    EXPECT_EQ(editor().gesture.dragKnob, -1);
    EXPECT_EQ(instance->param(11), mix);

    clickItem(TopStripItem::ZoomMenu);
    // A single click both closes the open menu and opens its neighbour, unlike the press on the
    // knob, which is used up by closing.
    clickItem(TopStripItem::Help);
    EXPECT_FALSE(editor().menus.zoomOpen);
    EXPECT_TRUE(editor().menus.helpOpen);
    clickItem(TopStripItem::LanguageMenu);
    EXPECT_FALSE(editor().menus.helpOpen);
    EXPECT_TRUE(editor().menus.languageOpen);
    // A press inside the panel off its rows keeps it open.
    click(836, 280);
    EXPECT_TRUE(editor().menus.languageOpen);
}

TEST_F(TopStripInput, LanguageRowsChooseAndTheAutomaticRowFollowsTheSystem)
{
    clickItem(TopStripItem::LanguageMenu);
    const UiRect german = languageMenuItemRect(kLanguageGerman);
    click(german.centerX(), german.centerY());
    EXPECT_FALSE(editor().menus.languageOpen);
    EXPECT_EQ(uiPrefs().language, kLanguageGerman);
    // Picking a row marks the language as chosen by hand; the right-click below clears that mark.
    EXPECT_EQ(uiPrefs().explicitLanguage, 1);
    // The expected text is looked up in German, so the status line must have been rewritten in the
    // new language.
    EXPECT_EQ(editor().status, utf8ToWide(uiString(kLanguageGerman, kStringReady)));
    EXPECT_EQ(log.languageChanges, 1);

    // Right-click on the language button: back to the system's language.
    rightClickItem(TopStripItem::LanguageMenu);
    EXPECT_EQ(uiPrefs().explicitLanguage, 0);
    // Compared with what detection returns, because the system language differs between machines.
    EXPECT_EQ(uiPrefs().language, detectUiLanguage());
    EXPECT_EQ(editor().status, utf8ToWide(uiString(uiLanguage(), kStringReady)));
    // The count runs on from the first change, so going back to automatic must notify the host
    // once more.
    EXPECT_EQ(log.languageChanges, 2);
}

TEST_F(TopStripInput, HelpHintsFlipFromTheMenuTheShiftClickAndTheRightClick)
{
    // A fixed start makes the flips traceable: the menu row gives 0, Shift-click 1, two right
    // clicks 0 and 1, and the double-click 0.
    uiPrefs().hints = 1;
    clickItem(TopStripItem::Help);
    ASSERT_TRUE(editor().menus.helpOpen);
    click(kHelpMenuHintsItemRect.centerX(), kHelpMenuHintsItemRect.centerY());
    EXPECT_EQ(uiPrefs().hints, 0);
    // The hints row leaves its menu open, where a zoom or language row closes it.
    EXPECT_TRUE(editor().menus.helpOpen);
    EXPECT_EQ(editor().status, utf8ToWide(uiString(uiLanguage(), kStringHintsSwitchedOff)));
    clickItem(TopStripItem::Help); // closes the menu
    EXPECT_FALSE(editor().menus.helpOpen);

    // Kept because Shift-click has to flip the hints silently, without opening the menu or
    // touching the status line.
    const std::u16string before = editor().status;
    clickItem(TopStripItem::Help, MK_SHIFT);
    EXPECT_EQ(uiPrefs().hints, 1);
    EXPECT_FALSE(editor().menus.helpOpen);
    EXPECT_EQ(editor().status, before);

    rightClickItem(TopStripItem::Help);
    EXPECT_EQ(uiPrefs().hints, 0);
    EXPECT_EQ(editor().status, u"💡 Interactive Popover Help Hints: OFF (saved globally)");
    rightClickItem(TopStripItem::Help);
    EXPECT_EQ(editor().status, u"💡 Interactive Popover Help Hints: ON (saved globally)");
    // A fast second right click arrives as a double-click and flips them again.
    const UiRect help = topStripRect(TopStripItem::Help);
    send(WM_RBUTTONDBLCLK, MK_RBUTTON, clientAt(help.centerX(), help.centerY()));
    EXPECT_EQ(uiPrefs().hints, 0);
}

TEST_F(TopStripInput, ManualRowOpensTheManualThroughTheShell)
{
    std::vector<std::wstring> opened;
    const ShellOpener previous = setShellOpener([&opened](const std::wstring& target) { opened.push_back(target); });
    clickItem(TopStripItem::Help);
    click(kHelpMenuManualItemRect.centerX(), kHelpMenuManualItemRect.centerY());
    setShellOpener(previous);
    EXPECT_FALSE(editor().menus.helpOpen);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(TopStripInput, PresetNameAndSaveOpenTheBrowser)
{
    clickItem(TopStripItem::ZoomMenu);
    const UiRect name = topStripRect(TopStripItem::PresetName);
    // The zoom menu is open, so this press is spent on closing it; the same click repeated then
    // opens the browser.
    click(name.centerX(), name.centerY()); // closes the menu only
    EXPECT_FALSE(editor().browser.open);
    clickItem(TopStripItem::PresetName);
    EXPECT_TRUE(editor().browser.open);
    EXPECT_FALSE(editor().browser.savePanelOpen);
    EXPECT_EQ(GetFocus(), editor().searchEdit);
    key(VK_ESCAPE);
    EXPECT_FALSE(editor().browser.open);
    // Closing must also clear the edit handle, so that a null here means no search box is left.
    EXPECT_EQ(editor().searchEdit, nullptr);

    clickItem(TopStripItem::SavePreset);
    EXPECT_TRUE(editor().browser.savePanelOpen);
    // Must hold before the focus check: with no focus and no edit box, both sides would be null
    // and compare equal.
    ASSERT_NE(editor().saveNameEdit, nullptr);
    EXPECT_EQ(GetFocus(), editor().saveNameEdit);
}

TEST_F(TopStripInput, GripDragResizesTheEditorAtItsShape)
{
    leftDown(1070, 710);
    EXPECT_TRUE(editor().gesture.gripDrag);
    // Taken before the drag changes the scale. The move is then given in raw pixels, since the
    // same design point maps elsewhere once the window grows.
    const LPARAM start = clientAt(1070, 710);
    moveClient(GET_X_LPARAM(start) + 216, GET_Y_LPARAM(start) + 144);
    // 216 and 144 are a fifth of 1080 and 720, so the pull keeps the 3:2 shape. Both sides of the
    // window are checked against the shared size calculation.
    const EditorSize expected = computeEditorSize(1080 + 216, 720 + 144, 1.0f);
    EXPECT_FLOAT_EQ(editor().zoom, expected.zoom);
    EXPECT_EQ(clientSizeOfWindow().cx, expected.width);
    EXPECT_EQ(clientSizeOfWindow().cy, expected.height);
    EXPECT_FLOAT_EQ(instance->getUiScale(), expected.zoom);
    // The release point is converted at the new scale, so it need not match the last move. The
    // size is checked before it; afterwards the test looks at the end of the drag alone.
    leftUp(1070, 710);
    EXPECT_FALSE(editor().gesture.gripDrag);
}

} // namespace
} // namespace tarvinole::ui
