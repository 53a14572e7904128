/*
 * Draws every knob of kKnobLayout in layers: ring dots, cap picture, pointer, caption and value
 * box. The value is read through the host callback and normalised to 0..1, then knobDial turns it
 * and the modulation amount into lit dots and a pointer angle. The knob's index picks its colour,
 * and the routing mode decides whether the whole knob is dimmed. Nothing is kept between frames.
 */
#include "ui/display_numbers.h"
#include "ui/knob_dial.h"
#include "ui/win/paint_primitives.h"

#include "plugin/param_table.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::ui {

namespace {

// Alpha for each part of a knob. A set is chosen as a whole, so that all parts fade together.
struct KnobOpacities {
    float picture; // also the pointer and the value text
    float glow;
    float core;    // also the caption
    float highlight;
    float shadow;
    float tip;
    float valueBox;
};

constexpr KnobOpacities kNormalOpacities{1.0f, 0.24f, 0.96f, 0.88f, 0.85f, 0.95f, 0.76f};
// Each field is the normal opacity times kDimmedOpacity, so a change to the normal set has to be
// repeated here.
constexpr KnobOpacities kDimmedOpacities{
    kDimmedOpacity,          0.24f * kDimmedOpacity, 0.96f * kDimmedOpacity, 0.88f * kDimmedOpacity,
    0.85f * kDimmedOpacity, 0.95f * kDimmedOpacity, 0.76f * kDimmedOpacity};

constexpr UiColor kWarmKnobColour{1.0f, 0.62f, 0.18f, 1.0f};
constexpr UiColor kCoolKnobColour{0.26f, 0.88f, 1.0f, 1.0f};
constexpr UiColor kStereoKnobColour{0.24f, 0.95f, 0.70f, 1.0f};
constexpr UiColor kTrimKnobColour{1.0f, 0.78f, 0.32f, 1.0f};
constexpr UiColor kModulationDotColour{1.0f, 0.80f, 0.28f, 1.0f};
constexpr UiColor kDotHighlightColour{1.0f, 0.99f, 0.95f, 1.0f};
constexpr UiColor kPointerShadowColour{0.02f, 0.03f, 0.05f, 1.0f};
constexpr UiColor kPointerColour{1.0f, 1.0f, 1.0f, 1.0f};
constexpr UiColor kCaptionColour{0.90f, 0.94f, 0.98f, 1.0f};
constexpr UiColor kValueBoxColour{0.016f, 0.022f, 0.032f, 1.0f};
constexpr UiColor kValueTextColour{0.94f, 0.96f, 1.0f, 1.0f};

constexpr float kPointerShadowWidth = 3.4f;
constexpr float kPointerWidth = 2.1f;
constexpr float kPointerTipRadius = 1.5f;
constexpr float kValueBoxRadius = 3.5f;
// Shifts the highlight up and to the left of the dot's centre.
constexpr float kHighlightOffset = 0.25f;

// Knobs share colours by section: the preamp and envelope warm, the tank and
// LFO cool, the filter in the accent, the stereo stage green, the trim gold.
UiColor knobColour(const PaintContext& context, int32_t knobIndex) {
    // Freeze overrides the section colours, giving every knob the accent.
    if (context.state.freezeOn) return frameAccent(context);
    // The order of these tests matters, since each relies on the earlier ones having taken their
    // indices. Knob 15 is caught here; without this test it would fall through to the trim colour.
    // Knob 13 is the one that reaches the last return. The numbers are positions in kKnobLayout,
    // so reordering that table changes the colours.
    if (knobIndex <= 2 || (knobIndex >= 14 && knobIndex <= 16)) return kWarmKnobColour;
    if (knobIndex <= 6 || knobIndex >= 17) return kCoolKnobColour;
    if (knobIndex <= 10) return frameAccent(context);
    if (knobIndex <= 12) return kStereoKnobColour;
    return kTrimKnobColour;
}

// The angle is in radians. Because y grows downwards, 0 points right and a quarter turn points
// down.
UiPoint onRing(UiPoint centre, float radius, float angle) {
    return UiPoint{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// The highlight keeps its own near-white whatever the dot's colour, and is painted last so that
// the core does not hide it.
void paintDot(PaintContext& context, UiPoint p, const KnobGeometry& geometry, const UiColor& colour,
              const KnobOpacities& opacity) {
    fillDisc(context, p, geometry.dotGlowRadius, withAlpha(colour, opacity.glow));
    fillDisc(context, p, geometry.dotCoreRadius, withAlpha(colour, opacity.core));
    fillDisc(context, UiPoint{p.x - kHighlightOffset, p.y - kHighlightOffset}, geometry.dotHighlightRadius,
             withAlpha(kDotHighlightColour, opacity.highlight));
}

void paintKnob(PaintContext& context, int32_t knobIndex) {
    const KnobLayout& knob = kKnobLayout[static_cast<size_t>(knobIndex)];
    const KnobGeometry& geometry = knobGeometry(knob);
    const EditorHostCallbacks& callbacks = context.editor.callbacks;
    const double value = callbacks.getParam ? callbacks.getParam(static_cast<uint32_t>(knob.paramId)) : 0.0;
    float normalized = static_cast<float>(plugin::paramToNormalized(knob.paramId, value));
    // NaN has to be caught separately, because clamp would let it through. The dial then rests at
    // its lowest position.
    normalized = std::isfinite(normalized) ? std::clamp(normalized, 0.0f, 1.0f) : 0.0f;

    const int32_t target = knobModulationTarget(knob.paramId);
    float modulation = 0.0f;
    // A negative target means that nothing modulates this parameter, and it must not be used as an
    // array offset.
    if (target >= 0) {
        modulation = context.editor.telemetry.values[dsp::MetalVisualTelemetry::kModAmounts + target];
        if (!std::isfinite(modulation)) modulation = 0.0f;
    }

    const KnobOpacities& opacity =
        isParamDimmed(context.state.routingMode, knob.paramId) ? kDimmedOpacities : kNormalOpacities;
    const UiColor colour = knobColour(context, knobIndex);
    const UiPoint centre = knobCenter(knob);
    const KnobDial dial = knobDial(knob, normalized, modulation);

    for (int32_t s = 0; s < dial.dotCount; ++s) {
        const KnobDot dot = dial.dots[static_cast<size_t>(s)];
        if (dot == KnobDot::Off) continue;
        // The angle comes from the dot's position on the ring, so skipping dark dots does not move
        // the lit ones.
        const UiPoint p = onRing(centre, geometry.dotRingRadius, knobDotAngle(s, geometry.dotSteps));
        paintDot(context, p, geometry, dot == KnobDot::Arc ? colour : kModulationDotColour, opacity);
    }

    // Drawn over the dots, so the cap covers any glow that reaches under it. Without a bitmap the
    // pointer and texts are still drawn.
    if (context.knobBitmap != nullptr) {
        const float half = geometry.pictureHalfSide;
        context.target->DrawBitmap(context.knobBitmap,
                                   D2D1::RectF(centre.x - half, centre.y - half, centre.x + half, centre.y + half),
                                   opacity.picture, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    }

    const UiPoint pointerStart = onRing(centre, geometry.pointerStartRadius, dial.valueAngle);
    // The shadow goes under the pointer and shares its start and angle. It is 3.4 wide against
    // 2.1, which leaves 0.65 showing on each side.
    strokeLine(context, pointerStart, onRing(centre, geometry.pointerShadowEndRadius, dial.valueAngle),
               withAlpha(kPointerShadowColour, opacity.shadow), kPointerShadowWidth);
    strokeLine(context, pointerStart, onRing(centre, geometry.pointerEndRadius, dial.valueAngle),
               withAlpha(kPointerColour, opacity.picture), kPointerWidth);
    fillDisc(context, onRing(centre, geometry.pointerTipRadius, dial.valueAngle), kPointerTipRadius,
             withAlpha(colour, opacity.tip));

    const UiRect& hit = knob.hitRect;
    // While the mix lock is on, a fixed caption with a padlock replaces the table's label for the
    // mix knob.
    const char* caption =
        (knob.paramId == plugin::kParamMix && context.state.mixLockOn) ? "\U0001F512 DRY / WET" : knob.label;
    // The caption takes a strip 13 units high at the top of the hit area.
    drawText(context, context.editor.labelFormat.get(), caption,
             rectFromCorners(hit.x, hit.y + 2, hit.right(), hit.y + 15), withAlpha(kCaptionColour, opacity.core));

    // The box is drawn even when there is no format for the text.
    fillRoundedRect(context, knob.valueRect, kValueBoxRadius, withAlpha(kValueBoxColour, opacity.valueBox));
    if (context.editor.valueFormat) {
        // Uses the value as read, not the clamped position, so the text can show a value that lies
        // beyond the dial's range.
        const std::string text = knobValueText(knob.paramId, value, context.state.preDelaySync);
        drawText(context, context.editor.valueFormat.get(), text.c_str(), knob.valueRect,
                 withAlpha(kValueTextColour, opacity.picture));
    }
}

} // namespace

void paintKnobs(PaintContext& context) {
    for (int32_t knob = 0; knob < kKnobCount; ++knob) paintKnob(context, knob);
}

} // namespace tarvinole::ui
