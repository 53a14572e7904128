// The top strip's commands and right-click functions, and the zoom, language
// and help menus.

#include "ui/win/editor_input.h"

#include "plugin/factory_presets.h"
#include "plugin/plugin_instance.h"
#include "ui/editor_hit_test.h"
#include "ui/ui_prefs.h"
#include "ui/ui_strings.h"
#include "ui/wide_text.h"
#include "ui/win/shell_handoff.h"

#include <cmath>

namespace tarvinole::ui {

namespace {

constexpr uint32_t kRoutingModeParam = 0;
constexpr uint32_t kLevelMatchParam = 12;
constexpr uint32_t kZeroLatencyParam = 13;
constexpr uint32_t kBypassParam = 14;
constexpr uint32_t kFreezeParam = 26;

constexpr char16_t kCrashNoticeKorean[] =
    u"ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — ⚡ CRASH 타격은 Mode A1/A2 리버브 모드에서 동작합니다.";
constexpr char16_t kCrashNoticeEnglish[] =
    u"ℹ Mode B (Pure Analog Circuit) is active — switch to Mode A1 (Spring) or Mode A2 (Plate) for ⚡ CRASH.";
constexpr char16_t kFreezeNoticeKorean[] =
    u"ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — ❄ FREEZE 무한 잔향은 Mode A1/A2 리버브 모드에서 동작합니다.";
constexpr char16_t kFreezeNoticeEnglish[] =
    u"ℹ Mode B (Pure Analog Circuit) is active — switch to Mode A1 (Spring) or Mode A2 (Plate) for ❄ FREEZE.";
constexpr char16_t kHintsOffSaved[] = u"💡 Interactive Popover Help Hints: OFF (saved globally)";
constexpr char16_t kHintsOnSaved[] = u"💡 Interactive Popover Help Hints: ON (saved globally)";

// Routing mode 0 has no tank to crash or freeze; without getParam the editor cannot tell.
bool tankAvailable(const D2DEditorWnd& editor)
{
    return !editor.callbacks.getParam || std::lround(editor.callbacks.getParam(kRoutingModeParam)) != 0;
}

void toggleSwitchParam(D2DEditorWnd& editor, uint32_t id, double fallback)
{
    commitParamEdit(editor, id, currentParam(editor, id, fallback) >= 0.5 ? 0.0 : 1.0);
}

void notifyAllParamsChanged(D2DEditorWnd& editor)
{
    if (editor.callbacks.allParamsChanged)
        editor.callbacks.allParamsChanged();
}

// Flips the hover hints and stores the choice; true when they were on.
bool flipHoverHints()
{
    loadUiPrefs();
    const bool wereOn = uiPrefs().hints != 0;
    setUiHints(!wereOn);
    return wereOn;
}

std::u16string uiText(UiLanguage language, int32_t index) { return utf8ToWide(uiString(language, index)); }

void languageWasChosen(D2DEditorWnd& editor)
{
    closeMenus(editor);
    if (editor.callbacks.languageChanged)
        editor.callbacks.languageChanged();
}

void chooseLanguage(D2DEditorWnd& editor, UiLanguage language)
{
    setUiLanguage(clampUiLanguage(language), true);
    setStatus(editor, uiText(language, kStringReady));
    languageWasChosen(editor);
}

void followSystemLanguage(D2DEditorWnd& editor)
{
    setUiLanguage(detectUiLanguage(), false);
    setStatus(editor, uiText(uiLanguage(), kStringReady));
    languageWasChosen(editor);
}

void stepPreset(D2DEditorWnd& editor, int32_t delta)
{
    if (stepPresetSelection(editor, delta))
        return;
    const int32_t index = hostPresetIndex(editor.callbacks);
    if (editor.callbacks.loadFactoryPreset)
        editor.callbacks.loadFactoryPreset((index + plugin::kFactoryPresetCount + delta) % plugin::kFactoryPresetCount);
}

void pressTopStripLeft(D2DEditorWnd& editor, TopStripItem item, bool shift)
{
    plugin::TarvinolePluginInstance* instance = editor.callbacks.instance;
    switch (item) {
    case TopStripItem::Undo:
        if (instance && instance->canUndo()) {
            instance->undo();
            notifyAllParamsChanged(editor);
        }
        break;
    case TopStripItem::Redo:
        if (instance && instance->canRedo()) {
            instance->redo();
            notifyAllParamsChanged(editor);
        }
        break;
    case TopStripItem::AbToggle:
        if (instance) {
            instance->toggleAbSlot();
            notifyAllParamsChanged(editor);
        }
        break;
    case TopStripItem::AbCopy:
        if (instance)
            instance->copyLiveToInactiveAbSlot();
        break;
    case TopStripItem::PrevPreset: stepPreset(editor, -1); break;
    case TopStripItem::NextPreset: stepPreset(editor, +1); break;
    case TopStripItem::Favorite:
        if (instance)
            instance->toggleCurrentPresetFavorite();
        break;
    case TopStripItem::PresetName: openPresetBrowser(editor, false); break;
    case TopStripItem::SavePreset: openPresetBrowser(editor, true); break;
    case TopStripItem::MixLock:
        if (instance)
            instance->toggleMixLock();
        break;
    case TopStripItem::Crash:
        if (tankAvailable(editor)) {
            if (editor.callbacks.crashTank)
                editor.callbacks.crashTank();
        } else {
            setStatus(editor, uiIsKorean() ? kCrashNoticeKorean : kCrashNoticeEnglish);
        }
        break;
    case TopStripItem::Freeze:
        if (tankAvailable(editor))
            toggleSwitchParam(editor, kFreezeParam, 0.0);
        else
            setStatus(editor, uiIsKorean() ? kFreezeNoticeKorean : kFreezeNoticeEnglish);
        break;
    case TopStripItem::LevelMatch: toggleSwitchParam(editor, kLevelMatchParam, 1.0); break;
    case TopStripItem::ZeroLatency: toggleSwitchParam(editor, kZeroLatencyParam, 0.0); break;
    case TopStripItem::Bypass: toggleSwitchParam(editor, kBypassParam, 0.0); break;
    case TopStripItem::ZoomMenu:
        editor.menus.helpOpen = false;
        editor.menus.languageOpen = false;
        editor.menus.zoomOpen = true;
        break;
    case TopStripItem::LanguageMenu:
        editor.menus.zoomOpen = false;
        editor.menus.helpOpen = false;
        editor.menus.languageOpen = true;
        break;
    case TopStripItem::Help:
        editor.menus.zoomOpen = false;
        editor.menus.languageOpen = false;
        if (shift) {
            flipHoverHints();
            editor.menus.helpOpen = false;
        } else {
            editor.menus.helpOpen = !editor.menus.helpOpen;
        }
        break;
    }
}

void pressTopStripRight(D2DEditorWnd& editor, TopStripItem item)
{
    switch (item) {
    case TopStripItem::ZoomMenu:
        editor.menus.zoomOpen = false;
        applyZoom(editor, 1.0f);
        break;
    case TopStripItem::LanguageMenu: followSystemLanguage(editor); break;
    case TopStripItem::Help: {
        const bool wereOn = flipHoverHints();
        editor.menus.helpOpen = false;
        setStatus(editor, wereOn ? kHintsOffSaved : kHintsOnSaved);
        break;
    }
    default: break;
    }
}

OpenMenu openMenu(const D2DEditorWnd& editor)
{
    if (editor.menus.zoomOpen)
        return OpenMenu::Zoom;
    if (editor.menus.languageOpen)
        return OpenMenu::Language;
    if (editor.menus.helpOpen)
        return OpenMenu::Help;
    return OpenMenu::None;
}

} // namespace

bool uiIsKorean() { return uiLanguage() == kLanguageKorean; }

void pressTopStrip(D2DEditorWnd& editor, int32_t item, bool rightButton, bool shift)
{
    if (item < 0 || item >= kTopStripItemCount)
        return;
    if (rightButton)
        pressTopStripRight(editor, static_cast<TopStripItem>(item));
    else
        pressTopStripLeft(editor, static_cast<TopStripItem>(item), shift);
}

bool anyMenuOpen(const D2DEditorWnd& editor) { return openMenu(editor) != OpenMenu::None; }

void closeMenus(D2DEditorWnd& editor)
{
    editor.menus.zoomOpen = false;
    editor.menus.languageOpen = false;
    editor.menus.helpOpen = false;
}

void pressOpenMenu(D2DEditorWnd& editor, DesignPoint point)
{
    const OpenMenu menu = openMenu(editor);
    const MenuHit hit = hitTestOpenMenu(menu, point.x, point.y);
    switch (hit.kind) {
    case MenuHitKind::Outside: {
        const OpenMenu next = menuOpenedByOutsidePress(menu, point.x, point.y);
        closeMenus(editor);
        editor.menus.zoomOpen = next == OpenMenu::Zoom;
        editor.menus.languageOpen = next == OpenMenu::Language;
        editor.menus.helpOpen = next == OpenMenu::Help;
        break;
    }
    case MenuHitKind::Panel: break;
    case MenuHitKind::ZoomStep:
        editor.menus.zoomOpen = false;
        applyZoom(editor, kZoomSteps[static_cast<size_t>(hit.index)]);
        break;
    case MenuHitKind::Language: chooseLanguage(editor, hit.index); break;
    case MenuHitKind::AutoLanguage: followSystemLanguage(editor); break;
    case MenuHitKind::HelpHints: {
        const bool wereOn = flipHoverHints();
        setStatus(editor, uiText(uiLanguage(), wereOn ? kStringHintsSwitchedOff : kStringHintsSwitchedOn));
        break;
    }
    case MenuHitKind::HelpManual:
        editor.menus.helpOpen = false;
        openUserManual();
        break;
    }
}

} // namespace tarvinole::ui
