// KestrivauneLab: the standalone program around one effect instance and the
// shared editor.
//
// Who owns what:
// - UI thread (wWinMain and its message loop): the main window, the top bar
//   and its graphics, the editor, every command, stem and file loads, the file
//   dialogs, recording start and save, and the offline export (which renders
//   on this thread through an instance of its own, on the heap).
// - Output thread (time-critical, from startAudioOutput to shutdown): refills
//   each finished device buffer through LabAppWin::renderAudioBlock, the only
//   caller of the instance's block entry while it runs.
// - Capture thread (time-critical, only while live input is on): writes the
//   captured frames into the live-input ring.
// How they meet: the stem and record buffers each sit under a mutex that the
// UI thread locks and the renderer only tries (a busy lock costs one silent
// or unrecorded block, never a wait); the live-input ring has one writer and
// one reader; the switches are atomic bytes written by exchange; a stem
// change hands its instance reset to the renderer, which performs it between
// two blocks; parameters, mailboxes and telemetry go through the instance's
// own atomics. The program holds no DSP of its own: it feeds the instance.

#include "app/audio_devices.h"
#include "app/builtin_stems.h"
#include "app/gui_self_test.h"
#include "app/lab_app_win.h"
#include "app/lab_main_window.h"
#include "app/top_bar.h"
#include "ui/win/editor_api.h"

#include <memory>

#include <windows.h>
#include <mfapi.h>
#include <objbase.h>
#include <shellapi.h>

namespace {

using tarvinole::app::LabAppWin;

constexpr ULONG kMediaFoundationVersion = 0x20070;
constexpr RECT kFallbackWorkArea = {0, 0, 1920, 1040};

void shutDownPlatform() {
    MFShutdown();
    CoUninitialize();
}

// The self-test is asked for by exactly "--gui-self-test" and a folder.
bool selfTestFolder(std::wstring& folder) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return false;
    }
    const bool asked = count >= 3 && wcscmp(arguments[1], L"--gui-self-test") == 0;
    if (asked) {
        folder = arguments[2];
    }
    LocalFree(arguments);
    return asked;
}

} // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int showCommand) {
    using namespace tarvinole::app;
    enableDpiAwareness();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    MFStartup(kMediaFoundationVersion, MFSTARTUP_FULL);

    if (std::wstring folder; selfTestFolder(folder)) {
        const int result = runGuiSelfTest(module, folder);
        shutDownPlatform();
        return result;
    }
    if (!registerLabWindowClasses(module)) {
        shutDownPlatform();
        return 1;
    }

    auto app = std::make_unique<LabAppWin>();
    app->instance.setSampleRate(48000.0);
    app->instance.loadFactoryPreset(0, false);
    loadBuiltinStem(0, 48000.0, app->stemLeft, app->stemRight);
    initTopBarGraphics(*app);

    RECT workArea{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0)) {
        workArea = kFallbackWorkArea;
    }
    const float scale = fitInitialUiScale(tarvinole::ui::getWindowDpiScale(nullptr), kLabMainStyle,
                                          workArea.right - workArea.left, workArea.bottom - workArea.top);
    if (!createLabMainWindow(module, *app, scale, false)) {
        tarvinole::ui::editorDestroy(app->editor);
        app->editor = nullptr;
        if (app->mainWindow != nullptr) {
            DestroyWindow(app->mainWindow);
        }
        app->releaseGraphics();
        app.reset();
        shutDownPlatform();
        return 1;
    }
    ShowWindow(app->mainWindow, showCommand);
    UpdateWindow(app->mainWindow);
    startAudioOutput(*app);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    stopLiveInput(*app);
    stopAudioOutput(*app);
    tarvinole::ui::editorDestroy(app->editor);
    app->editor = nullptr;
    app->releaseGraphics();
    app.reset();
    shutDownPlatform();
    return 0;
}
