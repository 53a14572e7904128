#include "dsp/transformer_iron.h"

#include "dsp/circuit_math.h"
#include "dsp/fast_math.h"
#include "dsp/fma_dispatch.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kFieldLimit = 50000.0;
constexpr double kSmallestFieldStep = 1e-13;
constexpr double kDirectionScale = 1.0 / 6.0;
constexpr double kDisplayFieldScale = 1.0 / 1200.0;
constexpr double kDisplayLimit = 1.2;
// Field steps up to this size (A/m per oversampled sample) take the midpoint
// rule, whose error grows with the cube of the step and stays more than
// 110 dB below the signal there; larger steps (hot, low-frequency drive) take
// the full fourth-order Runge-Kutta step, which shares its first two slopes.
constexpr double kLargestMidpointStep = 1.0;

// The core's slope and the Langevin function, always inlined so that each
// build of the per-sample code carries its own copy.
[[gnu::always_inline]] inline LangevinValue langevinOf(double x) {
    constexpr double kSeriesLimit = 0.002;
    constexpr double kRationalLimit = 4.8;
    constexpr double kTanhLimit = 25.0;
    const double ax = std::fabs(x);
    const double x2 = x * x;
    if (ax < kSeriesLimit) {
        return {x * (1.0 / 3.0 - x2 * (1.0 / 45.0 - x2 * (2.0 / 945.0))),
                1.0 / 3.0 - x2 * (1.0 / 15.0 - x2 * (2.0 / 189.0))};
    }
    if (ax <= kRationalLimit) {
        // The rational tanh of fastTanh, tanh x = x N / D, so coth x = D / (x N);
        // one reciprocal serves all three quotients, since N / (x N) = 1 / x.
        const double x4 = x2 * x2;
        const double n = (34459425.0 + x2 * 4729725.0) + x4 * ((135135.0 + x2 * 990.0) + x4);
        const double d = (34459425.0 + x2 * 16216200.0) + x4 * ((945945.0 + x2 * 13860.0) + x4 * 45.0);
        const double inverseXN = 1.0 / (x * n);
        const double coth = d * inverseXN;
        const double inverseX = n * inverseXN;
        return {(d - n) * inverseXN, inverseX * inverseX + 1.0 - coth * coth};
    }
    if (ax <= kTanhLimit) {
        // With tanh x = P / Q: L = (x Q - P) / (x P), 1/x = P / (x P) and
        // 1 / tanh x = x Q / (x P), so one reciprocal serves all three.
        const TanhQuotient t = fastTanhQuotient(x);
        const double inverseXP = 1.0 / (x * t.numerator);
        const double inverseX = t.numerator * inverseXP;
        const double coth = x * t.denominator * inverseXP;
        return {(x * t.denominator - t.numerator) * inverseXP, inverseX * inverseX + 1.0 - coth * coth};
    }
    const double inverseX = 1.0 / x;
    return {(x > 0.0 ? 1.0 : -1.0) - inverseX, inverseX * inverseX};
}

[[gnu::always_inline]] inline double ironSlopeOf(const TransformerIron& core, double h, double m, double w) {
    constexpr double kSmallestDenominator = 1e-9;
    const double effectiveField = h + core.alpha * m;
    const LangevinValue l = langevinOf(effectiveField * core.inverseA);
    const double anhysteretic = core.ms * l.value;
    const double lag = anhysteretic - m;
    // Close to 1 while M lags below the anhysteretic curve, 0 while above.
    // The smooth sign is sigma = 0.5 + 0.5 P / Q. With n = N / Q and
    // e = (Q - alpha N) / Q, the slope n / e = N / (Q - alpha N) needs one division.
    const TanhQuotient t = fastTanhQuotient(lag * core.fiftyOverMs);
    const double numerator = core.oneMinusCOverK * lag * (0.5 * t.numerator + (w - 0.5) * t.denominator) +
                             core.c * core.ms * core.inverseA * l.slope * t.denominator;
    const double denominator = t.denominator - core.alpha * numerator;
    // Q is positive, so this is |e| >= 1e-9.
    if (!(std::fabs(denominator) >= kSmallestDenominator * t.denominator)) return 0.0;
    const double slope = numerator / denominator;
    // The magnetisation never moves against its slope.
    return slope > 0.0 ? slope : 0.0;
}

// One step of N independent cores, their Runge-Kutta slopes taken side by
// side; a core whose field stands still keeps its magnetisation.
template <std::size_t N>
[[gnu::always_inline]] inline void processCores(const std::array<TransformerIron*, N>& cores, const std::array<double, N>& fields,
                  std::array<double, N>& outputs) {
    std::array<double, N> h{};
    std::array<double, N> step{};
    std::array<double, N> w{};
    std::array<double, N> half{};
    std::array<bool, N> moving{};
    std::array<double, N> k1{};
    std::array<double, N> k2{};
    std::array<double, N> k3{};
    std::array<double, N> k4{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        const TransformerIron& core = *cores[lane];
        // A field that is not a number reads as zero, so that no NaN reaches the
        // flux and, through it, the state of the shelf after the core.
        h[lane] = std::isnan(fields[lane]) ? 0.0 : clampTo(fields[lane], -kFieldLimit, kFieldLimit);
        step[lane] = h[lane] - core.lastField;
        moving[lane] = std::fabs(step[lane]) > kSmallestFieldStep;
        // Close to 1 for a rising field, 0 for a falling one.
        if (moving[lane]) w[lane] = 0.5 + 0.5 * fastTanh(step[lane] * kDirectionScale);
        half[lane] = 0.5 * step[lane];
    }
    for (std::size_t lane = 0; lane < N; ++lane)
        if (moving[lane])
            k1[lane] = ironSlopeOf(*cores[lane], cores[lane]->lastField, cores[lane]->magnetisation, w[lane]);
    for (std::size_t lane = 0; lane < N; ++lane)
        if (moving[lane])
            k2[lane] = ironSlopeOf(*cores[lane], cores[lane]->lastField + half[lane],
                                              cores[lane]->magnetisation + k1[lane] * half[lane], w[lane]);
    std::array<bool, N> large{};
    for (std::size_t lane = 0; lane < N; ++lane)
        large[lane] = moving[lane] && std::fabs(step[lane]) > kLargestMidpointStep;
    for (std::size_t lane = 0; lane < N; ++lane)
        if (large[lane])
            k3[lane] = ironSlopeOf(*cores[lane], cores[lane]->lastField + half[lane],
                                              cores[lane]->magnetisation + k2[lane] * half[lane], w[lane]);
    for (std::size_t lane = 0; lane < N; ++lane)
        if (large[lane])
            k4[lane] =
                ironSlopeOf(*cores[lane], h[lane], cores[lane]->magnetisation + k3[lane] * step[lane], w[lane]);
    for (std::size_t lane = 0; lane < N; ++lane) {
        TransformerIron& core = *cores[lane];
        if (moving[lane]) {
            const double change = large[lane]
                                      ? step[lane] * (k1[lane] + 2.0 * k2[lane] + 2.0 * k3[lane] + k4[lane]) * (1.0 / 6.0)
                                      : step[lane] * k2[lane];
            core.magnetisation = clampTo(core.magnetisation + change, -core.ms, core.ms);
        }
        const double out = core.magnetisation * core.inverseMs + h[lane] * core.fourOverMs;
        core.displayX = static_cast<float>(clampTo(h[lane] * kDisplayFieldScale, -kDisplayLimit, kDisplayLimit));
        core.displayY = static_cast<float>(clampTo(out, -kDisplayLimit, kDisplayLimit));
        core.lastField = h[lane];
        outputs[lane] = out;
    }
}

// N independent transformers, one sample each.
template <std::size_t N>
[[gnu::always_inline]] inline void processIronStages(const std::array<IronStage*, N>& stages, const std::array<double, N>& inputs, double coreFlux,
                       std::array<double, N>& outputs) {
    std::array<TransformerIron*, N> cores{};
    std::array<double, N> fields{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        cores[lane] = &stages[lane]->core;
        fields[lane] = stages[lane]->preShelf.process(inputs[lane]) * coreFlux;
    }
    std::array<double, N> flux{};
    processCores<N>(cores, fields, flux);
    for (std::size_t lane = 0; lane < N; ++lane) {
        IronStage& stage = *stages[lane];
        const double m = flux[lane] * stage.smallSignalGain / std::max(coreFlux, 1.0);
        outputs[lane] = stage.postShelf.process(m);
    }
}

// The same samples built with fused multiply-add.
template <std::size_t N>
KESTRIVAUNE_FMA void processCoresWithFma(const std::array<TransformerIron*, N>& cores,
                                         const std::array<double, N>& fields, std::array<double, N>& outputs) {
    processCores<N>(cores, fields, outputs);
}

template <std::size_t N>
KESTRIVAUNE_FMA void processIronStagesWithFma(const std::array<IronStage*, N>& stages,
                                              const std::array<double, N>& inputs, double coreFlux,
                                              std::array<double, N>& outputs) {
    processIronStages<N>(stages, inputs, coreFlux, outputs);
}

} // namespace

LangevinValue langevin(double x) { return langevinOf(x); }

void TransformerIron::deriveJilesAtherton(const IronMaterial& material) {
    ms = material.saturation;
    inverseMs = 1.0 / ms;
    fiftyOverMs = 50.0 * inverseMs;
    a = material.shape;
    inverseA = 1.0 / a;
    alpha = material.coupling;
    k = material.pinning;
    c = material.reversibility;
    oneMinusCOverK = (1.0 - c) / k;
    fourOverMs = 4.0 * inverseMs;
    magnetisation = std::clamp(magnetisation, -ms, ms);
}

double TransformerIron::ironSlope(double h, double m, double w) const { return ironSlopeOf(*this, h, m, w); }

double TransformerIron::process(double field) {
    std::array<double, 1> out{};
    if (kCpuRunsFma) processCoresWithFma<1>({this}, {field}, out);
    else processCores<1>({this}, {field}, out);
    return out[0];
}

void TransformerIron::reset() {
    magnetisation = 0.0;
    lastField = 0.0;
    displayX = 0.0f;
    displayY = 0.0f;
}

void IronStage::configure(const IronMaterial& newMaterial) {
    constexpr double kPi = 3.141592653589793;
    constexpr double kLowestShelfHz = 40.0;
    constexpr double kHighestShelfHz = 600.0;
    constexpr double kSmallestRatio = 2.0;
    material = newMaterial;
    core.deriveJilesAtherton(material);
    const double f = clampTo(material.shelfHz, kLowestShelfHz, kHighestShelfHz);
    const double d = std::tan(kPi * f / sampleRate);
    const double r = 1.0 / std::max(material.ratio, kSmallestRatio);
    // Gain 1 at DC and r at the Nyquist frequency, then its exact inverse.
    preShelf.coefficients = {(d + r) / (d + 1.0), (d - r) / (d + 1.0), (d - 1.0) / (d + 1.0)};
    postShelf.coefficients = {(d + 1.0) / (d + r), (d - 1.0) / (d + r), (d - r) / (d + r)};
    // The reciprocal of the demagnetised core's small-signal slope.
    const double chi = material.reversibility * material.saturation / (3.0 * material.shape);
    const double chiEffective = chi / (1.0 - material.coupling * chi);
    smallSignalGain = 1.0 / (chiEffective * core.inverseMs + core.fourOverMs);
}

double IronStage::process(double w, double coreFlux) {
    std::array<double, 1> out{};
    if (kCpuRunsFma) processIronStagesWithFma<1>({this}, {w}, coreFlux, out);
    else processIronStages<1>({this}, {w}, coreFlux, out);
    return out[0];
}

void IronStage::processPair(IronStage& a, IronStage& b, double wa, double wb, double coreFlux, double& ya,
                            double& yb) {
    std::array<double, 2> out{};
    if (kCpuRunsFma) processIronStagesWithFma<2>({&a, &b}, {wa, wb}, coreFlux, out);
    else processIronStages<2>({&a, &b}, {wa, wb}, coreFlux, out);
    ya = out[0];
    yb = out[1];
}

void IronStage::reset() {
    core.reset();
    preShelf.reset();
    postShelf.reset();
}

} // namespace tarvinole::dsp
