/*
 * Sums the envelope and LFO contributions into one signed amount per target, then bends the
 * control values in place. Cutoff and drive scale by powers of two, the others move linearly, and
 * each changed value is held to its range. An amount of zero leaves its value untouched, not even
 * clamped.
 */
#include "dsp/modulation_matrix.h"

#include "dsp/fast_math.h"

#include <algorithm>

namespace tarvinole::dsp {

namespace {

constexpr double kCutoffOctaves = 2.6;
constexpr double kMinModCutoffHz = 40.0;
constexpr double kDriveOctaves = 2.491446;      // +-15 dB
constexpr double kMinDriveGain = 0.15;
constexpr double kMaxDriveGain = 45.0;
constexpr double kShimmerRange = 85.0;
constexpr double kMaxShimmer = 120.0;
constexpr double kFeedbackRange = 0.7;
constexpr double kMaxFeedback = 1.5;
constexpr double kMorphRange = 0.85;

} // namespace

void applyModulationMatrix(ModulatedParams& p, double envDepth, double env01, int32_t envTarget, double lfoDepth,
                           double lfo, int32_t lfoTarget, bool tankMode, double maxCutoffHz,
                           std::array<float, 6>& displayAmounts) {
    double m[6] = {};
    m[std::clamp(envTarget, 0, 5)] += envDepth * env01;
    m[std::clamp(lfoTarget, 0, 5)] += lfoDepth * lfo;

    // A full amount of 1 raises 1000 Hz to about 6063 Hz. maxCutoffHz must not be below
    // kMinModCutoffHz, because std::clamp needs ordered bounds.
    if (m[0] != 0.0)
        p.cutoffHz = std::clamp(p.cutoffHz * fastExp2(kCutoffOctaves * m[0]), kMinModCutoffHz, maxCutoffHz);
    if (m[1] != 0.0)
        p.driveGain = std::clamp(p.driveGain * fastExp2(kDriveOctaves * m[1]), kMinDriveGain, kMaxDriveGain);
    if (m[2] != 0.0)
        p.shimmer = std::clamp(p.shimmer + kShimmerRange * m[2], 0.0, kMaxShimmer);
    // Outside tankMode the feedback stays put, yet its amount still reaches displayAmounts.
    if (m[3] != 0.0 && tankMode)
        p.feedback = std::clamp(p.feedback + kFeedbackRange * m[3], 0.0, kMaxFeedback);
    if (m[4] != 0.0)
        p.morph = std::clamp(p.morph + kMorphRange * m[4], 0.0, 1.0);
    if (m[5] != 0.0) {
        // Only the wet share moves: a negative amount ducks the reverb while
        // the dry share stays 1 - mix.
        const double k = std::clamp(m[5], -1.0, 1.0);
        // Built from mix, replacing the incoming wetGain: with mix 0.4, k = 0.5 gives 0.7 and k =
        // -0.5 gives 0.2.
        p.wetGain = k > 0.0 ? std::clamp(p.mix + (1.0 - p.mix) * k, 0.0, 1.0) : std::clamp((1.0 + k) * p.mix, 0.0, 1.0);
    }

    // Two sources on one target can sum past 1; only the display copy is cut here.
    for (int i = 0; i < 6; ++i)
        displayAmounts[i] = static_cast<float>(std::clamp(m[i], -1.0, 1.0));
}

} // namespace tarvinole::dsp
