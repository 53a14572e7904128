/*
 * Times the DSP engine by itself, in blocks of 512 frames, over routing modes, circuits, latency
 * settings and sample rates. Each case starts from the plugin's default parameters turned into
 * engine settings, overrides the fields under test, prepares an engine at the rate, applies the
 * settings and then replays one fixed block of noise. A second benchmark runs an overdriven engine
 * and a default one side by side, so that their cost ratio comes from the same stretch of machine
 * time.
 */
#include "dsp/engine.h"
#include "plugin/param_table.h"
#include "plugin/settings_from_params.h"

#include "stereo_noise.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using tarvinole::dsp::Engine;
using tarvinole::dsp::EngineSettings;

// The parameters' default sound, with the routing mode, circuit and
// Zero-Latency Live of the case; hot turns Preamp Drive to its maximum.
EngineSettings defaultSound(int32_t routingMode, int32_t circuit, bool zeroLatency, bool hot = false) {
    tarvinole::plugin::ParamValues params{};
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = tarvinole::plugin::kParamInfos[i].defaultValue;
    if (hot) params[tarvinole::plugin::kParamDrive] = tarvinole::plugin::kParamInfos[tarvinole::plugin::kParamDrive].maximum;
    EngineSettings s = tarvinole::plugin::buildStoredSettings(params);
    // The three case fields are written after the conversion, so they replace whatever the default
    // parameters gave; every other field keeps the default sound.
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

    // Every case constructs at 48000 and leaves it to prepare to set the rate under test, before
    // the settings go in.
    auto engine = std::make_unique<Engine>(48000.0);
    engine->prepare(rate);
    engine->applySettings(defaultSound(routingMode, circuit, zeroLatency), true);

    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    uint32_t x = 1u;
    for (int32_t i = 0; i < kBlock; ++i) {
        // The unsigned state wraps modulo 2^32, and its top 24 bits scale to [-1, 1). From x = 1
        // the first state is 1015568748, shifted to 3967065, which gives about -0.527 and a sample
        // near -0.132.
        x = x * 1664525u + 1013904223u;
        inL[i] = 0.25f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
        inR[i] = 0.5f * inL[i];
    }

    for (auto _ : state) {
        engine->processChunk(inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    // Seconds of audio rendered. As a rate this is audio time over measured time; core_pct inverts
    // a hundredth of it into a percentage. Ten seconds of audio in 0.5 s gives rtf 20 and core_pct
    // 5.
    const double seconds = static_cast<double>(state.iterations()) * kBlock / rate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["core_pct"] =
        benchmark::Counter(seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "circuit", "zl", "rate"});
    // Two rates, three modes, three circuits and two latency settings make 36 cases.
    for (int64_t rate : {48000, 96000})
        for (int64_t mode : {0, 1, 2})
            for (int64_t circuit : {0, 1, 2})
                for (int64_t zl : {0, 1})
                    b->Args({mode, circuit, zl, rate});
}

BENCHMARK(BM_Engine)->Apply(engineCases)->Unit(benchmark::kMicrosecond);

// Noise of the given peak into a fresh engine of the case, 512-frame blocks.
struct EngineRun {
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(48000.0);
    std::vector<float> inL, inR, outL, outR;

    // The buffer length is also the block length, since block() passes the whole of inL in one
    // call.
    EngineRun(const EngineSettings& settings, float peak, int32_t frames)
        : inL(frames), inR(frames), outL(frames), outR(frames) {
        engine->prepare(48000.0);
        engine->applySettings(settings, true);
        fillStereoNoise(peak, inL.data(), inR.data(), frames);
    }
    void block() {
        engine->processChunk(inL.data(), inR.data(), outL.data(), outR.data(), static_cast<int32_t>(inL.size()));
        benchmark::DoNotOptimize(outL.data());
    }
};

// Preamp Drive at its maximum and noise 12 dB over full scale, 48 kHz. The
// counter "vs_default" is the cost of a hot block over that of the same
// case's default sound on noise at -12 dBFS, measured beside it.
void BM_EngineHot(benchmark::State& state) {
    const auto routingMode = static_cast<int32_t>(state.range(0));
    const auto circuit = static_cast<int32_t>(state.range(1));
    constexpr int32_t kBlock = 512;
    constexpr float kHotPeak = 4.0f;
    constexpr float kDefaultPeak = 0.25f;
    EngineRun hot(defaultSound(routingMode, circuit, false, true), kHotPeak, kBlock);
    EngineRun plain(defaultSound(routingMode, circuit, false, false), kDefaultPeak, kBlock);
    // Forty blocks are 20480 frames, about 0.43 s at 48 kHz, so both engines are past their start
    // before timing.
    for (int32_t warm = 0; warm < 40; ++warm) {
        hot.block();
        plain.block();
    }
    using Clock = std::chrono::steady_clock;
    double hotSeconds = 0.0;
    double plainSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        hot.block();
        const auto t1 = Clock::now();
        // The pause keeps the default engine's block out of the library's time, so rtf describes
        // the hot engine alone. Alternating the two blocks exposes both to the same clock speed
        // and load.
        state.PauseTiming();
        plain.block();
        const auto t2 = Clock::now();
        state.ResumeTiming();
        hotSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double seconds = static_cast<double>(state.iterations()) * kBlock / 48000.0;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    // Both sums cover the same number of blocks, so their ratio is that of the mean block times:
    // 30 us against 20 us reads 1.5.
    state.counters["vs_default"] = hotSeconds / plainSeconds;
}

BENCHMARK(BM_EngineHot)
    ->ArgNames({"mode", "circuit"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
