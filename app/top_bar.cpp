// The bar of 15 buttons and the status line above the editor: a child window
// with its own Direct2D target, drawn in a 1080 x 56 design space. It keeps
// no state: every label and state is read from LabAppWin at paint time.

#include "app/top_bar.h"

#include "app/lab_app_win.h"
#include "app/lab_strings.h"
#include "ui/ui_prefs.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include <dwrite_2.h>
#include <windowsx.h>

namespace tarvinole::app {

namespace {

constexpr TopBarColor kStemAccent = {0.28f, 0.84f, 1.0f, 1.0f};
constexpr TopBarColor kOptionAccent = {0.32f, 0.88f, 0.98f, 1.0f};
constexpr float kButtonY = 7.0f;
constexpr float kButtonH = 26.0f;
// Dims the X, Y and reveal buttons while the blind test is off.
constexpr float kInactiveOpacity = 0.36f;
constexpr float kCornerRadius = 5.0f;

constexpr D2D1_COLOR_F kBackground = {0.032f, 0.038f, 0.05f, 1.0f};
constexpr D2D1_COLOR_F kBorder = {0.16f, 0.22f, 0.30f, 1.0f};
constexpr D2D1_COLOR_F kStatusRecording = {1.0f, 0.56f, 0.56f, 1.0f};
constexpr D2D1_COLOR_F kStatusNormal = {0.46f, 0.92f, 0.72f, 1.0f};
// In design units, below the button row, which ends at 7 + 26 = 33.
constexpr D2D1_RECT_F kStatusBox = {14.0f, 36.0f, 1066.0f, 54.0f};

// Wine has no Segoe UI; a format naming a missing family draws nothing.
constexpr const wchar_t* kFontFamily = L"Segoe UI";
constexpr const wchar_t* kFallbackFontFamily = L"DejaVu Sans";
constexpr const wchar_t* kFontLocale = L"en-us";

// Gives each button the same top and height, which lets hitTestTopBar check the row once and then
// compare x alone.
constexpr TopBarButton button(TopBarCommand id, float x, float w, TopBarColor accent) {
    return {id, {x, kButtonY, w, kButtonH}, accent};
}

D2D1_COLOR_F color(float r, float g, float b, float a) { return D2D1_COLOR_F{r, g, b, a}; }

// A failed call counts as a missing family. FindFamilyName can succeed without finding the name,
// so the exists flag has to be tested too.
bool familyInstalled(IDWriteFactory* factory, const wchar_t* family) {
    ui::ComPtr<IDWriteFontCollection> fonts;
    UINT32 index = 0;
    BOOL exists = FALSE;
    return SUCCEEDED(factory->GetSystemFontCollection(fonts.put(), FALSE)) && fonts &&
           SUCCEEDED(fonts->FindFamilyName(family, &index, &exists)) && exists;
}

// The pictographs of the labels and status texts (⏹ ⏺ 🎙 💾 🎲 🎧 👁 💡) are
// in neither Segoe UI nor DejaVu Sans, and the system's fallback does not
// always find a font that has them: they go to a symbol font first, the rest
// to the system's own fallback.
constexpr const wchar_t* kSymbolFontFamilies[] = {L"Segoe UI Symbol", L"Segoe UI Emoji", L"Symbola"};
constexpr DWRITE_UNICODE_RANGE kSymbolRanges[] = {
    {0x2300, 0x23FF}, {0x2600, 0x27BF}, {0x2B00, 0x2BFF}, {0x1F300, 0x1F6FF}, {0x1F900, 0x1F9FF}};

// Builds a font fallback that tries the symbol fonts for the listed ranges and then the system's
// mappings. An empty result is a normal outcome: makeFormat then leaves the format with its
// default fallback, and text is still drawn.
ui::ComPtr<IDWriteFontFallback> makeSymbolFallback(IDWriteFactory* factory) {
    ui::ComPtr<IDWriteFactory2> factory2;
    ui::ComPtr<IDWriteFontFallbackBuilder> builder;
    ui::ComPtr<IDWriteFontFallback> system;
    ui::ComPtr<IDWriteFontFallback> fallback;
    std::vector<const wchar_t*> families;
    for (const wchar_t* family : kSymbolFontFamilies) {
        // Keeps the order of the list, which is the order of preference when several of the
        // families are installed.
        if (familyInstalled(factory, family)) families.push_back(family);
    }
    // The order of these tests matters: the builder comes from factory2, so it can be asked for
    // only after the query has succeeded, and the mapping needs the builder.
    if (families.empty() ||
        FAILED(factory->QueryInterface(__uuidof(IDWriteFactory2), reinterpret_cast<void**>(factory2.put()))) ||
        FAILED(factory2->CreateFontFallbackBuilder(builder.put())) ||
        FAILED(builder->AddMapping(kSymbolRanges, static_cast<UINT32>(std::size(kSymbolRanges)), families.data(),
                                   static_cast<UINT32>(families.size())))) {
        return {};
    }
    // Added after the symbol ranges because earlier mappings take precedence. If the system
    // fallback cannot be had, the symbol mapping is still used alone.
    if (SUCCEEDED(factory2->GetSystemFontFallback(system.put())) && system) {
        builder->AddMappings(system.get());
    }
    if (FAILED(builder->CreateFontFallback(fallback.put()))) {
        return {};
    }
    return fallback;
}

// Makes a vertically centred text format, or returns an empty pointer, which the drawing code
// takes as a reason to skip the text.
ui::ComPtr<IDWriteTextFormat> makeFormat(IDWriteFactory* factory, IDWriteFontFallback* fallback,
                                         DWRITE_FONT_WEIGHT weight, float size, DWRITE_TEXT_ALIGNMENT horizontal) {
    // The second family is chosen only when the first is missing and the second is present. With
    // neither installed, the name stays Segoe UI.
    const wchar_t* family = familyInstalled(factory, kFontFamily) || !familyInstalled(factory, kFallbackFontFamily)
                                ? kFontFamily
                                : kFallbackFontFamily;
    ui::ComPtr<IDWriteTextFormat> format;
    if (FAILED(factory->CreateTextFormat(family, nullptr, weight, DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                         size, kFontLocale, format.put()))) {
        return {};
    }
    format->SetTextAlignment(horizontal);
    format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    // Custom fallback needs the newer interface; where the query fails, the format is returned
    // without it and remains usable.
    ui::ComPtr<IDWriteTextFormat1> format1;
    if (fallback != nullptr &&
        SUCCEEDED(format->QueryInterface(__uuidof(IDWriteTextFormat1), reinterpret_cast<void**>(format1.put())))) {
        format1->SetFontFallback(fallback);
    }
    return format;
}

// Null until WM_CREATE has stored the pointer. The window only borrows the object and must not
// delete it.
LabAppWin* appOf(HWND window) { return reinterpret_cast<LabAppWin*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// Undoes the scaling of paintTopBar, so the 0.25 floor and the design size must match there or
// clicks drift away from the drawn buttons. In a client area of 1620 x 84 both scales are 1.5, so
// a click at (150, 30) becomes (100, 20), inside the Vocal button.
D2D1_POINT_2F designPoint(HWND window, LPARAM lParam) {
    RECT client{};
    GetClientRect(window, &client);
    const float sx = std::max(0.25f, static_cast<float>(client.right) / kTopBarDesignWidth);
    const float sy = std::max(0.25f, static_cast<float>(client.bottom) / kTopBarDesignHeight);
    return {static_cast<float>(GET_X_LPARAM(lParam)) / sx, static_cast<float>(GET_Y_LPARAM(lParam)) / sy};
}

// The bar draws through a target bound to the paint message's device
// context: unlike a window target in a child window, what it draws reaches
// the screen under every compositor, Wine's included.
void paintWindow(HWND window, HDC dc, LabAppWin& app) {
    if (!app.d2dFactory || app.topBarWindow == nullptr) {
        return;
    }
    RECT client{};
    GetClientRect(window, &client);
    // A collapsed window can have an empty client area; at least one pixel each way keeps the
    // rectangle bound below from being empty.
    client.right = std::max<LONG>(1, client.right);
    client.bottom = std::max<LONG>(1, client.bottom);
    if (!app.topBarTarget) {
        // At 96 dpi one Direct2D unit is one pixel, so the client size can be passed on as it is
        // and paintTopBar's transform does all the scaling.
        const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE),
            96.0f, 96.0f);
        if (FAILED(app.d2dFactory->CreateDCRenderTarget(&properties, app.topBarTarget.put()))) {
            return;
        }
    }
    // Bound again at each paint, because both the device context and the client size can differ
    // from the last one.
    if (FAILED(app.topBarTarget->BindDC(dc, &client))) {
        return;
    }
    app.topBarTarget->BeginDraw();
    paintTopBar(app, app.topBarTarget.get(), 0.0f, 0.0f, static_cast<float>(client.right),
                static_cast<float>(client.bottom));
    // The device behind the target is gone. Dropping the target makes the next paint create a new
    // one; the brush needs no such care, as paintTopBar makes it afresh each time.
    if (app.topBarTarget->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
        app.topBarTarget.reset();
    }
}

} // namespace

// Positions and widths are in design units, from 10 to 1068, with gaps of 3 to 6 between
// neighbours. Painting and hit testing both walk this table, so a button moved here moves in both.
// The rectangles must not overlap, since the hit test returns the first match.
const std::array<TopBarButton, kTopBarCommandCount> kTopBarButtons = {{
    button(kPlayPause, 10, 66, {0.25f, 0.92f, 0.58f, 1.0f}),
    button(kStemVocal, 80, 56, kStemAccent),
    button(kStemDrums, 139, 56, kStemAccent),
    button(kStemGuitar, 198, 58, kStemAccent),
    button(kStemKeys, 259, 52, kStemAccent),
    button(kStemBass, 314, 52, kStemAccent),
    button(kStemMixBus, 369, 54, kStemAccent),
    button(kLoadFile, 426, 68, {0.95f, 0.68f, 0.24f, 1.0f}),
    button(kLiveInput, 498, 74, {1.0f, 0.52f, 0.22f, 1.0f}),
    button(kRecord, 576, 86, {1.0f, 0.26f, 0.30f, 1.0f}),
    button(kExport, 665, 92, {0.26f, 0.94f, 0.76f, 1.0f}),
    button(kBlindToggle, 763, 84, {0.75f, 0.55f, 1.0f, 1.0f}),
    button(kOptionX, 850, 52, kOptionAccent),
    button(kOptionY, 905, 52, kOptionAccent),
    button(kReveal, 960, 108, {0.35f, 0.92f, 0.65f, 1.0f}),
}};

bool labUiIsKorean() { return ui::uiLanguage() == ui::kLanguageKorean; }

// The rate floor of 8000 avoids a division by zero. Fractions of a second are cut off: 3600000
// frames at 48000 Hz are 75 s, shown as 01:15.
std::wstring recordClockText(uint64_t frames, uint32_t rate) {
    const double seconds = static_cast<double>(frames) / static_cast<double>(std::max<uint32_t>(rate, 8000));
    const auto whole = static_cast<long long>(seconds);
    wchar_t text[32];
    std::swprintf(text, 32, L"⏹ %02lld:%02lld", whole / 60, whole % 60);
    return text;
}

// Derives a button's look from the current switches without changing anything. Each atomic is
// loaded separately, so the values need not belong to one instant; the next paint reads them
// again. Fields that a case leaves alone keep the defaults of TopBarButtonState.
TopBarButtonState topBarButtonState(const LabAppWin& app, TopBarCommand id) {
    const bool live = app.liveInput.load() != 0;
    const bool blind = app.blindTest.load() != 0;
    const bool playing = app.playing.load() != 0;
    const bool choiceY = app.blindChoiceY.load() != 0;
    TopBarButtonState state;
    switch (id) {
    case kPlayPause:
        state.label = playing ? L"⏹ STOP" : L"▶ PLAY";
        // Live input takes the place of the stem in readSource, so the button is not lit then,
        // although its label still follows the playing switch.
        state.active = playing && !live;
        break;
    case kStemVocal: case kStemDrums: case kStemGuitar: case kStemKeys: case kStemBass: case kStemMixBus: {
        static constexpr const wchar_t* kLabels[6] = {L"Vocal", L"Drums", L"Guitar", L"Keys", L"Bass", L"2-Bus"};
        // Needs the six stem ids to be consecutive and in the order of kLabels; the same number is
        // compared with stemIndex.
        const int32_t stem = id - kStemVocal;
        state.label = kLabels[stem];
        state.active = !live && app.stemIndex == stem;
        break;
    }
    case kLoadFile:
        state.label = app.userStemName.empty() ? L"Load..." : app.userStemName;
        state.active = !live && app.stemIndex == LabAppWin::kUserStemIndex;
        break;
    case kBlindToggle:
        state.label = blind ? L"Blind ON" : L"Blind A/B";
        state.active = blind;
        break;
    case kOptionX:
    case kOptionY:
        state.label = id == kOptionX ? L"Opt X" : L"Opt Y";
        // With X chosen, choiceY is false: for the X button false == false lights it, for the Y
        // button false == true does not. Outside the blind test neither is lit.
        state.active = blind && choiceY == (id == kOptionY);
        state.opacity = blind ? 1.0f : kInactiveOpacity;
        break;
    case kReveal:
        state.label = L"Reveal X/Y";
        state.opacity = blind ? 1.0f : kInactiveOpacity;
        break;
    case kLiveInput:
        state.label = live ? L"🎙 LIVE ON" : L"🎙 Live In";
        state.active = live;
        break;
    case kRecord:
        // The flag is read once and reused for the label, so a lit button shows the clock and an
        // unlit one the REC text even if recording changes meanwhile.
        state.active = app.recording.load() != 0;
        state.label = state.active ? recordClockText(app.recordFrames.load(), app.recordRate) : L"⏺ REC WAV";
        break;
    case kExport:
        state.label = L"💾 Export WAV";
        break;
    default:
        break;
    }
    return state;
}

// Takes design coordinates, as designPoint gives them, and counts the edges as inside. Dimming is
// ignored: the X, Y and reveal buttons are reported with the blind test off too, so the command's
// receiver has to check the mode. An x of 77 falls in the gap after the first button and gives
// kTopBarNone.
int32_t hitTestTopBar(float x, float y) {
    // Written as a negated range so that a coordinate that is not a number also misses.
    if (!(y >= kButtonY && y <= kButtonY + kButtonH)) {
        return kTopBarNone;
    }
    for (const TopBarButton& b : kTopBarButtons) {
        if (x >= b.rect.x && x <= b.rect.x + b.rect.w) {
            return b.id;
        }
    }
    return kTopBarNone;
}

// The language is read at this call and the text is stored, so after a language change the hint
// stays as it was until this runs again. It replaces whatever message is showing.
void updateStatusHint(LabAppWin& app) { app.statusText = kStatusHint.pick(labUiIsKorean()); }

// Failures are left as empty pointers for the painters to test: without the Direct2D factory
// paintWindow draws nothing, without DirectWrite the buttons appear with no text. The
// single-threaded factory ties its drawing to one thread at a time.
void initTopBarGraphics(LabAppWin& app) {
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, app.d2dFactory.put());
    if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                      reinterpret_cast<IUnknown**>(app.dwriteFactory.put())))) {
        // May be released at the end of this block, since the formats hold their own references.
        const ui::ComPtr<IDWriteFontFallback> fallback = makeSymbolFallback(app.dwriteFactory.get());
        app.buttonFormat = makeFormat(app.dwriteFactory.get(), fallback.get(), static_cast<DWRITE_FONT_WEIGHT>(700),
                                      9.0f, DWRITE_TEXT_ALIGNMENT_CENTER);
        app.statusFormat = makeFormat(app.dwriteFactory.get(), fallback.get(), static_cast<DWRITE_FONT_WEIGHT>(600),
                                      9.8f, DWRITE_TEXT_ALIGNMENT_LEADING);
    }
    updateStatusHint(app);
}

// Draws between the caller's BeginDraw and EndDraw, in design units. The brush is shared by the
// whole bar and arrives with the colour of the last shape, so each fill, outline and text sets its
// own first.
void drawTopBarButton(ID2D1SolidColorBrush* brush, ID2D1RenderTarget* target, const LabAppWin& app,
                      const TopBarRect& rect, const wchar_t* label, bool active, const TopBarColor& accent,
                      float opacity) {
    const D2D1_ROUNDED_RECT shape = {{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}, kCornerRadius,
                                     kCornerRadius};
    // An active button is filled with its accent at 30 percent brightness, so that the
    // full-strength outline and white label stand out against it.
    brush->SetColor(active ? color(0.3f * accent.r, 0.3f * accent.g, 0.3f * accent.b, opacity)
                           : color(0.088f, 0.108f, 0.148f, opacity));
    target->FillRoundedRectangle(shape, brush);
    if (active) {
        brush->SetColor(color(accent.r, accent.g, accent.b, opacity));
        target->DrawRoundedRectangle(shape, brush, 1.25f);
    } else {
        brush->SetColor(color(0.22f, 0.27f, 0.35f, 0.92f * opacity));
        target->DrawRoundedRectangle(shape, brush, 0.85f);
    }
    if (app.buttonFormat && label != nullptr) {
        brush->SetColor(active ? color(1.0f, 1.0f, 1.0f, opacity) : color(0.8f, 0.84f, 0.9f, opacity));
        const D2D1_RECT_F box = {rect.x + 2.0f, rect.y, rect.x + rect.w - 2.0f, rect.y + rect.h};
        target->DrawText(label, static_cast<UINT32>(wcslen(label)), app.buttonFormat.get(), box, brush);
    }
}

// Leaves BeginDraw and EndDraw to the caller. The offsets place the bar within a larger target;
// paintWindow passes 0 for both. Layers go from back to front: background, border line, buttons,
// status text.
void paintTopBar(LabAppWin& app, ID2D1RenderTarget* target, float offsetX, float offsetY, float width,
                 float height) {
    const float sx = std::max(0.25f, width / kTopBarDesignWidth);
    const float sy = std::max(0.25f, height / kTopBarDesignHeight);
    // Scaling comes first in the product, so the offsets count in target units and are not scaled
    // themselves.
    target->SetTransform(D2D1::Matrix3x2F::Scale(sx, sy) * D2D1::Matrix3x2F::Translation(offsetX, offsetY));
    ui::ComPtr<ID2D1SolidColorBrush> brush;
    // Without a brush nothing can be drawn, but the transform below is still restored.
    if (SUCCEEDED(target->CreateSolidColorBrush(kBackground, brush.put()))) {
        target->FillRectangle(D2D1::RectF(0.0f, 0.0f, kTopBarDesignWidth, kTopBarDesignHeight), brush.get());
        brush->SetColor(kBorder);
        // Covers 55 to 56, the lowest design unit, as a thin line along the bottom edge.
        target->FillRectangle(D2D1::RectF(0.0f, 55.0f, kTopBarDesignWidth, kTopBarDesignHeight), brush.get());
        for (const TopBarButton& b : kTopBarButtons) {
            const TopBarButtonState state = topBarButtonState(app, b.id);
            drawTopBarButton(brush.get(), target, app, b.rect, state.label.c_str(), state.active, b.accent,
                             state.opacity);
        }
        if (app.statusFormat && !app.statusText.empty()) {
            brush->SetColor(app.recording.load() != 0 ? kStatusRecording : kStatusNormal);
            target->DrawText(app.statusText.c_str(), static_cast<UINT32>(app.statusText.size()),
                             app.statusFormat.get(), kStatusBox, brush.get());
        }
    }
    // The transform stays with the target, so anything drawn later would be scaled and shifted
    // without this.
    target->SetTransform(D2D1::Matrix3x2F::Identity());
}

// Handles the bar's window messages on the thread that owns the window, keeping its only state,
// the LabAppWin pointer, in the window's user data. Clicks are turned into command ids and passed
// to onTopBarCommand.
LRESULT CALLBACK labTopBarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The creator must pass the LabAppWin as the creation parameter; each later message
        // depends on it.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    LabAppWin* app = appOf(window);
    // Messages such as WM_NCCREATE arrive before WM_CREATE and find no pointer yet, so they get
    // the default handling.
    if (app == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_SIZE:
        // The target is bound to the new client size at the next paint.
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (dc != nullptr) paintWindow(window, dc, *app);
        // Called even when no device context was obtained or paintWindow returned early.
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased. The paint covers the whole bar, so a separate erase
        // would only cause flicker.
        return 1;
    case WM_MOUSEMOVE: {
        const D2D1_POINT_2F p = designPoint(window, lParam);
        if (hitTestTopBar(p.x, p.y) != kTopBarNone) {
            // Set on each move over a button; moves elsewhere leave the cursor as it is.
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const D2D1_POINT_2F p = designPoint(window, lParam);
        const int32_t hit = hitTestTopBar(p.x, p.y);
        if (hit != kTopBarNone) {
            // Commands run on the press, not on the release. A press between buttons goes on to
            // the default procedure.
            app->onTopBarCommand(hit);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace tarvinole::app
