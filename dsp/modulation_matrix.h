#pragma once

#include <array>
#include <cstdint>

namespace tarvinole::dsp {

// The smoothed control values of one sample, before and after modulation.
struct ModulatedParams {
    double driveGain = 1.0;
    double coreFlux = 0.0;
    double shimmer = 0.0;
    double cutoffHz = 1000.0;
    double resonance = 0.0;
    double morph = 0.0;
    double feedback = 0.0;
    double lowCutHz = 20.0;
    double mix = 0.0;
    double wetGain = 0.0;
    double width = 1.0;
    double gate = 1.0;
};

// Envelope and LFO into six targets (cutoff, drive, shimmer, feedback, morph,
// wet). Targets outside 0..5 are clamped; both sources may share a target and
// then add before its clamp. displayAmounts receives each amount held to
// -1..1 for the editor. The feedback target acts only when tankMode is set.
void applyModulationMatrix(ModulatedParams& p, double envDepth, double env01, int32_t envTarget, double lfoDepth,
                           double lfo, int32_t lfoTarget, bool tankMode, double maxCutoffHz,
                           std::array<float, 6>& displayAmounts);

// Whether the matrix has anything to do for these depths.
inline bool modulationRuns(double envDepth, double lfoDepth) {
    constexpr double kDepthThreshold = 1e-6;
    return envDepth > kDepthThreshold || envDepth < -kDepthThreshold || lfoDepth > kDepthThreshold ||
           lfoDepth < -kDepthThreshold;
}

} // namespace tarvinole::dsp
