/*
 * Holds the parameter table and converts values between plain numbers, the 0 to 1 range and text.
 * Rows with steps above 0 are choices or switches and take whole values; the others are
 * continuous, with skew bending the way the 0 to 1 range maps onto them. Plain values pass through
 * clampParamValue before they are normalised or formatted, and so do typed numbers, while a
 * recognised choice name gives its value straight from the row. The data is constant and the
 * functions keep no state between calls.
 */
#include "plugin/param_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tarvinole::plugin {

// A row's position must equal its id, because info() uses the id as the array index. In stepped
// rows the step count equals maximum minus minimum, which the conversions to and from 0 to 1 need
// in order to land on whole values.
const std::array<ParamInfo, kParamCount> kParamInfos = {{
    {0, "Routing Mode", "Mode", "Resonator", "mode", 0.0, 2.0, 2.0, 2, false, 1.0},
    {1, "Preamp & Iron", "Circuit", "Circuit", "type", 0.0, 2.0, 0.0, 2, false, 1.0},
    {2, "Preamp Drive", "Drive", "Circuit", "dB", 0.0, 30.0, 7.5, 0, false, 1.0},
    {3, "Transformer Iron", "Iron", "Circuit", "", 0.1, 1.5, 0.48, 0, false, 1.0},
    {4, "Plate Shimmer", "Shimmer", "Resonator", "", 0.0, 120.0, 22.0, 0, false, 1.0},
    {5, "Reverb Decay", "Decay", "Resonator", "s", 0.3, 10.0, 3.2, 0, false, 1.35},
    {6, "Reverb Tone Cutoff", "Cutoff", "Filter", "Hz", 80.0, 20000.0, 5800.0, 0, false, 2.2},
    {7, "Filter Resonance", "Reso", "Filter", "", 0.0, 1.12, 0.2, 0, false, 1.0},
    {8, "Filter Shape Morph", "Morph", "Filter", "", 0.0, 1.0, 0.0, 0, false, 1.0},
    {9, "Tank Feedback", "Feedback", "Resonator", "%", 0.0, 150.0, 15.0, 0, false, 1.0},
    {10, "Wet Low-Cut", "LowCut", "Filter", "Hz", 20.0, 600.0, 110.0, 0, false, 1.7},
    {11, "Dry / Wet Mix", "Mix", "Output", "%", 0.0, 100.0, 38.0, 0, false, 1.0},
    {12, "Smart Level Match", "LevelMtch", "Output", "", 0.0, 1.0, 1.0, 1, false, 1.0},
    {13, "Zero-Latency Live", "Live0Lat", "Output", "", 0.0, 1.0, 0.0, 1, false, 1.0},
    {14, "Master Bypass", "Bypass", "Output", "", 0.0, 1.0, 0.0, 1, true, 1.0},
    {15, "Env Attack", "EnvAtk", "Modulation", "ms", 1.0, 250.0, 14.0, 0, false, 1.8},
    {16, "Env Release", "EnvRel", "Modulation", "ms", 10.0, 2000.0, 240.0, 0, false, 1.8},
    {17, "Env Mod Depth", "EnvDepth", "Modulation", "%", -100.0, 100.0, 0.0, 0, false, 1.0},
    {18, "Env Mod Target", "EnvDest", "Modulation", "dest", 0.0, 5.0, 0.0, 5, false, 1.0},
    {19, "LFO Speed", "LfoRate", "Modulation", "Hz", 0.05, 20.0, 0.45, 0, false, 2.1},
    {20, "LFO Wave Shape", "LfoWave", "Modulation", "wave", 0.0, 4.0, 0.0, 4, false, 1.0},
    {21, "LFO Mod Depth", "LfoDepth", "Modulation", "%", -100.0, 100.0, 0.0, 0, false, 1.0},
    {22, "LFO Mod Target", "LfoDest", "Modulation", "dest", 0.0, 5.0, 0.0, 5, false, 1.0},
    {23, "Reverb Pre-Delay", "PreDly", "Resonator", "ms", 0.0, 250.0, 0.0, 0, false, 1.5},
    {24, "Pre-Delay Sync", "Sync", "Resonator", "div", 0.0, 8.0, 0.0, 8, false, 1.0},
    {25, "Stereo Width", "Width", "Output", "%", 0.0, 160.0, 100.0, 0, false, 1.0},
    {26, "Infinite Freeze", "Freeze", "Resonator", "", 0.0, 1.0, 0.0, 1, false, 1.0},
    {27, "Spring Crash", "Crash", "Resonator", "", 0.0, 1.0, 0.0, 1, false, 1.0},
    {28, "Tail Brightness", "DampTilt", "Resonator", "%", -100.0, 100.0, 0.0, 0, false, 1.0},
    {29, "Output Trim", "OutTrim", "Output", "dB", -24.0, 24.0, 0.0, 0, false, 1.0},
}};

namespace {

// In these lists a name's position is the plain value it stands for, so reordering one changes
// what a value shows and parses as. Each list needs one entry more than the steps of the rows that
// use it.
constexpr const char* kRoutingNames[] = {
    "Mode B: Pure Circuit", "Mode A1: 160-Stage Helical Spring", "Mode A2: 1024-Mode Steel Plate"};
constexpr const char* kCircuitNames[] = {
    "1957 Broadcast Pentode + Nickel", "1964 American Dual-Triode + Steel", "1975 Diode-Bridge Chaos + Ferrite"};
constexpr const char* kTargetNames[] = {
    "ZDF Cutoff", "Circuit Drive", "4-Band Shimmer", "Mag Feedback", "Filter Morph", "Dry / Wet Mix"};
constexpr const char* kWaveNames[] = {"Sine", "Triangle", "Saw Rise", "Smooth S&H", "Organic Drift"};
constexpr const char* kSyncNames[] = {"Manual ms", "1/64", "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/8D", "1/4"};
constexpr const char* kLatencyNames[] = {"Linear-Phase HQ", "Zero-Latency Live (0 smp)"};
constexpr const char* kSwitchNames[] = {"Off", "On"};

template <std::size_t N>
const char* pickName(const char* const (&names)[N], int32_t index) {
    // An index outside the list gives the nearest end: 12 in the nine sync names gives the last,
    // "1/4".
    return names[std::clamp<int32_t>(index, 0, static_cast<int32_t>(N) - 1)];
}

// There is no range check here, so callers must have passed the id through isValidParamId.
const ParamInfo& info(int32_t id) { return kParamInfos[static_cast<std::size_t>(id)]; }

// Only ASCII letters change, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// through as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Fixed-point text through to_chars, so native and Windows builds (whose C
// runtimes round differently) and every locale give the same digits.
struct TextBuilder {
    char text[96] = {};
    std::size_t length = 0;

    // Text that does not fit is cut, with one byte always left for the terminating zero.
    void append(const char* s) {
        while (*s != '\0' && length + 1 < sizeof(text)) text[length++] = *s++;
    }
    void appendFixed(double value, int precision, bool forceSign) {
        char digits[64];
        // to_chars writes no terminator, so one byte is held back for it.
        const auto result = std::to_chars(digits, digits + sizeof(digits) - 1, value, std::chars_format::fixed, precision);
        *result.ptr = '\0';
        // The sign is judged from the printed digits: zero becomes "+0", while -0.04 at one
        // decimal prints as "-0.0" and gets no plus.
        if (forceSign && digits[0] != '-') append("+");
        append(digits);
    }
};

// Index of the longest choice name contained in the text (the lowest index
// among equals), so that "1/8D" is not taken for the shorter "1/8".
int32_t findChoiceInText(int32_t id, std::string_view text) {
    int32_t best = -1;
    std::size_t bestLength = 0;
    // The bound is inclusive because a row with n steps has n + 1 choices.
    for (int32_t index = 0; index <= info(id).steps; ++index) {
        const char* name = paramChoiceName(id, index);
        if (name == nullptr) continue;
        const std::size_t length = std::strlen(name);
        if (containsNoCase(text, name) && (best < 0 || length > bestLength)) {
            best = index;
            bestLength = length;
        }
    }
    return best;
}

// Reads a number the way strtod does for decimal and exponent forms:
// leading white space, an optional sign, then the digits.
bool readNumber(const char*& cursor, double& value) {
    const char* p = cursor;
    while (isCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // A second sign is refused here because from_chars accepts a minus itself, and "--5" would
    // otherwise come out as 5.
    if (*p == '+' || *p == '-') return false;
    const char* end = p + std::strlen(p);
    double magnitude = 0.0;
    const auto result = std::from_chars(p, end, magnitude, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", so the finite test is what rejects them. On failure
    // neither cursor nor value has been changed.
    if (result.ec != std::errc() || !std::isfinite(magnitude)) return false;
    value = negative ? -magnitude : magnitude;
    // The cursor ends just after the number, where the caller looks for a unit.
    cursor = result.ptr;
    return true;
}

} // namespace

bool isValidParamId(int32_t id) { return id >= 0 && id < kParamCount; }

double clampParamValue(int32_t id, double value) {
    if (!isValidParamId(id)) return 0.0;
    const ParamInfo& row = info(id);
    // NaN and the infinities give the default rather than an end of the range; std::clamp would
    // let NaN through.
    if (!std::isfinite(value)) return row.defaultValue;
    const double clamped = std::clamp(value, row.minimum, row.maximum);
    // Stepped rows have whole-number limits, so rounding after the clamp cannot leave the range.
    return row.steps > 0 ? std::round(clamped) : clamped;
}

double paramToNormalized(int32_t id, double plain) {
    if (!isValidParamId(id)) return 0.0;
    const ParamInfo& row = info(id);
    const double v = clampParamValue(id, plain);
    // Choices are spread evenly, without skew: value 4 of 8 steps gives 0.5.
    if (row.steps > 0) return std::clamp((v - row.minimum) / row.steps, 0.0, 1.0);
    // The tiny lower bound prevents a division by zero if a row's minimum equals its maximum.
    double n = std::clamp((v - row.minimum) / std::max(row.maximum - row.minimum, 1e-12), 0.0, 1.0);
    // This exponent is the reciprocal of the one in denormalizeParam; both must change together or
    // a value will not survive the round trip.
    if (row.skew != 1.0) n = std::pow(n, 1.0 / row.skew);
    return n;
}

double denormalizeParam(int32_t id, double normalized) {
    if (!isValidParamId(id)) return 0.0;
    const ParamInfo& row = info(id);
    // A non-finite position counts as 0 and so gives the row's minimum, unlike clampParamValue,
    // which gives the default.
    double n = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    if (row.steps > 0) {
        // Snaps to the nearest choice: with 2 steps, 0.3 gives 0.6, which rounds to 1.
        const double k = std::clamp(std::round(row.steps * n), 0.0, static_cast<double>(row.steps));
        return row.minimum + k;
    }
    // A skew above 1 gives low values more of the travel. Reverb Tone Cutoff at 0.5 gives 0.5^2.2,
    // about 0.218, and so roughly 4415 Hz instead of the linear 10040 Hz.
    if (row.skew != 1.0) n = std::pow(n, row.skew);
    return row.minimum + n * (row.maximum - row.minimum);
}

// Returns nullptr for an id without named choices; otherwise an index out of range is clamped to
// the list.
const char* paramChoiceName(int32_t id, int32_t index) {
    switch (id) {
    case kParamRoutingMode: return pickName(kRoutingNames, index);
    case kParamCircuit: return pickName(kCircuitNames, index);
    case kParamEnvTarget:
    case kParamLfoTarget: return pickName(kTargetNames, index);
    case kParamLfoWave: return pickName(kWaveNames, index);
    case kParamPreDelaySync: return pickName(kSyncNames, index);
    case kParamZeroLatency: return pickName(kLatencyNames, index);
    case kParamLevelMatch:
    case kParamBypass:
    case kParamFreeze:
    case kParamCrash: return pickName(kSwitchNames, index);
    default: return nullptr;
    }
}

void formatParamValue(int32_t id, double plain, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) return;
    // Emptied before the id is checked, so an invalid id leaves an empty string and not old text.
    buffer[0] = '\0';
    if (!isValidParamId(id)) return;
    const double c = clampParamValue(id, plain);
    TextBuilder out;
    if (info(id).steps > 0) {
        const char* name = paramChoiceName(id, static_cast<int32_t>(std::round(c)));
        out.append(name != nullptr ? name : "0");
    } else {
        switch (id) {
        case kParamCutoff:
            // 440 shows as "440 Hz" and 5800 as "5.80 kHz".
            if (c < 1000.0) {
                out.appendFixed(c, 0, false);
                out.append(" Hz");
            } else {
                out.appendFixed(c / 1000.0, 2, false);
                out.append(" kHz");
            }
            break;
        case kParamLowCut:
            out.appendFixed(c, 0, false);
            out.append(" Hz");
            break;
        case kParamLfoRate:
            out.appendFixed(c, 2, false);
            out.append(" Hz");
            break;
        case kParamEnvAttack:
        case kParamEnvRelease:
        case kParamPreDelay:
            // By the table's limits only the envelope release gets past this test; its maximum of
            // 2000 shows as "2.00 s".
            if (c < 1000.0) {
                out.appendFixed(c, 1, false);
                out.append(" ms");
            } else {
                out.appendFixed(c / 1000.0, 2, false);
                out.append(" s");
            }
            break;
        case kParamDrive:
            out.appendFixed(c, 1, false);
            out.append(" dB");
            break;
        case kParamTrim:
            // The sign is forced for values that run both ways around zero, so no trim reads "+0.0
            // dB".
            out.appendFixed(c, 1, true);
            out.append(" dB");
            break;
        case kParamDecay:
            out.appendFixed(c, 2, false);
            out.append(" s");
            break;
        case kParamEnvDepth:
        case kParamLfoDepth:
        case kParamBrightness:
            out.appendFixed(c, 0, true);
            out.append(" %");
            break;
        case kParamFeedback:
        case kParamMix:
        case kParamWidth:
            out.appendFixed(c, 0, false);
            out.append(" %");
            break;
        default:
            out.appendFixed(c, 2, false);
            break;
        }
    }
    // A small buffer gets the text cut to capacity - 1 bytes and still ends with a zero.
    const std::size_t length = std::min(out.length, capacity - 1);
    std::memcpy(buffer, out.text, length);
    buffer[length] = '\0';
}

bool parseParamValueText(int32_t id, const char* text, double& out) {
    if (text == nullptr || !isValidParamId(id)) return false;
    const ParamInfo& row = info(id);
    if (row.steps > 0) {
        // Names are tried before numbers, otherwise "1/8" would be read as the number 1. A matched
        // name skips the clamp because its index already lies within the row's steps.
        const int32_t choice = findChoiceInText(id, text);
        if (choice >= 0) {
            out = row.minimum + choice;
            return true;
        }
        // Needed for switches whose choice names are not "Off" and "On", such as the latency one.
        if (containsNoCase(text, "on") || containsNoCase(text, "true")) {
            out = row.maximum;
            return true;
        }
        if (containsNoCase(text, "off") || containsNoCase(text, "false")) {
            out = row.minimum;
            return true;
        }
    }
    const char* cursor = text;
    double value = 0.0;
    // Stepped rows get here too when no word matched, so a typed "2" selects choice 2. On failure
    // out is left untouched.
    if (!readNumber(cursor, value)) return false;
    while (isCSpace(*cursor)) ++cursor;
    // With nothing after the number this is the terminating zero, which matches no unit.
    const char unit = lowerAscii(*cursor);
    switch (id) {
    case kParamCutoff:
    case kParamLowCut:
    case kParamLfoRate:
        // "5.8k" and "5.8 kHz" both give 5800, since only the first letter is tested.
        if (unit == 'k') value *= 1000.0;
        break;
    case kParamEnvAttack:
    case kParamEnvRelease:
    case kParamPreDelay:
        // Seconds typed into a millisecond field; "ms" starts with m and stays.
        if (unit == 's') value *= 1000.0;
        break;
    case kParamDecay:
        // "800 ms" gives 0.8. The test for m comes first, so cursor[1] is read only when cursor[0]
        // is not the terminator.
        if (unit == 'm' && lowerAscii(cursor[1]) == 's') value *= 0.001;
        break;
    default: break;
    }
    // Clamping follows the unit scaling, so "30k" for the cutoff becomes 30000 and then 20000.
    out = clampParamValue(id, value);
    return true;
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    // The last start tried is haystack.size() - needle.size(), which keeps start + i inside the
    // haystack.
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
        std::size_t i = 0;
        while (i < needle.size() && lowerAscii(haystack[start + i]) == lowerAscii(needle[i])) ++i;
        if (i == needle.size()) return true;
    }
    return false;
}

} // namespace tarvinole::plugin
