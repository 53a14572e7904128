/*
 * Checks the factory preset table in two ways. The table tests read the rows as data: form,
 * ranges, tags, published values and agreement with the parameter defaults. The sound tests send a
 * repeatable stimulus through a new engine for each render and measure the output's level, tail,
 * top end or pulsing, mostly as ratios between two rows or between output and input, so they don't
 * depend on exact sample values. Table positions start at 0 while the row numbers in names and
 * lists start at 1, so the tests convert between them.
 */
#include "plugin/factory_presets.h"

#include "dsp/engine.h"
#include "plugin/param_table.h"
#include "plugin/settings_from_params.h"
#include "tests/dsp/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace tarvinole::plugin {
namespace {

using dsp::EngineSettings;
using dsp::testing::StereoBuffer;

// Splits at every single space and keeps empty words, so "a  b" gives "a", "" and "b". The tag
// check relies on this to find doubled, leading or trailing spaces. Empty text gives one empty
// word, not an empty list.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    return words;
}

// The plain value of each parameter of a sound, before any clamping, so that a
// row outside a range shows up instead of being repaired.
std::vector<std::pair<int32_t, double>> unclampedPlainValues(const EngineSettings& s)
{
    // Fields stored as fractions are turned into the percentages their parameters use, so a
    // feedback of 1.35 is checked as 135. A field missing from this list would escape the range
    // check.
    return {
        {kParamRoutingMode, double(s.routingMode)},
        {kParamCircuit, double(s.circuit)},
        {kParamDrive, s.driveDb},
        {kParamIron, s.iron},
        {kParamShimmer, s.shimmer},
        {kParamDecay, s.decay},
        {kParamCutoff, s.cutoffHz},
        {kParamResonance, s.resonance},
        {kParamMorph, s.morph},
        {kParamFeedback, s.feedback * 100.0},
        {kParamLowCut, s.lowCutHz},
        {kParamMix, s.mix * 100.0},
        {kParamLevelMatch, double(s.levelMatch)},
        {kParamZeroLatency, double(s.zeroLatency)},
        {kParamEnvAttack, s.envAttackMs},
        {kParamEnvRelease, s.envReleaseMs},
        {kParamEnvDepth, s.envDepth * 100.0},
        {kParamEnvTarget, double(s.envTarget)},
        {kParamLfoRate, s.lfoRateHz},
        {kParamLfoWave, double(s.lfoWave)},
        {kParamLfoDepth, s.lfoDepth * 100.0},
        {kParamLfoTarget, double(s.lfoTarget)},
        {kParamPreDelay, s.preDelayMs},
        {kParamPreDelaySync, double(s.preDelaySync)},
        {kParamWidth, s.width * 100.0},
        {kParamFreeze, double(s.freeze)},
        {kParamBrightness, s.brightness * 100.0},
        {kParamTrim, s.trimDb},
    };
}

// The 21 fields a row chooses, in the order the preset table documents.
std::array<double, 21> chosenColumns(const EngineSettings& s)
{
    // The published rows are compared by position, so a change of order here needs the same change
    // in their columns. The seven settings left out are the ones the table test holds at one fixed
    // value for all rows.
    return {double(s.routingMode), double(s.circuit), s.driveDb, s.iron, s.shimmer, s.decay,
            s.cutoffHz, s.resonance, s.morph, s.feedback, s.lowCutHz, s.mix,
            double(s.zeroLatency), s.envAttackMs, s.envReleaseMs, s.envDepth,
            double(s.envTarget), s.lfoRateHz, double(s.lfoWave), s.lfoDepth, double(s.lfoTarget)};
}

std::string rowLabel(int32_t index)
{
    return std::string("row ") + std::to_string(index + 1) + " \"" + kFactoryPresets[index].name + "\"";
}

TEST(FactoryPresetTable, EveryRowIsWellFormedAndLoadsWithoutClamping)
{
    static const char* const kModeWords[] = {"Pure-Circuit", "Spring", "Plate"};
    std::array<int32_t, kFactoryCategoryCount> perCategory{};

    for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
        SCOPED_TRACE(rowLabel(i));
        const FactoryPreset& row = kFactoryPresets[i];
        const EngineSettings& s = row.settings;

        ASSERT_NE(row.name, nullptr);
        const std::string name = row.name;
        // Two digits, a dot and a space: index 8 gives "09. " and index 71 gives "72. ". The
        // arithmetic works up to number 99.
        const std::string number = {char('0' + (i + 1) / 10), char('0' + (i + 1) % 10), '.', ' '};
        EXPECT_EQ(name.substr(0, 4), number);
        EXPECT_GT(name.size(), number.size());

        // These must be ASSERTs, because the category is used as an array index right after them.
        ASSERT_GE(row.category, 0);
        ASSERT_LT(row.category, kFactoryCategoryCount);
        ++perCategory[row.category];

        ASSERT_NE(row.tags, nullptr);
        const std::vector<std::string> tags = splitWords(row.tags);
        EXPECT_GE(tags.size(), 4u);
        EXPECT_LE(tags.size(), 5u);
        for (const std::string& tag : tags) EXPECT_FALSE(tag.empty()) << "double or edge space in tags";
        // Stops the test before a mode outside 0 to 2 could read past the end of kModeWords.
        ASSERT_GE(s.routingMode, 0);
        ASSERT_LE(s.routingMode, 2);
        EXPECT_EQ(tags.front(), kModeWords[s.routingMode]);

        ASSERT_NE(row.description, nullptr);
        const size_t descriptionBytes = std::strlen(row.description);
        // An empty description must stop here, since the last-character check would otherwise read
        // before its start.
        ASSERT_GT(descriptionBytes, 0u);
        // The limit counts bytes, not characters: an em dash in UTF-8 takes three of them.
        EXPECT_LE(descriptionBytes, 108u);
        EXPECT_EQ(row.description[descriptionBytes - 1], '.');

        for (const auto& [id, plain] : unclampedPlainValues(s)) {
            // Exact equality is meant: if clamping changes the value at all, the row would load as
            // a different sound from the one in the table.
            EXPECT_EQ(clampParamValue(id, plain), plain) << kParamInfos[id].name;
        }

        // From here on, the settings that rows don't choose must keep their common values.
        EXPECT_EQ(s.levelMatch, 1);
        EXPECT_EQ(s.preDelayMs, 0.0);
        EXPECT_EQ(s.preDelaySync, 0);
        EXPECT_EQ(s.width, 1.0);
        EXPECT_EQ(s.freeze, 0);
        EXPECT_EQ(s.brightness, 0.0);
        EXPECT_EQ(s.trimDb, 0.0);
    }
    for (int32_t c = 0; c < kFactoryCategoryCount; ++c) {
        EXPECT_EQ(perCategory[c], 12) << kFactoryCategoryNames[c];
    }
}

// A tag promises a sound; every row that carries it must keep the promise.
TEST(FactoryPresetTable, TagsDescribeTheSettings)
{
    struct Promise {
        const char* tag;
        bool (*keeps)(const EngineSettings&);
    };
    // The check runs from this list to the rows, so a tag that isn't listed here is not tested; a
    // new tag needs its own entry. One row can carry several tags and must satisfy each of them.
    // "Bright" needs two things: a cutoff of 5000 Hz passes its first condition but still fails
    // unless the morph is above 0.75.
    const Promise promises[] = {
        {"Nickel", [](const EngineSettings& s) { return s.circuit == 0; }},
        {"Triode", [](const EngineSettings& s) { return s.circuit == 1; }},
        {"Steel", [](const EngineSettings& s) { return s.circuit == 1; }},
        {"Diode", [](const EngineSettings& s) { return s.circuit == 2; }},
        {"Ferrite", [](const EngineSettings& s) { return s.circuit == 2; }},
        {"Chaos", [](const EngineSettings& s) { return s.circuit == 2 && s.feedback >= 0.5; }},
        {"Self-Osc", [](const EngineSettings& s) { return s.feedback > 1.0 && s.resonance > 0.9; }},
        {"Feedback", [](const EngineSettings& s) { return s.feedback >= 0.5; }},
        {"Live-0Lat", [](const EngineSettings& s) { return s.zeroLatency == 1; }},
        {"Parallel", [](const EngineSettings& s) { return s.mix < 1.0; }},
        {"Dark", [](const EngineSettings& s) { return s.cutoffHz <= 2500.0 && s.morph < 0.5; }},
        {"Bright", [](const EngineSettings& s) { return s.cutoffHz >= 3000.0 && (s.cutoffHz >= 9000.0 || s.morph > 0.75); }},
        {"Air", [](const EngineSettings& s) { return s.cutoffHz >= 8000.0 || s.morph > 0.75; }},
        {"HighPass", [](const EngineSettings& s) { return s.morph > 0.75; }},
        {"Bandpass", [](const EngineSettings& s) { return s.morph > 0.25 && s.morph < 0.75; }},
        {"Short", [](const EngineSettings& s) { return s.decay <= 1.0; }},
        {"Tight", [](const EngineSettings& s) { return s.decay <= 1.2 || s.routingMode == 0; }},
        {"Long", [](const EngineSettings& s) { return s.decay >= 8.0; }},
        {"Ambient", [](const EngineSettings& s) { return s.decay >= 6.0; }},
        {"Drone", [](const EngineSettings& s) { return s.decay >= 7.0; }},
        {"Shimmer", [](const EngineSettings& s) { return s.shimmer >= 30.0; }},
        {"Dynamic", [](const EngineSettings& s) { return s.envDepth != 0.0; }},
        {"Ducking", [](const EngineSettings& s) { return s.envTarget == 5 && s.envDepth < 0.0; }},
        {"Gated", [](const EngineSettings& s) { return s.envTarget == 5 && s.envDepth > 0.5 && s.envReleaseMs <= 100.0; }},
        {"Swell", [](const EngineSettings& s) { return s.envTarget == 5 && s.envDepth > 0.0 && s.envAttackMs >= 100.0; }},
        {"Tremolo", [](const EngineSettings& s) { return s.lfoTarget == 5 && s.lfoDepth != 0.0 && s.lfoRateHz >= 3.0; }},
        {"FilterMorph", [](const EngineSettings& s) { return s.lfoTarget == 4 && s.lfoDepth != 0.0; }},
        {"S&H", [](const EngineSettings& s) { return s.lfoWave == 3 && s.lfoDepth != 0.0; }},
        {"SawLFO", [](const EngineSettings& s) { return s.lfoWave == 2 && s.lfoDepth != 0.0; }},
        {"Drift", [](const EngineSettings& s) { return s.lfoWave == 4 && s.lfoDepth != 0.0; }},
    };
    for (const Promise& promise : promises) {
        int32_t carriers = 0;
        for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
            const std::vector<std::string> tags = splitWords(kFactoryPresets[i].tags);
            // Compares whole words, so a tag that is only part of another one doesn't count.
            if (std::find(tags.begin(), tags.end(), promise.tag) == tags.end()) continue;
            ++carriers;
            EXPECT_TRUE(promise.keeps(kFactoryPresets[i].settings)) << rowLabel(i) << " is tagged " << promise.tag;
        }
        // Without this count, a misspelt or abandoned tag would pass because its condition was
        // never tried.
        EXPECT_GT(carriers, 0) << "no row carries the tag " << promise.tag;
    }
}

TEST(FactoryPresetTable, ZeroLatencyLiveIsOnExactlyInTheLiveRows)
{
    // Row numbers as shown in the names, hence the i + 1 below. The test works both ways: a listed
    // row must have the switch on and every other row must have it off.
    const std::vector<int32_t> liveNumbers = {17, 30, 36, 40, 43, 45, 49, 51, 52, 72};
    for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
        const bool live = std::find(liveNumbers.begin(), liveNumbers.end(), i + 1) != liveNumbers.end();
        EXPECT_EQ(kFactoryPresets[i].settings.zeroLatency, live ? 1 : 0) << rowLabel(i);
    }
}

TEST(FactoryPresetTable, FeedbackStormHoldsTheMostFeedback)
{
    // A table index, so this is row 59, whose published feedback is 1.35. The comparison is
    // strict, and a second row with the same feedback fails.
    const int32_t storm = 58;
    for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
        if (i == storm) continue;
        EXPECT_LT(kFactoryPresets[i].settings.feedback, kFactoryPresets[storm].settings.feedback) << rowLabel(i);
    }
}

TEST(FactoryPresetTable, TellingRowsCarryTheirPublishedSettingsAndTexts)
{
    struct Published {
        int32_t number;
        std::array<double, 21> columns;
        const char* description; // nullptr where only the settings are published
    };
    // Columns follow the order of chosenColumns: in row 1 the tenth value, 0.15, is the feedback
    // and the twelfth, 0.38, is the mix. Changing one of these rows in the table means changing it
    // here too.
    const Published published[] = {
        {1, {2, 0, 7.5, 0.48, 22, 3.2, 5800, 0.2, 0, 0.15, 110, 0.38, 0, 14, 240, 0, 0, 0.45, 0, 0, 0},
         "Classic 1,024-mode cold-rolled steel plate driven by 1957 broadcast pentode & 78% nickel transformer."},
        {2, {0, 0, 10.5, 0.65, 0, 2, 20000, 0.06, 0, 0, 20, 1, 0, 10, 180, 0, 1, 0.3, 4, 0, 0},
         "Mode B pure SPICE circuit stage: screen-grid sag pentode into high-permeability nickel core."},
        {3, {1, 1, 14, 0.78, 38, 2.6, 3100, 0.52, 0.14, 0.4, 115, 0.5, 0, 5, 160, 0.18, 2, 1.2, 0, 0.08, 0},
         "160-stage quad-filament dispersive helical spring driven hard by cascaded high-mu dual triodes."},
        {4, {1, 2, 17.5, 0.95, 68, 4.5, 1180, 0.98, 0.35, 1.15, 95, 0.72, 0, 18, 380, 0.3, 0, 0.38, 4, 0.24, 4},
         nullptr},
        {17, {2, 0, 7, 0.46, 24, 2.8, 5600, 0.2, 0, 0.16, 125, 0.32, 1, 10, 240, -0.3, 5, 0.3, 0, 0, 0},
         "Zero-sample PDC minimum-phase oversampled studio plate built for latency-free vocal tracking."},
        {54, {2, 2, 16, 0.98, 84, 8.5, 680, 1.02, 0.18, 1.1, 42, 0.75, 0, 40, 600, 0.35, 0, 0.16, 4, 0.32, 0},
         "ZDF resonance at 1.02 + 110% magnetic feedback creating a living sub-harmonic steel drone."},
        {59, {1, 2, 23, 1.15, 102, 5.5, 1520, 1.04, 0.4, 1.35, 75, 0.8, 0, 12, 320, -0.45, 3, 0.62, 3, 0.38, 0},
         "135% feedback into 1975 Duffing-Chua chaotic matrix \u2014 bounded safely by SAV & ZDF physics."},
        {72, {0, 0, 8.5, 0.62, 0, 1, 20000, 0.06, 0, 0, 20, 1, 1, 8, 180, 0.1, 1, 0.3, 0, 0, 0}, nullptr},
    };
    for (const Published& p : published) {
        const int32_t index = p.number - 1;
        SCOPED_TRACE(rowLabel(index));
        const std::array<double, 21> actual = chosenColumns(kFactoryPresets[index].settings);
        // No tolerance is allowed, as both sides should hold the same decimal value.
        for (size_t c = 0; c < actual.size(); ++c) EXPECT_EQ(actual[c], p.columns[c]) << "column " << c;
        if (p.description != nullptr) {
            EXPECT_STREQ(kFactoryPresets[index].description, p.description);
        }
    }
}

TEST(FactoryPresetTable, DefaultSoundIsThePresetOne)
{
    ParamValues defaults{};
    // Starts from the parameter defaults, so changing either a default or the first row alone
    // makes this test fail.
    for (int32_t id = 0; id < kParamCount; ++id) defaults[id] = kParamInfos[id].defaultValue;
    const std::array<double, 21> fromParams = chosenColumns(buildStoredSettings(defaults));
    const std::array<double, 21> presetOne = chosenColumns(kFactoryPresets[0].settings);
    // The defaults go through the conversion from parameter units, which may round in the last
    // bits, so a tiny tolerance replaces exact equality.
    for (size_t c = 0; c < fromParams.size(); ++c) EXPECT_NEAR(presetOne[c], fromParams[c], 1e-12) << "column " << c;
}

constexpr int32_t kRate = 48000;
constexpr int32_t kChunk = 512;

// Cuts off the fraction instead of rounding; 0.03 s is 1440 samples.
int32_t samplesOf(double seconds) { return int32_t(seconds * kRate); }

// Noise (decaying with the given time constant, or steady when it is 0) over a
// 220 Hz tone that gives the circuits and the envelope a steady level, then
// silence that leaves only the tail.
StereoBuffer makeStimulus(double seconds, double toneSeconds, double noiseDecaySeconds = 0.03)
{
    const int32_t total = samplesOf(seconds);
    StereoBuffer in(total);
    // A fixed seed gives the same noise in every run and for every row, so differences in the
    // output come from the settings.
    uint32_t noise = 0x1234567u;
    for (int32_t i = 0; i < total; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits, from 0 to 16777215, map to -1 up to just below 1. The low bits of
        // such a generator repeat after short periods, so they are dropped.
        const double white = double(noise >> 8) / 8388608.0 - 1.0;
        // With the default 0.03 s the noise falls to about 37 % after 1440 samples and to about 2
        // % after 0.12 s. It fades but is never cut off.
        const double envelope = noiseDecaySeconds > 0.0 ? std::exp(-double(i) / (noiseDecaySeconds * kRate)) : 1.0;
        const double tone = i < samplesOf(toneSeconds) ? 0.25 * std::sin(2.0 * std::numbers::pi * 220.0 * i / kRate) : 0.0;
        // Unequal noise gains make the two channels differ, while the tone is the same in both.
        // The sum stays within 0.75 on the left and 0.65 on the right.
        in.left[i] = float(0.5 * white * envelope + tone);
        in.right[i] = float(0.4 * white * envelope + tone);
    }
    return in;
}

// Renders through the engine as the instance runs it: 48 kHz, the loaded sound
// snapped in, 512-sample chunks.
StereoBuffer renderPreset(const EngineSettings& settings, const StereoBuffer& in)
{
    const auto engine = dsp::testing::makeEngine(double(kRate), settings);
    return dsp::testing::render(*engine, in, kChunk);
}

double rmsOf(const StereoBuffer& s, double fromSeconds, double toSeconds)
{
    const size_t begin = size_t(samplesOf(fromSeconds));
    // Only the end is limited to the buffer, so callers must choose a start that lies inside it.
    const size_t end = std::min(size_t(samplesOf(toSeconds)), s.size());
    const double left = dsp::testing::rms(s.left, begin, end);
    const double right = dsp::testing::rms(s.right, begin, end);
    // Averages the power of the channels, not their levels: 0.3 and 0.4 give about 0.354.
    return std::sqrt(0.5 * (left * left + right * right));
}

double peakOf(const StereoBuffer& s)
{
    return std::max(dsp::testing::peak(s.left, 0, s.size()), dsp::testing::peak(s.right, 0, s.size()));
}

bool allFinite(const StereoBuffer& s)
{
    // Tests assert this before they measure, because a NaN would make the peak and level figures
    // meaningless.
    for (size_t i = 0; i < s.left.size(); ++i) {
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
    }
    return true;
}

// Energy of the first difference over the energy of the signal: 4 sin^2(pi f / fs)
// for a tone of frequency f, so a darker signal gives a smaller figure.
double topEndShare(const StereoBuffer& s, double fromSeconds, double toSeconds)
{
    // Starts one sample late because each step reads the sample before it; from 0 s, index 0 would
    // reach back to -1.
    const int32_t begin = samplesOf(fromSeconds) + 1;
    const int32_t end = std::min(samplesOf(toSeconds), int32_t(s.left.size()));
    double slope = 0.0;
    // Keeps a silent stretch from dividing zero by zero; it then gives 0.
    double level = 1e-30;
    for (int32_t i = begin; i < end; ++i) {
        for (const std::vector<float>* channel : {&s.left, &s.right}) {
            const double x = (*channel)[i];
            const double d = x - (*channel)[i - 1];
            slope += d * d;
            level += x * x;
        }
    }
    // A 12 kHz tone at 48 kHz gives 2, while a 220 Hz tone gives about 0.0008. Loudness cancels
    // out, so rows of different level can be compared.
    return slope / level;
}

// A linear sample value, about 5.8 dB above full scale.
constexpr double kLimiterCeiling = 1.95;

// The parameter is the table index, so each row becomes a test of its own and one failing row
// doesn't hide the others.
class FactoryPresetSound : public ::testing::TestWithParam<int32_t> {};

TEST_P(FactoryPresetSound, RendersFiniteAudibleAndWithinTheLimiter)
{
    const int32_t index = GetParam();
    const StereoBuffer in = makeStimulus(0.2, 0.1);
    const StereoBuffer out = renderPreset(kFactoryPresets[index].settings, in);
    ASSERT_TRUE(allFinite(out));
    EXPECT_LE(peakOf(out), kLimiterCeiling);
    // The output must keep at least a tenth of the input's level, about -20 dB, so a silent or
    // nearly silent row fails.
    EXPECT_GT(rmsOf(out, 0.0, 0.2), 0.1 * rmsOf(in, 0.0, 0.2));
}

INSTANTIATE_TEST_SUITE_P(EveryRow, FactoryPresetSound, ::testing::Range(0, kFactoryPresetCount),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the row number is used instead of the preset's name:
                             // index 0 becomes "Preset01".
                             const int32_t number = info.param + 1;
                             return std::string("Preset") + char('0' + number / 10) + char('0' + number % 10);
                         });

// The tail once the input has stopped, relative to the level while it played.
double tailShare(int32_t number)
{
    // The tone stops at 0.12 s, and by 0.35 s the noise has decayed to below a hundred-thousandth,
    // so the later window holds practically only the effect's own tail.
    const StereoBuffer out = renderPreset(kFactoryPresets[number - 1].settings, makeStimulus(0.5, 0.12));
    // Dividing by the row's own playing level keeps a loud preset from seeming to ring longer.
    return rmsOf(out, 0.35, 0.5) / rmsOf(out, 0.0, 0.12);
}

TEST(FactoryPresetCharacter, LongDecayRowsRingLongerThanShortOnes)
{
    struct Pair {
        int32_t longRow;
        int32_t shortRow;
    };
    // Row numbers, not indexes; tailShare subtracts the 1 itself.
    const Pair pairs[] = {{42, 24}, {14, 12}, {28, 6}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(rowLabel(p.longRow - 1) + " against " + rowLabel(p.shortRow - 1));
        const double longTail = tailShare(p.longRow);
        const double shortTail = tailShare(p.shortRow);
        // Four times the share is about 12 dB, a wide margin that small engine changes shouldn't
        // cross.
        EXPECT_GT(longTail, 4.0 * shortTail);
    }
}

TEST(FactoryPresetCharacter, DarkRowsCarryLessTopEndThanBrightOnes)
{
    struct Pair {
        int32_t darkRow;
        int32_t brightRow;
    };
    const Pair pairs[] = {{32, 37}, {15, 11}, {19, 29}};
    const StereoBuffer in = makeStimulus(0.4, 0.12);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(rowLabel(p.darkRow - 1) + " against " + rowLabel(p.brightRow - 1));
        // Measuring starts 0.03 s after the tone has stopped, so the 220 Hz input doesn't mask the
        // tail's own balance.
        const double dark = topEndShare(renderPreset(kFactoryPresets[p.darkRow - 1].settings, in), 0.15, 0.4);
        const double bright = topEndShare(renderPreset(kFactoryPresets[p.brightRow - 1].settings, in), 0.15, 0.4);
        // The bright row needs more than twice the dark row's share, not just a slightly larger
        // one.
        EXPECT_LT(2.0 * dark, bright);
    }
}

// How strongly the tail's level (in dB, over 5 ms windows, with its straight
// decay line removed) swings at the given rate. Only the wet signal sounds
// once the input has stopped, so a pulsing wet shows here.
double tailPulseDb(const EngineSettings& settings, double rateHz)
{
    // A tone length of 0 leaves only the fading noise burst as input.
    const StereoBuffer out = renderPreset(settings, makeStimulus(0.9, 0.0));
    std::vector<double> times;
    std::vector<double> levels;
    // Each window is 240 samples long, which gives about 160 level readings between 0.1 s and 0.9
    // s.
    for (double t = 0.1; t + 0.005 <= 0.9; t += 0.005) {
        times.push_back(t);
        // The floor turns silence into -240 dB instead of minus infinity, which would spoil the
        // sums that follow.
        levels.push_back(20.0 * std::log10(std::max(rmsOf(out, t, t + 0.005), 1e-12)));
    }
    const double n = double(times.size());
    double meanT = 0.0, meanL = 0.0;
    for (size_t i = 0; i < times.size(); ++i) {
        meanT += times[i] / n;
        meanL += levels[i] / n;
    }
    double covariance = 0.0, spread = 0.0;
    for (size_t i = 0; i < times.size(); ++i) {
        covariance += (times[i] - meanT) * (levels[i] - meanL);
        spread += (times[i] - meanT) * (times[i] - meanT);
    }
    // Least-squares slope in dB per second. An exponential decay is a straight line in dB, so
    // subtracting this line leaves the swings around it.
    const double slope = covariance / spread;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < times.size(); ++i) {
        const double deviation = levels[i] - (meanL + slope * (times[i] - meanT));
        // Correlates the swings with a cosine and a sine at the LFO rate, so the phase in which
        // the pulsing starts doesn't matter.
        re += deviation * std::cos(2.0 * std::numbers::pi * rateHz * times[i]);
        im += deviation * std::sin(2.0 * std::numbers::pi * rateHz * times[i]);
    }
    // The factor 2 / n turns the sums back into an amplitude: a swing of 3 dB either way at
    // exactly this rate gives about 3. Swings at other rates mostly cancel.
    return 2.0 * std::hypot(re, im) / n;
}

TEST(FactoryPresetCharacter, TremoloRowsPulseTheirWetSignal)
{
    for (const int32_t number : {34, 49}) {
        SCOPED_TRACE(rowLabel(number - 1));
        // A copy, so the table row stays as it is. Only the LFO depth differs between the two
        // renders.
        EngineSettings still = kFactoryPresets[number - 1].settings;
        still.lfoDepth = 0.0;
        const double rate = still.lfoRateHz;
        const double pulsing = tailPulseDb(kFactoryPresets[number - 1].settings, rate);
        const double steady = tailPulseDb(still, rate);
        // Noise makes even the steady tail fluctuate a little at this rate, so the pulsing is
        // judged against that figure and not against zero.
        EXPECT_GT(pulsing, 2.0 * steady);
    }
}

// The rows at the edges of the sound: the most feedback, the self-oscillating
// ones, the endless cloud and the hardest drive. Their levels are printed so
// that a change of the engine that makes them louder or quieter is seen.
TEST(FactoryPresetCharacter, ExtremeRowsStayBounded)
{
    const StereoBuffer in = makeStimulus(0.6, 0.2);
    for (const int32_t number : {59, 4, 54, 42, 70}) {
        SCOPED_TRACE(rowLabel(number - 1));
        const StereoBuffer out = renderPreset(kFactoryPresets[number - 1].settings, in);
        // ASSERT leaves the whole test, so the rows after a non-finite one are neither rendered
        // nor printed.
        ASSERT_TRUE(allFinite(out));
        const double peak = peakOf(out);
        const double rms = rmsOf(out, 0.0, 0.6);
        // The last figure covers 0.45 s to 0.6 s, well after the tone's end at 0.2 s, and shows
        // how much a row keeps sounding by itself. Printing decides nothing; only the two checks
        // below can fail.
        std::printf("[ level    ] %s: peak %.3f (%.1f dBFS), RMS %.4f (%.1f dBFS), RMS of the last 0.15 s %.5f\n",
                    kFactoryPresets[number - 1].name, peak, 20.0 * std::log10(peak), rms,
                    20.0 * std::log10(rms), rmsOf(out, 0.45, 0.6));
        EXPECT_LE(peak, kLimiterCeiling);
        // Guards the other side: a row that stays bounded by going almost silent fails too.
        EXPECT_GT(rms, 0.1 * rmsOf(in, 0.0, 0.6));
    }
}

} // namespace
} // namespace tarvinole::plugin
