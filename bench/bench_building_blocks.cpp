/*
 * Measures the speed of single signal-processing blocks and of parameter formatting with Google
 * Benchmark. The sample-driven cases draw on one shared pseudo-random block; objects are built and
 * prepared before the timed loop and keep their state from one iteration to the next.
 * DoNotOptimize stops the compiler from dropping results that nobody reads. After the loop each
 * case reports its work per iteration through countSamples, which makes the per_sample figures
 * comparable.
 */
#include "dsp/adaa_soft_clip.h"
#include "dsp/envelope_follower.h"
#include "dsp/fast_math.h"
#include "dsp/fir_oversampler.h"
#include "dsp/lfo.h"
#include "dsp/loudness_meter.h"
#include "dsp/one_pole_high_pass.h"
#include "dsp/pre_delay.h"
#include "dsp/zdf_svf.h"
#include "plugin/param_table.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tarvinole::dsp;

constexpr int kBlock = 2048;
constexpr double kRate = 48000.0;

// A block of noise-like input in -1..1, shared by every benchmark.
const std::array<double, kBlock>& inputBlock() {
    // Built once, on the first call, from a fixed seed, so every run measures the same input.
    // Callers fetch it before their timed loop, which keeps the set-up out of the result.
    static const std::array<double, kBlock> block = [] {
        std::array<double, kBlock> values{};
        uint32_t state = 0x12345678u;
        for (double& v : values) {
            state = Lfo::nextRandom(state);
            // Maps the 32-bit state to the range: 0 gives -1, 2147483648 gives 0 and the largest
            // value falls just short of 1.
            v = static_cast<double>(state) / 2147483648.0 - 1.0;
        }
        return values;
    }();
    return block;
}

// Reports the time of one sample (or call) as "per_sample", in seconds with
// an SI prefix (n = nanoseconds).
void countSamples(benchmark::State& state, int perIteration) {
    // The rate flag divides the count by the elapsed time and the invert flag turns that into time
    // per item: 1000 iterations of 2048 samples in 2.048 ms give 1 ns.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * perIteration,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FastTanh(benchmark::State& state) {
    const auto& in = inputBlock();
    for (auto _ : state) {
        double sum = 0.0;
        // Inputs span -3..3. Adding the results up makes every call count while needing only one
        // DoNotOptimize per block; the additions are part of the measured time.
        for (double x : in) sum += fastTanh(3.0 * x);
        benchmark::DoNotOptimize(sum);
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_FastTanh);

void BM_FastExp2(benchmark::State& state) {
    const auto& in = inputBlock();
    for (auto _ : state) {
        double sum = 0.0;
        // Exponents run from -2.6 to 2.6, so both signs and fractional values occur.
        for (double x : in) sum += fastExp2(2.6 * x);
        benchmark::DoNotOptimize(sum);
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_FastExp2);

void BM_ZdfSvfFixed(benchmark::State& state) {
    const auto& in = inputBlock();
    ZdfSvf filter;
    filter.prepare(kRate, 0.44 * kRate);
    // Set once outside the loop, so that only process() is timed. BM_ZdfSvfModulated is the
    // counterpart that pays for new coefficients on every sample.
    filter.setCutoffResonance(3600.0, 0.35);
    for (auto _ : state) {
        for (double x : in) benchmark::DoNotOptimize(filter.process(x, 0.3));
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_ZdfSvfFixed);

void BM_ZdfSvfModulated(benchmark::State& state) {
    const auto& in = inputBlock();
    ZdfSvf filter;
    filter.prepare(kRate, 0.44 * kRate);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            // The cutoff moves between 1000 and 3000. Stepping by 7, which shares no factor with
            // 2048, visits each input value once per block in another order than the audio: n =
            // 300 reads index 2100 % 2048 = 52.
            filter.setCutoffResonance(2000.0 + 1000.0 * in[static_cast<std::size_t>((n * 7) % kBlock)], 0.5);
            benchmark::DoNotOptimize(filter.process(in[static_cast<std::size_t>(n)], 0.3));
        }
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_ZdfSvfModulated);

void BM_OnePoleHighPass(benchmark::State& state) {
    const auto& in = inputBlock();
    OnePoleHighPass filter;
    filter.prepare(kRate, 0.48 * kRate);
    for (auto _ : state) {
        // The cutoff is an argument of each call, so any work the filter does on it is included in
        // the time.
        for (double x : in) benchmark::DoNotOptimize(filter.process(x, 110.0));
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_OnePoleHighPass);

void BM_AdaaSoftClip(benchmark::State& state) {
    const auto& in = inputBlock();
    AdaaSoftClip clip;
    for (auto _ : state) {
        // Scales the input to -4..4, so that it goes well beyond full scale.
        for (double x : in) benchmark::DoNotOptimize(clip.process(4.0 * x));
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_AdaaSoftClip);

void BM_EnvelopeFollower(benchmark::State& state) {
    const auto& in = inputBlock();
    EnvelopeFollower follower;
    follower.prepare(kRate);
    follower.setTimes(14.0, 240.0);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            // The block read backwards serves as the second channel: n = 0 pairs index 0 with
            // 2047. The two channels differ without a second table.
            follower.process(in[static_cast<std::size_t>(n)], in[static_cast<std::size_t>(kBlock - 1 - n)]);
            // The result is read from the member, since process() is called here for its effect on
            // the follower.
            benchmark::DoNotOptimize(follower.envelope);
        }
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_EnvelopeFollower);

// Two linear-phase oversamplers stepped together at 4x, as routing mode 0
// runs them, with nothing between up and down.
void BM_FirOversamplerPair(benchmark::State& state) {
    const auto& in = inputBlock();
    FirOversampler a;
    FirOversampler b;
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            const std::array<double, 4> ya = a.up4x(in[static_cast<std::size_t>(n)]);
            const std::array<double, 4> yb = b.up4x(in[static_cast<std::size_t>(kBlock - 1 - n)]);
            benchmark::DoNotOptimize(a.down4x(ya));
            benchmark::DoNotOptimize(b.down4x(yb));
        }
    }
    // One counted sample covers both channels, that is two upsampling and two downsampling steps.
    countSamples(state, kBlock);
}
BENCHMARK(BM_FirOversamplerPair);

void BM_LoudnessMeter(benchmark::State& state) {
    const auto& in = inputBlock();
    LoudnessMeter meter;
    meter.prepare(kRate);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n)
            benchmark::DoNotOptimize(meter.process(in[static_cast<std::size_t>(n)], in[static_cast<std::size_t>(kBlock - 1 - n)]));
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_LoudnessMeter);

void BM_LfoTick(benchmark::State& state) {
    // The wave number comes from the registration below, whose range includes both ends: five
    // separate runs, 0 to 4.
    const auto wave = static_cast<int32_t>(state.range(0));
    Lfo lfo;
    lfo.prepare(kRate);
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) benchmark::DoNotOptimize(lfo.tick(0.45, wave));
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_LfoTick)->DenseRange(0, 4)->ArgName("wave");

void BM_PreDelayRead(benchmark::State& state) {
    // The ring is filled once with a constant and not written in the loop, so the time covers the
    // index step and the read alone.
    std::vector<float> ring(kPreDelayRingSize, 0.25f);
    uint32_t writeIndex = 0;
    for (auto _ : state) {
        for (int n = 0; n < kBlock; ++n) {
            // Advances before each read and wraps through the mask, so the read position travels
            // around the ring instead of staying on the same cache lines.
            writeIndex = (writeIndex + 1) & kPreDelayRingMask;
            benchmark::DoNotOptimize(readPreDelayRing(ring.data(), writeIndex, 4800.37, 0.0));
        }
    }
    countSamples(state, kBlock);
}
BENCHMARK(BM_PreDelayRead);

// One iteration formats the default value of every parameter into the same buffer, so per_sample
// here means the average time of one call across all parameters.
void BM_FormatParamValue(benchmark::State& state) {
    char text[64];
    for (auto _ : state) {
        for (int32_t id = 0; id < tarvinole::plugin::kParamCount; ++id) {
            tarvinole::plugin::formatParamValue(id, tarvinole::plugin::kParamInfos[static_cast<std::size_t>(id)].defaultValue, text, sizeof(text));
            benchmark::DoNotOptimize(text);
        }
    }
    countSamples(state, tarvinole::plugin::kParamCount);
}
BENCHMARK(BM_FormatParamValue);

} // namespace
