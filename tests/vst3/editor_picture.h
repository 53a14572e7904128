#pragma once

// What an editor draws, rendered off-screen through the editor's own
// painting into an imaging-component bitmap and written as a PNG file. Under
// Wine a child window's Direct2D output never reaches a screen capture, so
// this is how a hosted editor is looked at.

#include "tests/vst3/editor_host_window.h"
#include "ui/win/editor_api.h"

#include <d2d1.h>
#include <wincodec.h>

#include <vector>

namespace tarvinole::test {

inline bool renderEditorPng(ui::EditorHandle* editor, int width, int height, const std::wstring& path)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* wic = nullptr;
    ID2D1Factory* d2d = nullptr;
    IWICBitmap* bitmap = nullptr;
    ID2D1RenderTarget* target = nullptr;
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                         reinterpret_cast<void**>(&wic)))
              && SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, &d2d))
              && SUCCEEDED(wic->CreateBitmap(static_cast<UINT>(width), static_cast<UINT>(height),
                                             GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap));
    if (ok) {
        const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
            96.0f, 96.0f);
        ok = SUCCEEDED(d2d->CreateWicBitmapRenderTarget(bitmap, &properties, &target));
    }
    if (ok) {
        target->BeginDraw();
        ui::editorRenderTo(editor, target, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
        ok = SUCCEEDED(target->EndDraw());
    }
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    if (ok)
        ok = SUCCEEDED(bitmap->CopyPixels(nullptr, static_cast<UINT>(width * 4), static_cast<UINT>(pixels.size()),
                                          pixels.data()));
    if (target != nullptr)
        target->Release();
    if (bitmap != nullptr)
        bitmap->Release();
    if (d2d != nullptr)
        d2d->Release();
    if (wic != nullptr)
        wic->Release();
    return ok && writePng(path, pixels.data(), width, height, width * 4);
}

} // namespace tarvinole::test
