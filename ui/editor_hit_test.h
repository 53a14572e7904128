#pragma once

// What a press in the editor (browser and menus closed) meets, in the order
// the editor tests its elements, and what a press meets in an open menu.
// Design units; platform-free.

#include "ui/editor_layout.h"

#include <cstdint>

namespace tarvinole::ui {

// The resize grip's hit area is the whole corner square, larger than its strokes.
inline constexpr UiRect kResizeGripHitRect = rectFromCorners(1054, 694, 1080, 720);

enum class EditorHitKind : int32_t {
    None = 0,
    ResizeGrip,
    TopStrip,     // index: TopStripItem
    RoutingTab,   // index: 0-2
    CircuitTab,   // index: 0-2
    SyncButton,
    EnvTarget,    // index: 0-5
    LfoWave,      // index: 0-4
    LfoTarget,    // index: 0-5
    TankPad,
    KnobValueBox, // index: knob (left button only)
    Knob,         // index: knob
};

struct EditorHit {
    EditorHitKind kind = EditorHitKind::None;
    int32_t index = -1;
};

// The left button tests the grip, the top strip, the switch rows, the pad and
// the knobs; the right button only the top strip's zoom, language and help
// items, the pad and the knobs.
EditorHit hitTestEditorPress(float x, float y, bool rightButton);

// The first knob of kKnobLayout whose hit rectangle holds the point, or -1.
int32_t knobAtPoint(float x, float y);

enum class OpenMenu : int32_t { None = 0, Zoom, Language, Help };

enum class MenuHitKind : int32_t {
    Outside = 0,
    Panel,      // inside the panel, on no item
    ZoomStep,   // index: kZoomSteps entry
    Language,   // index: UiLanguage
    AutoLanguage,
    HelpHints,
    HelpManual,
};

struct MenuHit {
    MenuHitKind kind = MenuHitKind::Outside;
    int32_t index = -1;
};

MenuHit hitTestOpenMenu(OpenMenu menu, float x, float y);

// A press outside a menu closes it and, on one of the other two menu buttons
// of the top strip, opens that menu instead.
OpenMenu menuOpenedByOutsidePress(OpenMenu closing, float x, float y);

} // namespace tarvinole::ui
