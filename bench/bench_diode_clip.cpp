#include "dsp/diode_clip_stage.h"

#include "oversampled_noise.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace tarvinole::dsp;

using tarvinole::bench::countOversampledSamples;
using tarvinole::bench::heldSmoothedNoise;
using tarvinole::bench::kOversampledBlock;
using tarvinole::bench::kOversampledRate;

// The source voltage's peak: the default sound's drive, and maximum drive on
// noise 12 dB over full scale.
double peakOf(int64_t drive) { return drive == 0 ? 1.0 : 126.0; }

std::vector<double> sourceSignal(double peak) {
    std::vector<double> signal = heldSmoothedNoise();
    for (double& v : signal) v *= peak;
    return signal;
}

DiodeClipStage preparedDiode() {
    DiodeClipStage stage;
    stage.setSampleRate(kOversampledRate);
    stage.reset();
    return stage;
}

// One diode stage (routing modes 1 and 2) at one oversampled sample a call;
// the argument is 0 for the default sound's drive, 1 for hot input.
void BM_DiodeStage(benchmark::State& state) {
    DiodeClipStage stage = preparedDiode();
    const std::vector<double> signal = sourceSignal(peakOf(state.range(0)));
    double sink = 0.0;
    for (auto _ : state) {
        for (const double x : signal) sink += stage.process(x);
        benchmark::DoNotOptimize(sink);
    }
    countOversampledSamples(state);
}
BENCHMARK(BM_DiodeStage)->ArgName("hot")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The left and right stages of routing mode 0, side by side; the figure is
// per stereo sample.
void BM_DiodeStagePair(benchmark::State& state) {
    DiodeClipStage left = preparedDiode();
    DiodeClipStage right = preparedDiode();
    const std::vector<double> signal = sourceSignal(peakOf(state.range(0)));
    double sink = 0.0;
    for (auto _ : state) {
        for (int n = 0; n < kOversampledBlock; ++n) {
            double yl = 0.0;
            double yr = 0.0;
            DiodeClipStage::processPair(left, right, signal[n], 0.5 * signal[kOversampledBlock - 1 - n], yl, yr);
            sink += yl + yr;
        }
        benchmark::DoNotOptimize(sink);
    }
    countOversampledSamples(state);
}
BENCHMARK(BM_DiodeStagePair)->ArgName("hot")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

} // namespace
