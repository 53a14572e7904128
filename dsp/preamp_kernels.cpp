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

template <class Oversampler>
double circuitToneKernel(Oversampler& oversampler, PreampCircuit& circuit, ZdfSvf& tone,
                         const PreampKernelContext& context, double x) {
    const double drive = context.driveGain;
    const double flux = context.coreFlux;
    const double morph = context.morph;
    return runAtFactor(oversampler, context.factor, x, [&circuit, &tone, drive, flux, morph](double v) {
        return circuitToneProcessing(circuit, tone, v, drive, flux, morph);
    });
}

} // namespace

double firStageCircuitA(const PreampKernelContext& context, double x) {
    return circuitKernel(*context.firA, *context.circuitA, context, x);
}

double iirStageCircuitA(const PreampKernelContext& context, double x) {
    return circuitKernel(*context.iirA, *context.circuitA, context, x);
}

double firStageCircuitAFiltered(const PreampKernelContext& context, double x) {
    return circuitToneKernel(*context.firA, *context.circuitA, *context.toneA, context, x);
}

double firStageCircuitBFiltered(const PreampKernelContext& context, double x) {
    return circuitToneKernel(*context.firB, *context.circuitB, *context.toneB, context, x);
}

double iirStageCircuitAFiltered(const PreampKernelContext& context, double x) {
    return circuitToneKernel(*context.iirA, *context.circuitA, *context.toneA, context, x);
}

double iirStageCircuitBFiltered(const PreampKernelContext& context, double x) {
    return circuitToneKernel(*context.iirB, *context.circuitB, *context.toneB, context, x);
}

} // namespace tarvinole::dsp
