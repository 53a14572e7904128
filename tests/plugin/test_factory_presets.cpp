#include "plugin/factory_presets.h"

#include "plugin/param_table.h"
#include "plugin/settings_from_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tarvinole::plugin {
namespace {

using dsp::EngineSettings;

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
        const std::string number = {char('0' + (i + 1) / 10), char('0' + (i + 1) % 10), '.', ' '};
        EXPECT_EQ(name.substr(0, 4), number);
        EXPECT_GT(name.size(), number.size());

        ASSERT_GE(row.category, 0);
        ASSERT_LT(row.category, kFactoryCategoryCount);
        ++perCategory[row.category];

        ASSERT_NE(row.tags, nullptr);
        const std::vector<std::string> tags = splitWords(row.tags);
        EXPECT_GE(tags.size(), 4u);
        EXPECT_LE(tags.size(), 5u);
        for (const std::string& tag : tags) EXPECT_FALSE(tag.empty()) << "double or edge space in tags";
        ASSERT_GE(s.routingMode, 0);
        ASSERT_LE(s.routingMode, 2);
        EXPECT_EQ(tags.front(), kModeWords[s.routingMode]);

        ASSERT_NE(row.description, nullptr);
        const size_t descriptionBytes = std::strlen(row.description);
        EXPECT_GT(descriptionBytes, 0u);
        EXPECT_LE(descriptionBytes, 108u);
        EXPECT_EQ(row.description[descriptionBytes - 1], '.');

        for (const auto& [id, plain] : unclampedPlainValues(s)) {
            EXPECT_EQ(clampParamValue(id, plain), plain) << kParamInfos[id].name;
        }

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

TEST(FactoryPresetTable, ZeroLatencyLiveIsOnExactlyInTheLiveRows)
{
    const std::vector<int32_t> liveNumbers = {17, 30, 36, 40, 43, 45, 49, 51, 52, 72};
    for (int32_t i = 0; i < kFactoryPresetCount; ++i) {
        const bool live = std::find(liveNumbers.begin(), liveNumbers.end(), i + 1) != liveNumbers.end();
        EXPECT_EQ(kFactoryPresets[i].settings.zeroLatency, live ? 1 : 0) << rowLabel(i);
    }
}

TEST(FactoryPresetTable, FeedbackStormHoldsTheMostFeedback)
{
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
        for (size_t c = 0; c < actual.size(); ++c) EXPECT_EQ(actual[c], p.columns[c]) << "column " << c;
        if (p.description != nullptr) {
            EXPECT_STREQ(kFactoryPresets[index].description, p.description);
        }
    }
}

TEST(FactoryPresetTable, DefaultSoundIsThePresetOne)
{
    ParamValues defaults{};
    for (int32_t id = 0; id < kParamCount; ++id) defaults[id] = kParamInfos[id].defaultValue;
    const std::array<double, 21> fromParams = chosenColumns(buildStoredSettings(defaults));
    const std::array<double, 21> presetOne = chosenColumns(kFactoryPresets[0].settings);
    for (size_t c = 0; c < fromParams.size(); ++c) EXPECT_NEAR(presetOne[c], fromParams[c], 1e-12) << "column " << c;
}

} // namespace
} // namespace tarvinole::plugin
