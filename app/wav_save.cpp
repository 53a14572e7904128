// The save dialog for takes and exports. UI thread.

#include "app/lab_app_win.h"

#include <algorithm>

#include <commdlg.h>

namespace tarvinole::app {

namespace {

constexpr size_t kSavePathChars = MAX_PATH;
constexpr wchar_t kSaveFilter[] = L"24-Bit Studio WAV Audio (*.wav)\0*.wav\0\0";
constexpr const wchar_t* kSaveTitle = L"Save Processed 24-Bit Stereo WAV Audio";

} // namespace

// Returns false without touching path when the dialog is cancelled or fails. In offscreen mode a
// path set in advance is handed out once, with no dialog and no overwrite question.
bool LabAppWin::promptSaveWavPath(const std::wstring& defaultName, std::wstring& path) {
    if (offscreen != 0 && !pendingSavePath.empty()) {
        path = std::move(pendingSavePath);
        pendingSavePath.clear();
        return true;
    }
    wchar_t buffer[kSavePathChars] = {};
    // The last element stays zero from the initialisation, so a name of 300 characters is cut to
    // 259 and still terminated.
    std::copy_n(defaultName.c_str(), std::min(defaultName.size(), kSavePathChars - 1), buffer);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = mainWindow;
    dialog.lpstrFilter = kSaveFilter;
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = static_cast<DWORD>(kSavePathChars);
    // Typing take without an extension yields take.wav.
    dialog.lpstrDefExt = L"wav";
    dialog.lpstrTitle = kSaveTitle;
    // The overwrite question matters because writeWav24 truncates an existing file.
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameW(&dialog)) {
        return false;
    }
    path = buffer;
    return true;
}

} // namespace tarvinole::app
