/*
 * Checks a parameter table and the functions driven by it: clamping, conversion to and from the 0
 * to 1 range, choice names, display texts and the parsing of typed text, plus a substring search
 * that ignores case. Loops over the whole table test rules for every row against that row's own
 * limits, default and step count, while lists of examples pin exact values and texts. The loops
 * use an id as a row position, which the first test confirms. Rows with steps above 0 hold whole
 * steps and have choice names; the others are continuous. Later tests chain the functions, from
 * normalized value to plain value to text and back.
 */
#include "plugin/param_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tarvinole::plugin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns the text as a std::string so that tests compare contents and not pointers. The
// conversion reads up to the terminator, which formatParamValue must therefore write. 64 bytes
// leave room for the longest text expected below.
std::string format(int32_t id, double value) {
    char text[64];
    formatParamValue(id, value, text, sizeof(text));
    return text;
}

TEST(ParamTable, EveryDefaultIsALegalValueOfItsRow) {
    for (int32_t id = 0; id < kParamCount; ++id) {
        const ParamInfo& row = kParamInfos[static_cast<std::size_t>(id)];
        EXPECT_EQ(row.id, id);
        EXPECT_LT(row.minimum, row.maximum) << row.name;
        // A default that clamping changes would be out of range or, in a discrete row, between two
        // steps.
        EXPECT_EQ(clampParamValue(id, row.defaultValue), row.defaultValue) << row.name;
        if (row.steps > 0) {
            // Discrete rows move by exactly 1 per step, so a row from 0 with 4 steps ends at 4 and
            // has 5 choices.
            EXPECT_EQ(row.minimum + row.steps, row.maximum) << row.name;
        }
        EXPECT_EQ(row.isBypass, id == kParamBypass) << row.name;
    }
}

TEST(ParamClamp, EveryRowSanitisesAndRoundsItsValues) {
    for (int32_t id = 0; id < kParamCount; ++id) {
        const ParamInfo& row = kParamInfos[static_cast<std::size_t>(id)];
        // Values that are not finite give the default, even the infinities, which are not treated
        // as very large or very small numbers. Finite values beyond the range go to the nearer
        // limit instead.
        EXPECT_EQ(clampParamValue(id, kNaN), row.defaultValue) << row.name;
        EXPECT_EQ(clampParamValue(id, kInf), row.defaultValue) << row.name;
        EXPECT_EQ(clampParamValue(id, -kInf), row.defaultValue) << row.name;
        EXPECT_EQ(clampParamValue(id, row.minimum - 1000.0), row.minimum) << row.name;
        EXPECT_EQ(clampParamValue(id, row.maximum + 1000.0), row.maximum) << row.name;
        const double inside = row.minimum + 0.5 * (row.maximum - row.minimum);
        if (row.steps > 0) {
            // Half away from zero: .5 goes up, just below .5 goes down.
            EXPECT_EQ(clampParamValue(id, row.minimum + 0.5), row.minimum + 1.0) << row.name;
            EXPECT_EQ(clampParamValue(id, row.minimum + 0.49), row.minimum) << row.name;
            EXPECT_EQ(clampParamValue(id, row.maximum - 0.5), row.maximum) << row.name;
        } else {
            // Continuous rows must return a value inside the range unchanged, hence the exact
            // comparison.
            EXPECT_EQ(clampParamValue(id, inside), inside) << row.name;
        }
    }
}

TEST(ParamClamp, ExamplesAndUnknownIds) {
    EXPECT_EQ(clampParamValue(kParamDrive, kNaN), 7.5);
    EXPECT_EQ(clampParamValue(kParamRoutingMode, 1.6), 2.0);
    // Ids without a row, above or below the table, give 0.0 whatever the value is.
    EXPECT_EQ(clampParamValue(40, 3.0), 0.0);
    EXPECT_EQ(clampParamValue(-1, 3.0), 0.0);
}

TEST(ParamNormalized, EveryRowRoundTripsAcrossItsRange) {
    for (int32_t id = 0; id < kParamCount; ++id) {
        const ParamInfo& row = kParamInfos[static_cast<std::size_t>(id)];
        // Starts below every possible value so that the first step passes. Later steps may repeat
        // a value but not fall, since in discrete rows many positions share one step.
        double previousPlain = -kInf;
        for (int step = 0; step <= 100; ++step) {
            const double n = step / 100.0;
            const double plain = denormalizeParam(id, n);
            ASSERT_GE(plain, previousPlain) << row.name << " at " << n;
            ASSERT_GE(plain, row.minimum) << row.name;
            ASSERT_LE(plain, row.maximum) << row.name;
            previousPlain = plain;
            // The tolerance scales with the row's range. For the cutoff, from 80 to 20000, it is
            // about 0.00002.
            EXPECT_NEAR(denormalizeParam(id, paramToNormalized(id, plain)), plain, 1e-9 * (row.maximum - row.minimum))
                << row.name << " at " << plain;
            // Rounding loses the position in discrete rows: for the routing mode 0.75 becomes 2,
            // which maps back to 1.0. So only continuous rows must return the n they started from.
            if (row.steps == 0) {
                EXPECT_NEAR(paramToNormalized(id, plain), n, 1e-12) << row.name << " at " << n;
            }
        }
        EXPECT_EQ(paramToNormalized(id, row.minimum), 0.0) << row.name;
        EXPECT_EQ(paramToNormalized(id, row.maximum), 1.0) << row.name;
        // The two directions treat NaN differently. A normalized NaN gives the row's minimum,
        // while a plain NaN is first replaced by the default, as the last check of this loop
        // shows.
        EXPECT_EQ(denormalizeParam(id, kNaN), row.minimum) << row.name;
        EXPECT_EQ(denormalizeParam(id, 7.0), row.maximum) << row.name;
        EXPECT_EQ(denormalizeParam(id, -7.0), row.minimum) << row.name;
        EXPECT_EQ(paramToNormalized(id, kNaN), paramToNormalized(id, row.defaultValue)) << row.name;
    }
}

TEST(ParamNormalized, SkewAndDiscreteExamples) {
    // The cutoff's skew gives the middle of the knob to the low frequencies.
    EXPECT_NEAR(paramToNormalized(kParamCutoff, 5800.0), 0.56713292522275394, 1e-12);
    EXPECT_NEAR(denormalizeParam(kParamCutoff, 0.56713292522275394), 5800.0, 1e-9);
    // 0.5 to the power 2.2 is about 0.218, so the middle of the knob is near 4415 Hz, where a
    // linear knob would give 10040 Hz.
    EXPECT_NEAR(denormalizeParam(kParamCutoff, 0.5), 80.0 + 19920.0 * std::pow(0.5, 2.2), 1e-9);
    EXPECT_EQ(denormalizeParam(kParamPreDelaySync, 0.5), 4.0);
    EXPECT_STREQ(paramChoiceName(kParamPreDelaySync, 4), "1/16");
    EXPECT_EQ(denormalizeParam(kParamRoutingMode, kNaN), 0.0);
    EXPECT_EQ(denormalizeParam(kParamRoutingMode, 0.75), 2.0);  // 1.5 steps rounds up
    EXPECT_EQ(paramToNormalized(kParamLfoWave, 3.0), 0.75);
    // An id without a row gives 0.0 in both directions.
    EXPECT_EQ(paramToNormalized(30, 1.0), 0.0);
    EXPECT_EQ(denormalizeParam(30, 1.0), 0.0);
}

TEST(ParamChoiceNames, IndicesAreClampedAndOnlyDiscreteRowsHaveNames) {
    // An index below the range gives the first name and one above it the last, so no index reads
    // outside the names.
    EXPECT_STREQ(paramChoiceName(kParamRoutingMode, -3), "Mode B: Pure Circuit");
    EXPECT_STREQ(paramChoiceName(kParamRoutingMode, 99), "Mode A2: 1024-Mode Steel Plate");
    EXPECT_STREQ(paramChoiceName(kParamZeroLatency, 5), "Zero-Latency Live (0 smp)");
    EXPECT_STREQ(paramChoiceName(kParamCrash, 1), "On");
    EXPECT_STREQ(paramChoiceName(kParamLfoTarget, 5), "Dry / Wet Mix");
    for (int32_t id = 0; id < kParamCount; ++id)
        EXPECT_EQ(paramChoiceName(id, 0) != nullptr, kParamInfos[static_cast<std::size_t>(id)].steps > 0) << id;
    // Continuous rows and unknown ids give a null pointer, so a caller has to check the result
    // before using it as text.
    EXPECT_EQ(paramChoiceName(30, 0), nullptr);
}

struct FormatCase {
    int32_t id;
    double value;
    const char* text;
};

TEST(ParamFormat, DisplayTexts) {
    // Values are clamped before they are shown: 1e9 dB of drive shows as 30.0, a NaN routing mode
    // as its default, and a level match of 0.7 rounds to 1 and shows as On. The unit is chosen
    // from the value before rounding, so a release of 999.96 stays in milliseconds and reads
    // "1000.0 ms", while 1200 switches to seconds.
    const FormatCase cases[] = {
        {kParamCutoff, 999.6, "1000 Hz"},  // rounded after the below-1000 test
        {kParamCutoff, 1500.0, "1.50 kHz"},
        {kParamCutoff, 80.0, "80 Hz"},
        {kParamCutoff, 12345.0, "12.35 kHz"},
        {kParamLowCut, 110.4, "110 Hz"},
        {kParamLfoRate, 0.45, "0.45 Hz"},
        {kParamEnvRelease, 1200.0, "1.20 s"},
        {kParamEnvRelease, 999.96, "1000.0 ms"},
        {kParamEnvRelease, 240.0, "240.0 ms"},
        {kParamEnvAttack, 14.0, "14.0 ms"},
        {kParamPreDelay, 0.0, "0.0 ms"},
        {kParamDrive, 7.5, "7.5 dB"},
        {kParamDrive, 1e9, "30.0 dB"},
        {kParamTrim, 3.0, "+3.0 dB"},
        {kParamTrim, -12.3, "-12.3 dB"},
        {kParamTrim, 0.0, "+0.0 dB"},
        {kParamDecay, 3.2, "3.20 s"},
        {kParamEnvDepth, 0.0, "+0 %"},
        {kParamLfoDepth, -50.0, "-50 %"},
        {kParamBrightness, 99.6, "+100 %"},
        {kParamMix, 38.0, "38 %"},
        {kParamWidth, 160.0, "160 %"},
        {kParamFeedback, 15.0, "15 %"},
        {kParamIron, 0.48, "0.48"},
        {kParamResonance, 1.12, "1.12"},
        {kParamShimmer, 22.0, "22.00"},
        {kParamLevelMatch, 0.7, "On"},
        {kParamZeroLatency, 1.0, "Zero-Latency Live (0 smp)"},
        {kParamZeroLatency, 0.0, "Linear-Phase HQ"},
        {kParamPreDelaySync, 7.0, "1/8D"},
        {kParamLfoWave, 3.0, "Smooth S&H"},
        {kParamRoutingMode, kNaN, "Mode A2: 1024-Mode Steel Plate"},
        {kParamCircuit, 1.0, "1964 American Dual-Triode + Steel"},
        {kParamEnvTarget, 4.0, "Filter Morph"},
        // Exact binary halves round to even, the same in every build.
        {kParamMix, 2.5, "2 %"},
        {kParamMix, 3.5, "4 %"},
        {kParamIron, 0.125, "0.12"},
        {kParamTrim, 1.25, "+1.2 dB"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(format(c.id, c.value), c.text) << "id " << c.id << " value " << c.value;
}

// Switches the C locale to a German one (decimal comma) for one test.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // Systems name this locale differently, so the first name accepted wins. A failed
        // setlocale returns null and leaves the locale as it was.
        for (const char* name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "German"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) return;
        }
        GTEST_SKIP() << "no German locale on this system";
    }
    // The locale belongs to the whole process, so without this later tests would run with a
    // decimal comma. "C" is the locale a program starts with.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(GermanLocale, TextsKeepTheDecimalPoint) {
    EXPECT_EQ(format(kParamCutoff, 1500.0), "1.50 kHz");
    EXPECT_EQ(format(kParamTrim, -3.5), "-3.5 dB");
    double parsed = 0.0;
    // Parsing has to ignore the locale too. A reader that followed it would stop at the point and
    // return 2.
    ASSERT_TRUE(parseParamValueText(kParamDecay, "2.75 s", parsed));
    EXPECT_EQ(parsed, 2.75);
}

TEST(ParamFormat, BufferIsAlwaysTerminatedAndCutToFit) {
    char text[8];
    std::memset(text, 'x', sizeof(text));
    // The size includes the terminator, so 5 bytes keep the first four characters of "1.50 kHz",
    // and a size of 1 leaves room for the terminator alone.
    formatParamValue(kParamCutoff, 1500.0, text, 5);
    EXPECT_STREQ(text, "1.50");
    formatParamValue(kParamCutoff, 1500.0, text, 1);
    EXPECT_STREQ(text, "");
    // Refilled so that a write despite size 0 would show in the first byte.
    std::memset(text, 'x', sizeof(text));
    formatParamValue(kParamCutoff, 1500.0, text, 0);
    EXPECT_EQ(text[0], 'x');
    // A null buffer must be ignored even when the size is not 0. The check is that the call
    // returns.
    formatParamValue(kParamCutoff, 1500.0, nullptr, 8);
    // An unknown id must still write a terminator, or the old x characters would show.
    formatParamValue(30, 1.0, text, sizeof(text));
    EXPECT_STREQ(text, "");
}

// The value counts only when ok is true. For a rejected text the test checks that the output is
// left alone.
struct ParseCase {
    int32_t id;
    const char* text;
    bool ok;
    double value;
};

// A k multiplies by 1000, and time suffixes convert to the row's own unit: release is kept in
// milliseconds, so "1.5 s" gives 1500, while decay is kept in seconds, so "900ms" gives 0.9. A
// lone m does not convert, so "4 m" stays 4. The result is then clamped: "0.5k" for the LFO rate
// would be 500 and ends at 20.
TEST(ParamParse, TypedTexts) {
    // Choice names match as a whole and without regard to case, so "1/8" is step 6 and not the
    // start of "1/8D", which is 7. Other numbers are taken as an index and clamped, so routing
    // mode "7" gives 2. Overflowing numbers, "nan" and "inf" are rejected, not clamped.
    const ParseCase cases[] = {
        {kParamCutoff, "2.5k", true, 2500.0},
        {kParamCutoff, "2.5 kHz", true, 2500.0},
        {kParamCutoff, "440", true, 440.0},
        {kParamLfoRate, "0.5k", true, 20.0},
        {kParamEnvRelease, "1.5 s", true, 1500.0},
        {kParamEnvRelease, "240 ms", true, 240.0},
        {kParamPreDelay, "0.1S", true, 100.0},
        {kParamDecay, "900ms", true, 0.9},
        {kParamDecay, "900 MS", true, 0.9},
        {kParamDecay, "4 s", true, 4.0},
        {kParamDecay, "4 m", true, 4.0},
        {kParamLevelMatch, "TRUE", true, 1.0},
        {kParamLevelMatch, "false", true, 0.0},
        {kParamFreeze, "off", true, 0.0},
        {kParamFreeze, "on", true, 1.0},
        {kParamFreeze, "1", true, 1.0},
        {kParamLfoWave, "smooth s&h", true, 3.0},
        {kParamPreDelaySync, "1/8D", true, 7.0},
        {kParamPreDelaySync, "1/8", true, 6.0},
        {kParamPreDelaySync, "1/16t", true, 3.0},
        {kParamRoutingMode, "1", true, 1.0},
        {kParamRoutingMode, "7", true, 2.0},
        {kParamDrive, "50", true, 30.0},
        {kParamDrive, "  -3.5e1 dB", true, 0.0},
        {kParamDrive, ".5", true, 0.5},
        {kParamTrim, "+6", true, 6.0},
        {kParamTrim, "-6.5 dB", true, -6.5},
        {kParamDrive, "loud", false, 0.0},
        {kParamDrive, "", false, 0.0},
        {kParamTrim, "--6", false, 0.0},
        {kParamDrive, "1e999", false, 0.0},
        {kParamDrive, "nan", false, 0.0},
        {kParamDrive, "inf", false, 0.0},
        {kParamDrive, nullptr, false, 0.0},
        {30, "5", false, 0.0},
        {-2, "5", false, 0.0},
    };
    for (const ParseCase& c : cases) {
        // A marker that no case expects. It must survive a failed parse, which shows that the
        // output is written only on success.
        double out = -1234.5;
        EXPECT_EQ(parseParamValueText(c.id, c.text, out), c.ok) << "id " << c.id << " text " << (c.text ? c.text : "(none)");
        EXPECT_NEAR(out, c.ok ? c.value : -1234.5, 1e-12) << "id " << c.id << " text " << (c.text ? c.text : "(none)");
    }
}

TEST(ParamParse, EveryChoiceNameParsesToItsOwnIndex) {
    for (int32_t id = 0; id < kParamCount; ++id) {
        const ParamInfo& row = kParamInfos[static_cast<std::size_t>(id)];
        // The steps test in the condition skips continuous rows, which would pass a null name. The
        // loop includes row.steps because a row has one more choice than it has steps.
        for (int32_t index = 0; index <= row.steps && row.steps > 0; ++index) {
            double out = -1.0;
            ASSERT_TRUE(parseParamValueText(id, paramChoiceName(id, index), out)) << row.name;
            // This also shows that names within a row are distinct, since two equal names could
            // not parse to two indices.
            EXPECT_EQ(out, row.minimum + index) << row.name << ": " << paramChoiceName(id, index);
        }
    }
}

// Half a unit of the last digit the display shows for a value.
double displayResolution(int32_t id, double value) {
    switch (id) {
    // From 1000 up the display shows two decimals of the larger unit. For the cutoff the last
    // digit is then 10 Hz and half of it 5, while below 1000 it shows whole hertz and half is 0.5.
    // These cases must follow the formatter's number of decimals, or the test below uses the wrong
    // tolerance.
    case kParamCutoff: return value < 1000.0 ? 0.5 : 5.0;
    case kParamEnvAttack:
    case kParamEnvRelease:
    case kParamPreDelay: return value < 1000.0 ? 0.05 : 5.0;
    case kParamDrive:
    case kParamTrim: return 0.05;
    case kParamLowCut:
    case kParamEnvDepth:
    case kParamLfoDepth:
    case kParamBrightness:
    case kParamFeedback:
    case kParamMix:
    case kParamWidth: return 0.5;
    default: return 0.005;
    }
}

TEST(ParamParse, EveryDisplayTextReadsBackAsItsValue) {
    for (int32_t id = 0; id < kParamCount; ++id) {
        const ParamInfo& row = kParamInfos[static_cast<std::size_t>(id)];
        for (int step = 0; step <= 40; ++step) {
            // The small offset moves two of every three samples off the even grid, so more values
            // need rounding. At step 40 it pushes the position to 1.0037, which gives the row's
            // maximum.
            const double value = denormalizeParam(id, step / 40.0 + 0.0037 * (step % 3));
            const std::string text = format(id, value);
            double parsed = kNaN;
            ASSERT_TRUE(parseParamValueText(id, text.c_str(), parsed)) << row.name << ": " << text;
            // Discrete rows must read back exactly. The tiny extra factor allows for
            // floating-point error when a value lies just halfway between two displayed numbers.
            const double tolerance = row.steps > 0 ? 0.0 : displayResolution(id, value) * (1.0 + 1e-9);
            EXPECT_NEAR(parsed, value, tolerance) << row.name << ": " << text;
            // Showing the parsed value again must give the same text, so confirming an unedited
            // text does not change what is displayed.
            EXPECT_EQ(format(id, parsed), text) << row.name;
        }
    }
}

struct ContainsCase {
    const char* haystack;
    const char* needle;
    bool contained;
};

TEST(ContainsNoCase, ByteWiseCaseInsensitiveSubstrings) {
    // An empty needle is found everywhere, even in an empty text, and a needle longer than the
    // text never is. In the last case the second bytes, 84 and A4, differ by hex 20 just like an
    // ASCII capital and its small letter, yet they must not match.
    const ContainsCase cases[] = {
        {"Spring Hall", "HALL", true},
        {"Spring Hall", "", true},
        {"", "", true},
        {"", "a", false},
        {"ab", "abc", false},
        {"abc", "abd", false},
        {"Dark Plate", "k p", true},
        {"x\xC3\xA4y", "\xC3\xA4", true},
        {"\xC3\x84", "\xC3\xA4", false},  // only ASCII letters fold
    };
    for (const ContainsCase& c : cases)
        EXPECT_EQ(containsNoCase(c.haystack, c.needle), c.contained) << c.haystack << " / " << c.needle;
}

} // namespace
} // namespace tarvinole::plugin
