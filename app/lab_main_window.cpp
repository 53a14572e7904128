// The main window: the two window classes, creation of the window with its
// top bar and editor, the layout rule, aspect-locked sizing, dropped files
// and DPI changes. UI thread only.

#include "app/lab_main_window.h"

#include "app/lab_app_win.h"
#include "app/lab_strings.h"
#include "app/top_bar.h"
#include "ui/editor_host_callbacks.h"
#include "ui/win/editor_api.h"
#include "ui/win/editor_file_drop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <shellapi.h>

// The standalone's own editor window class, apart from the plug-ins' classes.
const wchar_t* const tarvinole::ui::kEditorWindowClassName = L"KestrivauneD2DEditorWnd_APPPRO";

namespace tarvinole::app {

namespace {

constexpr const wchar_t* kMainTitle =
    L"KESTRIVAUNE Lab — Standalone Analog Tube/Iron, Physical Reverb & WAV Recorder";
constexpr int kOffscreenPosition = -16000;
constexpr float kMinScale = 0.75f;
constexpr float kMaxRequestedScale = 3.5f;
constexpr float kMaxDpiScale = 4.0f;
// Serves both as the smallest client side that layout accepts and as the floor for the sides of
// the box it computes.
constexpr int32_t kMinLayoutSide = 64;
constexpr float kBarWidthRatio = 0.05185185f; // 56 / 1080
constexpr const wchar_t* kPresetExtension = L".zqvpreset";

// Plain bool without a lock, since only the UI thread registers classes.
bool classesRegistered = false;

// Null until WM_CREATE has stored the pointer, so callers must test the result: a window receives
// several messages before that one.
LabAppWin* appOf(HWND window) { return reinterpret_cast<LabAppWin*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// A class that already exists counts as success, so a second attempt after only one of the two
// classes was registered still goes through.
bool registerClass(const WNDCLASSEXW& windowClass) {
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Measures the borders and caption by growing a 100 x 100 client to its window rectangle and
// taking the 100 off again. FALSE means no menu bar is counted.
SIZE frameSize(DWORD style, DWORD exStyle) {
    RECT rect = {0, 0, 100, 100};
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {rect.right - rect.left - 100, rect.bottom - rect.top - 100};
}

SIZE windowSizeForClient(int32_t width, int32_t height, DWORD style, DWORD exStyle) {
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Takes only the first file of a drop. The handle stays the caller's, which must release it after
// this returns.
void onDropFiles(LabAppWin& app, HDROP drop) {
    // The length first: a path that does not fit the buffer is refused, not cut.
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length == 0) {
        return;
    }
    // The queried length leaves out the terminating null, so a path of exactly kMaxDropPath
    // characters is refused too; the longest accepted one is a character shorter.
    if (length >= kMaxDropPath) {
        app.statusText = kDropPathTooLong.pick(labUiIsKorean());
        if (app.topBarWindow != nullptr) InvalidateRect(app.topBarWindow, nullptr, FALSE);
        return;
    }
    wchar_t path[kMaxDropPath] = {};
    if (DragQueryFileW(drop, 0, path, kMaxDropPath) == length) {
        handleDroppedPath(app, path);
    }
}

// The high word of wParam holds the new DPI, so 144 gives a scale of 1.5. The editor gets its
// scale before the window moves, because SetWindowPos sends WM_SIZE at once and the layout it runs
// should find the new scale in place.
void onDpiChanged(HWND window, LabAppWin& app, WPARAM wParam, LPARAM lParam) {
    app.baseScale = std::clamp(static_cast<float>(HIWORD(wParam)) / 96.0f, kMinScale, kMaxDpiScale);
    if (app.editor != nullptr) {
        ui::editorSetDpiScale(app.editor, app.baseScale);
    }
    if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace

// Must run before the first window is created. The newer entry point is looked up at run time, so
// the program still starts on a Windows whose user32 lacks it.
void enableDpiAwareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto setContext =
        user32 != nullptr
            ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
            : nullptr;
    // Per-monitor aware v2 is the context handle -4.
    if (setContext == nullptr || setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))) == 0) {
        // Reached both when the entry point is absent and when the call is refused; the process is
        // then aware of the system DPI only.
        SetProcessDPIAware();
    }
}

bool registerLabWindowClasses(HINSTANCE module) {
    if (classesRegistered) {
        return true;
    }
    WNDCLASSEXW mainClass{};
    mainClass.cbSize = sizeof(mainClass);
    mainClass.style = CS_HREDRAW | CS_VREDRAW;
    mainClass.lpfnWndProc = labMainWndProc;
    mainClass.hInstance = module;
    mainClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(kLabIconResource));
    mainClass.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kLabIconResource), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    mainClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Black fills the bands that layout leaves around the centred box when the client has another
    // aspect.
    mainClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    mainClass.lpszClassName = kLabMainWindowClass;

    // No background brush: the bar's own painting has to cover its whole area.
    WNDCLASSEXW barClass{};
    barClass.cbSize = sizeof(barClass);
    barClass.style = CS_HREDRAW | CS_VREDRAW;
    barClass.lpfnWndProc = labTopBarWndProc;
    barClass.hInstance = module;
    barClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    barClass.lpszClassName = kLabTopBarWindowClass;

    if (!registerClass(mainClass) || !registerClass(barClass)) {
        return false;
    }
    // Set only once both classes are in place, so a failed call can be repeated.
    classesRegistered = true;
    return true;
}

// Lowers the requested scale until the window fits 94 % of the work area, but not below 0.75. With
// a 1920 x 1040 area and a 16 x 39 frame, 1789 x 940 is available; height decides, 940 / 776 =
// 1.21, so a request of 1.5 becomes 1.21 and a request of 1.0 stays.
float fitInitialUiScale(float requested, DWORD style, int32_t workWidth, int32_t workHeight) {
    // NaN needs its own branch, because std::clamp would hand it through unchanged.
    const float r = std::isnan(requested) ? kMinScale : std::clamp(requested, kMinScale, kMaxRequestedScale);
    // A work area this small, or one given as zero, is not used for fitting; the clamped request
    // stands.
    if (workWidth < 640 || workHeight < 480) {
        return r;
    }
    const SIZE frame = frameSize(style, 0);
    const auto availW = std::max(648, static_cast<int32_t>(std::floor(0.94 * (workWidth - frame.cx))));
    const auto availH = std::max(466, static_cast<int32_t>(std::floor(0.94 * (workHeight - frame.cy))));
    const float fit = std::max(kMinScale, std::min(static_cast<float>(availH) / kLabDesignHeight,
                                                   static_cast<float>(availW) / kLabDesignWidth));
    return std::min(fit, r);
}

// Needs the window classes registered first. A scale of 1.5 gives a client of 1620 x 1164: a bar
// of 84 above an editor of 1080. On false, windows created before the failing step still exist.
// The style lacks WS_VISIBLE, so showing the main window is left to the caller.
bool createLabMainWindow(HINSTANCE module, LabAppWin& app, float scale, bool offscreen) {
    app.offscreen = offscreen ? 1 : 0;
    app.baseScale = scale;
    const long w = std::lroundf(kLabDesignWidth * scale);
    const long eh = std::lroundf(720.0f * scale);
    const long bh = std::lroundf(kLabBarDesignHeight * scale);
    const SIZE outer = windowSizeForClient(w, eh + bh, kLabMainStyle, 0);
    const int position = offscreen ? kOffscreenPosition : CW_USEDEFAULT;
    // The app pointer travels as the creation parameter; WM_CREATE stores it and sets
    // app.mainWindow before this call returns.
    const HWND main = CreateWindowExW(0, kLabMainWindowClass, kMainTitle, kLabMainStyle, position, position, outer.cx,
                                      outer.cy, nullptr, nullptr, module, &app);
    if (main == nullptr) {
        return false;
    }
    app.topBarWindow = CreateWindowExW(0, kLabTopBarWindowClass, L"TopBar", WS_CHILD | WS_VISIBLE, 0, 0, w, bh, main,
                                       nullptr, module, &app);
    if (app.topBarWindow == nullptr) {
        return false;
    }
    ui::EditorHostCallbacks callbacks = ui::makeDefaultCallbacks(app.instance);
    // The callbacks keep this raw pointer, so the app object must outlive the editor.
    LabAppWin* self = &app;
    callbacks.requestResize = [self](int width, int height, float zoom) { labRequestResize(*self, width, height, zoom); };
    callbacks.languageChanged = [self] { labLanguageChanged(*self); };
    app.editor = ui::editorCreate(callbacks, 1.0f, scale);
    if (app.editor == nullptr || !ui::editorAttach(app.editor, main)) {
        return false;
    }
    // Size messages sent during creation came before the children existed, so the children get
    // their places here.
    app.layout(w, eh + bh);
    return true;
}

// Fits the largest 1080 : 776 box into the client and centres it. A client of 1620 x 1200 gives s
// = min(1.546, 1.5) = 1.5, a box of 1620 x 1164, a bar of 84, an editor of 1080, x = 0 and y = 18.
void LabAppWin::layout(int32_t clientWidth, int32_t clientHeight) {
    if (clientWidth < kMinLayoutSide || clientHeight < kMinLayoutSide) {
        return;
    }
    const double s = std::min(clientHeight / 776.0, clientWidth / 1080.0);
    const auto boxW = std::max<long>(kMinLayoutSide, std::lround(1080.0 * s));
    const auto boxH = std::max<long>(kMinLayoutSide, std::lround(776.0 * s));
    long bar = std::lround(56.0 * s);
    // Keeps the bar at 24 pixels or more. Together with the editor's floor of 40 this makes up the
    // smallest box height of 64.
    if (bar < 25) bar = 24;
    // The editor takes what the bar leaves instead of being rounded by itself, so no gap or
    // overlap of a pixel appears between them.
    const long editorH = std::max<long>(40, boxH - bar);
    const int x = (clientWidth - static_cast<int>(boxW)) / 2;
    const int y = (clientHeight - static_cast<int>(boxH)) / 2;
    // Either child may still be missing, because WM_SIZE can arrive while the main window is being
    // created.
    if (topBarWindow != nullptr) {
        SetWindowPos(topBarWindow, nullptr, x, y, static_cast<int>(boxW), static_cast<int>(bar),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(topBarWindow, nullptr, FALSE);
    }
    if (editor != nullptr) {
        ui::editorSetSize(editor, static_cast<int32_t>(boxW), static_cast<int32_t>(editorH));
        // The zoom is read back after the size is set, so the stored value is the editor's own.
        editorZoom = ui::editorGetZoom(editor);
        if (HWND editorWindow = ui::editorGetHwnd(editor)) {
            SetWindowPos(editorWindow, nullptr, x, y + static_cast<int>(bar), static_cast<int>(boxW),
                         static_cast<int>(editorH), SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(editorWindow, nullptr, FALSE);
        }
    }
}

// The render target and the text formats go before the factories that made them.
void LabAppWin::releaseGraphics() {
    topBarTarget.reset();
    buttonFormat.reset();
    statusFormat.reset();
    dwriteFactory.reset();
    d2dFactory.reset();
}

// Width and height are those of the editor alone; the bar's height is added to get the client. An
// editor 1620 wide gets a bar of 84.
void labRequestResize(LabAppWin& app, int width, int height, float zoom) {
    app.editorZoom = zoom;
    long bar = std::lroundf(static_cast<float>(width) * kBarWidthRatio);
    if (bar < 25) bar = 24;
    if (app.mainWindow == nullptr) {
        return;
    }
    // SetWindowPos sends WM_SIZE before it returns. The guard makes that handler skip its layout,
    // so the one below runs once, with the requested size.
    app.resizeGuard = 1;
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(app.mainWindow, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(app.mainWindow, GWL_EXSTYLE));
    const SIZE outer = windowSizeForClient(width, height + static_cast<int32_t>(bar), style, exStyle);
    SetWindowPos(app.mainWindow, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    app.layout(width, height + static_cast<int32_t>(bar));
    app.resizeGuard = 0;
    InvalidateRect(app.mainWindow, nullptr, FALSE);
}

void labLanguageChanged(LabAppWin& app) {
    updateStatusHint(app);
    if (app.topBarWindow != nullptr) {
        InvalidateRect(app.topBarWindow, nullptr, FALSE);
    }
}

// The client width sets the scale, except when the top or bottom edge alone is dragged; then the
// width is derived from the height. With a baseScale of 1.5, dragging the bottom edge to a client
// height of 1164 gives a width of 1620 and s = 1.5, inside the range 1.125 to 3.
RECT aspectLockedWindowRect(const RECT& proposed, WPARAM edge, DWORD style, DWORD exStyle, float baseScale) {
    const SIZE frame = frameSize(style, exStyle);
    long cw = std::max<long>(600, proposed.right - proposed.left - frame.cx);
    const long ch = std::max<long>(430, proposed.bottom - proposed.top - frame.cy);
    if (edge == WMSZ_TOP || edge == WMSZ_BOTTOM) {
        cw = std::lround(static_cast<double>(ch) * 1080.0 / 776.0);
    }
    // The factor is 1 / 1080, turning a client width into a scale.
    const float s = std::clamp(static_cast<float>(cw) * 0.0009259259f, 0.75f * baseScale, 2.0f * baseScale);
    const long width = frame.cx + std::lroundf(kLabDesignWidth * s);
    const long height = frame.cy + std::lroundf(kLabDesignHeight * s);
    RECT result = proposed;
    // Dragging a left edge or corner moves the left side. Other drags, including top and bottom
    // alone, keep the left side and move the right one.
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) {
        result.left = proposed.right - width;
    } else {
        result.right = proposed.left + width;
    }
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
        result.top = proposed.bottom - height;
    } else {
        result.bottom = proposed.top + height;
    }
    return result;
}

void handleDroppedPath(LabAppWin& app, const wchar_t* path) {
    const std::filesystem::path dropped(path);
    // Only the last extension counts, so "a.zqvpreset.wav" goes to the audio loader. So does a
    // file named just ".zqvpreset", since a leading dot alone does not start an extension.
    if (dropped.extension() == kPresetExtension) {
        app.instance.loadUserPresetFile(dropped);
        if (app.editor != nullptr) ui::editorInvalidate(app.editor);
        return;
    }
    app.loadUserStem(path);
}

LRESULT CALLBACK labMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled before the lookup below, because this message is what makes the lookup succeed.
    if (message == WM_CREATE) {
        auto* app = static_cast<LabAppWin*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
        app->mainWindow = window;
        DragAcceptFiles(window, TRUE);
        return 0;
    }
    LabAppWin* app = appOf(window);
    if (app == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Audio files dropped on the editor come here through the editor's hand-off.
    static const UINT editorFileDrop = RegisterWindowMessageW(ui::kEditorFileDropMessageName);
    // Registration returns 0 on failure, and without the first test WM_NULL, which is also 0,
    // would be taken for a dropped file. The path pointer in lParam has to be valid in this
    // process for the length of the call.
    if (editorFileDrop != 0 && message == editorFileDrop) {
        const auto* path = reinterpret_cast<const wchar_t*>(lParam);
        if (path == nullptr) return 0;
        handleDroppedPath(*app, path);
        return 1;
    }
    switch (message) {
    case WM_DESTROY:
        KillTimer(window, kRecordClockTimer);
        // An off-screen window must not post WM_QUIT, which would end the message loop of the
        // thread that goes on after it.
        if (app->offscreen == 0) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_SIZE:
        // A minimised window reports no useful client size, so the children keep their last
        // places.
        if (app->resizeGuard == 0 && wParam != SIZE_MINIMIZED) {
            app->layout(LOWORD(lParam), HIWORD(lParam));
        }
        return 0;
    case WM_GETMINMAXINFO: {
        auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
        if (style == 0) style = WS_OVERLAPPEDWINDOW;
        // 810 x 582 is the design box at 0.75. The limit is in pixels and does not grow with
        // baseScale; the sizing rule applies the scaled one during a drag.
        const SIZE minimum = windowSizeForClient(std::lroundf(810.0f), std::lroundf(582.0f), style, 0);
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minimum.cx, minimum.cy};
        return 0;
    }
    case WM_TIMER:
        // A tick only asks for a repaint; the bar reads the recorded frame count when it paints.
        if (wParam == kRecordClockTimer && app->topBarWindow != nullptr) {
            InvalidateRect(app->topBarWindow, nullptr, FALSE);
        }
        return 0;
    // Sent only while the user drags a border. Maximising does not pass here, so layout must cope
    // with other aspects. TRUE tells Windows that the rectangle was handled.
    case WM_SIZING: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        *rect = aspectLockedWindowRect(*rect, wParam, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), app->baseScale);
        return TRUE;
    }
    case WM_DROPFILES: {
        const auto drop = reinterpret_cast<HDROP>(wParam);
        onDropFiles(*app, drop);
        // Frees the drop handle, so it must follow the last query, and it runs for refused paths
        // as well.
        DragFinish(drop);
        return 0;
    }
    case WM_DPICHANGED:
        onDpiChanged(window, *app, wParam, lParam);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace tarvinole::app
