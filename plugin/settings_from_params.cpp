/*
 * Converts between plain parameter values and engine settings in both directions. Three tables
 * pair a parameter with a settings field, and both the forward build and the reverse lookup walk
 * them, so one row serves both ways. Bypass and zero latency sit outside the tables and are
 * handled by hand; the crash trigger has no field.
 */
#include "plugin/settings_from_params.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::plugin {

namespace {

using dsp::EngineSettings;

constexpr double kPercent = 0.01;

// The scale multiplies on the way to the engine and divides on the way back, so it must not be
// zero: feedback 25 becomes 0.25 and returns as 25.
struct RealField {
    int32_t param;
    double EngineSettings::*field;
    double scale;  // plain value -> engine unit
};

struct ChoiceField {
    int32_t param;
    int32_t EngineSettings::*field;
};

struct SwitchField {
    int32_t param;
    uint8_t EngineSettings::*field;
};

constexpr RealField kRealFields[] = {
    {kParamDrive, &EngineSettings::driveDb, 1.0},
    {kParamIron, &EngineSettings::iron, 1.0},
    {kParamShimmer, &EngineSettings::shimmer, 1.0},
    {kParamDecay, &EngineSettings::decay, 1.0},
    {kParamCutoff, &EngineSettings::cutoffHz, 1.0},
    {kParamResonance, &EngineSettings::resonance, 1.0},
    {kParamMorph, &EngineSettings::morph, 1.0},
    {kParamFeedback, &EngineSettings::feedback, kPercent},
    {kParamLowCut, &EngineSettings::lowCutHz, 1.0},
    {kParamMix, &EngineSettings::mix, kPercent},
    {kParamEnvAttack, &EngineSettings::envAttackMs, 1.0},
    {kParamEnvRelease, &EngineSettings::envReleaseMs, 1.0},
    {kParamEnvDepth, &EngineSettings::envDepth, kPercent},
    {kParamLfoRate, &EngineSettings::lfoRateHz, 1.0},
    {kParamLfoDepth, &EngineSettings::lfoDepth, kPercent},
    {kParamPreDelay, &EngineSettings::preDelayMs, 1.0},
    {kParamWidth, &EngineSettings::width, kPercent},
    {kParamBrightness, &EngineSettings::brightness, kPercent},
    {kParamTrim, &EngineSettings::trimDb, 1.0},
};

constexpr ChoiceField kChoiceFields[] = {
    {kParamRoutingMode, &EngineSettings::routingMode},
    {kParamCircuit, &EngineSettings::circuit},
    {kParamEnvTarget, &EngineSettings::envTarget},
    {kParamLfoWave, &EngineSettings::lfoWave},
    {kParamLfoTarget, &EngineSettings::lfoTarget},
    {kParamPreDelaySync, &EngineSettings::preDelaySync},
};

// Zero-Latency Live is handled apart: it changes the latency reported to the
// host, so host modulation never reaches it.
constexpr SwitchField kSwitchFields[] = {
    {kParamLevelMatch, &EngineSettings::levelMatch},
    {kParamFreeze, &EngineSettings::freeze},
};

// The parameter's value within its range; a non-finite value (or sum with an
// offset) becomes the parameter's default, which then converts like any value.
double boundedPlain(int32_t id, double x) {
    // The id indexes the table directly, so it must be a valid row.
    const ParamInfo& row = kParamInfos[static_cast<std::size_t>(id)];
    if (!std::isfinite(x)) x = row.defaultValue;
    return std::clamp(x, row.minimum, row.maximum);
}

// Rounds to the nearest choice, halves away from zero: 1.4 gives 1 and 1.5 gives 2 where the range
// permits. Bounding comes before the cast, so the cast sees a value inside the row's range.
int32_t choiceIndex(int32_t id, double x) {
    const ParamInfo& row = kParamInfos[static_cast<std::size_t>(id)];
    const auto index = static_cast<int32_t>(std::round(boundedPlain(id, x)));
    return std::clamp(index, static_cast<int32_t>(row.minimum), static_cast<int32_t>(row.maximum));
}

EngineSettings build(const ParamValues& params, const ParamValues* mods) {
    // Offsets are added in plain units before clamping, so 90 plus 20 on a 0 to 100 parameter
    // gives 100.
    const auto input = [&](int32_t id) {
        const auto i = static_cast<std::size_t>(id);
        return mods != nullptr ? params[i] + (*mods)[i] : params[i];
    };
    EngineSettings settings;
    for (const RealField& f : kRealFields) settings.*f.field = boundedPlain(f.param, input(f.param)) * f.scale;
    for (const ChoiceField& f : kChoiceFields) settings.*f.field = choiceIndex(f.param, input(f.param));
    for (const SwitchField& f : kSwitchFields) settings.*f.field = std::round(boundedPlain(f.param, input(f.param))) >= 0.5 ? 1 : 0;
    // Reads the parameter alone; a NaN compares false and gives 0.
    settings.zeroLatency = params[kParamZeroLatency] >= 0.5 ? 1 : 0;
    return settings;
}

} // namespace

EngineSettings buildEngineSettings(const ParamValues& params, const ParamValues& mods) { return build(params, &mods); }

EngineSettings buildStoredSettings(const ParamValues& params) { return build(params, nullptr); }

// An id that no branch or table matches, such as the crash trigger, keeps 0.0 until the final
// clamp.
double paramValueFromSettings(const EngineSettings& settings, bool bypass, int32_t id) {
    double plain = 0.0;
    if (id == kParamBypass) plain = bypass ? 1.0 : 0.0;
    if (id == kParamZeroLatency) plain = settings.zeroLatency != 0 ? 1.0 : 0.0;
    for (const RealField& f : kRealFields)
        if (f.param == id) plain = settings.*f.field / f.scale;
    for (const ChoiceField& f : kChoiceFields)
        if (f.param == id) plain = static_cast<double>(settings.*f.field);
    for (const SwitchField& f : kSwitchFields)
        if (f.param == id) plain = settings.*f.field != 0 ? 1.0 : 0.0;
    return clampParamValue(id, plain);
}

bool applySettingsToParams(const EngineSettings& settings, bool bypass, ParamValues& params) {
    bool modified = false;
    for (int32_t id = 0; id < kParamCount; ++id) {
        if (id == kParamCrash) continue;
        const double value = paramValueFromSettings(settings, bypass, id);
        double& slot = params[static_cast<std::size_t>(id)];
        // The old value has to be compared before it is overwritten. The tolerance absorbs
        // rounding from the percent conversion, so reloading the same sound does not count as a
        // change. Bypass is written but not counted, as it is not part of a sound.
        if (id != kParamBypass && std::fabs(slot - value) > kParamChangeEpsilon) modified = true;
        slot = value;
    }
    return modified;
}

// Call this before the incoming settings are written to the parameters; afterwards the values to
// keep are gone. Units follow the tables, so a mix of 35 is stored as 0.35.
void applyMixLock(const ParamValues& params, bool mixLock, EngineSettings& settings) {
    if (!mixLock) return;
    settings.mix = params[kParamMix] * kPercent;
    settings.levelMatch = params[kParamLevelMatch] >= 0.5 ? 1 : 0;
    settings.preDelayMs = params[kParamPreDelay];
    settings.preDelaySync = choiceIndex(kParamPreDelaySync, params[kParamPreDelaySync]);
    settings.trimDb = params[kParamTrim];
}

} // namespace tarvinole::plugin
