#include "dsp/preamp_kernels.h"

namespace tarvinole::dsp {
namespace {

// Runs the processing through an oversampler at the context's factor.
template <class Oversampler, class Processing>
double runAtFactor(Oversampler& oversampler, int32_t factor, double x, Processing&& processing) {
    if (factor == 4) return oversampler.process4x(x, processing);
    if (factor == 2) return oversampler.process2x(x, processing);
    return processing(x);
}

template <class Oversampler>
double circuitKernel(Oversampler& oversampler, PreampCircuit& circuit, const PreampKernelContext& context, double x) {
    const double drive = context.driveGain;
    const double flux = context.coreFlux;
    return runAtFactor(oversampler, context.factor, x,
                       [&circuit, drive, flux](double v) { return circuitProcessing(circuit, v, drive, flux); });
}

// Runs both channels through their oversamplers at the context's factor.
template <class Oversampler, class PairProcessing>
SamplePair runPairAtFactor(Oversampler& a, Oversampler& b, int32_t factor, double xa, double xb,
                           PairProcessing&& pairProcessing) {
    if (factor == 4) return Oversampler::process4xPair(a, b, xa, xb, pairProcessing);
    if (factor == 2) return Oversampler::process2xPair(a, b, xa, xb, pairProcessing);
    return pairProcessing(xa, xb);
}

template <class Oversampler>
SamplePair circuitsToneKernel(Oversampler& a, Oversampler& b, const PreampKernelContext& context, double xa,
                              double xb) {
    PreampCircuit& circuitA = *context.circuitA;
    PreampCircuit& circuitB = *context.circuitB;
    ZdfSvf& toneA = *context.toneA;
    ZdfSvf& toneB = *context.toneB;
    const double drive = context.driveGain;
    const double flux = context.coreFlux;
    const double morph = context.morph;
    return runPairAtFactor(a, b, context.factor, xa, xb,
                           [&circuitA, &circuitB, &toneA, &toneB, drive, flux, morph](double va, double vb) {
                               double ya = 0.0;
                               double yb = 0.0;
                               PreampCircuit::processSamplePair(circuitA, circuitB, va * drive, vb * drive, flux, ya,
                                                                yb);
                               const __m128d toned = toneProcessingPair(toneA, toneB, _mm_set_pd(yb, ya), morph);
                               return SamplePair{_mm_cvtsd_f64(toned), _mm_cvtsd_f64(_mm_unpackhi_pd(toned, toned))};
                           });
}

} // namespace

double firStageCircuitA(const PreampKernelContext& context, double x) {
    return circuitKernel(*context.firA, *context.circuitA, context, x);
}

double iirStageCircuitA(const PreampKernelContext& context, double x) {
    return circuitKernel(*context.iirA, *context.circuitA, context, x);
}

SamplePair firStageCircuitsFiltered(const PreampKernelContext& context, double xa, double xb) {
    return circuitsToneKernel(*context.firA, *context.firB, context, xa, xb);
}

SamplePair iirStageCircuitsFiltered(const PreampKernelContext& context, double xa, double xb) {
    return circuitsToneKernel(*context.iirA, *context.iirB, context, xa, xb);
}

} // namespace tarvinole::dsp
