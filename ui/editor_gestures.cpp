/*
 * Turns pixel moves, wheel amounts, pad points and meter levels into knob, pad and peak-hold
 * values. The caller owns what lasts between calls: one KnobDrag per drag, one held level and
 * timer per meter.
 */
#include "ui/editor_gestures.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::ui {

namespace {

constexpr double kPerDragUnit = 0.005714285714285714; // 1 / 175

double clampUnit(double n)
{
    if (n < 0.0)
        return 0.0;
    if (n > 1.0)
        return 1.0;
    return n;
}

float clampPad(float v)
{
    // A NaN fails both comparisons and ends at 0.02.
    if (v > 0.98f)
        return 0.98f;
    if (v >= 0.02f)
        return v;
    return 0.02f;
}

} // namespace

double advanceKnobDrag(KnobDrag& drag, double pixels, double layoutScaleY, bool fine)
{
    const double factor = fine ? kFineDragFactor : 1.0;
    // The sum stays unclamped: from 0.9, 35 units up reach 1.1, shown as 1, and the first 17.5
    // units back change nothing.
    drag.accumulated = std::fma(factor, pixels / layoutScaleY, drag.accumulated);
    return clampUnit(std::fma(drag.accumulated, kPerDragUnit, drag.startNormalized));
}

double wheelKnobValue(double normalized, int32_t wheelDelta, bool fine)
{
    const double step = fine ? kFineWheelStepPerUnit : kWheelStepPerUnit;
    return clampUnit(normalized + static_cast<double>(wheelDelta) * step);
}

UiPoint padUnitPoint(float designX, float designY)
{
    const float x = (designX - kTankPadRect.x) / kTankPadRect.w;
    const float y = 1.0f - (designY - kTankPadRect.y) / kTankPadRect.h;
    return UiPoint{clampPad(x), clampPad(y)};
}

void tickPeakHold(float levelDb, float& holdDb, float& secondsHeld)
{
    if (levelDb >= holdDb) {
        holdDb = levelDb;
        secondsHeld = 0.0f;
        return;
    }
    // Tests the time before this tick, so the fall starts on the 72nd tick below the peak.
    const float held = secondsHeld;
    secondsHeld = held + kPeakHoldTick;
    if (held > kPeakHoldSeconds)
        holdDb = std::max(holdDb - kPeakFallPerTick, levelDb);
}

} // namespace tarvinole::ui
