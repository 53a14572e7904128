#pragma once

// The editor's gestures: the window procedure hands every mouse, wheel,
// keyboard, drop, command and timer message here first.

#include "ui/win/d2d_editor_wnd.h"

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

} // namespace tarvinole::ui
