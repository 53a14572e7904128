#include "dsp/diode_clip_stage.h"

#include "oversampled_stage_timing.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace tarvinole::dsp;

using tarvinole::bench::heldSmoothedNoise;
using tarvinole::bench::kOversampledRate;
using tarvinole::bench::timeEachSample;
using tarvinole::bench::timeEachSamplePair;

// The source voltage's peak: the default sound's drive, and maximum drive on
// noise 12 dB over full scale.
double peakOf(int64_t drive) { return drive == 0 ? 1.0 : 126.0; }

std::vector<double> sourceSignal(double peak) {
    std::vector<double> signal = heldSmoothedNoise();
    for (double& v : signal) v *= peak;
    return signal;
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

// One diode stage (routing modes 1 and 2) at one oversampled sample a call;
// the first argument is 0 for the default sound's drive, 1 for hot input.
void BM_DiodeStage(benchmark::State& state) {
    DiodeClipStage stage = preparedDiode(state.range(1));
    timeEachSample(state, sourceSignal(peakOf(state.range(0))), [&stage](double x) { return stage.process(x); });
}
BENCHMARK(BM_DiodeStage)->Apply(diodeCases);

// The left and right stages of routing mode 0.
void BM_DiodeStagePair(benchmark::State& state) {
    DiodeClipStage left = preparedDiode(state.range(1));
    DiodeClipStage right = preparedDiode(state.range(1));
    timeEachSamplePair(state, sourceSignal(peakOf(state.range(0))),
                       [&left, &right](double xl, double xr, double& yl, double& yr) {
                           DiodeClipStage::processPair(left, right, xl, xr, yl, yr);
                       });
}
BENCHMARK(BM_DiodeStagePair)->Apply(diodeCases);

} // namespace
