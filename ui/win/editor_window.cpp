// The editor object and its child window: the API the front ends call, the
// window class and procedure, sizing and zoom.
//
// Threads: everything runs on the thread that owns the window, except
// editorDetach and editorDestroy. From another thread they touch no child
// window and close the window through a synchronous close message that waits
// at most 500 ms. The window handle is taken with one atomic exchange, so a
// detach and the window's own end (a parent destroyed first takes its child
// along) never both tear down, and neither uses a dead handle.

#include "ui/editor_layout.h"
#include "ui/ui_prefs.h"
#include "ui/ui_strings.h"
#include "ui/wide_text.h"
#include "ui/win/d2d_editor_wnd.h"
#include "ui/win/editor_api.h"
#include "ui/win/editor_input.h"
#include "ui/win/editor_painters.h"

#include <algorithm>
#include <mutex>

#include <shellapi.h>

namespace tarvinole::ui {

namespace {

constexpr UINT_PTR kRepaintTimerId = 1;
constexpr UINT kRepaintPeriodMs = 16;
constexpr UINT kForeignCloseTimeoutMs = 500;
constexpr wchar_t kEditorWindowTitle[] = L"KESTRIVAUNE";

D2DEditorWnd* editorOf(EditorHandle* handle) { return handle != nullptr ? handle->editor : nullptr; }

D2DEditorWnd* editorOfWindow(HWND window) {
    return reinterpret_cast<D2DEditorWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The module whose code holds the window procedure: a plug-in's own library,
// so that each deliverable in one host process has its own class.
HINSTANCE windowProcedureModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&editorWndProc), &module);
    return module;
}

bool registerEditorClass(HINSTANCE module) {
    static std::mutex registration;
    std::lock_guard<std::mutex> lock(registration);
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    if (GetClassInfoExW(module, kEditorWindowClassName, &known)) {
        return true;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = editorWndProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kEditorWindowClassName;
    return RegisterClassExW(&wc) != 0;
}

void storeSize(D2DEditorWnd& editor, const EditorSize& size) {
    editor.zoom = size.zoom;
    editor.pixelWidth = size.width;
    editor.pixelHeight = size.height;
}

// Fits the window to the stored pixel size, lays out the browser's edits and repaints.
void resizeWindowToStoredSize(D2DEditorWnd& editor, bool resizeWindow) {
    const HWND window = editor.hwnd.load();
    if (window == nullptr) {
        return;
    }
    if (resizeWindow) {
        SetWindowPos(window, nullptr, 0, 0, editor.pixelWidth, editor.pixelHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    layoutPopoverEdits(editor);
    InvalidateRect(window, nullptr, FALSE);
}

// The window is gone or going (destroyed with its parent, or closed by a
// message): forget it and everything bound to it, once.
void forgetWindow(D2DEditorWnd& editor, HWND window) {
    HWND expected = window;
    if (!editor.hwnd.compare_exchange_strong(expected, nullptr)) {
        return;
    }
    // Child windows go with their parent.
    editor.searchEdit = nullptr;
    editor.saveNameEdit = nullptr;
    editor.saveNotesEdit = nullptr;
    editor.valueEdit = nullptr;
    editor.valueEditKnob = -1;
    std::lock_guard<std::mutex> lock(editor.mutex);
    releaseDeviceResources(editor);
}

void destroyChildWindow(HWND& child) {
    if (child != nullptr && IsWindow(child)) {
        DestroyWindow(child);
    }
    child = nullptr;
}

LRESULT paintWindow(HWND window) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    if (D2DEditorWnd* editor = editorOfWindow(window)) {
        std::lock_guard<std::mutex> lock(editor->mutex);
        if (editor->hwnd.load() != nullptr) {
            ensureRenderTarget(*editor);
            ID2D1RenderTarget* const target = editorTarget(*editor);
            if (target != nullptr && (!editor->dcRenderTarget || bindDcTarget(*editor, dc))) {
                const EditorPixelSize size = clientSize(*editor);
                target->BeginDraw();
                paintEditor(*editor, target, editor->backgroundBitmap.get(), editor->knobBitmap.get(),
                            editor->logoBitmap.get(), 0.0f, 0.0f, static_cast<float>(size.width),
                            static_cast<float>(size.height), false);
                onEndDraw(*editor, target->EndDraw());
            }
        }
    }
    EndPaint(window, &ps);
    return 0;
}

void onWindowSize(D2DEditorWnd& editor, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> lock(editor.mutex);
        if (editor.renderTarget) {
            const D2D1_SIZE_U size = D2D1::SizeU(std::max<UINT32>(1, LOWORD(lParam)), std::max<UINT32>(1, HIWORD(lParam)));
            editor.renderTarget->Resize(&size);
        }
    }
    if (editor.browser.open) {
        layoutPopoverEdits(editor);
    }
}

} // namespace

// ---- Window procedure ----

LRESULT CALLBACK editorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* editor = static_cast<D2DEditorWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(editor));
        if (editor != nullptr) {
            editor->hwnd.store(window);
        }
        DragAcceptFiles(window, TRUE);
        SetTimer(window, kRepaintTimerId, kRepaintPeriodMs, nullptr);
        return 0;
    }
    if (message == WM_PAINT) {
        return paintWindow(window);
    }
    if (message == WM_ERASEBKGND) {
        return 1;
    }
    D2DEditorWnd* const editor = editorOfWindow(window);
    if (editor == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_DESTROY:
        if (editor->gesture.cursorHidden) {
            ShowCursor(TRUE);
            editor->gesture.cursorHidden = false;
        }
        if (GetCapture() == window) {
            ReleaseCapture();
        }
        KillTimer(window, kRepaintTimerId);
        return 0;
    case WM_NCDESTROY:
        forgetWindow(*editor, window);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_CLOSE:
        KillTimer(window, kRepaintTimerId);
        forgetWindow(*editor, window);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        return 0;
    case WM_SIZE:
        onWindowSize(*editor, lParam);
        return 0;
    case WM_TIMER:
        if (wParam == kRepaintTimerId) {
            onEditorTimer(*editor);
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        break;
    default:
        break;
    }
    LRESULT result = 0;
    if (handleEditorInput(*editor, window, message, wParam, lParam, result)) {
        return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---- Operations the editor's parts call ----

EditorPixelSize clientSize(const D2DEditorWnd& editor) {
    const HWND window = editor.hwnd.load();
    RECT rc{};
    if (window != nullptr && GetClientRect(window, &rc) && rc.right - rc.left > 8 && rc.bottom - rc.top > 8) {
        return EditorPixelSize{rc.right - rc.left, rc.bottom - rc.top};
    }
    return EditorPixelSize{std::max(64, editor.pixelWidth), std::max(64, editor.pixelHeight)};
}

float layoutScaleX(const D2DEditorWnd& editor) { return designScaleX(static_cast<float>(clientSize(editor).width)); }

float layoutScaleY(const D2DEditorWnd& editor) {
    return designScaleY(static_cast<float>(clientSize(editor).height));
}

void applyZoom(D2DEditorWnd& editor, float zoom) {
    storeSize(editor, editorSizeForZoom(zoom, editor.dpiScale));
    if (editor.callbacks.setUiScale) {
        editor.callbacks.setUiScale(editor.zoom);
    }
    if (editor.callbacks.requestResize) {
        editor.callbacks.requestResize(editor.pixelWidth, editor.pixelHeight, editor.zoom);
        resizeWindowToStoredSize(editor, false);
    } else {
        resizeWindowToStoredSize(editor, true);
    }
}

// ---- The editor API ----

EditorHandle* editorCreate(const EditorHostCallbacks& callbacks, float zoom, float dpiScale) {
    auto* handle = new EditorHandle;
    auto* editor = new D2DEditorWnd;
    editor->callbacks = callbacks;
    editor->dpiScale = sanitiseDpiScale(dpiScale);
    storeSize(*editor, editorSizeForZoom(zoom, editor->dpiScale));
    editor->status = utf8ToWide(uiString(uiLanguage(), kStringReady));
    initGraphics(*editor);
    // The top strip's preset arrows step through the browser's list even before it opens.
    refreshBrowserList(*editor);
    handle->editor = editor;
    return handle;
}

bool editorAttach(EditorHandle* handle, HWND parent) {
    D2DEditorWnd* const editor = editorOf(handle);
    if (editor == nullptr || parent == nullptr) {
        return false;
    }
    editorDetach(handle);
    const HINSTANCE module = windowProcedureModule();
    if (!registerEditorClass(module)) {
        return false;
    }
    const HWND window = CreateWindowExW(0, kEditorWindowClassName, kEditorWindowTitle,
                                        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, editor->pixelWidth,
                                        editor->pixelHeight, parent, nullptr, module, editor);
    if (window != nullptr) {
        editor->hwnd.store(window);
    }
    return window != nullptr;
}

void editorDetach(EditorHandle* handle) {
    D2DEditorWnd* const editor = editorOf(handle);
    if (editor == nullptr) {
        return;
    }
    const HWND window = editor->hwnd.exchange(nullptr);
    if (window == nullptr) {
        return;
    }
    // From here on the window procedure no longer reaches the editor.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    KillTimer(window, kRepaintTimerId);
    const bool onWindowThread = GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
    if (onWindowThread) {
        destroyChildWindow(editor->searchEdit);
        destroyChildWindow(editor->saveNameEdit);
        destroyChildWindow(editor->saveNotesEdit);
        if (editor->gesture.cursorHidden) {
            ShowCursor(TRUE);
            editor->gesture.cursorHidden = false;
        }
        if (GetCapture() == window) {
            ReleaseCapture();
        }
    } else {
        editor->searchEdit = nullptr;
        editor->saveNameEdit = nullptr;
        editor->saveNotesEdit = nullptr;
    }
    // The value box is a child of the editor window and goes with it.
    editor->valueEdit = nullptr;
    editor->valueEditKnob = -1;
    {
        std::lock_guard<std::mutex> lock(editor->mutex);
        releaseDeviceResources(*editor);
    }
    if (onWindowThread) {
        DestroyWindow(window);
    } else {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, kForeignCloseTimeoutMs, &ignored);
    }
}

void editorDestroy(EditorHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    if (handle->editor != nullptr) {
        editorDetach(handle);
        {
            std::lock_guard<std::mutex> lock(handle->editor->mutex);
            releaseDeviceResources(*handle->editor);
        }
        delete handle->editor;
        handle->editor = nullptr;
    }
    delete handle;
}

void editorSetDpiScale(EditorHandle* handle, float dpiScale) {
    D2DEditorWnd* const editor = editorOf(handle);
    if (editor == nullptr) {
        return;
    }
    editor->dpiScale = sanitiseDpiScale(dpiScale);
    storeSize(*editor, editorSizeForZoom(editor->zoom, editor->dpiScale));
    resizeWindowToStoredSize(*editor, true);
}

void editorSetSize(EditorHandle* handle, int32_t width, int32_t height) {
    D2DEditorWnd* const editor = editorOf(handle);
    if (editor == nullptr) {
        return;
    }
    storeSize(*editor, computeEditorSize(width, height, editor->dpiScale));
    if (editor->callbacks.setUiScale) {
        editor->callbacks.setUiScale(editor->zoom);
    }
    resizeWindowToStoredSize(*editor, true);
}

void editorInvalidate(EditorHandle* handle) {
    D2DEditorWnd* const editor = editorOf(handle);
    const HWND window = editor != nullptr ? editor->hwnd.load() : nullptr;
    if (window != nullptr) {
        InvalidateRect(window, nullptr, FALSE);
    }
}

HWND editorGetHwnd(EditorHandle* handle) {
    D2DEditorWnd* const editor = editorOf(handle);
    return editor != nullptr ? editor->hwnd.load() : nullptr;
}

float editorGetZoom(EditorHandle* handle) {
    D2DEditorWnd* const editor = editorOf(handle);
    return editor != nullptr ? editor->zoom : 1.0f;
}

void editorGetSize(EditorHandle* handle, int32_t& width, int32_t& height) {
    D2DEditorWnd* const editor = editorOf(handle);
    width = editor != nullptr ? editor->pixelWidth : 1080;
    height = editor != nullptr ? editor->pixelHeight : 720;
}

float editorGetDpiScale(EditorHandle* handle) {
    D2DEditorWnd* const editor = editorOf(handle);
    return editor != nullptr ? editor->dpiScale : 1.0f;
}

bool editorGetRenderMetrics(EditorHandle* handle, EditorRenderMetrics& metrics) {
    D2DEditorWnd* const editor = editorOf(handle);
    const HWND window = editor != nullptr ? editor->hwnd.load() : nullptr;
    if (window == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(editor->mutex);
    ensureRenderTarget(*editor);
    ID2D1RenderTarget* const target = editorTarget(*editor);
    if (target == nullptr) {
        return false;
    }
    if (editor->dcRenderTarget) {
        // Bound as the next paint binds it, so the size is the one painted at.
        const HDC dc = GetDC(window);
        const bool bound = bindDcTarget(*editor, dc);
        ReleaseDC(window, dc);
        if (!bound) {
            return false;
        }
    }
    target->GetDpi(&metrics.dpiX, &metrics.dpiY);
    RECT rc{};
    GetClientRect(window, &rc);
    metrics.clientWidth = rc.right - rc.left;
    metrics.clientHeight = rc.bottom - rc.top;
    const D2D1_SIZE_U pixels = target->GetPixelSize();
    metrics.targetWidth = static_cast<int32_t>(pixels.width);
    metrics.targetHeight = static_cast<int32_t>(pixels.height);
    return true;
}

float getWindowDpiScale(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    using DpiForSystem = UINT(WINAPI*)();
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    int32_t windowDpi = 0;
    int32_t systemDpi = 0;
    if (user32 != nullptr) {
        if (window != nullptr) {
            if (auto query = reinterpret_cast<DpiForWindow>(
                    reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))) {
                windowDpi = static_cast<int32_t>(query(window));
            }
        }
        if (auto query = reinterpret_cast<DpiForSystem>(
                reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")))) {
            systemDpi = static_cast<int32_t>(query());
        }
    }
    int32_t devicePixelsPerInch = 0;
    if (HDC dc = GetDC(window)) {
        devicePixelsPerInch = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(window, dc);
    }
    return resolveDpiScale(windowDpi, systemDpi, devicePixelsPerInch);
}

} // namespace tarvinole::ui
