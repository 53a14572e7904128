// The main window and the top bar: the starting scale, the layout, the
// aspect-locked sizing, the bar's buttons and hit test, dropped files.
// Windows need a display (Xvfb under Wine).

#include "app/lab_app_win.h"
#include "app/lab_main_window.h"
#include "app/top_bar.h"
#include "plugin/param_table.h"
#include "plugin/user_preset_file.h"
#include "tests/app/lab_test_support.h"
#include "ui/ui_prefs.h"
#include "ui/win/editor_api.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cmath>
#include <limits>
#include <memory>

namespace tarvinole::app {
namespace {

// Fixed at compile time by a macro; the drop tests append their file names to it.
const std::filesystem::path kFixtures = KESTRIVAUNE_LAB_FIXTURES;

// Measures how much wider and taller a window of this style is than its client area, with no menu.
// The 100 x 100 probe is subtracted again, so only the frame remains.
SIZE frameOf(DWORD style) {
    RECT r = {0, 0, 100, 100};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    return {r.right - r.left - 100, r.bottom - r.top - 100};
}

// MapWindowPoints treats the RECT as two points, which turns screen coordinates into the parent's
// client coordinates. The layout tests can then compare positions inside the main window wherever
// it stands on the screen.
RECT windowRectIn(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A client rectangle starts at 0, 0, so its right and bottom are the width and height.
SIZE clientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right, r.bottom};
}

TEST(TopBarTest, HitTestFollowsTheButtonRectanglesWithEdgesIncluded) {
    struct Case {
        float x, y;
        int32_t id;
    };
    // Neighbouring points straddle the edges: x 76 still hits the play button and 77 falls beside
    // it, y 7 and 33 hit a stem button while 6 and 34 miss. The last button ends the same way
    // between 1068 and 1069.
    const Case cases[] = {
        {76, 20, kPlayPause}, {77, 20, kTopBarNone}, {80, 7, kStemVocal},     {80, 33, kStemVocal},
        {80, 6, kTopBarNone}, {80, 34, kTopBarNone}, {10, 20, kPlayPause},    {498, 20, kLiveInput},
        {619, 20, kRecord},   {711, 20, kExport},    {805, 20, kBlindToggle}, {876, 20, kOptionX},
        {931, 20, kOptionY},  {1068, 20, kReveal},   {1069, 20, kTopBarNone}, {167, 20, kStemDrums},
    };
    for (const Case& c : cases) EXPECT_EQ(hitTestTopBar(c.x, c.y), c.id) << c.x << ", " << c.y;
}

TEST(TopBarTest, RecordClockShowsMinutesAndSeconds) {
    // 3600000 / 48000 is 75 seconds, shown as one minute and fifteen.
    EXPECT_EQ(recordClockText(3600000, 48000), L"⏹ 01:15");
    EXPECT_EQ(recordClockText(28800000, 48000), L"⏹ 10:00");
    EXPECT_EQ(recordClockText(8000 * 61, 0), L"⏹ 01:01") << "a rate under 8000 counts as 8000";
}

TEST(TopBarTest, ButtonStatesFollowTheApplication) {
    auto app = std::make_unique<LabAppWin>();
    // The blind test is off in a new application, so its three dependent buttons are expected
    // dimmed and inactive.
    for (TopBarCommand id : {kOptionX, kOptionY, kReveal}) {
        const TopBarButtonState s = topBarButtonState(*app, id);
        EXPECT_FLOAT_EQ(s.opacity, 0.36f) << id;
        EXPECT_FALSE(s.active) << id;
    }
    EXPECT_EQ(topBarButtonState(*app, kPlayPause).label, L"⏹ STOP");
    EXPECT_TRUE(topBarButtonState(*app, kStemVocal).active);
    EXPECT_EQ(topBarButtonState(*app, kLoadFile).label, L"Load...");

    app->liveInput.store(1);
    // Live input replaces the stem, so no source button may look selected, not even the vocal stem
    // that was active above. The loop walks the ids as numbers and so depends on the order of the
    // enumerators from kPlayPause to kLoadFile.
    for (int32_t id = kPlayPause; id <= kLoadFile; ++id) {
        EXPECT_FALSE(topBarButtonState(*app, static_cast<TopBarCommand>(id)).active) << id;
    }
    EXPECT_EQ(topBarButtonState(*app, kLiveInput).label, L"🎙 LIVE ON");

    // Live input has to go off again first, because while it is on the load button is never shown
    // active.
    app->liveInput.store(0);
    app->userStemName = L"Guitar Take 3";
    app->stemIndex = LabAppWin::kUserStemIndex;
    EXPECT_EQ(topBarButtonState(*app, kLoadFile).label, L"Guitar Take 3");
    EXPECT_TRUE(topBarButtonState(*app, kLoadFile).active);
    app->blindTest.store(1);
    app->blindChoiceY.store(1);
    EXPECT_TRUE(topBarButtonState(*app, kOptionY).active);
    EXPECT_FALSE(topBarButtonState(*app, kOptionX).active);
    EXPECT_EQ(topBarButtonState(*app, kBlindToggle).label, L"Blind ON");
    app->recording.store(1);
    // 96000 frames at 48 kHz are two seconds.
    app->recordFrames.store(96000);
    EXPECT_EQ(topBarButtonState(*app, kRecord).label, L"⏹ 00:02");
}

TEST(StartingScaleTest, FitsTheWorkAreaAndNeverExceedsTheRequest) {
    const SIZE frame = frameOf(kLabMainStyle);
    // The design client is 1080 x 776 and may fill 94 % of the work area left after the frame.
    // Even with no frame, the height allows floor(0.94 * 1040) = 977 pixels, or a scale of about
    // 1.26, so requests of 1.5 and more are cut by the height before the width matters.
    for (const float requested : {1.0f, 1.5f, 2.0f, 3.0f}) {
        const float s = fitInitialUiScale(requested, kLabMainStyle, 1920, 1040);
        EXPECT_LE(s, requested);
        EXPECT_GE(s, 0.75f);
        const double availH = std::floor(0.94 * (1040 - frame.cy));
        const double availW = std::floor(0.94 * (1920 - frame.cx));
        // The half pixel allows for rounding the scaled size to whole pixels.
        EXPECT_LE(776.0 * s, availH + 0.5) << requested;
        EXPECT_LE(1080.0 * s, availW + 0.5) << requested;
    }
    EXPECT_FLOAT_EQ(fitInitialUiScale(1.0f, kLabMainStyle, 1920, 1040), 1.0f);
    // A work area below 640 x 480 is not fitted; the request is only clamped.
    EXPECT_FLOAT_EQ(fitInitialUiScale(2.0f, kLabMainStyle, 600, 400), 2.0f);
    EXPECT_FLOAT_EQ(fitInitialUiScale(5.0f, kLabMainStyle, 600, 400), 3.5f);
    // NaN compares false with any bound and would slip through a plain clamp, so it needs its own
    // expectation: the lower limit.
    EXPECT_FLOAT_EQ(fitInitialUiScale(std::numeric_limits<float>::quiet_NaN(), kLabMainStyle, 600, 400), 0.75f);
}

TEST(AspectSizingTest, ClientKeepsItsAspectAndTheOppositeEdgeStays) {
    const SIZE frame = frameOf(kLabMainStyle);
    struct Case {
        WPARAM edge;
        long proposedW, proposedH; // client
        long clientW, clientH;
        float baseScale;
    };
    // The dragged edge decides which dimension leads. A height of 900 gives 900 * 1080 / 776 =
    // 1252.6, so 1253 wide; a width of 1500 gives 1077.8, so 1078 high. The 3000 case stops at
    // twice the design size, 2160 x 1552, and the 100 x 100 case at three quarters of it, 810 x
    // 582.
    const Case cases[] = {
        {WMSZ_BOTTOM, 1080, 900, 1253, 900, 1.0f},
        {WMSZ_RIGHT, 1500, 776, 1500, 1078, 1.0f},
        {WMSZ_RIGHT, 3000, 776, 2160, 1552, 1.0f},
        {WMSZ_BOTTOMRIGHT, 100, 100, 810, 582, 1.0f},
        {WMSZ_TOP, 1080, 900, 1253, 900, 1.0f},
        {WMSZ_LEFT, 1500, 776, 1500, 1078, 1.0f},
    };
    for (const Case& c : cases) {
        // The function works on the outer window rectangle, so the frame is added to the proposed
        // client here and taken off again in the checks.
        const RECT proposed = {100, 200, 100 + c.proposedW + frame.cx, 200 + c.proposedH + frame.cy};
        const RECT r = aspectLockedWindowRect(proposed, c.edge, kLabMainStyle, 0, c.baseScale);
        EXPECT_EQ(r.right - r.left - frame.cx, c.clientW) << c.edge;
        EXPECT_EQ(r.bottom - r.top - frame.cy, c.clientH) << c.edge;
        // The side that is not dragged must stay in place: a drag on the left keeps the right
        // edge, a drag on the top keeps the bottom one.
        const bool movesLeft = c.edge == WMSZ_LEFT || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_BOTTOMLEFT;
        const bool movesTop = c.edge == WMSZ_TOP || c.edge == WMSZ_TOPLEFT || c.edge == WMSZ_TOPRIGHT;
        EXPECT_EQ(movesLeft ? r.right : r.left, movesLeft ? proposed.right : proposed.left) << c.edge;
        EXPECT_EQ(movesTop ? r.bottom : r.top, movesTop ? proposed.bottom : proposed.top) << c.edge;
    }
}

// Gives each test a real main window at scale 1 with the bar and the editor inside it. The tests
// send window messages straight to these windows and then read the application's state.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences are loaded before the language is saved, so TearDown puts back the
        // loaded value. English is forced because the tests compare status texts word for word.
        ui::loadUiPrefs();
        savedLanguage = ui::uiPrefs().language;
        ui::uiPrefs().language = ui::kLanguageEnglish;
        app->instance.setSampleRate(48000.0);
        initTopBarGraphics(*app);
        // A fatal failure here skips the test body but TearDown still runs, which is why TearDown
        // checks the main window for null.
        ASSERT_TRUE(registerLabWindowClasses(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(createLabMainWindow(GetModuleHandleW(nullptr), *app, 1.0f, true));
    }
    void TearDown() override {
        // The editor goes first, since DestroyWindow also destroys child windows. Its pointer is
        // cleared before the main window handles its closing messages.
        ui::editorDestroy(app->editor);
        app->editor = nullptr;
        if (app->mainWindow != nullptr) DestroyWindow(app->mainWindow);
        app->releaseGraphics();
        ui::uiPrefs().language = savedLanguage;
    }

    // A drop of one file, as the shell delivers it.
    void dropFile(const std::wstring& path) { dropFileOn(app->mainWindow, path); }
    // Builds the memory block a shell drop carries: a DROPFILES header followed by the path in
    // wide characters. SendMessageW returns only after the window has handled the message, so a
    // test can check the result at once. By the WM_DROPFILES convention the receiver releases the
    // block, so it is not freed here.
    void dropFileOn(HWND window, const std::wstring& path) {
        // The two extra characters end the string and the list of files. GHND zeroes the memory,
        // so both terminators are already there and only the path is copied.
        const size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GHND, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::copy(path.begin(), path.end(), reinterpret_cast<wchar_t*>(drop + 1));
        GlobalUnlock(memory);
        SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    }

    std::unique_ptr<LabAppWin> app = std::make_unique<LabAppWin>();
    int32_t savedLanguage = 0;
};

TEST_F(MainWindowTest, CreatedWindowHoldsTheBarAboveTheEditorAtTheScale) {
    const SIZE client = clientOf(app->mainWindow);
    EXPECT_EQ(client.cx, 1080);
    EXPECT_EQ(client.cy, 776);
    const SIZE bar = clientOf(app->topBarWindow);
    EXPECT_EQ(bar.cx, 1080);
    // At scale 1 the 776 pixels split into 56 for the bar and 720 for the editor.
    EXPECT_EQ(bar.cy, 56);
    const RECT editor = windowRectIn(ui::editorGetHwnd(app->editor));
    EXPECT_EQ(editor.top, 56);
    EXPECT_EQ(editor.right - editor.left, 1080);
    EXPECT_EQ(editor.bottom - editor.top, 720);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(app->mainWindow, GWL_STYLE));
    // The mask lets Windows add style bits of its own, such as the visible flag.
    EXPECT_EQ(style & kLabMainStyle, kLabMainStyle);
    EXPECT_EQ(app->statusText,
              L"Playing: [Studio Lead Vocal] • [REC WAV] Live Tape Recorder • [Export WAV] 1s File Bounce • Drag "
              L"WAV/MP3 here!");
}

TEST_F(MainWindowTest, LayoutCentresTheBoxWithBlackMargins) {
    // The width limits the scale: 1000 / 1080 = 0.926. The bar becomes 51.9, so 52 high, and the
    // editor 666.7, so 667. Together they take 719 pixels, which leaves 140 above and 141 below.
    app->layout(1000, 1000);
    const RECT bar = windowRectIn(app->topBarWindow);
    const RECT editor = windowRectIn(ui::editorGetHwnd(app->editor));
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.top, 140);
    EXPECT_EQ(bar.right - bar.left, 1000);
    EXPECT_EQ(bar.bottom - bar.top, 52);
    EXPECT_EQ(editor.top, 192);
    EXPECT_EQ(editor.bottom - editor.top, 667);
    EXPECT_EQ(editor.right - editor.left, 1000);

    app->layout(63, 1000);
    EXPECT_EQ(windowRectIn(app->topBarWindow).top, 140) << "a client under 64 pixels changes nothing";
}

TEST_F(MainWindowTest, ZoomRequestResizesTheWindowAroundTheEditor) {
    // The request names the editor's size only. The window adds the bar at the same zoom, 56 *
    // 1.25 = 70.
    labRequestResize(*app, 1350, 900, 1.25f);
    const SIZE client = clientOf(app->mainWindow);
    EXPECT_EQ(client.cx, 1350);
    EXPECT_EQ(client.cy, 900 + 70);
    EXPECT_FLOAT_EQ(app->editorZoom, ui::editorGetZoom(app->editor));
    EXPECT_EQ(clientOf(app->topBarWindow).cy, 70);
}

// Wine sends no WM_DPICHANGED; the handler is driven directly.
TEST_F(MainWindowTest, DpiChangeRescalesTheEditorAndTakesTheSuggestedRectangle) {
    // The suggested rectangle is an outer one, so it is compared with GetWindowRect and not with
    // the client size. The scale is the DPI over 96: 144 / 96 = 1.5.
    const RECT suggested = {50, 60, 50 + 1640, 60 + 1200};
    SendMessageW(app->mainWindow, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_FLOAT_EQ(app->baseScale, 1.5f);
    RECT outer{};
    GetWindowRect(app->mainWindow, &outer);
    EXPECT_EQ(outer.right - outer.left, 1640);
    EXPECT_EQ(outer.bottom - outer.top, 1200);
    // 960 DPI would be a scale of 10. This message carries no rectangle, so the handler must also
    // cope with a null one.
    SendMessageW(app->mainWindow, WM_DPICHANGED, MAKEWPARAM(960, 960), 0);
    EXPECT_FLOAT_EQ(app->baseScale, 4.0f) << "clamped to 0.75-4";
}

TEST_F(MainWindowTest, MinimumTrackSizeHoldsAClientOf810By582) {
    MINMAXINFO info{};
    SendMessageW(app->mainWindow, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The style is read from the live window because its frame is the one that the minimum outer
    // size has to include. The client part is three quarters of 1080 x 776.
    const SIZE frame = frameOf(static_cast<DWORD>(GetWindowLongPtrW(app->mainWindow, GWL_STYLE)));
    EXPECT_EQ(info.ptMinTrackSize.x, 810 + frame.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, 582 + frame.cy);
}

TEST_F(MainWindowTest, ClickOnASmallBarMapsToDesignUnits) {
    // Half the design size of 1080 x 56, so each client pixel counts for two design units.
    SetWindowPos(app->topBarWindow, nullptr, 0, 0, 540, 28, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(app->playing.load(), 1);
    SendMessageW(app->topBarWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
    EXPECT_EQ(app->playing.load(), 0) << "(20, 10) is design (40, 20): play";
    // This maps to design (40, 4), above the buttons' top edge at 7. A hit would have toggled
    // playback back to 1.
    SendMessageW(app->topBarWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 2));
    EXPECT_EQ(app->playing.load(), 0) << "above the buttons nothing is hit";
}

TEST_F(MainWindowTest, DroppedAudioFileBecomesTheSource) {
    dropFile((kFixtures / L"stereo_48k_440_660.flac").wstring());
    EXPECT_EQ(app->stemIndex, LabAppWin::kUserStemIndex);
    EXPECT_EQ(app->userStemName, L"stereo_48k_440_660");
    // 72000 frames are 1.5 seconds at 48 kHz.
    EXPECT_EQ(app->stemLeft.size(), 72000u);
}

TEST_F(MainWindowTest, AudioFileDroppedOnTheEditorBecomesTheSource) {
    // The editor's window covers most of the client area, so a drop there has to lead to the same
    // result as one on the main window.
    dropFileOn(ui::editorGetHwnd(app->editor), (kFixtures / L"stereo_48k_440_660.flac").wstring());
    EXPECT_EQ(app->stemIndex, LabAppWin::kUserStemIndex);
    EXPECT_EQ(app->userStemName, L"stereo_48k_440_660");
}

TEST_F(MainWindowTest, DroppedPresetLoadsOnlyWithTheExactExtension) {
    test::TempFolder folder;
    dsp::EngineSettings settings = app->instance.buildStoredSettings();
    settings.driveDb = 27.0;
    const auto bytes = plugin::encodeUserPresetFile("Dropped", "", settings, plugin::TankPoints{});
    test::writeFileBytes(folder / L"dropped.zqvpreset", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Where file names ignore case, both names are one file with the same bytes. Only the spelling
    // in the dropped path then tells the two cases apart.
    test::writeFileBytes(folder / L"DROPPED.ZQVPRESET", std::vector<uint8_t>(bytes.begin(), bytes.end()));

    dropFile((folder / L"DROPPED.ZQVPRESET").wstring());
    EXPECT_EQ(app->statusText, L"✕ Could not decode audio file — supported formats: WAV, MP3, M4A, FLAC.");
    // The upper-case name was taken for audio and failed to decode, so the drive must not have
    // changed. This also shows that 27 is not the value it starts with.
    EXPECT_NE(app->instance.param(plugin::kParamDrive), 27.0);

    dropFile((folder / L"dropped.zqvpreset").wstring());
    EXPECT_NEAR(app->instance.param(plugin::kParamDrive), 27.0, 1e-9);
    // A preset changes parameters and leaves the source as it was.
    EXPECT_EQ(app->stemIndex, 0);
}

// The drop buffer holds 259 characters and a terminator: a longer path is
// refused with a message, never cut to another file's name.
TEST_F(MainWindowTest, DroppedPathTooLongForTheBufferIsRefusedNotCut) {
    test::TempFolder folder;
    // The two long names alone make 305 characters with the separator and extension, past the
    // limit whatever the temporary folder is called.
    const auto inner = folder / std::wstring(150, L'a');
    std::filesystem::create_directories(inner);
    const std::wstring tooLong = (inner / (std::wstring(150, L'b') + L".wav")).wstring();
    // Its first 259 characters name a file that does exist.
    const std::wstring cut = tooLong.substr(0, 259);
    // With real audio under the shortened name, a handler that cut the path would find a file to
    // open. The unchanged stem index and empty path below therefore show a refusal and not just a
    // missing file.
    std::filesystem::copy_file(kFixtures / L"stereo_48k_440_660.flac", std::filesystem::path(cut));
    ASSERT_GT(tooLong.size(), 260u);
    dropFile(tooLong);
    EXPECT_EQ(app->stemIndex, 0);
    EXPECT_TRUE(app->userStemPath.empty());
    EXPECT_EQ(app->statusText, L"✕ The dropped file's path is too long to open (at most 259 characters).");
}

} // namespace
} // namespace tarvinole::app
