// Knob drags, wheel steps, double-click resets, the value box and the switch rows.

#include "ui/win/editor_input.h"

#include "plugin/param_table.h"
#include "ui/editor_gestures.h"
#include "ui/editor_hit_test.h"
#include "ui/wide_text.h"

#include <cmath>

namespace tarvinole::ui {

namespace {

constexpr uint32_t kRoutingModeParam = 0;
constexpr uint32_t kCircuitParam = 1;
constexpr uint32_t kEnvTargetParam = 18;
constexpr uint32_t kLfoWaveParam = 20;
constexpr uint32_t kLfoTargetParam = 22;
constexpr uint32_t kPreDelaySyncParam = 24;
constexpr int32_t kPreDelaySyncSteps = 9;
// The value box holds at most 62 characters of typed text.
constexpr int kValueEntryChars = 63;

constexpr char16_t kTankKnobNoticeKorean[] =
    u"ℹ 현재 Mode B(순수 아날로그 회로) 상태입니다 — 리버브 노브 소리를 들으려면 Mode A1/A2를 선택하세요.";
constexpr char16_t kTankKnobNoticeEnglish[] =
    u"ℹ Mode B (Pure Analog Circuit) is active — switch to Mode A1 (Spring) or Mode A2 (Plate) to hear reverb "
    u"tank knobs.";

uint32_t knobParam(int32_t knob) { return static_cast<uint32_t>(kKnobLayout[static_cast<size_t>(knob)].paramId); }

bool isTankOnlyParam(uint32_t id) { return id == 4 || id == 5 || id == 9 || id == 23 || id == 28; }

bool topLevelIsForeground(HWND window) { return GetForegroundWindow() == GetAncestor(window, GA_ROOT); }

void openValueEntry(D2DEditorWnd& editor, HWND window, int32_t knob)
{
    const KnobLayout& layout = kKnobLayout[static_cast<size_t>(knob)];
    const uint32_t id = knobParam(knob);
    char text[64] = {};
    plugin::formatParamValue(static_cast<int32_t>(id), currentParam(editor, id, 0.0), text, sizeof text);
    const float sx = layoutScaleX(editor);
    const float sy = layoutScaleY(editor);
    const std::u16string wide = utf8ToWide(text);
    editor.valueEdit = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", asWideChars(wide), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_CENTER,
        static_cast<int>(std::lround(layout.valueRect.x * sx)), static_cast<int>(std::lround(layout.valueRect.y * sy)),
        static_cast<int>(std::lround(layout.valueRect.w * sx)),
        static_cast<int>(std::lround((layout.valueRect.h + 2.0f) * sy)), window, nullptr,
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)), nullptr);
    if (editor.valueEdit == nullptr)
        return;
    editor.valueEditKnob = knob;
    SendMessageW(editor.valueEdit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SetFocus(editor.valueEdit);
    SendMessageW(editor.valueEdit, EM_SETSEL, 0, -1);
}

void startKnobDrag(D2DEditorWnd& editor, HWND window, int32_t knob, bool fine, int32_t clientY)
{
    const uint32_t id = knobParam(knob);
    EditorGestureState& gesture = editor.gesture;
    gesture.dragKnob = knob;
    gesture.fineDrag = fine;
    gesture.dragDistance = 0.0;
    gesture.lastClientY = clientY;
    gesture.startNormalized = plugin::paramToNormalized(static_cast<int32_t>(id), currentParam(editor, id, 0.0));
    if (editor.callbacks.beginParamEdit)
        editor.callbacks.beginParamEdit(id);
    GetCursorPos(&gesture.pressScreen);
    SetCapture(window);
    if (!gesture.cursorHidden && topLevelIsForeground(window)) {
        ShowCursor(FALSE);
        gesture.cursorHidden = true;
    }
}

} // namespace

void closeValueEntry(D2DEditorWnd& editor)
{
    if (editor.valueEdit == nullptr) {
        editor.valueEditKnob = -1;
        return;
    }
    wchar_t typed[kValueEntryChars] = {};
    GetWindowTextW(editor.valueEdit, typed, kValueEntryChars);
    DestroyWindow(editor.valueEdit);
    editor.valueEdit = nullptr;
    const int32_t knob = editor.valueEditKnob;
    editor.valueEditKnob = -1;
    if (knob < 0 || knob >= kKnobCount)
        return;
    const uint32_t id = knobParam(knob);
    double plain = 0.0;
    if (plugin::parseParamValueText(static_cast<int32_t>(id), wideToUtf8(typed).c_str(), plain))
        commitParamEdit(editor, id, plain);
}

void pressKnob(D2DEditorWnd& editor, HWND window, int32_t knob, bool rightButton, bool shift, DesignPoint point,
               int32_t clientY)
{
    const uint32_t id = knobParam(knob);
    if (editor.callbacks.getParam && std::lround(editor.callbacks.getParam(kRoutingModeParam)) == 0 &&
        isTankOnlyParam(id))
        setStatus(editor, uiIsKorean() ? kTankKnobNoticeKorean : kTankKnobNoticeEnglish);
    if (!rightButton && kKnobLayout[static_cast<size_t>(knob)].valueRect.contains(point.x, point.y)) {
        openValueEntry(editor, window, knob);
        return;
    }
    startKnobDrag(editor, window, knob, rightButton || shift, clientY);
}

void moveKnobDrag(D2DEditorWnd& editor, int32_t clientY, bool shift)
{
    EditorGestureState& gesture = editor.gesture;
    double pixels = 0.0;
    POINT cursor{};
    if (gesture.cursorHidden && GetCursorPos(&cursor) && cursor.y != gesture.pressScreen.y) {
        pixels = static_cast<double>(gesture.pressScreen.y - cursor.y);
        // The hidden cursor stays where the drag began.
        SetCursorPos(gesture.pressScreen.x, gesture.pressScreen.y);
    } else {
        pixels = static_cast<double>(gesture.lastClientY - clientY);
        gesture.lastClientY = clientY;
        if (pixels == 0.0)
            return;
    }
    KnobDrag drag{gesture.startNormalized, gesture.dragDistance};
    const double normalized = advanceKnobDrag(drag, pixels, layoutScaleY(editor), gesture.fineDrag || shift);
    gesture.dragDistance = drag.accumulated;
    const uint32_t id = knobParam(gesture.dragKnob);
    if (editor.callbacks.setParam)
        editor.callbacks.setParam(id, plugin::denormalizeParam(static_cast<int32_t>(id), normalized));
    invalidateEditor(editor);
}

bool resetKnobAt(D2DEditorWnd& editor, DesignPoint point)
{
    const int32_t knob = knobAtPoint(point.x, point.y);
    if (knob < 0)
        return false;
    const uint32_t id = knobParam(knob);
    commitParamEdit(editor, id, plugin::kParamInfos[id].defaultValue);
    return true;
}

bool wheelKnobAt(D2DEditorWnd& editor, DesignPoint point, int32_t wheelDelta, bool shift)
{
    const int32_t knob = knobAtPoint(point.x, point.y);
    if (knob < 0)
        return false;
    const uint32_t id = knobParam(knob);
    const double normalized = wheelKnobValue(
        plugin::paramToNormalized(static_cast<int32_t>(id), currentParam(editor, id, 0.0)), wheelDelta, shift);
    commitParamEdit(editor, id, plugin::denormalizeParam(static_cast<int32_t>(id), normalized));
    return true;
}

void pressSwitchRow(D2DEditorWnd& editor, int32_t kind, int32_t index)
{
    switch (static_cast<EditorHitKind>(kind)) {
    case EditorHitKind::RoutingTab: commitParamEdit(editor, kRoutingModeParam, index); break;
    case EditorHitKind::CircuitTab: commitParamEdit(editor, kCircuitParam, index); break;
    case EditorHitKind::SyncButton: {
        const double next = editor.callbacks.getParam
                                ? static_cast<double>((std::lround(editor.callbacks.getParam(kPreDelaySyncParam)) + 1) %
                                                      kPreDelaySyncSteps)
                                : 1.0;
        commitParamEdit(editor, kPreDelaySyncParam, next);
        break;
    }
    case EditorHitKind::EnvTarget: commitParamEdit(editor, kEnvTargetParam, index); break;
    case EditorHitKind::LfoWave: commitParamEdit(editor, kLfoWaveParam, index); break;
    case EditorHitKind::LfoTarget: commitParamEdit(editor, kLfoTargetParam, index); break;
    default: break;
    }
}

} // namespace tarvinole::ui
