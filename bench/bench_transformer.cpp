#include "dsp/preamp_circuit.h"
#include "dsp/transformer_iron.h"

#include "oversampled_stage_timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace tarvinole::dsp;

using tarvinole::bench::heldSmoothedNoise;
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

} // namespace
