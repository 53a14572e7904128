#pragma once

#include "dsp/fir_oversampler.h"
#include "dsp/fma_dispatch.h"
#include "dsp/iir_halfband_oversampler.h"
#include "dsp/preamp_circuit.h"
#include "dsp/stored_lanes.h"
#include "dsp/zdf_svf.h"

#include <array>
#include <cstdint>

namespace tarvinole::dsp {

// The circuit cores' outputs of a run of routing mode 0's base-rate samples,
// both channels, worked out ahead of the rest of each sample's processing
// (see firStageCoresAhead).
struct PairCoresAhead {
    static constexpr int32_t kSamples = 256;
    std::array<double, 4 * kSamples> a{};
    std::array<double, 4 * kSamples> b{};
    // The cores' inputs over the run, kept here rather than on the audio
    // thread's stack, which a host may keep small.
    std::array<double, 4 * kSamples> inputA{};
    std::array<double, 4 * kSamples> inputB{};
    // The run's base-rate samples, and the next one the kernel takes.
    int32_t count = 0;
    int32_t next = 0;
};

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
    // Where it holds samples not yet taken, routing mode 0's kernels take
    // each sample's core outputs from it; the engine owns it.
    PairCoresAhead* coresAhead = nullptr;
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

// Both tube cores of routing mode 0 (two pentodes or two console triodes)
// in one solve wait for the slower channel every sample; run ahead over the
// base-rate samples xa[0..count) and xb[0..count) (count at most
// PairCoresAhead::kSamples), the up-sampler, the input filters and the two
// cores take the whole run, each core moving on to its next sample as soon
// as its own solve (the triode's substeps) ends, and leave the cores'
// outputs in context.coresAhead. The stage kernels above then take one
// sample's from there per call, with the results they would give
// themselves, as long as the context's drive held for the run. Only where
// coresRunAhead holds.
bool coresRunAhead(const PreampKernelContext& context);
void firStageCoresAhead(const PreampKernelContext& context, const double* xa, const double* xb, int32_t count);
void iirStageCoresAhead(const PreampKernelContext& context, const double* xa, const double* xb, int32_t count);

} // namespace tarvinole::dsp
