// No multiply and add is fused behind the code's back: the two lanes of a
// pair must round as the single stage does, and the compiler would fuse
// vector and scalar code differently. mulAdd fuses, alike in both, in the
// build for CPUs with fused multiply-add.
#pragma GCC optimize("fp-contract=off")
// The four-lane helpers are always inlined into the builds with AVX2, so
// the ABI of passing a 32-byte vector to a call never applies to them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "dsp/console_tube_stage.h"

#include "dsp/double_lanes.h"
#include "dsp/fma_dispatch.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tarvinole::dsp {
namespace {

constexpr double kInputLimit = 80.0;
constexpr double kGridResistor = 68000.0;
constexpr double kGridConductance = 1.0 / kGridResistor;
constexpr double kOutputScale = 1.0 / 55.0;
constexpr double kOutputHighPassSeconds = 0.01;
constexpr double kSupplyLow = 50.0;
constexpr double kSupplyHigh = 260.0;
// Two substeps once the grid or the new input comes within this of the cathode.
constexpr double kSubstepThreshold = -0.25;

constexpr double kCurrentCorner = 0.001;
constexpr double kGridOffset = 0.2;
constexpr double kGridCorner = 0.0004;
// 0.0012 s^1.5, computed as 0.0006 * 2 s sqrt(s).
constexpr double kGridScale = 0.0006;

// A source that moves more than this within a substep (volts) is a large
// input slope: there and in the substep after it, whose node history runs
// through the jump, the Newton start is the linear step from the last
// solution; elsewhere it is the extrapolation of the node history.
constexpr double kLargeSourceStep = 0.25;
// The linear start holds the grid within this above the cathode, where its
// current holds it.
constexpr double kGridAboveCathode = 1.5;

// Vg, Vp, Vk.
constexpr std::array<NodeLimits, 3> kTriodeLimits{{
    {-90.0, 90.0, 25.0, -100.0, 100.0},
    {0.5, 270.0, 45.0, 0.2, 280.0},
    {0.0, 50.0, 10.0, 0.0, 60.0},
}};

template <class T>
using Nodes = std::array<T, 3>;

template <class T>
using PlateLaw = ConsoleTubeStage::PlateLawOf<T>;
template <class T>
using PlateSlopes = ConsoleTubeStage::PlateSlopesOf<T>;
template <class T>
using GridLaw = ConsoleTubeStage::GridLawOf<T>;
template <class T>
using Currents = ConsoleTubeStage::CurrentsOf<T>;

// Two lanes side by side in four, and the first two of four.
[[gnu::always_inline]] inline WideLanes joined(Lanes a, Lanes b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
[[gnu::always_inline]] inline Lanes lowHalf(WideLanes v) { return __builtin_shufflevector(v, v, 0, 1); }
[[gnu::always_inline]] inline Lanes highHalf(WideLanes v) { return __builtin_shufflevector(v, v, 2, 3); }
[[gnu::always_inline]] inline LaneMask lowHalf(WideMask v) { return __builtin_shufflevector(v, v, 0, 1); }
[[gnu::always_inline]] inline LaneMask highHalf(WideMask v) { return __builtin_shufflevector(v, v, 2, 3); }

// In the fused builds the instruction alone: std::sqrt also tests its input
// for errno, a compare and branch on every root of the law, and the
// intrinsic would first clear the upper lane.
template <bool Fused>
[[gnu::always_inline]] inline double squareRootOf(double v) {
    if constexpr (Fused) {
        double root;
        asm("vsqrtsd %1, %1, %0" : "=v"(root) : "v"(v));
        return root;
    } else {
        return std::sqrt(v);
    }
}
template <bool Fused>
[[gnu::always_inline]] inline Lanes squareRootOf(Lanes v) {
    return reinterpret_cast<Lanes>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
}
// Four lanes are taken only in the fused builds, which have the instruction
// (clang: see the four-lane mulAdd).
template <bool Fused>
[[gnu::always_inline]] inline WideLanes squareRootOf(WideLanes v) {
    static_assert(Fused);
    WideLanes root;
#if defined(__clang__)
    for (int lane = 0; lane < 4; ++lane) root[lane] = __builtin_sqrt(v[lane]);
#else
    asm("vsqrtpd %1, %0" : "=v"(root) : "v"(v));
#endif
    return root;
}

// The stage constants the law and the nodal equations read, one per lane.
template <class T>
struct StageTerms {
    const TriodeLawTables* tables;
    T kp;
    T inverseMu;
    T inverseKp;
    T inverseKg1;
    T exponent;
    T plateConductance;
    T cathodeConductance;
};

template <class T, class Stages>
[[gnu::always_inline]] inline StageTerms<T> termsOf(const Stages& stages) {
    const auto lanes = [&stages](auto field) { return laneValues<T>(stages, field); };
    return {
        stages[0]->lawTables,
        lanes([](const ConsoleTubeStage& s) { return s.kp; }),
        lanes([](const ConsoleTubeStage& s) { return s.inverseMu; }),
        lanes([](const ConsoleTubeStage& s) { return s.inverseKp; }),
        lanes([](const ConsoleTubeStage& s) { return s.inverseKg1; }),
        lanes([](const ConsoleTubeStage& s) { return s.exponent; }),
        lanes([](const ConsoleTubeStage& s) { return s.plateConductance; }),
        lanes([](const ConsoleTubeStage& s) { return s.cathodeConductance; }),
    };
}

StageTerms<double> termsOf(const ConsoleTubeStage& stage) {
    return termsOf<double>(std::array<const ConsoleTubeStage*, 1>{&stage});
}

// tablePositionWithin for an x that the table covers, so at or above its low
// end: the position is not negative, and only the top end, which the last
// interval takes, needs holding.
template <std::size_t Intervals>
[[gnu::always_inline]] inline TablePosition coveredPositionOf(double x, double low, double inverseStep) {
    const double position = (x - low) * inverseStep;
    const int64_t n = static_cast<int64_t>(position);
    const int64_t last = static_cast<int64_t>(Intervals) - 1;
    const std::size_t interval = static_cast<std::size_t>(n < last ? n : last);
    return {interval, position - static_cast<double>(interval)};
}

template <bool Fused>
[[gnu::always_inline]] inline Lookup<double> piecesAt(const std::array<double, 4>& c, double t, double inverseStep) {
    return cubicAt<Fused>(c[0], c[1], c[2], c[3], t, inverseStep);
}

// The plate term and grid scale at Vpk: the table within its range, the
// exact law below it (the plate's cutoff corner) and beyond.
template <bool Fused>
[[gnu::always_inline]] inline std::array<Lookup<double>, 2> plateTermsOf(const TriodeLawTables& tables, double vpk) {
    const CubicTablePair<2048>& table = tables.plate;
    if (!table.covers(vpk)) {
        const TableLookup v = exactTriodePlateTerm(vpk);
        const TableLookup q = exactTriodeGridScale(vpk);
        return {{{v.value, v.slope}, {q.value, q.slope}}};
    }
    const TablePosition p = coveredPositionOf<2048>(vpk, table.low, table.inverseStep);
    const auto& c = table.pieces[p.n];
    return {piecesAt<Fused>(c.first, p.t, table.inverseStep), piecesAt<Fused>(c.second, p.t, table.inverseStep)};
}

// Lane by lane with the index, position and polynomial of the scalar lookup;
// the position feeds both the index and t, so that t rounds alike.
template <bool Fused>
[[gnu::always_inline]] inline Lookup<Lanes> piecesAt(const std::array<double, 4>& a, const std::array<double, 4>& b,
                                                      Lanes t, double inverseStep) {
    return cubicAt<Fused>(Lanes{a[0], b[0]}, Lanes{a[1], b[1]}, Lanes{a[2], b[2]}, Lanes{a[3], b[3]}, t, inverseStep);
}

// intervalAt for both lanes at once, and the position within the interval:
// holding the position within [0, Intervals - 1] before it is truncated gives
// intervalAt's index (a position that is not a number reads as 0, the
// maximum's second operand), and t is taken from the position itself, as the
// scalar lookup takes it.
template <std::size_t Intervals>
[[gnu::always_inline]] inline Lanes intervalsInLanes(Lanes position, std::array<std::size_t, 2>& n) {
    const Lanes held = __builtin_ia32_minpd(__builtin_ia32_maxpd(position, Lanes{0.0, 0.0}),
                                            splat<Lanes>(static_cast<double>(Intervals - 1)));
    const __m128i index = _mm_cvttpd_epi32(reinterpret_cast<__m128d>(held));
    n[0] = static_cast<std::size_t>(_mm_cvtsi128_si32(index));
    n[1] = static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)));
    return position - reinterpret_cast<Lanes>(_mm_cvtepi32_pd(index));
}

template <bool Fused>
[[gnu::always_inline]] inline std::array<Lookup<Lanes>, 2> plateTermsOf(const TriodeLawTables& tables, Lanes vpk) {
    const CubicTablePair<2048>& table = tables.plate;
    std::array<std::size_t, 2> n{};
    const Lanes t = intervalsInLanes<2048>((vpk - table.low) * table.inverseStep, n);
    const auto& a = table.pieces[n[0]];
    const auto& b = table.pieces[n[1]];
    std::array<Lookup<Lanes>, 2> terms{piecesAt<Fused>(a.first, b.first, t, table.inverseStep),
                                       piecesAt<Fused>(a.second, b.second, t, table.inverseStep)};
    // Both lanes within the table return at once, so that the terms stay in
    // registers: the calls of the loop below would keep them in the stack,
    // and the grid scale feeds the softplus on the law's chain.
    const LaneMask covered = (vpk >= table.low) & (vpk <= table.high);
    if ((covered[0] & covered[1]) != 0) return terms;
    for (int lane = 0; lane < 2; ++lane) {
        if (table.covers(vpk[lane])) continue;
        const TableLookup v = exactTriodePlateTerm(vpk[lane]);
        const TableLookup q = exactTriodeGridScale(vpk[lane]);
        terms[0].value[lane] = v.value;
        terms[0].slope[lane] = v.slope;
        terms[1].value[lane] = q.value;
        terms[1].slope[lane] = q.slope;
    }
    return terms;
}

// softplus and its slope: the table within the fast law's range, the law's
// cut values beyond it (and for a value that is not a number).
template <bool Fused>
[[gnu::always_inline]] inline Lookup<double> softplusOf(const TriodeLawTables& tables, double z) {
    const SoftplusTable& table = tables.softplus;
    if (!table.covers(z)) {
        const SoftplusWithSlope s = softplusWithSlope(z);
        return {s.value, s.slope};
    }
    const TablePosition p = coveredPositionOf<SoftplusTable::kIntervals>(z, table.low, table.inverseStep);
    return {quinticAt<Fused>(table.pieces[p.n].value, p.t), quinticAt<Fused>(table.pieces[p.n].slope, p.t)};
}

// Lane by lane with the index, position and polynomials of the scalar lookup.
template <bool Fused>
[[gnu::always_inline]] inline Lookup<Lanes> softplusOf(const TriodeLawTables& tables, Lanes z) {
    const SoftplusTable& table = tables.softplus;
    std::array<std::size_t, 2> n{};
    const Lanes t = intervalsInLanes<SoftplusTable::kIntervals>((z - table.low) * table.inverseStep, n);
    const SoftplusTable::Pieces& a = table.pieces[n[0]];
    const SoftplusTable::Pieces& b = table.pieces[n[1]];
    std::array<Lanes, 6> value;
    std::array<Lanes, 6> slope;
    for (int k = 0; k < 6; ++k) {
        value[k] = Lanes{a.value[k], b.value[k]};
        slope[k] = Lanes{a.slope[k], b.slope[k]};
    }
    const LaneMask covered = (z >= -SoftplusTable::kLimit) & (z <= SoftplusTable::kLimit);
    const LaneMask high = z > SoftplusTable::kLimit;
    const Lanes zero{0.0, 0.0};
    return {covered ? quinticAt<Fused>(value, t) : (high ? z : zero),
            covered ? quinticAt<Fused>(slope, t) : (high ? Lanes{1.0, 1.0} : zero)};
}

// intervalsInLanes for four lanes.
template <std::size_t Intervals>
[[gnu::always_inline]] inline WideLanes intervalsInLanes(WideLanes position, std::array<std::size_t, 4>& n) {
    using Indices = int32_t __attribute__((vector_size(16)));
    const WideLanes low = position > 0.0 ? position : splat<WideLanes>(0.0);
    const WideLanes top = splat<WideLanes>(static_cast<double>(Intervals - 1));
    const WideLanes held = low < top ? low : top;
    const Indices index = __builtin_convertvector(held, Indices);
    for (int lane = 0; lane < 4; ++lane) n[lane] = static_cast<std::size_t>(index[lane]);
    return position - __builtin_convertvector(index, WideLanes);
}

// Coefficients k and k + 1 of four lanes' pieces, each in the lanes of one
// vector: the four pairs are read as two-lane loads and interleaved.
template <class Coefficients>
[[gnu::always_inline]] inline std::array<WideLanes, 2> columnsOf(const std::array<const Coefficients*, 4>& c, int k) {
    const auto pairAt = [k](const Coefficients* p) { return Lanes{(*p)[k], (*p)[k + 1]}; };
    const WideLanes evenLanes = joined(pairAt(c[0]), pairAt(c[2]));
    const WideLanes oddLanes = joined(pairAt(c[1]), pairAt(c[3]));
    return {__builtin_shufflevector(evenLanes, oddLanes, 0, 4, 2, 6), __builtin_shufflevector(evenLanes, oddLanes, 1, 5, 3, 7)};
}

template <bool Fused>
[[gnu::always_inline]] inline std::array<Lookup<WideLanes>, 2> plateTermsOf(const TriodeLawTables& tables,
                                                                            WideLanes vpk) {
    const CubicTablePair<2048>& table = tables.plate;
    std::array<std::size_t, 4> n{};
    const WideLanes t = intervalsInLanes<2048>((vpk - table.low) * table.inverseStep, n);
    std::array<Lookup<WideLanes>, 2> terms{};
    for (int which = 0; which < 2; ++which) {
        std::array<const std::array<double, 4>*, 4> pieces{};
        for (int lane = 0; lane < 4; ++lane) {
            const auto& p = table.pieces[n[lane]];
            pieces[lane] = which == 0 ? &p.first : &p.second;
        }
        const std::array<WideLanes, 2> c01 = columnsOf(pieces, 0);
        const std::array<WideLanes, 2> c23 = columnsOf(pieces, 2);
        terms[which] = cubicAt<Fused>(c01[0], c01[1], c23[0], c23[1], t, table.inverseStep);
    }
    const WideMask covered = (vpk >= table.low) & (vpk <= table.high);
    const LaneMask halves = lowHalf(covered) & highHalf(covered);
    if ((halves[0] & halves[1]) != 0) return terms;
    // The two-lane form's loop again: one step of their own that both forms
    // called cost the pair a fifth of its speed in the engine.
    for (int lane = 0; lane < 4; ++lane) {
        if (table.covers(vpk[lane])) continue;
        const TableLookup v = exactTriodePlateTerm(vpk[lane]);
        const TableLookup q = exactTriodeGridScale(vpk[lane]);
        terms[0].value[lane] = v.value;
        terms[0].slope[lane] = v.slope;
        terms[1].value[lane] = q.value;
        terms[1].slope[lane] = q.slope;
    }
    return terms;
}

template <bool Fused>
[[gnu::always_inline]] inline Lookup<WideLanes> softplusOf(const TriodeLawTables& tables, WideLanes z) {
    const SoftplusTable& table = tables.softplus;
    std::array<std::size_t, 4> n{};
    const WideLanes t = intervalsInLanes<SoftplusTable::kIntervals>((z - table.low) * table.inverseStep, n);
    std::array<const std::array<double, 6>*, 4> values{};
    std::array<const std::array<double, 6>*, 4> slopes{};
    for (int lane = 0; lane < 4; ++lane) {
        values[lane] = &table.pieces[n[lane]].value;
        slopes[lane] = &table.pieces[n[lane]].slope;
    }
    std::array<WideLanes, 6> value;
    std::array<WideLanes, 6> slope;
    for (int k = 0; k < 6; k += 2) {
        const std::array<WideLanes, 2> v = columnsOf(values, k);
        const std::array<WideLanes, 2> d = columnsOf(slopes, k);
        value[k] = v[0];
        value[k + 1] = v[1];
        slope[k] = d[0];
        slope[k + 1] = d[1];
    }
    const WideMask covered = (z >= -SoftplusTable::kLimit) & (z <= SoftplusTable::kLimit);
    const WideMask high = z > SoftplusTable::kLimit;
    const WideLanes zero = splat<WideLanes>(0.0);
    return {covered ? quinticAt<Fused>(value, t) : (high ? z : zero),
            covered ? quinticAt<Fused>(slope, t) : (high ? splat<WideLanes>(1.0) : zero)};
}

// The stage constants of a pair in four lanes, the two stages twice.
[[gnu::always_inline]] inline StageTerms<WideLanes> widened(const StageTerms<Lanes>& s) {
    return {s.tables,
            joined(s.kp, s.kp),
            joined(s.inverseMu, s.inverseMu),
            joined(s.inverseKp, s.inverseKp),
            joined(s.inverseKg1, s.inverseKg1),
            joined(s.exponent, s.exponent),
            joined(s.plateConductance, s.plateConductance),
            joined(s.cathodeConductance, s.cathodeConductance)};
}

// The plate law: one build for one stage and for the lanes of a pair.
template <bool Fused, class T>
[[gnu::always_inline]] inline PlateLaw<T> plateLawOf(const StageTerms<T>& s, T vpk, T vgk) {
    PlateLaw<T> law{};
    law.vgk = vgk;
    const std::array<Lookup<T>, 2> terms = plateTermsOf<Fused>(*s.tables, vpk);
    law.v = terms[0].value;
    law.dVdVpk = terms[0].slope;
    law.inverseQ = terms[1].value;
    law.dInverseQdVpk = terms[1].slope;
    const Lookup<T> soft = softplusOf<Fused>(*s.tables, s.kp * mulAdd<Fused>(vgk, law.inverseQ, s.inverseMu));
    law.softplus = soft.value;
    law.softplusSlope = soft.slope;
    const T e1 = law.v * s.inverseKp * soft.value;
    // smoothMax(e1, kCurrentCorner).
    law.currentZ = e1;
    law.currentRoot = squareRootOf<Fused>(mulAdd<Fused>(e1, e1, splat<T>(kCurrentCorner)));
    const T e = 0.5 * (law.currentZ + law.currentRoot);
    law.pow04 = s.tables->pow04(e);
    law.ip = e * law.pow04 * s.inverseKg1;
    return law;
}

template <bool Fused, class T>
[[gnu::always_inline]] inline PlateSlopes<T> plateSlopesOf(const StageTerms<T>& s, const PlateLaw<T>& law) {
    const T currentSlope = 0.5 * (1.0 + law.currentZ / law.currentRoot);
    const T dIpdE1 = s.exponent * law.pow04 * s.inverseKg1 * currentSlope;
    const T dE1dVgk = law.v * law.softplusSlope * law.inverseQ;
    const T dE1dVpk =
        mulAdd<Fused>(law.softplus * s.inverseKp, law.dVdVpk, law.v * law.softplusSlope * law.vgk * law.dInverseQdVpk);
    return {dIpdE1 * dE1dVpk, dIpdE1 * dE1dVgk};
}

template <bool Fused, class T>
[[gnu::always_inline]] inline GridLaw<T> gridLawOf(T vgk) {
    // smoothMax(vgk + kGridOffset, kGridCorner).
    const T z = vgk + kGridOffset;
    const T termRoot = squareRootOf<Fused>(mulAdd<Fused>(z, z, splat<T>(kGridCorner)));
    const T value = 0.5 * (z + termRoot);
    const T root = squareRootOf<Fused>(value);
    return {kGridScale * 2.0 * value * root, z, termRoot, root};
}

template <class T>
[[gnu::always_inline]] inline T gridSlopeOf(const GridLaw<T>& law) {
    return kGridScale * 3.0 * law.root * (0.5 * (1.0 + law.termZ / law.termRoot));
}

// solveCramer3's cofactors, determinant and step for both lanes at once;
// returns the determinant.
[[gnu::always_inline]] inline Lanes cramerInLanes(const Nodes<Nodes<Lanes>>& j, const Nodes<Lanes>& r, Nodes<Lanes>& delta) {
    const Cofactors3<Lanes> c = cofactorsOf(j);
    cramerStep(j, r, c, 1.0 / c.det, delta);
    return c.det;
}

// delta = j^-1 r; false where j is singular or the step is not finite.
// Inline, so that each build compiles it for its own instructions.
[[gnu::always_inline]] inline bool solveLinear3(const Matrix3& j, const Vector3& r, Vector3& delta) {
    if (!solveCramer3(j, r, delta)) return false;
    return std::isfinite(delta[0]) && std::isfinite(delta[1]) && std::isfinite(delta[2]);
}

// The lanes where solveLinear3 succeeds: a determinant above the singular
// bound and a finite step.
[[gnu::always_inline]] inline LaneMask solvedInLanes(Lanes det, const Nodes<Lanes>& delta) {
    const Lanes infinity = splat<Lanes>(HUGE_VAL);
    return (magnitudeOf(det) > kSingularJacobian) & (magnitudeOf(delta[0]) < infinity) &
           (magnitudeOf(delta[1]) < infinity) & (magnitudeOf(delta[2]) < infinity);
}

// A Newton step longer than this (volts, on some node) is mostly followed by
// another, so that the laws ahead are not worth finding after it: in the
// engine's solves, steps up to 0.3 V mostly end in one that converges,
// longer ones mostly do not.
constexpr double kLongStep = 0.3;

// A substep that starts from the linear step ends on the tangent after any
// unclamped step up to kJumpTangentStep (volts, on every unknown), not only
// after kTangentStepLimit: such a substep finds no laws ahead in the
// evaluation the tangent saves. The tangent currents' error, half the laws'
// curvature times the squared step, stays within a few 1e-9 A even in the
// hottest drive, inside what the residual tolerance accepts of an evaluated
// solve: the equations carry half of each current. The plate current bends
// far less along Vpk than along Vgk, so a plate out of its cutoff corner may
// step up to kJumpPlateTangentStep: in the hottest drives the error stays
// near 2e-9 A, and over the law's whole domain above kPlateOutOfCorner at
// about the 1.5e-8 A that 1 mV grid steps already reach at the far end of
// grid conduction. Within the corner that step would bend twenty times as
// far, so there the plate keeps kJumpTangentStep.
constexpr double kJumpTangentStep = 1e-3;
constexpr double kJumpPlateTangentStep = 0.03;
constexpr double kPlateOutOfCorner = 2.5;

// What a comparison of T gives: a bool for one stage, a mask for the lanes.
template <class T>
using MaskOf = std::conditional_t<std::is_same_v<T, Lanes>, LaneMask, bool>;

// Both laws at the nodes (Vg, Vp, Vk) and their slopes, which are found
// beside the residual instead of after it.
template <bool Fused, class T>
[[gnu::always_inline]] inline Currents<T> currentsAt(const StageTerms<T>& s, const Nodes<T>& x) {
    const T vgk = x[0] - x[2];
    const PlateLaw<T> plate = plateLawOf<Fused>(s, x[1] - x[2], vgk);
    const GridLaw<T> grid = gridLawOf<Fused>(vgk);
    return {plate.ip, grid.ig, plateSlopesOf<Fused>(s, plate), gridSlopeOf(grid)};
}

// One lane of the currents of several.
template <class V>
[[gnu::always_inline]] inline Currents<double> laneOf(const Currents<V>& c, int n) {
    return {c.ip[n], c.ig[n], {c.plateSlopes.dIpdVpk[n], c.plateSlopes.dIpdVgk[n]}, c.gridSlope[n]};
}

// The currents of two stages in the lanes of a pair.
[[gnu::always_inline]] inline Currents<Lanes> joinedLanes(const Currents<double>& a, const Currents<double>& b) {
    return {Lanes{a.ip, b.ip},
            Lanes{a.ig, b.ig},
            {Lanes{a.plateSlopes.dIpdVpk, b.plateSlopes.dIpdVpk}, Lanes{a.plateSlopes.dIpdVgk, b.plateSlopes.dIpdVgk}},
            Lanes{a.gridSlope, b.gridSlope}};
}

// The first two of four lanes.
[[gnu::always_inline]] inline Currents<Lanes> lowHalfOf(const Currents<WideLanes>& c) {
    return {lowHalf(c.ip), lowHalf(c.ig), {lowHalf(c.plateSlopes.dIpdVpk), lowHalf(c.plateSlopes.dIpdVgk)},
            lowHalf(c.gridSlope)};
}

[[gnu::always_inline]] inline bool sameNodes(const Nodes<double>& a, const std::array<double, 3>& b) {
    return std::bit_cast<uint64_t>(a[0]) == std::bit_cast<uint64_t>(b[0]) &&
           std::bit_cast<uint64_t>(a[1]) == std::bit_cast<uint64_t>(b[1]) &&
           std::bit_cast<uint64_t>(a[2]) == std::bit_cast<uint64_t>(b[2]);
}

// Whether a substep of this build that starts at x finds its laws kept ahead.
template <bool Fused>
[[gnu::always_inline]] inline bool startsAhead(const ConsoleTubeStage::LawsAhead& kept, const Nodes<double>& x) {
    return kept.valid && kept.fused == Fused && sameNodes(x, kept.nodes);
}

template <bool Fused>
[[gnu::always_inline]] inline void keepAhead(ConsoleTubeStage::LawsAhead& kept, const Nodes<double>& nodes,
                                             const Currents<double>& currents) {
    kept.currents = currents;
    kept.nodes = nodes;
    kept.fused = Fused;
    kept.valid = true;
}

// The trapezoidal nodal equations of one substep, for the Newton frame; T is
// one stage's double or a pair's two lanes.
template <class T, bool Fused>
struct TriodeSubstep {
    const StageTerms<T>* terms = nullptr;
    // Vs = supplyOffset + supplySlope * Vp: the supply node is linear given Vp.
    T supplyOffset{};
    T supplySlope{};
    T coupling{};   // Cgp * h
    T cathodeCap{}; // Ck * h
    T gridSource{}; // Vj
    Nodes<T> constant{};
    // The currents and their slopes at the x of the last residual, which
    // writes them before any read: left uninitialized, so that no substep
    // clears them first.
    Currents<T> here;
    // The slopes of the last Jacobian.
    PlateSlopes<T> plateSlopes{};
    T gridSlope{};
    // The laws ahead of one stage, or of each lane of a pair in the fused
    // builds (null where none are kept); the nodes before the substep; the
    // laws evaluated so far; where the next substep is likely to start from
    // this one's extrapolation; and the longest node move of the last Newton
    // step.
    std::array<ConsoleTubeStage::LawsAhead*, 2> ahead{};
    Nodes<T> before{};
    int evaluations = 0;
    MaskOf<T> lookAhead{};
    T lastStep{};
    // The pair's stage constants in four lanes, the two stages twice.
    const StageTerms<WideLanes>* wideTerms = nullptr;
    // The longest unclamped step after which the solve ends on the tangent.
    T tangentStep{};
    // The same for the plate's step where the plate stands above
    // kPlateOutOfCorner after it.
    T plateTangentStep{};

    // The residuals at x with the device currents given.
    [[gnu::always_inline]] void residualWith(const Nodes<T>& x, T ip, T ig, Nodes<T>& r) const {
        const T vg = x[0];
        const T vp = x[1];
        const T vk = x[2];
        const T vs = mulAdd<Fused>(supplySlope, vp, supplyOffset);
        r[0] = mulAdd<Fused>(coupling, vp - vg, 0.5 * mulAdd<Fused>(vp - vs, terms->plateConductance, ip)) +
               constant[0];
        r[1] = mulAdd<Fused>(coupling, vg - vp, 0.5 * mulAdd<Fused>(kGridConductance, vg - gridSource, ig)) +
               constant[1];
        r[2] = mulAdd<Fused>(cathodeCap, vk, 0.5 * (mulAdd<Fused>(vk, terms->cathodeConductance, -ip) - ig)) +
               constant[2];
    }

    [[gnu::always_inline]] void residual(const Nodes<T>& x, Nodes<T>& r) {
        if (ahead[0] != nullptr) {
            if constexpr (std::is_same_v<T, double>) lawsLookingAhead(x);
            else if constexpr (Fused) lawsOfLanesLookingAhead(x);
        } else {
            here = currentsAt<Fused>(*terms, x);
        }
        residualWith(x, here.ip, here.ig, r);
    }

    // The laws at x: at a substep's start those kept ahead where x is their
    // nodes; else x's alone, or x's and the next substep's expected start's
    // side by side, keeping the latter. Each lane rounds as one stage's
    // evaluation does.
    [[gnu::always_inline]] void lawsLookingAhead(const Nodes<double>& x) {
        ConsoleTubeStage::LawsAhead& kept = *ahead[0];
        const bool first = evaluations++ == 0;
        if (first && startsAhead<Fused>(kept, x)) {
            here = kept.currents;
            return;
        }
        // A solve that ends at its start is rare, and one that has just taken
        // a long step mostly goes on, so their laws are evaluated alone.
        if (first || !lookAhead || !(lastStep < kLongStep)) {
            here = currentsAt<Fused>(*terms, x);
            return;
        }
        const Nodes<double> next{2.0 * x[0] - before[0], 2.0 * x[1] - before[1], 2.0 * x[2] - before[2]};
        const StageTerms<double>& one = *terms;
        const StageTerms<Lanes> both{one.tables,
                                     splat<Lanes>(one.kp),
                                     splat<Lanes>(one.inverseMu),
                                     splat<Lanes>(one.inverseKp),
                                     splat<Lanes>(one.inverseKg1),
                                     splat<Lanes>(one.exponent),
                                     splat<Lanes>(one.plateConductance),
                                     splat<Lanes>(one.cathodeConductance)};
        const Currents<Lanes> found =
            currentsAt<Fused>(both, Nodes<Lanes>{Lanes{x[0], next[0]}, Lanes{x[1], next[1]}, Lanes{x[2], next[2]}});
        here = laneOf(found, 0);
        keepAhead<Fused>(kept, next, laneOf(found, 1));
    }

    // The same for the two lanes of a pair, in four lanes: each lane's x and
    // its next substep's expected start side by side. A start takes the laws
    // kept ahead only where both lanes have them.
    [[gnu::always_inline]] void lawsOfLanesLookingAhead(const Nodes<Lanes>& x) {
        const bool first = evaluations++ == 0;
        if (first) {
            const std::array<Nodes<double>, 2> starts{{{x[0][0], x[1][0], x[2][0]}, {x[0][1], x[1][1], x[2][1]}}};
            if (startsAhead<Fused>(*ahead[0], starts[0]) && startsAhead<Fused>(*ahead[1], starts[1])) {
                here = joinedLanes(ahead[0]->currents, ahead[1]->currents);
            } else {
                here = currentsAt<Fused>(*terms, x);
            }
            return;
        }
        const LaneMask looking = lookAhead & (lastStep < kLongStep);
        if (!anyLane(looking)) {
            here = currentsAt<Fused>(*terms, x);
            return;
        }
        Nodes<Lanes> next{};
        Nodes<WideLanes> both{};
        for (int i = 0; i < 3; ++i) {
            next[i] = 2.0 * x[i] - before[i];
            both[i] = joined(x[i], next[i]);
        }
        const Currents<WideLanes> found = currentsAt<Fused>(*wideTerms, both);
        here = lowHalfOf(found);
        for (int n = 0; n < 2; ++n) {
            if (looking[n] != 0) keepAhead<Fused>(*ahead[n], {next[0][n], next[1][n], next[2][n]}, laneOf(found, 2 + n));
        }
    }

    // The Jacobian with the current slopes given.
    [[gnu::always_inline]] void jacobianWith(const PlateSlopes<T>& p, T g, Nodes<Nodes<T>>& j) const {
        j[0][0] = mulAdd<Fused>(0.5, p.dIpdVgk, -coupling);
        j[0][1] = mulAdd<Fused>(0.5, p.dIpdVpk,
                                mulAdd<Fused>(0.5 * (1.0 - supplySlope), terms->plateConductance, coupling));
        j[0][2] = -0.5 * (p.dIpdVgk + p.dIpdVpk);
        j[1][0] = mulAdd<Fused>(0.5, g, coupling + 0.5 * kGridConductance);
        j[1][1] = -coupling;
        j[1][2] = -0.5 * g;
        j[2][0] = -0.5 * (p.dIpdVgk + g);
        j[2][1] = -0.5 * p.dIpdVpk;
        j[2][2] = mulAdd<Fused>(0.5, p.dIpdVgk + p.dIpdVpk + g,
                                mulAdd<Fused>(0.5, terms->cathodeConductance, cathodeCap));
    }

    // The Jacobian at the x of the last residual; it keeps the slopes.
    [[gnu::always_inline]] void jacobian(Nodes<Nodes<T>>& j) {
        plateSlopes = here.plateSlopes;
        gridSlope = here.gridSlope;
        jacobianWith(plateSlopes, gridSlope, j);
    }

    // Unknowns (Vg, Vp, Vk): the plate law reads Vgk and Vpk, the grid law Vgk.
    [[gnu::always_inline]] bool newtonStep(const Nodes<T>& r, Nodes<T>& delta) {
        Nodes<Nodes<T>> j{};
        jacobian(j);
        const bool solved = solveCramer3(j, r, delta);
        if constexpr (std::is_same_v<T, double>) lastStep = largestMagnitude(delta);
        return solved;
    }

    // clampTo; in the fused builds as a maximum and a minimum instruction
    // instead of compares and branches: max(low, v) keeps v where the
    // comparison fails, as clampTo does for a value that is not a number, and
    // min(high, .) likewise.
    [[gnu::always_inline]] static double clamp(double v, double low, double high) {
        if constexpr (Fused) {
            double aboveLow;
            double clamped;
            asm("vmaxsd %1, %2, %0" : "=v"(aboveLow) : "v"(v), "v"(low));
            asm("vminsd %1, %2, %0" : "=v"(clamped) : "v"(aboveLow), "v"(high));
            return clamped;
        } else {
            return clampTo(v, low, high);
        }
    }

    // After a step too long for the frame's tangent end but within
    // tangentStep, the currents follow the tangent, whose residual the step
    // has solved to rounding; false after a longer one.
    [[gnu::always_inline]] bool quickResidual(const Nodes<T>& x, const Nodes<T>& delta, Nodes<T>& r) {
        if (!endsOnTangent(x, delta)) return false;
        followTangent(delta);
        residualWith(x, here.ip, here.ig, r);
        return true;
    }

    // Whether the step delta that led to x is short enough on every node to
    // end on the tangent (a bool for one stage, a mask for the lanes).
    [[gnu::always_inline]] auto endsOnTangent(const Nodes<T>& x, const Nodes<T>& delta) const {
        const T plateLimit = x[1] - x[2] >= kPlateOutOfCorner ? plateTangentStep : tangentStep;
        return (magnitudeOf(delta[0]) < tangentStep) & (magnitudeOf(delta[1]) < plateLimit) &
               (magnitudeOf(delta[2]) < tangentStep);
    }

    [[gnu::always_inline]] void followTangent(const Nodes<T>& delta) {
        const T dVgk = delta[0] - delta[2];
        const T dVpk = delta[1] - delta[2];
        here.ip -= mulAdd<Fused>(plateSlopes.dIpdVgk, dVgk, plateSlopes.dIpdVpk * dVpk);
        here.ig -= gridSlope * dVgk;
    }
};

// What a stage keeps of its last solution: nodes, currents and the slopes of
// its last Jacobian, one per lane.
template <class T>
struct Solution {
    Nodes<T> x;
    T ip;
    T ig;
    T ipSlopeByVpk;
    T ipSlopeByVgk;
    T igSlope;
};

// One Newton step from the stage's last solution, whose currents are stored
// and whose slopes are those of its last Jacobian: no law is evaluated. Where
// the input jumps, the grid follows it at once (the grid-plate capacitance is
// tiny) and the plate with it, so this start lands near the solution where
// the extrapolation of the node history would leave the clamped Newton steps
// too far to go. False where the stored Jacobian is singular.
template <bool Fused>
[[gnu::always_inline]] inline bool linearStart(const TriodeSubstep<double, Fused>& sub, const Solution<double>& last,
                                               Vector3& start) {
    Vector3 r{};
    sub.residualWith(last.x, last.ip, last.ig, r);
    Matrix3 j{};
    sub.jacobianWith({last.ipSlopeByVpk, last.ipSlopeByVgk}, last.igSlope, j);
    Vector3 delta{};
    if (!solveLinear3(j, r, delta)) return false;
    start = {last.x[0] - delta[0], last.x[1] - delta[1], last.x[2] - delta[2]};
    if (start[0] > start[2] + kGridAboveCathode) start[0] = start[2] + kGridAboveCathode;
    return true;
}

// The same for the lanes in use, each lane as it would start alone.
template <bool Fused>
[[gnu::always_inline]] inline void linearStartInLanes(const TriodeSubstep<Lanes, Fused>& sub,
                                                      const Solution<Lanes>& last, LaneMask use, Nodes<Lanes>& start) {
    Nodes<Lanes> r{};
    sub.residualWith(last.x, last.ip, last.ig, r);
    Nodes<Nodes<Lanes>> j{};
    sub.jacobianWith({last.ipSlopeByVpk, last.ipSlopeByVgk}, last.igSlope, j);
    Nodes<Lanes> delta{};
    const Lanes det = cramerInLanes(j, r, delta);
    const LaneMask take = use & solvedInLanes(det, delta);
    Nodes<Lanes> linear{last.x[0] - delta[0], last.x[1] - delta[1], last.x[2] - delta[2]};
    const Lanes gridCap = linear[2] + kGridAboveCathode;
    linear[0] = linear[0] > gridCap ? gridCap : linear[0];
    for (int i = 0; i < 3; ++i) start[i] = take ? linear[i] : start[i];
}

// solveNewton3 for the two lanes of a pair in one vector: every phase runs on
// both lanes, and a lane that has finished keeps its nodes, currents and
// slopes, so that each lane follows exactly the steps it would take alone.
struct LaneOutcomes {
    std::array<NewtonOutcome, 2> outcomes;
    Lanes ip;
    Lanes ig;
    PlateSlopes<Lanes> plateSlopes;
    Lanes gridSlope;
};

template <bool Fused>
[[gnu::always_inline]] inline LaneOutcomes solveNewtonInLanes(TriodeSubstep<Lanes, Fused>& circuit, Nodes<Lanes>& x) {
    constexpr int kMaxSteps = 4;
    constexpr double kResidualTolerance = 2e-9;
    const Lanes tolerance = splat<Lanes>(kResidualTolerance);
    // A solve that takes no step keeps the stored slopes.
    LaneOutcomes result{{}, {}, {}, circuit.plateSlopes, circuit.gridSlope};
    const auto finish = [&result, &circuit](LaneMask lanes, int32_t steps, LaneMask converged) {
        result.ip = lanes ? circuit.here.ip : result.ip;
        result.ig = lanes ? circuit.here.ig : result.ig;
        for (int lane = 0; lane < 2; ++lane) {
            if (lanes[lane] != 0) result.outcomes[lane] = {steps, converged[lane] != 0};
        }
    };
    for (int i = 0; i < 3; ++i) x[i] = clampLanes(x[i], kTriodeLimits[i].guessLow, kTriodeLimits[i].guessHigh);
    LaneMask iterating{-1, -1};
    const LaneMask all{-1, -1};
    Nodes<Lanes> r{};
    for (int step = 0; step < kMaxSteps; ++step) {
        circuit.residual(x, r);
        const LaneMask small = largestMagnitudeOf(r) < tolerance;
        finish(iterating & small, step, all);
        iterating &= ~small;
        if (!anyLane(iterating)) return result;
        Nodes<Nodes<Lanes>> j{};
        circuit.jacobian(j);
        result.plateSlopes.dIpdVpk = iterating ? circuit.plateSlopes.dIpdVpk : result.plateSlopes.dIpdVpk;
        result.plateSlopes.dIpdVgk = iterating ? circuit.plateSlopes.dIpdVgk : result.plateSlopes.dIpdVgk;
        result.gridSlope = iterating ? circuit.gridSlope : result.gridSlope;
        Nodes<Lanes> delta{};
        const Lanes det = cramerInLanes(j, r, delta);
        // residual() has already kept the currents of this x, so a singular
        // Jacobian ends the iteration with them.
        const LaneMask singular = ~(magnitudeOf(det) > splat<Lanes>(kSingularJacobian));
        finish(iterating & singular, step, LaneMask{0, 0});
        iterating &= ~singular;
        LaneMask unclamped = iterating;
        for (int i = 0; i < 3; ++i) {
            const Lanes limitedStep = clampLanes(delta[i], -kTriodeLimits[i].stepLimit, kTriodeLimits[i].stepLimit);
            const Lanes moved = x[i] - limitedStep;
            const Lanes clamped = clampLanes(moved, kTriodeLimits[i].low, kTriodeLimits[i].high);
            x[i] = iterating ? clamped : x[i];
            unclamped &= clamped == moved;
        }
        circuit.lastStep = largestMagnitudeOf(delta);
        const LaneMask tangent = unclamped & circuit.endsOnTangent(x, delta);
        if (anyLane(tangent)) {
            circuit.followTangent(delta);
            finish(tangent, step + 1, all);
            iterating &= ~tangent;
        }
        if (!anyLane(iterating)) return result;
    }
    // The currents of the final iterate; the residual only tells a test
    // whether the budget sufficed.
    circuit.residual(x, r);
    finish(iterating, kMaxSteps, largestMagnitudeOf(r) < tolerance);
    return result;
}

// The per-sample values of one stage or of both lanes: clamped input,
// substeps and the substep's capacitor terms.
template <class T>
struct SampleTermsOf {
    T vin;
    // The substeps as a number, and as a count per lane.
    T steps;
    std::array<int, 2> substeps;
    T reservoir;
    T inverseD;
    T coupling;
    T cathodeCap;
    T inputStep;
};
using SampleTerms = SampleTermsOf<double>;

// clampInputVoltage, in the lanes too.
[[gnu::always_inline]] inline double clampedInput(double x) { return clampInputVoltage(x, kInputLimit); }
[[gnu::always_inline]] inline Lanes clampedInput(Lanes x) {
    const Lanes below = x > kInputLimit ? splat<Lanes>(kInputLimit) : x;
    return x >= -kInputLimit ? below : splat<Lanes>(-kInputLimit);
}

// The capacitor terms of a sample that takes one substep and of one that
// takes two, for one stage or for the lanes: they hold while the rate and
// the components do, and a sample picks its set by its substep count, so
// that no division waits on the count.
template <class T>
struct CapacitorTermsOf {
    T reservoir;
    T inverseD;
    T coupling;
    T cathodeCap;
};

template <class T>
using CapacitorTermPairOf = std::array<CapacitorTermsOf<T>, 2>;

template <class T, class Stages>
[[gnu::always_inline]] inline CapacitorTermPairOf<T> capacitorTermsOf(const Stages& stages) {
    const auto stage = [&stages](auto field) { return laneValues<T>(stages, field); };
    const T plateConductance = stage([](const ConsoleTubeStage& s) { return s.plateConductance; });
    const T supplyConductance = stage([](const ConsoleTubeStage& s) { return s.supplyConductance; });
    CapacitorTermPairOf<T> c{};
    for (int substeps = 1; substeps <= 2; ++substeps) {
        const T h = splat<T>(static_cast<double>(substeps)) * stage([](const ConsoleTubeStage& s) { return s.sampleRate; });
        CapacitorTermsOf<T>& terms = c[substeps - 1];
        terms.reservoir = stage([](const ConsoleTubeStage& s) { return s.reservoirCapacitor; }) * h;
        terms.inverseD = 1.0 / (terms.reservoir + 0.5 * plateConductance + 0.5 * supplyConductance);
        terms.coupling = stage([](const ConsoleTubeStage& s) { return s.gridPlateCapacitor; }) * h;
        terms.cathodeCap = stage([](const ConsoleTubeStage& s) { return s.cathodeCapacitor; }) * h;
    }
    return c;
}

[[gnu::always_inline]] inline CapacitorTermPairOf<double> capacitorTermsOf(const ConsoleTubeStage& s) {
    return capacitorTermsOf<double>(std::array<const ConsoleTubeStage*, 1>{&s});
}

// The input's move over one substep of the sample: the move itself for one
// substep and its half for two, each exact, so the division by the count to
// the bit.
template <class T>
[[gnu::always_inline]] inline T inputStepOf(MaskOf<T> two, T move) {
    return two ? 0.5 * move : move;
}

template <class T, class Stages>
[[gnu::always_inline]] inline SampleTermsOf<T> sampleTermsOf(const Stages& stages, const CapacitorTermPairOf<T>& c,
                                                             T input) {
    const auto stage = [&stages](auto field) { return laneValues<T>(stages, field); };
    const T vg = stage([](const ConsoleTubeStage& s) { return s.vg; });
    const T vk = stage([](const ConsoleTubeStage& s) { return s.vk; });
    SampleTermsOf<T> t{};
    t.vin = clampedInput(input);
    const T gridMargin = vg - vk > t.vin - vk ? vg - vk : t.vin - vk;
    const MaskOf<T> two = gridMargin > kSubstepThreshold;
    t.steps = two ? splat<T>(2.0) : splat<T>(1.0);
    if constexpr (std::is_same_v<T, Lanes>) t.substeps = {static_cast<int>(t.steps[0]), static_cast<int>(t.steps[1])};
    else t.substeps = {static_cast<int>(t.steps), 0};
    t.reservoir = two ? c[1].reservoir : c[0].reservoir;
    t.inverseD = two ? c[1].inverseD : c[0].inverseD;
    t.coupling = two ? c[1].coupling : c[0].coupling;
    t.cathodeCap = two ? c[1].cathodeCap : c[0].cathodeCap;
    t.inputStep = inputStepOf<T>(two, t.vin - stage([](const ConsoleTubeStage& s) { return s.previousInputSample; }));
    return t;
}

[[gnu::always_inline]] inline SampleTerms sampleTermsOf(const ConsoleTubeStage& s, const CapacitorTermPairOf<double>& c,
                                                        double input) {
    return sampleTermsOf<double>(std::array<const ConsoleTubeStage*, 1>{&s}, c, input);
}

// One lane's values of the lanes' sample terms.
[[gnu::always_inline]] inline SampleTerms laneOf(const SampleTermsOf<Lanes>& t, int n) {
    return {t.vin[n], t.steps[n], {t.substeps[n], 0}, t.reservoir[n], t.inverseD[n], t.coupling[n], t.cathodeCap[n],
            t.inputStep[n]};
}

// One substep's equations of one stage or of both lanes, the Newton start,
// and whether the source moves far enough within it for the linear start.
template <class T>
struct SubstepTermsOf {
    T supplyOffset;
    T supplySlope;
    T gridSource;
    Nodes<T> constant;
    Nodes<T> guess;
    MaskOf<T> largeSourceStep;
};

template <class T, class Stages>
[[gnu::always_inline]] inline SubstepTermsOf<T> substepTermsOf(const Stages& stages, const SampleTermsOf<T>& t,
                                                               T step) {
    const auto stage = [&stages](auto field) { return laneValues<T>(stages, field); };
    const T vs = stage([](const ConsoleTubeStage& s) { return s.vs; });
    const T vg = stage([](const ConsoleTubeStage& s) { return s.vg; });
    const T vp = stage([](const ConsoleTubeStage& s) { return s.vp; });
    const T vk = stage([](const ConsoleTubeStage& s) { return s.vk; });
    const T ip = stage([](const ConsoleTubeStage& s) { return s.ip; });
    const T ig = stage([](const ConsoleTubeStage& s) { return s.ig; });
    const T supplyVoltage = stage([](const ConsoleTubeStage& s) { return s.supplyVoltage; });
    const T plateConductance = stage([](const ConsoleTubeStage& s) { return s.plateConductance; });
    const T supplyConductance = stage([](const ConsoleTubeStage& s) { return s.supplyConductance; });
    const T vin0 = stage([](const ConsoleTubeStage& s) { return s.previousInputSample; });
    const T sourceBefore = vin0 + (step - 1.0) * t.inputStep;
    const T sourceNow = t.steps == step ? t.vin : vin0 + step * t.inputStep;
    SubstepTermsOf<T> u{};
    u.supplySlope = 0.5 * plateConductance * t.inverseD;
    u.gridSource = sourceNow;
    u.supplyOffset = (0.5 * supplyVoltage * supplyConductance -
                      0.5 * ((vs - vp) * plateConductance + (vs - supplyVoltage) * supplyConductance) +
                      t.reservoir * vs) *
                     t.inverseD;
    u.constant = {
        -t.coupling * (vp - vg) + 0.5 * ((vp - vs) * plateConductance + ip),
        -t.coupling * (vg - vp) + 0.5 * ((vg - sourceBefore) * kGridConductance + ig),
        -t.cathodeCap * vk + 0.5 * (vk * stage([](const ConsoleTubeStage& s) { return s.cathodeConductance; }) - ip - ig),
    };
    u.guess = {2.0 * vg - stage([](const ConsoleTubeStage& s) { return s.previousVg; }),
               2.0 * vp - stage([](const ConsoleTubeStage& s) { return s.previousVp; }),
               2.0 * vk - stage([](const ConsoleTubeStage& s) { return s.previousVk; })};
    u.largeSourceStep = magnitudeOf(sourceNow - sourceBefore) > kLargeSourceStep;
    return u;
}

[[gnu::always_inline]] inline Solution<double> lastSolutionOf(const ConsoleTubeStage& s) {
    return {{s.vg, s.vp, s.vk}, s.ip, s.ig, s.ipSlopeByVpk, s.ipSlopeByVgk, s.igSlope};
}

// The state a substep leaves in its stage, from lane n of the solution; the
// supply node is given, clamped.
template <class T>
[[gnu::always_inline]] inline void keepSolution(ConsoleTubeStage& s, const Solution<T>& solved, const T& supply, int n) {
    const auto lane = [n](const T& v) {
        if constexpr (std::is_same_v<T, Lanes>) return v[n];
        else return v;
    };
    s.previousVg = s.vg;
    s.previousVp = s.vp;
    s.previousVk = s.vk;
    s.vg = lane(solved.x[0]);
    s.vp = lane(solved.x[1]);
    s.vk = lane(solved.x[2]);
    s.ip = lane(solved.ip);
    s.ig = lane(solved.ig);
    s.ipSlopeByVpk = lane(solved.ipSlopeByVpk);
    s.ipSlopeByVgk = lane(solved.ipSlopeByVgk);
    s.igSlope = lane(solved.igSlope);
    s.vs = lane(supply);
}

// The supply node after a substep: linear in the new plate voltage, clamped.
[[gnu::always_inline]] inline double supplyAfter(double supplyOffset, double supplySlope, double vp) {
    return clampTo(supplyOffset + supplySlope * vp, kSupplyLow, kSupplyHigh);
}
[[gnu::always_inline]] inline Lanes supplyAfter(Lanes supplyOffset, Lanes supplySlope, Lanes vp) {
    return clampLanes(supplyOffset + supplySlope * vp, kSupplyLow, kSupplyHigh);
}

// A substep's equations from its sample's and its own terms, for one stage
// or for the lanes of a pair.
template <bool Fused, class T>
[[gnu::always_inline]] inline TriodeSubstep<T, Fused> substepOf(const StageTerms<T>& terms, const SampleTermsOf<T>& t,
                                                              const SubstepTermsOf<T>& u) {
    TriodeSubstep<T, Fused> sub;
    sub.terms = &terms;
    sub.supplySlope = u.supplySlope;
    sub.coupling = t.coupling;
    sub.cathodeCap = t.cathodeCap;
    sub.gridSource = u.gridSource;
    sub.supplyOffset = u.supplyOffset;
    sub.constant = u.constant;
    return sub;
}

// One substep of one stage.
template <bool Fused>
[[gnu::always_inline]] inline void solveSubstep(ConsoleTubeStage& s, const StageTerms<double>& terms,
                                                const SampleTerms& t, int step) {
    const SubstepTermsOf<double> u =
        substepTermsOf<double>(std::array<const ConsoleTubeStage*, 1>{&s}, t, static_cast<double>(step));
    TriodeSubstep<double, Fused> sub = substepOf<Fused>(terms, t, u);
    sub.plateSlopes = {s.ipSlopeByVpk, s.ipSlopeByVgk};
    sub.gridSlope = s.igSlope;
    sub.ahead = {&s.ahead, nullptr};
    sub.before = {s.vg, s.vp, s.vk};
    // A source that jumps now mostly jumps again, and the next two substeps
    // then start from the linear step instead of the extrapolation.
    const bool fromLinear = u.largeSourceStep || s.sourceJumped || s.sourceJumpedBefore;
    sub.lookAhead = !fromLinear;
    sub.tangentStep = fromLinear ? kJumpTangentStep : kTangentStepLimit;
    sub.plateTangentStep = fromLinear ? kJumpPlateTangentStep : kTangentStepLimit;
    Vector3 x = u.guess;
    if (fromLinear) {
        Vector3 linear{};
        if (linearStart<Fused>(sub, lastSolutionOf(s), linear)) x = linear;
    }
    s.sourceJumpedBefore = s.sourceJumped;
    s.sourceJumped = u.largeSourceStep;
    const NewtonOutcome outcome = solveNewton3(sub, x, kTriodeLimits);
    recordNewton(s.statistics, outcome);
    keepSolution<double>(
        s, {x, sub.here.ip, sub.here.ig, sub.plateSlopes.dIpdVpk, sub.plateSlopes.dIpdVgk, sub.gridSlope},
        supplyAfter(u.supplyOffset, u.supplySlope, x[1]), 0);
}

// A substep of each stage of a pair, in the lanes of one vector: the lanes
// may be at different samples and substeps, each lane's sample terms and
// substep its own.
template <bool Fused>
[[gnu::always_inline]] inline void solveSubstepInLanes(const std::array<ConsoleTubeStage*, 2>& stages,
                                                       const StageTerms<Lanes>& terms,
                                                       const StageTerms<WideLanes>& wideTerms,
                                                       const SampleTermsOf<Lanes>& t, Lanes step) {
    const SubstepTermsOf<Lanes> u = substepTermsOf<Lanes>(stages, t, step);
    TriodeSubstep<Lanes, Fused> sub = substepOf<Fused>(terms, t, u);
    const auto stored = [&](auto field) { return Lanes{field(*stages[0]), field(*stages[1])}; };
    sub.plateSlopes = {stored([](const ConsoleTubeStage& s) { return s.ipSlopeByVpk; }),
                       stored([](const ConsoleTubeStage& s) { return s.ipSlopeByVgk; })};
    sub.gridSlope = stored([](const ConsoleTubeStage& s) { return s.igSlope; });
    const auto jumped = [&stages](int n) {
        return stages[n]->sourceJumped || stages[n]->sourceJumpedBefore ? int64_t{-1} : int64_t{0};
    };
    const LaneMask fromLinear = u.largeSourceStep | LaneMask{jumped(0), jumped(1)};
    sub.tangentStep = fromLinear ? splat<Lanes>(kJumpTangentStep) : splat<Lanes>(kTangentStepLimit);
    sub.plateTangentStep = fromLinear ? splat<Lanes>(kJumpPlateTangentStep) : splat<Lanes>(kTangentStepLimit);
    if constexpr (Fused) {
        sub.ahead = {&stages[0]->ahead, &stages[1]->ahead};
        sub.wideTerms = &wideTerms;
        sub.lookAhead = ~fromLinear;
        sub.before = {stored([](const ConsoleTubeStage& s) { return s.vg; }),
                      stored([](const ConsoleTubeStage& s) { return s.vp; }),
                      stored([](const ConsoleTubeStage& s) { return s.vk; })};
    }
    Nodes<Lanes> x = u.guess;
    if (anyLane(fromLinear)) {
        const Solution<Lanes> last{{stored([](const ConsoleTubeStage& s) { return s.vg; }),
                                    stored([](const ConsoleTubeStage& s) { return s.vp; }),
                                    stored([](const ConsoleTubeStage& s) { return s.vk; })},
                                   stored([](const ConsoleTubeStage& s) { return s.ip; }),
                                   stored([](const ConsoleTubeStage& s) { return s.ig; }),
                                   sub.plateSlopes.dIpdVpk,
                                   sub.plateSlopes.dIpdVgk,
                                   sub.gridSlope};
        linearStartInLanes<Fused>(sub, last, fromLinear, x);
    }
    const LaneOutcomes solved = solveNewtonInLanes<Fused>(sub, x);
    const Solution<Lanes> kept{x, solved.ip, solved.ig, solved.plateSlopes.dIpdVpk, solved.plateSlopes.dIpdVgk,
                               solved.gridSlope};
    const Lanes supply = supplyAfter(u.supplyOffset, u.supplySlope, x[1]);
    for (int n = 0; n < 2; ++n) {
        recordNewton(stages[n]->statistics, solved.outcomes[n]);
        stages[n]->sourceJumpedBefore = stages[n]->sourceJumped;
        stages[n]->sourceJumped = u.largeSourceStep[n] != 0;
        keepSolution<Lanes>(*stages[n], kept, supply, n);
    }
}

// The output high-pass after the substeps.
[[gnu::always_inline]] inline double finishSample(ConsoleTubeStage& s, double vin) {
    s.previousInputSample = vin;
    const double y = s.outputHighPassAlpha * (s.highPassPreviousOutput + s.vp - s.highPassPreviousInput);
    s.highPassPreviousOutput = y;
    s.highPassPreviousInput = s.vp;
    return -y * kOutputScale;
}

template <bool Fused>
[[gnu::always_inline]] inline double processStage(ConsoleTubeStage& stage, double x) {
    const StageTerms<double> terms = termsOf(stage);
    const SampleTerms t = sampleTermsOf(stage, capacitorTermsOf(stage), x);
    for (int step = 1; step <= t.substeps[0]; ++step) solveSubstep<Fused>(stage, terms, t, step);
    return finishSample(stage, t.vin);
}

template <bool Fused>
[[gnu::always_inline]] inline void processStagePair(ConsoleTubeStage& a, ConsoleTubeStage& b, double xa, double xb,
                                                    double& ya, double& yb) {
    const std::array<ConsoleTubeStage*, 2> stages{&a, &b};
    const StageTerms<Lanes> terms = termsOf<Lanes>(stages);
    // Each lane finds its next substep's laws ahead in four lanes, where the
    // build has them.
    StageTerms<WideLanes> wideTerms{};
    if constexpr (Fused) wideTerms = widened(terms);
    const SampleTermsOf<Lanes> t = sampleTermsOf<Lanes>(stages, capacitorTermsOf<Lanes>(stages), Lanes{xa, xb});
    // Both lanes step together while both have a substep to take; a lane
    // with a second substep the other lacks takes it alone.
    const int together = t.substeps[0] < t.substeps[1] ? t.substeps[0] : t.substeps[1];
    for (int step = 1; step <= together; ++step) {
        solveSubstepInLanes<Fused>(stages, terms, wideTerms, t, splat<Lanes>(static_cast<double>(step)));
    }
    for (int n = 0; n < 2; ++n) {
        if (t.substeps[n] <= together) continue;
        const StageTerms<double> alone = termsOf(*stages[n]);
        const SampleTerms laneTerms = laneOf(t, n);
        for (int step = together + 1; step <= t.substeps[n]; ++step) {
            solveSubstep<Fused>(*stages[n], alone, laneTerms, step);
        }
    }
    ya = finishSample(a, t.vin[0]);
    yb = finishSample(b, t.vin[1]);
}

// The sample terms of the lanes in m from next, of the others from t.
[[gnu::always_inline]] inline SampleTermsOf<Lanes> selectedTerms(LaneMask m, const SampleTermsOf<Lanes>& next,
                                                                 const SampleTermsOf<Lanes>& t) {
    return {m ? next.vin : t.vin,
            m ? next.steps : t.steps,
            {m[0] != 0 ? next.substeps[0] : t.substeps[0], m[1] != 0 ? next.substeps[1] : t.substeps[1]},
            m ? next.reservoir : t.reservoir,
            m ? next.inverseD : t.inverseD,
            m ? next.coupling : t.coupling,
            m ? next.cathodeCap : t.cathodeCap,
            m ? next.inputStep : t.inputStep};
}

// A run of samples of two stages in the lanes of one vector, each lane the
// same to the bit as its stage's process over its own inputs. Under hot
// input a sample takes one or two substeps, and the two channels' counts
// differ from sample to sample: a pair that takes one sample of each at a
// time has the lane with one substep wait while the other takes its second.
// Here each lane moves on to its stage's next sample as soon as its own
// substeps end, so that every round of the pair takes both lanes a substep
// further.
template <bool Fused>
[[gnu::always_inline]] inline void processStagePairRun(const std::array<ConsoleTubeStage*, 2>& stages,
                                                       const std::array<const double*, 2>& inputs,
                                                       const std::array<double*, 2>& outputs, std::size_t count) {
    if (count == 0) return;
    const StageTerms<Lanes> terms = termsOf<Lanes>(stages);
    StageTerms<WideLanes> wideTerms{};
    if constexpr (Fused) wideTerms = widened(terms);
    // The sample each lane is at, and its substep within that sample.
    std::array<std::size_t, 2> index{0, 0};
    Lanes step{1.0, 1.0};
    const CapacitorTermPairOf<Lanes> capacitors = capacitorTermsOf<Lanes>(stages);
    SampleTermsOf<Lanes> t = sampleTermsOf<Lanes>(stages, capacitors, Lanes{inputs[0][0], inputs[1][0]});
    bool runEnds = false;
    while (!runEnds) {
        solveSubstepInLanes<Fused>(stages, terms, wideTerms, t, step);
        const LaneMask ends = step == t.steps;
        step = ends ? Lanes{1.0, 1.0} : step + 1.0;
        for (int n = 0; n < 2; ++n) {
            if (ends[n] == 0) continue;
            outputs[n][index[n]] = finishSample(*stages[n], t.vin[n]);
            if (++index[n] == count) runEnds = true;
        }
        if (!runEnds && anyLane(ends)) {
            const Lanes x{inputs[0][index[0]], inputs[1][index[1]]};
            const SampleTermsOf<Lanes> next = sampleTermsOf<Lanes>(stages, capacitors, x);
            t = selectedTerms(ends, next, t);
        }
    }
    // Once one stage's run is done, the other's last substeps are solved
    // alone: a round of the pair costs more than one stage's substep.
    for (int n = 0; n < 2; ++n) {
        ConsoleTubeStage& s = *stages[n];
        if (index[n] == count) continue;
        if (step[n] > 1.0) {
            const StageTerms<double> alone = termsOf(s);
            const SampleTerms laneTerms = laneOf(t, n);
            for (int k = static_cast<int>(step[n]); k <= laneTerms.substeps[0]; ++k)
                solveSubstep<Fused>(s, alone, laneTerms, k);
            outputs[n][index[n]++] = finishSample(s, laneTerms.vin);
        }
        for (; index[n] < count; ++index[n]) outputs[n][index[n]] = processStage<Fused>(s, inputs[n][index[n]]);
    }
}

// The fused build, and the same again for CPUs with AVX-512: the same
// operations to the bit, but with 32 vector registers the solve's many live
// values mostly stay out of the stack. Vectors stay at 128 bits.
#define KESTRIVAUNE_AVX512 __attribute__((target("avx512f,avx512vl,avx2,fma,prefer-vector-width=128")))

KESTRIVAUNE_FMA double processStageWithFma(ConsoleTubeStage& stage, double x) { return processStage<true>(stage, x); }
KESTRIVAUNE_AVX512 double processStageWithAvx512(ConsoleTubeStage& stage, double x) {
    return processStage<true>(stage, x);
}
KESTRIVAUNE_FMA void processStagePairWithFma(ConsoleTubeStage& a, ConsoleTubeStage& b, double xa, double xb,
                                             double& ya, double& yb) {
    processStagePair<true>(a, b, xa, xb, ya, yb);
}
KESTRIVAUNE_AVX512 void processStagePairWithAvx512(ConsoleTubeStage& a, ConsoleTubeStage& b, double xa, double xb,
                                                   double& ya, double& yb) {
    processStagePair<true>(a, b, xa, xb, ya, yb);
}
KESTRIVAUNE_FMA void processStagePairRunWithFma(const std::array<ConsoleTubeStage*, 2>& stages,
                                                const std::array<const double*, 2>& inputs,
                                                const std::array<double*, 2>& outputs, std::size_t count) {
    processStagePairRun<true>(stages, inputs, outputs, count);
}
KESTRIVAUNE_AVX512 void processStagePairRunWithAvx512(const std::array<ConsoleTubeStage*, 2>& stages,
                                                      const std::array<const double*, 2>& inputs,
                                                      const std::array<double*, 2>& outputs, std::size_t count) {
    processStagePairRun<true>(stages, inputs, outputs, count);
}

} // namespace

void ConsoleTubeStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
    outputHighPassAlpha = kOutputHighPassSeconds / (kOutputHighPassSeconds + dt);
    ahead.valid = false;
    plateConductance = 1.0 / plateLoad;
    supplyConductance = 1.0 / supplyResistor;
    cathodeConductance = 1.0 / cathodeResistor;
}

ConsoleTubeStage::PlateLaw ConsoleTubeStage::triodePlateCurrent(double vpk, double vgk) const {
    return plateLawOf<false>(termsOf(*this), vpk, vgk);
}

ConsoleTubeStage::PlateSlopes ConsoleTubeStage::triodePlateSlopes(const PlateLaw& law) const {
    return plateSlopesOf<false>(termsOf(*this), law);
}

ConsoleTubeStage::GridLaw ConsoleTubeStage::gridCurrent(double vgk) { return {gridLawOf<false>(vgk)}; }

double ConsoleTubeStage::GridLaw::slope() const { return gridSlopeOf<double>(*this); }

void ConsoleTubeStage::solveOperatingPoint() {
    constexpr int kIterations = 120;
    constexpr double kDamping = 0.25;
    double supply = kStartSupply;
    double plate = kStartPlate;
    double cathode = kStartCathode;
    double grid = 0.0;
    for (int n = 0; n < kIterations; ++n) {
        const double current = triodePlateCurrent(plate - cathode, grid - cathode).ip;
        // w = 2 s^1.5, so that the grid current is 0.0006 w.
        const GridLaw gridLaw = gridCurrent(grid - cathode);
        const double w = 2.0 * (0.5 * (gridLaw.termZ + gridLaw.termRoot)) * gridLaw.root;
        const double nextGrid = grid + kDamping * (-kGridResistor * kGridScale * w - grid);
        const double nextSupply = supply + kDamping * (supplyVoltage - supplyResistor * current - supply);
        const double nextPlate = plate + kDamping * (nextSupply - plateLoad * current - plate);
        const double nextCathode = cathode + kDamping * (cathodeResistor * (current + kGridScale * w) - cathode);
        grid = nextGrid;
        supply = nextSupply;
        plate = nextPlate;
        cathode = nextCathode;
    }
    ahead.valid = false;
    sourceJumped = false;
    sourceJumpedBefore = false;
    vs = supply;
    vp = previousVp = plate;
    vk = previousVk = cathode;
    vg = previousVg = grid;
    previousInputSample = 0.0;
    highPassPreviousOutput = 0.0;
    highPassPreviousInput = plate;
    const PlateLaw plateAtRest = triodePlateCurrent(plate - cathode, grid - cathode);
    const GridLaw gridAtRest = gridCurrent(grid - cathode);
    ip = plateAtRest.ip;
    ig = gridAtRest.ig;
    const PlateSlopes slopes = triodePlateSlopes(plateAtRest);
    ipSlopeByVpk = slopes.dIpdVpk;
    ipSlopeByVgk = slopes.dIpdVgk;
    igSlope = gridAtRest.slope();
}

double ConsoleTubeStage::process(double x) {
    switch (build) {
    case CircuitBuild::Avx512:
        return processStageWithAvx512(*this, x);
    case CircuitBuild::Fma:
        return processStageWithFma(*this, x);
    case CircuitBuild::Portable:
        break;
    }
    return processStage<false>(*this, x);
}

void ConsoleTubeStage::processPair(ConsoleTubeStage& a, ConsoleTubeStage& b, double xa, double xb, double& ya,
                                   double& yb) {
    switch (a.build < b.build ? a.build : b.build) {
    case CircuitBuild::Avx512:
        processStagePairWithAvx512(a, b, xa, xb, ya, yb);
        return;
    case CircuitBuild::Fma:
        processStagePairWithFma(a, b, xa, xb, ya, yb);
        return;
    case CircuitBuild::Portable:
        break;
    }
    processStagePair<false>(a, b, xa, xb, ya, yb);
}

void ConsoleTubeStage::processPairRun(ConsoleTubeStage& a, ConsoleTubeStage& b, const double* xa, const double* xb,
                                      double* ya, double* yb, std::size_t count) {
    const std::array<ConsoleTubeStage*, 2> stages{&a, &b};
    switch (a.build < b.build ? a.build : b.build) {
    case CircuitBuild::Avx512:
        processStagePairRunWithAvx512(stages, {xa, xb}, {ya, yb}, count);
        return;
    case CircuitBuild::Fma:
        processStagePairRunWithFma(stages, {xa, xb}, {ya, yb}, count);
        return;
    case CircuitBuild::Portable:
        break;
    }
    processStagePairRun<false>(stages, {xa, xb}, {ya, yb}, count);
}

} // namespace tarvinole::dsp
