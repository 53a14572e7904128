#pragma once

// A host's top-level window for the plug-in editors, the mouse messages a
// user's gesture sends, and PNG files for pictures of them.

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvinole::test {

// A visible top-level window whose client area holds an embedded editor.
class EditorHostWindow {
public:
    EditorHostWindow(int clientWidth, int clientHeight)
    {
        static const wchar_t* const kClass = L"KestrivauneTestHostWindow";
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
            wc.lpszClassName = kClass;
            return RegisterClassExW(&wc) != 0;
        }();
        if (!registered)
            return;
        RECT frame{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        // Never the foreground window: a knob drag then reads the mouse
        // messages alone, whatever other test programs on the same display do
        // with the cursor.
        hwnd_ = CreateWindowExW(WS_EX_NOACTIVATE, kClass, L"Kestrivaune test host",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (hwnd_ != nullptr)
            ShowWindow(hwnd_, SW_SHOWNA);
        pump();
    }
    ~EditorHostWindow() { destroy(); }
    EditorHostWindow(const EditorHostWindow&) = delete;
    EditorHostWindow& operator=(const EditorHostWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

    void destroy()
    {
        if (hwnd_ != nullptr)
            DestroyWindow(hwnd_);
        hwnd_ = nullptr;
        pump();
    }

    void setClientSize(int width, int height)
    {
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The embedded editor: the one child window of the given class.
    HWND editorWindow(const wchar_t* className) const
    {
        return hwnd_ != nullptr ? FindWindowExW(hwnd_, nullptr, className, nullptr) : nullptr;
    }

    // Runs the thread's messages for a moment, as a host's main loop does,
    // but leaves painting out: under Wine the editor's Direct2D frames are
    // drawn in software and take long; what they show is looked at through
    // renderEditorPng instead.
    static void pump(int milliseconds = 30)
    {
        const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, WM_PAINT - 1, PM_REMOVE)
                   || PeekMessageW(&msg, nullptr, WM_PAINT + 1, 0xFFFFFFFFu, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(1);
        } while (GetTickCount() < end);
    }

private:
    HWND hwnd_ = nullptr;
};

// The DPI scale of a window's monitor as the system reports it. A run in a
// high-DPI prefix names the DPI it set up, and the window must show it.
inline float monitorScale(HWND window)
{
    using GetDpi = UINT(WINAPI*)(HWND);
    auto getDpi = reinterpret_cast<GetDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = getDpi != nullptr ? getDpi(window) : 96;
    return dpi >= 48 && dpi <= 576 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

inline float expectedMonitorScale()
{
    const char* dpi = std::getenv("KESTRIVAUNE_EXPECTED_DPI");
    return dpi != nullptr ? static_cast<float>(std::atoi(dpi)) / 96.0f : 0.0f;
}

inline SIZE clientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// A design point of the 1080 x 720 editor in the window's client pixels.
inline POINT designToClient(HWND editor, float x, float y)
{
    const SIZE size = clientSize(editor);
    return POINT{static_cast<LONG>(x * static_cast<float>(size.cx) / 1080.0f + 0.5f),
                 static_cast<LONG>(y * static_cast<float>(size.cy) / 720.0f + 0.5f)};
}

inline LPARAM pointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// A left click at a design point, as the window messages of a real click.
inline void clickAt(HWND editor, float x, float y)
{
    const POINT p = designToClient(editor, x, y);
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(p));
    SendMessageW(editor, WM_LBUTTONUP, 0, pointParam(p));
}

// A vertical left-button drag from a design point, `steps` moves of `pixels`
// each (upwards for positive pixels). The screen cursor moves along, so the
// gesture reads the same whether the editor hides the cursor or not.
inline void dragUp(HWND editor, float x, float y, int steps, int pixels)
{
    POINT p = designToClient(editor, x, y);
    POINT screen = p;
    ClientToScreen(editor, &screen);
    SetCursorPos(screen.x, screen.y);
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(p));
    for (int i = 1; i <= steps; ++i) {
        SetCursorPos(screen.x, screen.y - pixels);
        const POINT moved{p.x, p.y - pixels * i};
        SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, pointParam(moved));
    }
    SendMessageW(editor, WM_LBUTTONUP, 0, pointParam(POINT{p.x, p.y - pixels * steps}));
}

// Writes 32-bit BGRA rows as a PNG file through the imaging component.
inline bool writePng(const std::wstring& path, const uint8_t* bgra, int width, int height, int stride)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory))))
        return false;
    bool ok = false;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    if (SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))
        && SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder))
        && SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache))
        && SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr))
        && SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)))) {
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        ok = SUCCEEDED(frame->SetPixelFormat(&format))
             && SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(stride),
                                             static_cast<UINT>(stride * height), const_cast<BYTE*>(bgra)))
             && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    }
    if (frame != nullptr)
        frame->Release();
    if (encoder != nullptr)
        encoder->Release();
    if (stream != nullptr)
        stream->Release();
    factory->Release();
    return ok;
}

// The folder for pictures the tests leave behind, beside the test program.
inline std::wstring artifactPath(const wchar_t* file)
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    folder += L"artifacts";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + file;
}

} // namespace tarvinole::test
