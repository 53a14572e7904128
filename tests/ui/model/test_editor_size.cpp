// The editor's sizing rule: host size, DPI scale and zoom.

#include "ui/editor_size.h"

#include "ui/editor_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvinole::ui {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(EditorSizeTest, HostSizeGivesTheMeanFitZoomAndAThreeByTwoSize) {
    struct Case {
        int32_t width, height;
        float dpi;
        float zoom;
        int32_t outWidth, outHeight;
    };
    const Case cases[] = {
        {2160, 1440, 1.0f, 2.0f, 2160, 1440},
        {1080, 720, 2.0f, 0.75f, 1620, 1080},
        {100, 100, 1.0f, 0.75f, 810, 540},
        {1500, 720, 1.0f, 1.1944444f, 1290, 860},
        {1080, 720, NAN, 1.0f, 1080, 720},
        {1080, 720, kInf, 1.0f, 1080, 720},
        {8640, 5760, 8.0f, 2.0f, 8640, 5760},  // DPI 8 counts as 4
        {540, 360, 0.1f, 1.0f, 540, 360},      // DPI 0.1 counts as 0.5
        {1620, 1080, 1.5f, 1.0f, 1620, 1080},
        {2025, 1350, 1.5f, 1.25f, 2025, 1350},
        {0, 0, 1.0f, 0.75f, 810, 540},
        {-5000, -5000, 1.0f, 0.75f, 810, 540},
        {100000, 100000, 1.0f, 2.0f, 2160, 1440},
    };
    for (const Case& c : cases) {
        const EditorSize size = computeEditorSize(c.width, c.height, c.dpi);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.dpi);
        EXPECT_NEAR(size.zoom, c.zoom, 1e-6f);
        EXPECT_EQ(size.width, c.outWidth);
        EXPECT_EQ(size.height, c.outHeight);
    }
}

TEST(EditorSizeTest, EveryZoomStepRoundTripsAtCommonDpiScales) {
    for (float dpi : {1.0f, 1.25f, 1.5f, 2.0f}) {
        for (float step : kZoomSteps) {
            const EditorSize size = editorSizeForZoom(step, dpi);
            SCOPED_TRACE(testing::Message() << "zoom " << step << " dpi " << dpi);
            // Rounding to whole pixels moves the zoom by at most half a pixel's worth.
            EXPECT_NEAR(size.zoom, step, 0.5f / (dpi * 720.0f));
            EXPECT_EQ(size.width, std::lround(step * dpi * 1080.0f));
            EXPECT_EQ(size.height, std::lround(step * dpi * 720.0f));
            // Sizing to what it produced changes nothing (a host echoing the size back).
            const EditorSize again = computeEditorSize(size.width, size.height, dpi);
            EXPECT_EQ(again.width, size.width);
            EXPECT_EQ(again.height, size.height);
        }
    }
}

TEST(EditorSizeTest, ZoomOutsideTheRangeIsNeverKept) {
    struct Case {
        float zoom;
        float expected;
    };
    for (const Case& c : {Case{5.0f, 2.0f}, Case{0.1f, 0.75f}, Case{NAN, 1.0f}, Case{kInf, 1.0f},
                          Case{-kInf, 1.0f}, Case{1e30f, 2.0f}, Case{-3.0f, 0.75f}}) {
        const EditorSize size = editorSizeForZoom(c.zoom, 1.0f);
        EXPECT_FLOAT_EQ(size.zoom, c.expected) << c.zoom;
        EXPECT_EQ(size.width, std::lround(c.expected * 1080.0f)) << c.zoom;
    }
    const EditorSize big = editorSizeForZoom(5.0f, 1.0f);
    EXPECT_EQ(big.width, 2160);
    EXPECT_EQ(big.height, 1440);
}

TEST(EditorSizeTest, DpiScaleIsSanitised) {
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{1.0f, 1.0f}, Case{NAN, 1.0f}, Case{kInf, 1.0f}, Case{-kInf, 1.0f}, Case{8.0f, 4.0f},
                          Case{0.2f, 0.5f}, Case{1.5f, 1.5f}}) {
        EXPECT_FLOAT_EQ(sanitiseDpiScale(c.in), c.out) << c.in;
    }
}

TEST(EditorSizeTest, WindowDpiFallsBackWhenAQueryIsMissingOrImplausible) {
    struct Case {
        int32_t window, system, device;
        float scale;
    };
    const Case cases[] = {
        {144, 96, 96, 1.5f},   // the window's own DPI wins
        {30, 120, 96, 1.25f},  // out of range: the system's
        {960, 96, 144, 1.0f},  // out of range: the system's
        {0, 0, 144, 1.5f},     // neither query: the device context
        {0, 600, 0, 1.0f},     // no plausible query and no pixels per inch: 96
        {0, 0, -3, 1.0f},
        {48, 0, 0, 0.5f},
        {576, 0, 0, 4.0f},
        {0, 0, 30, 0.5f},      // a device value is clamped, not rejected
        {0, 0, 1000, 4.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(resolveDpiScale(c.window, c.system, c.device), c.scale)
            << c.window << " " << c.system << " " << c.device;
    }
}

} // namespace
} // namespace tarvinole::ui
