#pragma once

#include "dsp/fir_oversampler.h"
#include "dsp/fma_dispatch.h"
#include "dsp/iir_halfband_oversampler.h"
#include "dsp/preamp_circuit.h"
#include "dsp/stored_lanes.h"
#include "dsp/zdf_svf.h"

#include <cstdint>

namespace tarvinole::dsp {

// What the oversampled preamp kernels act on: the engine's objects of both
// channels and this sample's smoothed values. It owns nothing; the engine
// fills it on the audio thread before running a kernel.
struct PreampKernelContext {
    FirOversampler* firA = nullptr;
    FirOversampler* firB = nullptr;
    IirHalfbandOversampler* iirA = nullptr;
    IirHalfbandOversampler* iirB = nullptr;
    PreampCircuit* circuitA = nullptr;
    PreampCircuit* circuitB = nullptr;
    ZdfSvf* toneA = nullptr;
    ZdfSvf* toneB = nullptr;
    // 4, 2 or 1; at 1 the processing runs once at the base rate.
    int32_t factor = 4;
    double driveGain = 1.0;
    double coreFlux = 260.0;
    double morph = 0.0;
    // Whether routing mode 0's kernels run their AVX2 build, the same to the
    // bit as the portable one; only where the CPU runs it.
    bool avx2Build = cpuRunsFma();
};

// The routing-mode-0 output clip after the tone filter, 1.8 tanh(y / 1.8).
constexpr double kToneClipCeiling = 1.8;
constexpr double kToneClipInverseCeiling = 0.5555555555555556;

// The routing-mode-0 tone filter, then the output clip, on the circuit
// outputs of two channels, in the low and high lanes side by side.
[[gnu::always_inline]] inline __m128d toneProcessingPair(ZdfSvfLanes& tone, __m128d circuitOutputs) {
    const __m128d y = tone.process(circuitOutputs);
    return _mm_mul_pd(_mm_set1_pd(kToneClipCeiling), fastTanhPair(_mm_mul_pd(y, _mm_set1_pd(kToneClipInverseCeiling))));
}

// One base-rate sample in, one out, through the context's factor.
double firStageCircuitA(const PreampKernelContext& context, double x);
double iirStageCircuitA(const PreampKernelContext& context, double x);

// Both channels of routing mode 0 at once, each with the result of its own
// circuit, tone filter and clip: circuit A takes xa, circuit B xb.
SamplePair firStageCircuitsFiltered(const PreampKernelContext& context, double xa, double xb);
SamplePair iirStageCircuitsFiltered(const PreampKernelContext& context, double xa, double xb);

} // namespace tarvinole::dsp
