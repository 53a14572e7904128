// No multiply and add is fused behind the code's back: the compiler fuses
// vector and scalar code differently, and the pair's lanes must round as the
// single stage does. mulAdd fuses, alike in both, where it pays.
#pragma GCC optimize("fp-contract=off")
// Nor are a stage's scalars packed into vectors behind its back: the packing
// went through the stack, two stores read back as one load, which waits for
// both stores to leave instead of taking their values on the way.
#pragma GCC optimize("no-tree-vectorize")

#include "dsp/vintage_tube_stage.h"

#include "dsp/double_lanes.h"
#include "dsp/fma_dispatch.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tarvinole::dsp {
namespace {

constexpr double kGridLimit = 80.0;
constexpr double kOutputScale = 1.0 / 96.0;
constexpr double kOutputHighPassSeconds = 0.01;

// Vp, Vg2, Vk. The plate's and the screen's guesses reach down to the floors
// of their ranges: hot input holds them there for many samples, and a start
// raised above a floor cost each of those solves a full evaluation to come
// back down.
constexpr std::array<NodeLimits, 3> kPentodeLimits{{
    {0.3, 265.0, 40.0, 0.3, 270.0},
    {5.0, 255.0, 25.0, 5.0, 260.0},
    {0.0, 45.0, 10.0, 0.0, 55.0},
}};

template <class T>
using Nodes = std::array<T, 3>;

template <class T>
using Law = VintageTubeStage::PentodeLawOf<T>;

// The stage's constants the per-sample law and Newton step read, one value
// per lane.
template <class T>
struct StageTerms {
    const PentodeLawTables* tables;
    T kp;
    T inverseMu;
    T inverseKp;
    T screenCurrentFloor;
    T screenCurrentShare;
    T supplyVoltage;
    T plateConductance;
    T screenConductance;
    T cathodeConductance;
    Nodes<T> nodeDiagonal;
    T inverseCathodeDiagonal;
};

template <class T, class Stages>
[[gnu::always_inline]] inline StageTerms<T> termsOf(const Stages& stages) {
    const auto lanes = [&stages](auto field) { return laneValues<T>(stages, field); };
    return {
        stages[0]->lawTables,
        lanes([](const VintageTubeStage& s) { return s.kp; }),
        lanes([](const VintageTubeStage& s) { return s.inverseMu; }),
        lanes([](const VintageTubeStage& s) { return s.inverseKp; }),
        lanes([](const VintageTubeStage& s) { return s.screenCurrentFloor; }),
        lanes([](const VintageTubeStage& s) { return s.screenCurrentShare; }),
        lanes([](const VintageTubeStage& s) { return s.supplyVoltage; }),
        lanes([](const VintageTubeStage& s) { return s.plateConductance; }),
        lanes([](const VintageTubeStage& s) { return s.screenConductance; }),
        lanes([](const VintageTubeStage& s) { return s.cathodeConductance; }),
        {lanes([](const VintageTubeStage& s) { return s.nodeDiagonal[0]; }),
         lanes([](const VintageTubeStage& s) { return s.nodeDiagonal[1]; }),
         lanes([](const VintageTubeStage& s) { return s.nodeDiagonal[2]; })},
        lanes([](const VintageTubeStage& s) { return s.inverseCathodeDiagonal; }),
    };
}

StageTerms<double> termsOf(const VintageTubeStage& stage) {
    return termsOf<double>(std::array<const VintageTubeStage*, 1>{&stage});
}

// Table lookups of inputs within the tables' ranges, lane by lane with the
// same index, position and polynomial as the scalar lookup.
template <bool Fused>
[[gnu::always_inline]] inline Lookup<double> piecesAt(const std::array<double, 4>& c, double t, double inverseStep) {
    return cubicAt<Fused>(c[0], c[1], c[2], c[3], t, inverseStep);
}

// tablePositionWithin's interval and t. The build for fused multiply-add
// rounds the position down and clamps it in the vector unit for t, without
// the round trip through an integer; the interval, and so t, are the same
// for every position a node range allows.
template <std::size_t Intervals>
[[gnu::always_inline]] inline double intervalAtPosition(double position) {
    constexpr double kLastInterval = static_cast<double>(Intervals - 1);
    double interval;
    asm("vroundsd $9, %1, %1, %0" : "=x"(interval) : "x"(position));
    asm("vminsd %2, %1, %0" : "=x"(interval) : "x"(interval), "x"(kLastInterval));
    asm("vmaxsd %2, %1, %0" : "=x"(interval) : "x"(interval), "x"(0.0));
    return interval;
}

// The piece's index comes from the position itself, truncated and held
// below the table's end as an unsigned number, so that the load of the piece
// waits neither for the rounding nor for the clamps of t's interval. The two
// agree for every position within the table, and any input reads the table.
template <std::size_t Intervals>
[[gnu::always_inline]] inline std::size_t pieceIndexAt(uint64_t truncated) {
    // A branch, not a conditional move: predicted, it keeps the clamp off the
    // way to the load.
    asm goto("cmpq %0, %1\n\tja %l2" : : "i"(Intervals - 1), "r"(truncated) : "cc" : beyond);
    return truncated;
beyond:
    return Intervals - 1;
}

template <bool Fused, std::size_t Intervals>
[[gnu::always_inline]] inline TablePosition positionWithin(double x, double low, double inverseStep) {
    if constexpr (Fused) {
        const double position = (x - low) * inverseStep;
        int64_t truncated;
        asm("vcvttsd2si %1, %0" : "=r"(truncated) : "x"(position));
        return {pieceIndexAt<Intervals>(static_cast<uint64_t>(truncated)),
                position - intervalAtPosition<Intervals>(position)};
    } else {
        return tablePositionWithin<Intervals>(x, low, inverseStep);
    }
}

// low is the table's own, given where it is known as a constant: a table
// that starts at 0 then needs no subtraction for the position.
template <bool Fused, std::size_t Intervals>
[[gnu::always_inline]] inline Lookup<double> pieceAt(const CubicTable<Intervals>& table, double x, double low) {
    const TablePosition p = positionWithin<Fused, Intervals>(x, low, table.inverseStep);
    return piecesAt<Fused>(table.pieces[p.n], p.t, table.inverseStep);
}

template <bool Fused, std::size_t Intervals>
[[gnu::always_inline]] inline Lookup<double> pieceAt(const CubicTable<Intervals>& table, double x) {
    return pieceAt<Fused>(table, x, table.low);
}

template <bool Fused>
[[gnu::always_inline]] inline Lookup<Lanes> piecesAt(const std::array<double, 4>& a, const std::array<double, 4>& b,
                                                      Lanes t, double inverseStep) {
    return cubicAt<Fused>(Lanes{a[0], b[0]}, Lanes{a[1], b[1]}, Lanes{a[2], b[2]}, Lanes{a[3], b[3]}, t, inverseStep);
}

struct LanePositions {
    std::size_t n0;
    std::size_t n1;
    Lanes t;
};

// The position feeds both the index and t, as in tablePositionWithin, so
// that t rounds alike (a position of one use would be fused into t). The
// fused build rounds and clamps both lanes at once for t, and truncates both
// at once for the indices, as positionWithin does one.
// How the fused build holds a lane's piece index below the table's end: on a
// predicted branch, which keeps the clamp off the way to the load where the
// input stays within the table, or by selecting, where it need not.
enum class IndexClamp { Branch, Select };

template <bool Fused, std::size_t Intervals, IndexClamp Clamp = IndexClamp::Branch>
[[gnu::always_inline]] inline LanePositions lanePositionsWithin(Lanes x, double low, double inverseStep) {
    const Lanes position = (x - low) * inverseStep;
    if constexpr (Fused) {
        using Intervals32 = int32_t __attribute__((vector_size(16)));
        Lanes interval;
        asm("vroundpd $9, %1, %0" : "=x"(interval) : "x"(position));
        interval = __builtin_ia32_maxpd(__builtin_ia32_minpd(interval, splat<Lanes>(static_cast<double>(Intervals - 1))),
                                        splat<Lanes>(0.0));
        Intervals32 n = reinterpret_cast<Intervals32>(__builtin_ia32_cvttpd2dq(position));
        if constexpr (Clamp == IndexClamp::Select) {
            // As unsigned numbers, as pieceIndexAt compares them.
            constexpr int32_t kLast = static_cast<int32_t>(Intervals - 1);
            asm("vpminud %2, %1, %0" : "=x"(n) : "x"(n), "x"(Intervals32{kLast, kLast, kLast, kLast}));
            return {static_cast<uint32_t>(n[0]), static_cast<uint32_t>(n[1]), position - interval};
        }
        return {pieceIndexAt<Intervals>(static_cast<uint32_t>(n[0])),
                pieceIndexAt<Intervals>(static_cast<uint32_t>(n[1])), position - interval};
    }
    const std::size_t n0 = intervalAt<Intervals>(position[0]);
    const std::size_t n1 = intervalAt<Intervals>(position[1]);
    return {n0, n1, position - Lanes{static_cast<double>(n0), static_cast<double>(n1)}};
}

template <bool Fused, IndexClamp Clamp = IndexClamp::Branch, std::size_t Intervals>
[[gnu::always_inline]] inline Lookup<Lanes> pieceAt(const CubicTable<Intervals>& table, Lanes x, double low) {
    const LanePositions p = lanePositionsWithin<Fused, Intervals, Clamp>(x, low, table.inverseStep);
    return piecesAt<Fused>(table.pieces[p.n0], table.pieces[p.n1], p.t, table.inverseStep);
}

template <bool Fused, std::size_t Intervals>
[[gnu::always_inline]] inline Lookup<Lanes> pieceAt(const CubicTable<Intervals>& table, Lanes x) {
    return pieceAt<Fused>(table, x, table.low);
}

template <bool Fused, std::size_t Intervals>
[[gnu::always_inline]] inline std::pair<Lookup<double>, Lookup<double>> pieceAt(const CubicTablePair<Intervals>& table,
                                                                                double x) {
    const TablePosition p = positionWithin<Fused, Intervals>(x, table.low, table.inverseStep);
    const auto& c = table.pieces[p.n];
    return {piecesAt<Fused>(c.first, p.t, table.inverseStep), piecesAt<Fused>(c.second, p.t, table.inverseStep)};
}

template <bool Fused, std::size_t Intervals>
[[gnu::always_inline]] inline std::pair<Lookup<Lanes>, Lookup<Lanes>> pieceAt(const CubicTablePair<Intervals>& table,
                                                                              Lanes x) {
    const LanePositions p = lanePositionsWithin<Fused, Intervals>(x, table.low, table.inverseStep);
    const auto& a = table.pieces[p.n0];
    const auto& b = table.pieces[p.n1];
    return {piecesAt<Fused>(a.first, b.first, p.t, table.inverseStep),
            piecesAt<Fused>(a.second, b.second, p.t, table.inverseStep)};
}

// Whether the law's inputs may lie outside its tables: node voltages within
// their ranges (as the Newton frame keeps them) cannot, except the softplus's.
enum class Inputs { Anywhere, WithinRanges };

template <Inputs Where, bool Fused, class Table>
[[gnu::always_inline]] inline Lookup<double> lookUp(const Table& table, double x, TableLookup (*exact)(double)) {
    if constexpr (Where == Inputs::WithinRanges) return pieceAt<Fused>(table, x);
    const TableLookup l = table.covers(x) ? table(x) : exact(x);
    return {l.value, l.slope};
}

template <Inputs Where, bool Fused, class Table>
[[gnu::always_inline]] inline Lookup<Lanes> lookUp(const Table& table, Lanes x, TableLookup (*)(double)) {
    static_assert(Where == Inputs::WithinRanges, "the lanes are the Newton frame's");
    return pieceAt<Fused>(table, x);
}

// The softplus input may leave its table anywhere, and hot input takes it
// there in nearly every evaluation. The table spans softplusWithSlope's own
// cut, beyond which the law is z with slope 1 above and 0 with slope 0 below
// (or for a non-number). One stage calls the exact law there: written out
// inline, the beyond-the-table case cost the default sound's solves 4 % in
// the compiler's register allocation.
static_assert(PentodeLawTables::kSoftplusLow == -PentodeLawTables::kSoftplusHigh, "the cut is symmetric");

template <bool Fused>
[[gnu::always_inline]] inline Lookup<double> softplusOf(const PentodeLawTables& tables, double z) {
    if (tables.softplus.covers(z)) return pieceAt<Fused>(tables.softplus, z);
    const TableLookup exact = exactSoftplus(z);
    return {exact.value, exact.slope};
}

// The lanes read the table whatever their input, with the piece index held
// below its end without a branch (lanes beyond it come at random on hot
// input), and then take the law beyond the cut by mask, where a call of the
// exact law per lane spilled every live vector.
template <bool Fused>
[[gnu::always_inline]] inline Lookup<Lanes> softplusOf(const PentodeLawTables& tables, Lanes z) {
    const auto& table = tables.softplus;
    const Lookup<Lanes> inside = pieceAt<Fused, IndexClamp::Select>(table, z, table.low);
    const LaneMask within = (z >= splat<Lanes>(table.low)) & (z <= splat<Lanes>(table.high));
    const LaneMask above = z > splat<Lanes>(table.high);
    const auto bits = [](Lanes v) { return reinterpret_cast<LaneMask>(v); };
    return {reinterpret_cast<Lanes>((within & bits(inside.value)) | (above & bits(z))),
            reinterpret_cast<Lanes>((within & bits(inside.slope)) | (above & bits(splat<Lanes>(1.0))))};
}

// Whether a lookup of the knee keeps its slope, which only a Newton step
// from the same evaluation reads.
enum class KneeSlope { Kept, Unused };

// The knee at vpk, and the currents from it and the law's I1.
template <Inputs Where, bool Fused, class T, KneeSlope Slope = KneeSlope::Kept>
[[gnu::always_inline]] inline void kneeAndCurrentsOf(const StageTerms<T>& t, T vpk, Law<T>& law) {
    const Lookup<T> knee = lookUp<Where, Fused>(t.tables->knee, vpk, exactPlateKnee);
    law.knee = knee.value;
    if constexpr (Slope == KneeSlope::Kept) law.dKneedVpk = knee.slope;
    law.share = mulAdd<Fused>(t.screenCurrentShare, 1.0 - law.knee, t.screenCurrentFloor);
    law.ip = law.i1 * law.knee;
    law.ig2 = law.i1 * law.share;
}

// The pentode law and its slopes from the tables of its one-variable pieces,
// always inlined so that each build of the per-sample code carries its own copy.
template <Inputs Where, bool Fused, class T>
[[gnu::always_inline]] inline Law<T> lawOf(const StageTerms<T>& t, T vg, T plate, T screen, T cathode) {
    const PentodeLawTables& tables = *t.tables;
    Law<T> law{};
    const T vsk = screen - cathode;
    Lookup<T> s{};
    if constexpr (Where == Inputs::WithinRanges) {
        const auto both = pieceAt<Fused>(tables.screen, vsk);
        s = both.first;
        law.inverseS = both.second.value;
    } else if (tables.screen.covers(vsk)) {
        const auto both = pieceAt<Fused>(tables.screen, vsk);
        s = both.first;
        law.inverseS = both.second.value;
    } else {
        const TableLookup exact = exactScreenTerm(vsk);
        s = {exact.value, exact.slope};
        law.inverseS = exactInverseScreenTerm(vsk).value;
    }
    law.dSdVsk = s.slope;
    // The grid drive flattens to slope 0.48 once the grid rises above -0.35 V.
    const Lookup<T> g = lookUp<Where, Fused>(tables.gridDrive, vg - cathode, exactGridDrive);
    law.g = g.value;
    law.dGdVgk = g.slope;
    const Lookup<T> soft = softplusOf<Fused>(tables, t.kp * mulAdd<Fused>(law.g, law.inverseS, t.inverseMu));
    law.softplus = soft.value;
    law.softplusSlope = soft.slope;
    const T e1 = s.value * t.inverseKp * soft.value;
    Lookup<T> i1{};
    if constexpr (Where == Inputs::WithinRanges) {
        static_assert(PentodeLawTables::kCurrentLow == 0.0, "the current's position is E1 times the table's rate");
        i1 = pieceAt<Fused>(tables.current, e1, PentodeLawTables::kCurrentLow);
    } else {
        i1 = lookUp<Where, Fused>(tables.current, e1, exactPentodeCurrent);
    }
    law.i1 = i1.value;
    law.dI1dE1 = i1.slope;
    kneeAndCurrentsOf<Where, Fused>(t, plate - cathode, law);
    return law;
}

// The slopes of I1 by Vg2 and by Vk (it does not depend on Vp).
template <class T>
struct CurrentSlopes {
    T byScreen;
    T byCathode;
};

template <bool Fused, class T>
[[gnu::always_inline]] inline CurrentSlopes<T> currentSlopesOf(const StageTerms<T>& t, const Law<T>& law) {
    const T dE1dG = law.softplusSlope;
    const T dE1dS = mulAdd<Fused>(law.softplus, t.inverseKp, -(law.softplusSlope * law.g * law.inverseS));
    // The sign goes on the factor that is ready first (the same product).
    return {law.dI1dE1 * dE1dS * law.dSdVsk, law.dI1dE1 * -mulAdd<Fused>(dE1dG, law.dGdVgk, dE1dS * law.dSdVsk)};
}

template <bool Fused, class T>
[[gnu::always_inline]] inline void slopesOf(const StageTerms<T>& t, const Law<T>& law, const CurrentSlopes<T>& i1,
                                            Nodes<T>& dIp, Nodes<T>& dIg2) {
    // By (Vp, Vg2, Vk): the grid and screen drive I1, the plate the knee.
    const Nodes<T> dI1{splat<T>(0.0), i1.byScreen, i1.byCathode};
    const Nodes<T> dKnee{law.dKneedVpk, splat<T>(0.0), -law.dKneedVpk};
    for (int n = 0; n < 3; ++n) {
        dIp[n] = mulAdd<Fused>(dI1[n], law.knee, law.i1 * dKnee[n]);
        dIg2[n] = mulAdd<Fused>(dI1[n], law.share, -(law.i1 * t.screenCurrentShare * dKnee[n]));
    }
}

// clampTo, in the fused build as clampLanes does it. A value within the
// range, as nearly every guess and step is, passes on a predicted branch, so
// that the next evaluation need not wait for the clamp.
template <bool Fused>
[[gnu::always_inline]] inline double clampNode(double v, double low, double high) {
    if constexpr (Fused) {
        if (v >= low && v <= high) [[likely]] return v;
        double raised;
        asm("vmaxsd %2, %1, %0" : "=x"(raised) : "x"(low), "x"(v));
        double clamped;
        asm("vminsd %2, %1, %0" : "=x"(clamped) : "x"(high), "x"(raised));
        return clamped;
    } else {
        return clampTo(v, low, high);
    }
}

// The trapezoidal nodal equations of one sample, for the Newton frame; T is
// one stage's double or a pair's two lanes.
template <class T, bool Fused>
struct PentodeSample {
    // Hot input holds the plate or the screen at the bottom of its range
    // while the other nodes settle within a step or two. A solve that meets
    // a floor ends on the tangent after a step up to 1 mV, where the
    // cathode's first step mostly lands: the tangent currents' error, half the
    // law's curvature times the squared step, stays far inside the residual
    // tolerance, which such a solve cannot meet anyway.
    static constexpr double kSettledStepLimit = 1e-3;

    const StageTerms<T>* terms = nullptr;
    T vg{};
    // Capacitance times rate, and the constant halves of the residuals: the
    // previous sample's currents and capacitor terms.
    Nodes<T> capacitance{};
    Nodes<T> constant{};
    Law<T> law{};
    CurrentSlopes<T> i1Slopes{};

    [[gnu::always_inline]] void residual(const Nodes<T>& x, Nodes<T>& r) {
        law = lawOf<Inputs::WithinRanges, Fused>(*terms, vg, x[0], x[1], x[2]);
        nodalResidual(x, r);
    }

    [[gnu::always_inline]] void nodalResidual(const Nodes<T>& x, Nodes<T>& r) const {
        const StageTerms<T>& s = *terms;
        const T b = s.supplyVoltage;
        // The capacitor terms first: they are ready before the currents.
        const T plate = mulAdd<Fused>(x[0] - b, s.plateConductance, law.ip);
        const T screen = mulAdd<Fused>(x[1] - b, s.screenConductance, law.ig2);
        const T cathode = mulAdd<Fused>(x[2], s.cathodeConductance, -(law.ip + law.ig2));
        r[0] = mulAdd<Fused>(0.5, plate, mulAdd<Fused>(capacitance[0], x[0], constant[0]));
        r[1] = mulAdd<Fused>(0.5, screen, mulAdd<Fused>(capacitance[1], x[1], constant[1]));
        r[2] = mulAdd<Fused>(0.5, cathode, mulAdd<Fused>(capacitance[2], x[2], constant[2]));
    }

    // The screen and cathode move little in one step (their capacitors are
    // large): I1 follows its tangent, with the error bound of
    // kTangentStepLimit, and only the knee, which the plate drives, is
    // looked up again. Its slope is not: a residual that misses the
    // tolerance here is evaluated again in full before the next step.
    [[gnu::always_inline]] void tangentResidual(const Nodes<T>& x, const Nodes<T>& delta, Nodes<T>& r) {
        law.i1 -= mulAdd<Fused>(i1Slopes.byScreen, delta[1], i1Slopes.byCathode * delta[2]);
        kneeAndCurrentsOf<Inputs::WithinRanges, Fused, T, KneeSlope::Unused>(*terms, x[0] - x[2], law);
        nodalResidual(x, r);
    }

    [[gnu::always_inline]] bool quickResidual(const Nodes<T>& x, const Nodes<T>& delta, Nodes<T>& r) {
        if (!(std::fabs(delta[1]) < kTangentStepLimit && std::fabs(delta[2]) < kTangentStepLimit)) return false;
        tangentResidual(x, delta, r);
        return true;
    }

    // Kirchhoff's current law makes the sum of the three rows of the
    // Jacobian the constant diagonal (the device currents leave the plate and
    // screen and enter the cathode), so the cathode step follows from the
    // other two and only a 2x2 system is left. Returns the 2x2 determinant.
    [[gnu::always_inline]] T stepAndDeterminant(const Nodes<T>& r, Nodes<T>& delta) {
        const StageTerms<T>& s = *terms;
        i1Slopes = currentSlopesOf<Fused>(s, law);
        const T plateSlope = law.i1 * law.dKneedVpk;
        // Halving is exact, so the halves of the third column are taken of
        // their factors, ready early, rather than of the sums that come last.
        const T halfPlateSlope = law.i1 * (0.5 * law.dKneedVpk);
        const T kneeShare = s.screenCurrentShare;
        const T j00 = mulAdd<Fused>(0.5, plateSlope, s.nodeDiagonal[0]);
        const T j01 = 0.5 * law.knee * i1Slopes.byScreen;
        const T j02 = mulAdd<Fused>(0.5 * law.knee, i1Slopes.byCathode, -halfPlateSlope);
        const T j10 = -0.5 * kneeShare * plateSlope;
        const T j11 = mulAdd<Fused>(0.5 * law.share, i1Slopes.byScreen, s.nodeDiagonal[1]);
        const T j12 = mulAdd<Fused>(0.5 * law.share, i1Slopes.byCathode, kneeShare * halfPlateSlope);
        // delta2 = (R - a0 delta0 - a1 delta1) / a2, with R the sum of the residuals.
        const T sum = r[0] + r[1] + r[2];
        const T w0 = j02 * s.inverseCathodeDiagonal;
        const T w1 = j12 * s.inverseCathodeDiagonal;
        const T m00 = mulAdd<Fused>(-w0, s.nodeDiagonal[0], j00);
        const T m01 = mulAdd<Fused>(-w0, s.nodeDiagonal[1], j01);
        const T m10 = mulAdd<Fused>(-w1, s.nodeDiagonal[0], j10);
        const T m11 = mulAdd<Fused>(-w1, s.nodeDiagonal[1], j11);
        const T b0 = mulAdd<Fused>(-w0, sum, r[0]);
        const T b1 = mulAdd<Fused>(-w1, sum, r[1]);
        const T det = mulAdd<Fused>(m00, m11, -(m01 * m10));
        const T inverseDet = 1.0 / det;
        delta[0] = mulAdd<Fused>(b0, m11, -(m01 * b1)) * inverseDet;
        delta[1] = mulAdd<Fused>(m00, b1, -(m10 * b0)) * inverseDet;
        delta[2] = mulAdd<Fused>(-s.nodeDiagonal[1], delta[1], mulAdd<Fused>(-s.nodeDiagonal[0], delta[0], sum)) *
                   s.inverseCathodeDiagonal;
        return det;
    }

    // The 3x3 determinant is a2 times the 2x2 one.
    [[gnu::always_inline]] bool newtonStep(const Nodes<T>& r, Nodes<T>& delta) {
        const T det = stepAndDeterminant(r, delta);
        return std::fabs(det) * terms->nodeDiagonal[2] > kSingularJacobian;
    }

    [[gnu::always_inline]] static double clamp(double v, double low, double high) {
        return clampNode<Fused>(v, low, high);
    }

    [[gnu::always_inline]] void followTangent(const Nodes<T>& delta) {
        Nodes<T> dIp{};
        Nodes<T> dIg2{};
        slopesOf<Fused>(*terms, law, i1Slopes, dIp, dIg2);
        law.ip -= mulAdd<Fused>(dIp[0], delta[0], mulAdd<Fused>(dIp[1], delta[1], dIp[2] * delta[2]));
        law.ig2 -= mulAdd<Fused>(dIg2[0], delta[0], mulAdd<Fused>(dIg2[1], delta[1], dIg2[2] * delta[2]));
    }
};

// What one round of Newton steps in the lanes leaves: the lanes whose solve
// ended in it, with the currents each keeps and what a test's statistics
// record of it.
struct LaneRoundEnd {
    LaneMask ended;
    Lanes ip;
    Lanes ig2;
    LaneMask steps;
    LaneMask converged;
};

// One pass of solveNewton3's loop in the lanes of active, each lane at its
// own step (steps, which the round advances for the lanes that go on): a
// full evaluation, and for the lanes that go on a Newton step and the
// tangent or quick end it may reach. Every phase runs on both lanes, and a
// lane outside active or whose solve has ended keeps its nodes, so that
// each lane follows exactly the steps it would take alone.
template <bool Fused>
[[gnu::always_inline]] inline LaneRoundEnd newtonRoundInLanes(PentodeSample<Lanes, Fused>& circuit, Nodes<Lanes>& x,
                                                             LaneMask& steps, LaneMask active,
                                                             const std::array<NodeLimits, 3>& limits) {
    constexpr int64_t kMaxSteps = 4;
    constexpr double kResidualTolerance = 2e-9;
    const Lanes tolerance = splat<Lanes>(kResidualTolerance);
    const Lanes tangentLimit = splat<Lanes>(kTangentStepLimit);
    const LaneMask all{-1, -1};
    const LaneMask none{0, 0};
    LaneRoundEnd end{none, Lanes{}, Lanes{}, none, none};
    const auto finish = [&end, &circuit](LaneMask m, LaneMask atSteps, LaneMask converged) {
        end.ip = selectLanes(m, circuit.law.ip, end.ip);
        end.ig2 = selectLanes(m, circuit.law.ig2, end.ig2);
        end.steps = (m & atSteps) | (~m & end.steps);
        end.converged = (m & converged) | (~m & end.converged);
        end.ended |= m;
    };
    Nodes<Lanes> r{};
    circuit.residual(x, r);
    const LaneMask small = largestMagnitudeOf(r) < tolerance;
    // A lane at the end of its budget keeps the currents of its final
    // iterate; the residual only tells a test whether the budget sufficed.
    const LaneMask stop = active & (small | (steps == LaneMask{kMaxSteps, kMaxSteps}));
    finish(stop, steps, small);
    LaneMask iterating = active & ~stop;
    if (!anyLane(iterating)) return end;
    const LaneMask stepped = steps - LaneMask{-1, -1};
    Nodes<Lanes> delta{};
    const Lanes det = circuit.stepAndDeterminant(r, delta);
    // residual() has already kept the currents of this x, so a singular
    // Jacobian ends the iteration with them.
    const LaneMask singular = ~(magnitudeOf(det) * circuit.terms->nodeDiagonal[2] > splat<Lanes>(kSingularJacobian));
    finish(iterating & singular, steps, none);
    iterating &= ~singular;
    const Nodes<Lanes> before = x;
    LaneMask unclamped = iterating;
    for (int i = 0; i < 3; ++i) {
        const Lanes limitedStep = clampLanes(delta[i], -limits[i].stepLimit, limits[i].stepLimit);
        const Lanes moved = x[i] - limitedStep;
        const Lanes clamped = clampLanes(moved, limits[i].low, limits[i].high);
        x[i] = selectLanes(iterating, clamped, x[i]);
        unclamped &= clamped == moved;
    }
    // An unclamped lane follows the step itself, a clamped one the way
    // its nodes actually moved, as solveNewton3 does.
    Nodes<Lanes> tangentStep = delta;
    LaneMask settled = none;
    const LaneMask clampedLanes = iterating & ~unclamped;
    if (anyLane(clampedLanes)) {
        const Nodes<Lanes> movedBy{before[0] - x[0], before[1] - x[1], before[2] - x[2]};
        settled = clampedLanes &
                  (largestMagnitudeOf(movedBy) < splat<Lanes>(PentodeSample<Lanes, Fused>::kSettledStepLimit));
        for (int i = 0; i < 3; ++i) tangentStep[i] = selectLanes(unclamped, delta[i], movedBy[i]);
    }
    const LaneMask tangent = unclamped & (largestMagnitudeOf(delta) < tangentLimit);
    if (anyLane(tangent | settled)) {
        circuit.followTangent(tangentStep);
        finish(tangent, stepped, all);
        finish(settled, stepped, none);
        iterating &= ~(tangent | settled);
    }
    // Converged here, it saves the full evaluation; otherwise the next
    // step evaluates x in full for its Jacobian.
    const LaneMask quick =
        unclamped & ~tangent & (magnitudeOf(delta[1]) < tangentLimit) & (magnitudeOf(delta[2]) < tangentLimit);
    if (anyLane(quick)) {
        circuit.tangentResidual(x, delta, r);
        const LaneMask converged = quick & (largestMagnitudeOf(r) < tolerance);
        finish(converged, stepped, all);
        iterating &= ~converged;
    }
    steps = (iterating & stepped) | (~iterating & steps);
    return end;
}

// solveNewton3 for the two lanes of a pair in one vector: rounds until both
// lanes' solves have ended.
struct LaneOutcomes {
    std::array<NewtonOutcome, 2> outcomes;
    Lanes ip;
    Lanes ig2;
};

template <bool Fused>
[[gnu::always_inline]] inline LaneOutcomes solveNewtonInLanes(PentodeSample<Lanes, Fused>& circuit, Nodes<Lanes>& x,
                                                             const std::array<NodeLimits, 3>& limits) {
    for (int i = 0; i < 3; ++i) x[i] = clampLanes(x[i], limits[i].guessLow, limits[i].guessHigh);
    LaneOutcomes result{};
    LaneMask steps{0, 0};
    LaneMask iterating{-1, -1};
    while (anyLane(iterating)) {
        const LaneRoundEnd end = newtonRoundInLanes(circuit, x, steps, iterating, limits);
        result.ip = selectLanes(end.ended, end.ip, result.ip);
        result.ig2 = selectLanes(end.ended, end.ig2, result.ig2);
        for (int lane = 0; lane < 2; ++lane) {
            if (end.ended[lane] != 0)
                result.outcomes[lane] = {static_cast<int32_t>(end.steps[lane]), end.converged[lane] != 0};
        }
        iterating &= ~end.ended;
    }
    return result;
}

// The state a sample leaves in its stage, and the stage's output.
[[gnu::always_inline]] inline double finishSample(VintageTubeStage& s, NewtonOutcome outcome, const Vector3& x3, double ip,
                                                  double ig2) {
    recordNewton(s.statistics, outcome);
    s.previousVp = s.vp;
    s.previousVg2 = s.vg2;
    s.previousVk = s.vk;
    s.vp = x3[0];
    s.vg2 = x3[1];
    s.vk = x3[2];
    s.ip = ip;
    s.ig2 = ig2;

    const double y = s.outputHighPassAlpha * (s.highPassPreviousOutput + s.vp - s.highPassPreviousInput);
    s.highPassPreviousOutput = y;
    s.highPassPreviousInput = s.vp;
    return -y * kOutputScale;
}

// The constant halves of a sample's node residuals, from the nodes v and
// the currents its stage's last sample left (T a double, or Lanes).
template <class T>
[[gnu::always_inline]] inline Nodes<T> residualConstants(const Nodes<T>& capacitance, const StageTerms<T>& terms,
                                                         const Nodes<T>& v, T ip, T ig2) {
    const T b = terms.supplyVoltage;
    return {-capacitance[0] * v[0] + 0.5 * ((v[0] - b) * terms.plateConductance + ip),
            -capacitance[1] * v[1] + 0.5 * ((v[1] - b) * terms.screenConductance + ig2),
            -capacitance[2] * v[2] + 0.5 * (v[2] * terms.cathodeConductance - ip - ig2)};
}

// One sample of one stage (T a double), or of a pair in the two lanes of one
// vector (T Lanes).
template <std::size_t N, bool Fused>
[[gnu::always_inline]] inline void processPentodes(const std::array<VintageTubeStage*, N>& stages,
                                                   const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    using T = std::conditional_t<N == 2, Lanes, double>;
    const StageTerms<T> terms = termsOf<T>(stages);
    const auto lanes = [&stages](auto field) { return laneValues<T>(stages, field); };
    PentodeSample<T, Fused> sample{};
    sample.terms = &terms;
    if constexpr (N == 2) {
        sample.vg = Lanes{clampInputVoltage(inputs[0], kGridLimit), clampInputVoltage(inputs[1], kGridLimit)};
    } else {
        sample.vg = clampInputVoltage(inputs[0], kGridLimit);
    }
    const T vp = lanes([](const VintageTubeStage& s) { return s.vp; });
    const T vg2 = lanes([](const VintageTubeStage& s) { return s.vg2; });
    const T vk = lanes([](const VintageTubeStage& s) { return s.vk; });
    const T ip = lanes([](const VintageTubeStage& s) { return s.ip; });
    const T ig2 = lanes([](const VintageTubeStage& s) { return s.ig2; });
    sample.capacitance = {lanes([](const VintageTubeStage& s) { return s.nodeCapacitance[0]; }),
                          lanes([](const VintageTubeStage& s) { return s.nodeCapacitance[1]; }),
                          lanes([](const VintageTubeStage& s) { return s.nodeCapacitance[2]; })};
    sample.constant = residualConstants<T>(sample.capacitance, terms, {vp, vg2, vk}, ip, ig2);
    Nodes<T> x{2.0 * vp - lanes([](const VintageTubeStage& s) { return s.previousVp; }),
               2.0 * vg2 - lanes([](const VintageTubeStage& s) { return s.previousVg2; }),
               2.0 * vk - lanes([](const VintageTubeStage& s) { return s.previousVk; })};
    if constexpr (N == 2) {
        const LaneOutcomes solved = solveNewtonInLanes(sample, x, kPentodeLimits);
        for (std::size_t lane = 0; lane < N; ++lane) {
            outputs[lane] = finishSample(*stages[lane], solved.outcomes[lane], {x[0][lane], x[1][lane], x[2][lane]},
                                         solved.ip[lane], solved.ig2[lane]);
        }
    } else {
        const NewtonOutcome outcome = solveNewton3(sample, x, kPentodeLimits);
        outputs[0] = finishSample(*stages[0], outcome, x, sample.law.ip, sample.law.ig2);
    }
}

// A run of samples of two stages in the two lanes of one vector, each lane
// the same to the bit as its stage's process over its own inputs. A solve
// takes one to five full evaluations, and under hot input the two channels'
// counts differ from sample to sample: a pair that solves one sample of
// each at a time waits for the slower lane every sample. Here each lane
// moves on to its stage's next sample as soon as its own solve ends, so the
// two lanes are mostly at different samples, each round taking each lane
// one step further in its own solve.
template <bool Fused>
[[gnu::always_inline]] inline void processPentodeRun(const std::array<VintageTubeStage*, 2>& stages,
                                                     const std::array<const double*, 2>& inputs,
                                                     const std::array<double*, 2>& outputs, std::size_t count) {
    if (count == 0) return;
    const std::array<NodeLimits, 3>& limits = kPentodeLimits;
    const StageTerms<Lanes> terms = termsOf<Lanes>(stages);
    const auto lanes = [&stages](auto field) { return laneValues<Lanes>(stages, field); };
    PentodeSample<Lanes, Fused> circuit{};
    circuit.terms = &terms;
    circuit.capacitance = {lanes([](const VintageTubeStage& s) { return s.nodeCapacitance[0]; }),
                           lanes([](const VintageTubeStage& s) { return s.nodeCapacitance[1]; }),
                           lanes([](const VintageTubeStage& s) { return s.nodeCapacitance[2]; })};
    // Each lane's stage state: the nodes and currents of its last sample,
    // the nodes of the one before, and its output high-pass.
    Nodes<Lanes> v{lanes([](const VintageTubeStage& s) { return s.vp; }),
                   lanes([](const VintageTubeStage& s) { return s.vg2; }),
                   lanes([](const VintageTubeStage& s) { return s.vk; })};
    Nodes<Lanes> previous{lanes([](const VintageTubeStage& s) { return s.previousVp; }),
                          lanes([](const VintageTubeStage& s) { return s.previousVg2; }),
                          lanes([](const VintageTubeStage& s) { return s.previousVk; })};
    Lanes ip = lanes([](const VintageTubeStage& s) { return s.ip; });
    Lanes ig2 = lanes([](const VintageTubeStage& s) { return s.ig2; });
    Lanes highPassOutput = lanes([](const VintageTubeStage& s) { return s.highPassPreviousOutput; });
    Lanes highPassInput = lanes([](const VintageTubeStage& s) { return s.highPassPreviousInput; });
    const Lanes alpha = lanes([](const VintageTubeStage& s) { return s.outputHighPassAlpha; });

    // The sample each lane solves, its Newton iterate and its step.
    std::array<std::size_t, 2> index{0, 0};
    Nodes<Lanes> x{};
    LaneMask steps{0, 0};
    // A new sample in the lanes of m: its grid, the constant halves of its
    // residuals from the lane's last sample, and its clamped guess, as
    // processPentodes and solveNewtonInLanes set them up.
    const auto start = [&](LaneMask m) __attribute__((always_inline)) {
        const Lanes vg{clampInputVoltage(inputs[0][index[0]], kGridLimit),
                       clampInputVoltage(inputs[1][index[1]], kGridLimit)};
        const Nodes<Lanes> constant = residualConstants<Lanes>(circuit.capacitance, terms, v, ip, ig2);
        circuit.vg = selectLanes(m, vg, circuit.vg);
        for (int i = 0; i < 3; ++i) {
            circuit.constant[i] = selectLanes(m, constant[i], circuit.constant[i]);
            const Lanes guess = clampLanes(2.0 * v[i] - previous[i], limits[i].guessLow, limits[i].guessHigh);
            x[i] = selectLanes(m, guess, x[i]);
        }
        steps &= ~m;
    };
    const LaneMask all{-1, -1};
    start(all);
    bool runEnds = false;
    while (!runEnds) {
        const LaneRoundEnd end = newtonRoundInLanes(circuit, x, steps, all, limits);
        // The ended lanes' samples leave their state and output, as
        // finishSample does, and the lanes take up their stages' next
        // samples. Which lanes ended is taken on a branch, so that each case
        // moves its lanes with fixed masks: the next guess then need not
        // wait for the test that ended the solve, where the branch is
        // predicted (nearly always, for the default sound, both lanes).
        const auto advance = [&](LaneMask m) __attribute__((always_inline)) {
            for (int i = 0; i < 3; ++i) {
                previous[i] = selectLanes(m, v[i], previous[i]);
                v[i] = selectLanes(m, x[i], v[i]);
            }
            ip = selectLanes(m, end.ip, ip);
            ig2 = selectLanes(m, end.ig2, ig2);
            const Lanes y = alpha * (highPassOutput + v[0] - highPassInput);
            highPassOutput = selectLanes(m, y, highPassOutput);
            highPassInput = selectLanes(m, v[0], highPassInput);
            const Lanes output = -y * kOutputScale;
            for (std::size_t lane = 0; lane < 2; ++lane) {
                if (m[lane] == 0) continue;
                recordNewton(stages[lane]->statistics,
                             {static_cast<int32_t>(end.steps[lane]), end.converged[lane] != 0});
                outputs[lane][index[lane]] = output[lane];
                if (++index[lane] == count) [[unlikely]] runEnds = true;
            }
            if (!runEnds) [[likely]] start(m);
        };
        if (end.ended[0] != 0) {
            if (end.ended[1] != 0) advance(all);
            else advance(LaneMask{-1, 0});
        } else if (end.ended[1] != 0) {
            advance(LaneMask{0, -1});
        }
    }
    for (std::size_t lane = 0; lane < 2; ++lane) {
        VintageTubeStage& s = *stages[lane];
        s.previousVp = previous[0][lane];
        s.previousVg2 = previous[1][lane];
        s.previousVk = previous[2][lane];
        s.vp = v[0][lane];
        s.vg2 = v[1][lane];
        s.vk = v[2][lane];
        s.ip = ip[lane];
        s.ig2 = ig2[lane];
        s.highPassPreviousOutput = highPassOutput[lane];
        s.highPassPreviousInput = highPassInput[lane];
        // Once one stage's run is done, the other's last samples, begun
        // afresh from its committed state, are solved alone: a round of the
        // pair costs more than one stage's evaluation.
        for (std::size_t k = index[lane]; k < count; ++k) {
            std::array<double, 1> y{};
            processPentodes<1, Fused>({&s}, {inputs[lane][k]}, y);
            outputs[lane][k] = y[0];
        }
    }
}

KESTRIVAUNE_FMA void processPentodeRunWithFma(const std::array<VintageTubeStage*, 2>& stages,
                                              const std::array<const double*, 2>& inputs,
                                              const std::array<double*, 2>& outputs, std::size_t count) {
    processPentodeRun<true>(stages, inputs, outputs, count);
}

__attribute__((target("avx512f,avx512vl,avx2,fma,prefer-vector-width=128"))) void processPentodeRunWithAvx512(
    const std::array<VintageTubeStage*, 2>& stages, const std::array<const double*, 2>& inputs,
    const std::array<double*, 2>& outputs, std::size_t count) {
    processPentodeRun<true>(stages, inputs, outputs, count);
}

// The same sample built with fused multiply-add.
template <std::size_t N>
KESTRIVAUNE_FMA void processPentodesWithFma(const std::array<VintageTubeStage*, N>& stages,
                                            const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    processPentodes<N, true>(stages, inputs, outputs);
}

// The fused build again, for CPUs with AVX-512: the same operations to the
// bit, but with 32 vector registers the solve's many live values mostly stay
// out of the stack. Vectors stay at 128 bits, as in the fused build.
template <std::size_t N>
__attribute__((target("avx512f,avx512vl,avx2,fma,prefer-vector-width=128"))) void processPentodesWithAvx512(
    const std::array<VintageTubeStage*, N>& stages, const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    processPentodes<N, true>(stages, inputs, outputs);
}

template <std::size_t N>
void processPentodesWith(CircuitBuild build, const std::array<VintageTubeStage*, N>& stages,
                         const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    switch (build) {
    case CircuitBuild::Avx512:
        processPentodesWithAvx512<N>(stages, inputs, outputs);
        return;
    case CircuitBuild::Fma:
        processPentodesWithFma<N>(stages, inputs, outputs);
        return;
    case CircuitBuild::Portable:
        break;
    }
    processPentodes<N, false>(stages, inputs, outputs);
}

} // namespace

void VintageTubeStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
    inverseDt = rate;
    outputHighPassAlpha = kOutputHighPassSeconds / (kOutputHighPassSeconds + dt);
    plateConductance = 1.0 / plateLoad;
    screenConductance = 1.0 / screenResistor;
    cathodeConductance = 1.0 / cathodeResistor;
    nodeCapacitance = {plateCapacitance * inverseDt, screenCapacitance * inverseDt, cathodeCapacitance * inverseDt};
    nodeDiagonal = {nodeCapacitance[0] + 0.5 * plateConductance, nodeCapacitance[1] + 0.5 * screenConductance,
                    nodeCapacitance[2] + 0.5 * cathodeConductance};
    inverseCathodeDiagonal = 1.0 / nodeDiagonal[2];
}

VintageTubeStage::PentodeLaw VintageTubeStage::pentodeLaw(double vg, double plate, double screen,
                                                          double cathode) const {
    return lawOf<Inputs::Anywhere, false>(termsOf(*this), vg, plate, screen, cathode);
}

void VintageTubeStage::pentodeSlopes(const PentodeLaw& law, Vector3& dIp, Vector3& dIg2) const {
    const StageTerms<double> terms = termsOf(*this);
    slopesOf<false>(terms, law, currentSlopesOf<false>(terms, law), dIp, dIg2);
}

void VintageTubeStage::solveOperatingPoint() {
    constexpr int kIterations = 150;
    constexpr double kDamping = 0.25;
    double plate = kStartPlate;
    double screen = kStartScreen;
    double cathode = kStartCathode;
    for (int n = 0; n < kIterations; ++n) {
        const PentodeLaw law = pentodeLaw(0.0, plate, screen, cathode);
        const double nextCathode = cathode + kDamping * (cathodeResistor * (law.ip + law.ig2) - cathode);
        const double nextPlate = plate + kDamping * (supplyVoltage - plateLoad * law.ip - plate);
        const double nextScreen = screen + kDamping * (supplyVoltage - screenResistor * law.ig2 - screen);
        plate = nextPlate;
        screen = nextScreen;
        cathode = nextCathode;
    }
    vp = previousVp = plate;
    vg2 = previousVg2 = screen;
    vk = previousVk = cathode;
    highPassPreviousInput = plate;
    highPassPreviousOutput = 0.0;
    const PentodeLaw law = pentodeLaw(0.0, plate, screen, cathode);
    ip = law.ip;
    ig2 = law.ig2;
}

double VintageTubeStage::process(double x) {
    std::array<double, 1> y{};
    processPentodesWith<1>(build, {this}, {x}, y);
    return y[0];
}

void VintageTubeStage::processPairRun(VintageTubeStage& a, VintageTubeStage& b, const double* xa, const double* xb,
                                      double* ya, double* yb, std::size_t count) {
    const std::array<VintageTubeStage*, 2> stages{&a, &b};
    switch (a.build < b.build ? a.build : b.build) {
    case CircuitBuild::Avx512:
        processPentodeRunWithAvx512(stages, {xa, xb}, {ya, yb}, count);
        return;
    case CircuitBuild::Fma:
        processPentodeRunWithFma(stages, {xa, xb}, {ya, yb}, count);
        return;
    case CircuitBuild::Portable:
        break;
    }
    processPentodeRun<false>(stages, {xa, xb}, {ya, yb}, count);
}

void VintageTubeStage::processPair(VintageTubeStage& a, VintageTubeStage& b, double xa, double xb, double& ya,
                                   double& yb) {
    std::array<double, 2> y{};
    processPentodesWith<2>(a.build < b.build ? a.build : b.build, {&a, &b}, {xa, xb}, y);
    ya = y[0];
    yb = y[1];
}

} // namespace tarvinole::dsp
