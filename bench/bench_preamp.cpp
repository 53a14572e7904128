#include "dsp/fir_oversampler.h"
#include "dsp/iir_halfband_oversampler.h"
#include "dsp/preamp_circuit.h"
#include "dsp/vintage_tube_stage.h"

#include "engine_front_end.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace tarvinole::dsp;

constexpr double kBaseRate = 48000.0;
constexpr int kBlock = 4800;
// The default sound: 9 dB of drive and an iron setting of 0.55.
constexpr double kDriveGain = 3.4637;
constexpr double kCoreFlux = 892.5;

std::vector<double> programSignal() {
    std::vector<double> signal(kBlock);
    for (int n = 0; n < kBlock; ++n) {
        const double t = n / kBaseRate;
        signal[n] = 0.35 * std::sin(6.283185307179586 * 110.0 * t) + 0.2 * std::sin(6.283185307179586 * 440.0 * t) +
                    0.1 * std::sin(6.283185307179586 * 3520.0 * t);
    }
    return signal;
}

// One preamp channel, one circuit type, through the 4x linear-phase chain;
// the figure is nanoseconds per base-rate sample.
template <bool MinimumPhase>
void preampChannel4x(benchmark::State& state) {
    PreampCircuit circuit;
    circuit.setCircuitType(static_cast<int32_t>(state.range(0)));
    circuit.prepare(4.0 * kBaseRate);
    FirOversampler fir;
    IirHalfbandOversampler iir;
    const std::vector<double> signal = programSignal();
    const auto processing = [&circuit](double v) { return circuit.processSample(v * kDriveGain, kCoreFlux); };
    double sink = 0.0;
    for (auto _ : state) {
        for (const double x : signal) sink += MinimumPhase ? iir.process4x(x, processing) : fir.process4x(x, processing);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    tarvinole::bench::countNanosecondsEach(state, "ns_per_sample", kBlock);
}

BENCHMARK_TEMPLATE(preampChannel4x, false)->ArgName("circuit")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(preampChannel4x, true)->ArgName("circuit")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Preamp Drive at its maximum, 30 dB, with the engine's drive scale.
constexpr double kHotDriveGain = 38.83;
// Hot input: noise 12 dB over full scale.
constexpr double kHotPeak = 4.0;

// The grid voltage of the pentode at 192 kHz: the default sound's drive of
// three tones, or hot noise (each base-rate sample held for four) from the
// given seed.
std::vector<double> pentodeGrid(bool hot, uint32_t seed = 1u) {
    constexpr double kRate = 4.0 * kBaseRate;
    std::vector<double> grid(4 * kBlock);
    uint32_t noise = seed;
    double held = 0.0;
    for (std::size_t n = 0; n < grid.size(); ++n) {
        if (hot) {
            if (n % 4 == 0) {
                noise = noise * 1664525u + 1013904223u;
                held = kHotDriveGain * kHotPeak * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            }
            grid[n] = held;
            continue;
        }
        const double t = static_cast<double>(n) / kRate;
        grid[n] = kDriveGain * (0.35 * std::sin(6.283185307179586 * 110.0 * t) +
                                0.2 * std::sin(6.283185307179586 * 440.0 * t) +
                                0.1 * std::sin(6.283185307179586 * 3520.0 * t));
    }
    return grid;
}

// The second channel's grid beside the first's: the first's tones inverted,
// or noise of its own as the engine's two channels are under hot input
// (inverted noise would hold one lane in cutoff whenever the other conducts).
std::vector<double> secondPentodeGrid(bool hot, const std::vector<double>& first) {
    if (hot) return pentodeGrid(true, 2u);
    std::vector<double> second(first.size());
    for (std::size_t n = 0; n < first.size(); ++n) second[n] = -first[n];
    return second;
}

VintageTubeStage preparedPentode() {
    VintageTubeStage stage;
    stage.setSampleRate(4.0 * kBaseRate);
    stage.solveOperatingPoint();
    return stage;
}

// The pentode core alone at 192 kHz, fed the default sound's drive or hot
// input: one stage, or the two channels of routing mode 0 as a pair; the
// figure is nanoseconds per solve.
template <bool Pair, bool Hot>
void pentodeStage(benchmark::State& state) {
    VintageTubeStage a = preparedPentode();
    VintageTubeStage b = preparedPentode();
    const std::vector<double> grid = pentodeGrid(Hot);
    const std::vector<double> second = secondPentodeGrid(Hot, grid);
    double sink = 0.0;
    for (auto _ : state) {
        if constexpr (Pair) {
            for (std::size_t n = 0; n < grid.size(); ++n) {
                double ya = 0.0;
                double yb = 0.0;
                VintageTubeStage::processPair(a, b, grid[n], second[n], ya, yb);
                sink += ya + yb;
            }
        } else {
            for (const double x : grid) sink += a.process(x);
        }
        benchmark::DoNotOptimize(sink);
    }
    tarvinole::bench::countNanosecondsEach(state, "ns_per_solve", static_cast<double>(grid.size()) * (Pair ? 2 : 1));
}
BENCHMARK_TEMPLATE(pentodeStage, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(pentodeStage, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(pentodeStage, false, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(pentodeStage, true, true)->Unit(benchmark::kMicrosecond);

// The same pair through processPairRun, one engine block of 512 base-rate
// samples (2048 solves a channel) a call.
template <bool Hot>
void pentodePairRun(benchmark::State& state) {
    constexpr std::size_t kRun = 2048;
    VintageTubeStage a = preparedPentode();
    VintageTubeStage b = preparedPentode();
    const std::vector<double> grid = pentodeGrid(Hot);
    const std::vector<double> second = secondPentodeGrid(Hot, grid);
    std::vector<double> ya(grid.size());
    std::vector<double> yb(grid.size());
    for (auto _ : state) {
        for (std::size_t n = 0; n < grid.size(); n += kRun) {
            const std::size_t count = std::min(kRun, grid.size() - n);
            VintageTubeStage::processPairRun(a, b, &grid[n], &second[n], &ya[n], &yb[n], count);
        }
        benchmark::DoNotOptimize(ya.data());
        benchmark::DoNotOptimize(yb.data());
    }
    tarvinole::bench::countNanosecondsEach(state, "ns_per_solve", static_cast<double>(grid.size()) * 2);
}
BENCHMARK_TEMPLATE(pentodePairRun, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(pentodePairRun, true)->Unit(benchmark::kMicrosecond);

// processPairRun on routing mode 0's pentode grids (modeZeroGrids), one
// engine block (2048 solves a channel) a call, the stages warmed on the same
// block first.
template <bool Hot>
void pentodePairRunEngine(benchmark::State& state) {
    const tarvinole::bench::ChannelSignals grids = tarvinole::bench::modeZeroGrids(0, Hot);
    const std::size_t count = grids.left.size();
    VintageTubeStage a = preparedPentode();
    VintageTubeStage b = preparedPentode();
    std::vector<double> ya(count);
    std::vector<double> yb(count);
    for (int warm = 0; warm < 40; ++warm)
        VintageTubeStage::processPairRun(a, b, grids.left.data(), grids.right.data(), ya.data(), yb.data(), count);
    for (auto _ : state) {
        VintageTubeStage::processPairRun(a, b, grids.left.data(), grids.right.data(), ya.data(), yb.data(), count);
        benchmark::DoNotOptimize(ya.data());
        benchmark::DoNotOptimize(yb.data());
    }
    tarvinole::bench::countNanosecondsEach(state, "ns_per_solve", static_cast<double>(count) * 2);
}
BENCHMARK_TEMPLATE(pentodePairRunEngine, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(pentodePairRunEngine, true)->Unit(benchmark::kMicrosecond);

// The oversampling chains alone, with nothing between up and down.
void firRoundTrip4x(benchmark::State& state) {
    FirOversampler fir;
    const std::vector<double> signal = programSignal();
    double sink = 0.0;
    for (auto _ : state) {
        for (const double x : signal) sink += fir.process4x(x, [](double v) { return v; });
        benchmark::DoNotOptimize(sink);
    }
    tarvinole::bench::countNanosecondsEach(state, "ns_per_sample", kBlock);
}
BENCHMARK(firRoundTrip4x)->Unit(benchmark::kMicrosecond);

} // namespace
