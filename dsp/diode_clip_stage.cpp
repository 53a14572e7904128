#include "dsp/diode_clip_stage.h"

#include "dsp/circuit_math.h"
#include "dsp/fast_math.h"
#include "dsp/fma_dispatch.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace tarvinole::dsp {
namespace {

constexpr double kParallelConductance = 1.0 / 15000.0;
constexpr double kForwardSaturation = 2.6e-4;
constexpr double kInverseForwardVoltage = 1.0 / 0.34;
constexpr double kReverseSaturation = 3.2e-4;
constexpr double kInverseReverseVoltage = 1.0 / 0.38;
constexpr double kLinearCapacitance = 3.6e-9;
constexpr double kJunctionCapacitance = 6.5e-10;
constexpr double kJunctionVoltage = 0.85;
constexpr double kInverseJunctionVoltage = 1.0 / 0.85;

constexpr double kSeriesConductance = 1.0 / 2200.0;
constexpr double kSourceDivider = 0.22;
constexpr double kInputLimit = 80.0;
constexpr double kOutputGain = 2.15;
constexpr double kGuessLimit = 2.5;
constexpr double kStepLimit = 0.45;
constexpr double kTolerance = 1e-11;
constexpr int kMaxSteps = 4;
// A Chebyshev step's second-order term, relative to its Newton step, is held
// to this: far from the solution the curvature there says little.
constexpr double kLargestChebyshevCorrection = 0.5;

// e^arg with its slope: continued by a polynomial above 20 so that nothing
// overflows, and floored at -40.
struct ExpWithSlope {
    double value;
    double slope;
};

ExpWithSlope guardedExp(double arg) {
    constexpr double kCeiling = 20.0;
    constexpr double kFloor = -40.0;
    if (arg > kCeiling) {
        const double e20 = std::exp(kCeiling);
        const double d = arg - kCeiling;
        return {e20 * (1.0 + d + 0.5 * d * d), e20 * (1.0 + d)};
    }
    const double e = fastExp(arg < kFloor ? kFloor : arg);
    return {e, e};
}

// The second derivatives of both laws at v, of the table's pieces.
struct LawCurvatures {
    double current;
    double charge;
};

// Both laws at a node with their slopes, as the table's within reads them,
// and the piece and position they were read at.
struct NodeLaws {
    TableLookup current;
    TableLookup charge;
    const DiodeLawTable::Pieces* piece;
    double t;

    // The second derivatives of both laws there.
    LawCurvatures curvature(double inverseStep) const {
        const double scale = inverseStep * inverseStep;
        return {(2.0 * piece->first[2] + 6.0 * piece->first[3] * t) * scale,
                (2.0 * piece->second[2] + 6.0 * piece->second[3] * t) * scale};
    }
};

[[gnu::always_inline]] inline NodeLaws lawsAt(const DiodeLawTable& table, double v) {
    const TablePosition p = tablePositionWithin<kDiodeLawIntervals>(v, table.low, table.inverseStep);
    const DiodeLawTable::Pieces& c = table.pieces[p.n];
    return {cubicPieceAt(c.first, p.t, table.inverseStep), cubicPieceAt(c.second, p.t, table.inverseStep), &c, p.t};
}

// One sample of N independent stages, solved side by side; each lane
// stops iterating once its own residual is small enough.
template <std::size_t N>
[[gnu::always_inline]] inline void processDiodes(const std::array<DiodeClipStage*, N>& stages, const std::array<double, N>& inputs,
                   std::array<double, N>& outputs) {
    std::array<double, N> u{};
    std::array<double, N> constant{};
    std::array<double, N> node{};
    std::array<NodeLaws, N> law{};
    std::array<bool, N> iterating{};
    std::array<int32_t, N> steps{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        const DiodeClipStage& s = *stages[lane];
        u[lane] = kSourceDivider * clampInputVoltage(inputs[lane], kInputLimit);
        // The previous sample's half of the trapezoidal current balance.
        constant[lane] = -s.q * s.sampleRate + 0.5 * ((s.v - s.previousSource) * kSeriesConductance + s.i);
        // One Newton step from the last solution, with its stored current,
        // slope and capacitance and the new source: no law is evaluated,
        // and it starts nearer than the extrapolation of the node history.
        const double startResidual = 0.5 * ((s.v - u[lane]) * kSeriesConductance + s.i) +
                                     0.5 * ((s.v - s.previousSource) * kSeriesConductance + s.i);
        // Derivative and curvature come from the stored state alone, so the
        // division is made while the new source is still on its way.
        const double inverseDerivative =
            1.0 / (s.capacitance * s.sampleRate + 0.5 * (kSeriesConductance + s.slope));
        const double curvatureTerm = 0.5 * (s.capacitanceChange * s.sampleRate + 0.5 * s.slopeChange) * inverseDerivative;
        const double newtonStep = startResidual * inverseDerivative;
        const double correction =
            clampTo(curvatureTerm * newtonStep, -kLargestChebyshevCorrection, kLargestChebyshevCorrection);
        node[lane] = clampTo(s.v - newtonStep * (1.0 + correction), -kGuessLimit, kGuessLimit);
        law[lane] = lawsAt(*s.lawTable, node[lane]);
        iterating[lane] = true;
    }
    // Each step is a Chebyshev step too, with the curvature read from the
    // pieces just looked up: hot input converges in about one step a solve
    // where Newton steps took about 1.4.
    for (int step = 0; step < kMaxSteps; ++step) {
        bool any = false;
        for (std::size_t lane = 0; lane < N; ++lane) {
            if (!iterating[lane]) continue;
            const double inverseDt = stages[lane]->sampleRate;
            const double residual = law[lane].charge.value * inverseDt +
                                    0.5 * ((node[lane] - u[lane]) * kSeriesConductance + law[lane].current.value) +
                                    constant[lane];
            if (std::fabs(residual) < kTolerance) {
                iterating[lane] = false;
                continue;
            }
            any = true;
            const double inverseDerivative =
                1.0 / (law[lane].charge.slope * inverseDt + 0.5 * (kSeriesConductance + law[lane].current.slope));
            const LawCurvatures change = law[lane].curvature(stages[lane]->lawTable->inverseStep);
            const double curvatureTerm = 0.5 * (change.charge * inverseDt + 0.5 * change.current) * inverseDerivative;
            const double newtonStep = residual * inverseDerivative;
            const double correction =
                clampTo(curvatureTerm * newtonStep, -kLargestChebyshevCorrection, kLargestChebyshevCorrection);
            node[lane] = clampTo(node[lane] - clampTo(newtonStep * (1.0 + correction), -kStepLimit, kStepLimit),
                                 -kDiodeNodeLimit, kDiodeNodeLimit);
            ++steps[lane];
            law[lane] = lawsAt(*stages[lane]->lawTable, node[lane]);
        }
        if (!any) break;
    }
    for (std::size_t lane = 0; lane < N; ++lane) {
        DiodeClipStage& s = *stages[lane];
        // A lane still iterating after the last step has its residual unchecked.
        recordNewton(s.statistics, {steps[lane], !iterating[lane]});
        s.i = law[lane].current.value;
        s.slope = law[lane].current.slope;
        s.q = law[lane].charge.value;
        s.capacitance = law[lane].charge.slope;
        const LawCurvatures change = law[lane].curvature(s.lawTable->inverseStep);
        s.slopeChange = change.current;
        s.capacitanceChange = change.charge;
        s.previousSource = u[lane];
        s.v = node[lane];
        outputs[lane] = kOutputGain * node[lane];
    }
}

// The same samples built with fused multiply-add.
template <std::size_t N>
KESTRIVAUNE_FMA void processDiodesWithFma(const std::array<DiodeClipStage*, N>& stages,
                                          const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    processDiodes<N>(stages, inputs, outputs);
}

} // namespace

// The junction term's charge and capacitance share sqrt(1 + r^2), r = v / 0.85;
// asinh r = log1p(|r| + r^2 / (1 + sqrt(1 + r^2))) keeps its precision near 0.
TableLookup exactDiodeJunction(double v) {
    const double ratio = v * kInverseJunctionVoltage;
    const double square = ratio * ratio;
    const double root = std::sqrt(1.0 + square);
    const double magnitude = std::log1p(std::fabs(ratio) + square / (1.0 + root));
    const double inverseSinh = ratio < 0.0 ? -magnitude : magnitude;
    return {kLinearCapacitance * v + kJunctionCapacitance * kJunctionVoltage * inverseSinh,
            kLinearCapacitance + kJunctionCapacitance / root};
}

TableLookup exactDiodeCurrent(double v) {
    const DiodePairState pair = diodePairModel(v);
    return {pair.current, pair.slope};
}

const DiodeLawTable& diodeLawTable() {
    // Filled in place: the table is too large for a thread's stack.
    static DiodeLawTable table;
    static const bool built =
        (table.build(-kDiodeNodeLimit, kDiodeNodeLimit, exactDiodeCurrent, exactDiodeJunction), true);
    (void)built;
    return table;
}

DiodePairState diodePairModel(double v) {
    const ExpWithSlope forward = guardedExp(v * kInverseForwardVoltage);
    const ExpWithSlope reverse = guardedExp(-v * kInverseReverseVoltage);
    const double current = v * kParallelConductance + kForwardSaturation * (forward.value - 1.0) -
                           kReverseSaturation * (reverse.value - 1.0);
    const double slope = kParallelConductance + kForwardSaturation * kInverseForwardVoltage * forward.slope +
                         kReverseSaturation * kInverseReverseVoltage * reverse.slope;
    return {current, slope};
}

double diodeCharge(double v) { return exactDiodeJunction(v).value; }

double diodeCapacitance(double v) { return exactDiodeJunction(v).slope; }

void DiodeClipStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
}

void DiodeClipStage::reset() {
    v = 0.0;
    previousSource = 0.0;
    q = 0.0;
    i = 0.0;
    slope = diodePairModel(0.0).slope;
    capacitance = diodeCapacitance(0.0);
    const LawCurvatures change = lawsAt(*lawTable, 0.0).curvature(lawTable->inverseStep);
    slopeChange = change.current;
    capacitanceChange = change.charge;
}

double DiodeClipStage::process(double x) {
    std::array<double, 1> y{};
    if (fused) processDiodesWithFma<1>({this}, {x}, y);
    else processDiodes<1>({this}, {x}, y);
    return y[0];
}

void DiodeClipStage::processPair(DiodeClipStage& a, DiodeClipStage& b, double xa, double xb, double& ya, double& yb) {
    if (a.fused != b.fused) {
        ya = a.process(xa);
        yb = b.process(xb);
        return;
    }
    std::array<double, 2> y{};
    if (a.fused) processDiodesWithFma<2>({&a, &b}, {xa, xb}, y);
    else processDiodes<2>({&a, &b}, {xa, xb}, y);
    ya = y[0];
    yb = y[1];
}

} // namespace tarvinole::dsp
