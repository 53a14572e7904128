// The editor's shared geometry and theme: what painting, input and hover help
// rely on being consistent.

#include "ui/editor_layout.h"
#include "ui/editor_theme.h"

#include "plugin/param_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace tarvinole::ui {
namespace {

// Two rectangles share a point (edges included, as hit tests see them).
bool overlaps(const UiRect& a, const UiRect& b) {
    // Touching counts as overlapping: a rectangle ending at x = 10 overlaps one starting there.
    // Hit areas include their edges, so a shared edge would give a press two owners.
    return a.x <= b.right() && b.x <= a.right() && a.y <= b.bottom() && b.y <= a.bottom();
}

// Equal edges are allowed, so a rectangle lies inside itself.
bool inside(const UiRect& inner, const UiRect& outer) {
    return outer.x <= inner.x && inner.right() <= outer.right() && outer.y <= inner.y &&
           inner.bottom() <= outer.bottom();
}

// The name exists for the failure message, where coordinates alone would not tell which elements
// collided.
struct NamedRect {
    std::string name;
    UiRect rect;
};

// Compares each pair once by starting j after i, which also keeps a rectangle from being compared
// with itself. Every overlap is reported, since EXPECT does not stop the loop.
void expectPairwiseApart(const std::vector<NamedRect>& rects) {
    for (size_t i = 0; i < rects.size(); ++i) {
        for (size_t j = i + 1; j < rects.size(); ++j) {
            EXPECT_FALSE(overlaps(rects[i].rect, rects[j].rect)) << rects[i].name << " and " << rects[j].name;
        }
    }
}

constexpr UiRect kDesignSpace{0, 0, kDesignWidth, kDesignHeight};

TEST(EditorLayoutTest, TopStripItemsAreApartInOrderAndInsideTheStrip) {
    std::vector<NamedRect> items;
    for (int32_t i = 0; i < kTopStripItemCount; ++i) {
        const UiRect& r = kTopStripRects[static_cast<size_t>(i)];
        items.push_back({"top strip " + std::to_string(i), r});
        EXPECT_TRUE(inside(r, kDesignSpace)) << i;
        EXPECT_EQ(r.y, 10.0f);
        EXPECT_EQ(r.h, 28.0f);
        if (i > 0) {
            // Strictly less, so neighbours keep a gap and the item order runs from left to right.
            EXPECT_LT(kTopStripRects[static_cast<size_t>(i - 1)].right(), r.x) << i;
        }
    }
    expectPairwiseApart(items);
    // The menus drop down from their own buttons.
    EXPECT_EQ(topStripRect(TopStripItem::PresetName).w, 160.0f);
    // The menu reaches further left than its button and starts below it, so an open menu leaves
    // the button free to be pressed again.
    EXPECT_LT(kZoomMenuRect.x, topStripRect(TopStripItem::ZoomMenu).x);
    EXPECT_GT(kZoomMenuRect.y, topStripRect(TopStripItem::ZoomMenu).bottom());
}

// Gathers what can be pressed, together with the two text areas at the bottom, and checks all of
// them against each other. A new control belongs in this list, otherwise its collisions go
// unnoticed.
TEST(EditorLayoutTest, EveryLeftClickTargetBelowTheStripStandsApart) {
    std::vector<NamedRect> targets;
    for (int32_t i = 0; i < 3; ++i) {
        targets.push_back({"routing tab " + std::to_string(i), routingTabRect(i)});
        targets.push_back({"circuit tab " + std::to_string(i), circuitTabRect(i)});
    }
    targets.push_back({"sync", kSyncButtonRect});
    for (int32_t i = 0; i < kModTargetCount; ++i) {
        targets.push_back({"env target " + std::to_string(i), envTargetGridRect(i)});
        targets.push_back({"lfo target " + std::to_string(i), lfoTargetGridRect(i)});
    }
    for (int32_t i = 0; i < kLfoWaveCount; ++i) {
        targets.push_back({"lfo wave " + std::to_string(i), lfoWaveRowRect(i)});
    }
    targets.push_back({"tank pad", kTankPadRect});
    for (int32_t k = 0; k < kKnobCount; ++k) {
        // Uses the hit area and not the drawn dial, because the hit area is larger and decides who
        // gets the press.
        targets.push_back({std::string("knob ") + kKnobLayout[static_cast<size_t>(k)].label,
                           kKnobLayout[static_cast<size_t>(k)].hitRect});
    }
    targets.push_back({"status line", kStatusLineRect});
    targets.push_back({"readout", kReadoutRect});
    for (const NamedRect& t : targets) {
        EXPECT_TRUE(inside(t.rect, kDesignSpace)) << t.name;
        // Strip items all end at y = 38, so comparing with one of them covers the whole strip.
        EXPECT_GT(t.rect.y, topStripRect(TopStripItem::Undo).bottom()) << t.name;
    }
    expectPairwiseApart(targets);
}

TEST(EditorLayoutTest, KnobsDrawInsideTheirHitAreasAndShowContinuousParameters) {
    std::set<int32_t> params;
    for (int32_t k = 0; k < kKnobCount; ++k) {
        const KnobLayout& knob = kKnobLayout[static_cast<size_t>(k)];
        SCOPED_TRACE(knob.label);
        EXPECT_TRUE(inside(knob.hitRect, kDesignSpace));
        EXPECT_TRUE(inside(knob.knobRect, knob.hitRect));
        EXPECT_TRUE(inside(knob.valueRect, knob.hitRect));
        // The value box lies below the dial.
        EXPECT_GT(knob.valueRect.y, knob.knobRect.bottom());
        // The dot ring and the picture stay inside the hit area too.
        const KnobGeometry& g = knobGeometry(knob);
        const UiPoint c = knobCenter(knob);
        // The outermost drawn part is a dot on the ring plus its glow. The square around that
        // circle has to fit into the hit area.
        const float reach = g.dotRingRadius + g.dotGlowRadius;
        EXPECT_TRUE(inside(UiRect{c.x - reach, c.y - reach, 2 * reach, 2 * reach}, knob.hitRect));
        // The picture ends before the inner edge of the glow, so the dots are not drawn over it.
        EXPECT_LT(g.pictureHalfSide, g.dotRingRadius - g.dotGlowRadius);
        // Big knobs come first in the table; code may tell the size from the index alone.
        EXPECT_EQ(knob.small != 0, k >= kBigKnobCount);

        ASSERT_TRUE(plugin::isValidParamId(knob.paramId));
        // The insert reports false for a parameter seen before, so no two knobs control the same
        // one.
        EXPECT_TRUE(params.insert(knob.paramId).second) << "shown twice";
        const plugin::ParamInfo& info = plugin::kParamInfos[static_cast<size_t>(knob.paramId)];
        // Zero steps marks a continuous parameter. A switched one does not belong on a knob.
        EXPECT_EQ(info.steps, 0);
        // A dial measured from its top is exactly a parameter centred on zero.
        EXPECT_EQ(knob.bipolar != 0, info.minimum == -info.maximum);
    }
}

TEST(EditorLayoutTest, DesignScaleStretchesEachAxisWithAFloor) {
    struct Case {
        float width, height, scaleX, scaleY;
    };
    // Each axis is its size divided by 1080 or 720, so 2160 by 720 gives 2 and 1. The floor of
    // 0.25 also has to catch NaN; comparisons with NaN are false, so the order of arguments in a
    // max or clamp decides whether it does.
    for (const Case& c : {Case{1080, 720, 1, 1}, Case{100, 100, 0.25f, 0.25f}, Case{2160, 720, 2, 1},
                          Case{1620, 1080, 1.5f, 1.5f}, Case{0, 0, 0.25f, 0.25f}, Case{NAN, NAN, 0.25f, 0.25f}}) {
        EXPECT_FLOAT_EQ(designScaleX(c.width), c.scaleX) << c.width;
        EXPECT_FLOAT_EQ(designScaleY(c.height), c.scaleY) << c.height;
    }
}

TEST(EditorLayoutTest, KnobAnglesRunFromLowerLeftOverTheTopToLowerRight) {
    EXPECT_FLOAT_EQ(knobValueAngle(0.0f), kKnobStartAngle);
    // 2.25 pi, or 405 degrees, which with y pointing down is the lower right.
    EXPECT_FLOAT_EQ(knobValueAngle(1.0f), 7.0685835f);
    EXPECT_NEAR(knobValueAngle(0.5f), kKnobTopAngle, 1e-6f);
    // On screen (y down) the top of the dial has sin = -1.
    EXPECT_NEAR(std::sin(knobValueAngle(0.5f)), -1.0f, 1e-6f);
    // Picked by index, so reordering the knob table breaks these two lines. The bipolar check
    // guards the first choice.
    const KnobLayout& dampTilt = kKnobLayout[5];
    const KnobLayout& drive = kKnobLayout[0];
    ASSERT_TRUE(dampTilt.bipolar);
    // A bipolar dial fills from the top, where its zero lies; the others fill from the start of
    // the sweep.
    EXPECT_FLOAT_EQ(knobReferenceAngle(dampTilt), kKnobTopAngle);
    EXPECT_FLOAT_EQ(knobReferenceAngle(drive), kKnobStartAngle);
}

TEST(EditorLayoutTest, MeterSegmentsStackFromTheBottomOfThePanel) {
    const UiRect bottom = meterSegmentRect(kLevelMeterX[0], kLevelMeterWidth, 0);
    const UiRect top = meterSegmentRect(kLevelMeterX[0], kLevelMeterWidth, kMeterSegmentCount - 1);
    // Segment 0 is the lowest and the index grows upwards, so y falls as i rises. The strict
    // comparison in the loop keeps a gap between neighbours.
    EXPECT_FLOAT_EQ(bottom.bottom(), 392.0f);
    EXPECT_GT(top.y, kInputMeterCaptionRect.bottom());
    for (int32_t i = 1; i < kMeterSegmentCount; ++i) {
        EXPECT_LT(meterSegmentRect(kLevelMeterX[0], kLevelMeterWidth, i).bottom(),
                  meterSegmentRect(kLevelMeterX[0], kLevelMeterWidth, i - 1).y) << i;
    }
    EXPECT_TRUE(inside(plateCellRect(15, 15), kTankPadRect));
    const UiPoint corner = padMarkerPoint(1.0f, 0.0f);
    // A marker at the far end of both axes must not leave the pad.
    EXPECT_TRUE(kTankPadRect.contains(corner.x, corner.y));
}

TEST(EditorLayoutTest, RectContainsIncludesEdgesAndRejectsNan) {
    // Covers x 10 to 40 and y 20 to 60. NaN is rejected because every comparison with it is false,
    // which holds as long as contains asks whether the point is inside and not whether it is
    // outside.
    const UiRect r{10, 20, 30, 40};
    EXPECT_TRUE(r.contains(10, 20));
    EXPECT_TRUE(r.contains(40, 60));
    EXPECT_FALSE(r.contains(40.01f, 60));
    EXPECT_FALSE(r.contains(9.99f, 30));
    EXPECT_FALSE(r.contains(NAN, 30));
    EXPECT_FALSE(r.contains(20, NAN));
}

TEST(EditorThemeTest, AccentFollowsFreezeThenCircuit) {
    struct Case {
        bool freeze;
        int32_t circuit;
        UiColor expected;
    };
    // Freeze decides first, and the circuit is not looked at then. Circuits out of range take the
    // nearest valid colour: 7 looks like 2 and -1 like 0.
    const Case cases[] = {
        {true, 1, {0.42f, 0.94f, 1, 1}},    {true, 0, {0.42f, 0.94f, 1, 1}},
        {false, 0, {0.24f, 0.86f, 1, 1}},   {false, 1, {1, 0.62f, 0.22f, 1}},
        {false, 2, {0.22f, 0.96f, 0.58f, 1}}, {false, 7, {0.22f, 0.96f, 0.58f, 1}},
        {false, -1, {0.24f, 0.86f, 1, 1}},
    };
    for (const Case& c : cases) {
        const UiColor a = accentColor(c.freeze, c.circuit);
        EXPECT_FLOAT_EQ(a.r, c.expected.r) << c.freeze << " " << c.circuit;
        EXPECT_FLOAT_EQ(a.g, c.expected.g) << c.freeze << " " << c.circuit;
        EXPECT_FLOAT_EQ(a.b, c.expected.b) << c.freeze << " " << c.circuit;
        EXPECT_FLOAT_EQ(a.a, 1.0f);
    }
}

TEST(EditorThemeTest, OnlyTheTankParametersDimAndOnlyWithoutATank) {
    struct Case {
        int32_t mode, id;
        bool dimmed;
    };
    // Mode 0 is the one without a tank. A mode of -1 dims nothing, so it is not treated as mode 0,
    // and ids that match none of the five tank parameters are never dimmed.
    const Case cases[] = {
        {0, plugin::kParamPreDelay, true},   {1, plugin::kParamPreDelay, false}, {2, plugin::kParamPreDelay, false},
        {0, plugin::kParamShimmer, true},    {0, plugin::kParamDecay, true},     {0, plugin::kParamFeedback, true},
        {0, plugin::kParamBrightness, true}, {0, plugin::kParamCutoff, false},   {0, plugin::kParamDrive, false},
        {0, plugin::kParamTrim, false},      {0, 30, false},                     {0, -1, false},
        {0, 60, false},                      {-1, plugin::kParamShimmer, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isParamDimmed(c.mode, c.id), c.dimmed) << "mode " << c.mode << " id " << c.id;
    }
    // Every knob a tankless sound leaves without effect is one of them, and no other knob is.
    int32_t dimmedKnobs = 0;
    for (const KnobLayout& knob : kKnobLayout) {
        dimmedKnobs += isParamDimmed(0, knob.paramId) ? 1 : 0;
    }
    // The same number as the parameters marked true above. No parameter is on two knobs, as an
    // earlier test makes sure, so a sixth dimmed knob or a missing one shows here.
    EXPECT_EQ(dimmedKnobs, 5);
}

TEST(EditorThemeTest, MeterRampFollowsItsStopsWithAStepIntoTheRedZone) {
    struct Case {
        int32_t segment;
        float r, g, b;
    };
    // Position u is the middle of the segment, (segment + 0.5) / 48: segment 42 gives 42.5 / 48 =
    // 0.8854 and 43 gives 0.9063. Between these two green falls from 0.54 to 0.41 at once, whereas
    // 28 and 29 differ by a small blend.
    const Case cases[] = {
        {28, 0.199f, 0.937f, 0.680f},
        {29, 0.258f, 0.928f, 0.648f},
        {0, 0.0821f, 0.6256f, 0.7193f},
        {47, 1.0f, 0.2229f, 0.2158f},
        // u = 0.8854 is still in the third zone; u = 0.9063 is past its step.
        {42, 1.0f, 0.5408f, 0.1717f},
        {43, 1.0f, 0.4063f, 0.1825f},
    };
    for (const Case& c : cases) {
        const UiColor colour = meterSegmentColor(c.segment);
        EXPECT_NEAR(colour.r, c.r, 0.002f) << c.segment;
        EXPECT_NEAR(colour.g, c.g, 0.002f) << c.segment;
        EXPECT_NEAR(colour.b, c.b, 0.002f) << c.segment;
        EXPECT_EQ(colour.a, 1.0f);
    }
}

TEST(EditorThemeTest, TextFormatsAskForSegoeAndConsolasWithInstalledFallbacks) {
    for (const TextFormatSpec& spec : kTextFormats) {
        // Copied into strings so that the comparisons below look at the characters and not at
        // pointers.
        const std::u16string family = spec.family;
        const std::u16string fallback = spec.fallbackFamily;
        SCOPED_TRACE(spec.name);
        EXPECT_TRUE(family == u"Segoe UI" || family == u"Consolas");
        // The monospaced family falls back to a monospaced one.
        EXPECT_EQ(family == u"Consolas", fallback == u"DejaVu Sans Mono");
        EXPECT_GT(spec.size, 6.0f);
    }
    EXPECT_EQ(std::u16string(textFormatSpec(TextFormatId::Value).family), u"Consolas");
    EXPECT_EQ(textFormatSpec(TextFormatId::Body).vertical, ParagraphAlign::Top);
}

} // namespace
} // namespace tarvinole::ui
