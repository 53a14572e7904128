#include "dsp/console_tube_stage.h"

#include "engine_front_end.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <vector>

namespace {

using tarvinole::dsp::ConsoleTubeStage;
using tarvinole::dsp::CircuitBuild;

constexpr double kRate = 192000.0;
constexpr std::size_t kLength = 19200;

// A drive of about 1 V peak (a few tones), which keeps the grid below the
// second substep's threshold as the default sound does, or hot input: loud
// noise, band-limited as an oversampler leaves it, that swings the grid into
// conduction and takes the second substep.
std::vector<double> gridDrive(bool hot) {
    std::vector<double> drive(kLength);
    uint32_t seed = 1u;
    double smoothed = 0.0;
    for (std::size_t n = 0; n < kLength; ++n) {
        const double t = static_cast<double>(n) / kRate;
        if (hot) {
            seed = seed * 1664525u + 1013904223u;
            const double white = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            smoothed += 0.05 * (40.0 * white - smoothed);
            drive[n] = smoothed;
        } else {
            drive[n] = 1.5 * (0.35 * std::sin(6.283185307179586 * 110.0 * t) +
                                 0.2 * std::sin(6.283185307179586 * 440.0 * t) +
                                 0.1 * std::sin(6.283185307179586 * 3520.0 * t));
        }
    }
    return drive;
}

ConsoleTubeStage preparedStage(CircuitBuild build) {
    ConsoleTubeStage stage;
    stage.build = build;
    stage.setSampleRate(kRate);
    stage.solveOperatingPoint();
    return stage;
}

// The console triode alone at 192 kHz: one stage, or the two channels of
// routing mode 0 as a pair, in each build of its per-sample code that the
// CPU runs; the figure is nanoseconds per stage and sample.
void consoleTubeStage(benchmark::State& state) {
    const bool pair = state.range(0) != 0;
    const bool hot = state.range(1) != 0;
    const auto build = static_cast<CircuitBuild>(state.range(2));
    if (build > tarvinole::dsp::widestCircuitBuild()) {
        state.SkipWithError("this CPU does not run the build");
        return;
    }
    ConsoleTubeStage a = preparedStage(build);
    ConsoleTubeStage b = preparedStage(build);
    const std::vector<double> drive = gridDrive(hot);
    double sink = 0.0;
    for (auto _ : state) {
        if (pair) {
            for (std::size_t n = 0; n < kLength; ++n) {
                double ya = 0.0;
                double yb = 0.0;
                ConsoleTubeStage::processPair(a, b, drive[n], drive[kLength - 1 - n], ya, yb);
                sink += ya + yb;
            }
        } else {
            for (const double x : drive) sink += a.process(x);
        }
        benchmark::DoNotOptimize(sink);
    }
    tarvinole::bench::countNanosecondsEach(state, "ns_per_sample", static_cast<double>(kLength) * (pair ? 2 : 1));
}

BENCHMARK(consoleTubeStage)
    ->ArgNames({"pair", "hot", "build"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// The pair through processPairRun, in runs of 1024 samples (one run of
// routing mode 0's cores at 4x), each lane moving on to its next sample when
// its own substeps end; the figure is nanoseconds per stage and sample.
void consoleTubePairRun(benchmark::State& state) {
    constexpr std::size_t kRun = 1024;
    const bool hot = state.range(0) != 0;
    const auto build = static_cast<CircuitBuild>(state.range(1));
    if (build > tarvinole::dsp::widestCircuitBuild()) {
        state.SkipWithError("this CPU does not run the build");
        return;
    }
    ConsoleTubeStage a = preparedStage(build);
    ConsoleTubeStage b = preparedStage(build);
    const std::vector<double> drive = gridDrive(hot);
    const std::vector<double> second(drive.rbegin(), drive.rend());
    std::vector<double> ya(kLength);
    std::vector<double> yb(kLength);
    for (auto _ : state) {
        for (std::size_t n = 0; n < kLength; n += kRun) {
            const std::size_t count = std::min(kRun, kLength - n);
            ConsoleTubeStage::processPairRun(a, b, &drive[n], &second[n], &ya[n], &yb[n], count);
        }
        benchmark::DoNotOptimize(ya.data());
        benchmark::DoNotOptimize(yb.data());
    }
    tarvinole::bench::countNanosecondsEach(state, "ns_per_sample", static_cast<double>(kLength) * 2);
}

BENCHMARK(consoleTubePairRun)
    ->ArgNames({"hot", "build"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// On routing mode 0's triode grids (modeZeroGrids), one engine block (2048
// solves a channel) a call, the stages warmed on the same block first: the
// pair through processPairRun as routing mode 0 runs it, or each channel's
// stage alone as the tank modes run it; the figure is nanoseconds per stage
// and sample.
void consoleTubeEngineGrid(benchmark::State& state) {
    const bool pair = state.range(0) != 0;
    const bool hot = state.range(1) != 0;
    const tarvinole::bench::ChannelSignals grids = tarvinole::bench::modeZeroGrids(1, hot);
    const std::size_t count = grids.left.size();
    ConsoleTubeStage a = preparedStage(tarvinole::dsp::widestCircuitBuild());
    ConsoleTubeStage b = preparedStage(tarvinole::dsp::widestCircuitBuild());
    std::vector<double> ya(count);
    std::vector<double> yb(count);
    const auto block = [&] {
        if (pair) {
            ConsoleTubeStage::processPairRun(a, b, grids.left.data(), grids.right.data(), ya.data(), yb.data(), count);
            return;
        }
        for (std::size_t n = 0; n < count; ++n) {
            ya[n] = a.process(grids.left[n]);
            yb[n] = b.process(grids.right[n]);
        }
    };
    for (int warm = 0; warm < 40; ++warm) block();
    for (auto _ : state) {
        block();
        benchmark::DoNotOptimize(ya.data());
        benchmark::DoNotOptimize(yb.data());
    }
    tarvinole::bench::countNanosecondsEach(state, "ns_per_sample", static_cast<double>(count) * 2);
}

BENCHMARK(consoleTubeEngineGrid)
    ->ArgNames({"pair", "hot"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
