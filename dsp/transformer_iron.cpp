#include "dsp/transformer_iron.h"

#include "dsp/circuit_math.h"
#include "dsp/fast_math.h"
#include "dsp/fma_dispatch.h"
#include "dsp/iron_law_tables.h"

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

// The core's laws as the per-sample code reads them: the Langevin function
// from its table, tanh as fastTanh's quotient where that is rational and
// from its table where fastTanh would take an exponential. Always inlined,
// so that each build of the per-sample code carries its own copy.
struct TabulatedLaws {
    const IronLawTables& tables;

    [[gnu::always_inline]] LangevinLookup langevin(double x) const {
        if (std::fabs(x) <= LangevinTable::kLimit) return lookUp(tables.langevin, x);
        // coth x is 1 to double precision out here.
        const double inverseX = 1.0 / x;
        const double inverseX2 = inverseX * inverseX;
        return {(x > 0.0 ? 1.0 : -1.0) - inverseX, inverseX2, -2.0 * inverseX2 * inverseX};
    }

    [[gnu::always_inline]] TanhQuotient tanh(double u) const {
        const double au = std::fabs(u);
        if (au <= IronLawTables::kTanhLow) return fastTanhQuotient(u);
        const double t = au <= IronLawTables::kTanhHigh ? lookUpValue(tables.tanh, au) : 1.0;
        return {u > 0.0 ? t : -t, 1.0};
    }
};

// The exact laws the tables are built from.
struct ExactLaws {
    TableLookup langevin(double x) const { return exactLangevin(x); }

    TanhQuotient tanh(double u) const { return fastTanhQuotient(u); }
};

// dM/dH at (h, m, w) and, where asked, its expansion there.
struct SlopeValue {
    double slope;
    SlopeExpansion expansion;
};

// With the smooth sign sigma = 0.5 + 0.5 P / Q of the lag (close to 1 while
// M lags below the anhysteretic curve, 0 while above), the numerator
// n = (1 - c)/k lag (sigma + w - 1) + c Ms/a L' and e = 1 - alpha n, the
// slope n / e is (A P + B Q) / ((1 - alpha B) Q - alpha A P) with
// A = (1 - c)/k lag / 2 and B = (1 - c)/k lag (w - 1/2) + c Ms/a L': one
// division on the dependency chain, and A and B are ready while tanh is
// still being computed. Its derivatives by H, M and w are n' / e^2 =
// n' (1 + alpha n/e)^2 and stay off that chain.

template <bool WithDerivatives, class Laws>
[[gnu::always_inline]] inline SlopeValue ironSlopeOf(const TransformerIron& core, const Laws& laws, double h, double m,
                                                     double w) {
    constexpr double kSmallestDenominator = 1e-9;
    const double reversibleScale = core.c * core.ms * core.inverseA;
    // Each step from m to the tanh argument is one multiply-add.
    const auto l = laws.langevin(h * core.inverseA + (core.alpha * core.inverseA) * m);
    const double lag = core.ms * l.value - m;
    const double pinnedLag = core.oneMinusCOverK * lag;
    const double a = 0.5 * pinnedLag;
    const double b = pinnedLag * (w - 0.5) + reversibleScale * l.slope;
    const TanhQuotient t = laws.tanh(50.0 * l.value - core.fiftyOverMs * m);
    const double numerator = a * t.numerator + b * t.denominator;
    const double denominator = (1.0 - core.alpha * b) * t.denominator - core.alpha * a * t.numerator;
    SlopeValue v{0.0, {0.0, 0.0, 0.0, 0.0, true}};
    // Q is positive, so this is |e| >= 1e-9.
    if (!(std::fabs(denominator) >= kSmallestDenominator * t.denominator)) return v;
    const double slope = numerator / denominator;
    // The magnetisation never moves against its slope.
    if (!(slope > 0.0)) return v;
    v.slope = slope;
    if constexpr (WithDerivatives) {
        // By H the Langevin argument moves 1/a, by M alpha/a.
        const double lagByH = core.ms * l.slope * core.inverseA;
        const double lagByM = lagByH * core.alpha - 1.0;
        const double tanhValue = t.numerator / t.denominator;
        const double sign = 0.5 * tanhValue + (w - 0.5);
        const double signByLag = 0.5 * (1.0 - tanhValue * tanhValue) * core.fiftyOverMs;
        const double reversibleByH = reversibleScale * l.curvature * core.inverseA;
        const double inverseE = 1.0 + core.alpha * slope;
        const double scale = inverseE * inverseE;
        const double lagTerm = sign + lag * signByLag;
        SlopeExpansion& e = v.expansion;
        e.byField = (core.oneMinusCOverK * lagByH * lagTerm + reversibleByH) * scale;
        e.byMagnetisation = (core.oneMinusCOverK * lagByM * lagTerm + reversibleByH * core.alpha) * scale;
        e.byWeight = pinnedLag * scale;
        e.constant = slope - e.byField * h - e.byMagnetisation * m - e.byWeight * w;
    }
    return v;
}

// One step of each core to its field; a core whose field stands still keeps
// its magnetisation.
//
// A small step takes the midpoint rule, M += step k2 with k1 the slope at
// the start and k2 the slope at the midpoint field and M + step/2 k1. k1 is
// not evaluated: it is extrapolated, to first order in H, M and w, from the
// last step's closing slope, taken less than a step away; its error (second
// order in that distance) reaches M only through step/2 dk2/dM, and so stays
// far below the rule's own. One slope evaluation a step remains. Without a
// last slope (after a reset or a change of material) k1 is evaluated.
// Larger steps take the full fourth-order Runge-Kutta step with every slope
// evaluated; it shares k1 and k2 with the midpoint rule.
//
// N independent cores step side by side, each phase for every lane before
// the next, so that their slope chains overlap.
template <std::size_t N>
[[gnu::always_inline]] inline void stepCores(const std::array<TransformerIron*, N>& cores,
                                             const std::array<double, N>& fields, std::array<double, N>& outputs) {
    const TabulatedLaws laws{*cores[0]->laws};
    std::array<double, N> h{};
    std::array<double, N> step{};
    std::array<double, N> w{};
    std::array<double, N> half{};
    std::array<double, N> m{};
    std::array<bool, N> moving{};
    std::array<bool, N> large{};
    std::array<bool, N> extrapolated{};
    std::array<double, N> k1{};
    std::array<double, N> k2{};
    std::array<double, N> k3{};
    std::array<SlopeValue, N> closing{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        const TransformerIron& core = *cores[lane];
        // A field that is not a number reads as zero, so that no NaN reaches the
        // flux and, through it, the state of the shelf after the core.
        h[lane] = std::isnan(fields[lane]) ? 0.0 : clampTo(fields[lane], -kFieldLimit, kFieldLimit);
        step[lane] = h[lane] - core.lastField;
        moving[lane] = std::fabs(step[lane]) > kSmallestFieldStep;
        large[lane] = std::fabs(step[lane]) > kLargestMidpointStep;
        // Close to 1 for a rising field, 0 for a falling one.
        if (moving[lane]) w[lane] = 0.5 + 0.5 * fastTanh(step[lane] * kDirectionScale);
        half[lane] = 0.5 * step[lane];
        m[lane] = core.magnetisation;
    }
    for (std::size_t lane = 0; lane < N; ++lane) {
        const TransformerIron& core = *cores[lane];
        if (!moving[lane]) continue;
        extrapolated[lane] = !large[lane] && core.closingSlope.known;
        if (!extrapolated[lane]) k1[lane] = ironSlopeOf<false>(core, laws, core.lastField, m[lane], w[lane]).slope;
    }
    for (std::size_t lane = 0; lane < N; ++lane) {
        const TransformerIron& core = *cores[lane];
        if (!moving[lane] || large[lane]) continue;
        // M + step/2 k1 with the extrapolated k1 is one multiply-add from M.
        const SlopeExpansion& e = core.closingSlope;
        const double midpointM =
            extrapolated[lane]
                ? m[lane] * (1.0 + half[lane] * e.byMagnetisation) +
                      half[lane] * (e.constant + e.byField * core.lastField + e.byWeight * w[lane])
                : m[lane] + k1[lane] * half[lane];
        closing[lane] = ironSlopeOf<true>(core, laws, core.lastField + half[lane], midpointM, w[lane]);
    }
    for (std::size_t lane = 0; lane < N; ++lane)
        if (moving[lane] && large[lane])
            k2[lane] = ironSlopeOf<false>(*cores[lane], laws, cores[lane]->lastField + half[lane],
                                          m[lane] + k1[lane] * half[lane], w[lane]).slope;
    for (std::size_t lane = 0; lane < N; ++lane)
        if (moving[lane] && large[lane])
            k3[lane] = ironSlopeOf<false>(*cores[lane], laws, cores[lane]->lastField + half[lane],
                                          m[lane] + k2[lane] * half[lane], w[lane]).slope;
    for (std::size_t lane = 0; lane < N; ++lane)
        if (moving[lane] && large[lane])
            closing[lane] = ironSlopeOf<true>(*cores[lane], laws, h[lane], m[lane] + k3[lane] * step[lane], w[lane]);
    for (std::size_t lane = 0; lane < N; ++lane) {
        TransformerIron& core = *cores[lane];
        if (moving[lane]) {
            const double change =
                large[lane] ? step[lane] * (k1[lane] + 2.0 * k2[lane] + 2.0 * k3[lane] + closing[lane].slope) * (1.0 / 6.0)
                            : step[lane] * closing[lane].slope;
            core.magnetisation = clampTo(m[lane] + change, -core.ms, core.ms);
            core.closingSlope = closing[lane].expansion;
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
[[gnu::always_inline]] inline void processIronStages(const std::array<IronStage*, N>& stages,
                                                     const std::array<double, N>& inputs, double coreFlux,
                                                     std::array<double, N>& outputs) {
    std::array<TransformerIron*, N> cores{};
    std::array<double, N> fields{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        cores[lane] = &stages[lane]->core;
        fields[lane] = stages[lane]->preShelf.process(inputs[lane]) * coreFlux;
    }
    std::array<double, N> flux{};
    stepCores<N>(cores, fields, flux);
    for (std::size_t lane = 0; lane < N; ++lane) {
        IronStage& stage = *stages[lane];
        outputs[lane] = stage.postShelf.process(flux[lane] * stage.smallSignalGain / std::max(coreFlux, 1.0));
    }
}

// The same samples built with fused multiply-add.
KESTRIVAUNE_FMA void stepCoresWithFma(const std::array<TransformerIron*, 1>& cores, const std::array<double, 1>& fields,
                                      std::array<double, 1>& outputs) {
    stepCores<1>(cores, fields, outputs);
}

template <std::size_t N>
KESTRIVAUNE_FMA void processIronStagesWithFma(const std::array<IronStage*, N>& stages,
                                              const std::array<double, N>& inputs, double coreFlux,
                                              std::array<double, N>& outputs) {
    processIronStages<N>(stages, inputs, coreFlux, outputs);
}

} // namespace

LangevinValue langevin(double x) {
    const LangevinLookup l = TabulatedLaws{ironLawTables()}.langevin(x);
    return {l.value, l.slope};
}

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
    closingSlope.known = false;
}

double TransformerIron::ironSlope(double h, double m, double w) const {
    return ironSlopeOf<false>(*this, TabulatedLaws{*laws}, h, m, w).slope;
}

double TransformerIron::exactIronSlope(double h, double m, double w) const {
    return ironSlopeOf<false>(*this, ExactLaws{}, h, m, w).slope;
}

double TransformerIron::process(double field) {
    std::array<double, 1> out{};
    if (kCpuRunsFma) stepCoresWithFma({this}, {field}, out);
    else stepCores<1>({this}, {field}, out);
    return out[0];
}

void TransformerIron::reset() {
    magnetisation = 0.0;
    lastField = 0.0;
    closingSlope = {};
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
