/*
 * Times the plugin instance's process call, the layer above the bare engine, on 512-frame stereo
 * blocks. One benchmark sweeps routing mode, circuit, latency setting and sample rate on noise
 * after a short warm-up; the other measures the cost left under bypass. Both set parameters and
 * then the sample rate before the first block, and report audio seconds per measured second.
 */
#include "plugin/plugin_instance.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using tarvinole::plugin::TarvinolePluginInstance;
namespace plugin = tarvinole::plugin;

constexpr int32_t kBlockFrames = 512;

// The 32-bit block entry on 512-frame stereo blocks of noise. Arguments:
// routing mode, circuit, Zero-Latency Live, sample rate. The counter
// "realtime" is seconds of stereo audio rendered per second of one core.
void blockEntry(benchmark::State& state) {
    const auto mode = static_cast<double>(state.range(0));
    const auto circuit = static_cast<double>(state.range(1));
    const bool zeroLatency = state.range(2) != 0;
    const auto rate = static_cast<double>(state.range(3));

    auto instance = std::make_unique<TarvinolePluginInstance>();
    instance->setParam(plugin::kParamRoutingMode, mode);
    instance->setParam(plugin::kParamCircuit, circuit);
    instance->setParam(plugin::kParamZeroLatency, zeroLatency ? 1.0 : 0.0);
    instance->setSampleRate(rate);

    // A fixed seed gives every case the same noise, so differences between cases come from the
    // settings. Left and right take alternate draws and so differ from each other.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<float> inL(kBlockFrames), inR(kBlockFrames), outL(kBlockFrames), outR(kBlockFrames);
    for (int32_t i = 0; i < kBlockFrames; ++i) {
        inL[i] = dist(rng);
        inR[i] = dist(rng);
    }
    // Twenty blocks are 10240 frames, about 0.21 s at 48 kHz and 0.11 s at 96 kHz, which keeps the
    // first blocks' start-up work out of the timing.
    for (int32_t warm = 0; warm < 20; ++warm) {
        instance->process(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, kBlockFrames);
    }
    for (auto _ : state) {
        instance->process(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, kBlockFrames);
        benchmark::DoNotOptimize(outL.data());
        // DoNotOptimize holds only the pointer; the clobber makes the compiler treat the samples
        // behind it as read, so the writes must happen.
        benchmark::ClobberMemory();
    }
    // At 96 kHz a block holds 5.33 ms of audio, so a block that takes 0.1 ms reads about 53.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockFrames / rate,
                                                    benchmark::Counter::kIsRate);
}

// Master Bypass settled on: the engine stands still and only the copies and
// the latency-aligned dry ring remain.
void bypassedBlockEntry(benchmark::State& state) {
    auto instance = std::make_unique<TarvinolePluginInstance>();
    instance->setParam(plugin::kParamBypass, 1.0);
    instance->setSampleRate(48000.0);
    // Constant levels are enough where no engine work depends on the signal.
    std::vector<float> inL(kBlockFrames, 0.1f), inR(kBlockFrames, -0.1f), outL(kBlockFrames), outR(kBlockFrames);
    for (auto _ : state) {
        instance->process(inL.data(), inR.data(), outL.data(), outR.data(), 2, 2, kBlockFrames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockFrames / 48000.0,
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK(bypassedBlockEntry)->Unit(benchmark::kMicrosecond);

// The product of the four lists is 36 cases, with arguments in the order blockEntry reads them.
BENCHMARK(blockEntry)
    ->ArgNames({"mode", "circuit", "zeroLatency", "rate"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}, {48000, 96000}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
