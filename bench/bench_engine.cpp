#include "dsp/engine.h"
#include "plugin/param_table.h"
#include "plugin/settings_from_params.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using tarvinole::dsp::Engine;
using tarvinole::dsp::EngineSettings;

// The parameters' default sound, with the routing mode, circuit and
// Zero-Latency Live of the case.
EngineSettings defaultSound(int32_t routingMode, int32_t circuit, bool zeroLatency) {
    tarvinole::plugin::ParamValues params{};
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = tarvinole::plugin::kParamInfos[i].defaultValue;
    EngineSettings s = tarvinole::plugin::buildStoredSettings(params);
    s.routingMode = routingMode;
    s.circuit = circuit;
    s.zeroLatency = zeroLatency ? 1 : 0;
    return s;
}

// Args: routing mode, circuit, zero latency, sample rate.
void BM_Engine(benchmark::State& state) {
    const auto routingMode = static_cast<int32_t>(state.range(0));
    const auto circuit = static_cast<int32_t>(state.range(1));
    const bool zeroLatency = state.range(2) != 0;
    const auto rate = static_cast<double>(state.range(3));
    constexpr int32_t kBlock = 512;

    auto engine = std::make_unique<Engine>(48000.0);
    engine->prepare(rate);
    engine->applySettings(defaultSound(routingMode, circuit, zeroLatency), true);

    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    uint32_t x = 1u;
    for (int32_t i = 0; i < kBlock; ++i) {
        x = x * 1664525u + 1013904223u;
        inL[i] = 0.25f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
        inR[i] = 0.5f * inL[i];
    }

    for (auto _ : state) {
        engine->processChunk(inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    const double seconds = static_cast<double>(state.iterations()) * kBlock / rate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["core_pct"] =
        benchmark::Counter(seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "circuit", "zl", "rate"});
    for (int64_t rate : {48000, 96000})
        for (int64_t mode : {0, 1, 2})
            for (int64_t circuit : {0, 1, 2})
                for (int64_t zl : {0, 1})
                    b->Args({mode, circuit, zl, rate});
}

BENCHMARK(BM_Engine)->Apply(engineCases)->Unit(benchmark::kMicrosecond);

} // namespace
