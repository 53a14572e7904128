#include "dsp/diode_clip_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace tarvinole::dsp;

constexpr double kOversampledRate = 192000.0;
constexpr int kBlock = 19200;

// The source voltage's peak: the default sound's drive, and maximum drive on
// noise 12 dB over full scale.
double peakOf(int64_t drive) { return drive == 0 ? 1.0 : 126.0; }

// Noise at 48 kHz, held and smoothed at the oversampled rate by two poles as
// the oversampler and the circuit's input filters smooth it.
std::vector<double> sourceSignal(double peak) {
    constexpr double kSmoothing = 0.12;
    std::vector<double> signal(kBlock);
    uint32_t x = 1u;
    double held = 0.0;
    double first = 0.0;
    double second = 0.0;
    for (int n = 0; n < kBlock; ++n) {
        if (n % 4 == 0) {
            x = x * 1664525u + 1013904223u;
            held = peak * (static_cast<double>(x >> 8) / 8388608.0 - 1.0);
        }
        first += kSmoothing * (held - first);
        second += kSmoothing * (first - second);
        signal[n] = second;
    }
    return signal;
}

void countSamples(benchmark::State& state) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    countSamples(state);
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
        for (int n = 0; n < kBlock; ++n) {
            double yl = 0.0;
            double yr = 0.0;
            DiodeClipStage::processPair(left, right, signal[n], 0.5 * signal[kBlock - 1 - n], yl, yr);
            sink += yl + yr;
        }
        benchmark::DoNotOptimize(sink);
    }
    countSamples(state);
}
BENCHMARK(BM_DiodeStagePair)->ArgName("hot")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

} // namespace
