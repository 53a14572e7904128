/*
 * Draws the tank panel and, on top of it, one of three pictures chosen by the routing mode: 2
 * gives the plate, 1 the springs and 0 the circuit. Any other mode leaves the bare panel. Plate
 * and springs show the same 256 surface values, once as a 16 by 16 grid and once as a sequence
 * along a line. The circuit picture uses no telemetry, just the frame's accent.
 */
#include "ui/win/paint_primitives.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::ui {

namespace {

using Telemetry = dsp::MetalVisualTelemetry;

// With this gain a cell reaches full brightness at a displacement of about 0.65, since 1 / 1.55 =
// 0.645.
constexpr float kHeatGain = 1.55f;
constexpr float kHeatFloor = 0.05f;

constexpr UiColor kPointAColour{1.0f, 0.76f, 0.24f, 0.95f};
constexpr UiColor kPointBColour{0.26f, 0.90f, 1.0f, 0.95f};
constexpr float kPointRingRadius = 10.0f;
constexpr float kPointRingWidth = 2.0f;
constexpr float kPointDotRadius = 4.2f;

constexpr std::array<float, 4> kSpringAmplitudes = {26, -22, 22, -26};
constexpr UiColor kWarmSpringColour{0.98f, 0.62f, 0.24f, 1.0f};
constexpr UiColor kCoolSpringColour{0.28f, 0.86f, 1.0f, 1.0f};
constexpr float kSpringStrokeWidth = 2.0f;
constexpr float kSpringSurfaceStep = 2.125f; // 256 surface values over 120 strokes
constexpr float kSpringWobbleAmplitude = 12.0f;
constexpr float kSpringWobbleStep = 0.9166667f;

constexpr std::array<float, 3> kCircuitRingRadii = {42, 70, 98};
constexpr std::array<float, 3> kCircuitRingAlphas = {0.78f, 0.56f, 0.34f};
constexpr float kCircuitRingWidth = 2.4f;
constexpr float kCircuitCoreRadius = 22.0f;
constexpr UiColor kCircuitCoreColour{1.0f, 0.56f, 0.16f, 0.85f};

// The index must stay within 0 to 255; both callers see to that themselves.
float surfaceValue(const Telemetry& telemetry, int32_t index) {
    return telemetry.values[static_cast<size_t>(Telemetry::kSurface + index)];
}

// The plate: positive displacement glows amber, negative ice blue.
void paintPlate(PaintContext& context) {
    const Telemetry& telemetry = context.editor.telemetry;
    for (int32_t k = 0; k < 16; ++k) {
        for (int32_t l = 0; l < 16; ++l) {
            // k is the slow index: k = 2 and l = 3 read value 35.
            const float v = surfaceValue(telemetry, 16 * k + l);
            // The sign is dropped here and decides the hue below. A value of 0.4 gives 0.62, and 0
            // gives the floor of 0.05, so a resting cell keeps a faint tint. NaN is caught first
            // because std::clamp would pass it through.
            const float m = std::isnan(v) ? kHeatFloor : std::clamp(std::fabs(v) * kHeatGain, kHeatFloor, 1.0f);
            // Zero counts as positive and is amber; NaN fails the comparison and takes the blue at
            // floor brightness.
            const UiColor colour = v >= 0.0f ? UiColor{0.98f * m, 0.6f * m, 0.2f * m, 1.0f}
                                             : UiColor{0.22f * m, 0.82f * m, m, 1.0f};
            fillRect(context, plateCellRect(k, l), colour);
        }
    }
    // Four consecutive values: the pair for marker A, then the pair for marker B.
    const float* points = &telemetry.values[Telemetry::kTankPoints];
    const UiPoint a = padMarkerPoint(points[0], points[1]);
    const UiPoint b = padMarkerPoint(points[2], points[3]);
    // B is drawn second and covers A where the two meet.
    for (const auto& [centre, colour] : {std::pair{a, kPointAColour}, std::pair{b, kPointBColour}}) {
        strokeCircle(context, centre, kPointRingRadius, colour, kPointRingWidth);
        fillDisc(context, centre, kPointDotRadius, colour);
    }
}

// Adds the line's baseline, the scaled surface value and a fixed sine that keeps the coil shape
// even when the surface is flat. Step 60 gives 127.5 and reads value 127; step 120 gives exactly
// 255, and the minimum guards the end of the surface.
UiPoint springPoint(const Telemetry& telemetry, int32_t line, int32_t i) {
    const int32_t index = std::min(static_cast<int32_t>(kSpringSurfaceStep * static_cast<float>(i)), 255);
    const float fi = static_cast<float>(i);
    return UiPoint{kSpringLineStartX + kSpringLineStepX * fi,
                   kSpringBaselines[static_cast<size_t>(line)] +
                       kSpringAmplitudes[static_cast<size_t>(line)] * surfaceValue(telemetry, index) +
                       kSpringWobbleAmplitude * std::sin(kSpringWobbleStep * fi)};
}

// Four springs reading the same surface, two warm and two cool.
void paintSprings(PaintContext& context) {
    const Telemetry& telemetry = context.editor.telemetry;
    for (int32_t line = 0; line < 4; ++line) {
        const UiColor& colour = line < 2 ? kWarmSpringColour : kCoolSpringColour;
        // The end of one stroke becomes the start of the next, so each point is computed once and
        // the strokes join.
        UiPoint from = springPoint(telemetry, line, 0);
        for (int32_t i = 0; i < kSpringLineSteps; ++i) {
            const UiPoint to = springPoint(telemetry, line, i + 1);
            strokeLine(context, from, to, colour, kSpringStrokeWidth);
            from = to;
        }
    }
}

// No tank: the circuit as a glowing core in rings of the accent.
void paintCircuit(PaintContext& context) {
    const UiColor accent = frameAccent(context);
    // Radii and alphas pair up by index, fading outwards from 0.78 at 42 to 0.34 at 98; both
    // arrays must keep the same length.
    for (size_t i = 0; i < kCircuitRingRadii.size(); ++i) {
        strokeCircle(context, kTankPadCenter, kCircuitRingRadii[i], withAlpha(accent, kCircuitRingAlphas[i]),
                     kCircuitRingWidth);
    }
    fillDisc(context, kTankPadCenter, kCircuitCoreRadius, kCircuitCoreColour);
}

} // namespace

void paintTankView(PaintContext& context) {
    fillRoundedRect(context, kTankPanelRect, kTankPanelRadius, kTankPanelColor);
    switch (context.state.routingMode) {
    case 2: paintPlate(context); break;
    case 1: paintSprings(context); break;
    case 0: paintCircuit(context); break;
    default: break;
    }
    fillRect(context, kMeterSeparatorRect, kSeparatorColor);
}

} // namespace tarvinole::ui
