// The editor window's input messages: one handler a message, presses tested
// in the editor's order (value box, focus, menus, browser, then the elements
// under the point). UI thread only.

#include "ui/win/editor_input.h"

#include "ui/editor_gestures.h"
#include "ui/editor_hit_test.h"

#include <windowsx.h>

namespace tarvinole::ui {

namespace {

// The macros keep the sign, which matters during a captured drag outside the window: a low word of
// 0xFFFB is -5, not 65531.
POINT clientPointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// Takes the low word only, so it also works for wheel messages, whose high word carries the wheel
// delta.
bool shiftIn(WPARAM wParam) { return (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0; }

// False when the press met nothing of the editor's.
bool pressEditor(D2DEditorWnd& editor, HWND window, WPARAM wParam, LPARAM lParam, bool rightButton)
{
    // Done before any hit test, so the value box is dealt with wherever the press lands, even when
    // it then meets nothing. Taking the focus brings later key messages to this window.
    closeValueEntry(editor);
    SetFocus(window);
    const POINT client = clientPointOf(lParam);
    const DesignPoint point = designPointOfClient(editor, client.x, client.y);
    // An open menu gets the press wherever it falls, then an open browser; the elements beneath
    // them see nothing of it.
    if (anyMenuOpen(editor)) {
        pressOpenMenu(editor, point);
    } else if (editor.browser.open) {
        pressPresetBrowser(editor, point);
    } else {
        const EditorHit hit = hitTestEditorPress(point.x, point.y, rightButton);
        switch (hit.kind) {
        case EditorHitKind::ResizeGrip: pressGrip(editor, window, client); break;
        case EditorHitKind::TopStrip: pressTopStrip(editor, hit.index, rightButton, shiftIn(wParam)); break;
        case EditorHitKind::TankPad: pressPad(editor, window, point, rightButton); break;
        case EditorHitKind::KnobValueBox:
        case EditorHitKind::Knob: pressKnob(editor, window, hit.index, rightButton, shiftIn(wParam), point, client.y); break;
        // Leaves before the repaint below, and the message counts as unhandled.
        case EditorHitKind::None: return false;
        // Every kind without a case of its own is treated as a switch row, so a new EditorHitKind
        // that is something else needs its own case here.
        default: pressSwitchRow(editor, static_cast<int32_t>(hit.kind), hit.index); break;
        }
    }
    invalidateEditor(editor);
    return true;
}

void trackHover(D2DEditorWnd& editor, HWND window, DesignPoint point)
{
    editor.hover.x = point.x;
    editor.hover.y = point.y;
    editor.hover.inside = point.x >= 0.0f && point.x <= kDesignWidth && point.y >= 0.0f && point.y <= kDesignHeight;
    // Windows sends one WM_MOUSELEAVE per request, so tracking is asked for again after each
    // leave. If the request fails the flag stays false and the next move retries.
    if (!editor.hover.leaveTracking) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = window;
        if (TrackMouseEvent(&track))
            editor.hover.leaveTracking = true;
    }
    // WM_SETCURSOR arrives before the move it belongs to, so setCursor judges by the previous
    // hover point. Setting the shape here as well corrects it for the new point.
    if (!editor.browser.open && kResizeGripHitRect.contains(point.x, point.y))
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENWSE)));
}

void moveMouse(D2DEditorWnd& editor, HWND window, WPARAM wParam, LPARAM lParam, bool& handled)
{
    const POINT client = clientPointOf(lParam);
    // Knob 0 is a valid knob, so a negative number means no drag. One gesture at most gets the
    // move, and hover stays as it was meanwhile.
    if (editor.gesture.dragKnob >= 0) {
        moveKnobDrag(editor, client.y, shiftIn(wParam));
        handled = true;
    } else if (editor.gesture.padGesture != 0) {
        movePad(editor, designPointOfClient(editor, client.x, client.y));
        handled = true;
    } else if (editor.gesture.gripDrag) {
        moveGrip(editor, client);
        handled = true;
    } else {
        trackHover(editor, window, designPointOfClient(editor, client.x, client.y));
        handled = false;
    }
}

// ShowCursor counts its calls, so the flag ensures one show for one hide. ReleaseCapture sends
// WM_CAPTURECHANGED, which leads back here; by then the flag is cleared and the capture gone, so
// the second pass does nothing.
void releaseCursorAndCapture(D2DEditorWnd& editor, HWND window)
{
    if (editor.gesture.cursorHidden) {
        ShowCursor(TRUE);
        editor.gesture.cursorHidden = false;
    }
    if (GetCapture() == window)
        ReleaseCapture();
}

// A fast second click arrives as a double-click: it resets a knob, and acts
// as a click on everything else.
bool doubleClick(D2DEditorWnd& editor, HWND window, WPARAM wParam, LPARAM lParam)
{
    // With a menu or the browser open, a double-click skips the knob reset and is just another
    // press.
    if (!anyMenuOpen(editor) && !editor.browser.open) {
        const POINT client = clientPointOf(lParam);
        closeValueEntry(editor);
        if (resetKnobAt(editor, designPointOfClient(editor, client.x, client.y))) {
            invalidateEditor(editor);
            return true;
        }
    }
    return pressEditor(editor, window, wParam, lParam, false);
}

bool wheel(D2DEditorWnd& editor, HWND window, WPARAM wParam, LPARAM lParam)
{
    const int32_t delta = GET_WHEEL_DELTA_WPARAM(wParam);
    // An open browser takes the wheel wherever the pointer is. Otherwise only a knob under the
    // pointer uses it, and elsewhere the message stays unhandled.
    if (editor.browser.open) {
        scrollPresetBrowser(editor, delta);
        return true;
    }
    POINT client = clientPointOf(lParam); // screen coordinates for the wheel
    ScreenToClient(window, &client);
    if (!wheelKnobAt(editor, designPointOfClient(editor, client.x, client.y), delta, shiftIn(wParam)))
        return false;
    invalidateEditor(editor);
    return true;
}

bool setCursor(D2DEditorWnd& editor, LPARAM lParam)
{
    if (LOWORD(lParam) != HTCLIENT || editor.browser.open ||
        !kResizeGripHitRect.contains(editor.hover.x, editor.hover.y))
        return false;
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENWSE)));
    return true;
}

} // namespace

// The answer is 0 except for WM_SETCURSOR, where TRUE tells Windows that the cursor has been set
// and must not be replaced.
bool handleEditorInput(D2DEditorWnd& editor, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT& result)
{
    result = 0;
    switch (message) {
    case WM_SETCURSOR:
        if (!setCursor(editor, lParam))
            return false;
        result = TRUE;
        return true;
    case WM_MOUSEMOVE: {
        bool handled = false;
        moveMouse(editor, window, wParam, lParam, handled);
        return handled;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        return pressEditor(editor, window, wParam, lParam, message == WM_RBUTTONDOWN);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // Capture and cursor are restored only if a gesture was running; a release without one is
        // still reported as handled.
        if (endGesture(editor))
            releaseCursorAndCapture(editor, window);
        return true;
    case WM_LBUTTONDBLCLK:
        return doubleClick(editor, window, wParam, lParam);
    case WM_RBUTTONDBLCLK:
        // A fast second right click is a right click: it resets nothing.
        return pressEditor(editor, window, wParam, lParam, true);
    case WM_MOUSEWHEEL:
        return wheel(editor, window, wParam, lParam);
    case WM_KEYDOWN:
        // Keys are taken only while the browser is open and only if it knows them; the rest go
        // back unhandled.
        if (!editor.browser.open || !presetBrowserKey(editor, wParam))
            return false;
        invalidateEditor(editor);
        return true;
    case WM_COMMAND:
        presetBrowserCommand(editor, wParam, lParam);
        return false;
    // Capture can be lost without a button release, for instance to another window, so the gesture
    // must end here too. After a normal release endGesture simply finds nothing left to end.
    case WM_CAPTURECHANGED:
        endGesture(editor);
        releaseCursorAndCapture(editor, window);
        return false;
    case WM_MOUSELEAVE:
        editor.hover.inside = false;
        editor.hover.leaveTracking = false;
        invalidateEditor(editor);
        return true;
    case WM_DROPFILES:
        dropFiles(editor, window, reinterpret_cast<HDROP>(wParam));
        return true;
    default:
        return false;
    }
}

void onEditorTimer(D2DEditorWnd& editor)
{
    // The held channels start two entries after kLevelsDb, so hold k = 1 reads kLevelsDb + 3.
    // levelDb and secondsLeft run in parallel and must have the same length.
    for (size_t k = 0; k < editor.peakHolds.levelDb.size(); ++k) {
        const float level =
            editor.telemetry.values[static_cast<size_t>(dsp::MetalVisualTelemetry::kLevelsDb) + 2 + k];
        tickPeakHold(level, editor.peakHolds.levelDb[k], editor.peakHolds.secondsLeft[k]);
    }
}

void commitParamEdit(D2DEditorWnd& editor, uint32_t id, double plain)
{
    const EditorHostCallbacks& host = editor.callbacks;
    if (host.beginParamEdit)
        host.beginParamEdit(id);
    if (host.setParam)
        host.setParam(id, plain);
    if (host.endParamEdit)
        host.endParamEdit(id);
}

double currentParam(const D2DEditorWnd& editor, uint32_t id, double fallback)
{
    return editor.callbacks.getParam ? editor.callbacks.getParam(id) : fallback;
}

void setStatus(D2DEditorWnd& editor, std::u16string text) { editor.status = std::move(text); }

// Only marks the window for repainting, so several calls before the next paint cost one paint.
// FALSE leaves the background unerased. Without a window nothing happens.
void invalidateEditor(D2DEditorWnd& editor)
{
    if (const HWND window = editor.hwnd.load())
        InvalidateRect(window, nullptr, FALSE);
}

// Undoes the layout scale, separately for each axis: at a horizontal scale of 1.5, client x 300 is
// design x 200. Both scales must be non-zero.
DesignPoint designPointOfClient(const D2DEditorWnd& editor, int32_t clientX, int32_t clientY)
{
    return DesignPoint{static_cast<float>(clientX) / layoutScaleX(editor),
                       static_cast<float>(clientY) / layoutScaleY(editor)};
}

} // namespace tarvinole::ui
