// The test program is its own deliverable and registers the editor's window
// class under a name of its own.

#include "ui/win/editor_api.h"

namespace tarvinole::ui {

const wchar_t* const kEditorWindowClassName = L"KestrivauneD2DEditorWnd_TESTS";

} // namespace tarvinole::ui
