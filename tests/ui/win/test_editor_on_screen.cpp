// What the editor window shows on the screen, read back through GDI from the
// window's own device context after a paint, against what the same editor
// draws off-screen. Under Wine a window target's drawing in a child window
// never reaches the screen (the capture is black); this catches that.

#include "editor_render_support.h"

#include "ui/win/d2d_editor_wnd.h"
#include "ui/win/editor_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tarvinole::ui {
namespace {

using test::EditorCanvas;
using test::RegionStats;
using test::TestEditor;

// A top-level window on the screen at its origin: only what lies on the
// screen has pixels to read back.
HWND createOnScreenParent(int32_t width, int32_t height) {
    static const wchar_t* const kClass = L"KestrivauneOnScreenParent";
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kClass;
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    const HWND window = CreateWindowExW(WS_EX_NOACTIVATE, kClass, L"on screen", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                        width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

// The window's client area as the screen holds it, copied into a canvas
// (opaque) so that it can be sampled and saved like an off-screen render.
bool captureClient(HWND window, EditorCanvas& into) {
    const int32_t w = into.width(), h = into.height();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = GetDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    std::vector<uint8_t> pixels;
    if (dib != nullptr) {
        const HGDIOBJ old = SelectObject(memory, dib);
        copied = BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        const auto* p = static_cast<const uint8_t*>(bits);
        pixels.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        SelectObject(memory, old);
        DeleteObject(dib);
    }
    DeleteDC(memory);
    ReleaseDC(window, screen);
    if (!copied) return false;
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255; // GDI leaves alpha undefined
    return into.drawWith([&](ID2D1RenderTarget* target) {
        ComPtr<ID2D1Bitmap> bitmap;
        const D2D1_BITMAP_PROPERTIES props = D2D1::BitmapProperties(
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f, 96.0f);
        if (SUCCEEDED(target->CreateBitmap(D2D1::SizeU(static_cast<UINT32>(w), static_cast<UINT32>(h)), pixels.data(),
                                           static_cast<UINT32>(w) * 4, props, bitmap.put()))) {
            target->DrawBitmap(bitmap.get());
        }
    });
}

// Mean over the pixels x0 <= x < x1, y0 <= y < y1 of the largest per-channel difference.
float meanDifference(const EditorCanvas& a, const EditorCanvas& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    double sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const test::Rgba p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::max({std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
        }
    }
    return static_cast<float>(sum / std::max(1.0, static_cast<double>(x1 - x0) * (y1 - y0)));
}

TEST(EditorOnScreenTest, TheWindowShowsTheEditorAtEverySizeBelowAnOffset) {
    if (!runningUnderWine()) GTEST_SKIP() << "a window target's drawing is read back from the screen only under Wine";
    const HWND parent = createOnScreenParent(2400, 1700);
    ASSERT_NE(parent, nullptr);
    TestEditor t;
    ASSERT_TRUE(editorAttach(t.handle, parent));
    const HWND window = editorGetHwnd(t.handle);
    // Below a bar, as the standalone program places it.
    SetWindowPos(window, nullptr, 0, 126, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // One editor through a grow and a shrink: each paint binds the current size.
    const SIZE sizes[] = {{1080, 720}, {1620, 1080}, {810, 540}};
    for (const SIZE& size : sizes) {
        const std::string name = "editor_on_screen_" + std::to_string(size.cx) + "x" + std::to_string(size.cy);
        SCOPED_TRACE(name);
        editorSetSize(t.handle, size.cx, size.cy);
        RECT client{};
        GetClientRect(window, &client);
        ASSERT_EQ(client.right, size.cx);
        ASSERT_EQ(client.bottom, size.cy);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

        EditorCanvas shown(size.cx, size.cy);
        ASSERT_TRUE(captureClient(window, shown));
        shown.savePng(name);
        EditorCanvas expected(size.cx, size.cy);
        ASSERT_TRUE(expected.render(t.handle));

        const RegionStats all = shown.regionPixels(0, 0, size.cx, size.cy);
        EXPECT_GT(all.maxLuminance, 0.5f) << "the window shows nothing";
        EXPECT_GT(all.luminanceStdDev, 0.03f) << "the window shows one flat colour";
        const int32_t w = size.cx, h = size.cy;
        EXPECT_LT(meanDifference(shown, expected, 0, 0, w, h), 0.02f) << "the window shows something else";
        // A target bound at a stale size would leave the last rows or columns unpainted.
        EXPECT_LT(meanDifference(shown, expected, 0, h - 24, w, h), 0.02f) << "bottom rows";
        EXPECT_LT(meanDifference(shown, expected, w - 24, 0, w, h), 0.02f) << "right columns";
    }
    editorDestroy(t.handle);
    t.handle = nullptr;
    DestroyWindow(parent);
}

} // namespace
} // namespace tarvinole::ui
