/*
 * Turns attack and release times into the per-sample coefficients that process() applies. Call
 * prepare() before setTimes(): it drops the cached times, but the old coefficients stay in force
 * until setTimes() runs again.
 */
#include "dsp/envelope_follower.h"

namespace tarvinole::dsp {

namespace {
constexpr double kMinSampleRate = 8000.0;
constexpr double kMinAttackMs = 0.5;
constexpr double kMaxAttackMs = 500.0;
constexpr double kMinReleaseMs = 5.0;
constexpr double kMaxReleaseMs = 4000.0;
constexpr double kTimeTolerance = 1e-4;

double clampTime(double ms, double lo, double hi) { return std::isnan(ms) ? lo : std::clamp(ms, lo, hi); }
} // namespace

void EnvelopeFollower::prepare(double rate) {
    // A NaN rate fails this comparison and so becomes 8000 as well.
    sampleRate = rate >= kMinSampleRate ? rate : kMinSampleRate;
    lastAttackMs = -1.0;
    lastReleaseMs = -1.0;
    reset();
}

void EnvelopeFollower::setTimes(double attackMs, double releaseMs) {
    const double attack = clampTime(attackMs, kMinAttackMs, kMaxAttackMs);
    const double release = clampTime(releaseMs, kMinReleaseMs, kMaxReleaseMs);
    // One-pole coefficient for a time constant of that many samples.
    const auto coefficient = [this](double ms) { return 1.0 - std::exp(-1.0 / std::max(ms * 0.001 * sampleRate, 1.0)); };
    // The reference is the last time applied, so small drifts add up until they pass the
    // tolerance.
    if (std::fabs(attack - lastAttackMs) > kTimeTolerance) {
        lastAttackMs = attack;
        // At 48 kHz, 10 ms is 480 samples, giving about 0.00208.
        attackCoefficient = coefficient(attack);
    }
    if (std::fabs(release - lastReleaseMs) > kTimeTolerance) {
        lastReleaseMs = release;
        releaseCoefficient = coefficient(release);
    }
}

} // namespace tarvinole::dsp
