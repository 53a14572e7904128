/*
 * Checks the arithmetic behind mouse gestures with plain numbers and no window: knob drags, wheel
 * turns, pad positions and the falling peak mark of the meters. Drags and peak marks carry state
 * from call to call, so their tests feed a sequence of calls and the order matters. Wheel and pad
 * functions are checked one call at a time.
 */
#include "ui/editor_gestures.h"

#include <gtest/gtest.h>

namespace tarvinole::ui {
namespace {

TEST(KnobDragArithmetic, A175UnitDragSweepsTheWholeRangeAndThenHolds)
{
    KnobDrag drag;
    double n = 0.0;
    for (int i = 0; i < 175; ++i)
        n = advanceKnobDrag(drag, 1.0, 1.0, false);
    // Compared exactly. Adding 1/175 to the value 175 times could miss 1.0 by a rounding error,
    // whereas whole units of travel add up without one.
    EXPECT_EQ(n, 1.0);
    EXPECT_EQ(advanceKnobDrag(drag, 40.0, 1.0, false), 1.0);
    // Travel past the end is kept: coming back starts from beyond 1.
    EXPECT_EQ(advanceKnobDrag(drag, -20.0, 1.0, false), 1.0);
    // Total travel is now 175 + 40 - 20 - 210 = -15 units, which is below the start and reads as
    // 0.
    EXPECT_EQ(advanceKnobDrag(drag, -210.0, 1.0, false), 0.0);
}

TEST(KnobDragArithmetic, FineModeAndZoomScaleTheTravel)
{
    struct Case {
        double startNormalized;
        double pixels;
        double scaleY;
        bool fine;
        double expected;
    };
    // The change is pixels / scaleY / 175, and a tenth of that in fine mode. At zoom 2, 175 pixels
    // make 87.5 units or 0.5, so 0.2 becomes 0.7; fine gives 0.05 and 0.25.
    const Case cases[] = {
        {0.0, 175.0, 1.0, true, 0.1},
        {0.5, -87.5, 1.0, false, 0.0},
        {0.2, 175.0, 2.0, false, 0.7},   // at zoom 2 the same pixels move half as far
        {0.2, 175.0, 2.0, true, 0.25},
        {0.9, 1750.0, 1.0, true, 1.0},
    };
    for (const Case& c : cases) {
        KnobDrag drag{c.startNormalized, 0.0};
        EXPECT_NEAR(advanceKnobDrag(drag, c.pixels, c.scaleY, c.fine), c.expected, 1e-12)
            << c.startNormalized << " + " << c.pixels << " px at " << c.scaleY << (c.fine ? " fine" : "");
    }
    // Fine moves only while fine: 100 coarse units and 100 fine ones.
    KnobDrag mixed;
    advanceKnobDrag(mixed, 100.0, 1.0, false);
    EXPECT_NEAR(advanceKnobDrag(mixed, 100.0, 1.0, true), 110.0 / 175.0, 1e-12);
}

TEST(KnobWheelArithmetic, ANotchMovesTwelveThousandthsOrOneAndAHalfFine)
{
    // A wheel delta of 120 is one notch. A delta of 30 counts as a quarter notch, 0.003, and
    // results are held within 0 to 1.
    EXPECT_NEAR(wheelKnobValue(0.5, 120, false), 0.512, 1e-12);
    EXPECT_NEAR(wheelKnobValue(0.5, -120, false), 0.488, 1e-12);
    EXPECT_NEAR(wheelKnobValue(0.5, 120, true), 0.5015, 1e-12);
    EXPECT_NEAR(wheelKnobValue(0.5, 30, false), 0.503, 1e-12);
    EXPECT_EQ(wheelKnobValue(0.995, 120, false), 1.0);
    EXPECT_EQ(wheelKnobValue(0.001, -240, false), 0.0);
}

TEST(PadPoints, MapThePadToUnitPointsWithYUpAndKeepOffTheEdges)
{
    struct Case {
        float x, y, ux, uy;
    };
    // The pad spans x 18 to 618 and y 88 to 410. For the fourth case x is 150 / 600 = 0.25 and y
    // is 1 - 80.5 / 322 = 0.75. Corners and points outside end at 0.02 or 0.98.
    const Case cases[] = {
        {18, 88, 0.02f, 0.98f}, {618, 410, 0.98f, 0.02f}, {318, 249, 0.5f, 0.5f},
        {168, 168.5f, 0.25f, 0.75f}, {-50, 900, 0.02f, 0.02f},
    };
    for (const Case& c : cases) {
        const UiPoint p = padUnitPoint(c.x, c.y);
        EXPECT_NEAR(p.x, c.ux, 1e-6) << c.x;
        EXPECT_NEAR(p.y, c.uy, 1e-6) << c.y;
    }
}

TEST(MeterPeakHold, HoldsSeventyOneTicksThenFallsToTheLevel)
{
    float hold = -90.0f;
    float seconds = 0.0f;
    tickPeakHold(-6.0f, hold, seconds);
    EXPECT_EQ(hold, -6.0f);
    for (int tick = 1; tick <= 71; ++tick) {
        tickPeakHold(-40.0f, hold, seconds);
        ASSERT_EQ(hold, -6.0f) << "tick " << tick;
    }
    float expected = -6.0f;
    int ticks = 0;
    while (hold > -40.0f) {
        tickPeakHold(-40.0f, hold, seconds);
        // Repeats the fall in float with the same step, so exact equality can be asked for. The
        // max makes the last step land on -40 itself, which ends the loop.
        expected = std::max(expected - 0.28800002f, -40.0f);
        ASSERT_EQ(hold, expected) << "falling tick " << ticks;
        ++ticks;
    }
    EXPECT_EQ(ticks, 119); // 34 dB at 0.288 dB a tick, the last step cut at the level
    tickPeakHold(-40.0f, hold, seconds);
    EXPECT_EQ(hold, -40.0f);
    // A new peak takes over at once and starts a fresh hold.
    tickPeakHold(-3.0f, hold, seconds);
    EXPECT_EQ(hold, -3.0f);
    EXPECT_EQ(seconds, 0.0f);
}

} // namespace
} // namespace tarvinole::ui
