// The knobs as a user sees them: the lit ring, the pointer where the value
// says, the modulation beyond the arc, and the faded tank knobs without a tank.

#include "paint_test_support.h"

#include "ui/knob_dial.h"

#include <cmath>

namespace tarvinole::ui {
namespace {

using test::colourDistance;
using test::PaintTest;
using test::Rgba;
using test::toRgba;

// Each test sets parameters or telemetry, calls render, and then reads single pixels or small
// regions of that frame at points worked out from kKnobLayout and the dial geometry. Dot and tip
// positions are polar offsets from the knob centre, so the fixture turns a knob index plus a dot
// number or a value into a sample point. A ring comes back as a string with one letter per dot,
// which makes a failed comparison readable. The samples belong to the latest render, so anything
// needed from an earlier frame has to be copied out before the next one.
constexpr int32_t kDriveKnob = 0;
constexpr int32_t kShimmerKnob = 3;
constexpr int32_t kDampTiltKnob = 5;
constexpr int32_t kCutoffKnob = 7;
constexpr int32_t kEnvAttackKnob = 14;

constexpr Rgba kWarm{1.0f, 0.62f, 0.18f, 1};
constexpr Rgba kCool{0.26f, 0.88f, 1.0f, 1};
// Gold differs from kWarm by 0.18 in green and 0.10 in blue. The 0.14 tolerance in ringSeen has to
// stay tight enough to tell a warm dot from a modulated one.
constexpr Rgba kModulationGold{1.0f, 0.80f, 0.28f, 1};

class KnobPaintTest : public PaintTest {
protected:
    // The index is used without a range check, so callers must stay between 0 and kKnobCount - 1.
    const KnobLayout& knob(int32_t index) const { return kKnobLayout[static_cast<size_t>(index)]; }

    // A point of dot s inside its core, clear of the highlight at its upper left.
    UiPoint dotSample(int32_t index, int32_t s) const {
        // The dot angle depends on the knob's own step count, so the geometry is looked up for
        // each knob. The extra unit in x and y moves the sample down and to the right within the
        // dot.
        const KnobLayout& k = knob(index);
        const KnobGeometry& g = knobGeometry(k);
        const float a = knobDotAngle(s, g.dotSteps);
        const UiPoint c = knobCenter(k);
        return UiPoint{c.x + g.dotRingRadius * std::cos(a) + 1.0f, c.y + g.dotRingRadius * std::sin(a) + 1.0f};
    }

    // The centre of the pointer's tip dot at a normalised value.
    UiPoint tipAt(int32_t index, float normalized) const {
        // Uses the same centre-plus-polar-offset form as dotSample, but the angle comes from the
        // value rather than from a dot number. The tip can therefore lie between two dots.
        const KnobLayout& k = knob(index);
        const float a = knobValueAngle(normalized);
        const UiPoint c = knobCenter(k);
        const float r = knobGeometry(k).pointerTipRadius;
        return UiPoint{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    }

    // The ring as the picture shows it: 'A' in the knob colour, 'M' in the
    // modulation gold, '.' neither.
    std::string ringSeen(int32_t index, const Rgba& knobColour) const {
        std::string seen;
        // The bound is inclusive: a knob with 20 steps has 21 dots, numbered 0 to 20, and gives a
        // string of 21 letters.
        for (int32_t s = 0; s <= knobGeometry(knob(index)).dotSteps; ++s) {
            const Rgba c = at(dotSample(index, s));
            // The knob colour is tested before the gold, so a dot within tolerance of both reads
            // as 'A'. An unlit dot, or one in an unexpected colour, reads as '.'.
            seen += colourDistance(c, knobColour) < 0.14f        ? 'A'
                    : colourDistance(c, kModulationGold) < 0.14f ? 'M'
                                                                 : '.';
        }
        return seen;
    }
};

TEST_F(KnobPaintTest, RingAndPointerFollowTheValueAtMinimumDefaultAndMaximum) {
    struct Case {
        const char* name;
        double normalized;
        const char* driveRing;
        const char* dampTiltRing;
    };
    // Drive fills from dot 0, so 0.5 of 20 steps lights dots 0 to 10. Damp tilt fills from its
    // middle dot 10: the minimum lights 0 to 10, the maximum 10 to 20, and the centre value leaves
    // dot 10 alone.
    const Case cases[] = {
        {"min", 0.0, "A....................", "AAAAAAAAAAA.........."},
        {"mid", 0.5, "AAAAAAAAAAA..........", "..........A.........."},
        {"max", 1.0, "AAAAAAAAAAAAAAAAAAAAA", "..........AAAAAAAAAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setNormalized(plugin::kParamDrive, c.normalized);
        // The knob at kDampTiltKnob is driven by kParamBrightness; the parameter and the knob
        // constant carry different names.
        setNormalized(plugin::kParamBrightness, c.normalized);
        render(std::string("knobs_") + c.name);
        EXPECT_EQ(ringSeen(kDriveKnob, kWarm), c.driveRing);
        EXPECT_EQ(ringSeen(kDampTiltKnob, kCool), c.dampTiltRing);
        // The pointer's tip sits at the value's angle, in the knob colour.
        const float n = static_cast<float>(c.normalized);
        EXPECT_LT(colourDistance(at(tipAt(kDriveKnob, n)), kWarm), 0.2f);
        EXPECT_LT(colourDistance(at(tipAt(kDampTiltKnob, n)), kCool), 0.2f);
        // Checks a place where the pointer should not be. The mirrored value 1 - n serves for 0
        // and 1, but at 0.5 it would be the pointer's own position, so 0.25 is added and the
        // sample moves to 0.75.
        EXPECT_GT(colourDistance(at(tipAt(kDriveKnob, 1.0f - n + (n == 0.5f ? 0.25f : 0.0f))), kWarm), 0.3f);
    }
}

TEST_F(KnobPaintTest, DefaultValuesPointWhereTheParametersSay) {
    render("knobs_default");
    for (int32_t i = 0; i < kKnobCount; ++i) {
        const KnobLayout& k = knob(i);
        // The value is read back from the instance, so the test carries no table of defaults and
        // still holds when a default changes.
        const float n = static_cast<float>(plugin::paramToNormalized(k.paramId, instance().param(k.paramId)));
        const Rgba tip = at(tipAt(i, n));
        // Every tip is a saturated colour over the grey cap.
        EXPECT_GT(std::max({tip.r, tip.g, tip.b}) - std::min({tip.r, tip.g, tip.b}), 0.35f) << k.label;
    }
    // The same frame at 100 %, as most users see it.
    test::EditorCanvas actualSize(1080, 720);
    ASSERT_TRUE(actualSize.render(editorHandle()));
    EXPECT_FALSE(actualSize.savePng("editor_100_percent").empty());
}

TEST_F(KnobPaintTest, ModulationExtendsTheArcInGold) {
    // Cutoff at 0.2 lights dots 0 to 4. The expected gold ends at dot 7, which is 0.35 of 20
    // steps, so an amount of 0.3 adds half of itself. Drive at 0.9 lights dots 0 to 18, and half
    // of 0.5 would carry it to 1.15, so the gold stops at the last dot, 20.
    setNormalized(plugin::kParamCutoff, 0.2);
    setNormalized(plugin::kParamDrive, 0.9);
    setNormalized(plugin::kParamShimmer, 0.5);
    telemetry(dsp::MetalVisualTelemetry::kModAmounts + 0) = 0.3f;   // cutoff
    telemetry(dsp::MetalVisualTelemetry::kModAmounts + 1) = 0.5f;   // drive
    telemetry(dsp::MetalVisualTelemetry::kModAmounts + 2) = 0.005f; // shimmer: too small to show
    render("knobs_modulated");
    // The cutoff ring is compared with the accent of circuit 0, so this relies on the instance
    // starting with that circuit and with freeze off.
    const Rgba accent = toRgba(accentColor(false, 0));
    EXPECT_EQ(ringSeen(kCutoffKnob, accent), "AAAAAMMM.............");
    EXPECT_EQ(ringSeen(kDriveKnob, kWarm), "AAAAAAAAAAAAAAAAAAAMM");
    EXPECT_EQ(ringSeen(kShimmerKnob, kCool), "AAAAAAAAAAA..........");
}

TEST_F(KnobPaintTest, FreezeTurnsEveryRingToTheFreezeColour) {
    setParam(plugin::kParamFreeze, 1.0);
    // Full values light whole rings, so a single dot left in its old colour breaks the comparison.
    // The expected lengths differ because drive has 21 dots and envelope attack has 19.
    setNormalized(plugin::kParamDrive, 1.0);
    setNormalized(plugin::kParamEnvAttack, 1.0);
    render("knobs_freeze");
    const Rgba freeze = toRgba(accentColor(true, 0));
    EXPECT_EQ(ringSeen(kDriveKnob, freeze), std::string(21, 'A'));
    EXPECT_EQ(ringSeen(kEnvAttackKnob, freeze), std::string(19, 'A'));
}

TEST_F(KnobPaintTest, TankKnobsFadeWithoutATank) {
    // These values are the same in both frames, which leaves the routing mode as the one setting
    // that changes between the two pictures.
    for (int32_t id : {plugin::kParamDrive, plugin::kParamShimmer, plugin::kParamDecay, plugin::kParamFeedback,
                       plugin::kParamPreDelay, plugin::kParamCutoff})
        setNormalized(id, 1.0);
    // A dot every knob lights whatever its value: the one at its reference.
    const auto referenceDot = [&](int32_t i) {
        // A bipolar knob starts its arc at the middle dot, number 10 of 20 steps, and the others
        // start at dot 0.
        return at(dotSample(i, knob(i).bipolar ? knobGeometry(knob(i)).dotSteps / 2 : 0));
    };
    // Takes the brightest pixel of the 13-unit strip at the top of the hit area. The peak follows
    // the text's brightness, whereas a mean would also depend on how much of the strip the letters
    // cover.
    const auto captionPeak = [&](int32_t i) {
        const UiRect& hit = knob(i).hitRect;
        return canvas.region(rectFromCorners(hit.x, hit.y + 2, hit.right(), hit.y + 15)).maxLuminance;
    };
    setParam(plugin::kParamRoutingMode, 2);
    render("knobs_mode2");
    // The reference colours and caption peaks must be stored before the mode 0 render, since the
    // lambdas read the current frame.
    std::array<Rgba, kKnobCount> lit{};
    std::array<float, kKnobCount> caption{};
    for (int32_t i = 0; i < kKnobCount; ++i) {
        lit[static_cast<size_t>(i)] = referenceDot(i);
        caption[static_cast<size_t>(i)] = captionPeak(i);
    }

    setParam(plugin::kParamRoutingMode, 0);
    render("knobs_mode0_dimmed");
    for (int32_t i = 0; i < kKnobCount; ++i) {
        const KnobLayout& k = knob(i);
        const Rgba before = lit[static_cast<size_t>(i)];
        const Rgba after = referenceDot(i);
        // isParamDimmed decides which branch a knob takes, so the test checks that the painting
        // agrees with that function. The else branch matters as much: a knob that is not dimmed
        // must keep both its dot colour and its caption brightness.
        if (isParamDimmed(0, k.paramId)) {
            EXPECT_LT(after.luminance(), before.luminance() * 0.75f) << k.label;
            EXPECT_LT(captionPeak(i), caption[static_cast<size_t>(i)] - 0.15f) << k.label;
        } else {
            EXPECT_LT(colourDistance(after, before), 0.03f) << k.label;
            EXPECT_NEAR(captionPeak(i), caption[static_cast<size_t>(i)], 0.02f) << k.label;
        }
    }
}

TEST_F(KnobPaintTest, MixLockPutsTheLockOnTheDryWetCaption) {
    // The caption strip has the same bounds as in the fade test. The two frames differ by the mix
    // lock alone, so any change of mean luminance in the strip comes from it.
    const UiRect& hit = kKnobLayout[12].hitRect;
    const UiRect caption = rectFromCorners(hit.x, hit.y + 2, hit.right(), hit.y + 15);
    render("knobs_mix_unlocked");
    const test::RegionStats unlocked = canvas.region(caption);
    instance().toggleMixLock();
    render("knobs_mix_locked");
    const test::RegionStats locked = canvas.region(caption);
    EXPECT_NE(unlocked.mean.luminance(), locked.mean.luminance());
}

} // namespace
} // namespace tarvinole::ui
