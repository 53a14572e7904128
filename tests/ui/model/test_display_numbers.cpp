/*
 * Checks the texts the editor shows for numbers: fixed-point values, the zoom button and its menu,
 * the status readout and the knob value boxes. Most tests walk a table of inputs and compare whole
 * strings, so spacing, signs and units are part of the contract. The readout cases build on the
 * same rounding that the fixed-point cases pin down, and the knob cases take their expected text
 * from the parameter table's own formatter.
 */
#include "ui/display_numbers.h"

#include "plugin/param_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvinole::ui {
namespace {

TEST(DisplayNumbers, FixedPointRoundsLikePrintfWithoutTheRuntime) {
    struct Case {
        double value;
        int32_t decimals;
        bool forceSign;
        const char* text;
    };
    // A tie goes to the even digit, so 237.5 gives 238 but 236.5 gives 236, and -3.25 gives -3.2.
    // The sign survives rounding to zero, as -0.04 shows. 1e20 does not fit a 64-bit integer, so
    // the digits cannot come from a plain integer conversion.
    const Case cases[] = {
        {238.0, 0, false, "238"},   {237.5, 0, false, "238"},  {236.5, 0, false, "236"}, // ties go to even
        {2.375, 1, false, "2.4"},   {0.98958, 1, false, "1.0"}, {0.5, 1, true, "+0.5"},
        {-3.25, 1, true, "-3.2"},   {0.0, 1, true, "+0.0"},     {-0.04, 1, true, "-0.0"},
        {12.0, 1, true, "+12.0"},   {1e20, 0, false, "100000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.decimals, c.forceSign), c.text) << c.value;
    }
}

TEST(DisplayNumbers, NonFiniteValuesReadAsDashes) {
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::quiet_NaN(), 1, true), "--");
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::infinity(), 0), "--");
    // A bad voltage replaces just its own number; the unit and the other fields stay.
    EXPECT_EQ(readoutText(std::nan(""), 0.5, 0, 48000.0), "Tube --V | Match +0.5dB | LIVE 0ms");
}

TEST(DisplayNumbers, ZoomButtonShowsWholePercent) {
    EXPECT_EQ(zoomPercentText(0.75f), "75%");
    EXPECT_EQ(zoomPercentText(1.25f), "125%");
    EXPECT_EQ(zoomPercentText(2.0f), "200%");
    EXPECT_EQ(zoomPercentText(1.1896f), "119%");
}

TEST(DisplayNumbers, ZoomMenuMarksOnlyTheStepWithinTolerance) {
    struct Case {
        float step;
        float zoom;
        bool korean;
        const char* caption;
    };
    // A step 0.03 away from the zoom is marked and one 0.12 away is not, so the tolerance lies
    // between those two. Unmarked captions start with three spaces.
    const Case cases[] = {
        {1.0f, 1.0f, false, "\u2713 100% (Default)"},
        {1.0f, 1.25f, false, "   100% (Default)"},
        {1.0f, 1.0f, true, "\u2713 100% (\uae30\ubcf8)"},
        {1.25f, 1.12f, false, "   125%"}, // a zoom left by a window resize marks nothing
        {1.0f, 1.12f, false, "   100% (Default)"},
        {1.25f, 1.22f, false, "\u2713 125%"},
        {1.25f, 1.28f, false, "\u2713 125%"},
        {0.75f, 0.75f, false, "\u2713 75%"},
        {1.75f, 1.75f, false, "\u2713 175%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoomMenuCaption(c.step, c.zoom, c.korean), c.caption) << c.step << " at " << c.zoom;
    }
}

TEST(DisplayNumbers, ReadoutEndsWithLatencyOrLive) {
    struct Case {
        double voltage;
        double gainDb;
        int32_t latency;
        double rate;
        const char* text;
    };
    // Latency is samples * 1000 / rate: 114 at 48 kHz is 2.375 ms, shown as 2.4, and 95 at 96 kHz
    // is 0.98958 ms, shown as 1.0. Zero samples shows LIVE whatever the rate would give.
    const Case cases[] = {
        {238.0, 0.5, 0, 48000.0, "Tube 238V | Match +0.5dB | LIVE 0ms"},
        {238.0, 0.5, 114, 48000.0, "Tube 238V | Match +0.5dB | 2.4ms"},
        {212.4, -3.26, 95, 96000.0, "Tube 212V | Match -3.3dB | 1.0ms"},
        {238.0, 0.0, 114, 0.0, "Tube 238V | Match +0.0dB | 2.4ms"}, // no usable rate: 48 kHz
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readoutText(c.voltage, c.gainDb, c.latency, c.rate), c.text);
    }
}

TEST(DisplayNumbers, PreDelayValueBoxFollowsTheSyncDivision) {
    // The third argument is the sync division. It replaces the value's text for parameter 23
    // alone; parameter 2 below ignores a division of 5.
    EXPECT_EQ(knobValueText(23, 40.0, 3), "Sync 1/16T");
    EXPECT_EQ(knobValueText(23, 40.0, 12), "Sync 1/4"); // out of range: the last division
    EXPECT_EQ(knobValueText(23, 40.0, 7), "Sync 1/8D");
    // Manual sync shows the parameter's own text, as every other knob does.
    char expected[64];
    plugin::formatParamValue(23, 40.0, expected, sizeof(expected));
    EXPECT_EQ(knobValueText(23, 40.0, 0), expected);
    plugin::formatParamValue(2, 35.0, expected, sizeof(expected));
    EXPECT_EQ(knobValueText(2, 35.0, 5), expected);
}

} // namespace
} // namespace tarvinole::ui
