#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvinole::plugin {

inline constexpr int32_t kParamCount = 30;

// Row indices of the parameter table.
enum ParamId : int32_t {
    kParamRoutingMode = 0,
    kParamCircuit = 1,
    kParamDrive = 2,
    kParamIron = 3,
    kParamShimmer = 4,
    kParamDecay = 5,
    kParamCutoff = 6,
    kParamResonance = 7,
    kParamMorph = 8,
    kParamFeedback = 9,
    kParamLowCut = 10,
    kParamMix = 11,
    kParamLevelMatch = 12,
    kParamZeroLatency = 13,
    kParamBypass = 14,
    kParamEnvAttack = 15,
    kParamEnvRelease = 16,
    kParamEnvDepth = 17,
    kParamEnvTarget = 18,
    kParamLfoRate = 19,
    kParamLfoWave = 20,
    kParamLfoDepth = 21,
    kParamLfoTarget = 22,
    kParamPreDelay = 23,
    kParamPreDelaySync = 24,
    kParamWidth = 25,
    kParamFreeze = 26,
    kParamCrash = 27,
    kParamBrightness = 28,
    kParamTrim = 29,
};

// One row of the parameter table; values are plain (the numbers a user reads).
struct ParamInfo {
    int32_t id;
    const char* name;
    const char* shortName;
    const char* group;
    const char* unit;
    double minimum;
    double maximum;
    double defaultValue;
    int32_t steps;  // 0 continuous; n > 0 gives the integers minimum .. minimum + n
    bool isBypass;
    double skew;    // exponent of the normalised mapping, 1 = linear
};

extern const std::array<ParamInfo, kParamCount> kParamInfos;

// True for ids 0..29.
bool isValidParamId(int32_t id);

// Clamped plain value: 0 for an unknown id, the default for a non-finite
// value, discrete rows rounded half away from zero.
double clampParamValue(int32_t id, double value);

// Plain <-> normalised 0..1 with the row's skew; 0 for an unknown id.
double paramToNormalized(int32_t id, double plain);
double denormalizeParam(int32_t id, double normalized);

// Display name of a discrete value (index clamped into the list), or nullptr
// for a row without names.
const char* paramChoiceName(int32_t id, int32_t index);

// Writes the display text into buffer (always terminated, cut to fit).
void formatParamValue(int32_t id, double plain, char* buffer, std::size_t capacity);

// Reads a typed text into a clamped plain value; false (out untouched) for a
// missing text, an unknown id, or a text without a finite number.
bool parseParamValueText(int32_t id, const char* text, double& out);

// Byte-wise case-insensitive substring test; an empty needle always matches.
bool containsNoCase(std::string_view haystack, std::string_view needle);

} // namespace tarvinole::plugin
