/*
 * Checks the dots and angles that a knob's value and modulation produce, and which parameters show
 * modulation at all. The ring is turned into text, so a row's expected picture can be read
 * directly. Big knobs have 21 dots and small ones 19, both with a dot exactly at the top for
 * bipolar values.
 */
#include "ui/knob_dial.h"

#include "plugin/param_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace tarvinole::ui {
namespace {

// The ring as text, first dot first: 'A' arc, 'M' modulation, '.' off.
std::string ringText(const KnobDial& dial) {
    // The text is as long as dotCount, so comparing it checks the number of dots too.
    std::string text;
    for (int32_t s = 0; s < dial.dotCount; ++s) {
        const KnobDot dot = dial.dots[static_cast<size_t>(s)];
        text += dot == KnobDot::Arc ? 'A' : dot == KnobDot::Modulation ? 'M' : '.';
    }
    return text;
}

// Indices into kKnobLayout, chosen to cover big and small, unipolar and bipolar knobs. They follow
// the layout's order and must change with it.
constexpr int32_t kDriveKnob = 0;
constexpr int32_t kDampTiltKnob = 5;
constexpr int32_t kCutoffKnob = 7;
constexpr int32_t kEnvAttackKnob = 14;
constexpr int32_t kEnvDepthKnob = 16;

TEST(KnobDial, RingLightsTheArcFromTheReferenceAndTheModulationBeyondIt) {
    struct Case {
        const char* name;
        int32_t knob;
        float normalized;
        float modulation;
        const char* ring;
    };
    // On a big knob, dot s stands at s / 20 of the sweep. Cutoff 0.2 lights dots 0 to 4;
    // modulation carries the end to about 0.365, or 7.3 steps, so dots 5, 6 and 7 show M. Where
    // arc and modulation overlap, the arc wins.
    const Case cases[] = {
        {"unipolar at minimum: the first dot", kDriveKnob, 0.0f, 0.0f, "A...................."},
        {"unipolar at maximum, big", kDriveKnob, 1.0f, 0.0f, "AAAAAAAAAAAAAAAAAAAAA"},
        {"unipolar at maximum, small", kEnvAttackKnob, 1.0f, 0.0f, "AAAAAAAAAAAAAAAAAAA"},
        {"bipolar at centre, big: the top dot", kDampTiltKnob, 0.5f, 0.0f, "..........A.........."},
        {"bipolar at centre, small: the top dot", kEnvDepthKnob, 0.5f, 0.0f, ".........A........."},
        {"bipolar at -100 %: start to top", kDampTiltKnob, 0.0f, 0.0f, "AAAAAAAAAAA.........."},
        {"bipolar at +100 %: top to end", kDampTiltKnob, 1.0f, 0.0f, "..........AAAAAAAAAAA"},
        {"cutoff 0.2 modulated by 0.3: about 0.165 of the sweep more", kCutoffKnob, 0.2f, 0.3f,
         "AAAAAMMM............."},
        {"drive 0.9 modulated by 0.5: stops at the last dot", kDriveKnob, 0.9f, 0.5f, "AAAAAAAAAAAAAAAAAAAMM"},
        {"modulation under the threshold shows nothing", kCutoffKnob, 0.2f, 0.005f, "AAAAA................"},
        {"downward modulation of a unipolar knob hides under its arc", kCutoffKnob, 0.5f, -0.3f,
         "AAAAAAAAAAA.........."},
        {"modulation from the minimum", kCutoffKnob, 0.0f, 0.2f, "AMM.................."},
    };
    for (const Case& c : cases) {
        const KnobDial dial = knobDial(kKnobLayout[static_cast<size_t>(c.knob)], c.normalized, c.modulation);
        EXPECT_EQ(ringText(dial), c.ring) << c.name;
    }
}

TEST(KnobDial, ModulatedAngleIsLimitedToTheDial) {
    const KnobLayout& drive = kKnobLayout[kDriveKnob];
    // Modulation would push past either end here, so the angle stops there instead of leaving the
    // dial.
    EXPECT_FLOAT_EQ(knobDial(drive, 0.9f, 0.5f).modulatedAngle, kKnobEndAngle);
    EXPECT_FLOAT_EQ(knobDial(drive, 0.1f, -0.5f).modulatedAngle, kKnobStartAngle);
    EXPECT_FLOAT_EQ(knobDial(drive, 0.25f, 0.0f).valueAngle, kKnobStartAngle + 0.25f * kKnobSweep);
}

TEST(KnobDial, SixParametersShowTheirTelemetryModulation) {
    using namespace plugin;
    // Each pair is a parameter and its modulation target index; a newly modulated knob needs a
    // pair here, or the loop below expects -1 for it.
    const std::pair<int32_t, int32_t> targets[] = {{kParamCutoff, 0}, {kParamDrive, 1},    {kParamShimmer, 2},
                                                   {kParamFeedback, 3}, {kParamMorph, 4}, {kParamMix, 5}};
    for (const auto& [param, target] : targets) EXPECT_EQ(knobModulationTarget(param), target) << param;
    for (const KnobLayout& knob : kKnobLayout) {
        const bool listed = std::any_of(std::begin(targets), std::end(targets),
                                        [&](const auto& t) { return t.first == knob.paramId; });
        if (!listed) EXPECT_EQ(knobModulationTarget(knob.paramId), -1) << knob.label;
    }
}

} // namespace
} // namespace tarvinole::ui
