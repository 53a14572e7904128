#include "dsp/engine.h"
#include "dsp/fir_oversampler.h"
#include "dsp/preamp_circuit.h"
#include "dsp/transformer_iron.h"
#include "plugin/param_table.h"

#include "engine_front_end.h"
#include "oversampled_stage_timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace tarvinole::dsp;

using tarvinole::bench::heldSmoothedNoise;
using tarvinole::bench::kOversampledBlock;
using tarvinole::bench::kOversampledRate;
using tarvinole::bench::timeEachSample;
using tarvinole::bench::timeEachSamplePair;

// The default sound's iron setting of 0.55.
constexpr double kCoreFlux = 892.5;
// Peak of the signal after the circuit core. The default sound on noise at
// -12 dBFS drives the core to about 40 A/m, every field step below 1 A/m
// (all midpoint steps); maximum drive takes about half the steps beyond it
// (fourth-order steps).
constexpr double kDefaultPeak = 0.15;
constexpr double kHotPeak = 1.0;
// The diode stage's largest output (2.15 x 3.5 V), as maximum drive on hot
// noise holds it: nearly every step is a fourth-order one, mostly of 4 to
// 64 A/m.
constexpr double kClippedPeak = 7.5;

// The peak of the drive argument: 0 default, 1 maximum drive, 2 clipped.
double peakOf(int64_t drive) { return drive == 0 ? kDefaultPeak : (drive == 1 ? kHotPeak : kClippedPeak); }

// The held and smoothed noise (as the circuit's low-passes and the iron's
// pre-shelf smooth it), scaled to the peak.
std::vector<double> circuitSignal(double peak) {
    std::vector<double> signal = heldSmoothedNoise();
    double largest = 0.0;
    for (const double v : signal) largest = std::max(largest, std::abs(v));
    for (double& v : signal) v *= peak / largest;
    return signal;
}

IronStage preparedStage() {
    IronStage stage;
    stage.sampleRate = kOversampledRate;
    stage.configure(ironMaterialFor(0));
    stage.reset();
    return stage;
}

// One transformer (routing modes 1 and 2) at one oversampled sample a call;
// the argument is 0 for the default sound's drive, 1 for maximum drive, 2 for
// a clipped circuit core.
void BM_IronStage(benchmark::State& state) {
    IronStage stage = preparedStage();
    timeEachSample(state, circuitSignal(peakOf(state.range(0))), [&stage](double w) { return stage.process(w, kCoreFlux); });
}
BENCHMARK(BM_IronStage)->ArgName("hot")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The left and right transformers of routing mode 0.
void BM_IronStagePair(benchmark::State& state) {
    IronStage left = preparedStage();
    IronStage right = preparedStage();
    timeEachSamplePair(state, circuitSignal(peakOf(state.range(0))),
                       [&left, &right](double wl, double wr, double& yl, double& yr) {
                           IronStage::processPair(left, right, wl, wr, kCoreFlux, yl, yr);
                       });
}
BENCHMARK(BM_IronStagePair)->ArgName("hot")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same with both transformers on one signal, so that both lanes take the
// same kind of step, as they mostly do in routing mode 0's hot sounds: what
// the pair costs over one transformer.
void BM_IronStagePairAlike(benchmark::State& state) {
    IronStage left = preparedStage();
    IronStage right = preparedStage();
    const std::vector<double> signal = circuitSignal(peakOf(state.range(0)));
    timeEachSamplePair(state, signal, signal, [&left, &right](double wl, double wr, double& yl, double& yr) {
        IronStage::processPair(left, right, wl, wr, kCoreFlux, yl, yr);
    });
}
BENCHMARK(BM_IronStagePairAlike)->ArgName("hot")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The fields the engine's hot routing mode 0 (BM_EngineHot: Preamp Drive at
// its maximum, noise 12 dB over full scale, the parameters' default iron)
// gives its two transformers: input filters, circuit core and low-pass after
// the up-sampler and drive. The field matches the engine's to rounding. Its
// steps are larger and faster than the held noise's: with the diode about a
// third of them exceed 28.8 A/m, where the direction weight's tanh leaves its
// rational form, and nearly all exceed 1 A/m.
struct EngineHotSignals {
    double coreFlux;
    tarvinole::bench::ChannelSignals fields;
};

EngineHotSignals engineHotSignals(int32_t circuit) {
    using tarvinole::plugin::kParamDrive;
    using tarvinole::plugin::kParamInfos;
    using tarvinole::plugin::kParamIron;
    constexpr float kPeak = 4.0f;
    return {coreFluxOf(kParamInfos[kParamIron].defaultValue),
            tarvinole::bench::modeZeroStageInputs(
                circuit, driveGainOf(kParamInfos[kParamDrive].maximum), kPeak, kOversampledBlock,
                [](PreampCircuit& c, double v) { return c.postCoreLowPass.process(c.core(c.inputFilters(v))); })};
}

// Routing mode 0's transformer pair on the engine's hot signals; the argument
// is the circuit (0 pentode, 2 diode), whose material the transformers take.
void BM_IronStagePairEngineHot(benchmark::State& state) {
    const auto circuit = static_cast<int32_t>(state.range(0));
    const EngineHotSignals signals = engineHotSignals(circuit);
    const auto prepared = [circuit] {
        IronStage stage;
        stage.sampleRate = kOversampledRate;
        stage.configure(ironMaterialFor(circuit));
        stage.reset();
        return stage;
    };
    IronStage left = prepared();
    IronStage right = prepared();
    const double coreFlux = signals.coreFlux;
    timeEachSamplePair(state, signals.fields.left, signals.fields.right,
                       [&left, &right, coreFlux](double wl, double wr, double& yl, double& yr) {
                           IronStage::processPair(left, right, wl, wr, coreFlux, yl, yr);
                       });
}
BENCHMARK(BM_IronStagePairEngineHot)->ArgName("circuit")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
