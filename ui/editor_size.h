#pragma once

// How big the editor is: the host's requested size, the monitor's DPI scale
// and the zoom meet here. Pure, and the same in every deliverable.

#include <cstdint>

namespace tarvinole::ui {

struct EditorSize {
    int32_t width = 1080;
    int32_t height = 720;
    float zoom = 1.0f;
};

inline constexpr float kMinDpiScale = 0.5f;
inline constexpr float kMaxDpiScale = 4.0f;

// Non-finite becomes 1, then clamped to 0.5..4.
float sanitiseDpiScale(float dpiScale);

// The zoom of the mean fit of the requested size (kept to 0.75..2) and the
// 3:2 pixel size that zoom gives; the result may be larger or smaller than
// asked.
EditorSize computeEditorSize(int32_t width, int32_t height, float dpiScale);

// The size for a wanted zoom at a DPI scale: computeEditorSize of the design
// size at that zoom, so a zoom outside 0.75..2 is never kept.
EditorSize editorSizeForZoom(float zoom, float dpiScale);

// The DPI scale of a window from what the system tells (0 for a query that is
// not there): the window's DPI when it lies in 48..576, else the system's when
// it does, else the device context's pixels per inch (96 when 0 or less);
// then DPI / 96, clamped to 0.5..4.
float resolveDpiScale(int32_t windowDpi, int32_t systemDpi, int32_t devicePixelsPerInch);

} // namespace tarvinole::ui
