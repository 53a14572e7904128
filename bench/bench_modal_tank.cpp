#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "dsp/modal_tank.h"

namespace {

using tarvinole::dsp::ModalTank;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The tank alone at 48 kHz with a steady noise input and shimmer on, as the
// wet path drives it. Argument 0: routing mode (1 spring, 2 plate); argument
// 1: 0 for the portable kernel, 1 for the vector kernel.
void tankPerSample(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool vector = state.range(1) != 0;
    auto tank = std::make_unique<ModalTank>(kRate);
    tank->buildModes(mode, 2.8);
    if (vector) {
        if (tarvinole::dsp::vectorModalBankKernel() == nullptr) {
            state.SkipWithError("this CPU has no AVX2/FMA");
            return;
        }
        tank->kernel = tarvinole::dsp::vectorModalBankKernel();
        tank->dispersion.step = tarvinole::dsp::vectorDispersionStep();
    } else {
        tank->kernel = &tarvinole::dsp::portableModalBankKernel();
        tank->dispersion.step = tarvinole::dsp::portableDispersionStep();
    }
    const unsigned savedCsr = __builtin_ia32_stmxcsr();
    __builtin_ia32_ldmxcsr(savedCsr | 0x8040);
    uint32_t noise = 1;
    double left = 0.0;
    double right = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double mid = 0.3 * (static_cast<double>(noise) / 2147483648.0 - 1.0);
            tank->process(mid, 0.1 * mid, 18.0, left, right);
        }
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    __builtin_ia32_ldmxcsr(savedCsr);
    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of one core per second of 48 kHz audio: 0.03 s reads as 3 %.
    state.counters["core_share_48k"] =
        benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(mode == 1 ? (vector ? "spring, avx2-fma" : "spring, portable")
                             : (vector ? "plate, avx2-fma" : "plate, portable"));
}

BENCHMARK(tankPerSample)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace
