// A stage's scalars are not packed into vectors behind its back: the
// state's stores packed in pairs put the balance, which the next sample
// reads first, in the upper half of a vector store.
#pragma GCC optimize("no-tree-vectorize")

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

// The laws' values alone at a node, as lawsAt reads them.
struct LawValues {
    double current;
    double charge;
};

[[gnu::always_inline]] inline LawValues lawValuesAt(const DiodeLawTable& table, double v) {
    const TablePosition p = tablePositionWithin<kDiodeLawIntervals>(v, table.low, table.inverseStep);
    const DiodeLawTable::Pieces& c = table.pieces[p.n];
    return {cubicPieceAt(c.first, p.t, table.inverseStep).value, cubicPieceAt(c.second, p.t, table.inverseStep).value};
}

// The residual of the sample's current balance at a node with its laws.
[[gnu::always_inline]] inline double residualAt(const DiodeClipStage& s, double u, double node, LawValues law) {
    return law.charge * s.sampleRate + 0.5 * ((node - u) * kSeriesConductance + law.current) + s.balance;
}

// The node and the charge there, as a sample's solution; the output.
[[gnu::always_inline]] inline double storeSolution(DiodeClipStage& s, double node, double charge) {
    s.q = charge;
    s.v = node;
    return kOutputGain * node;
}

// The Newton steps of a sample whose start missed the tolerance (a node
// beyond about 1.3 V), apart from the per-sample code, so that this keeps
// its values in registers. Each is a Chebyshev step, with the curvature
// read from the pieces just looked up.
[[gnu::always_inline]] inline double solveFrom(DiodeClipStage& s, double u, double node) {
    NodeLaws law = lawsAt(*s.lawTable, node);
    int32_t steps = 0;
    bool converged = false;
    for (int step = 0; step < kMaxSteps; ++step) {
        const double inverseDt = s.sampleRate;
        const double residual = residualAt(s, u, node, {law.current.value, law.charge.value});
        if (std::fabs(residual) < kTolerance) {
            converged = true;
            break;
        }
        const double inverseDerivative =
            1.0 / (law.charge.slope * inverseDt + 0.5 * (kSeriesConductance + law.current.slope));
        const LawCurvatures change = law.curvature(s.lawTable->inverseStep);
        const double curvatureTerm = 0.5 * (change.charge * inverseDt + 0.5 * change.current) * inverseDerivative;
        const double newtonStep = residual * inverseDerivative;
        const double correction =
            clampTo(curvatureTerm * newtonStep, -kLargestChebyshevCorrection, kLargestChebyshevCorrection);
        node = clampTo(node - clampTo(newtonStep * (1.0 + correction), -kStepLimit, kStepLimit), -kDiodeNodeLimit,
                       kDiodeNodeLimit);
        ++steps;
        law = lawsAt(*s.lawTable, node);
    }
    // After the last step the residual is left unchecked.
    recordNewton(s.statistics, {steps, converged});
    s.balance = -law.charge.value * s.sampleRate + 0.5 * ((node - u) * kSeriesConductance + law.current.value);
    return storeSolution(s, node, law.charge.value);
}

[[gnu::noinline]] double solveFromPortably(DiodeClipStage& s, double u, double node) { return solveFrom(s, u, node); }

[[gnu::noinline]] KESTRIVAUNE_FMA double solveFromWithFma(DiodeClipStage& s, double u, double node) {
    return solveFrom(s, u, node);
}

// One sample of N independent stages, one after another in one function, so
// that the CPU overlaps their chains. The start from the solution table
// mostly lies within the tolerance, and then the sample takes the table's
// charge into its half of the balance: at a solution the residual's two
// halves cancel, so that this half is -(the last one + 2 q h). Where the
// table's build found every start within the tolerance, no law is
// evaluated; elsewhere the laws at the start check it. The residual dropped
// and the tables' difference, each far below the tolerance, decay from
// sample to sample as any error of the trapezoidal balance does.
template <std::size_t N, bool Fused>
[[gnu::always_inline]] inline void processDiodes(const std::array<DiodeClipStage*, N>& stages,
                                                 const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    for (std::size_t lane = 0; lane < N; ++lane) {
        DiodeClipStage& s = *stages[lane];
        const double u = kSourceDivider * clampInputVoltage(inputs[lane], kInputLimit);
        const double b = 0.5 * kSeriesConductance * u - s.balance;
        const DiodeSolutionTable::Solution start = s.solutions.solutionFor(b);
        const auto solvedAtTheStart = [&s, &outputs, lane, &start](double node) {
            recordNewton(s.statistics, {0, true});
            s.balance = -(s.balance + 2.0 * s.sampleRate * start.charge);
            outputs[lane] = storeSolution(s, node, start.charge);
        };
        if (__builtin_expect(b > s.solutions.lowestSolved && b < s.solutions.highestSolved, 1)) {
            solvedAtTheStart(start.node);
            continue;
        }
        const double node = clampTo(start.node, -kGuessLimit, kGuessLimit);
        if (std::fabs(residualAt(s, u, node, lawValuesAt(*s.lawTable, node))) < kTolerance)
            solvedAtTheStart(node);
        else
            outputs[lane] = Fused ? solveFromWithFma(s, u, node) : solveFromPortably(s, u, node);
    }
}

// The same samples built with fused multiply-add.
template <std::size_t N>
KESTRIVAUNE_FMA void processDiodesWithFma(const std::array<DiodeClipStage*, N>& stages,
                                          const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    processDiodes<N, true>(stages, inputs, outputs);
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

void DiodeSolutionTable::build(const DiodeLawTable& laws, double sampleRate, double tolerance) {
    // W and its slope at v, as the stage's residual has them.
    const auto nodePart = [&laws, sampleRate](double v) {
        const DiodeLawTable::Lookups l = laws.within(v);
        return TableLookup{l.second.value * sampleRate + 0.5 * (kSeriesConductance * v + l.first.value),
                           l.second.slope * sampleRate + 0.5 * (kSeriesConductance + l.first.slope)};
    };
    // W rises over the whole node range, so bisection keeps each Newton
    // step of the inversion inside a bracket of the solution.
    const auto nodeWhere = [&nodePart](double b) {
        double low = -kDiodeNodeLimit;
        double high = kDiodeNodeLimit;
        if (b <= nodePart(low).value) return low;
        if (b >= nodePart(high).value) return high;
        double x = 0.0;
        for (int iteration = 0; iteration < 200 && high - low > 1e-15; ++iteration) {
            const TableLookup w = nodePart(x);
            if (w.value == b) return x;
            (w.value < b ? low : high) = x;
            const double newton = x - (w.value - b) / w.slope;
            x = newton > low && newton < high ? newton : 0.5 * (low + high);
        }
        return x;
    };
    constexpr int32_t kPerOctave = 1 << kMantissaBits;
    for (std::size_t side = 0; side < 2; ++side) {
        const double sign = side == 0 ? 1.0 : -1.0;
        // The magnitude |b| + kOffset at the start of piece n.
        const auto pieceStart = [](std::size_t n) {
            const int32_t octave = static_cast<int32_t>(n) / kPerOctave;
            const int32_t within = static_cast<int32_t>(n) % kPerOctave;
            return std::ldexp(1.0 + static_cast<double>(within) / kPerOctave, kLowestOctave + octave);
        };
        // The node and the charge there with their slopes by the magnitude:
        // dv/db times db/d|b|, and the capacitance times that.
        struct Node {
            TableLookup node;
            TableLookup charge;
        };
        const auto nodeAt = [&](double magnitude) {
            const double b = sign * (magnitude - kOffset);
            const double v = b == 0.0 ? 0.0 : nodeWhere(b);
            const TableLookup charge = laws.within(v).second;
            const double slope = sign / nodePart(v).slope;
            return Node{{v, slope}, {charge.value, charge.slope * slope}};
        };
        Node left = nodeAt(pieceStart(0));
        for (std::size_t n = 0; n < kPiecesPerSign; ++n) {
            const Node right = nodeAt(pieceStart(n + 1));
            const double width = pieceStart(n + 1) - pieceStart(n);
            pieces[side * kPiecesPerSign + n] = {hermitePieceBetween(left.node, right.node, width),
                                                 hermitePieceBetween(left.charge, right.charge, width)};
            left = right;
        }
        // From b = 0 outward, the pieces whose starts all lie within three
        // quarters of the tolerance: up to a node of about 1.3 V at any rate.
        constexpr int32_t kChecksPerPiece = 32;
        constexpr double kShareOfTolerance = 0.75;
        std::size_t solved = 0;
        for (bool within = true; within && solved < kPiecesPerSign; solved += within ? 1 : 0) {
            const double width = pieceStart(solved + 1) - pieceStart(solved);
            for (int32_t k = 0; k <= kChecksPerPiece && within; ++k) {
                const double b = sign * (pieceStart(solved) + width * k / kChecksPerPiece - kOffset);
                const double node = solutionFor(b).node;
                within = std::fabs(nodePart(node).value - b) < kShareOfTolerance * tolerance;
            }
        }
        (side == 0 ? highestSolved : lowestSolved) = sign * (pieceStart(solved) - kOffset);
    }
    builtRate = sampleRate;
}

void DiodeClipStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
    // Every prepare sets the rate, mostly the one the table already has.
    if (solutions.builtRate != rate) solutions.build(*lawTable, rate, kTolerance);
}

void DiodeClipStage::reset() {
    v = 0.0;
    q = 0.0;
    balance = 0.0;
}

double DiodeClipStage::process(double x) {
    std::array<double, 1> y{};
    if (fused) processDiodesWithFma<1>({this}, {x}, y);
    else processDiodes<1, false>({this}, {x}, y);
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
    else processDiodes<2, false>({&a, &b}, {xa, xb}, y);
    ya = y[0];
    yb = y[1];
}

} // namespace tarvinole::dsp
