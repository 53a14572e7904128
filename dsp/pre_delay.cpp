/*
 * Converts the pre-delay setting to samples and steps the crossfade between two such lengths. A
 * position of 1 means settled, with the length held in delay A; a jump puts the new length in
 * delay B and restarts the position at 0. Requests made during a fade are dropped, so the caller
 * must offer the current length again when advance returns true.
 */
#include "dsp/pre_delay.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvinole::dsp {

namespace {
constexpr double kMinTempoBpm = 30.0;
constexpr double kMaxTempoBpm = 300.0;
constexpr double kFallbackTempoBpm = 120.0;
constexpr double kMaxSyncedMs = 1000.0;
constexpr double kPi = 3.141592653589793;

// Quarter-note beats by sync index: manual, 1/64, 1/32, 1/16T, 1/16, 1/8T, 1/8, 1/8D, 1/4.
constexpr std::array<double, 9> kSyncBeats = {
    0.0, 0.0625, 0.125, 0.16666666666666666, 0.25, 0.3333333333333333, 0.5, 0.75, 1.0,
};
} // namespace

double preDelaySyncBeats(int32_t sync) {
    if (sync <= 0) return 0.0;
    return kSyncBeats[static_cast<std::size_t>(std::min<int32_t>(sync, 8))];
}

double preDelayLengthSamples(double preDelayMs, int32_t preDelaySync, double tempoBpm, double sampleRate) {
    double ms;
    if (preDelaySync > 0) {
        const double bpm = std::isnan(tempoBpm) ? kFallbackTempoBpm : std::clamp(tempoBpm, kMinTempoBpm, kMaxTempoBpm);
        // At 120 bpm a 1/8 (index 6) lasts 500 * 0.5 = 250 ms, or 12000 samples at 48000 Hz; a 1/4
        // at 30 bpm would be 2000 ms and is cut to 1000.
        ms = std::clamp(60000.0 / bpm * preDelaySyncBeats(preDelaySync), 0.0, kMaxSyncedMs);
    } else {
        ms = std::isfinite(preDelayMs) ? preDelayMs : 0.0;
    }
    const double samples = ms * 0.001 * sampleRate;
    return std::isnan(samples) ? 0.0 : std::clamp(samples, 0.0, kMaxPreDelaySamples);
}

void PreDelayCrossfade::prepare(double sampleRate) {
    step = 1.0 / std::max(kCrossfadeSeconds * sampleRate, kMinCrossfadeSamples);
}

void PreDelayCrossfade::jump(double v) {
    delayA = v;
    delayB = v;
    position = 1.0;
}

void PreDelayCrossfade::retarget(double v) {
    // Changing delay B in mid-fade would make the partly faded-in signal jump.
    if (!settled()) return;
    delayB = v;
    if (std::fabs(v - delayA) > kJumpThresholdSamples) {
        position = 0.0;
    } else {
        delayA = v;
    }
}

double PreDelayCrossfade::weightB() const { return 0.5 * (1.0 - std::cos(kPi * position)); }

bool PreDelayCrossfade::advance() {
    if (settled()) return false;
    position += step;
    if (position < 1.0) return false;
    // The added steps can overshoot 1 through rounding, so the end is pinned.
    position = 1.0;
    delayA = delayB;
    return true;
}

void PreDelayCrossfade::continueTo(double v) {
    // A smaller difference is left for the next retarget, which takes it at once.
    if (std::fabs(v - delayA) > kJumpThresholdSamples) {
        delayB = v;
        position = 0.0;
    }
}

} // namespace tarvinole::dsp
