// The scripted GUI self-test: one straight run on the UI thread without a
// message loop; every window message is sent synchronously.

#include "app/gui_self_test.h"

#include "app/builtin_stems.h"
#include "app/lab_app_win.h"
#include "app/lab_main_window.h"
#include "app/top_bar.h"
#include "plugin/param_table.h"
#include "plugin/settings_folder.h"
#include "ui/editor_layout.h"
#include "ui/ui_prefs.h"
#include "ui/win/editor_api.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <wincodec.h>

namespace tarvinole::app {

namespace {

using ui::ComPtr;

constexpr const wchar_t* kReportName = L"gui_self_test_report.txt";
constexpr const wchar_t* kExportName = L"win_exported_guitar.wav";
constexpr const wchar_t* kTakeName = L"win_live_recorded_take.wav";
// Stands for a display at 150%; the pixel sizes checked below, such as 1620x1080, follow from it.
constexpr float kSelfTestScale = 1.5f;
// Height of the editor in layout units: 720 * 1.5 gives the 1080 pixels expected below.
constexpr float kEditorDesignHeight = 720.0f;
constexpr int32_t kDrillOffsetPixels = 55;

// Collects the results of the run, writing them both to the console and to the report file, and
// counts the failures that become the return value. If the file cannot be opened, the console
// output and the count still work.
class Report {
public:
    explicit Report(const std::filesystem::path& path) : file_(path, std::ios::binary | std::ios::trunc) {}

    void check(bool passed, const std::string& name, const std::string& detail) {
        const char* tag = passed ? "[PASS]" : "[FAIL]";
        if (!passed) ++failures_;
        // Names contain percent signs, as in "150% High-DPI", so they must go in as arguments and
        // not as the format string.
        std::printf("  %s %s %s\n", tag, name.c_str(), detail.c_str());
        // Flushed line by line, so the console shows how far the run got if it stops abruptly.
        std::fflush(stdout);
        if (file_) file_ << tag << ' ' << name << ' ' << detail << '\n';
    }

    // Writes the text as it is: no tag, no added line break, no effect on the failure count.
    void line(const std::string& text) {
        std::printf("%s", text.c_str());
        std::fflush(stdout);
        if (file_) file_ << text;
    }

    int failures() const { return failures_; }

private:
    std::ofstream file_;
    int failures_ = 0;
};

// The user's preferences file as it stood before the run, put back afterwards.
class PreferencesKeeper {
public:
    PreferencesKeeper() : path_(plugin::settingsRoot() / ui::kUiPrefsFileName) {
        std::error_code error;
        // Without a file bytes_ stays empty, and the destructor then deletes whatever the run
        // created. An existing file of zero bytes still fills the optional and is written back as
        // an empty file.
        if (std::filesystem::is_regular_file(path_, error)) {
            std::ifstream file(path_, std::ios::binary);
            bytes_.emplace(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    PreferencesKeeper(const PreferencesKeeper&) = delete;
    PreferencesKeeper& operator=(const PreferencesKeeper&) = delete;
    // Runs on both ways out of runGuiSelfTest, including the early return when the windows cannot
    // be created.
    ~PreferencesKeeper() {
        std::error_code error;
        if (!bytes_) {
            std::filesystem::remove(path_, error);
            return;
        }
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(bytes_->data(), static_cast<std::streamsize>(bytes_->size()));
    }

private:
    std::filesystem::path path_;
    std::optional<std::string> bytes_;
};

// A client rectangle starts at 0,0, so right and bottom are its width and height. A null window
// gives 0x0.
SIZE clientSize(HWND window) {
    RECT rect{};
    if (window != nullptr) GetClientRect(window, &rect);
    return {rect.right, rect.bottom};
}

// Converts layout units to client pixels and packs them as a mouse message expects. In an editor
// 1080 pixels high, y = 24 becomes 1080 * 24 / 720 = 36. The size is read on each call, so the
// same layout position still hits its target after a zoom or resize.
LPARAM pointAt(HWND window, float x, float y, float designHeight) {
    const SIZE size = clientSize(window);
    const long px = std::lroundf(static_cast<float>(size.cx) * x / kLabDesignWidth);
    const long py = std::lroundf(static_cast<float>(size.cy) * y / designHeight);
    return MAKELPARAM(px, py);
}

// SendMessageW returns after the window procedure has handled the message, so a caller can check
// the resulting state on the next line.
void clickTopBar(LabAppWin& app, float x, float y) {
    const LPARAM point = pointAt(app.topBarWindow, x, y, kLabBarDesignHeight);
    SendMessageW(app.topBarWindow, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(app.topBarWindow, WM_LBUTTONUP, 0, point);
}

HWND editorWindow(LabAppWin& app) { return app.editor != nullptr ? ui::editorGetHwnd(app.editor) : nullptr; }

void clickEditor(LabAppWin& app, float x, float y, bool right) {
    HWND window = editorWindow(app);
    const LPARAM point = pointAt(window, x, y, kEditorDesignHeight);
    if (right) {
        SendMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, point);
        SendMessageW(window, WM_RBUTTONUP, 0, point);
    } else {
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
        SendMessageW(window, WM_LBUTTONUP, 0, point);
    }
}

bool saveBitmapAsPng(IWICImagingFactory* factory, IWICBitmap* bitmap, const std::filesystem::path& path) {
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    UINT width = 0;
    UINT height = 0;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // The chain stops at the first failing step, and its order matters: the encoder needs the
    // stream, the frame needs its size and format before the pixels, and the frame is committed
    // before the encoder.
    return SUCCEEDED(factory->CreateStream(stream.put())) &&
           SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) &&
           SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(bitmap->GetSize(&width, &height)) && SUCCEEDED(frame->SetSize(width, height)) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) && SUCCEEDED(frame->WriteSource(bitmap, nullptr)) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

std::string sizeText(long w, long h) { return std::to_string(w) + "x" + std::to_string(h); }

uintmax_t fileBytes(const std::filesystem::path& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    // On error file_size returns the largest possible value, which would pass the "greater than"
    // checks below; 0 makes a missing file fail them.
    return error ? 0 : size;
}

// Double-click, drag 55 pixels, double-click again on every knob: each must
// move and come back to its default.
int32_t knobDrill(LabAppWin& app) {
    HWND window = editorWindow(app);
    const SIZE client = clientSize(window);
    const float sx = static_cast<float>(client.cx) / kLabDesignWidth;
    const float sy = static_cast<float>(client.cy) / kEditorDesignHeight;
    int32_t good = 0;
    for (const ui::KnobLayout& knob : ui::kKnobLayout) {
        // The same id indexes the instance's parameters and kParamInfos.
        const auto p = static_cast<uint32_t>(knob.paramId);
        const long cx = std::lroundf((knob.knobRect.x + knob.knobRect.w * 0.5f) * sx);
        const long cy = std::lroundf((knob.knobRect.y + knob.knobRect.h * 0.5f) * sy);
        const LPARAM centre = MAKELPARAM(cx, cy);
        // The double-click message is sent ready-made, since sent messages bypass the input queue
        // where Windows would form one from two quick clicks.
        auto doubleClick = [&] {
            SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, centre);
            SendMessageW(window, WM_LBUTTONUP, 0, centre);
        };
        // Puts the knob on its default first, so the drag starts from a known value whatever the
        // preset had set.
        doubleClick();
        const double a = app.instance.param(p);
        const double u = plugin::paramToNormalized(knob.paramId, a);
        // The drag goes up the screen unless the knob stands above 0.8 of its range; then it goes
        // down, away from the upper end, where the value could hardly move. The offset is in
        // physical pixels and is not scaled.
        const LPARAM moved = MAKELPARAM(cx, cy + (u > 0.8 ? kDrillOffsetPixels : -kDrillOffsetPixels));
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, centre);
        SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, moved);
        SendMessageW(window, WM_LBUTTONUP, 0, moved);
        const double b = app.instance.param(p);
        doubleClick();
        const double d = app.instance.param(p);
        // The drag must have changed the value, and the second double-click must have brought it
        // back to the default within 1e-4.
        if (std::fabs(b - a) > 1e-5 && std::fabs(d - plugin::kParamInfos[p].defaultValue) < 1e-4) {
            ++good;
        }
    }
    return good;
}

} // namespace

// Paints the top bar and the editor into a bitmap in memory instead of copying the screen, so it
// does not matter whether the windows are visible or covered. The editor goes directly below the
// bar: 84 + 1080 = 1164 rows at 150%. Returns false if the factory or either window is missing, or
// if a drawing or saving step fails. COM must be initialised on the calling thread.
bool LabAppWin::captureWindowPng(const std::filesystem::path& path) {
    HWND editorHwnd = editor != nullptr ? ui::editorGetHwnd(editor) : nullptr;
    if (!d2dFactory || topBarWindow == nullptr || editorHwnd == nullptr) {
        return false;
    }
    const SIZE bar = clientSize(topBarWindow);
    const SIZE ed = clientSize(editorHwnd);
    // A bitmap with a side of 0 cannot be created, so a collapsed window counts as 1 pixel.
    const UINT bw = static_cast<UINT>(std::max<LONG>(1, bar.cx));
    const UINT bh = static_cast<UINT>(std::max<LONG>(1, bar.cy));
    const UINT ew = static_cast<UINT>(std::max<LONG>(1, ed.cx));
    const UINT eh = static_cast<UINT>(std::max<LONG>(1, ed.cy));
    ComPtr<IWICImagingFactory> imaging;
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(imaging.put()))) ||
        FAILED(imaging->CreateBitmap(std::max(bw, ew), bh + eh, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                     bitmap.put()))) {
        return false;
    }
    // At 96 DPI one Direct2D unit is one pixel, so the pixel sizes passed to the paint calls hold
    // without conversion. The pixel format has to match the premultiplied BGRA bitmap created
    // above.
    const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
        96.0f, 96.0f);
    if (FAILED(d2dFactory->CreateWicBitmapRenderTarget(bitmap.get(), properties, target.put()))) {
        return false;
    }
    target->BeginDraw();
    // Stays visible beside the narrower part if the bar and the editor differ in width.
    target->Clear(D2D1::ColorF(0.02f, 0.025f, 0.035f, 1.0f));
    paintTopBar(*this, target.get(), 0.0f, 0.0f, static_cast<float>(bw), static_cast<float>(bh));
    ui::editorRenderTo(editor, target.get(), 0.0f, static_cast<float>(bh), static_cast<float>(ew),
                       static_cast<float>(eh));
    // Drawing calls return no errors of their own; EndDraw reports the first one. It also
    // completes the drawing, so the bitmap may be saved only after it.
    if (FAILED(target->EndDraw())) {
        return false;
    }
    return saveBitmapAsPng(imaging.get(), bitmap.get(), path);
}

// Runs the steps in a fixed order, and many build on the state left by earlier ones, such as the
// selected stem, the open menu or the zoom, so moving one can break those after it. Returns the
// number of failed checks, with 0 for a full pass, or 1 if the windows could not be created.
int runGuiSelfTest(HINSTANCE module, const std::wstring& folderText) {
    const std::filesystem::path folder(folderText);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    Report report(folder / kReportName);
    // Must come before loadUiPrefs and the clicks, which may change the file, and must outlive the
    // app so that nothing writes to it after it is put back.
    const PreferencesKeeper keptPreferences;

    ui::loadUiPrefs();
    // Set after loading, so the user's own choice does not decide the start. Beginning in Korean
    // makes the later click on English a real change.
    ui::uiPrefs().language = ui::kLanguageKorean;

    auto app = std::make_unique<LabAppWin>();
    app->instance.setSampleRate(48000.0);
    app->instance.loadFactoryPreset(0, false);
    loadBuiltinStem(0, 48000.0, app->stemLeft, app->stemRight);
    initTopBarGraphics(*app);

    // Scale that fits a work area of 1920x1008, which is a 1080-row screen less 72 rows. The
    // windows below are still created at the full 1.5; this value returns in the resize step near
    // the end.
    const float g = fitInitialUiScale(kSelfTestScale, kLabMainStyle, 1920, 1008);
    RECT outer = {0, 0, std::lroundf(kLabDesignWidth * g), std::lroundf(kLabDesignHeight * g)};
    // Grows the client rectangle by the frame and caption. Its left and top can turn negative, so
    // the outer size is taken as a difference.
    AdjustWindowRectEx(&outer, kLabMainStyle, FALSE, 0);
    const long outerW = outer.right - outer.left;
    const long outerH = outer.bottom - outer.top;
    // The lower bound on g stops the check from passing merely because the window was shrunk too
    // far.
    report.check(outerW <= 1920 && outerH <= 1008 && g > 1.05f, "1920x1080 @ 150% Laptop Work-Area Fit",
                 "outer=" + sizeText(outerW, outerH));

    const bool created =
        registerLabWindowClasses(module) && createLabMainWindow(module, *app, kSelfTestScale, true);
    report.check(created, "Create Real Win32 Main + TopBar + Direct2D Editor HWNDs at 150% High-DPI", "");
    if (!created) {
        report.line("OVERALL: WINDOWS COULD NOT BE CREATED (no checks ran past creation; exit code 1)\n");
        // The editor goes first and its pointer is cleared before the main window is destroyed,
        // the same order as in the normal ending.
        ui::editorDestroy(app->editor);
        app->editor = nullptr;
        if (app->mainWindow != nullptr) DestroyWindow(app->mainWindow);
        app->releaseGraphics();
        return 1;
    }

    // Audio is advanced by hand, a fixed number of blocks at a time, so the amount rendered does
    // not depend on timing.
    app->renderBlocks(94);
    // Sent directly, because there is no message loop to deliver a paint request.
    SendMessageW(app->topBarWindow, WM_PAINT, 0, 0);
    SendMessageW(editorWindow(*app), WM_PAINT, 0, 0);

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(app->mainWindow, GWL_STYLE));
    report.check((style & WS_THICKFRAME) != 0 && (style & WS_MAXIMIZEBOX) != 0,
                 "Outer Window Has WS_THICKFRAME & WS_MAXIMIZEBOX Resizable Frame", "");

    ui::EditorRenderMetrics metrics;
    const bool metricsOk = ui::editorGetRenderMetrics(app->editor, metrics);
    // Equal client and target sizes at 96 DPI mean that the drawing is neither stretched nor
    // cropped.
    report.check(metricsOk && std::fabs(metrics.dpiX - 96.0f) <= 0.01f && std::fabs(metrics.dpiY - 96.0f) <= 0.01f &&
                     metrics.clientWidth == 1620 && metrics.clientHeight == 1080 && metrics.targetWidth == 1620 &&
                     metrics.targetHeight == 1080,
                 "Direct2D 96-DPI 1:1 Physical Pixel Lock @ 150% High-DPI (Zero Cropping Invariant)",
                 "client=" + sizeText(metrics.clientWidth, metrics.clientHeight) +
                     " rtPix=" + sizeText(metrics.targetWidth, metrics.targetHeight));

    const SIZE bar = clientSize(app->topBarWindow);
    report.check(bar.cx == 1620 && bar.cy == 84, "Dedicated TopBar Child HWND Exact 150% Geometry (1620x84)", "");

    auto capture = [&](const wchar_t* name, const std::string& check) {
        report.check(app->captureWindowPng(folder / name), check, "");
    };
    capture(L"01_win_150dpi_default_ko.png",
            "Screenshot 01: Full 150% High-DPI Default Korean Studio Window (1620x1164)");

    // The run started with stem 0, so a click that misses leaves the index at 0 and fails the
    // check.
    clickTopBar(*app, 167, 20);
    report.check(app->stemIndex == 1, "150% High-DPI TopBar Mouse Click -> Drums Stem Selected", "");
    clickTopBar(*app, 227, 20);
    report.check(app->stemIndex == 2, "150% High-DPI TopBar Mouse Click -> Guitar Stem Selected", "");
    // Clicked while the blind test is still off, to show that choosing an option does not switch
    // it on.
    clickTopBar(*app, 876, 20);
    report.check(app->blindTest.load() == 0, "Blind A/B Guard: Clicking Opt X While Blind OFF Never Mutes Reverb", "");
    clickTopBar(*app, 805, 20);
    report.check(app->blindTest.load() != 0, "150% High-DPI TopBar Click -> Blind Dry/Wet Mode Toggled ON", "");
    clickTopBar(*app, 931, 20);
    report.check(app->blindChoiceY.load() != 0, "150% High-DPI TopBar Click -> Blind Opt Y Selected", "");
    // Same spot as the click that switched the mode on; it has to act as a toggle.
    clickTopBar(*app, 805, 20);
    report.check(app->blindTest.load() == 0, "150% High-DPI TopBar Click -> Blind Dry/Wet Mode Toggled OFF", "");

    const std::filesystem::path exported = folder / kExportName;
    // Set before the click; the check then looks for the WAV at this same path.
    app->pendingSavePath = exported.wstring();
    clickTopBar(*app, 711, 20);
    const uintmax_t exportedBytes = fileBytes(exported);
    // 24-bit stereo takes 6 bytes per frame, so 200000 bytes are about 33,300 frames, or 0.7 s at
    // 48000 Hz.
    report.check(exportedBytes > 200000, "150% High-DPI TopBar [Export WAV] -> 24-Bit Stereo WAV Written",
                 "bytes=" + std::to_string(exportedBytes));

    clickTopBar(*app, 619, 20);
    report.check(app->recording.load() != 0, "150% High-DPI TopBar [REC WAV] -> Recording Started", "");
    // Rendered between the start and stop clicks to give the recording its content. The check
    // below wants 100000 bytes, about 16,700 frames, from these 48 blocks.
    app->renderBlocks(48);
    const std::filesystem::path take = folder / kTakeName;
    app->pendingSavePath = take.wstring();
    clickTopBar(*app, 619, 20);
    const uintmax_t takeBytes = fileBytes(take);
    report.check(app->recording.load() == 0 && takeBytes > 100000,
                 "150% High-DPI TopBar [Stop REC WAV] -> Live 24-Bit WAV Saved", "bytes=" + std::to_string(takeBytes));

    clickEditor(*app, 103, 65, false);
    report.check(std::lround(app->instance.param(plugin::kParamRoutingMode)) == 0,
                 "150% High-DPI Editor Click -> MODE B: PURE CIRCUIT Engaged", "");
    // Taken before the next click changes the routing mode again.
    capture(L"02_win_150dpi_mode_b_dimmed.png",
            "Screenshot 02: 150% High-DPI Mode B Pure Circuit with Dimmed Reverb Controls");
    clickEditor(*app, 443, 65, false);
    report.check(std::lround(app->instance.param(plugin::kParamRoutingMode)) == 2,
                 "150% High-DPI Editor Click -> MODE A2: 1,024-MODE PLATE Restored", "");

    clickEditor(*app, 988, 24, false);
    capture(L"03_win_150dpi_lang_dropdown.png",
            "Screenshot 03: 150% High-DPI Right-Edge [\xF0\x9F\x8C\x90] Language Dropdown Uncropped");
    clickEditor(*app, 940, 81, false);
    report.check(ui::uiLanguage() == ui::kLanguageEnglish,
                 "150% High-DPI Language Row 0 Click Hit Exact 'English' Row (Zero Offset!)", "");
    // The menu is opened afresh for the second pick. The two rows are clicked at y = 81 and y =
    // 105, 24 layout units apart, so a vertical offset of one row would choose the wrong language.
    clickEditor(*app, 988, 24, false);
    clickEditor(*app, 940, 105, false);
    report.check(ui::uiLanguage() == ui::kLanguageKorean,
                 "150% High-DPI Language Row 1 Click Hit Exact '\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4' Row", "");

    clickEditor(*app, 924, 24, false);
    capture(L"04_win_150dpi_zoom_dropdown.png", "Screenshot 04: 150% High-DPI [100%\xE2\x96\xBE] Zoom Dropdown Menu");
    clickEditor(*app, 924, 131, false);
    const long zoomedWidth = clientSize(editorWindow(*app)).cx;
    // 1620 * 1.25 = 2025 pixels; the zoom value and the actual window width must agree.
    report.check(std::fabs(ui::editorGetZoom(app->editor) - 1.25f) <= 0.02f && zoomedWidth == 2025,
                 "150% High-DPI Zoom Dropdown -> 125% User Zoom (2025x1350 Physical Pixels)",
                 "edClientW=" + std::to_string(zoomedWidth));
    // The editor is now larger, but pointAt scales by the current size: y = 24 lands at 1350 * 24
    // / 720 = 45 pixels.
    clickEditor(*app, 924, 24, true);
    report.check(std::fabs(ui::editorGetZoom(app->editor) - 1.0f) <= 0.02f &&
                     clientSize(editorWindow(*app)).cx == 1620,
                 "150% High-DPI Right-Click Zoom Pill -> Instant Reset to 100% (1620x1080)", "");

    clickEditor(*app, 440, 24, false);
    capture(L"05_win_150dpi_preset_browser.png", "Screenshot 05: 150% High-DPI Preset Browser Overlay");

    clickEditor(*app, 947, 79, false);
    const int32_t goodKnobs = knobDrill(*app);
    // One knob that does not move or does not return to its default fails the whole check; the
    // detail shows how many passed.
    report.check(goodKnobs == ui::kKnobCount,
                 "150% High-DPI Synthetic Mouse Drag & Double-Click Reset Across All Unlocked Knobs",
                 std::to_string(goodKnobs) + "/" + std::to_string(ui::kKnobCount));

    // The app and the editor each hold a scale, and both must be g before the layout is asked to
    // fit a client area computed from g.
    app->baseScale = g;
    ui::editorSetDpiScale(app->editor, g);
    const long wantedW = std::lroundf(kLabDesignWidth * g);
    const long wantedH = std::lroundf(kLabDesignHeight * g);
    // WM_SIZE is sent with the wanted client size while the outer window itself is not resized;
    // what is tested is how the two children are laid out in response.
    SendMessageW(app->mainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(wantedW, wantedH));
    const SIZE barAfter = clientSize(app->topBarWindow);
    const SIZE editorAfter = clientSize(editorWindow(*app));
    // Two pixels of tolerance absorb the rounding of the separate bar and editor sizes.
    report.check(std::labs(barAfter.cx - wantedW) <= 2 && std::labs(barAfter.cy + editorAfter.cy - wantedH) <= 2,
                 "Outer Window WM_SIZE Border Resize -> TopBar + Editor Aspect-Locked Fit",
                 "total=" + sizeText(editorAfter.cx, barAfter.cy + editorAfter.cy));
    capture(L"07_win_1080p_150dpi_laptop_fit.png",
            "Screenshot 07: 1920x1080 @ 150% Windows 11 Laptop Safe-Fit Window");

    // The two WAV files served their checks and are deleted; the screenshots and the report stay
    // in the folder.
    std::filesystem::remove(exported, error);
    std::filesystem::remove(take, error);
    ui::editorDestroy(app->editor);
    // Cleared at once, so messages handled while the main window is destroyed do not find a
    // dangling editor pointer.
    app->editor = nullptr;
    DestroyWindow(app->mainWindow);
    app->releaseGraphics();
    app.reset();

    const int failures = report.failures();
    report.line(failures == 0 ? std::string("OVERALL: ALL WINDOWS HIGH-DPI GUI GATES PASSED (0 FAILURES)\n")
                              : "OVERALL: FAILED (" + std::to_string(failures) + " failures)\n");
    return failures;
}

} // namespace tarvinole::app
