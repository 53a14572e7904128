#pragma once

// The editor's gestures: the window procedure hands every mouse, wheel,
// keyboard, drop, command and timer message here first.

#include "ui/win/d2d_editor_wnd.h"

#include <cstdint>
#include <string>

namespace tarvinole::ui {

// True when the message was handled; result then holds the window procedure's answer.
bool handleEditorInput(D2DEditorWnd& editor, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT& result);

// The 16 ms timer: meter peak holds and anything else that moves with time.
void onEditorTimer(D2DEditorWnd& editor);

// Lays out the preset browser's edit controls for the current state and size.
void layoutPopoverEdits(D2DEditorWnd& editor);

// Rebuilds the browser's entry list with the current filters.
void refreshBrowserList(D2DEditorWnd& editor);

// ---- Shared by the input handlers (UI thread) ----

// One complete parameter change: begin, set, end, each when the host set it.
void commitParamEdit(D2DEditorWnd& editor, uint32_t id, double plain);
// The parameter's value, or `fallback` without getParam.
double currentParam(const D2DEditorWnd& editor, uint32_t id, double fallback);
void setStatus(D2DEditorWnd& editor, std::u16string text);
// Notices that exist in Korean and English follow the UI language.
bool uiIsKorean();
void invalidateEditor(D2DEditorWnd& editor);

// Design units of a point in client pixels.
struct DesignPoint {
    float x = 0.0f;
    float y = 0.0f;
};
DesignPoint designPointOfClient(const D2DEditorWnd& editor, int32_t clientX, int32_t clientY);

// Knobs, switch rows and the value box.
void closeValueEntry(D2DEditorWnd& editor);
void pressKnob(D2DEditorWnd& editor, HWND window, int32_t knob, bool rightButton, bool shift, DesignPoint point,
               int32_t clientY);
void moveKnobDrag(D2DEditorWnd& editor, int32_t clientY, bool shift);
void pressSwitchRow(D2DEditorWnd& editor, int32_t kind, int32_t index);
// Double-click: the knob's default; false when no knob is there.
bool resetKnobAt(D2DEditorWnd& editor, DesignPoint point);
// Wheel over a knob; false when no knob is there.
bool wheelKnobAt(D2DEditorWnd& editor, DesignPoint point, int32_t wheelDelta, bool shift);

// Top strip and menus.
void pressTopStrip(D2DEditorWnd& editor, int32_t item, bool rightButton, bool shift);
bool anyMenuOpen(const D2DEditorWnd& editor);
void pressOpenMenu(D2DEditorWnd& editor, DesignPoint point);
void closeMenus(D2DEditorWnd& editor);

// Pad and grip.
void pressPad(D2DEditorWnd& editor, HWND window, DesignPoint point, bool rightButton);
void movePad(D2DEditorWnd& editor, DesignPoint point);
void pressGrip(D2DEditorWnd& editor, HWND window, POINT client);
void moveGrip(D2DEditorWnd& editor, POINT client);
// Ends whatever gesture runs (release or capture loss); false when none ran.
bool endGesture(D2DEditorWnd& editor);

// Dropped files.
void dropFiles(D2DEditorWnd& editor, HWND window, HDROP drop);

// The preset browser (open or not).
void openPresetBrowser(D2DEditorWnd& editor, bool savePanel);
void closePresetBrowser(D2DEditorWnd& editor);
void destroyPopoverEdits(D2DEditorWnd& editor);
bool stepPresetSelection(D2DEditorWnd& editor, int32_t delta);
void pressPresetBrowser(D2DEditorWnd& editor, DesignPoint point);
// Escape, Enter and the arrows; false for other keys.
bool presetBrowserKey(D2DEditorWnd& editor, WPARAM key);
void scrollPresetBrowser(D2DEditorWnd& editor, int32_t wheelDelta);
void presetBrowserCommand(D2DEditorWnd& editor, WPARAM wParam, LPARAM lParam);
void copyPresetXmlToClipboard(D2DEditorWnd& editor);
void importPresetFromClipboard(D2DEditorWnd& editor);

} // namespace tarvinole::ui
