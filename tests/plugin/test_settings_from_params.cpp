/*
 * Checks the conversion between the plugin's flat parameter array and the engine's settings, in
 * both directions. Going in, host offsets are added, the sum is clamped or rounded, and
 * percentages become fractions; the stored variant does the same with no offsets. Coming back,
 * settings overwrite the parameter array in place, with bypass passed separately, and the result
 * says whether the sound changed. A further helper lets some output fields of the current sound
 * survive an incoming one.
 */
#include "plugin/settings_from_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvinole::plugin {
namespace {

using dsp::EngineSettings;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ParamValues tableDefaults() {
    ParamValues values{};
    for (int32_t id = 0; id < kParamCount; ++id) values[static_cast<std::size_t>(id)] = kParamInfos[static_cast<std::size_t>(id)].defaultValue;
    return values;
}

// A sound far from the defaults in every field.
ParamValues variedParams() {
    ParamValues p = tableDefaults();
    p[kParamRoutingMode] = 1;
    p[kParamCircuit] = 2;
    p[kParamDrive] = 21.25;
    p[kParamIron] = 1.3;
    p[kParamShimmer] = 97.5;
    p[kParamDecay] = 6.75;
    p[kParamCutoff] = 1234.5;
    p[kParamResonance] = 0.8;
    p[kParamMorph] = 0.625;
    p[kParamFeedback] = 120.0;
    p[kParamLowCut] = 240.0;
    p[kParamMix] = 72.0;
    p[kParamLevelMatch] = 0;
    p[kParamZeroLatency] = 1;
    p[kParamEnvAttack] = 3.5;
    p[kParamEnvRelease] = 1500.0;
    p[kParamEnvDepth] = -42.0;
    p[kParamEnvTarget] = 3;
    p[kParamLfoRate] = 7.25;
    p[kParamLfoWave] = 4;
    p[kParamLfoDepth] = 64.0;
    p[kParamLfoTarget] = 5;
    p[kParamPreDelay] = 87.5;
    p[kParamPreDelaySync] = 7;
    p[kParamWidth] = 140.0;
    p[kParamFreeze] = 1;
    p[kParamBrightness] = -30.0;
    p[kParamTrim] = -4.5;
    return p;
}

// Compares field by field, with EXPECT_DOUBLE_EQ allowing four units in the last place for the
// rounding of unit conversions. A field added to EngineSettings goes unnoticed here until it gets
// a line of its own.
void expectSameSettings(const EngineSettings& a, const EngineSettings& b) {
    EXPECT_EQ(a.routingMode, b.routingMode);
    EXPECT_EQ(a.circuit, b.circuit);
    EXPECT_DOUBLE_EQ(a.driveDb, b.driveDb);
    EXPECT_DOUBLE_EQ(a.iron, b.iron);
    EXPECT_DOUBLE_EQ(a.shimmer, b.shimmer);
    EXPECT_DOUBLE_EQ(a.decay, b.decay);
    EXPECT_DOUBLE_EQ(a.cutoffHz, b.cutoffHz);
    EXPECT_DOUBLE_EQ(a.resonance, b.resonance);
    EXPECT_DOUBLE_EQ(a.morph, b.morph);
    EXPECT_DOUBLE_EQ(a.feedback, b.feedback);
    EXPECT_DOUBLE_EQ(a.lowCutHz, b.lowCutHz);
    EXPECT_DOUBLE_EQ(a.mix, b.mix);
    EXPECT_EQ(a.levelMatch, b.levelMatch);
    EXPECT_EQ(a.zeroLatency, b.zeroLatency);
    EXPECT_DOUBLE_EQ(a.envAttackMs, b.envAttackMs);
    EXPECT_DOUBLE_EQ(a.envReleaseMs, b.envReleaseMs);
    EXPECT_DOUBLE_EQ(a.envDepth, b.envDepth);
    EXPECT_EQ(a.envTarget, b.envTarget);
    EXPECT_DOUBLE_EQ(a.lfoRateHz, b.lfoRateHz);
    EXPECT_EQ(a.lfoWave, b.lfoWave);
    EXPECT_DOUBLE_EQ(a.lfoDepth, b.lfoDepth);
    EXPECT_EQ(a.lfoTarget, b.lfoTarget);
    EXPECT_DOUBLE_EQ(a.preDelayMs, b.preDelayMs);
    EXPECT_EQ(a.preDelaySync, b.preDelaySync);
    EXPECT_DOUBLE_EQ(a.width, b.width);
    EXPECT_EQ(a.freeze, b.freeze);
    EXPECT_DOUBLE_EQ(a.brightness, b.brightness);
    EXPECT_DOUBLE_EQ(a.trimDb, b.trimDb);
}

TEST(BuildSettings, ConvertsPlainValuesToEngineUnits) {
    const EngineSettings s = buildStoredSettings(variedParams());
    EXPECT_EQ(s.routingMode, 1);
    EXPECT_EQ(s.circuit, 2);
    EXPECT_DOUBLE_EQ(s.driveDb, 21.25);
    EXPECT_DOUBLE_EQ(s.cutoffHz, 1234.5);
    // Feedback, mix, the depths, width and brightness are percentages as parameters and fractions
    // in the engine, so 120 becomes 1.2 and -42 becomes -0.42. Drive, cutoff and trim pass through
    // unscaled.
    EXPECT_DOUBLE_EQ(s.feedback, 1.2);
    EXPECT_DOUBLE_EQ(s.mix, 0.72);
    EXPECT_DOUBLE_EQ(s.envDepth, -0.42);
    EXPECT_DOUBLE_EQ(s.lfoDepth, 0.64);
    EXPECT_DOUBLE_EQ(s.width, 1.4);
    EXPECT_DOUBLE_EQ(s.brightness, -0.3);
    EXPECT_EQ(s.levelMatch, 0);
    EXPECT_EQ(s.zeroLatency, 1);
    EXPECT_EQ(s.freeze, 1);
    EXPECT_EQ(s.preDelaySync, 7);
    EXPECT_EQ(s.lfoWave, 4);
    EXPECT_DOUBLE_EQ(s.trimDb, -4.5);
}

// One parameter with its host offset and the engine value they should give. The read function
// picks the field to check and widens integers to double, so integer and double fields share one
// table; lambdas without captures convert to the plain function pointer.
struct OffsetCase {
    int32_t id;
    double value;
    double offset;
    double (*read)(const EngineSettings&);
    double expected;
};

TEST(BuildSettings, OffsetsAreAddedThenClampedRoundedAndSanitised) {
    // Clamping acts on the sum: mix 90 + 30 = 120 is cut to 100, which is 1.0 in the engine.
    // Stepped values round after the addition, so wave 2 + 0.5 gives 3 and circuit 1 - 0.6 = 0.4
    // gives 0. A NaN in either part yields the default and not the stored value, as freeze 1 with
    // a NaN offset shows by ending at 0. Zero latency ignores its offset: 0 + 1 stays 0 and 1 - 1
    // stays 1.
    const OffsetCase cases[] = {
        {kParamShimmer, 100.0, 50.0, [](const EngineSettings& s) { return s.shimmer; }, 120.0},
        {kParamRoutingMode, kNaN, 0.0, [](const EngineSettings& s) { return double(s.routingMode); }, 2.0},
        {kParamMix, 38.0, kNaN, [](const EngineSettings& s) { return s.mix; }, 0.38},  // default, in engine units
        {kParamMix, 90.0, 30.0, [](const EngineSettings& s) { return s.mix; }, 1.0},
        {kParamWidth, 100.0, -25.0, [](const EngineSettings& s) { return s.width; }, 0.75},
        {kParamCutoff, 5000.0, -6000.0, [](const EngineSettings& s) { return s.cutoffHz; }, 80.0},
        {kParamLfoWave, 2.0, 0.5, [](const EngineSettings& s) { return double(s.lfoWave); }, 3.0},
        {kParamEnvTarget, 4.0, 3.0, [](const EngineSettings& s) { return double(s.envTarget); }, 5.0},
        {kParamCircuit, 1.0, -0.6, [](const EngineSettings& s) { return double(s.circuit); }, 0.0},
        {kParamLevelMatch, 0.0, 0.5, [](const EngineSettings& s) { return double(s.levelMatch); }, 1.0},
        {kParamLevelMatch, 0.0, 0.49, [](const EngineSettings& s) { return double(s.levelMatch); }, 0.0},
        {kParamLevelMatch, kNaN, 0.0, [](const EngineSettings& s) { return double(s.levelMatch); }, 1.0},
        {kParamFreeze, 1.0, kNaN, [](const EngineSettings& s) { return double(s.freeze); }, 0.0},
        {kParamZeroLatency, 0.0, 1.0, [](const EngineSettings& s) { return double(s.zeroLatency); }, 0.0},
        {kParamZeroLatency, 1.0, -1.0, [](const EngineSettings& s) { return double(s.zeroLatency); }, 1.0},
        {kParamZeroLatency, kNaN, 0.0, [](const EngineSettings& s) { return double(s.zeroLatency); }, 0.0},
    };
    for (const OffsetCase& c : cases) {
        ParamValues params = tableDefaults();
        ParamValues mods{};
        params[static_cast<std::size_t>(c.id)] = c.value;
        mods[static_cast<std::size_t>(c.id)] = c.offset;
        EXPECT_DOUBLE_EQ(c.read(buildEngineSettings(params, mods)), c.expected)
            << "id " << c.id << " value " << c.value << " offset " << c.offset;
    }
}

TEST(BuildSettings, StoredSoundsNeverCarryHostModulation) {
    const ParamValues params = variedParams();
    ParamValues mods{};
    // With this offset mix becomes 72.37, or 0.7237 in the engine. The inequality below shows that
    // offsets do act, without which the stored result would prove nothing.
    for (double& offset : mods) offset = 0.37;
    const EngineSettings withOffsets = buildEngineSettings(params, mods);
    const EngineSettings stored = buildStoredSettings(params);
    expectSameSettings(stored, buildEngineSettings(params, ParamValues{}));
    EXPECT_NE(withOffsets.mix, stored.mix);
    EXPECT_DOUBLE_EQ(stored.mix, 0.72);
}

TEST(ApplySettings, SoundRoundTripsThroughTheParameters) {
    const ParamValues original = variedParams();
    ParamValues params = tableDefaults();
    EXPECT_TRUE(applySettingsToParams(buildStoredSettings(original), false, params));
    for (int32_t id = 0; id < kParamCount; ++id) {
        // These two do not travel in the settings: bypass comes from the bool argument, and crash
        // is left as it was.
        if (id == kParamCrash || id == kParamBypass) continue;
        // Percentages are divided by 100 and multiplied back on the way, which need not return the
        // exact double.
        EXPECT_NEAR(params[static_cast<std::size_t>(id)], original[static_cast<std::size_t>(id)], 1e-12)
            << kParamInfos[static_cast<std::size_t>(id)].name;
    }
    expectSameSettings(buildStoredSettings(params), buildStoredSettings(original));
}

TEST(ApplySettings, DefaultRecordSettingsLandOnTheirParameterValues) {
    ParamValues params = tableDefaults();
    // The engine's own defaults are not the parameter table's: mix lands on 45 here, while the
    // table default is 38.
    applySettingsToParams(EngineSettings{}, false, params);
    EXPECT_DOUBLE_EQ(params[kParamDrive], 9.0);
    EXPECT_DOUBLE_EQ(params[kParamFeedback], 25.0);
    EXPECT_DOUBLE_EQ(params[kParamMix], 45.0);
    EXPECT_DOUBLE_EQ(params[kParamWidth], 100.0);
    EXPECT_DOUBLE_EQ(params[kParamLfoRate], 0.65);
    EXPECT_EQ(params[kParamLevelMatch], 1.0);
}

TEST(ApplySettings, NeverFiresACrashAndKeepsBypassOutOfModified) {
    ParamValues params = variedParams();
    params[kParamCrash] = 1.0;
    const EngineSettings same = buildStoredSettings(params);
    // The settings come from these same parameters, so nothing in the sound moves and the result
    // is false. The later call takes bypass from 1 to 0 and still reports no change.
    EXPECT_FALSE(applySettingsToParams(same, true, params));
    EXPECT_EQ(params[kParamBypass], 1.0);
    EXPECT_EQ(params[kParamCrash], 1.0);
    EXPECT_FALSE(applySettingsToParams(same, false, params));
    EXPECT_EQ(params[kParamBypass], 0.0);
    EngineSettings moved = same;
    moved.trimDb += 0.5;
    EXPECT_TRUE(applySettingsToParams(moved, false, params));
}

TEST(ApplySettings, BrokenFieldsRestoreTableDefaultsAndRangesHold) {
    EngineSettings broken;
    broken.mix = kNaN;
    broken.cutoffHz = std::numeric_limits<double>::infinity();
    broken.routingMode = 9;
    broken.lfoWave = -4;
    broken.width = 7.0;
    ParamValues params = variedParams();
    // Non-finite fields go to the table default, infinity included, and not to a range limit:
    // cutoff ends at 5800. Finite ones are clamped: mode 9 to 2, wave -4 to 0, and width 7.0,
    // which is 700 percent, to 160. Starting from varied parameters shows that a broken field is
    // overwritten and not skipped.
    applySettingsToParams(broken, false, params);
    EXPECT_EQ(params[kParamMix], 38.0);
    EXPECT_EQ(params[kParamCutoff], 5800.0);
    EXPECT_EQ(params[kParamRoutingMode], 2.0);
    EXPECT_EQ(params[kParamLfoWave], 0.0);
    EXPECT_EQ(params[kParamWidth], 160.0);
    EXPECT_EQ(paramValueFromSettings(broken, false, 99), 0.0);
}

TEST(MixLock, KeepsTheFiveOutputSideFieldsOnlyWhenOn) {
    ParamValues current = tableDefaults();
    current[kParamMix] = 64.0;
    current[kParamLevelMatch] = 0.0;
    current[kParamPreDelay] = 42.0;
    current[kParamPreDelaySync] = 5.0;
    current[kParamTrim] = -3.0;
    const EngineSettings incoming = buildStoredSettings(variedParams());

    EngineSettings unlocked = incoming;
    applyMixLock(current, false, unlocked);
    expectSameSettings(unlocked, incoming);

    EngineSettings locked = incoming;
    // The lock reads the five values from the current parameters and converts them to engine
    // units, so 64 becomes 0.64.
    applyMixLock(current, true, locked);
    EXPECT_DOUBLE_EQ(locked.mix, 0.64);
    EXPECT_EQ(locked.levelMatch, 0);
    EXPECT_DOUBLE_EQ(locked.preDelayMs, 42.0);
    EXPECT_EQ(locked.preDelaySync, 5);
    EXPECT_DOUBLE_EQ(locked.trimDb, -3.0);
    // With the five incoming values put back, the full comparison shows that the lock changed none
    // of the other compared fields.
    locked.mix = incoming.mix;
    locked.levelMatch = incoming.levelMatch;
    locked.preDelayMs = incoming.preDelayMs;
    locked.preDelaySync = incoming.preDelaySync;
    locked.trimDb = incoming.trimDb;
    expectSameSettings(locked, incoming);
}

} // namespace
} // namespace tarvinole::plugin
