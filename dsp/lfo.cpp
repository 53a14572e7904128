/*
 * Steps two phases once per sample and turns them into a wave value. advance() moves the phases
 * and draws a new random value when the main one wraps; shape() does the arithmetic, at once for
 * the two gliding waves and on demand for the rest. prepare() has to come first, since the glide
 * coefficients are zero until then and a gliding wave would stand still.
 */
#include "dsp/lfo.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinSampleRate = 8000.0;
constexpr double kRampGlideSeconds = 0.0035;
constexpr double kSampleHoldGlideSeconds = 0.018;
constexpr double kMinRateHz = 0.02;
constexpr double kMaxRateHz = 25.0;
// The drift's second partial runs at the golden ratio of the rate, so the
// sum never repeats exactly.
constexpr double kDriftRatio = 0.61803398875;
constexpr double kDriftMainWeight = 0.64;
constexpr double kDriftSecondWeight = 0.36;
// Maps the low 16 generator bits onto -1..1 (2 / 65535).
constexpr double kRandomScale = 3.0518043793392844e-05;

static_assert(Lfo::nextRandom(Lfo::kSeed) == Lfo::kRestartState, "restart state is one step after the seed");

// One-pole step per sample for a time constant in seconds: 0.0035 s at 48 kHz is 168 samples,
// giving about 0.0059. The time constant is held to at least one sample.
double glideCoefficient(double seconds, double rate) { return 1.0 - std::exp(-1.0 / std::max(seconds * rate, 1.0)); }

double randomValue(uint32_t state) { return static_cast<double>(state & 0xFFFFu) * kRandomScale - 1.0; }

double wrapPhase(double phase) { return phase >= 1.0 ? phase - std::floor(phase) : phase; }
} // namespace

void Lfo::prepare(double rate) {
    sampleRate = rate >= kMinSampleRate ? rate : kMinSampleRate;
    inverseSampleRate = 1.0 / sampleRate;
    rampCoefficient = glideCoefficient(kRampGlideSeconds, sampleRate);
    sampleHoldCoefficient = glideCoefficient(kSampleHoldGlideSeconds, sampleRate);
    restart();
}

void Lfo::restart() {
    phase = 0.0;
    driftPhase = 0.25;
    generatorState = kRestartState;
    shapedValue = randomValue(generatorState);
    // The target equals the current value, so sample-and-hold stays level until the first phase
    // wrap draws a new one.
    sampleHoldTarget = shapedValue;
    output = 0.0;
    shapePending = false;
}

void Lfo::advance(double rateHz, int32_t wave) {
    const bool glides = wave == 2 || wave == 3;
    // The ramp and the sample-and-hold glide from the last shaped value.
    if (glides && shapePending) shape(pendingWave);
    // NaN needs its own test because clamp would pass it through, and it would then stay in the
    // phase.
    const double rate = std::isnan(rateHz) ? kMinRateHz : std::clamp(rateHz, kMinRateHz, kMaxRateHz);
    const double increment = rate * inverseSampleRate;
    phase += increment;
    // At most 25 / 8000 of a cycle is added per sample, so one draw per wrap is enough.
    if (phase >= 1.0) {
        phase = wrapPhase(phase);
        generatorState = nextRandom(generatorState);
        sampleHoldTarget = randomValue(generatorState);
    }
    driftPhase = wrapPhase(driftPhase + increment * kDriftRatio);
    if (glides) {
        shape(wave);
    } else {
        shapePending = true;
        pendingWave = wave;
    }
}

void Lfo::shape(int32_t wave) {
    double shaped;
    switch (wave) {
    case 0: shaped = std::sin(kTwoPi * phase); break;
    // Phase 0 gives -1, 0.25 gives 0 and 0.5 gives 1.
    case 1: shaped = 1.0 - 4.0 * std::fabs(phase - 0.5); break;
    case 2: shaped = shapedValue + (2.0 * phase - 1.0 - shapedValue) * rampCoefficient; break;
    case 3: shaped = shapedValue + (sampleHoldTarget - shapedValue) * sampleHoldCoefficient; break;
    default:
        shaped = kDriftMainWeight * std::sin(kTwoPi * phase) + kDriftSecondWeight * std::sin(kTwoPi * driftPhase);
        break;
    }
    // The glides continue from the unclamped value; only the output is limited.
    shapedValue = shaped;
    output = std::clamp(shaped, -1.0, 1.0);
    shapePending = false;
}

} // namespace tarvinole::dsp
