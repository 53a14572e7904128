#include "ui/win/editor_input.h"

namespace tarvinole::ui {

bool handleEditorInput(D2DEditorWnd&, HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }
void onEditorTimer(D2DEditorWnd&) {}
void layoutPopoverEdits(D2DEditorWnd&) {}
void refreshBrowserList(D2DEditorWnd&) {}

} // namespace tarvinole::ui
