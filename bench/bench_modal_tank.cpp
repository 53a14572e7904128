#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/modal_tank.h"

namespace {

using tarvinole::dsp::ModalTank;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The tank alone at 48 kHz with a steady noise input, as the wet path drives
// it, at a shimmer amount. Argument 0: routing mode (1 spring, 2 plate);
// argument 1: 0 for the portable kernel and dispersion step, 1 for the
// AVX2/FMA ones, 2 for the AVX-512 ones.
void runTank(benchmark::State& state, double shimmer) {
    const int mode = static_cast<int>(state.range(0));
    const int which = static_cast<int>(state.range(1));
    auto tank = std::make_unique<ModalTank>(kRate);
    tank->buildModes(mode, 2.8);
    const tarvinole::dsp::ModalBankKernel* kernel = &tarvinole::dsp::portableModalBankKernel();
    if (which == 1) kernel = tarvinole::dsp::vectorModalBankKernel();
    if (which == 2) kernel = tarvinole::dsp::avx512ModalBankKernel();
    if (kernel == nullptr) {
        state.SkipWithError("this CPU cannot run the kernel");
        return;
    }
    tank->kernel = kernel;
    tank->dispersion.step = which == 0   ? tarvinole::dsp::portableDispersionStep()
                            : which == 1 ? tarvinole::dsp::vectorDispersionStep()
                                         : tarvinole::dsp::avx512DispersionStep();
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
            tank->process(mid, 0.1 * mid, shimmer, left, right);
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
    state.SetLabel(std::string(mode == 1 ? "spring, " : "plate, ") + kernel->name);
}

// Shimmer on, as in the default sound: the coupled bank.
void tankPerSample(benchmark::State& state) { runTank(state, 18.0); }

// Shimmer off: every mode steps on its own.
void tankWithoutShimmer(benchmark::State& state) { runTank(state, 0.0); }

// The spring's 80-section dispersion alone, per sample. Argument: 0 for the
// portable step, 1 for the AVX2/FMA one, 2 for the AVX-512 one.
void springDispersionPerSample(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const tarvinole::dsp::DispersionStep steps[3] = {tarvinole::dsp::portableDispersionStep(),
                                                     tarvinole::dsp::vectorDispersionStep(),
                                                     tarvinole::dsp::avx512DispersionStep()};
    if (steps[which] == nullptr) {
        state.SkipWithError("this CPU cannot run the step");
        return;
    }
    auto dispersion = std::make_unique<tarvinole::dsp::SpringDispersion>();
    tarvinole::dsp::designDispersion(*dispersion, tarvinole::dsp::calibrateSpring(kRate).allpassCoef);
    dispersion->step = steps[which];
    uint32_t noise = 1;
    float left = 0.0f;
    float right = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const float x = 0.3f * (static_cast<float>(noise) / 2147483648.0f - 1.0f);
            dispersion->process(x, -x, 0.5f * x, -0.5f * x, left, right);
        }
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

// The display picture the engine publishes about every 800 samples, of a
// ringing tank. Argument 0: routing mode (1 spring, 2 plate); argument 1: 1
// when a shown mode moves before each picture, as while the tank runs, 0 for
// a tank that stands still, as in routing mode 0.
void tankSurfaceSnapshot(benchmark::State& state) {
    auto tank = std::make_unique<ModalTank>(kRate);
    tank->buildModes(static_cast<int>(state.range(0)), 2.8);
    const bool moving = state.range(1) != 0;
    tank->crash(1.0);
    double left = 0.0;
    double right = 0.0;
    for (int i = 0; i < 480; ++i) tank->process(0.0, 0.0, 18.0, left, right);
    float& shown = tank->displacement[tank->displayModeIndex[0]];
    const float nudge = 1e-3f * shown;
    float picture[ModalTank::kSurfaceValues];
    for (auto _ : state) {
        if (moving) shown += nudge;
        tank->snapshotSurface(picture);
        benchmark::DoNotOptimize(picture);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(tankSurfaceSnapshot)->ArgsProduct({{1, 2}, {0, 1}});
BENCHMARK(springDispersionPerSample)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(tankPerSample)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(tankWithoutShimmer)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

} // namespace
