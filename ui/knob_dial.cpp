/*
 * Computes the state of each dot on a knob's ring from the knob's value and its live modulation.
 * knobDial works in angles: it finds the value, reference and modulated angles, makes one span
 * from reference to value and one from value to modulated angle, then tests each dot against both.
 * Nothing is kept between calls.
 */
#include "ui/knob_dial.h"

#include "plugin/param_table.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::ui {

namespace {

// A dial closer than this to its reference has no arc: only the reference dot lights.
constexpr float kZeroArcTolerance = 0.008f;
// Well under half the spacing of the dots, so at most one dot lights for the reference.
constexpr float kReferenceDotTolerance = 0.045f;
// The margins widen each span slightly, so a dot lying right at its end is not lost to rounding.
constexpr float kArcMargin = 0.015f;
constexpr float kModulationMargin = 0.012f;

} // namespace

// Steps count the gaps, so a ring has one dot more than steps, and steps must not be 0.
float knobDotAngle(int32_t step, int32_t steps) {
    return kKnobStartAngle + kKnobSweep * static_cast<float>(step) / static_cast<float>(steps);
}

KnobDial knobDial(const KnobLayout& knob, float normalized, float modulation) {
    KnobDial dial;
    const float value = knobValueAngle(normalized);
    const float reference = knobReferenceAngle(knob);
    dial.valueAngle = value;

    const bool modulated = std::fabs(modulation) > kKnobModulationThreshold;
    // A modulation of 0.5 turns the angle by about 1.296, stopped at the ends of the ring.
    dial.modulatedAngle = modulated ? std::clamp(value + kKnobModulationSweep * modulation, kKnobStartAngle,
                                                 kKnobEndAngle)
                                    : value;

    const float arcFrom = std::min(reference, value) - kArcMargin;
    const float arcTo = std::max(reference, value) + kArcMargin;
    const float modFrom = std::min(dial.modulatedAngle, value) - kModulationMargin;
    const float modTo = std::max(dial.modulatedAngle, value) + kModulationMargin;
    const bool hasArc = std::fabs(value - reference) > kZeroArcTolerance;

    // Must not exceed 20, as dots has 21 entries.
    const int32_t steps = knobGeometry(knob).dotSteps;
    dial.dotCount = steps + 1;
    for (int32_t s = 0; s <= steps; ++s) {
        const float a = knobDotAngle(s, steps);
        const bool onArc = hasArc ? (a >= arcFrom && a <= arcTo) : std::fabs(a - reference) < kReferenceDotTolerance;
        const bool onModulation = modulated && a >= modFrom && a <= modTo;
        // The arc wins where the spans overlap, so modulation back towards the reference leaves
        // the arc's dots as they are.
        dial.dots[static_cast<size_t>(s)] = onArc ? KnobDot::Arc : onModulation ? KnobDot::Modulation : KnobDot::Off;
    }
    return dial;
}

int32_t knobModulationTarget(int32_t paramId) {
    switch (paramId) {
    case plugin::kParamCutoff: return 0;
    case plugin::kParamDrive: return 1;
    case plugin::kParamShimmer: return 2;
    case plugin::kParamFeedback: return 3;
    case plugin::kParamMorph: return 4;
    case plugin::kParamMix: return 5;
    default: return -1;
    }
}

} // namespace tarvinole::ui
