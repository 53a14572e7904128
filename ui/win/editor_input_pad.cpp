// The playable tank pad, the resize grip, and the end of every captured gesture.

#include "ui/win/editor_input.h"

#include "ui/editor_gestures.h"
#include "ui/editor_size.h"

namespace tarvinole::ui {

namespace {

// What the editor strikes the tank with on a left press.
constexpr double kPadStrikeStrength = 2.2;

constexpr int32_t kPadGestureLeft = 1;
constexpr int32_t kPadGestureRight = 2;

void dragTank(const EditorHostCallbacks& host, int32_t gesture, bool down, double x, double y)
{
    const auto& drag = gesture == kPadGestureRight ? host.dragTankB : host.dragTankA;
    if (drag)
        drag(down, x, y);
}

void releaseTankDrags(const EditorHostCallbacks& host)
{
    dragTank(host, kPadGestureLeft, false, 0.5, 0.5);
    dragTank(host, kPadGestureRight, false, 0.5, 0.5);
}

} // namespace

void pressPad(D2DEditorWnd& editor, HWND window, DesignPoint point, bool rightButton)
{
    const UiPoint unit = padUnitPoint(point.x, point.y);
    SetCapture(window);
    const EditorHostCallbacks& host = editor.callbacks;
    if (rightButton) {
        editor.gesture.padGesture = kPadGestureRight;
    } else {
        editor.gesture.padGesture = kPadGestureLeft;
        if (host.strikeTank)
            host.strikeTank(unit.x, unit.y, kPadStrikeStrength);
    }
    dragTank(host, editor.gesture.padGesture, true, unit.x, unit.y);
}

void movePad(D2DEditorWnd& editor, DesignPoint point)
{
    const UiPoint unit = padUnitPoint(point.x, point.y);
    dragTank(editor.callbacks, editor.gesture.padGesture, true, unit.x, unit.y);
}

void pressGrip(D2DEditorWnd& editor, HWND window, POINT client)
{
    const EditorPixelSize size = clientSize(editor);
    editor.gesture.gripDrag = true;
    GetCursorPos(&editor.gesture.pressScreen);
    editor.gesture.gripStartClient = client;
    editor.gesture.gripStartWidth = size.width;
    editor.gesture.gripStartHeight = size.height;
    SetCapture(window);
}

void moveGrip(D2DEditorWnd& editor, POINT client)
{
    EditorGestureState& gesture = editor.gesture;
    POINT cursor{};
    GetCursorPos(&cursor);
    int32_t dx = cursor.x - gesture.pressScreen.x;
    int32_t dy = cursor.y - gesture.pressScreen.y;
    if (dx == 0 && dy == 0) {
        dx = client.x - gesture.gripStartClient.x;
        dy = client.y - gesture.gripStartClient.y;
    }
    const EditorSize size =
        computeEditorSize(gesture.gripStartWidth + dx, gesture.gripStartHeight + dy, editor.dpiScale);
    editor.pixelWidth = size.width;
    editor.pixelHeight = size.height;
    editor.zoom = size.zoom;
    if (editor.callbacks.setUiScale)
        editor.callbacks.setUiScale(size.zoom);
    if (editor.callbacks.requestResize) {
        editor.callbacks.requestResize(size.width, size.height, size.zoom);
    } else if (const HWND window = editor.hwnd.load()) {
        SetWindowPos(window, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool endGesture(D2DEditorWnd& editor)
{
    EditorGestureState& gesture = editor.gesture;
    if (gesture.padGesture != 0) {
        releaseTankDrags(editor.callbacks);
        gesture.padGesture = 0;
        return true;
    }
    if (gesture.gripDrag) {
        gesture.gripDrag = false;
        return true;
    }
    if (gesture.dragKnob >= 0) {
        const uint32_t id = static_cast<uint32_t>(kKnobLayout[static_cast<size_t>(gesture.dragKnob)].paramId);
        gesture.dragKnob = -1;
        if (editor.callbacks.endParamEdit)
            editor.callbacks.endParamEdit(id);
        return true;
    }
    return false;
}

} // namespace tarvinole::ui
