// The editor's Direct2D and DirectWrite resources: the factories and text
// formats live as long as the editor; the render target and the three
// bitmaps are device resources, made together and released together.

#include "ui/editor_theme.h"
#include "ui/win/d2d_editor_wnd.h"
#include "ui/win/editor_input.h"
#include "ui/win/embedded_pictures.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <dwrite_2.h>
#include <objbase.h>
#include <wincodec.h>

namespace tarvinole::ui {

namespace {

// The editor's strings are char16_t, while DirectWrite takes wchar_t. On Windows both are 16-bit
// units, so the pointer is reinterpreted and nothing is copied; the result lives only as long as
// the text passed in.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// A missing family is reported through exists while the call itself succeeds, so both are tested.
// A null collection counts as "not installed", which lets callers pass on a collection they failed
// to get.
bool familyInstalled(IDWriteFontCollection* fonts, const char16_t* family) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    return fonts != nullptr && SUCCEEDED(fonts->FindFamilyName(wide(family), &index, &exists)) && exists;
}

// Where the wanted family is not installed (Wine has neither Segoe UI nor
// Consolas) a format asking for it would draw nothing at all.
const char16_t* installedFamily(IDWriteFontCollection* fonts, const TextFormatSpec& spec) {
    // The fallback is taken only when the wanted family is missing and the fallback is present.
    // With neither installed, or without a collection, the wanted name is returned unchanged.
    if (familyInstalled(fonts, spec.family) || !familyInstalled(fonts, spec.fallbackFamily)) {
        return spec.family;
    }
    return spec.fallbackFamily;
}

ComPtr<IDWriteTextFormat> createTextFormat(IDWriteFactory* factory, IDWriteFontCollection* fonts,
                                           const TextFormatSpec& spec) {
    ComPtr<IDWriteTextFormat> format;
    // The null collection argument means the system's fonts, the same set initGraphics queries, so
    // a name found by installedFamily is looked up where it was found. On failure the result is
    // empty, which useFallback accepts.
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

// The captions' emoji and symbols (lock, bulb, globe, stop and record signs
// ...) are in no text family. Where the symbol family is installed (as under
// Wine, which has no emoji font of its own) those ranges fall back to it.
// Such a fallback replaces the system's, so the CJK ranges are mapped too,
// and the system's own mappings follow where the system can add them.
constexpr char16_t kSymbolFamily[] = u"Symbola";
// Both ends of a range are included. The check mark U+2713, for example, falls in 0x2460 to
// 0x27BF, and the lock U+1F512 in 0x1F000 to 0x1FAFF.
constexpr DWRITE_UNICODE_RANGE kSymbolRanges[] = {
    {0x2190, 0x21FF}, {0x2300, 0x23FF}, {0x2460, 0x27BF}, {0x2900, 0x2BFF}, {0x1F000, 0x1FAFF},
};
// The order is a preference: the families are tried from first to last, so an ideograph that all
// three contain is drawn from the first one installed.
constexpr const char16_t* kCjkFamilies[] = {u"Noto Sans CJK JP", u"Noto Sans CJK KR", u"Noto Sans CJK SC"};
// Kana and the common ideographs lie in 0x2E80 to 0x9FFF, Hangul syllables in 0xAC00 to 0xD7FF;
// U+D55C, for example, is covered by the latter.
constexpr DWRITE_UNICODE_RANGE kCjkRanges[] = {
    {0x1100, 0x11FF}, {0x2E80, 0x9FFF}, {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
    {0xFF00, 0xFFEF}, {0x20000, 0x2FFFF},
};

// Builds the fallback in order of priority: symbols, CJK, then the system's mappings. An empty
// result means the formats keep DirectWrite's default fallback; that happens without the symbol
// family, without IDWriteFactory2, or when a required builder call fails.
ComPtr<IDWriteFontFallback> symbolFallback(IDWriteFactory* factory, IDWriteFontCollection* fonts) {
    ComPtr<IDWriteFactory2> factory2;
    ComPtr<IDWriteFontFallbackBuilder> builder;
    ComPtr<IDWriteFontFallback> fallback;
    if (!familyInstalled(fonts, kSymbolFamily) ||
        FAILED(factory->QueryInterface(__uuidof(IDWriteFactory2), reinterpret_cast<void**>(factory2.put()))) ||
        FAILED(factory2->CreateFontFallbackBuilder(builder.put()))) {
        return {};
    }
    const WCHAR* symbolFamilies[] = {wide(kSymbolFamily)};
    // Mappings are searched in the order they were added, so the symbol ranges must go in before
    // the system's mappings, which could otherwise claim the same characters first.
    if (FAILED(builder->AddMapping(kSymbolRanges, static_cast<UINT32>(std::size(kSymbolRanges)), symbolFamilies, 1))) {
        return {};
    }
    std::vector<const WCHAR*> cjk;
    for (const char16_t* family : kCjkFamilies) {
        if (familyInstalled(fonts, family)) {
            cjk.push_back(wide(family));
        }
    }
    // A mapping needs at least one family, so it is left out when none of the three is installed.
    // This step and the next are optional: their failure does not stop the fallback from being
    // built.
    if (!cjk.empty()) {
        builder->AddMapping(kCjkRanges, static_cast<UINT32>(std::size(kCjkRanges)), cjk.data(),
                            static_cast<UINT32>(cjk.size()));
    }
    ComPtr<IDWriteFontFallback> system;
    if (SUCCEEDED(factory2->GetSystemFontFallback(system.put()))) {
        builder->AddMappings(system.get()); // not offered by every system
    }
    if (FAILED(builder->CreateFontFallback(fallback.put()))) {
        return {};
    }
    return fallback;
}

// Setting a fallback needs IDWriteTextFormat1; where that interface is absent the format keeps its
// default. A null format or fallback does nothing, so the caller need not check whether creation
// succeeded.
void useFallback(IDWriteTextFormat* format, IDWriteFontFallback* fallback) {
    ComPtr<IDWriteTextFormat1> format1;
    if (format != nullptr && fallback != nullptr &&
        SUCCEEDED(format->QueryInterface(__uuidof(IDWriteTextFormat1), reinterpret_cast<void**>(format1.put())))) {
        format1->SetFontFallback(fallback);
    }
}

// Shared by both ways of making a bitmap. At 96 dpi one bitmap pixel is one Direct2D unit, and the
// alpha mode obliges both to deliver BGRA pixels whose colours are already multiplied by alpha.
D2D1_BITMAP_PROPERTIES premultipliedBitmapProperties() {
    return D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
                                  96.0f, 96.0f);
}

// Bitmaps belong to the target that made them, so this must run again for every new target. The
// background is a PNG to decode; knob and logo are raw RGBA pixels. A picture that fails leaves
// its pointer empty, without a report.
void loadBitmaps(D2DEditorWnd& editor, ID2D1RenderTarget* target) {
    const EmbeddedPicture background = backgroundPicture();
    const EmbeddedPicture knob = knobPicture();
    const EmbeddedPicture logo = logoPicture();
    editor.backgroundBitmap = decodePngToBitmap(target, background.bytes, background.size);
    editor.knobBitmap = createBitmapFromRgba(target, knob.bytes, knob.width, knob.height);
    editor.logoBitmap = createBitmapFromRgba(target, logo.bytes, logo.width, logo.height);
}

} // namespace

// Wine's ntdll exports wine_get_version and Windows' own does not. The answer cannot change while
// the process runs, so it is looked up once and kept.
bool runningUnderWine() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// Must run before the first ensureRenderTarget, which needs the Direct2D factory and reads
// paintsThroughDc to choose the kind of target. A factory that cannot be made leaves its pointer
// empty.
void initGraphics(D2DEditorWnd& editor) {
    editor.paintsThroughDc = runningUnderWine();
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
        // Matched by position with kTextFormats: entry 0 fills titleFormat, entry 5 bodyFormat.
        // Reordering either list without the other gives texts the wrong font and size.
        ComPtr<IDWriteTextFormat>* const targets[kTextFormatCount] = {
            &editor.titleFormat, &editor.labelFormat,   &editor.textFormat,
            &editor.valueFormat, &editor.captionFormat, &editor.bodyFormat,
        };
        const ComPtr<IDWriteFontFallback> fallback = symbolFallback(editor.writeFactory.get(), fonts.get());
        for (int32_t i = 0; i < kTextFormatCount; ++i) {
            *targets[i] = createTextFormat(editor.writeFactory.get(), fonts.get(), kTextFormats[static_cast<size_t>(i)]);
            useFallback(targets[i]->get(), fallback.get());
        }
    }
    refreshBrowserList(editor);
}

// Creates the target and its bitmaps when there are none; otherwise it only follows the window's
// size. A failed creation leaves both target pointers empty, so the next call tries again.
void ensureRenderTarget(D2DEditorWnd& editor) {
    // Read once, so that the null test and the creation below work with the same handle even if
    // another thread changes the field in between.
    const HWND window = editor.hwnd.load();
    if (!editor.d2dFactory || window == nullptr) {
        return;
    }
    const EditorPixelSize size = clientSize(editor);
    // A collapsed window has a client size of 0 x 0, which becomes 1 x 1 here. The clamp comes
    // before the cast because a negative value would turn into a huge unsigned one.
    const D2D1_SIZE_U wanted = D2D1::SizeU(static_cast<UINT32>(std::max(1, size.width)),
                                           static_cast<UINT32>(std::max(1, size.height)));
    if (editor.renderTarget) {
        const D2D1_SIZE_U current = editor.renderTarget->GetPixelSize();
        // Resizing keeps the target, and with it the bitmaps made from it, so a size change
        // reloads no pictures.
        if (current.width != wanted.width || current.height != wanted.height) {
            editor.renderTarget->Resize(&wanted);
        }
        return;
    }
    if (editor.dcRenderTarget) {
        return; // each paint binds it at the client size
    }
    // The fixed 96 dpi makes one drawing unit one pixel whatever the monitor's scale, so scaling
    // is left to the layout. Alpha is ignored because the window is opaque.
    const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), 96.0f,
        96.0f);
    // Under Wine a window target's drawing in a child window never reaches the screen; a DC target's does.
    if (editor.paintsThroughDc) {
        if (FAILED(editor.d2dFactory->CreateDCRenderTarget(&properties, editor.dcRenderTarget.put()))) {
            editor.dcRenderTarget.reset();
            return;
        }
    } else if (FAILED(editor.d2dFactory->CreateHwndRenderTarget(
                   properties, D2D1::HwndRenderTargetProperties(window, wanted), editor.renderTarget.put()))) {
        editor.renderTarget.reset();
        return;
    }
    // Reached only just after a target was created, since each earlier path returns; the pictures
    // are therefore decoded once per target and not at each paint.
    loadBitmaps(editor, editorTarget(editor));
}

// At most one of the two targets exists, because ensureRenderTarget creates one only when it finds
// neither. The pointer is borrowed: it is null before creation and must not be kept across
// releaseDeviceResources.
ID2D1RenderTarget* editorTarget(const D2DEditorWnd& editor) {
    if (editor.renderTarget) {
        return editor.renderTarget.get();
    }
    return editor.dcRenderTarget.get();
}

// A DC target has no surface of its own and must be bound to the paint's DC before drawing begins.
// False means nothing was bound, so the caller must not draw.
bool bindDcTarget(D2DEditorWnd& editor, HDC dc) {
    const HWND window = editor.hwnd.load();
    RECT client{};
    if (!editor.dcRenderTarget || window == nullptr || dc == nullptr || !GetClientRect(window, &client)) {
        return false;
    }
    // An empty client area is widened to one pixel, as in ensureRenderTarget: with left 0 and
    // right 0, right becomes 1.
    client.right = std::max<LONG>(client.left + 1, client.right);
    client.bottom = std::max<LONG>(client.top + 1, client.bottom);
    return SUCCEEDED(editor.dcRenderTarget->BindDC(dc, &client));
}

// The factories and text formats do not depend on the device and stay. With both targets empty,
// the next ensureRenderTarget builds target and bitmaps afresh.
void releaseDeviceResources(D2DEditorWnd& editor) {
    editor.backgroundBitmap.reset();
    editor.knobBitmap.reset();
    editor.logoBitmap.reset();
    editor.renderTarget.reset();
    editor.dcRenderTarget.reset();
}

// This result means the device behind the target is gone, and the bitmaps with it. Other results,
// failures included, keep the resources. No repaint is requested here.
void onEndDraw(D2DEditorWnd& editor, HRESULT endDrawResult) {
    if (endDrawResult == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
        releaseDeviceResources(editor);
    }
}

// The bytes go through a memory stream, decoder, first frame and format converter into a Direct2D
// bitmap. COM must be initialized on the calling thread. The length limit exists because the
// stream takes a 32-bit size; any failure gives an empty pointer.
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

// Expects width x height x 4 bytes in rows without padding. Only the channel order is changed;
// alpha is not multiplied in, so the source must already be premultiplied.
ComPtr<ID2D1Bitmap> createBitmapFromRgba(ID2D1RenderTarget* target, const uint8_t* rgba, int32_t width,
                                         int32_t height) {
    if (target == nullptr || rgba == nullptr || width <= 0 || height <= 0) {
        return {};
    }
    // Widened before multiplying, so the product is not computed in 32-bit signed arithmetic.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> bgra(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // Red and blue swap places: the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
        bgra[4 * i + 0] = rgba[4 * i + 2];
        bgra[4 * i + 1] = rgba[4 * i + 1];
        bgra[4 * i + 2] = rgba[4 * i + 0];
        bgra[4 * i + 3] = rgba[4 * i + 3];
    }
    ComPtr<ID2D1Bitmap> bitmap;
    // The row pitch is in bytes, so a picture 64 pixels wide has a pitch of 256. Direct2D copies
    // the pixels during the call, and the vector may go afterwards.
    if (FAILED(target->CreateBitmap(D2D1::SizeU(static_cast<UINT32>(width), static_cast<UINT32>(height)), bgra.data(),
                                    static_cast<UINT32>(width) * 4, premultipliedBitmapProperties(), bitmap.put()))) {
        return {};
    }
    return bitmap;
}

} // namespace tarvinole::ui
