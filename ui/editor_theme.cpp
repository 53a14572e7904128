/*
 * Derives colours and the dimming rule from plain state values, with constant tables and no stored
 * state. The accent is a table lookup that freeze overrides, dimming is a bit test against a mask
 * of parameter ids, and a meter colour is a blend inside one zone of a four-zone ramp.
 */
#include "ui/editor_theme.h"

#include "plugin/param_table.h"

#include <algorithm>

namespace tarvinole::ui {

namespace {

constexpr UiColor kFreezeAccent{0.42f, 0.94f, 1.0f, 1.0f};
constexpr std::array<UiColor, 3> kCircuitAccents = {{
    {0.24f, 0.86f, 1.0f, 1.0f},
    {1.0f, 0.62f, 0.22f, 1.0f},
    {0.22f, 0.96f, 0.58f, 1.0f},
}};

// Shimmer, decay, feedback, pre-delay and brightness: the tank's parameters.
constexpr uint32_t kTankOnlyParams = (1u << plugin::kParamShimmer) | (1u << plugin::kParamDecay) |
                                     (1u << plugin::kParamFeedback) | (1u << plugin::kParamPreDelay) |
                                     (1u << plugin::kParamBrightness);
// Pins the ids behind the mask: renumbering one of these parameters stops the build here.
static_assert(kTankOnlyParams == 0x10800230u);

struct RampZone {
    float from;
    float to;
    std::array<float, 3> start;
    std::array<float, 3> end;
};

// The last zone starts at its own colour, not at the end of the one before.
constexpr std::array<RampZone, 4> kMeterRamp = {{
    {0.0f, 0.6f, {0.08f, 0.62f, 0.72f}, {0.20f, 0.94f, 0.68f}},
    {0.6f, 0.8f, {0.20f, 0.94f, 0.68f}, {1.00f, 0.78f, 0.24f}},
    {0.8f, 0.9f, {1.00f, 0.78f, 0.24f}, {1.00f, 0.50f, 0.16f}},
    {0.9f, 1.0f, {1.00f, 0.42f, 0.18f}, {1.00f, 0.20f, 0.22f}},
}};

} // namespace

UiColor accentColor(bool freezeOn, int32_t circuit) {
    if (freezeOn) {
        return kFreezeAccent;
    }
    return kCircuitAccents[static_cast<size_t>(std::clamp(circuit, 0, 2))];
}

bool isParamDimmed(int32_t routingMode, int32_t paramId) {
    // The range test also keeps the shift below within the mask's 32 bits.
    if (routingMode != 0 || paramId < 0 || paramId > plugin::kParamBrightness) {
        return false;
    }
    return ((kTankOnlyParams >> paramId) & 1u) != 0;
}

UiColor meterSegmentColor(int32_t segment) {
    const float u = (static_cast<float>(segment) + 0.5f) / 48.0f;
    // Stands when no zone matches, as for segment 48, where u exceeds 1.
    const RampZone* zone = &kMeterRamp.back();
    for (const RampZone& candidate : kMeterRamp) {
        if (u < candidate.to) {
            zone = &candidate;
            break;
        }
    }
    // Segment 43 has u = 0.906, so it falls in the last zone with t = 0.0625, close to that zone's
    // start colour.
    const float t = std::clamp((u - zone->from) / (zone->to - zone->from), 0.0f, 1.0f);
    auto mix = [&](size_t c) { return zone->start[c] + (zone->end[c] - zone->start[c]) * t; };
    return UiColor{mix(0), mix(1), mix(2), 1.0f};
}

} // namespace tarvinole::ui
