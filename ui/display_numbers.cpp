/*
 * Turns plain numbers into short captions, each returned as a new string, with no state kept
 * between calls. The zoom button and readout texts take their digits from formatFixed and add only
 * units and words. The menu rows round their own percent, and knob values come from the parameter
 * table unless a tempo sync name replaces them.
 */
#include "ui/display_numbers.h"

#include "plugin/param_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvinole::ui {

namespace {

constexpr double kFallbackSampleRate = 48000.0;
// Steps lie 0.25 apart, so at most one row is marked: a zoom of 1.03 marks 100 %, 1.05 marks none.
constexpr float kZoomStepTolerance = 0.04f;
constexpr int32_t kMaxSyncDivision = 8;

} // namespace

std::string formatFixed(double value, int32_t decimals, bool forceSign) {
    if (!std::isfinite(value)) return "--";
    // The largest double needs 309 digits, plus sign, point and 17 decimals, so the conversion
    // always fits.
    char digits[400];
    const auto result = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed,
                                      std::clamp<int32_t>(decimals, 0, 17));
    std::string text(digits, result.ptr);
    // Looks at the text, not the value: -0.04 at one decimal reads "-0.0" and gets no plus.
    if (forceSign && text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

std::string zoomPercentText(float zoom) { return formatFixed(zoom * 100.0f, 0) + "%"; }

bool isZoomStepSelected(float step, float zoom) { return std::fabs(zoom - step) < kZoomStepTolerance; }

std::string zoomMenuCaption(float step, float zoom, bool korean) {
    std::string caption = isZoomStepSelected(step, zoom) ? "\u2713 " : "   ";
    const long percent = std::lround(step * 100.0f);
    caption += std::to_string(percent);
    caption += "%";
    if (percent == 100) caption += korean ? " (\uae30\ubcf8)" : " (Default)";
    return caption;
}

std::string readoutText(double circuitVoltage, double levelMatchDb, int32_t latencySamples, double sampleRate) {
    std::string text = "Tube " + formatFixed(circuitVoltage, 0) + "V | Match " + formatFixed(levelMatchDb, 1, true) +
                       "dB | ";
    if (latencySamples == 0) return text + "LIVE 0ms";
    const double rate = sampleRate > 0.0 ? sampleRate : kFallbackSampleRate;
    // The factor 1000.0 makes the arithmetic double: 115 samples at 48000 give 2.396, shown as
    // "2.4ms".
    return text + formatFixed(latencySamples * 1000.0 / rate, 1) + "ms";
}

std::string knobValueText(int32_t paramId, double plain, int32_t preDelaySync) {
    if (paramId == plugin::kParamPreDelay && preDelaySync > 0) {
        return std::string("Sync ") +
               plugin::paramChoiceName(plugin::kParamPreDelaySync, std::min(preDelaySync, kMaxSyncDivision));
    }
    char text[64];
    plugin::formatParamValue(paramId, plain, text, sizeof(text));
    return text;
}

} // namespace tarvinole::ui
