// The editor's window, its API and its device resources, under Wine with a
// private X display.

#include "editor_render_support.h"

#include "ui/win/d2d_editor_wnd.h"
#include "ui/win/editor_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tarvinole::ui {
namespace {

using test::TestEditor;

// Gives each test a fresh parent window, made on the test's own thread. The editor windows
// attached to it belong to that thread too, so it is the one that has to pump their messages.
class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests use parent without
        // checking it again.
        parent = test::createParentWindow();
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        // One test destroys the parent itself, hence the check. An editor held in a local
        // TestEditor is already gone here, because the locals of a test body are destroyed before
        // TearDown runs.
        if (IsWindow(parent)) DestroyWindow(parent);
        test::pumpMessages();
    }

    static SIZE clientOf(HWND window) {
        RECT rc{};
        GetClientRect(window, &rc);
        return SIZE{rc.right - rc.left, rc.bottom - rc.top};
    }

    // Either kind of render target counts. This is not the exact opposite of hasNoDeviceResources:
    // with a target but no bitmaps both return false, so a test has to call the one it means.
    static bool hasDeviceResources(const D2DEditorWnd& editor) {
        return editorTarget(editor) != nullptr && editor.backgroundBitmap && editor.knobBitmap && editor.logoBitmap;
    }
    // Looks at both target members separately, so a leftover of the kind not in use is noticed
    // too.
    static bool hasNoDeviceResources(const D2DEditorWnd& editor) {
        return !editor.renderTarget && !editor.dcRenderTarget && !editor.backgroundBitmap && !editor.knobBitmap &&
               !editor.logoBitmap;
    }

    // Paints the editor window at once, as a WM_PAINT would.
    static void paintNow(HWND window) {
        // The null rectangle and region select the whole client area. RDW_UPDATENOW has the paint
        // done before the call returns, so a test can check its results on the next line.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }

    HWND parent = nullptr;
};

TEST_F(EditorWindowTest, AttachedEditorIsAChildOfItsPixelSizeAtEveryDpiAndZoom) {
    struct Case {
        float dpi, zoom;
        int32_t width, height;
    };
    // The size is 1080 x 720 times dpi times zoom: 1.5 and 0.75 make 1.125, which gives 1215 x
    // 810.
    const Case cases[] = {
        {1.0f, 0.75f, 810, 540},   {1.0f, 1.0f, 1080, 720},   {1.0f, 1.25f, 1350, 900},
        {1.0f, 2.0f, 2160, 1440},  {1.5f, 0.75f, 1215, 810},  {1.5f, 1.0f, 1620, 1080},
        {1.5f, 1.25f, 2025, 1350}, {1.5f, 1.5f, 2430, 1620},  {1.5f, 2.0f, 3240, 2160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dpi " << c.dpi << " zoom " << c.zoom);
        // Larger than the biggest case, 3240 x 2160.
        HWND big = test::createParentWindow(3400, 2300);
        TestEditor t(c.zoom, c.dpi);
        ASSERT_TRUE(editorAttach(t.handle, big));
        const HWND window = editorGetHwnd(t.handle);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(GetParent(window), big);
        // The mask limits the comparison to these three bits; other style bits are left open.
        EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN),
                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        EXPECT_STREQ(className, kEditorWindowClassName);
        EXPECT_FLOAT_EQ(editorGetZoom(t.handle), c.zoom);
        int32_t w = 0, h = 0;
        editorGetSize(t.handle, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        const SIZE client = clientOf(window);
        EXPECT_EQ(client.cx, c.width);
        EXPECT_EQ(client.cy, c.height);
        EditorRenderMetrics metrics;
        ASSERT_TRUE(editorGetRenderMetrics(t.handle, metrics));
        EXPECT_EQ(metrics.targetWidth, c.width);
        EXPECT_EQ(metrics.targetHeight, c.height);
        // The target stays at 96 DPI even in the 1.5 cases, so one drawing unit is one pixel. The
        // whole enlargement sits in the layout scale, for example 1215 / 1080 = 1.125.
        EXPECT_FLOAT_EQ(metrics.dpiX, 96.0f);
        EXPECT_FLOAT_EQ(layoutScaleX(t.editor()), c.width / 1080.0f);
        editorDestroy(t.handle);
        // Cleared because TestEditor destroys the editor it still holds when it goes out of scope,
        // and this one is already destroyed.
        t.handle = nullptr;
        DestroyWindow(big);
    }
}

TEST_F(EditorWindowTest, ClassIsRegisteredOnceAgainstTheModuleOfTheWindowProcedure) {
    TestEditor first;
    TestEditor second;
    ASSERT_TRUE(editorAttach(first.handle, parent));
    // The second attach finds the window class already registered and has to succeed all the same.
    ASSERT_TRUE(editorAttach(second.handle, parent));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), kEditorWindowClassName, &wc));
    EXPECT_EQ(wc.lpfnWndProc, &editorWndProc);
    EXPECT_EQ(wc.style & (CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS), UINT(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
    // Without a background brush Windows does not fill the window before a paint, so the editor's
    // own drawing has to cover it.
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(editorGetHwnd(first.handle), GWLP_HINSTANCE)),
              GetModuleHandleW(nullptr));
}

TEST_F(EditorWindowTest, AnEmptyBoxDoesNothingAndGivesNeutralValues) {
    // A default-constructed handle with no editor behind it. Every call has to accept it: the
    // getters fall back to a scale of 1.0 and the base size of 1080 x 720, and calls that need a
    // window return false.
    EditorHandle empty;
    EXPECT_FALSE(editorAttach(&empty, parent));
    editorDetach(&empty);
    editorSetDpiScale(&empty, 2.0f);
    editorSetSize(&empty, 100, 100);
    editorInvalidate(&empty);
    EXPECT_EQ(editorGetHwnd(&empty), nullptr);
    EXPECT_FLOAT_EQ(editorGetZoom(&empty), 1.0f);
    EXPECT_FLOAT_EQ(editorGetDpiScale(&empty), 1.0f);
    int32_t w = 0, h = 0;
    editorGetSize(&empty, w, h);
    EXPECT_EQ(w, 1080);
    EXPECT_EQ(h, 720);
    EditorRenderMetrics metrics;
    EXPECT_FALSE(editorGetRenderMetrics(&empty, metrics));
    editorDestroy(nullptr);

    TestEditor t;
    EXPECT_FALSE(editorAttach(t.handle, nullptr));
    EXPECT_FALSE(editorGetRenderMetrics(t.handle, metrics)); // no window yet
}

TEST_F(EditorWindowTest, CreateNeverStoresAZoomOutsideTheRange) {
    // The zoom of 5.0 is cut to the upper limit of 2.0, and the size follows the cut value: 1080 *
    // 2 = 2160 and 720 * 2 = 1440.
    TestEditor wide(5.0f, 1.0f);
    EXPECT_FLOAT_EQ(editorGetZoom(wide.handle), 2.0f);
    int32_t w = 0, h = 0;
    editorGetSize(wide.handle, w, h);
    EXPECT_EQ(w, 2160);
    EXPECT_EQ(h, 1440);
    // NaN compares false with any bound, so simple range comparisons can let it through. Both
    // scales have to come out as 1.0 instead.
    TestEditor broken(NAN, NAN);
    EXPECT_FLOAT_EQ(editorGetZoom(broken.handle), 1.0f);
    EXPECT_FLOAT_EQ(editorGetDpiScale(broken.handle), 1.0f);
}

TEST_F(EditorWindowTest, CreateBuildsThePresetListForThePresetArrows) {
    // Nothing is attached or opened here: the list has to be there from creation alone, while the
    // browser itself stays closed.
    TestEditor editor;
    EXPECT_GE(editor.editor().browser.entries.size(), 72u) << "every factory preset is listed";
    EXPECT_FALSE(editor.editor().browser.open);
}

// Keeps the last values the host callbacks were given and counts the calls, so a test can also
// prove that a callback was not made.
struct ResizeLog {
    int32_t requests = 0;
    int32_t width = 0, height = 0;
    float zoom = 0;
    int32_t scaleStores = 0;
    float storedScale = 0;
};

// The callbacks hold log by reference, so it has to outlive the editor. The tests declare the log
// before the TestEditor, and locals are destroyed in reverse order.
EditorHostCallbacks loggingCallbacks(ResizeLog& log, bool withRequestResize) {
    EditorHostCallbacks cb;
    cb.setUiScale = [&log](float z) {
        ++log.scaleStores;
        log.storedScale = z;
    };
    if (withRequestResize) {
        cb.requestResize = [&log](int w, int h, float z) {
            ++log.requests;
            log.width = w;
            log.height = h;
            log.zoom = z;
        };
    }
    return cb;
}

TEST_F(EditorWindowTest, HostSizeIsTakenWithoutAskingTheHostAgain) {
    ResizeLog log;
    TestEditor t(loggingCallbacks(log, true), 1.0f, 1.0f);
    ASSERT_TRUE(editorAttach(t.handle, parent));
    // This size is not in the 3:2 shape of the layout. The ratios are 1500 / 1080 = 1.3889 and 720
    // / 720 = 1.0; the zoom that results, 1.19444, is their mean. The window then becomes 1080 *
    // 1.19444 = 1290 by 720 * 1.19444 = 860, not 1500 by 720.
    editorSetSize(t.handle, 1500, 720);
    EXPECT_EQ(log.requests, 0);
    EXPECT_EQ(log.scaleStores, 1);
    EXPECT_NEAR(log.storedScale, 1.1944444f, 1e-5f);
    const SIZE client = clientOf(editorGetHwnd(t.handle));
    EXPECT_EQ(client.cx, 1290);
    EXPECT_EQ(client.cy, 860);

    // A new DPI scale multiplies the pixel size, 1290 * 1.5 = 1935, but leaves the zoom alone, so
    // there is nothing new to store.
    editorSetDpiScale(t.handle, 1.5f);
    EXPECT_EQ(log.requests, 0);
    EXPECT_EQ(log.scaleStores, 1);
    EXPECT_EQ(clientOf(editorGetHwnd(t.handle)).cx, 1935);
}

TEST_F(EditorWindowTest, ZoomAsksTheHostWhenItCanAndResizesItselfOtherwise) {
    ResizeLog hosted;
    TestEditor withHost(loggingCallbacks(hosted, true), 1.0f, 1.0f);
    ASSERT_TRUE(editorAttach(withHost.handle, parent));
    // The host is asked for 1080 * 1.5 = 1620 by 1080, and the new scale is stored at once even
    // though the window has not changed yet.
    applyZoom(withHost.editor(), 1.5f);
    EXPECT_EQ(hosted.requests, 1);
    EXPECT_EQ(hosted.width, 1620);
    EXPECT_EQ(hosted.height, 1080);
    EXPECT_FLOAT_EQ(hosted.zoom, 1.5f);
    EXPECT_FLOAT_EQ(hosted.storedScale, 1.5f);
    // The host decides: until it resizes, the window keeps its size.
    EXPECT_EQ(clientOf(editorGetHwnd(withHost.handle)).cx, 1080);

    TestEditor bare(EditorHostCallbacks{}, 1.0f, 1.0f);
    ASSERT_TRUE(editorAttach(bare.handle, parent));
    // With no requestResize callback there is nobody to ask, so the window has to take its new
    // size within this call.
    applyZoom(bare.editor(), 0.75f);
    const SIZE client = clientOf(editorGetHwnd(bare.handle));
    EXPECT_EQ(client.cx, 810);
    EXPECT_EQ(client.cy, 540);
    // Zooming obeys the same upper limit as creation: 9.0 becomes 2.0, and the width 2160.
    applyZoom(bare.editor(), 9.0f);
    EXPECT_FLOAT_EQ(editorGetZoom(bare.handle), 2.0f);
    EXPECT_EQ(clientOf(editorGetHwnd(bare.handle)).cx, 2160);
}

TEST_F(EditorWindowTest, EmptyCallbacksStillOpenPaintAndRepaintOnTheTimer) {
    // Declared before the editor because the callback writes to it for as long as the editor can
    // paint.
    int32_t telemetryReads = 0;
    EditorHostCallbacks cb;
    cb.readTelemetry = [&telemetryReads](dsp::MetalVisualTelemetry&) { ++telemetryReads; };
    TestEditor t(cb, 1.0f, 1.0f);
    ASSERT_TRUE(editorAttach(t.handle, parent));
    // Nothing but the window's own timer asks for these paints.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (telemetryReads < 3 && std::chrono::steady_clock::now() < until) {
        // Sleeps until a message arrives, but at most 10 ms, so the deadline is checked even when
        // the queue stays empty. The 20 seconds are only an upper bound; the third read ends the
        // loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        test::pumpMessages(1);
    }
    // The 16 ms timer keeps painting, and each paint starts by reading telemetry.
    EXPECT_GE(telemetryReads, 3);
    EXPECT_TRUE(hasDeviceResources(t.editor()));

    TestEditor empty(EditorHostCallbacks{}, 1.0f, 1.0f);
    ASSERT_TRUE(editorAttach(empty.handle, parent));
    paintNow(editorGetHwnd(empty.handle));
    EXPECT_TRUE(hasDeviceResources(empty.editor()));
}

TEST_F(EditorWindowTest, AttachingElsewhereClosesTheOldWindowAndDetachTwiceIsHarmless) {
    TestEditor t;
    ASSERT_TRUE(editorAttach(t.handle, parent));
    const HWND first = editorGetHwnd(t.handle);
    // Painting first creates the device resources, so closing the window has something to release.
    paintNow(first);
    ASSERT_TRUE(hasDeviceResources(t.editor()));
    HWND other = test::createParentWindow();
    ASSERT_TRUE(editorAttach(t.handle, other));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(GetParent(editorGetHwnd(t.handle)), other);

    editorDetach(t.handle);
    EXPECT_EQ(editorGetHwnd(t.handle), nullptr);
    EXPECT_TRUE(hasNoDeviceResources(t.editor()));
    editorDetach(t.handle);
    // Detached, the editor may be attached again and paints as before.
    ASSERT_TRUE(editorAttach(t.handle, parent));
    paintNow(editorGetHwnd(t.handle));
    EXPECT_TRUE(hasDeviceResources(t.editor()));
    DestroyWindow(other);
}

TEST_F(EditorWindowTest, DestroyReleasesEveryReferenceToTheDirect2DFactory) {
    // Allocated on the heap so that it can be deleted before the factory's reference count is
    // read.
    auto* t = new TestEditor;
    ASSERT_TRUE(editorAttach(t->handle, parent));
    paintNow(editorGetHwnd(t->handle));
    ASSERT_TRUE(hasDeviceResources(t->editor()));
    // The raw pointer holds no reference of its own. AddRef keeps the factory alive past the
    // delete, and Release then returns how many references are left, so anything above 0 means one
    // was not let go.
    ID2D1Factory* factory = t->editor().d2dFactory.get();
    factory->AddRef();
    delete t; // destroys the editor, then the instance
    // Ours is the last reference: the target, the bitmaps and the editor let go.
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(EditorWindowTest, ParentDestroyedFirstLeavesNoDeadHandleBehind) {
    TestEditor t;
    ASSERT_TRUE(editorAttach(t.handle, parent));
    const HWND window = editorGetHwnd(t.handle);
    paintNow(window);
    ASSERT_TRUE(hasDeviceResources(t.editor()));
    ID2D1Factory* factory = t.editor().d2dFactory.get();

    // Windows destroys child windows along with their parent. The editor's window disappears
    // without a call to editorDetach, and the handle and the device resources have to be cleared
    // all the same.
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(editorGetHwnd(t.handle), nullptr);
    EXPECT_TRUE(hasNoDeviceResources(t.editor()));
    EditorRenderMetrics metrics;
    EXPECT_FALSE(editorGetRenderMetrics(t.handle, metrics));
    // Sizing and repainting still only change the stored size.
    editorSetSize(t.handle, 2160, 1440);
    editorInvalidate(t.handle);
    EXPECT_FLOAT_EQ(editorGetZoom(t.handle), 2.0f);

    // A window made afterwards (which may get the old handle value) is left alone.
    HWND stranger = test::createParentWindow();
    editorDetach(t.handle);
    // This thread waits in join and pumps nothing, so a detach with no window left has to finish
    // without any help from it.
    std::thread([&] { editorDetach(t.handle); }).join();
    EXPECT_TRUE(IsWindow(stranger));
    // The factory outlives the window and is let go only with the editor, so this reference has to
    // be taken before editorDestroy.
    factory->AddRef();
    editorDestroy(t.handle);
    t.handle = nullptr;
    EXPECT_TRUE(IsWindow(stranger));
    EXPECT_EQ(factory->Release(), 0u);
    DestroyWindow(stranger);
}

TEST_F(EditorWindowTest, DetachFromAnotherThreadClosesTheWindowOnItsOwnThread) {
    TestEditor t;
    ASSERT_TRUE(editorAttach(t.handle, parent));
    const HWND window = editorGetHwnd(t.handle);
    paintNow(window);
    // A browser edit box, as the preset browser makes one.
    HWND search = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, window,
                                  reinterpret_cast<HMENU>(2001), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(search, nullptr);
    // Stored in the editor as well, so the test can see that the member is cleared and not just
    // that the child window is gone.
    t.editor().searchEdit = search;

    std::atomic<bool> done{false};
    // Windows lets only the thread that created a window destroy it, so a detach on the host
    // thread has to hand the close over to this one and wait.
    std::thread host([&] {
        editorDetach(t.handle);
        done = true;
    });
    // The UI thread keeps its message loop running; the close arrives as a sent message.
    while (!done) {
        // QS_ALLINPUT includes sent messages, so the close wakes this wait. The 10 ms limit lets
        // the loop notice done when no further message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        test::pumpMessages();
    }
    host.join();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(search)); // gone with its parent, on the window's thread
    EXPECT_EQ(t.editor().searchEdit, nullptr);
    EXPECT_EQ(editorGetHwnd(t.handle), nullptr);
    EXPECT_TRUE(hasNoDeviceResources(t.editor()));
}

TEST_F(EditorWindowTest, DetachFromAnotherThreadGivesUpOnAHungWindowThread) {
    TestEditor t;
    ASSERT_TRUE(editorAttach(t.handle, parent));
    const HWND window = editorGetHwnd(t.handle);
    std::atomic<bool> done{false};
    std::thread host([&] {
        editorDetach(t.handle);
        done = true;
    });
    // This thread does not pump: the close cannot be delivered until it does.
    for (int i = 0; i < 300 && !done; ++i) Sleep(10);
    // An ASSERT would return from the test here, and destroying a std::thread that has not been
    // joined ends the process.
    EXPECT_TRUE(done);
    host.join();
    EXPECT_EQ(editorGetHwnd(t.handle), nullptr);
    EXPECT_TRUE(hasNoDeviceResources(t.editor()));
    // The window no longer reaches the editor: destroying it now touches nothing freed.
    editorDestroy(t.handle);
    t.handle = nullptr;
    // Delivers whatever was still waiting for this thread. The window may or may not survive that,
    // so both outcomes are accepted.
    test::pumpMessages();
    if (IsWindow(window)) DestroyWindow(window);
}

TEST_F(EditorWindowTest, DestroyFromAnotherThreadWhileTheWindowThreadRuns) {
    auto* t = new TestEditor;
    ASSERT_TRUE(editorAttach(t->handle, parent));
    const HWND window = editorGetHwnd(t->handle);
    paintNow(window);
    ID2D1Factory* factory = t->editor().d2dFactory.get();
    // Taken before the host thread starts, because afterwards the editor that owns the factory may
    // go at any moment.
    factory->AddRef();
    std::atomic<bool> done{false};
    std::thread host([&] {
        editorDestroy(t->handle);
        t->handle = nullptr;
        done = true;
    });
    while (!done) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        test::pumpMessages();
    }
    host.join();
    // Only after the join: the host thread writes to t->handle, and has set it to null by now, so
    // the editor is not destroyed twice.
    delete t;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(factory->Release(), 0u);
    // The parent outlives the editor and keeps working.
    test::pumpMessages();
    EXPECT_TRUE(IsWindow(parent));
}

TEST_F(EditorWindowTest, LostDeviceGivesOneEmptyFrameThenACompleteOne) {
    TestEditor t;
    ASSERT_TRUE(editorAttach(t.handle, parent));
    const HWND window = editorGetHwnd(t.handle);
    paintNow(window);
    ASSERT_TRUE(hasDeviceResources(t.editor()));
    {
        // The lock is held only around onEndDraw. It has to be released before paintNow, which
        // runs the paint on this same thread.
        std::lock_guard<std::mutex> lock(t.editor().mutex);
        onEndDraw(t.editor(), D2DERR_RECREATE_TARGET);
    }
    EXPECT_TRUE(hasNoDeviceResources(t.editor()));
    paintNow(window);
    EXPECT_TRUE(hasDeviceResources(t.editor()));
    {
        // The counterpart: a successful end of drawing must keep the resources that the repaint
        // has just made.
        std::lock_guard<std::mutex> lock(t.editor().mutex);
        onEndDraw(t.editor(), S_OK);
    }
    EXPECT_TRUE(hasDeviceResources(t.editor()));
}

TEST_F(EditorWindowTest, SizeChangeResizesTheRenderTargetInPlace) {
    // The window target (Windows) and the target bound to the paint message's
    // device context (Wine) both follow the client size without being remade.
    for (const bool throughDc : {false, true}) {
        SCOPED_TRACE(throughDc ? "device-context target" : "window target");
        TestEditor t;
        // Chosen before the first paint, which is when the render target is made.
        t.editor().paintsThroughDc = throughDc;
        ASSERT_TRUE(editorAttach(t.handle, parent));
        const HWND window = editorGetHwnd(t.handle);
        paintNow(window);
        // Kept to compare identity: the same pointer after the size change means the target was
        // resized rather than replaced.
        ID2D1RenderTarget* before = editorTarget(t.editor());
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(throughDc, static_cast<bool>(t.editor().dcRenderTarget));
        // SWP_NOMOVE and SWP_NOZORDER make the call ignore the position and the insert-after
        // window, so only the size changes.
        SetWindowPos(window, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (!throughDc) {
            EXPECT_EQ(before->GetPixelSize().width, 1500u); // by the size message, before any paint
        }
        paintNow(window);
        ASSERT_EQ(editorTarget(t.editor()), before); // resized, not recreated
        const D2D1_SIZE_U size = before->GetPixelSize();
        EXPECT_EQ(size.width, 1500u);
        EXPECT_EQ(size.height, 1000u);
        EditorRenderMetrics metrics;
        ASSERT_TRUE(editorGetRenderMetrics(t.handle, metrics));
        EXPECT_EQ(metrics.targetWidth, 1500);
        EXPECT_EQ(metrics.targetHeight, 1000);
        EXPECT_FLOAT_EQ(layoutScaleX(t.editor()), 1500.0f / 1080.0f);
        EXPECT_FLOAT_EQ(layoutScaleY(t.editor()), 1000.0f / 720.0f);
    }
}

TEST_F(EditorWindowTest, WindowDpiScaleReadsThePrefixDpi) {
    // A display at 96 DPI gives 96 / 96 = 1.0, and a null window falls back to the same value.
    EXPECT_FLOAT_EQ(getWindowDpiScale(parent), 1.0f);
    EXPECT_FLOAT_EQ(getWindowDpiScale(nullptr), 1.0f);
}

} // namespace
} // namespace tarvinole::ui
