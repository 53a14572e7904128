#include "dsp/diode_clip_stage.h"
#include "dsp/engine.h"
#include "dsp/fir_oversampler.h"
#include "dsp/preamp_circuit.h"
#include "plugin/param_table.h"
#include "plugin/settings_from_params.h"

#include "oversampled_stage_timing.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace tarvinole::dsp;

using tarvinole::bench::kOversampledBlock;
using tarvinole::bench::kOversampledRate;
using tarvinole::bench::timeEachSample;
using tarvinole::bench::timeEachSamplePair;

// What the engine's two circuits feed their diodes in routing mode 0: white
// noise at 48 kHz on each channel, 4x upsampled by the linear-phase
// oversampler, times the drive gain and through each circuit's input
// filters. Hot input (noise 12 dB over full scale into maximum drive) swings
// the source by up to 90 V from one oversampled sample to the next and holds
// it at the input clamp over a third of the time, so that the diode's step
// count changes from one solve to the next in nearly half of them; the
// default sound (noise at -12 dBFS, the default drive) changes it in over a
// quarter. Smoothed noise shows neither.
struct EngineDiodeInput {
    std::vector<double> left;
    std::vector<double> right;
};

EngineDiodeInput engineDiodeInput(bool hot) {
    tarvinole::plugin::ParamValues params{};
    for (size_t i = 0; i < params.size(); ++i) params[i] = tarvinole::plugin::kParamInfos[i].defaultValue;
    if (hot) params[tarvinole::plugin::kParamDrive] = tarvinole::plugin::kParamInfos[tarvinole::plugin::kParamDrive].maximum;
    const double drive = driveGainOf(tarvinole::plugin::buildStoredSettings(params).driveDb);
    const float peak = hot ? 4.0f : 0.25f;

    FirOversampler oversamplers[2];
    PreampCircuit circuits[2];
    for (PreampCircuit& circuit : circuits) {
        circuit.prepare(kOversampledRate);
        circuit.setCircuitType(2);
    }
    EngineDiodeInput input;
    std::vector<double>* channels[2] = {&input.left, &input.right};
    uint32_t x = 1u;
    while (static_cast<int>(input.left.size()) < kOversampledBlock) {
        for (int c = 0; c < 2; ++c) {
            x = x * 1664525u + 1013904223u;
            const float sample = peak * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
            for (const double v : oversamplers[c].up4x(sample)) channels[c]->push_back(circuits[c].inputFilters(v * drive));
        }
    }
    return input;
}

// The build with fused multiply-add where the second argument is 1 and the
// CPU has it, else the portable one.
DiodeClipStage preparedDiode(int64_t fused) {
    DiodeClipStage stage;
    stage.fused = fused != 0 && cpuRunsFma();
    stage.setSampleRate(kOversampledRate);
    stage.reset();
    return stage;
}

void diodeCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"hot", "fused"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
}

// One diode stage (routing modes 1 and 2) at one oversampled sample a call,
// on the left channel's input; the first argument is 0 for the default
// sound, 1 for hot input.
void BM_DiodeStage(benchmark::State& state) {
    DiodeClipStage stage = preparedDiode(state.range(1));
    timeEachSample(state, engineDiodeInput(state.range(0) != 0).left, [&stage](double x) { return stage.process(x); });
}
BENCHMARK(BM_DiodeStage)->Apply(diodeCases);

// The left and right stages of routing mode 0.
void BM_DiodeStagePair(benchmark::State& state) {
    DiodeClipStage left = preparedDiode(state.range(1));
    DiodeClipStage right = preparedDiode(state.range(1));
    const EngineDiodeInput input = engineDiodeInput(state.range(0) != 0);
    timeEachSamplePair(state, input.left, input.right, [&left, &right](double xl, double xr, double& yl, double& yr) {
        DiodeClipStage::processPair(left, right, xl, xr, yl, yr);
    });
}
BENCHMARK(BM_DiodeStagePair)->Apply(diodeCases);

} // namespace
