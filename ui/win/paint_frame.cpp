// One frame of the editor: what it reads first, the transform, the one brush
// and the order of the regions; and the off-screen entry for screenshots.

#include "plugin/factory_presets.h"
#include "plugin/plugin_instance.h"
#include "ui/editor_layout.h"
#include "ui/editor_theme.h"
#include "ui/ui_prefs.h"
#include "ui/win/editor_api.h"
#include "ui/win/editor_painters.h"
#include "ui/win/embedded_pictures.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tarvinole::ui {

namespace {

// Wide characters, because Direct2D's DrawText takes UTF-16.
constexpr wchar_t kProductTitle[] = L"KESTRIVAUNE";

// Direct2D rectangles hold four edges, where UiRect holds a corner and a size.
D2D1_RECT_F toD2d(const UiRect& rect) { return D2D1::RectF(rect.x, rect.y, rect.right(), rect.bottom()); }

// A discrete parameter as the frame shows it: rounded to the nearest
// integer, or the fallback without a callback (or for a broken value).
int32_t discreteParam(const EditorHostCallbacks& callbacks, uint32_t id, int32_t fallback) {
    if (!callbacks.getParam) {
        return fallback;
    }
    const double v = callbacks.getParam(id);
    // The clamp comes before lround because the result of lround is unspecified when the value
    // does not fit a long, which has 32 bits on Windows. So 2.6 becomes 3, 1.0e9 becomes 1000000,
    // and a NaN gives the fallback.
    return std::isfinite(v) ? static_cast<int32_t>(std::lround(std::clamp(v, -1.0e6, 1.0e6))) : fallback;
}

bool switchParam(const EditorHostCallbacks& callbacks, uint32_t id, bool fallback) {
    // Exactly 0.5 counts as on. A NaN compares false and so reads as off, not as the fallback.
    return callbacks.getParam ? callbacks.getParam(id) >= 0.5 : fallback;
}

// Collects the switches and choices once per frame, so that the painters sharing this state agree
// even if the host changes a parameter meanwhile. Continuous knob values are not part of it;
// paintKnob reads those itself.
PaintFrameState readFrameState(const D2DEditorWnd& editor) {
    const EditorHostCallbacks& cb = editor.callbacks;
    PaintFrameState state;
    state.routingMode = discreteParam(cb, plugin::kParamRoutingMode, 2);
    state.circuit = discreteParam(cb, plugin::kParamCircuit, 0);
    state.levelMatchOn = switchParam(cb, plugin::kParamLevelMatch, true);
    state.zeroLatencyOn = switchParam(cb, plugin::kParamZeroLatency, false);
    state.bypassOn = switchParam(cb, plugin::kParamBypass, false);
    state.freezeOn = switchParam(cb, plugin::kParamFreeze, false);
    state.envelopeTarget = discreteParam(cb, plugin::kParamEnvTarget, 0);
    state.lfoWave = discreteParam(cb, plugin::kParamLfoWave, 0);
    state.lfoTarget = discreteParam(cb, plugin::kParamLfoTarget, 0);
    state.preDelaySync = discreteParam(cb, plugin::kParamPreDelaySync, 0);
    // Without an instance these fields keep the defaults of PaintFrameState.
    if (const plugin::TarvinolePluginInstance* instance = cb.instance) {
        // Each takes the preset mutex briefly, inside the editor mutex.
        state.undoAvailable = instance->canUndo();
        state.redoAvailable = instance->canRedo();
        state.abSlotBActive = instance->abSlotBActive.load();
        state.mixLockOn = instance->mixLock.load();
        state.modified = instance->modified.load();
        state.favourite = instance->isCurrentPresetFavorite();
    }
    // Comes before the hints and language are read, since both depend on the preferences.
    loadUiPrefs();
    state.hoverHintsOn = uiPrefs().hints != 0;
    state.language = uiLanguage();
    // A callback that returns -1 gives preset 0, and one past the end gives the last preset.
    state.presetIndex = cb.getPresetIndex ? std::clamp(cb.getPresetIndex(), 0, plugin::kFactoryPresetCount - 1) : 0;
    // Needs freezeOn and circuit, so it must stay after both have been read.
    const UiColor accent = accentColor(state.freezeOn, state.circuit);
    state.accent[0] = accent.r;
    state.accent[1] = accent.g;
    state.accent[2] = accent.b;
    return state;
}

} // namespace

// Draws one whole frame and leaves BeginDraw, EndDraw and locking to the caller. The three bitmaps
// may be null, in which case that picture is skipped or, for the background, the plain fill
// remains.
void paintEditor(D2DEditorWnd& editor, ID2D1RenderTarget* target, ID2D1Bitmap* backgroundBitmap,
                 ID2D1Bitmap* knobBitmap, ID2D1Bitmap* logoBitmap, float offsetX, float offsetY, float pixelWidth,
                 float pixelHeight, bool offscreen) {
    if (target == nullptr) {
        return;
    }
    // Refreshed before any region is painted, so the knobs and the hover card use the same
    // snapshot. Without the callback the previous values stay.
    if (editor.callbacks.readTelemetry) {
        editor.callbacks.readTelemetry(editor.telemetry);
    }
    // Scale first, then move, so the offset is in target units and is not scaled. At scale 0.5 and
    // offset 40, design x 100 lands at 90; the other order would give 70.
    target->SetTransform(D2D1::Matrix3x2F::Scale(designScaleX(pixelWidth), designScaleY(pixelHeight)) *
                         D2D1::Matrix3x2F::Translation(offsetX, offsetY));
    ComPtr<ID2D1SolidColorBrush> brush;
    if (FAILED(target->CreateSolidColorBrush(D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f), brush.put()))) {
        // The target belongs to the caller, so the transform is put back on this path too.
        target->SetTransform(D2D1::Matrix3x2F::Identity());
        return;
    }
    const UiRect designSpace{0, 0, kDesignWidth, kDesignHeight};
    brush->SetColor(D2D1::ColorF(kWindowBackgroundColor.r, kWindowBackgroundColor.g, kWindowBackgroundColor.b,
                                 kWindowBackgroundColor.a));
    target->FillRectangle(toD2d(designSpace), brush.get());
    if (backgroundBitmap != nullptr) {
        target->DrawBitmap(backgroundBitmap, toD2d(designSpace), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    }

    // The context borrows the one brush, whose colour is whatever the last drawing call left.
    PaintContext context{editor, target, brush.get(), backgroundBitmap, knobBitmap, logoBitmap, offscreen,
                         readFrameState(editor)};

    if (logoBitmap != nullptr) {
        target->DrawBitmap(logoBitmap, toD2d(kLogoRect), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    }
    if (editor.titleFormat) {
        // Set again because the brush still holds the window background colour.
        brush->SetColor(D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f));
        // std::size counts the terminating zero as well: 12 elements for 11 letters, hence the
        // minus one.
        target->DrawText(kProductTitle, static_cast<UINT32>(std::size(kProductTitle) - 1), editor.titleFormat.get(),
                         toD2d(kTitleRect), brush.get());
    }

    paintTopStripAndTabs(context);
    paintTankView(context);
    paintMetersAndScopes(context);
    paintKnobs(context);
    paintControlsAndStatus(context);
    // Overlays come last so that they cover the regions. An open browser rules out the menus and
    // the hover card, and an open menu rules out the card.
    if (editor.browser.open) {
        paintPresetBrowser(context);
    } else if (!paintOpenMenu(context)) {
        paintHoverCard(context);
    }

    // The context still holds the raw pointer, so no painter may run after this.
    brush.reset();
    target->SetTransform(D2D1::Matrix3x2F::Identity());
}

void editorRenderTo(EditorHandle* handle, ID2D1RenderTarget* target, float offsetX, float offsetY, float width,
                    float height) {
    D2DEditorWnd* const editor = handle != nullptr ? handle->editor : nullptr;
    if (editor == nullptr || target == nullptr) {
        return;
    }
    // Pictures made for this target, since bitmaps belong to the target that made them.
    const EmbeddedPicture background = backgroundPicture();
    const EmbeddedPicture knob = knobPicture();
    const EmbeddedPicture logo = logoPicture();
    const ComPtr<ID2D1Bitmap> backgroundBitmap = decodePngToBitmap(target, background.bytes, background.size);
    const ComPtr<ID2D1Bitmap> knobBitmap = createBitmapFromRgba(target, knob.bytes, knob.width, knob.height);
    const ComPtr<ID2D1Bitmap> logoBitmap = createBitmapFromRgba(target, logo.bytes, logo.width, logo.height);
    // Taken after the bitmaps are made, so that decoding does not hold up other users of the
    // editor. paintEditor takes no lock itself, so it has to be held for the whole call.
    std::lock_guard<std::mutex> lock(editor->mutex);
    paintEditor(*editor, target, backgroundBitmap.get(), knobBitmap.get(), logoBitmap.get(), offsetX, offsetY, width,
                height, true);
}

} // namespace tarvinole::ui
