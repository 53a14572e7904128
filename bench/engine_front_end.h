#pragma once

#include "dsp/engine.h"
#include "dsp/fir_oversampler.h"
#include "dsp/preamp_circuit.h"
#include "plugin/param_table.h"

#include "oversampled_stage_timing.h"
#include "stereo_noise.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvinole::bench {

inline constexpr int kEngineFrames = 512;

struct ChannelSignals {
    std::vector<double> left;
    std::vector<double> right;
};

// What routing mode 0's two channels feed one stage of their circuit, worked
// out by the engine's own parts at 48 kHz oversampled 4x: BM_EngineHot's
// noise at the given peak in 512-frame blocks repeated, the FIR up-sampler
// and the drive, after 40 blocks of warming; stage(circuit, v) takes the
// driven up-sampled value through the parts before the timed one. Unlike held
// noise, each base-rate step reaches the stage spread over four samples, as
// the engine's do.
template <class Stage>
ChannelSignals modeZeroStageInputs(int32_t circuitType, double drive, float peak, std::size_t length, Stage stage) {
    constexpr int kWarmBlocks = 40;
    std::array<float, kEngineFrames> inL{};
    std::array<float, kEngineFrames> inR{};
    fillStereoNoise(peak, inL.data(), inR.data(), kEngineFrames);
    // About 80 KB each, so on the heap.
    struct Channel {
        dsp::PreampCircuit circuit;
        dsp::FirOversampler oversampler;
    };
    const auto a = std::make_unique<Channel>();
    const auto b = std::make_unique<Channel>();
    for (Channel* c : {a.get(), b.get()}) {
        c->circuit.prepare(kOversampledRate);
        c->circuit.setCircuitType(circuitType);
        c->oversampler.reset();
    }
    ChannelSignals signals;
    for (int n = 0; signals.left.size() < length; ++n) {
        const int i = n % kEngineFrames;
        const std::array<double, 4> ua = a->oversampler.up4x(inL[i]);
        const std::array<double, 4> ub = b->oversampler.up4x(inR[i]);
        for (int k = 0; k < 4; ++k) {
            const double wa = stage(a->circuit, ua[k] * drive);
            const double wb = stage(b->circuit, ub[k] * drive);
            if (n >= kWarmBlocks * kEngineFrames) {
                signals.left.push_back(wa);
                signals.right.push_back(wb);
            }
        }
    }
    return signals;
}

// The two grids of routing mode 0's tube stages of a circuit (the input
// filters after the up-sampler and drive), one engine block of them: Preamp
// Drive at its maximum on noise 12 dB over full scale, or the parameters'
// default drive on noise at -12 dBFS.
inline ChannelSignals modeZeroGrids(int32_t circuitType, bool hot) {
    using plugin::kParamDrive;
    using plugin::kParamInfos;
    const double drive = dsp::driveGainOf(hot ? kParamInfos[kParamDrive].maximum : kParamInfos[kParamDrive].defaultValue);
    return modeZeroStageInputs(circuitType, drive, hot ? 4.0f : 0.25f, 4 * kEngineFrames,
                               [](dsp::PreampCircuit& c, double v) { return c.inputFilters(v); });
}

} // namespace tarvinole::bench
