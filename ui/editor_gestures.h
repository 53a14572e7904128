#pragma once

// The arithmetic of the editor's gestures: knob drags and wheel steps in
// normalised units, pad points, meter peak holds. Platform-free; the window
// layer feeds it pixels and wheel amounts.

#include "ui/editor_layout.h"

#include <array>
#include <cstdint>

namespace tarvinole::ui {

// Vertical design units for the whole range of a knob; ten times as many in fine mode.
inline constexpr double kKnobDragRange = 175.0;
inline constexpr double kFineDragFactor = 0.1;
inline constexpr double kWheelStepPerUnit = 0.0001;     // 0.012 a notch of 120
inline constexpr double kFineWheelStepPerUnit = 0.0000125; // 0.0015 a notch

struct KnobDrag {
    double startNormalized = 0.0;
    double accumulated = 0.0; // design units, upwards positive
};

// Adds one move of `pixels` (upwards positive) at the vertical layout scale and
// returns the knob's new normalised value, clamped to 0-1.
double advanceKnobDrag(KnobDrag& drag, double pixels, double layoutScaleY, bool fine);

// The normalised value after a wheel amount (120 a notch), clamped to 0-1.
double wheelKnobValue(double normalized, int32_t wheelDelta, bool fine);

// A design point on the tank pad as a unit point (x right, y up), each within 0.02-0.98.
UiPoint padUnitPoint(float designX, float designY);

// Meter peak holds: a peak stays about 1.134 s, then falls 0.288 dB a 16 ms tick.
inline constexpr float kPeakHoldTick = 0.016f;
inline constexpr float kPeakHoldSeconds = 1.134f;
inline constexpr float kPeakFallPerTick = 0.28800002f;

// One timer tick of one meter's hold.
void tickPeakHold(float levelDb, float& holdDb, float& secondsHeld);

} // namespace tarvinole::ui
