#pragma once

#include "tests/dsp/smoothed_noise.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The signal, the timing loops and the per-sample counter of the benchmarks
// that time one stage of the 4x-oversampled circuit at a time.
namespace tarvinole::bench {

inline constexpr double kOversampledRate = 192000.0;
inline constexpr int kOversampledBlock = 19200;

// Noise at 48 kHz within [-1, 1], held and smoothed at the oversampled rate by
// two poles as the oversampler and the circuit's filters smooth it.
inline std::vector<double> heldSmoothedNoise() { return dsp::heldSmoothedNoise(1.0, kOversampledBlock); }

// The counter name: the time in nanoseconds of each of the samples (or
// solves) that one iteration runs.
inline void countNanosecondsEach(benchmark::State& state, const char* name, double perIteration) {
    state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()) * perIteration * 1e-9,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ns_per_sample: the time of one oversampled sample, from iterations of a
// whole block.
inline void countOversampledSamples(benchmark::State& state) {
    countNanosecondsEach(state, "ns_per_sample", kOversampledBlock);
}

// One stage: y = process(x) for every sample of the signal.
template <class Process>
void timeEachSample(benchmark::State& state, const std::vector<double>& signal, Process process) {
    double sink = 0.0;
    for (auto _ : state) {
        for (const double x : signal) sink += process(x);
        benchmark::DoNotOptimize(sink);
    }
    countOversampledSamples(state);
}

// The left and right stages of routing mode 0 side by side: processPair(xl,
// xr, yl, yr) with the signal on the left and half of it, reversed, on the
// right; the figure is per stereo sample.
template <class ProcessPair>
void timeEachSamplePair(benchmark::State& state, const std::vector<double>& signal, ProcessPair processPair) {
    const int count = static_cast<int>(signal.size());
    double sink = 0.0;
    for (auto _ : state) {
        for (int n = 0; n < count; ++n) {
            double yl = 0.0;
            double yr = 0.0;
            processPair(signal[n], 0.5 * signal[count - 1 - n], yl, yr);
            sink += yl + yr;
        }
        benchmark::DoNotOptimize(sink);
    }
    countOversampledSamples(state);
}

// The same with a signal of its own on each side.
template <class ProcessPair>
void timeEachSamplePair(benchmark::State& state, const std::vector<double>& left, const std::vector<double>& right,
                        ProcessPair processPair) {
    const int count = static_cast<int>(left.size());
    double sink = 0.0;
    for (auto _ : state) {
        for (int n = 0; n < count; ++n) {
            double yl = 0.0;
            double yr = 0.0;
            processPair(left[n], right[n], yl, yr);
            sink += yl + yr;
        }
        benchmark::DoNotOptimize(sink);
    }
    countOversampledSamples(state);
}

} // namespace tarvinole::bench
