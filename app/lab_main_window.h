#pragma once

#include <cstdint>

#include <windows.h>

namespace tarvinole::app {

class LabAppWin;

inline constexpr const wchar_t* kLabMainWindowClass = L"KestrivauneLabMainWndClass";
inline constexpr const wchar_t* kLabTopBarWindowClass = L"KestrivauneLabTopBarWndClass";
inline constexpr DWORD kLabMainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
inline constexpr UINT_PTR kRecordClockTimer = 77;
inline constexpr UINT kRecordClockPeriodMs = 200;
inline constexpr int kLabIconResource = 101;
// The window's design box: the top bar (1080 x 56) above the editor (1080 x 720).
inline constexpr float kLabDesignWidth = 1080.0f;
inline constexpr float kLabDesignHeight = 776.0f;
inline constexpr float kLabBarDesignHeight = 56.0f;
// The drop path buffer: a longer path is refused, not cut.
inline constexpr UINT kMaxDropPath = MAX_PATH;

void enableDpiAwareness();
bool registerLabWindowClasses(HINSTANCE module);
bool createLabMainWindow(HINSTANCE module, LabAppWin& app, float scale, bool offscreen);
LRESULT CALLBACK labMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void labRequestResize(LabAppWin& app, int width, int height, float zoom);
void labLanguageChanged(LabAppWin& app);
float fitInitialUiScale(float requested, DWORD style, int32_t workWidth, int32_t workHeight);

// The window rectangle WM_SIZING gives for a proposed one: the client keeps
// the 1080 : 776 aspect at a scale of 0.75 to 2 times `baseScale`, and the
// edge opposite the dragged one stays where it is.
RECT aspectLockedWindowRect(const RECT& proposed, WPARAM edge, DWORD style, DWORD exStyle, float baseScale);

// A dropped file: a preset file (".zqvpreset", case-sensitive) loads as a
// preset, anything else as audio.
void handleDroppedPath(LabAppWin& app, const wchar_t* path);

} // namespace tarvinole::app
