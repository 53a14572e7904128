#pragma once

// One editor: its child window, the Direct2D/DirectWrite resources that draw
// it, its own copy of the host callbacks and all user-interface state.
//
// Threads: everything here belongs to the thread that owns the window (the UI
// thread). editorDetach and editorDestroy may run on another thread; they
// then touch no child window and release the device resources under `mutex`.
// The render target and the three bitmaps are guarded by `mutex`; painting
// takes the instance's preset mutex inside it, never the other way round.

#include "dsp/metal_visual_telemetry.h"
#include "ui/editor_host_callbacks.h"
#include "ui/preset_browser.h"
#include "ui/win/com_ptr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>

namespace tarvinole::ui {

// Knob drags, pad gestures and the resize grip (editor input).
struct EditorGestureState {
    int32_t dragKnob = -1;
    bool cursorHidden = false;
    bool fineDrag = false;
    POINT pressScreen{0, 0};
    int32_t lastClientY = 0;
    double dragDistance = 0.0;
    double startNormalized = 0.0;
    int32_t padGesture = 0; // 0 none, 1 left button, 2 right button
    bool gripDrag = false;
    int32_t gripStartWidth = 1080;
    int32_t gripStartHeight = 720;
    POINT gripStartClient{0, 0};
};

// Where the mouse is, in design units.
struct EditorHoverState {
    float x = 0.0f;
    float y = 0.0f;
    bool inside = false;
    bool leaveTracking = false;
};

struct EditorMenuState {
    bool zoomOpen = false;
    bool helpOpen = false;
    bool languageOpen = false;
};

// Level-meter peak holds: input left, input right, output left, output right.
struct MeterPeakHolds {
    std::array<float, 4> levelDb{-90.0f, -90.0f, -90.0f, -90.0f};
    std::array<float, 4> secondsLeft{0.0f, 0.0f, 0.0f, 0.0f};
};

class D2DEditorWnd {
public:
    EditorHostCallbacks callbacks;

    // Window and the value-entry box. The window handle is atomic because a
    // detach from another thread and the window's own end (a parent that died
    // takes its children along) may clear it at the same moment; whichever
    // takes it first tears down.
    std::atomic<HWND> hwnd{nullptr};
    HWND valueEdit = nullptr;
    int32_t valueEditKnob = -1;

    // Size.
    float zoom = 1.0f;
    float dpiScale = 1.0f;
    int32_t pixelWidth = 1080;
    int32_t pixelHeight = 720;

    // Graphics: factories and text formats live as long as the editor; the
    // render target and bitmaps are device resources, under `mutex`. At most
    // one target exists: the window target, or under Wine the target bound
    // to each paint message's device context.
    ComPtr<ID2D1Factory> d2dFactory;
    ComPtr<IDWriteFactory> writeFactory;
    bool paintsThroughDc = false; // chosen at creation: runningUnderWine()
    ComPtr<ID2D1HwndRenderTarget> renderTarget;
    ComPtr<ID2D1DCRenderTarget> dcRenderTarget;
    std::mutex mutex;
    ComPtr<ID2D1Bitmap> backgroundBitmap;
    ComPtr<ID2D1Bitmap> knobBitmap;
    ComPtr<ID2D1Bitmap> logoBitmap;
    ComPtr<IDWriteTextFormat> titleFormat;
    ComPtr<IDWriteTextFormat> labelFormat;
    ComPtr<IDWriteTextFormat> textFormat;
    ComPtr<IDWriteTextFormat> valueFormat;
    ComPtr<IDWriteTextFormat> captionFormat;
    ComPtr<IDWriteTextFormat> bodyFormat;

    // The telemetry copy refreshed at each paint, and the meters' holds.
    dsp::MetalVisualTelemetry telemetry = dsp::MetalVisualTelemetry::initial();
    MeterPeakHolds peakHolds;

    EditorGestureState gesture;
    EditorHoverState hover;
    EditorMenuState menus;

    // Preset browser and its three edit controls.
    PresetBrowserState browser;
    HWND searchEdit = nullptr;   // id 2001
    HWND saveNameEdit = nullptr; // id 2002
    HWND saveNotesEdit = nullptr; // id 2003

    // The one-line status line.
    std::u16string status;
};

// ---- What the editor's parts call on it ----

struct EditorPixelSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The window's client size when both sides exceed 8 pixels, otherwise the
// stored pixel size; each side at least 64.
EditorPixelSize clientSize(const D2DEditorWnd& editor);
// Client pixels per design unit, each at least 0.25 (mouse positions divide by them).
float layoutScaleX(const D2DEditorWnd& editor);
float layoutScaleY(const D2DEditorWnd& editor);

// The editor's own zoom change (zoom menu, right-click reset): stores the
// zoom, tells the host, resizes.
void applyZoom(D2DEditorWnd& editor, float zoom);

// Whether this process runs under Wine (ntdll exports wine_get_version);
// looked up once.
bool runningUnderWine();

// Factories and text formats; initialises COM on this thread (never undone).
void initGraphics(D2DEditorWnd& editor);
// Creates the render target (resizing a window target) and loads the three
// bitmaps. The caller holds editor.mutex.
void ensureRenderTarget(D2DEditorWnd& editor);
// The render target that exists (window or device-context target), or null.
ID2D1RenderTarget* editorTarget(const D2DEditorWnd& editor);
// Binds the device-context target to a device context of the window over
// the client rectangle (each side at least 1); false without that target or
// when binding fails. The caller holds editor.mutex.
bool bindDcTarget(D2DEditorWnd& editor, HDC dc);
// Releases the bitmaps and the render target. The caller holds editor.mutex.
void releaseDeviceResources(D2DEditorWnd& editor);
// What the end of a draw reported: a lost device releases the device
// resources so that the next paint makes them again. The caller holds
// editor.mutex.
void onEndDraw(D2DEditorWnd& editor, HRESULT endDrawResult);

// A bitmap of the PNG for the target; null on any failure.
ComPtr<ID2D1Bitmap> decodePngToBitmap(ID2D1RenderTarget* target, const uint8_t* bytes, size_t length);
// A bitmap of rows of premultiplied R, G, B, A bytes; null on failure.
ComPtr<ID2D1Bitmap> createBitmapFromRgba(ID2D1RenderTarget* target, const uint8_t* rgba, int32_t width,
                                         int32_t height);

// The editor window's procedure: window life, size, paint and timer here,
// every other message to handleEditorInput.
LRESULT CALLBACK editorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace tarvinole::ui
