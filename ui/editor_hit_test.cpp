/*
 * Maps a point in design units to the element under it, as a kind plus an index, by testing
 * rectangles from the shared layout until one matches. One entry point serves presses on the
 * editor itself, another presses while a menu is open. When the latter reports Outside,
 * menuOpenedByOutsidePress tells which menu, if any, replaces the closing one. Nothing is stored
 * and nothing is drawn, so callers act on the result themselves.
 */
#include "ui/editor_hit_test.h"

#include "ui/ui_language.h"

namespace tarvinole::ui {

namespace {

bool onTopStripItem(TopStripItem item, float x, float y) { return topStripRect(item).contains(x, y); }

EditorHit knobHit(float x, float y, bool rightButton)
{
    const int32_t knob = knobAtPoint(x, y);
    if (knob < 0)
        return {};
    // The value box lies inside the knob's hit rectangle, so it must be tested first. At (50, 525)
    // a left press gives KnobValueBox 0, a right press Knob 0.
    if (!rightButton && kKnobLayout[static_cast<size_t>(knob)].valueRect.contains(x, y))
        return {EditorHitKind::KnobValueBox, knob};
    return {EditorHitKind::Knob, knob};
}

} // namespace

int32_t knobAtPoint(float x, float y)
{
    for (int32_t i = 0; i < kKnobCount; ++i)
        if (kKnobLayout[static_cast<size_t>(i)].hitRect.contains(x, y))
            return i;
    return -1;
}

EditorHit hitTestEditorPress(float x, float y, bool rightButton)
{
    if (rightButton) {
        // The index is the enum value, as in the left-button loop, so callers read both alike:
        // ZoomMenu gives 15.
        for (TopStripItem item : {TopStripItem::ZoomMenu, TopStripItem::LanguageMenu, TopStripItem::Help})
            if (onTopStripItem(item, x, y))
                return {EditorHitKind::TopStrip, static_cast<int32_t>(item)};
        if (kTankPadRect.contains(x, y))
            return {EditorHitKind::TankPad, -1};
        return knobHit(x, y, true);
    }

    if (kResizeGripHitRect.contains(x, y))
        return {EditorHitKind::ResizeGrip, -1};
    // The loop position becomes the TopStripItem, so kTopStripRects must keep the order of the
    // enum.
    for (int32_t i = 0; i < kTopStripItemCount; ++i)
        if (kTopStripRects[static_cast<size_t>(i)].contains(x, y))
            return {EditorHitKind::TopStrip, i};
    for (int32_t i = 0; i < 3; ++i)
        if (routingTabRect(i).contains(x, y))
            return {EditorHitKind::RoutingTab, i};
    for (int32_t i = 0; i < 3; ++i)
        if (circuitTabRect(i).contains(x, y))
            return {EditorHitKind::CircuitTab, i};
    if (kSyncButtonRect.contains(x, y))
        return {EditorHitKind::SyncButton, -1};
    // Targets fill rows of three: (380, 640) lies in the second column of the second row and gives
    // index 4.
    for (int32_t i = 0; i < kModTargetCount; ++i)
        if (envTargetGridRect(i).contains(x, y))
            return {EditorHitKind::EnvTarget, i};
    for (int32_t i = 0; i < kLfoWaveCount; ++i)
        if (lfoWaveRowRect(i).contains(x, y))
            return {EditorHitKind::LfoWave, i};
    for (int32_t i = 0; i < kModTargetCount; ++i)
        if (lfoTargetGridRect(i).contains(x, y))
            return {EditorHitKind::LfoTarget, i};
    if (kTankPadRect.contains(x, y))
        return {EditorHitKind::TankPad, -1};
    return knobHit(x, y, false);
}

MenuHit hitTestOpenMenu(OpenMenu menu, float x, float y)
{
    switch (menu) {
    case OpenMenu::Zoom:
        // The panel is tested before its items, so Outside means a miss of the whole panel. A
        // point in the gap between two rows, such as y 93, falls through to Panel instead.
        if (!kZoomMenuRect.contains(x, y))
            return {};
        for (int32_t i = 0; i < static_cast<int32_t>(kZoomSteps.size()); ++i)
            if (zoomMenuItemRect(i).contains(x, y))
                return {MenuHitKind::ZoomStep, i};
        return {MenuHitKind::Panel, -1};
    case OpenMenu::Language:
        if (!kLanguageMenuRect.contains(x, y))
            return {};
        for (int32_t j = 0; j < kUiLanguageCount; ++j)
            if (languageMenuItemRect(j).contains(x, y))
                return {MenuHitKind::Language, j};
        if (kLanguageMenuAutoItemRect.contains(x, y))
            return {MenuHitKind::AutoLanguage, -1};
        return {MenuHitKind::Panel, -1};
    case OpenMenu::Help:
        if (!kHelpMenuRect.contains(x, y))
            return {};
        if (kHelpMenuHintsItemRect.contains(x, y))
            return {MenuHitKind::HelpHints, -1};
        if (kHelpMenuManualItemRect.contains(x, y))
            return {MenuHitKind::HelpManual, -1};
        return {MenuHitKind::Panel, -1};
    case OpenMenu::None:
        break;
    }
    return {};
}

OpenMenu menuOpenedByOutsidePress(OpenMenu closing, float x, float y)
{
    // The closing menu's own button is skipped, so pressing it yields None and the menu just
    // closes. With None as the closing menu, each of the three buttons can open its menu.
    if (closing != OpenMenu::Zoom && onTopStripItem(TopStripItem::ZoomMenu, x, y))
        return OpenMenu::Zoom;
    if (closing != OpenMenu::Language && onTopStripItem(TopStripItem::LanguageMenu, x, y))
        return OpenMenu::Language;
    if (closing != OpenMenu::Help && onTopStripItem(TopStripItem::Help, x, y))
        return OpenMenu::Help;
    return OpenMenu::None;
}

} // namespace tarvinole::ui
