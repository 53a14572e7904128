/*
 * Turns one telemetry snapshot into level meters, a level-match meter, a curve, four bars and two
 * scopes. The painters index the same flat value array through named offsets, and the level meters
 * also read the editor's peak holds. Nothing is stored between calls, so the picture depends on
 * the state in the context alone. paintMetersAndScopes draws the captions first and then calls the
 * painters in a fixed order; where shapes overlap, the later one lies on top.
 */
#include "ui/level_meter.h"
#include "ui/win/paint_primitives.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::ui {

namespace {

using Telemetry = dsp::MetalVisualTelemetry;

constexpr UiColor kCaptionColour{0.72f, 0.84f, 0.96f, 1.0f};
constexpr float kHoldBrighten = 0.35f;
constexpr float kDimScale = 0.12f;
constexpr float kDimAlpha = 0.65f;
constexpr UiColor kMatchLitColour{0.26f, 0.94f, 0.72f, 0.95f};
constexpr UiColor kMatchDimColour{0.08f, 0.12f, 0.18f, 0.55f};

constexpr float kBhStrokeWidth = 2.1f;
constexpr float kBandFloor = 0.04f;

constexpr UiColor kEnvelopeFillColour{1.0f, 0.64f, 0.18f, 0.16f};
constexpr UiColor kEnvelopeLineColour{1.0f, 0.68f, 0.22f, 1.0f};
constexpr float kEnvelopeLineWidth = 1.9f;
constexpr UiColor kLfoFillColour{0.24f, 0.88f, 1.0f, 0.14f};
constexpr UiColor kLfoLineColour{0.26f, 0.90f, 1.0f, 1.0f};
constexpr float kLfoLineWidth = 1.8f;
// Each scope column reaches half a unit into the next, so no seams show.
constexpr float kScopeColumnOverlap = 0.5f;

// The NaN test must come before std::clamp, whose comparisons are both false for NaN, so it would
// hand the NaN on into a coordinate. Infinities need no case of their own: they clamp to low or
// high.
float clampedOr(float value, float low, float high, float fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

// Hold adds 0.35 to each ramp channel and caps it at 1, so 0.8 becomes 1.0 and 0.5 becomes 0.85.
// Dim leaves the switch for the last return, where a channel of 0.5 becomes 0.06.
UiColor segmentColour(MeterSegment segment, int32_t i) {
    const UiColor ramp = meterSegmentColor(i);
    switch (segment) {
    case MeterSegment::Hold:
        return UiColor{std::min(ramp.r + kHoldBrighten, 1.0f), std::min(ramp.g + kHoldBrighten, 1.0f),
                       std::min(ramp.b + kHoldBrighten, 1.0f), 1.0f};
    case MeterSegment::Lit: return ramp;
    case MeterSegment::Dim: break;
    }
    return UiColor{kDimScale * ramp.r, kDimScale * ramp.g, kDimScale * ramp.b, kDimAlpha};
}

void paintLevelMeters(PaintContext& context) {
    const auto& values = context.editor.telemetry.values;
    for (size_t j = 0; j < kLevelMeterX.size(); ++j) {
        // Telemetry lists the combined input and output first, then the four channels.
        const float level = meterFraction(values[Telemetry::kLevelsDb + 2 + j]);
        // The holds have no combined entries in front, so they are indexed by j while the
        // telemetry is read at 2 + j.
        const float hold = meterFraction(context.editor.peakHolds.levelDb[j]);
        for (int32_t i = 0; i < kMeterSegmentCount; ++i) {
            fillRect(context, meterSegmentRect(kLevelMeterX[j], kLevelMeterWidth, i),
                     segmentColour(levelMeterSegment(i, level, hold), i));
        }
    }
    const float gainDb = values[Telemetry::kLevelMatchDb];
    for (int32_t i = 0; i < kMeterSegmentCount; ++i) {
        fillRect(context, meterSegmentRect(kMatchMeterLeft, kMatchMeterRight - kMatchMeterLeft, i),
                 levelMatchSegmentLit(i, gainDb) ? kMatchLitColour : kMatchDimColour);
    }
}

void paintBhCurve(PaintContext& context) {
    const auto& values = context.editor.telemetry.values;
    const UiColor accent = frameAccent(context);
    // Y is subtracted because Direct2D's y axis points down and a positive flux has to rise.
    auto point = [&](int32_t i) {
        return UiPoint{kBhScopeCenter.x + kBhScopeFieldScale * values[Telemetry::kBhField + i],
                       kBhScopeCenter.y - kBhScopeFluxScale * values[Telemetry::kBhFlux + i]};
    };
    // A history of n points gives n - 1 strokes; testing i + 1 keeps the second point inside the
    // history.
    for (int32_t i = 0; i + 1 < Telemetry::kHistoryLength; ++i) {
        strokeLine(context, point(i), point(i + 1), accent, kBhStrokeWidth);
    }
}

void paintBandBars(PaintContext& context) {
    const auto& values = context.editor.telemetry.values;
    for (int32_t b = 0; b < 4; ++b) {
        // Energies below 0.04, and NaN, become 0.04, so bandBarRect is never asked for a zero
        // height.
        const float v = clampedOr(values[Telemetry::kBandEnergy + b], kBandFloor, 1.0f, kBandFloor);
        const float fb = static_cast<float>(b);
        // The colour shifts with the band, from (0.24, 0.84, 1.0) at b = 0 to (0.99, 0.66, 0.25)
        // at b = 3.
        fillRect(context, bandBarRect(b, v), UiColor{0.24f + 0.25f * fb, 0.84f - 0.06f * fb, 1.0f - 0.25f * fb, 0.92f});
    }
}

void paintScopes(PaintContext& context) {
    const auto& values = context.editor.telemetry.values;
    auto x = [](int32_t i) { return kScopeLeft + kScopeStepX * static_cast<float>(i); };
    // 0 lies on the base line and 1 a full scope height above it; NaN is drawn as 0.
    auto envelopeY = [&](int32_t i) {
        return kEnvelopeScopeBaseY - kEnvelopeScopeHeight * clampedOr(values[Telemetry::kEnvelopeTrace + i], 0, 1, 0);
    };
    // Values from -1 to 1 swing around the centre line, which is also where NaN goes.
    auto lfoY = [&](int32_t i) {
        return kLfoScopeCenterY - kLfoScopeHalfHeight * clampedOr(values[Telemetry::kLfoTrace + i], -1, 1, 0);
    };
    for (int32_t i = 0; i + 1 < Telemetry::kHistoryLength; ++i) {
        const float left = x(i);
        // The overlap widens the fills only; the strokes below end at the exact x of the next
        // point.
        const float right = x(i + 1) + kScopeColumnOverlap;
        const float envelope = envelopeY(i);
        fillRect(context, rectFromCorners(left, envelope, right, kEnvelopeScopeBaseY), kEnvelopeFillColour);
        strokeLine(context, UiPoint{left, envelope}, UiPoint{x(i + 1), envelopeY(i + 1)}, kEnvelopeLineColour,
                   kEnvelopeLineWidth);
        const float lfo = lfoY(i);
        // The value may lie on either side of the centre, so min and max sort the corners into top
        // and bottom.
        fillRect(context,
                 rectFromCorners(left, std::min(lfo, kLfoScopeCenterY), right, std::max(lfo, kLfoScopeCenterY)),
                 kLfoFillColour);
        strokeLine(context, UiPoint{left, lfo}, UiPoint{x(i + 1), lfoY(i + 1)}, kLfoLineColour, kLfoLineWidth);
    }
}

} // namespace

void paintMetersAndScopes(PaintContext& context) {
    IDWriteTextFormat* caption = context.editor.captionFormat.get();
    drawText(context, caption, "IN L/R", kInputMeterCaptionRect, kCaptionColour);
    drawText(context, caption, "\u0394LU", kMatchMeterCaptionRect, kCaptionColour);
    drawText(context, caption, "OUT L/R", kOutputMeterCaptionRect, kCaptionColour);
    paintLevelMeters(context);
    fillRect(context, kScopeSeparatorRect, kSeparatorColor);
    paintBhCurve(context);
    paintBandBars(context);
    paintScopes(context);
}

} // namespace tarvinole::ui
