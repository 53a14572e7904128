/*
 * Builds a live editor window for a test, lets the test act on it with Win32 messages, and keeps a
 * record of the calls it makes to its host. A test gives positions in design units; the helpers
 * turn them into client pixels at the current scale and send the message synchronously, so the
 * results can be read on the next line. Parameter edits go to the log and then to the real plugin
 * instance, while tank calls and change notices stop at the log. The editor must be destroyed
 * before the instance and the log, because its callbacks refer to both.
 */
#pragma once

// An attached editor over an instance in a temporary settings folder, driven
// by window messages in design units, with the host calls it made recorded.

#include "editor_render_support.h"

#include "tests/ui/model/test_preset_browser_support.h"
#include "ui/editor_host_callbacks.h"
#include "ui/editor_layout.h"
#include "ui/win/d2d_editor_wnd.h"
#include "ui/win/editor_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace tarvinole::ui::test {

// What the editor asked of its host, in order.
struct HostLog {
    // Strikes and drags share one list so that their relative order survives. A strike is stored
    // with down true, a drag with strength 0.0.
    struct TankCall {
        char kind; // 's' strike, 'a' drag A, 'b' drag B
        bool down;
        double x, y, strength;
    };
    std::vector<std::string> edits; // "begin 11", "set 11", "end 11"
    std::vector<TankCall> tank;
    int32_t crashes = 0;
    int32_t allParamsChanged = 0;
    int32_t languageChanges = 0;

    // Counts exact matches: after "begin 11", "set 11", "set 11", "end 11", asking for "set 11"
    // gives 2.
    int32_t count(const std::string& edit) const
    {
        int32_t n = 0;
        for (const std::string& e : edits)
            n += e == edit ? 1 : 0;
        return n;
    }
};

// The default callbacks, each also writing to the log.
inline EditorHostCallbacks recordingCallbacks(plugin::TarvinolePluginInstance& instance, HostLog& log)
{
    // The lambdas copy base, so the defaults live on after this function returns. The log is
    // captured by reference and must outlive the callbacks.
    EditorHostCallbacks base = makeDefaultCallbacks(instance);
    EditorHostCallbacks c = base;
    // Logged before forwarding, so the entry is in place before anything the default callback sets
    // off.
    c.beginParamEdit = [base, &log](uint32_t id) {
        log.edits.push_back("begin " + std::to_string(id));
        base.beginParamEdit(id);
    };
    c.setParam = [base, &log](uint32_t id, double v) {
        log.edits.push_back("set " + std::to_string(id));
        base.setParam(id, v);
    };
    c.endParamEdit = [base, &log](uint32_t id) {
        log.edits.push_back("end " + std::to_string(id));
        base.endParamEdit(id);
    };
    // From here on the default callbacks are replaced, not wrapped: a test sees the request, but
    // the default action does not run.
    c.strikeTank = [&log](double x, double y, double s) { log.tank.push_back({'s', true, x, y, s}); };
    c.dragTankA = [&log](bool down, double x, double y) { log.tank.push_back({'a', down, x, y, 0.0}); };
    c.dragTankB = [&log](bool down, double x, double y) { log.tank.push_back({'b', down, x, y, 0.0}); };
    c.crashTank = [&log] { ++log.crashes; };
    c.allParamsChanged = [&log] { ++log.allParamsChanged; };
    c.languageChanged = [&log] { ++log.languageChanges; };
    return c;
}

class EditorInputFixture : public ::testing::Test {
protected:
    void SetUp() override { attach(1.0f); }
    void TearDown() override
    {
        // The editor goes before the parent window that holds it. The null handle then tells
        // attach that nothing is left to tear down.
        editorDestroy(handle);
        handle = nullptr;
        if (parent != nullptr && IsWindow(parent))
            DestroyWindow(parent);
        pumpMessages();
    }

    // A fresh editor at a zoom, in a fresh parent.
    void attach(float zoom)
    {
        // TearDown is virtual, so a derived fixture's clean-up runs here as well. The instance and
        // the log carry over to the new editor.
        if (handle != nullptr)
            TearDown();
        parent = createParentWindow();
        ASSERT_NE(parent, nullptr);
        handle = editorCreate(recordingCallbacks(*instance, log), zoom, 1.0f);
        ASSERT_TRUE(editorAttach(handle, parent));
        window = editorGetHwnd(handle);
        ASSERT_NE(window, nullptr);
    }

    D2DEditorWnd& editor() const { return *handle->editor; }
    float scaleX() const { return layoutScaleX(editor()); }
    float scaleY() const { return layoutScaleY(editor()); }

    LPARAM clientAt(float x, float y) const
    {
        // Scaled, then rounded to the nearest pixel: at a scale of 1.25, design x 836 becomes
        // client x 1045. The scale is read afresh, so the same design point still works after a
        // zoom.
        const int cx = static_cast<int>(std::lround(x * scaleX()));
        const int cy = static_cast<int>(std::lround(y * scaleY()));
        return MAKELPARAM(cx, cy);
    }

    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return SendMessageW(window, message, wParam, lParam);
    }
    void leftDown(float x, float y, WPARAM keys = 0) const { send(WM_LBUTTONDOWN, MK_LBUTTON | keys, clientAt(x, y)); }
    void leftUp(float x, float y) const { send(WM_LBUTTONUP, 0, clientAt(x, y)); }
    void rightDown(float x, float y, WPARAM keys = 0) const { send(WM_RBUTTONDOWN, MK_RBUTTON | keys, clientAt(x, y)); }
    void rightUp(float x, float y) const { send(WM_RBUTTONUP, 0, clientAt(x, y)); }
    void click(float x, float y, WPARAM keys = 0) const
    {
        leftDown(x, y, keys);
        leftUp(x, y);
    }
    // A fast second click as the system delivers it.
    void doubleClick(float x, float y) const
    {
        // The second press arrives as WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN, giving
        // down, up, double-click, up.
        click(x, y);
        send(WM_LBUTTONDBLCLK, MK_LBUTTON, clientAt(x, y));
        leftUp(x, y);
    }
    // Takes raw client pixels, for drags that change the scale while they run.
    void moveClient(int x, int y, WPARAM keys = 0) const { send(WM_MOUSEMOVE, keys, MAKELPARAM(x, y)); }
    void move(float x, float y, WPARAM keys = 0) const { send(WM_MOUSEMOVE, keys, clientAt(x, y)); }
    // The wheel reports screen coordinates.
    LRESULT wheel(float x, float y, int delta, WPARAM keys = 0) const
    {
        POINT p{static_cast<LONG>(std::lround(x * scaleX())), static_cast<LONG>(std::lround(y * scaleY()))};
        ClientToScreen(window, &p);
        // The signed delta is packed into the high word: -120 travels as 0xFF88 and reads back as
        // -120 through a SHORT.
        return send(WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<SHORT>(delta))),
                    MAKELPARAM(p.x, p.y));
    }
    void key(WPARAM vk) const { send(WM_KEYDOWN, vk, 0); }

    double normalized(uint32_t id) const
    {
        return plugin::paramToNormalized(static_cast<int32_t>(id), instance->param(id));
    }

    testing::ScopedSettingsFolder folder; // before the instance, which reads its favourites there
    std::unique_ptr<plugin::TarvinolePluginInstance> instance = std::make_unique<plugin::TarvinolePluginInstance>();
    HostLog log;
    HWND parent = nullptr;
    EditorHandle* handle = nullptr;
    HWND window = nullptr;
};

} // namespace tarvinole::ui::test
