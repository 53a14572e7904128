// The playing source: stem swaps, user audio files and the open dialog. UI thread.

#include "app/audio_devices.h"
#include "app/audio_file_decoder.h"
#include "app/lab_app_win.h"
#include "app/lab_strings.h"
#include "app/top_bar.h"

#include <commdlg.h>

namespace tarvinole::app {

namespace {

constexpr double kStemRate = 48000.0;
// This size includes the terminator, and the dialog fails for a selection that does not fit.
constexpr DWORD kOpenPathChars = MAX_PATH;
// The filter's "|" separators become terminators, ending in a double one.
constexpr wchar_t kOpenFilter[] =
    L"Studio Audio Files (*.wav;*.mp3;*.m4a;*.flac)\0*.wav;*.mp3;*.m4a;*.flac\0All Files (*.*)\0*.*\0\0";
constexpr const wchar_t* kOpenTitle = L"Select Dry Audio Stem (WAV, MP3, M4A, FLAC)";

void repaintTopBar(const LabAppWin& app) {
    if (app.topBarWindow != nullptr) {
        InvalidateRect(app.topBarWindow, nullptr, FALSE);
    }
}

} // namespace

// Takes over the callers' vectors. Both channels and the position change under one lock, so
// whoever holds stemMutex sees a matching pair. The position returns to 0 because the old one
// could lie beyond the end of a shorter stem.
void LabAppWin::replaceStem(std::vector<float>&& left, std::vector<float>&& right) {
    std::lock_guard<std::mutex> lock(stemMutex);
    stemLeft = std::move(left);
    stemRight = std::move(right);
    stemPosition = 0;
    // So that the old stem's tail does not ring into the new one.
    requestInstanceReset();
}

// Decoding comes first and into local vectors: on failure only the status text changes, while the
// current stem, live input and the remembered user file stay as they were.
bool LabAppWin::loadUserStem(const std::wstring& path) {
    const bool korean = labUiIsKorean();
    std::vector<float> left;
    std::vector<float> right;
    if (!decodeAudioFile(path, kStemRate, left, right) || left.empty()) {
        statusText = kUndecodable.pick(korean);
        repaintTopBar(*this);
        return false;
    }
    if (liveInput.load() != 0) {
        stopLiveInput(*this);
    }
    replaceStem(std::move(left), std::move(right));
    const std::filesystem::path file(path);
    // Remembered for the load button, which later passes this very member back in as path; the
    // assignment to itself is then harmless.
    userStemPath = path;
    stemIndex = kUserStemIndex;
    // For riff.wav this is riff, used for the return hint and the export name, while the message
    // names the full riff.wav.
    userStemName = file.stem().wstring();
    playing.exchange(1);
    const std::wstring fileName = file.filename().wstring();
    statusText = korean ? L"✓ '" + fileName + L"' 로드 완료 — 내장 샘플과 1클릭 비교 가능 • [Export WAV] 지원"
                        : L"✓ Loaded '" + fileName + L"' — Switch stems anytime & click [" + userStemName +
                              L"] to return!";
    repaintTopBar(*this);
    return true;
}

void LabAppWin::openStemFile() {
    if (offscreen != 0 && !pendingOpenPath.empty()) {
        // A path set in advance replaces the dialog in offscreen mode and serves once. It is moved
        // to a local and the member cleared, so the next call does not load it again.
        const std::wstring path = std::move(pendingOpenPath);
        pendingOpenPath.clear();
        loadUserStem(path);
        return;
    }
    wchar_t path[kOpenPathChars] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = mainWindow;
    dialog.lpstrFilter = kOpenFilter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = kOpenPathChars;
    dialog.lpstrTitle = kOpenTitle;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    // False for a cancelled dialog as well as for a failed one; both leave the current stem
    // playing.
    if (GetOpenFileNameW(&dialog)) {
        loadUserStem(path);
    }
}

} // namespace tarvinole::app
