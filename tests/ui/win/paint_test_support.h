#pragma once

// For the painters' screenshot tests: an editor on an instance whose
// parameters and telemetry the test sets directly, rendered off-screen at
// twice the design size, saved as a PNG and sampled in design units.

#include "editor_render_support.h"

#include "dsp/metal_visual_telemetry.h"
#include "plugin/param_table.h"
#include "ui/editor_theme.h"
#include "ui/win/paint_primitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvinole::ui::test {

inline Rgba toRgba(const UiColor& colour) { return Rgba{colour.r, colour.g, colour.b, colour.a}; }

// Straight colour seen through an alpha over a known backdrop.
inline Rgba blendOver(const UiColor& top, const Rgba& below) {
    return Rgba{top.r * top.a + below.r * (1 - top.a), top.g * top.a + below.g * (1 - top.a),
                top.b * top.a + below.b * (1 - top.a), 1.0f};
}

inline float colourDistance(const Rgba& a, const Rgba& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

// A pill button's face: inactive, and active over the given base colour.
inline constexpr Rgba kInactiveFill{0.068f, 0.082f, 0.11f, 1};
inline Rgba activeFill(const UiColor& base) { return Rgba{0.3f * base.r, 0.3f * base.g, 0.3f * base.b, 1}; }

class PaintTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 2160;
    static constexpr int32_t kHeight = 1440;

    void SetUp() override {
        ASSERT_NE(editorHandle(), nullptr);
        // The test owns the telemetry copy: nothing refreshes it at paint time.
        editor().callbacks.readTelemetry = nullptr;
        ASSERT_TRUE(canvas.valid());
    }

    EditorHandle* editorHandle() const { return owner.handle; }
    D2DEditorWnd& editor() const { return owner.editor(); }
    plugin::TarvinolePluginInstance& instance() const { return *owner.instance; }
    float& telemetry(int32_t index) { return editor().telemetry.values[static_cast<size_t>(index)]; }

    void setParam(int32_t id, double plain) { instance().setParam(static_cast<uint32_t>(id), plain); }
    void setNormalized(int32_t id, double normalized) { setParam(id, plugin::denormalizeParam(id, normalized)); }

    // Renders and keeps the picture as an artifact under the given name.
    void render(const std::string& name) {
        ASSERT_TRUE(canvas.render(editorHandle()));
        EXPECT_FALSE(canvas.savePng(name).empty()) << name;
    }

    // The pixels of a design rectangle, row after row, to compare two renders.
    std::vector<Rgba> capture(const UiRect& rect) const {
        std::vector<Rgba> pixels;
        const int32_t x0 = static_cast<int32_t>(std::ceil(rect.x * canvas.scaleX()));
        const int32_t y0 = static_cast<int32_t>(std::ceil(rect.y * canvas.scaleY()));
        const int32_t x1 = static_cast<int32_t>(std::floor(rect.right() * canvas.scaleX()));
        const int32_t y1 = static_cast<int32_t>(std::floor(rect.bottom() * canvas.scaleY()));
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) pixels.push_back(canvas.pixel(x, y));
        return pixels;
    }
    static int32_t differingPixels(const std::vector<Rgba>& a, const std::vector<Rgba>& b, float tolerance = 0.1f) {
        int32_t count = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += colourDistance(a[i], b[i]) > tolerance;
        return count;
    }

    Rgba at(float x, float y) const { return canvas.designPixel(x, y); }
    Rgba at(UiPoint p) const { return canvas.designPixel(p.x, p.y); }

    TestEditor owner;
    EditorCanvas canvas{kWidth, kHeight};
};

} // namespace tarvinole::ui::test
