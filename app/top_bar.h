#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <windows.h>

struct ID2D1RenderTarget;
struct ID2D1SolidColorBrush;

namespace tarvinole::app {

class LabAppWin;

enum TopBarCommand : int32_t {
    kTopBarNone = -1,
    kPlayPause = 0,
    kStemVocal = 1,
    kStemDrums = 2,
    kStemGuitar = 3,
    kStemKeys = 4,
    kStemBass = 5,
    kStemMixBus = 6,
    kLoadFile = 7,
    kBlindToggle = 8,
    kOptionX = 9,
    kOptionY = 10,
    kReveal = 11,
    kLiveInput = 12,
    kRecord = 13,
    kExport = 14,
};
inline constexpr int32_t kTopBarCommandCount = 15;

inline constexpr float kTopBarDesignWidth = 1080.0f;
inline constexpr float kTopBarDesignHeight = 56.0f;

struct TopBarRect {
    float x, y, w, h;
};
struct TopBarColor {
    float r, g, b, a;
};

// One button as it is drawn: from left to right play, the six stems, load,
// live, record, export, blind, X, Y, reveal.
struct TopBarButton {
    TopBarCommand id;
    TopBarRect rect;
    TopBarColor accent;
};
extern const std::array<TopBarButton, kTopBarCommandCount> kTopBarButtons;

// What one button shows now, read from the application at paint time.
struct TopBarButtonState {
    std::wstring label;
    bool active = false;
    float opacity = 1.0f;
};
TopBarButtonState topBarButtonState(const LabAppWin& app, TopBarCommand id);

// "⏹ mm:ss" for a take of `frames` at `rate` (a rate under 8000 counts as 8000).
std::wstring recordClockText(uint64_t frames, uint32_t rate);

// The button under a point in design units, or kTopBarNone; edges hit.
int32_t hitTestTopBar(float x, float y);

void initTopBarGraphics(LabAppWin& app);
// statusText := the start-up hint in the current UI language.
void updateStatusHint(LabAppWin& app);
void paintTopBar(LabAppWin& app, ID2D1RenderTarget* target, float offsetX, float offsetY, float width, float height);
void drawTopBarButton(ID2D1SolidColorBrush* brush, ID2D1RenderTarget* target, const LabAppWin& app,
                      const TopBarRect& rect, const wchar_t* label, bool active, const TopBarColor& accent,
                      float opacity);
LRESULT CALLBACK labTopBarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True when the standalone's texts are to be Korean (the cached UI language).
bool labUiIsKorean();

} // namespace tarvinole::app
