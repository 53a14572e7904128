/*
 * Turns a requested pixel size and a DPI scale into a zoom and the pixel size that belongs to it.
 * Both size functions bring the scale into range first, so dividing by it stays finite.
 * editorSizeForZoom only builds a request and passes it to computeEditorSize, which makes the
 * final rounding. resolveDpiScale derives such a scale from raw DPI figures.
 */
#include "ui/editor_size.h"

#include "ui/editor_layout.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::ui {

float sanitiseDpiScale(float dpiScale) {
    // std::clamp would hand a NaN back unchanged, so it is caught first; infinity also becomes 1,
    // not 4.
    if (!std::isfinite(dpiScale)) {
        return 1.0f;
    }
    return std::clamp(dpiScale, kMinDpiScale, kMaxDpiScale);
}

EditorSize computeEditorSize(int32_t width, int32_t height, float dpiScale) {
    const float s = sanitiseDpiScale(dpiScale);
    // The mean of width / 1080 and height / 720, divided by the DPI scale.
    float zoom = std::fma(static_cast<float>(width), 0.00046296295f / s,
                          (0.00069444446f / s) * static_cast<float>(height));
    if (!std::isfinite(zoom)) {
        zoom = 1.0f;
    }
    // A 1080 by 720 request at scale 2 gives 0.5, raised here to 0.75.
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    EditorSize size;
    size.zoom = zoom;
    size.width = static_cast<int32_t>(std::lround(zoom * s * kDesignWidth));
    size.height = static_cast<int32_t>(std::lround(s * zoom * kDesignHeight));
    return size;
}

EditorSize editorSizeForZoom(float zoom, float dpiScale) {
    const float s = sanitiseDpiScale(dpiScale);
    // Kept in range before rounding, so a wild zoom cannot overflow the size.
    const float z = std::isfinite(zoom) ? std::clamp(zoom, kMinZoom, kMaxZoom) : 1.0f;
    const auto width = static_cast<int32_t>(std::lround(s * kDesignWidth * z));
    const auto height = static_cast<int32_t>(std::lround(s * kDesignHeight * z));
    return computeEditorSize(width, height, s);
}

float resolveDpiScale(int32_t windowDpi, int32_t systemDpi, int32_t devicePixelsPerInch) {
    auto plausible = [](int32_t dpi) { return dpi >= 48 && dpi <= 576; };
    int32_t dpi = 96;
    if (plausible(windowDpi)) {
        dpi = windowDpi;
    } else if (plausible(systemDpi)) {
        dpi = systemDpi;
    } else if (devicePixelsPerInch > 0) {
        // Taken without the plausibility test: 960 gives 10, which the clamp below cuts to 4.
        dpi = devicePixelsPerInch;
    }
    return std::clamp(static_cast<float>(dpi) / 96.0f, kMinDpiScale, kMaxDpiScale);
}

} // namespace tarvinole::ui
