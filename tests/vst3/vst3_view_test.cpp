// The editor view as a host opens it: attached, sized, scaled, removed and
// released.

#include "tests/vst3/vst3_view_fixture.h"

#include <cmath>

namespace tarvinole::plugin::vst3::test {
namespace {

TEST_F(ViewTest, CreateViewAnswersTheEditorNameWithAViewSizedByTheStoredZoom)
{
    struct Case {
        float zoom;
        const char* name;
        bool created;
        int32 width;
        int32 height;
    };
    // A null name is accepted like "editor", but the match is case-sensitive and an empty name is
    // refused. Sizes are 1080 x 720 times the stored zoom.
    const Case cases[] = {
        {1.5f, "editor", true, 1620, 1080},
        {1.0f, nullptr, true, 1080, 720},
        {1.25f, "editor", true, 1350, 900},
        {1.0f, "Editor", false, 0, 0},
        {1.0f, "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        setStoredZoom(c.zoom);
        // Kept in a local rather than in `view`, since each round releases its own. None of these
        // views is attached, so the size must come from the stored zoom alone.
        IPlugView* created = controller->createView(c.name);
        ASSERT_EQ(created != nullptr, c.created);
        if (created == nullptr)
            continue;
        ViewRect r{};
        ASSERT_EQ(created->getSize(&r), kResultOk);
        expectSize(r, c.width, c.height);
        EXPECT_EQ(created->getSize(nullptr), kInvalidArgument);
        EXPECT_EQ(created->release(), 0u);
    }
}

TEST_F(ViewTest, FacesPlatformTypesAndTheHostKeysAndWheel)
{
    openView();
    for (const Uid* iid : {&FUnknown::iid, &IPlugView::iid, &IPlugViewContentScaleSupport::iid}) {
        void* face = nullptr;
        ASSERT_EQ(view->queryInterface(iid->data(), &face), kResultOk);
        // Each successful query adds a reference. Without this release, the view's final count in
        // TearDown would not reach 0.
        static_cast<FUnknown*>(face)->release();
    }
    // Starts as a non-null value, so the check below proves that a failed query clears the pointer
    // instead of leaving it alone.
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(view->queryInterface(IPlugFrame::iid.data(), &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(view->queryInterface(IPlugView::iid.data(), nullptr), kInvalidArgument);

    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
    // The type is compared case-sensitively, so "hwnd" is refused although "HWND" is supported.
    for (const char* type : {"NSView", "X11EmbedWindowID", "hwnd", ""})
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse) << type;
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    // kResultFalse tells the host that the view did not use the key or wheel event, so the host
    // can handle it itself.
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultTrue);
    EXPECT_EQ(view->onFocus(1), kResultOk);
}

TEST_F(ViewTest, AttachedRefusesOtherPlatformsAndMissingParentsWithoutAnEditor)
{
    openView();
    EditorHostWindow host(1080, 720);
    struct Case {
        void* parent;
        const char* type;
    };
    // Each case breaks one argument and leaves the other valid. The same view serves all four, so
    // a refusal must leave it unattached with no child window behind.
    const Case cases[] = {{host.hwnd(), "NSView"}, {host.hwnd(), nullptr}, {nullptr, "HWND"}, {host.hwnd(), "hwnd"}};
    for (const Case& c : cases) {
        EXPECT_EQ(view->attached(c.parent, c.type), kInvalidArgument);
        EXPECT_EQ(host.editorWindow(kEditorClass), nullptr);
    }
}

TEST_F(ViewTest, AnEditorWindowThatCannotBeCreatedIsReportedAndTheNextAttachWorks)
{
    openView();
    // The parent is non-null and the type is right, so this gets past the argument check; the
    // failure to create the window is told apart as kResultFalse.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(0x7FFF0)), kPlatformTypeHWND),
              kResultFalse);
    EditorHostWindow host(1080, 720);
    attachInto(host);
    // Compared with the view's reported size instead of fixed numbers, so the test holds at
    // whatever scale the monitor has.
    expectWindowSize(host.editorWindow(kEditorClass), size().right, size().bottom);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(ViewTest, AttachShowsTheEditorInTheHostWindowAndRemoveAndReattachFollowTheZoom)
{
    openView();
    EditorHostWindow host(1080, 720);
    // No content scale is announced in this test, so the expected sizes follow the monitor: at 1.5
    // the editor is 1620 x 1080.
    const float monitorScale = windowDpiScale(host.hwnd());
    attachInto(host);
    const HWND editor = host.editorWindow(kEditorClass);
    expectWindowSize(editor, scaled(1080, monitorScale), scaled(720, monitorScale));
    expectSize(size(), scaled(1080, monitorScale), scaled(720, monitorScale));
    // A monitor the host did not announce gets one request for the scaled size.
    EXPECT_EQ(frame.requests.size(), monitorScale > 1.01f ? 1u : 0u);
    EXPECT_TRUE(IsWindowVisible(editor));
    EXPECT_EQ(GetParent(editor), host.hwnd());

    EXPECT_EQ(view->removed(), kResultOk);
    EditorHostWindow::pump();
    EXPECT_EQ(host.editorWindow(kEditorClass), nullptr);

    // Changed while detached: the same view must pick up the new zoom on its next attach, giving
    // 1080 * 1.25 = 1350 before the monitor scale.
    setStoredZoom(1.25f);
    ASSERT_EQ(view->attached(host.hwnd(), kPlatformTypeHWND), kResultOk);
    expectWindowSize(host.editorWindow(kEditorClass), scaled(1350, monitorScale), scaled(900, monitorScale));
    expectSize(size(), scaled(1350, monitorScale), scaled(900, monitorScale));

    // Attaching again without a removal replaces the editor.
    ASSERT_EQ(view->attached(host.hwnd(), kPlatformTypeHWND), kResultOk);
    int editors = 0;
    // FindWindowExW continues after the given child, so the loop walks through all the host's
    // children of this class until none is left.
    for (HWND w = host.editorWindow(kEditorClass); w != nullptr; w = FindWindowExW(host.hwnd(), w, kEditorClass, nullptr))
        ++editors;
    EXPECT_EQ(editors, 1);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(ViewTest, ContentScaleFromTheHostSizesTheViewAndTheEditor)
{
    struct Case {
        float factor;
        int32 width;
        int32 height;
    };
    // The factors show the accepted range: 6.0 is held to 4, as 4320 / 1080, and 0.1 is raised to
    // 0.5, as 540 / 1080. NaN leaves the size at a scale of 1.
    const Case cases[] = {{2.0f, 2160, 1440}, {std::nanf(""), 1080, 720}, {6.0f, 4320, 2880}, {0.1f, 540, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        openView();
        frame.requests.clear();
        // Before attaching there is nothing on screen to resize: the host reads the size.
        ASSERT_EQ(view->setFrame(nullptr), kResultOk);
        ASSERT_EQ(scaleFace()->setContentScaleFactor(c.factor), kResultOk);
        expectSize(size(), c.width, c.height);
        // The frame returns before attaching, so a needless size request would be logged and
        // caught below.
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        // Only this round opens a window; the others check the size the view reports.
        if (c.factor == 2.0f) {
            EditorHostWindow host(c.width, c.height);
            attachInto(host);
            expectWindowSize(host.editorWindow(kEditorClass), c.width, c.height);
            EXPECT_TRUE(frame.requests.empty()) << "the host chose the scale";
            EXPECT_EQ(view->removed(), kResultOk);
        }
        EXPECT_EQ(view->release(), 0u);
        view = nullptr;
    }
}

TEST_F(ViewTest, ContentScaleWhileAttachedAsksTheHostOnce)
{
    openView();
    EditorHostWindow host(1080, 720);
    attachInto(host);
    // On a scaled monitor attaching may already have made a request, which must not count here.
    frame.requests.clear();
    ASSERT_EQ(scaleFace()->setContentScaleFactor(1.5f), kResultOk);
    // The frame answers with onSize from within the request, so a view that asked again from there
    // would log a second entry.
    ASSERT_EQ(frame.requests.size(), 1u) << "an answer through onSize must not ask again";
    expectSize(frame.requests[0], 1620, 1080);
    expectSize(size(), 1620, 1080);
    EditorHostWindow::pump();
    expectWindowSize(host.editorWindow(kEditorClass), 1620, 1080);
    // The content scale and the user's zoom are separate factors; a change of scale must not reach
    // the saved state.
    EXPECT_NEAR(storedZoom(), 1.0f, 1e-6f);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(ViewTest, HostSizesKeepTheEditorShapeWithinTheZoomRange)
{
    openView();
    // The wish is 2000 x 500. The expected size fits the mean of both ratios: (2000 / 1080 + 500 /
    // 720) / 2 is about 1.273, which gives 1375 x 917. The left and top edges stay put.
    ViewRect wanted{10, 20, 2010, 520};
    ASSERT_EQ(view->checkSizeConstraint(&wanted), kResultOk);
    EXPECT_EQ(wanted.left, 10);
    EXPECT_EQ(wanted.top, 20);
    EXPECT_EQ(wanted.right - wanted.left, 1375);
    EXPECT_EQ(wanted.bottom - wanted.top, 917);
    // Checking a size only adjusts the rectangle passed in; the view itself keeps its size.
    expectSize(size(), 1080, 720);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);

    EditorHostWindow host(1080, 720);
    attachInto(host);
    const float monitorScale = windowDpiScale(host.hwnd());
    // The same mean applies to an actual resize: (1500 / 1080 + 720 / 720) / 2 is about 1.194, so
    // 1290 x 860 before the monitor scale.
    ViewRect hostSize{0, 0, scaled(1500, monitorScale), scaled(720, monitorScale)};
    ASSERT_EQ(view->onSize(&hostSize), kResultOk);
    EditorHostWindow::pump();
    expectSize(size(), scaled(1290, monitorScale), scaled(860, monitorScale));
    expectWindowSize(host.editorWindow(kEditorClass), scaled(1290, monitorScale), scaled(860, monitorScale));
    EXPECT_NEAR(storedZoom(), 1.194f, 0.002f) << "the zoom the host's size gives is saved";
    EXPECT_EQ(view->removed(), kResultOk);
}

// A host that refuses a new size leaves the view where it was; the editor
// fits back into it, so the saved zoom is the one on screen.
TEST_F(ViewTest, ARefusedContentScaleKeepsTheSizeAndSavesTheZoomOnScreen)
{
    setStoredZoom(1.5f);
    openView();
    EditorHostWindow host(1620, 1080);
    // Announced before attaching, so the window opens at 1080 * 1.5 = 1620 wide on any monitor.
    ASSERT_EQ(scaleFace()->setContentScaleFactor(1.0f), kResultOk);
    attachInto(host);
    // Refusal starts only after attaching, so the view already has a granted size to fall back on.
    frame.answer = PlugFrame::Answer::Refuse;
    frame.requests.clear();
    ASSERT_EQ(scaleFace()->setContentScaleFactor(1.25f), kResultOk);
    ASSERT_EQ(frame.requests.size(), 1u);
    // Zoom 1.5 times scale 1.25 is 1.875, and 1080 * 1.875 = 2025. The scale call succeeds even
    // though the host turns this size down.
    expectSize(frame.requests[0], 2025, 1350);
    expectSize(size(), 1620, 1080);
    EditorHostWindow::pump();
    expectWindowSize(host.editorWindow(kEditorClass), 1620, 1080);
    // The new scale stays in force while the size does not, so the zoom makes up the difference:
    // 1620 / (1080 * 1.25) = 1.2.
    EXPECT_NEAR(storedZoom(), 1.2f, 1e-5f);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(ViewTest, AHostThatDestroysItsWindowFirstCanStillRemoveAndReleaseTheView)
{
    openView();
    {
        EditorHostWindow host(1080, 720);
        attachInto(host);
        ASSERT_NE(host.editorWindow(kEditorClass), nullptr);
        // Destroying the host window takes its child editor with it, so removed() below runs when
        // the editor's window no longer exists.
        host.destroy();
    }
    EXPECT_EQ(view->removed(), kResultOk);
    EditorHostWindow other(1080, 720);
    // Attaching again shows that the view is still usable, and replaces the destroyed window's
    // handle held by the frame.
    attachInto(other);
    ASSERT_NE(other.editorWindow(kEditorClass), nullptr);
    // The last release also closes an editor the host never removed.
    EXPECT_EQ(view->release(), 0u);
    // The release above was the last one, so TearDown must not touch the pointer again.
    view = nullptr;
    EditorHostWindow::pump();
    EXPECT_EQ(other.editorWindow(kEditorClass), nullptr);
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
