// The program as a user starts it: it opens its window at the display's
// scale, plays, and quits on WM_CLOSE with exit code 0. A screenshot of the
// whole window is kept as an artifact.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <wincodec.h>

namespace {

const std::string kProgram = KESTRIVAUNE_LAB_PROGRAM;
const std::filesystem::path kArtifacts = KESTRIVAUNE_ARTIFACT_DIR;
// This has to equal the style of the program's main window, since the expected outer size is
// worked out from it.
constexpr DWORD kLabMainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// Wine shows the Unix root as drive Z:, so "/build/lab.exe" becomes "Z:\build\lab.exe". Each byte
// becomes one wide character, so the path has to be plain ASCII.
std::wstring windowsPath(const std::string& unixPath) {
    std::wstring path = L"Z:";
    for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// 96 DPI is scale 1, so a value of 144 gives 1.5. When the variable is not set, an unscaled
// display is expected.
float expectedScale() {
    const char* dpi = std::getenv("KESTRIVAUNE_EXPECTED_DPI");
    return dpi != nullptr ? static_cast<float>(std::atof(dpi)) / 96.0f : 1.0f;
}

// Carries the process to look for into the EnumWindows callback and the window found back out.
struct FindContext {
    DWORD processId;
    HWND found = nullptr;
};

BOOL CALLBACK findMainWindow(HWND window, LPARAM context) {
    auto* find = reinterpret_cast<FindContext*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    // Both have to match: the class alone could belong to another running copy, and the process
    // may own other top-level windows.
    if (owner == find->processId && std::wstring(className) == L"KestrivauneLabMainWndClass") {
        find->found = window;
        // FALSE ends the enumeration at the first match; TRUE goes on to the next window.
        return FALSE;
    }
    return TRUE;
}

// The window as the screen shows it, saved as a PNG.
bool captureScreenRect(const RECT& rect, const std::filesystem::path& path) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height makes the rows run from top to bottom, the order in which WritePixels
    // takes them. A positive one would save the picture upside down.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    auto* pixels = static_cast<uint8_t*>(bits);
    // GDI's copy does not provide a usable alpha value, and the PNG is written as BGRA, so each
    // pixel is made opaque here.
    for (int i = 0; i < w * h; ++i) pixels[4 * i + 3] = 255;

    bool saved = false;
    IWICImagingFactory* factory = nullptr;
    // This needs COM to be initialized on the calling thread, which the test does before it starts
    // the program.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)))) {
        IWICStream* stream = nullptr;
        IWICBitmapEncoder* encoder = nullptr;
        IWICBitmapFrameEncode* frame = nullptr;
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        std::filesystem::create_directories(path.parent_path());
        // The chain stops at the first failure and leaves the later pointers null, hence the
        // checks before each Release. The order is WIC's: stream, encoder, frame, and the frame is
        // committed before the encoder. A row is 4 × w bytes, without padding.
        saved = SUCCEEDED(factory->CreateStream(&stream)) &&
                SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
                SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
                SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
                SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
                SUCCEEDED(frame->SetSize(w, h)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
                SUCCEEDED(frame->WritePixels(h, 4 * w, 4 * w * h, pixels)) && SUCCEEDED(frame->Commit()) &&
                SUCCEEDED(encoder->Commit());
        if (frame) frame->Release();
        if (encoder) encoder->Release();
        if (stream) stream->Release();
        factory->Release();
    }
    // The pixels lie in the bitmap's own memory, so it is deleted only after the encoder has read
    // them.
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

// Only "--gui-self-test" followed by a folder, exactly so written, runs the
// self-test; any other command line starts the program.
class ProgramTest : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(ProgramTest, OpensAtTheDisplayScalePlaysAndQuitsCleanlyOnClose) {
    // Called before any window is measured, so that sizes come back in real pixels and not scaled
    // to 96 DPI.
    SetProcessDPIAware();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The program path is quoted in case it holds spaces; each parameter brings its own leading
    // space. CreateProcessW may write into the command line, so it gets a modifiable string.
    std::wstring command = L"\"" + windowsPath(kProgram) + L"\"" + GetParam();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));

    FindContext find{process.dwProcessId};
    // Up to 300 tries 100 ms apart give the program about 30 s to open its window.
    for (int tries = 0; tries < 300 && find.found == nullptr; ++tries) {
        EnumWindows(findMainWindow, reinterpret_cast<LPARAM>(&find));
        if (find.found == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(find.found, nullptr) << "no main window";
    HWND window = find.found;
    // Give it time to lay out, paint and play through the effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(IsWindowVisible(window));
    // A wait of 0 ms only asks: WAIT_TIMEOUT means the process has not ended.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT) << "the program is still running";

    const float s = expectedScale();
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so right and bottom are its size. At scale 1.5 that is
    // 1620 by 1164.
    EXPECT_EQ(client.right, std::lroundf(1080.0f * s));
    EXPECT_EQ(client.bottom, std::lroundf(776.0f * s));
    RECT outer{};
    GetWindowRect(window, &outer);
    // Grown from the client size by the frame and caption of the style, without a menu. Only sizes
    // are compared, as the window's position is not fixed.
    RECT expectedOuter = client;
    AdjustWindowRectEx(&expectedOuter, kLabMainStyle, FALSE, 0);
    EXPECT_EQ(outer.right - outer.left, expectedOuter.right - expectedOuter.left);
    EXPECT_EQ(outer.bottom - outer.top, expectedOuter.bottom - expectedOuter.top);

    // Only the run without arguments takes the picture; the others would write to the same name.
    // At scale 1.5 it is program_window_150pct.png.
    if (std::wstring(GetParam()).empty()) {
        const std::wstring name = L"program_window_" + std::to_wstring(std::lroundf(100.0f * s)) + L"pct.png";
        EXPECT_TRUE(captureScreenRect(outer, kArtifacts / name));
    }

    // Posted, not sent, so the test does not block inside the program's close handling and the 20
    // s limit below holds.
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0) << "the program did not quit";
    // Starts at a value other than 0, so a failed query cannot pass for a clean exit.
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The names follow the order of the values. A further value needs its own name here, or it would
// repeat the last one, and names have to be unique.
INSTANTIATE_TEST_SUITE_P(CommandLines, ProgramTest,
                         ::testing::Values(L"", L" --gui-self-test", L" --GUI-SELF-TEST C:\\selftest"),
                         [](const auto& info) { return std::string(info.index == 0 ? "NoArguments"
                                                                   : info.index == 1 ? "OptionWithoutFolder"
                                                                                     : "OptionInCapitals"); });

// The window class takes its large and small icons from resource 101 (an icon group, type 14).
TEST(ProgramFileTest, CarriesItsIconAsResource101InLargeAndSmallSizes) {
    // Loaded as data only: the resources can be read without running any of the program's code.
    HMODULE program = LoadLibraryExW(windowsPath(kProgram).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)), nullptr);
    for (const int size : {16, 32, 48}) {
        HANDLE icon = LoadImageW(program, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        // The icon was loaded without LR_SHARED, so it belongs to the caller and has to be
        // destroyed.
        if (icon) DestroyIcon(static_cast<HICON>(icon));
    }
    FreeLibrary(program);
}

} // namespace
