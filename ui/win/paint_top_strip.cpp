/*
 * Draws the editor's buttons, tabs, status line and readout, with the lit state of each button
 * taken from the frame state or from the open menus. paintTopStripAndTabs and
 * paintControlsAndStatus are the two entry points, and each runs its painters in a fixed order.
 * The plugin instance may be null: the preset name and the readout then fall back to the factory
 * table, the frame state and stock values. Nothing here changes the editor or the plugin; presses
 * have to be matched elsewhere against the same layout rectangles.
 */
#include "ui/display_numbers.h"
#include "ui/wide_text.h"
#include "ui/win/paint_primitives.h"

#include "plugin/factory_presets.h"
#include "plugin/param_table.h"
#include "plugin/plugin_instance.h"

#include <algorithm>
#include <array>
#include <string>

namespace tarvinole::ui {

namespace {

constexpr UiColor kAbColour{1.0f, 0.72f, 0.24f, 1.0f};
constexpr UiColor kAbCopyColour{0.5f, 0.8f, 1.0f, 1.0f};
constexpr UiColor kPresetStepColour{0.4f, 0.8f, 1.0f, 1.0f};
constexpr UiColor kFavouriteColour{1.0f, 0.78f, 0.22f, 1.0f};
constexpr UiColor kMixLockColour{1.0f, 0.72f, 0.22f, 1.0f};
constexpr UiColor kCrashColour{1.0f, 0.58f, 0.18f, 1.0f};
constexpr UiColor kFreezeColour{0.36f, 0.94f, 1.0f, 1.0f};
constexpr UiColor kLevelMatchColour{0.25f, 0.92f, 0.62f, 1.0f};
constexpr UiColor kZeroLatencyColour{0.3f, 0.84f, 1.0f, 1.0f};
constexpr UiColor kBypassColour{1.0f, 0.42f, 0.32f, 1.0f};
constexpr UiColor kZoomColour{0.4f, 0.88f, 1.0f, 1.0f};

constexpr UiColor kPresetNameFill{0.048f, 0.072f, 0.112f, 0.94f};
constexpr float kPresetNameRadius = 5.0f;
// The text has its own rectangle, 147 by 28 units, apart from the box that is filled and outlined.
constexpr UiRect kPresetNameTextRect = rectFromCorners(367, 10, 514, 38);

constexpr UiColor kSyncColour{0.32f, 0.84f, 1.0f, 1.0f};
constexpr UiColor kEnvelopeGridColour{1.0f, 0.68f, 0.22f, 1.0f};
constexpr UiColor kLfoColour{0.24f, 0.88f, 1.0f, 1.0f};
constexpr UiColor kGripColour{0.46f, 0.86f, 1.0f, 0.82f};
constexpr float kGripStrokeWidth = 1.35f;
constexpr float kGripStrokeSpacing = 4.5f;

// Indexed by routingMode, so the order must agree with the pictures paintTankView picks: 0
// circuit, 1 springs, 2 plate.
constexpr std::array<const char*, 3> kRoutingTabCaptions = {
    "MODE B: PURE CIRCUIT", "MODE A1: 160-STG SPRING", "MODE A2: 1,024-MODE PLATE"};
constexpr std::array<const char*, 3> kCircuitTabCaptions = {
    "\u2460 1957 PENTODE + NICKEL", "\u2461 1964 DUAL-TRIODE + STEEL", "\u2462 1975 DIODE CHAOS + FERRITE"};
// Indexed by envelopeTarget. The array size comes from kModTargetCount: too many captions fail to
// compile, but too few leave null pointers at the end, so a new target needs its caption here and
// in kLfoTargetCaptions.
constexpr std::array<const char*, kModTargetCount> kEnvelopeTargetCaptions = {
    "Cutoff", "Drive", "Shimmer", "Feedback", "Morph", "Wet Duck"};
constexpr std::array<const char*, kLfoWaveCount> kLfoWaveCaptions = {"Sine", "Tri", "Saw", "S&H", "Drift"};
// Same order as the envelope's captions; the last target alone is worded differently.
constexpr std::array<const char*, kModTargetCount> kLfoTargetCaptions = {
    "Cutoff", "Drive", "Shimmer", "Feedback", "Morph", "Dry / Wet"};

// Without an instance nothing has been stored yet: the stock latency.
constexpr int32_t kStandaloneLatencySamples = 114;

void drawStripButton(PaintContext& context, TopStripItem item, const char* caption, bool active, const UiColor& base,
                     float opacity = 1.0f) {
    drawButton(context, topStripRect(item), caption, active, base, opacity);
}

// The instance's own name wins. Without one, the frame's index is clamped into the factory table,
// so -1 shows the first preset and an index past the end shows the last.
std::string presetDisplayName(const PaintContext& context) {
    const plugin::TarvinolePluginInstance* instance = context.editor.callbacks.instance;
    if (instance != nullptr) return instance->currentPresetDisplayName();
    const int32_t index = std::clamp(context.state.presetIndex, 0, plugin::kFactoryPresetCount - 1);
    return plugin::kFactoryPresets[static_cast<size_t>(index)].name;
}

void paintPresetName(PaintContext& context) {
    const UiRect& box = topStripRect(TopStripItem::PresetName);
    fillRoundedRect(context, box, kPresetNameRadius, kPresetNameFill);
    strokeRoundedRect(context, box, kPresetNameRadius, frameAccent(context), 1.0f);
    // The box is already drawn at this point, so a missing format costs the text alone; returning
    // here also saves building the name.
    if (!context.editor.textFormat) return;
    const std::string name = "\u2630 " + presetDisplayName(context);
    drawText(context, context.editor.textFormat.get(), name.c_str(), kPresetNameTextRect, kPrimaryTextColor);
}

void paintTopStrip(PaintContext& context) {
    const PaintFrameState& state = context.state;
    const UiRect& undo = topStripRect(TopStripItem::Undo);
    // The flag after the height picks the picture: false for undo, true for redo.
    drawUndoRedoButton(context, undo.x, undo.y, undo.w, undo.h, false, state.undoAvailable);
    const UiRect& redo = topStripRect(TopStripItem::Redo);
    drawUndoRedoButton(context, redo.x, redo.y, redo.w, redo.h, true, state.redoAvailable);

    // The caption names the slot in use, and the button is lit while that is B.
    drawStripButton(context, TopStripItem::AbToggle, state.abSlotBActive ? "B" : "A", state.abSlotBActive, kAbColour);
    // The arrow runs from the active slot to the other one, so the caption changes with the slot.
    // Copying is a single action with no lasting state, hence never lit.
    drawStripButton(context, TopStripItem::AbCopy, state.abSlotBActive ? "B\u2192A" : "A\u2192B", false,
                    kAbCopyColour);
    drawStripButton(context, TopStripItem::PrevPreset, "\u25C0", false, kPresetStepColour);
    drawStripButton(context, TopStripItem::Favorite, state.favourite ? "\u2605" : "\u2606", state.favourite,
                    kFavouriteColour);
    // Painted between the two step buttons as a box of its own, since it needs a separate text
    // rectangle and an accent outline.
    paintPresetName(context);
    drawStripButton(context, TopStripItem::NextPreset, "\u25B6", false, kPresetStepColour);
    drawSaveButton(context, toD2dRect(topStripRect(TopStripItem::SavePreset)), state.modified);
    drawStripButton(context, TopStripItem::MixLock, state.mixLockOn ? "\U0001F512 MIX" : "\U0001F513 MIX",
                    state.mixLockOn, kMixLockColour);

    // Without a tank there is nothing to strike or freeze.
    const float tankOpacity = state.routingMode == 0 ? kTanklessButtonOpacity : 1.0f;
    // In routing mode 0 the opacity changes but the button is still drawn, so the strip keeps its
    // layout.
    drawStripButton(context, TopStripItem::Crash, "\u26A1 CRASH", false, kCrashColour, tankOpacity);
    // The lit state still follows freezeOn in mode 0; only the opacity tells that there is no
    // tank.
    drawStripButton(context, TopStripItem::Freeze, "\u2744 FREEZE", state.freezeOn, kFreezeColour, tankOpacity);
    drawStripButton(context, TopStripItem::LevelMatch, "LUFS", state.levelMatchOn, kLevelMatchColour);
    drawStripButton(context, TopStripItem::ZeroLatency, "0-LAT", state.zeroLatencyOn, kZeroLatencyColour);
    drawStripButton(context, TopStripItem::Bypass, "BYP", state.bypassOn, kBypassColour);

    const EditorMenuState& menus = context.editor.menus;
    // Kept in a named string because c_str() points into it and must stay valid during the call
    // below.
    const std::string zoomCaption = zoomPercentText(context.editor.zoom) + "\u25BE";
    // Menu buttons are lit while their menu is open, not by a setting.
    drawStripButton(context, TopStripItem::ZoomMenu, zoomCaption.c_str(), menus.zoomOpen, kZoomColour);
    drawLanguageButton(context, toD2dRect(topStripRect(TopStripItem::LanguageMenu)), state.language,
                       menus.languageOpen);
    drawHelpButton(context, toD2dRect(topStripRect(TopStripItem::Help)), state.hoverHintsOn, menus.helpOpen);
}

void paintTabs(PaintContext& context) {
    const UiColor accent = frameAccent(context);
    // Both rows have three tabs, so one loop serves them. A tab is lit on an exact match, so a
    // value outside 0 to 2 lights none.
    for (int32_t i = 0; i < 3; ++i) {
        drawButton(context, routingTabRect(i), kRoutingTabCaptions[static_cast<size_t>(i)],
                   context.state.routingMode == i, accent);
        drawButton(context, circuitTabRect(i), kCircuitTabCaptions[static_cast<size_t>(i)], context.state.circuit == i,
                   accent);
    }
}

void paintSwitchRows(PaintContext& context) {
    const PaintFrameState& state = context.state;
    // The clamp protects the name lookup alone. The lit test below uses the raw value: 9 would
    // show the name of choice 8 and be lit, -1 the name of choice 0 and be unlit.
    const int32_t sync = std::clamp(state.preDelaySync, 0, 8);
    const std::string syncCaption = std::string("Sync: ") + plugin::paramChoiceName(plugin::kParamPreDelaySync, sync);
    drawButton(context, kSyncButtonRect, syncCaption.c_str(), state.preDelaySync > 0, kSyncColour);

    // Each of the three groups lights at most one button, the one whose index equals the state's
    // value.
    for (int32_t i = 0; i < kModTargetCount; ++i) {
        drawButton(context, envTargetGridRect(i), kEnvelopeTargetCaptions[static_cast<size_t>(i)],
                   state.envelopeTarget == i, kEnvelopeGridColour);
    }
    for (int32_t i = 0; i < kLfoWaveCount; ++i) {
        drawButton(context, lfoWaveRowRect(i), kLfoWaveCaptions[static_cast<size_t>(i)], state.lfoWave == i,
                   kLfoColour);
    }
    for (int32_t i = 0; i < kModTargetCount; ++i) {
        drawButton(context, lfoTargetGridRect(i), kLfoTargetCaptions[static_cast<size_t>(i)], state.lfoTarget == i,
                   kLfoColour);
    }
}

// The two telemetry values are shown beside latency and sample rate, which come from the instance
// when there is one.
void paintReadout(PaintContext& context) {
    if (!context.editor.valueFormat) return;
    const plugin::TarvinolePluginInstance* instance = context.editor.callbacks.instance;
    int32_t latency = 0;
    // Stays in force when there is no instance to ask.
    double sampleRate = plugin::TarvinolePluginInstance::kDefaultSampleRate;
    if (instance != nullptr) {
        // The parameter is a number used as a switch: from 0.5 upwards it is on and the latency is
        // 0 without asking the engine.
        latency = instance->param(plugin::kParamZeroLatency) >= 0.5 ? 0 : instance->engine.latencySamples();
        sampleRate = instance->sampleRate;
    } else {
        // Without an instance the switch is read from the frame state instead of the parameter.
        latency = context.state.zeroLatencyOn ? 0 : kStandaloneLatencySamples;
    }
    const auto& values = context.editor.telemetry.values;
    const std::string text = readoutText(values[dsp::MetalVisualTelemetry::kCircuitVoltage],
                                         values[dsp::MetalVisualTelemetry::kLevelMatchDb], latency, sampleRate);
    drawText(context, context.editor.valueFormat.get(), text.c_str(), kReadoutRect, frameAccent(context));
}

void paintResizeGrip(PaintContext& context) {
    const UiRect& grip = kResizeGripRect;
    // Strokes run from the bottom edge to the right edge at offsets 0, 4.5 and 9. Both ends move
    // by the same offset, so the strokes get shorter towards the lower right corner.
    for (int32_t k = 0; k < 3; ++k) {
        const float offset = kGripStrokeSpacing * static_cast<float>(k);
        strokeLine(context, UiPoint{grip.x + offset, grip.bottom()}, UiPoint{grip.right(), grip.y + offset},
                   kGripColour, kGripStrokeWidth);
    }
}

} // namespace

void paintTopStripAndTabs(PaintContext& context) {
    paintTopStrip(context);
    paintTabs(context);
}

void paintControlsAndStatus(PaintContext& context) {
    paintSwitchRows(context);
    // No format test is needed here: drawText draws nothing without one.
    drawText(context, context.editor.textFormat.get(), context.editor.status, kStatusLineRect, kStatusTextColor);
    paintReadout(context);
    paintResizeGrip(context);
}

} // namespace tarvinole::ui
