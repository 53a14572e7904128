#pragma once

#include "ui/editor_layout.h"

#include <array>
#include <cstdint>

// Which dots of a knob's ring light, and how: the value arc from the knob's
// reference angle to its value, and the live modulation beyond it.
namespace tarvinole::ui {

enum class KnobDot : uint8_t { Off, Arc, Modulation };

// Modulation below this magnitude shows nothing.
inline constexpr float kKnobModulationThreshold = 0.006f;
// The modulation moves the angle by its amount times 55 % of the sweep.
inline constexpr float kKnobModulationSweep = 2.591814f;

struct KnobDial {
    float valueAngle = kKnobStartAngle;
    float modulatedAngle = kKnobStartAngle;
    int32_t dotCount = 0;
    std::array<KnobDot, 21> dots{}; // the big ring's 21, the small one's 19
};

// The dial of one knob at normalised value n (0..1) and modulation m (-1..1).
KnobDial knobDial(const KnobLayout& knob, float normalized, float modulation);

// The angle of dot s on a ring of the given step count.
float knobDotAngle(int32_t step, int32_t steps);

// The telemetry modulation target shown on a parameter's knob, or -1.
int32_t knobModulationTarget(int32_t paramId);

} // namespace tarvinole::ui
