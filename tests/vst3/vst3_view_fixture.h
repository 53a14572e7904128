/*
 * Lets tests drive the plug-in's editor view through its host interfaces and inspect the real
 * window it creates. A test usually stores a zoom, opens the view, attaches it to a host window,
 * and then compares the view's size, the window's size and the frame's requests. The zoom travels
 * as a state blob, written and read by a plug-in instance in this program, so the helpers need no
 * private access to the library. `view` owns one reference, which the test or TearDown gives back.
 * A fatal assertion inside a helper leaves only that helper, and the test itself goes on.
 */
#pragma once

// A plug-in with its editor view, opened the way a host opens it: in a real
// top-level window, with the host's frame, content scale and component handler.

#include "plugin/plugin_instance.h"
#include "plugin/state_blob.h"
#include "tests/vst3/editor_host_window.h"
#include "tests/vst3/vst3_plugin_fixture.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tarvinole::plugin::vst3::test {

using tarvinole::test::EditorHostWindow;

inline const wchar_t* const kEditorClass = L"KestrivauneD2DEditorWnd_VST3PRO";

// The host window's monitor scale; a high-DPI run must really be one.
inline float windowDpiScale(HWND window)
{
    const float scale = tarvinole::test::monitorScale(window);
    const float expected = tarvinole::test::expectedMonitorScale();
    // An expected scale of 0 means that none was demanded, so any monitor passes.
    EXPECT_TRUE(expected == 0.0f || scale == expected) << "the monitor reads " << scale << ", not " << expected;
    return scale;
}

// Halves round away from zero: 1290 at a scale of 1.25 is 1612.5 and becomes 1613.
inline int32 scaled(float design, float scale) { return static_cast<int32>(std::lround(design * scale)); }

class ViewTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    }

    void TearDown() override
    {
        // Tests that release the view themselves must set it to null, or it would be released
        // twice. This happens before the base teardown, while the plug-in is still there.
        if (view != nullptr) {
            EXPECT_EQ(view->release(), 0u) << "the view's references are unbalanced";
        }
        view = nullptr;
        EXPECT_EQ(frame.refs.load(), 1) << "the frame must not be counted";
        PluginTest::TearDown();
    }

    // The stored editor zoom, carried by the host state.
    void setStoredZoom(float zoom)
    {
        // The blob holds a complete state, so storing a zoom also resets the parameters to those
        // of this new instance.
        auto instance = std::make_unique<TarvinolePluginInstance>();
        instance->setUiScale(zoom);
        MemoryStream stream;
        // writeStateBlob fills raw memory, so the buffer must have its full size beforehand. The
        // position stays 0, ready for setState.
        stream.bytes.resize(kStateBlobSize);
        writeStateBlob(*instance, stream.bytes.data());
        ASSERT_EQ(component->setState(&stream), kResultOk);
    }

    float storedZoom()
    {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        auto instance = std::make_unique<TarvinolePluginInstance>();
        EXPECT_TRUE(instance->setState(stream.bytes.data(), stream.bytes.size()));
        return instance->getUiScale();
    }

    void openView()
    {
        // Overwrites the pointer without releasing it, so an earlier view must be released first.
        // The frame is set before attaching because attaching may already ask for a size.
        view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
    }

    ViewRect size()
    {
        ViewRect rect{};
        EXPECT_EQ(view->getSize(&rect), kResultOk);
        return rect;
    }

    IPlugViewContentScaleSupport* scaleFace()
    {
        void* face = nullptr;
        EXPECT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.data(), &face), kResultOk);
        auto* support = static_cast<IPlugViewContentScaleSupport*>(face);
        // The reference is returned at once; the pointer stays usable because `view` keeps the
        // object alive. It must not be used after the view's release.
        support->release();
        return support;
    }

    // The view attached in a host window of the view's size.
    void attachInto(EditorHostWindow& host)
    {
        const ViewRect r = size();
        host.setClientSize(r.right, r.bottom);
        // Must be set before attached(), which can call resizeView and so needs the window to
        // resize.
        frame.hostWindow = host.hwnd();
        ASSERT_EQ(view->attached(host.hwnd(), kPlatformTypeHWND), kResultOk);
        EditorHostWindow::pump();
    }

    std::vector<ComponentHandler::Call> takeCalls()
    {
        std::vector<ComponentHandler::Call> calls;
        // Swapping empties the log, so calling this just before a gesture discards what opening
        // the editor recorded.
        calls.swap(handler.calls);
        return calls;
    }

    IPlugView* view = nullptr;
    PlugFrame frame;
};

inline void expectSize(const ViewRect& r, int32 width, int32 height)
{
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, width);
    EXPECT_EQ(r.bottom, height);
}

inline void expectWindowSize(HWND window, int32 width, int32 height)
{
    ASSERT_NE(window, nullptr) << "no editor window";
    const SIZE s = tarvinole::test::clientSize(window);
    EXPECT_EQ(s.cx, width);
    EXPECT_EQ(s.cy, height);
}

} // namespace tarvinole::plugin::vst3::test
