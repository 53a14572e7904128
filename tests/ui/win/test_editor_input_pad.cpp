// The tank pad and dropped files, driven by window messages under Wine.

#include "test_editor_input_support.h"

#include "plugin/text_utf8.h"
#include "ui/win/editor_file_drop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <shlobj.h>

namespace tarvinole::ui {
namespace {

using test::EditorInputFixture;

// A drop handle as the shell makes it: DROPFILES and a double-NUL-terminated list.
HDROP makeDrop(const std::wstring& path)
{
    // The two extra characters are the NUL that ends the path and the NUL that ends the list. A
    // path of 10 characters needs 24 bytes after the header.
    const size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    // GHND makes the block movable and fills it with zeros, which supplies both closing NULs and
    // the header fields not set below.
    HGLOBAL block = GlobalAlloc(GHND, bytes);
    auto* files = static_cast<DROPFILES*>(GlobalLock(block));
    // An offset in bytes from the start of the block, not a pointer: the list begins right after
    // the header.
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), path.c_str(), path.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    // The block is not freed here. Under the WM_DROPFILES contract the receiver releases it with
    // DragFinish, so each handle serves for one send only.
    return static_cast<HDROP>(block);
}

class PadInput : public EditorInputFixture {};

TEST_F(PadInput, LeftPressStrikesAndDragsAReleaseLetsGoOfBoth)
{
    leftDown(18, 88);
    ASSERT_EQ(log.tank.size(), 2u);
    EXPECT_EQ(log.tank[0].kind, 's');
    // The press is on the pad's left edge. From 168 to 318 is 150 units and worth 0.25, so x = 18
    // would be 0 and is held at 0.02. The vertical axis points up: 88 reads 0.98 and 249 reads
    // 0.5.
    EXPECT_NEAR(log.tank[0].x, 0.02, 1e-6);
    EXPECT_NEAR(log.tank[0].y, 0.98, 1e-6);
    EXPECT_DOUBLE_EQ(log.tank[0].strength, 2.2);
    EXPECT_EQ(log.tank[1].kind, 'a');
    EXPECT_TRUE(log.tank[1].down);
    EXPECT_EQ(GetCapture(), window);

    move(318, 249);
    ASSERT_EQ(log.tank.size(), 3u);
    EXPECT_EQ(log.tank[2].kind, 'a');
    EXPECT_NEAR(log.tank[2].x, 0.5, 1e-6);
    EXPECT_NEAR(log.tank[2].y, 0.5, 1e-6);

    leftUp(318, 249);
    ASSERT_EQ(log.tank.size(), 5u);
    // A release reports both points as let go, 'a' before 'b', though only 'a' was dragged.
    for (size_t i : {3u, 4u}) {
        EXPECT_FALSE(log.tank[i].down);
        EXPECT_EQ(log.tank[i].x, 0.5);
        EXPECT_EQ(log.tank[i].y, 0.5);
    }
    EXPECT_EQ(log.tank[3].kind, 'a');
    EXPECT_EQ(log.tank[4].kind, 'b');
    EXPECT_EQ(editor().gesture.padGesture, 0);
    EXPECT_NE(GetCapture(), window);
}

TEST_F(PadInput, RightPressDragsTheSecondPointWithoutAStrike)
{
    rightDown(168, 249);
    ASSERT_EQ(log.tank.size(), 1u);
    EXPECT_EQ(log.tank[0].kind, 'b');
    EXPECT_NEAR(log.tank[0].x, 0.25, 1e-6);
    EXPECT_NEAR(log.tank[0].y, 0.5, 1e-6);
    move(5000 / scaleX(), 5000 / scaleY()); // far outside: held at the pad's edge
    EXPECT_EQ(log.tank.back().kind, 'b');
    // Beyond the lower right corner x stops at 0.98 and y, which grows upward, at 0.02.
    EXPECT_NEAR(log.tank.back().x, 0.98, 1e-6);
    EXPECT_NEAR(log.tank.back().y, 0.02, 1e-6);
}

TEST_F(PadInput, LosingTheCaptureMidGestureReleasesBothDrags)
{
    leftDown(300, 200);
    // Drops the strike and the drag of the press, leaving just the two release entries to count.
    log.tank.clear();
    ReleaseCapture();
    ASSERT_EQ(log.tank.size(), 2u);
    EXPECT_FALSE(log.tank[0].down);
    EXPECT_FALSE(log.tank[1].down);
    EXPECT_EQ(editor().gesture.padGesture, 0);
}

class DropInput : public EditorInputFixture {
protected:
    std::filesystem::path savedPreset()
    {
        // The file stores 17 and the instance then goes to 4, so parameter 2 tells whether a
        // preset was loaded. The space in the name becomes an underscore in the file name.
        instance->setParam(2, 17.0);
        EXPECT_TRUE(instance->saveUserPresetFile("Dropped Sound", "User"));
        instance->setParam(2, 4.0);
        return folder.presetsFolder() / "Dropped_Sound.zqvpreset";
    }
};

TEST_F(DropInput, DroppedPresetLoadsOnlyWithTheExactExtension)
{
    const std::filesystem::path preset = savedPreset();
    const std::filesystem::path shouting = preset.parent_path() / "Shouting.ZQVPRESET";
    // Same contents under another name, so only the capitals in the extension can cause the
    // refusal.
    std::filesystem::copy_file(preset, shouting);

    send(WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(shouting.wstring())), 0);
    EXPECT_EQ(instance->param(2), 4.0);
    EXPECT_EQ(log.allParamsChanged, 0);

    send(WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(preset.wstring())), 0);
    EXPECT_EQ(instance->param(2), 17.0);
    EXPECT_EQ(log.allParamsChanged, 1);
    EXPECT_EQ(editor().status, u"✓ Loaded User Preset.");
    EXPECT_EQ(instance->currentUserPresetStem(), "Dropped_Sound");
}

TEST_F(DropInput, APathTooLongForItsBufferIsRefusedNotCut)
{
    // A preset whose path is 259 characters, the most the buffer holds; the
    // dropped path is one character longer and cut to fit would name it.
    const std::filesystem::path preset = savedPreset();
    const std::wstring folderPath = preset.parent_path().wstring() + L"\\";
    const std::wstring extension = L".zqvpreset";
    // Padding fills what folder and extension leave: with a folder of 60 characters and an
    // extension of 10, it is 189 letters. The folder must be short enough for this, since the
    // subtraction is unsigned.
    const std::wstring fitting =
        folderPath + std::wstring(259 - folderPath.size() - extension.size(), L'p') + extension;
    ASSERT_EQ(fitting.size(), 259u);
    std::filesystem::copy_file(preset, fitting);
    send(WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(fitting + L"x")), 0);
    EXPECT_EQ(instance->param(2), 4.0);
    EXPECT_NE(editor().status, u"✓ Loaded User Preset.");
    // The path that fits loads.
    send(WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(fitting)), 0);
    EXPECT_EQ(instance->param(2), 17.0);
}

// A host window that takes dropped audio files, as the standalone's main window does.
struct AudioDropSink {
    // Static because a window procedure is a plain function without an object; a test must clear
    // received before each send it wants to judge.
    static inline std::wstring received;
    static inline UINT message = 0;
    static LRESULT CALLBACK proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        // Until a test registers the message its number is 0, which is also WM_NULL, hence the
        // second condition. The path comes as a pointer with its length in wParam, and is copied
        // before returning.
        if (msg == message && message != 0) {
            received.assign(reinterpret_cast<const wchar_t*>(lParam), static_cast<size_t>(wParam));
            return 1;
        }
        return DefWindowProcW(window, msg, wParam, lParam);
    }
};

TEST_F(DropInput, OtherFilesGoToAHostWindowThatTakesThemAndAreIgnoredOtherwise)
{
    // No taker among the ancestors (a plug-in host): nothing happens.
    const std::wstring audio = (folder.presetsFolder().parent_path() / "loop.wav").wstring();
    send(WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(audio)), 0);
    EXPECT_EQ(log.allParamsChanged, 0);

    // Registering the same name yields the same number throughout the session, so this matches
    // what the editor sends.
    AudioDropSink::message = RegisterWindowMessageW(kEditorFileDropMessageName);
    AudioDropSink::received.clear();
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AudioDropSink::proc));
    send(WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(audio)), 0);
    // Put back straight after the send, so later messages to the parent, including those of its
    // destruction, get default handling again.
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    EXPECT_EQ(AudioDropSink::received, audio);

    // Presets never leave the editor, even when they fail to load.
    AudioDropSink::received.clear();
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AudioDropSink::proc));
    // No such file was created, so loading fails; the extension alone keeps the path from the host
    // window.
    send(WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(audio + L".zqvpreset")), 0);
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    EXPECT_TRUE(AudioDropSink::received.empty());
}

} // namespace
} // namespace tarvinole::ui
