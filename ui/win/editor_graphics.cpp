// The editor's Direct2D and DirectWrite resources: the factories and text
// formats live as long as the editor; the render target and the three
// bitmaps are device resources, made together and released together.

#include "ui/editor_theme.h"
#include "ui/win/d2d_editor_wnd.h"
#include "ui/win/editor_input.h"
#include "ui/win/embedded_pictures.h"

#include <algorithm>
#include <vector>

#include <objbase.h>
#include <wincodec.h>

namespace tarvinole::ui {

namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

bool familyInstalled(IDWriteFontCollection* fonts, const char16_t* family) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    return fonts != nullptr && SUCCEEDED(fonts->FindFamilyName(wide(family), &index, &exists)) && exists;
}

// Where the wanted family is not installed (Wine has neither Segoe UI nor
// Consolas) a format asking for it would draw nothing at all.
const char16_t* installedFamily(IDWriteFontCollection* fonts, const TextFormatSpec& spec) {
    if (familyInstalled(fonts, spec.family) || !familyInstalled(fonts, spec.fallbackFamily)) {
        return spec.family;
    }
    return spec.fallbackFamily;
}

ComPtr<IDWriteTextFormat> createTextFormat(IDWriteFactory* factory, IDWriteFontCollection* fonts,
                                           const TextFormatSpec& spec) {
    ComPtr<IDWriteTextFormat> format;
    if (FAILED(factory->CreateTextFormat(wide(installedFamily(fonts, spec)), nullptr,
                                         static_cast<DWRITE_FONT_WEIGHT>(spec.weight), DWRITE_FONT_STYLE_NORMAL,
                                         DWRITE_FONT_STRETCH_NORMAL, spec.size, wide(kTextLocale), format.put()))) {
        return {};
    }
    format->SetTextAlignment(spec.horizontal == TextAlign::Center ? DWRITE_TEXT_ALIGNMENT_CENTER
                                                                  : DWRITE_TEXT_ALIGNMENT_LEADING);
    format->SetParagraphAlignment(spec.vertical == ParagraphAlign::Center ? DWRITE_PARAGRAPH_ALIGNMENT_CENTER
                                                                          : DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    return format;
}

D2D1_BITMAP_PROPERTIES premultipliedBitmapProperties() {
    return D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
                                  96.0f, 96.0f);
}

} // namespace

void initGraphics(D2DEditorWnd& editor) {
    // The editor may be the first on this thread to need COM (WIC); a host
    // that already chose an apartment keeps it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    D2D1_FACTORY_OPTIONS options{};
    // Multi-threaded: a detach on another thread releases device resources.
    D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), &options,
                      reinterpret_cast<void**>(editor.d2dFactory.put()));
    if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                      reinterpret_cast<IUnknown**>(editor.writeFactory.put())))) {
        ComPtr<IDWriteFontCollection> fonts;
        editor.writeFactory->GetSystemFontCollection(fonts.put(), FALSE);
        ComPtr<IDWriteTextFormat>* const targets[kTextFormatCount] = {
            &editor.titleFormat, &editor.labelFormat,   &editor.textFormat,
            &editor.valueFormat, &editor.captionFormat, &editor.bodyFormat,
        };
        for (int32_t i = 0; i < kTextFormatCount; ++i) {
            *targets[i] = createTextFormat(editor.writeFactory.get(), fonts.get(), kTextFormats[static_cast<size_t>(i)]);
        }
    }
    refreshBrowserList(editor);
}

void ensureRenderTarget(D2DEditorWnd& editor) {
    const HWND window = editor.hwnd.load();
    if (!editor.d2dFactory || window == nullptr) {
        return;
    }
    const EditorPixelSize size = clientSize(editor);
    const D2D1_SIZE_U wanted = D2D1::SizeU(static_cast<UINT32>(std::max(1, size.width)),
                                           static_cast<UINT32>(std::max(1, size.height)));
    if (editor.renderTarget) {
        const D2D1_SIZE_U current = editor.renderTarget->GetPixelSize();
        if (current.width != wanted.width || current.height != wanted.height) {
            editor.renderTarget->Resize(&wanted);
        }
        return;
    }
    const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), 96.0f,
        96.0f);
    if (FAILED(editor.d2dFactory->CreateHwndRenderTarget(properties, D2D1::HwndRenderTargetProperties(window, wanted),
                                                         editor.renderTarget.put()))) {
        editor.renderTarget.reset();
        return;
    }
    ID2D1RenderTarget* const target = editor.renderTarget.get();
    const EmbeddedPicture background = backgroundPicture();
    const EmbeddedPicture knob = knobPicture();
    const EmbeddedPicture logo = logoPicture();
    editor.backgroundBitmap = decodePngToBitmap(target, background.bytes, background.size);
    editor.knobBitmap = createBitmapFromRgba(target, knob.bytes, knob.width, knob.height);
    editor.logoBitmap = createBitmapFromRgba(target, logo.bytes, logo.width, logo.height);
}

void releaseDeviceResources(D2DEditorWnd& editor) {
    editor.backgroundBitmap.reset();
    editor.knobBitmap.reset();
    editor.logoBitmap.reset();
    editor.renderTarget.reset();
}

void onEndDraw(D2DEditorWnd& editor, HRESULT endDrawResult) {
    if (endDrawResult == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
        releaseDeviceResources(editor);
    }
}

ComPtr<ID2D1Bitmap> decodePngToBitmap(ID2D1RenderTarget* target, const uint8_t* bytes, size_t length) {
    if (target == nullptr || bytes == nullptr || length == 0 || length > 0xFFFFFFFFu) {
        return {};
    }
    ComPtr<IWICImagingFactory> wic;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                reinterpret_cast<void**>(wic.put())))) {
        return {};
    }
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    ComPtr<ID2D1Bitmap> bitmap;
    // WIC only reads through the stream; its signature wants a mutable pointer.
    if (FAILED(wic->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(length))) ||
        FAILED(wic->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) || FAILED(wic->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeMedianCut)) ||
        FAILED(target->CreateBitmapFromWicBitmap(converter.get(), premultipliedBitmapProperties(), bitmap.put()))) {
        return {};
    }
    return bitmap;
}

ComPtr<ID2D1Bitmap> createBitmapFromRgba(ID2D1RenderTarget* target, const uint8_t* rgba, int32_t width,
                                         int32_t height) {
    if (target == nullptr || rgba == nullptr || width <= 0 || height <= 0) {
        return {};
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> bgra(count * 4);
    for (size_t i = 0; i < count; ++i) {
        bgra[4 * i + 0] = rgba[4 * i + 2];
        bgra[4 * i + 1] = rgba[4 * i + 1];
        bgra[4 * i + 2] = rgba[4 * i + 0];
        bgra[4 * i + 3] = rgba[4 * i + 3];
    }
    ComPtr<ID2D1Bitmap> bitmap;
    if (FAILED(target->CreateBitmap(D2D1::SizeU(static_cast<UINT32>(width), static_cast<UINT32>(height)), bgra.data(),
                                    static_cast<UINT32>(width) * 4, premultipliedBitmapProperties(), bitmap.put()))) {
        return {};
    }
    return bitmap;
}

} // namespace tarvinole::ui
