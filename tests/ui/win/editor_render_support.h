#pragma once

// Shared by the editor's window tests: an instance with an editor, a parent
// window to attach it to, and an off-screen canvas (a WIC bitmap) that
// editorRenderTo paints into, saves as PNG and samples. Coordinates given as
// UiRect are design units, mapped to the canvas's pixels.

#include "plugin/plugin_instance.h"
#include "ui/editor_host_callbacks.h"
#include "ui/editor_layout.h"
#include "ui/win/com_ptr.h"
#include "ui/win/d2d_editor_wnd.h"
#include "ui/win/editor_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <d2d1.h>
#include <wincodec.h>

namespace tarvinole::ui::test {

// Where the screenshots go; kept as artifacts of the build.
inline std::filesystem::path artifactDir() {
    std::filesystem::path dir(KESTRIVAUNE_ARTIFACT_DIR);
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

// A plain top-level window to parent an editor, shown far off the screen
// (a hidden parent would keep its children from painting). Destroy it with
// DestroyWindow.
inline HWND createParentWindow(int32_t width = 2400, int32_t height = 1700) {
    static const wchar_t* const kClass = L"KestrivauneTestParent";
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    const HWND window = CreateWindowExW(WS_EX_NOACTIVATE, kClass, L"parent", WS_POPUP | WS_CLIPCHILDREN, -16000, 0,
                                        width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

// Handles what is queued for this thread's windows (paint, timer, sent
// messages), at most a bounded count: the repaint timer refills the queue.
inline void pumpMessages(int32_t maxMessages = 64) {
    MSG msg;
    for (int32_t i = 0; i < maxMessages && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// An instance and an editor bound to it with the default callbacks. The
// editor is destroyed before the instance.
struct TestEditor {
    std::unique_ptr<plugin::TarvinolePluginInstance> instance = std::make_unique<plugin::TarvinolePluginInstance>();
    EditorHandle* handle = nullptr;

    explicit TestEditor(float zoom = 1.0f, float dpiScale = 1.0f) {
        handle = editorCreate(makeDefaultCallbacks(*instance), zoom, dpiScale);
    }
    TestEditor(const EditorHostCallbacks& callbacks, float zoom, float dpiScale) {
        handle = editorCreate(callbacks, zoom, dpiScale);
    }
    TestEditor(const TestEditor&) = delete;
    TestEditor& operator=(const TestEditor&) = delete;
    ~TestEditor() { editorDestroy(handle); }

    D2DEditorWnd& editor() const { return *handle->editor; }
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0; // 0..1, straight
    float luminance() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
};

// Mean, spread and extremes of the pixels of a region.
struct RegionStats {
    Rgba mean;
    float luminanceStdDev = 0;
    float minLuminance = 1;
    float maxLuminance = 0;
    int32_t pixels = 0;
};

// A WIC bitmap of the given pixel size with a Direct2D target on it.
class EditorCanvas {
public:
    EditorCanvas(int32_t width, int32_t height) : width_(width), height_(height) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                          reinterpret_cast<void**>(factory_.put()));
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                         reinterpret_cast<void**>(wic_.put()));
        if (!factory_ || !wic_) return;
        if (FAILED(wic_->CreateBitmap(static_cast<UINT>(width), static_cast<UINT>(height),
                                      GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap_.put())))
            return;
        const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96.0f, 96.0f);
        factory_->CreateWicBitmapRenderTarget(bitmap_.get(), props, target_.put());
    }

    bool valid() const { return static_cast<bool>(target_); }
    ID2D1RenderTarget* target() const { return target_.get(); }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Paints the editor over the whole canvas (cleared to magenta first, so
    // that anything left undrawn stands out) and reads the pixels back.
    bool render(EditorHandle* handle) {
        if (!valid()) return false;
        target_->BeginDraw();
        target_->Clear(D2D1::ColorF(1.0f, 0.0f, 1.0f, 1.0f));
        editorRenderTo(handle, target_.get(), 0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_));
        if (FAILED(target_->EndDraw())) return false;
        return readBack();
    }

    // Runs any drawing on the canvas (cleared to the given colour first) and reads the pixels back.
    template <typename Draw>
    bool drawWith(Draw&& draw, D2D1_COLOR_F clear = D2D1::ColorF(0.0f, 0.0f, 0.0f, 1.0f)) {
        if (!valid()) return false;
        target_->BeginDraw();
        target_->Clear(clear);
        draw(target_.get());
        if (FAILED(target_->EndDraw())) return false;
        return readBack();
    }

    // Saves the canvas as a PNG in the artifact folder; the path on success.
    std::filesystem::path savePng(const std::string& name) const {
        const std::filesystem::path path = artifactDir() / (name + ".png");
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        if (!wic_ || FAILED(wic_->CreateStream(stream.put())) ||
            FAILED(stream->InitializeFromFilename(path.wstring().c_str(), GENERIC_WRITE)) ||
            FAILED(wic_->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) ||
            FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
            FAILED(encoder->CreateNewFrame(frame.put(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
            FAILED(frame->WriteSource(bitmap_.get(), nullptr)) || FAILED(frame->Commit()) ||
            FAILED(encoder->Commit()))
            return {};
        return path;
    }

    // One pixel, straight RGBA.
    Rgba pixel(int32_t x, int32_t y) const {
        x = std::clamp(x, 0, width_ - 1);
        y = std::clamp(y, 0, height_ - 1);
        const uint8_t* p = &pixels_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
        const float a = p[3] / 255.0f;
        if (a <= 0.0f) return Rgba{};
        return Rgba{p[2] / 255.0f / a, p[1] / 255.0f / a, p[0] / 255.0f / a, a};
    }

    // The pixel at a design point.
    Rgba designPixel(float x, float y) const {
        return pixel(static_cast<int32_t>(std::floor(x * scaleX())), static_cast<int32_t>(std::floor(y * scaleY())));
    }

    // Statistics of the pixels inside a design rectangle.
    RegionStats region(const UiRect& rect) const {
        const PixelBox box = toPixels(rect);
        return regionPixels(box.x0, box.y0, box.x1, box.y1);
    }

    // How many pixels of a design rectangle are within tolerance of a colour.
    int32_t countNear(const UiRect& rect, const Rgba& colour, float tolerance) const {
        const PixelBox box = toPixels(rect);
        return countNearPixels(box.x0, box.y0, box.x1, box.y1, colour, tolerance);
    }

    // The same over pixels x0 <= x < x1, y0 <= y < y1.
    RegionStats regionPixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        RegionStats stats;
        double sumR = 0, sumG = 0, sumB = 0, sumA = 0, sumL = 0, sumL2 = 0;
        for (int32_t y = std::max(0, y0); y < std::min(height_, y1); ++y) {
            for (int32_t x = std::max(0, x0); x < std::min(width_, x1); ++x) {
                const Rgba c = pixel(x, y);
                const float l = c.luminance();
                sumR += c.r; sumG += c.g; sumB += c.b; sumA += c.a; sumL += l; sumL2 += double(l) * l;
                stats.minLuminance = std::min(stats.minLuminance, l);
                stats.maxLuminance = std::max(stats.maxLuminance, l);
                ++stats.pixels;
            }
        }
        const double n = std::max(1, stats.pixels);
        stats.mean = Rgba{float(sumR / n), float(sumG / n), float(sumB / n), float(sumA / n)};
        const double meanL = sumL / n;
        stats.luminanceStdDev = float(std::sqrt(std::max(0.0, sumL2 / n - meanL * meanL)));
        return stats;
    }

    int32_t countNearPixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rgba& colour,
                            float tolerance) const {
        int32_t count = 0;
        for (int32_t y = std::max(0, y0); y < std::min(height_, y1); ++y) {
            for (int32_t x = std::max(0, x0); x < std::min(width_, x1); ++x) {
                const Rgba c = pixel(x, y);
                if (std::fabs(c.r - colour.r) <= tolerance && std::fabs(c.g - colour.g) <= tolerance &&
                    std::fabs(c.b - colour.b) <= tolerance)
                    ++count;
            }
        }
        return count;
    }

    float scaleX() const { return std::max(0.25f, static_cast<float>(width_) / 1080.0f); }
    float scaleY() const { return std::max(0.25f, static_cast<float>(height_) / 720.0f); }

private:
    struct PixelBox {
        int32_t x0, y0, x1, y1;
    };
    // The pixels whose area lies inside a design rectangle (at least one).
    PixelBox toPixels(const UiRect& rect) const {
        const int32_t x0 = std::clamp(static_cast<int32_t>(std::ceil(rect.x * scaleX())), 0, width_ - 1);
        const int32_t y0 = std::clamp(static_cast<int32_t>(std::ceil(rect.y * scaleY())), 0, height_ - 1);
        const int32_t x1 = std::clamp(static_cast<int32_t>(std::floor(rect.right() * scaleX())), x0 + 1, width_);
        const int32_t y1 = std::clamp(static_cast<int32_t>(std::floor(rect.bottom() * scaleY())), y0 + 1, height_);
        return PixelBox{x0, y0, x1, y1};
    }

    bool readBack() {
        WICRect all{0, 0, width_, height_};
        ComPtr<IWICBitmapLock> lock;
        if (FAILED(bitmap_->Lock(&all, WICBitmapLockRead, lock.put()))) return false;
        UINT stride = 0, size = 0;
        BYTE* data = nullptr;
        if (FAILED(lock->GetStride(&stride)) || FAILED(lock->GetDataPointer(&size, &data))) return false;
        pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
        for (int32_t y = 0; y < height_; ++y) {
            std::copy_n(data + static_cast<size_t>(y) * stride, static_cast<size_t>(width_) * 4,
                        pixels_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * width_ * 4));
        }
        return true;
    }

    int32_t width_;
    int32_t height_;
    ComPtr<ID2D1Factory> factory_;
    ComPtr<IWICImagingFactory> wic_;
    ComPtr<IWICBitmap> bitmap_;
    ComPtr<ID2D1RenderTarget> target_;
    std::vector<uint8_t> pixels_;
};

} // namespace tarvinole::ui::test
