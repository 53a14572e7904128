#pragma once

// Files dropped on the editor that are not presets go to the program that
// hosts it, when it asks for them: the standalone's main window loads audio
// files dropped anywhere on it, the editor included. A plug-in host never
// hears of them.
//
// The editor sends the message registered under kEditorFileDropMessageName
// to its ancestors in the same process, nearest first, until one answers
// non-zero: wParam = the path's length in UTF-16 units, lParam = a
// NUL-terminated UTF-16 path (const wchar_t*), valid only during the call.

namespace tarvinole::ui {

inline constexpr wchar_t kEditorFileDropMessageName[] = L"Kestrivaune.EditorFileDrop";

} // namespace tarvinole::ui
