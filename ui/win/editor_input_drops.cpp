// Files dropped on the editor: the first one counts. A ".zqvpreset" file is
// loaded as a user preset; any other file is offered to the hosting program.

#include "ui/win/editor_file_drop.h"
#include "ui/win/editor_input.h"

#include "plugin/plugin_instance.h"

#include <filesystem>
#include <string_view>

#include <shellapi.h>

namespace tarvinole::ui {

namespace {

// Paths are taken whole or not at all: a path cut to fit would name another file.
constexpr UINT kDroppedPathCapacity = MAX_PATH;
constexpr UINT kHostAnswerTimeoutMs = 1000;

bool isPresetFile(std::wstring_view path)
{
    constexpr std::wstring_view extension = L".zqvpreset";
    const size_t separator = path.find_last_of(L"\\/");
    const std::wstring_view name = separator == std::wstring_view::npos ? path : path.substr(separator + 1);
    return name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension;
}

// True when a window of this program took the file.
bool offerToHostingProgram(HWND window, const wchar_t* path, UINT length)
{
    static const UINT message = RegisterWindowMessageW(kEditorFileDropMessageName);
    if (message == 0)
        return false;
    const DWORD process = GetCurrentProcessId();
    for (HWND ancestor = GetAncestor(window, GA_PARENT); ancestor != nullptr && ancestor != GetDesktopWindow();
         ancestor = GetAncestor(ancestor, GA_PARENT)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(ancestor, &owner);
        if (owner != process)
            return false;
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(ancestor, message, length, reinterpret_cast<LPARAM>(path),
                                SMTO_NORMAL | SMTO_ABORTIFHUNG, kHostAnswerTimeoutMs, &answer) &&
            answer != 0)
            return true;
    }
    return false;
}

void loadDroppedPreset(D2DEditorWnd& editor, const wchar_t* path)
{
    plugin::TarvinolePluginInstance* instance = editor.callbacks.instance;
    if (!instance || !instance->loadUserPresetFile(std::filesystem::path(path)))
        return;
    if (editor.callbacks.allParamsChanged)
        editor.callbacks.allParamsChanged();
    setStatus(editor, u"✓ Loaded User Preset.");
    invalidateEditor(editor);
}

} // namespace

void dropFiles(D2DEditorWnd& editor, HWND window, HDROP drop)
{
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    wchar_t path[kDroppedPathCapacity] = {};
    const bool whole = length > 0 && length < kDroppedPathCapacity &&
                       DragQueryFileW(drop, 0, path, kDroppedPathCapacity) == length;
    DragFinish(drop);
    if (!whole)
        return;
    if (isPresetFile(std::wstring_view(path, length)))
        loadDroppedPreset(editor, path);
    else
        offerToHostingProgram(window, path, length);
}

} // namespace tarvinole::ui
