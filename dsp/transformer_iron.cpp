// The four-lane helpers are always inlined into the builds with AVX2, so
// the ABI of passing a 32-byte vector to a call never applies to them.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "dsp/transformer_iron.h"

#include "dsp/circuit_math.h"
#include "dsp/double_lanes.h"
#include "dsp/fast_math.h"
#include "dsp/fma_dispatch.h"
#include "dsp/iron_law_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
// A fourth-order step takes its slopes through estimates (see stepCores),
// continuing its first from the last fourth-order step's closing numerator
// (see NumeratorExpansion), where both steps are at most this large (A/m);
// beyond, the slope moves too far between them.
constexpr double kLargestContinuedStep = 64.0;
// Steps up to this size (A/m) take their third slope from the second's
// numerator (see thirdSlopeOf); larger ones, near the knee of a driven core,
// move the numerator too far between the two.
constexpr double kLargestContinuedThirdStep = 32.0;
// The rounding mode of a vector rounding to the whole part, toward zero and
// raising no inexact flag.
constexpr int kRoundTowardZero = 0x0b;

// The two cores of a pair run in the lanes of one vector (see Lanes). One
// core runs the same vector code with its values in both lanes: the compiler
// fuses multiplies and adds by the shape of the code around them, so only
// the same code makes each core of a pair give, to the bit, what it gives
// alone in every build.

// The fused builds evaluate a pair's midpoint and end slopes of a step
// through estimates side by side in four lanes (see WideLanes): the pair's
// two lanes at the midpoint, then at the end (a single core takes its two in
// the two lanes). Each lane takes the operations of the two-lane code, so
// that its slopes are the same to the bit.
template <class T>
using MaskOf = std::conditional_t<std::is_same_v<T, Lanes>, LaneMask,
                                  std::conditional_t<std::is_same_v<T, WideLanes>, WideMask, bool>>;

// The lanes' signs, which a comparison sets, in one instruction.
[[gnu::always_inline]] inline int signsOf(LaneMask m) { return __builtin_ia32_movmskpd(reinterpret_cast<Lanes>(m)); }
[[gnu::always_inline]] inline bool anyOf(LaneMask m) { return signsOf(m) != 0; }
[[gnu::always_inline]] inline bool allOf(LaneMask m) { return signsOf(m) == 3; }
// The builtin needs the fused builds' target, which this helper has only
// once inlined into them. clang takes a 32-byte asm operand only in a
// function built for AVX, so there the signs are read lane by lane, which it
// folds into the one instruction once inlined.
[[gnu::always_inline]] inline int signsOf(WideMask m) {
#if defined(__clang__)
    return static_cast<int>(m[0] < 0) | static_cast<int>(m[1] < 0) << 1 | static_cast<int>(m[2] < 0) << 2 |
           static_cast<int>(m[3] < 0) << 3;
#else
    int signs;
    asm("vmovmskpd %1, %0" : "=r"(signs) : "x"(m));
    return signs;
#endif
}
[[gnu::always_inline]] inline bool anyOf(WideMask m) { return signsOf(m) != 0; }
[[gnu::always_inline]] inline bool allOf(WideMask m) { return signsOf(m) == 15; }
[[gnu::always_inline]] inline double select(bool m, double a, double b) { return m ? a : b; }
[[gnu::always_inline]] inline Lanes select(LaneMask m, Lanes a, Lanes b) { return m ? a : b; }
[[gnu::always_inline]] inline WideLanes select(WideMask m, WideLanes a, WideLanes b) { return m ? a : b; }

[[gnu::always_inline]] inline WideLanes joined(Lanes low, Lanes high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
using dsp::magnitudeOf;
[[gnu::always_inline]] inline WideLanes magnitudeOf(WideLanes v) {
    return reinterpret_cast<WideLanes>(reinterpret_cast<WideMask>(v) & INT64_MAX);
}
[[gnu::always_inline]] inline Lanes lowHalf(WideLanes v) { return __builtin_shufflevector(v, v, 0, 1); }
[[gnu::always_inline]] inline Lanes highHalf(WideLanes v) { return __builtin_shufflevector(v, v, 2, 3); }

// clampTo, lane by lane: the larger of low and v keeps v where the
// comparison fails, as clampTo does for a value that is not a number, and the
// smaller of high and that likewise; two instructions, no blend.
[[gnu::always_inline]] inline Lanes clampLanes(Lanes v, Lanes low, Lanes high) {
    return __builtin_ia32_minpd(high, __builtin_ia32_maxpd(low, v));
}

[[gnu::always_inline]] inline Lanes splat(double v) { return Lanes{v, v}; }
using dsp::splat;

// A table position held within [0, last], lane by lane, so that its whole
// part is the index a clamp of the whole part gives; a position that is not
// a number reads as 0.
[[gnu::always_inline]] inline Lanes heldWithin(Lanes position, double last) {
    return __builtin_ia32_minpd(__builtin_ia32_maxpd(position, Lanes{}), splat(last));
}
// The same in four lanes, as comparisons, which the fused builds take as the
// same maximum and minimum.
[[gnu::always_inline]] inline WideLanes heldWithin(WideLanes position, double last) {
    const WideLanes above = position > 0.0 ? position : WideLanes{};
    const WideLanes high = splat<WideLanes>(last);
    return above < high ? above : high;
}

// One value per lane, read from each core (a single core fills both).
template <std::size_t N, class Field>
[[gnu::always_inline]] inline Lanes laneValues(const std::array<TransformerIron*, N>& cores, Field field) {
    return Lanes{field(*cores[0]), field(*cores[N - 1])};
}

template <std::size_t N, class Field>
[[gnu::always_inline]] inline LaneMask laneFlags(const std::array<TransformerIron*, N>& cores, Field flag) {
    return LaneMask{flag(*cores[0]) ? -1 : 0, flag(*cores[N - 1]) ? -1 : 0};
}

// The material's terms the slope reads, one value per lane.
template <class T>
struct CoreTerms {
    T ms;
    T inverseMs;
    T fiftyOverMs;
    T inverseA;
    T alpha;
    T alphaOverA;
    T oneMinusCOverK;
    // c Ms / a.
    T reversibleScale;
    T fourOverMs;
};

template <class T>
[[gnu::always_inline]] inline CoreTerms<T> termsOf(const TransformerIron& c) {
    return {c.ms,         c.inverseMs,      c.fiftyOverMs,     c.inverseA,  c.alpha,
            c.alphaOverA, c.oneMinusCOverK, c.reversibleScale, c.fourOverMs};
}

template <std::size_t N>
[[gnu::always_inline]] inline CoreTerms<Lanes> termsOf(const std::array<TransformerIron*, N>& cores) {
    const auto lanes = [&cores](auto field) { return laneValues(cores, field); };
    return {
        lanes([](const TransformerIron& c) { return c.ms; }),
        lanes([](const TransformerIron& c) { return c.inverseMs; }),
        lanes([](const TransformerIron& c) { return c.fiftyOverMs; }),
        lanes([](const TransformerIron& c) { return c.inverseA; }),
        lanes([](const TransformerIron& c) { return c.alpha; }),
        lanes([](const TransformerIron& c) { return c.alphaOverA; }),
        lanes([](const TransformerIron& c) { return c.oneMinusCOverK; }),
        lanes([](const TransformerIron& c) { return c.reversibleScale; }),
        lanes([](const TransformerIron& c) { return c.fourOverMs; }),
    };
}

// The terms twice over, for the four lanes of the fused builds.
[[gnu::always_inline]] inline CoreTerms<WideLanes> widened(const CoreTerms<Lanes>& c) {
    const auto twice = [](Lanes v) __attribute__((always_inline)) { return joined(v, v); };
    return {twice(c.ms),    twice(c.inverseMs),      twice(c.fiftyOverMs),     twice(c.inverseA), twice(c.alpha),
            twice(c.alphaOverA), twice(c.oneMinusCOverK), twice(c.reversibleScale), twice(c.fourOverMs)};
}

template <class T>
struct QuotientOf {
    T numerator;
    T denominator;
};

// fastTanhQuotient's Pade form, valid for |u| <= 4.8.
template <class T>
[[gnu::always_inline]] inline QuotientOf<T> rationalTanh(T x) {
    const T x2 = x * x;
    const T x4 = x2 * x2;
    const T numerator = x * ((34459425.0 + x2 * 4729725.0) + x4 * ((135135.0 + x2 * 990.0) + x4));
    const T denominator = (34459425.0 + x2 * 16216200.0) + x4 * ((945945.0 + x2 * 13860.0) + x4 * 45.0);
    return {numerator, denominator};
}

// fastTanh lane by lane, to the bit: beyond the rational range its
// exponential form, (1 - e) / (1 + e) with e = e^(-2|x|) (|x| capped at 20)
// and the sign of x, side by side in the lanes, and one division for both
// forms.
[[gnu::always_inline]] inline Lanes tanhOf(Lanes x) {
    constexpr double kRationalLimit = 4.8;
    constexpr double kTailLimit = 20.0;
    const QuotientOf<Lanes> q = rationalTanh(x);
    const Lanes magnitude = magnitudeOf(x);
    const LaneMask rational = magnitude <= kRationalLimit;
    if (allOf(rational)) return q.numerator / q.denominator;
    const Lanes e = fastExpOf(-2.0 * __builtin_ia32_minpd(magnitude, splat(kTailLimit)));
    const Lanes numerator = select(x > 0.0, 1.0 - e, e - 1.0);
    return select(rational, q.numerator, numerator) / select(rational, q.denominator, 1.0 + e);
}

// The Langevin table's pieces at a whole position, read before the slope
// that takes them knows its M. Each slope of a fourth-order step takes its M
// from the last slope, through a division; but the Langevin argument moves by
// only alpha/a (about a millionth) per A/m of M, so that the pieces at an
// estimate's position, known earlier, are nearly always the slope's own, and
// their read leaves the dependency chain. Where they are not, the slope reads
// its own.
struct PiecesAhead {
    Lanes whole;
    std::array<Lanes, 4> value;
    std::array<Lanes, 4> slope;
};

// The core's laws as the per-sample code reads them: the Langevin function
// from its table, tanh as fastTanh's quotient where that is rational and
// from its table where fastTanh would take an exponential. Always inlined,
// so that each build of the per-sample code carries its own copy. N lanes
// are in use; Fused in the build with fused multiply-add.
template <std::size_t N, bool Fused>
struct TabulatedLaws {
    const IronLawTables& tables;

    // coth x is 1 to double precision beyond the table.
    [[gnu::always_inline]] static LangevinLookupOf<Lanes> farLangevin(Lanes x) {
        const Lanes inverseX = 1.0 / x;
        const Lanes inverseX2 = inverseX * inverseX;
        return {select(x > 0.0, splat(1.0), splat(-1.0)) - inverseX, inverseX2, -2.0 * inverseX2 * inverseX};
    }

    // The whole part of a table position at or above 0 in every lane in use:
    // each lane's index (a single core's fills both) and the indices as
    // lanes. The build with fused multiply-add takes the lanes as a vector
    // rounding, off the path from the position through the index to the
    // pieces.
    [[gnu::always_inline]] static Lanes wholePartOf(Lanes position, int64_t& n0, int64_t& n1) {
        n0 = static_cast<int64_t>(position[0]);
        n1 = N == 2 ? static_cast<int64_t>(position[1]) : n0;
        Lanes whole;
        if constexpr (Fused) asm("vroundpd %2, %1, %0" : "=x"(whole) : "x"(position), "i"(kRoundTowardZero));
        else whole = Lanes{static_cast<double>(n0), static_cast<double>(n1)};
        return whole;
    }

    // The table's position (x - low) / step, within [0, kIntervals] up to
    // rounding in every lane in use. The table holds a piece beyond its last
    // node, so that the index needs no clamp.
    [[gnu::always_inline]] LangevinLookupOf<Lanes> lookUpAt(Lanes position) const {
        const LangevinTable& table = tables.langevin;
        int64_t n0 = 0;
        int64_t n1 = 0;
        const Lanes t = position - wholePartOf(position, n0, n1);
        const LangevinTable::Piece& a = table.pieces[static_cast<std::size_t>(n0)];
        const LangevinTable::Piece& b = table.pieces[static_cast<std::size_t>(n1)];
        const std::array<Lanes, 4> v{Lanes{a.value[0], b.value[0]}, Lanes{a.value[1], b.value[1]},
                                     Lanes{a.value[2], b.value[2]}, Lanes{a.value[3], b.value[3]}};
        const std::array<Lanes, 4> s{Lanes{a.slope[0], b.slope[0]}, Lanes{a.slope[1], b.slope[1]},
                                     Lanes{a.slope[2], b.slope[2]}, Lanes{a.slope[3], b.slope[3]}};
        return langevinPieceAt(v, s, t, table.inverseStep);
    }

    // The whole part of a table position at or above 0 in all four lanes
    // of the fused builds (see MaskOf): each lane's index and the indices as
    // lanes, by one conversion of all four (a position within a table fits
    // 32 bits).
    [[gnu::always_inline]] static WideLanes wholePartOf(WideLanes position, std::array<std::size_t, 4>& n) {
        using Indices = int32_t __attribute__((vector_size(16)));
        const Indices index = __builtin_convertvector(position, Indices);
        for (std::size_t lane = 0; lane < 4; ++lane) n[lane] = static_cast<std::size_t>(index[lane]);
        return __builtin_convertvector(index, WideLanes);
    }

    // Coefficients of the four lanes' pieces, coefficient k in the lanes of
    // vector k: two-lane reads, interleaved.
    [[gnu::always_inline]] static std::array<WideLanes, 4> columnsOf(
        const std::array<const std::array<double, 4>*, 4>& rows) {
        std::array<WideLanes, 4> columns{};
        for (std::size_t k = 0; k < 4; k += 2) {
            const auto pairAt = [k](const std::array<double, 4>* p) { return Lanes{(*p)[k], (*p)[k + 1]}; };
            const WideLanes even = joined(pairAt(rows[0]), pairAt(rows[2]));
            const WideLanes odd = joined(pairAt(rows[1]), pairAt(rows[3]));
            columns[k] = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
            columns[k + 1] = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
        }
        return columns;
    }

    [[gnu::always_inline]] LangevinLookupOf<WideLanes> lookUpAt(WideLanes position) const {
        const LangevinTable& table = tables.langevin;
        std::array<std::size_t, 4> n{};
        const WideLanes t = position - wholePartOf(position, n);
        std::array<const std::array<double, 4>*, 4> values{};
        std::array<const std::array<double, 4>*, 4> slopes{};
        for (std::size_t lane = 0; lane < 4; ++lane) {
            values[lane] = &table.pieces[n[lane]].value;
            slopes[lane] = &table.pieces[n[lane]].slope;
        }
        return langevinPieceAt(columnsOf(values), columnsOf(slopes), t, table.inverseStep);
    }

    // L at x in four lanes; where a lane lies beyond the table, each half as
    // two lanes.
    [[gnu::always_inline]] LangevinLookupOf<WideLanes> langevinAt(WideLanes x, WideLanes position) const {
        if (allOf(magnitudeOf(x) <= LangevinTable::kLimit)) [[likely]]
            return lookUpAt(position);
        const LangevinLookupOf<Lanes> low = langevinAt(lowHalf(x), lowHalf(position));
        const LangevinLookupOf<Lanes> high = langevinAt(highHalf(x), highHalf(position));
        return {joined(low.value, high.value), joined(low.slope, high.slope), joined(low.curvature, high.curvature)};
    }

    // L at x, whose table position is given.
    [[gnu::always_inline]] LangevinLookupOf<Lanes> langevinAt(Lanes x, Lanes position) const {
        const LaneMask inside = magnitudeOf(x) <= LangevinTable::kLimit;
        if (allOf(inside)) return lookUpAt(position);
        const LangevinLookupOf<Lanes> far = farLangevin(x);
        if (!anyOf(inside)) return far;
        // A lane beyond the table reads its first piece, and takes the far
        // form.
        const LangevinLookupOf<Lanes> l = lookUpAt(select(inside, position, Lanes{}));
        return {select(inside, l.value, far.value), select(inside, l.slope, far.slope),
                select(inside, l.curvature, far.curvature)};
    }

    [[gnu::always_inline]] LangevinLookupOf<Lanes> langevin(Lanes x) const {
        const LangevinTable& table = tables.langevin;
        return langevinAt(x, x * table.inverseStep - table.low * table.inverseStep);
    }

    // The argument x = h/a + alpha/a m of a slope's Langevin function, and
    // its table position. The position follows from m by one multiply-add,
    // the field's share of it taken beside the chain from m; x itself only
    // chooses the form.
    template <class T>
    struct Argument {
        T x;
        T position;
    };
    template <class T>
    [[gnu::always_inline]] Argument<T> argumentOf(const CoreTerms<T>& core, T h, T m) const {
        const LangevinTable& table = tables.langevin;
        const T fieldPosition =
            mulAdd<Fused>(h, core.inverseA * table.inverseStep, splat<T>(-table.low * table.inverseStep));
        return {mulAdd<Fused>(m, core.alphaOverA, h * core.inverseA),
                mulAdd<Fused>(m, core.alphaOverA * table.inverseStep, fieldPosition)};
    }

    // L at x = h/a + alpha/a m, the argument of a slope.
    template <class T>
    [[gnu::always_inline]] LangevinLookupOf<T> langevinOf(const CoreTerms<T>& core, T h, T m) const {
        const Argument<T> argument = argumentOf(core, h, m);
        return langevinAt(argument.x, argument.position);
    }

    // The table's pieces at a position that a slope's own lies close to
    // (see PiecesAhead), its whole part held within the table.
    [[gnu::always_inline]] PiecesAhead piecesAt(Lanes position) const {
        constexpr int64_t kLast = static_cast<int64_t>(LangevinTable::kIntervals);
        const LangevinTable& table = tables.langevin;
        const int64_t n0 = std::clamp(static_cast<int64_t>(position[0]), int64_t{0}, kLast);
        const int64_t n1 = N == 2 ? std::clamp(static_cast<int64_t>(position[1]), int64_t{0}, kLast) : n0;
        const LangevinTable::Piece& a = table.pieces[static_cast<std::size_t>(n0)];
        const LangevinTable::Piece& b = table.pieces[static_cast<std::size_t>(n1)];
        return {Lanes{static_cast<double>(n0), static_cast<double>(n1)},
                {Lanes{a.value[0], b.value[0]}, Lanes{a.value[1], b.value[1]}, Lanes{a.value[2], b.value[2]},
                 Lanes{a.value[3], b.value[3]}},
                {Lanes{a.slope[0], b.slope[0]}, Lanes{a.slope[1], b.slope[1]}, Lanes{a.slope[2], b.slope[2]},
                 Lanes{a.slope[3], b.slope[3]}}};
    }

    // Brings the pieces near the slope at h and m into the cache, ahead of the
    // slope that reads them; the position is held within the table in both
    // lanes at once, before its whole part is taken.
    [[gnu::always_inline]] void prefetchNear(const CoreTerms<Lanes>& core, Lanes h, Lanes m) const {
        constexpr double kLast = static_cast<double>(LangevinTable::kIntervals);
        const Lanes position = heldWithin(argumentOf(core, h, m).position, kLast);
        for (std::size_t lane = 0; lane < N; ++lane)
            __builtin_prefetch(&tables.langevin.pieces[static_cast<std::size_t>(static_cast<int64_t>(position[lane]))]);
    }

    // The pieces near the slope at h and m, an estimate of the M it will be
    // taken at.
    [[gnu::always_inline]] PiecesAhead piecesNear(const CoreTerms<Lanes>& core, Lanes h, Lanes m) const {
        return piecesAt(argumentOf(core, h, m).position);
    }

    // L at x = h/a + alpha/a m from the pieces read ahead where the position
    // lies in them in every lane: the same to the bit as the lookup, which
    // reads the pieces at the position's whole part.
    [[gnu::always_inline]] LangevinLookupOf<Lanes> langevinOf(const CoreTerms<Lanes>& core, Lanes h, Lanes m,
                                                              const PiecesAhead& ahead) const {
        const Argument<Lanes> argument = argumentOf(core, h, m);
        if (allOf(magnitudeOf(argument.x) <= LangevinTable::kLimit)) {
            const Lanes t = argument.position - ahead.whole;
            if (allOf((t >= 0.0) & (t < 1.0))) [[likely]]
                return langevinPieceAt(ahead.value, ahead.slope, t, tables.langevin.inverseStep);
        }
        return langevinAt(argument.x, argument.position);
    }

    // tanh beyond the rational range, from the table up to its end and 1
    // beyond, lane by lane as lookUpValue reads it. A lane that takes the
    // rational form reads the table at its first piece. The position is
    // held within the table before its whole part is taken.
    [[gnu::always_inline]] Lanes farTanh(Lanes u) const {
        constexpr int64_t kLast = static_cast<int64_t>(IronLawTables::kTanhIntervals) - 1;
        const auto& table = tables.tanh;
        const Lanes au = magnitudeOf(u);
        const Lanes position = (au - table.low) * table.inverseStep;
        int64_t n0 = 0;
        int64_t n1 = 0;
        const Lanes t = position - wholePartOf(heldWithin(position, static_cast<double>(kLast)), n0, n1);
        const std::array<double, 4>& a = table.pieces[static_cast<std::size_t>(n0)];
        const std::array<double, 4>& b = table.pieces[static_cast<std::size_t>(n1)];
        const Lanes value =
            (Lanes{a[0], b[0]} + t * Lanes{a[1], b[1]}) + t * t * (Lanes{a[2], b[2]} + t * Lanes{a[3], b[3]});
        const Lanes magnitude = select(au <= IronLawTables::kTanhHigh, value, splat(1.0));
        return select(u > 0.0, magnitude, -magnitude);
    }

    // The same in four lanes.
    [[gnu::always_inline]] WideLanes farTanh(WideLanes u) const {
        const auto& table = tables.tanh;
        const WideLanes au = magnitudeOf(u);
        const WideLanes position = (au - table.low) * table.inverseStep;
        std::array<std::size_t, 4> n{};
        const WideLanes t =
            position - wholePartOf(heldWithin(position, static_cast<double>(IronLawTables::kTanhIntervals - 1)), n);
        std::array<const std::array<double, 4>*, 4> rows{};
        for (std::size_t lane = 0; lane < 4; ++lane) rows[lane] = &table.pieces[n[lane]];
        const std::array<WideLanes, 4> c = columnsOf(rows);
        const WideLanes value = (c[0] + t * c[1]) + t * t * (c[2] + t * c[3]);
        const WideLanes magnitude = select(au <= IronLawTables::kTanhHigh, value, splat<WideLanes>(1.0));
        return select(u > 0.0, magnitude, -magnitude);
    }

    // tanh as a quotient, in two lanes or four: the rational form within its
    // range, the far form beyond.
    template <class T>
    [[gnu::always_inline]] QuotientOf<T> tanh(T u) const {
        const MaskOf<T> rational = magnitudeOf(u) <= IronLawTables::kTanhLow;
        if (allOf(rational)) return rationalTanh(u);
        const T far = farTanh(u);
        if (!anyOf(rational)) return {far, splat<T>(1.0)};
        const QuotientOf<T> q = rationalTanh(u);
        return {select(rational, q.numerator, far), select(rational, q.denominator, splat<T>(1.0))};
    }
};

// The tabulated laws with the Langevin pieces read ahead for one slope.
template <std::size_t N, bool Fused>
struct LawsAhead {
    const TabulatedLaws<N, Fused>& laws;
    PiecesAhead ahead;

    [[gnu::always_inline]] LangevinLookupOf<Lanes> langevinOf(const CoreTerms<Lanes>& core, Lanes h, Lanes m) const {
        return laws.langevinOf(core, h, m, ahead);
    }

    [[gnu::always_inline]] QuotientOf<Lanes> tanh(Lanes u) const { return laws.tanh(u); }
};

// The exact laws the tables are built from.
struct ExactLaws {
    TableLookup langevinOf(const CoreTerms<double>& core, double h, double m) const {
        return exactLangevin(h * core.inverseA + core.alphaOverA * m);
    }

    TanhQuotient tanh(double u) const { return fastTanhQuotient(u); }
};

// dM/dH at (h, m, w) and, where asked, its expansion there (zero where the
// slope is).
template <class T>
struct SlopeOf {
    T slope{};
    T constant{};
    T byField{};
    T byMagnetisation{};
    T byWeight{};
    // The numerator's expansion (see NumeratorExpansion).
    T numerator{};
    T numeratorByMagnetisation{};
    T numeratorByWeight{};
    T weightByMagnetisation{};
};

// With the smooth sign sigma = 0.5 + 0.5 P / Q of the lag (close to 1 while
// M lags below the anhysteretic curve, 0 while above), the numerator
// n = (1 - c)/k lag (sigma + w - 1) + c Ms/a L' and e = 1 - alpha n, the
// slope n / e is (A P + B Q) / ((1 - alpha B) Q - alpha A P) with
// A = (1 - c)/k lag / 2 and B = (1 - c)/k lag (w - 1/2) + c Ms/a L': one
// division on the dependency chain, and A and B are ready while tanh is
// still being computed. Its derivatives by H, M and w are n' / e^2 =
// n' (1 + alpha n/e)^2 and stay off that chain.
template <bool WithDerivatives, class T, class Laws>
[[gnu::always_inline]] inline SlopeOf<T> ironSlopeOf(const CoreTerms<T>& core, const Laws& laws, T h, T m, T w) {
    constexpr double kSmallestDenominator = 1e-9;
    const auto l = laws.langevinOf(core, h, m);
    const T lag = core.ms * l.value - m;
    const T pinnedLag = core.oneMinusCOverK * lag;
    const T a = 0.5 * pinnedLag;
    const T b = pinnedLag * (w - 0.5) + core.reversibleScale * l.slope;
    const auto t = laws.tanh(50.0 * l.value - core.fiftyOverMs * m);
    const T numerator = a * t.numerator + b * t.denominator;
    const T denominator = (1.0 - core.alpha * b) * t.denominator - core.alpha * a * t.numerator;
    const T slope = numerator / denominator;
    // Q is positive, so the test is |e| >= 1e-9 and n/e > 0, the
    // magnetisation never moving against its slope. e = 1 - alpha n is
    // positive where n is not, so that n/e > 0 is n > 0 over a positive e (a
    // quotient that underflows keeps the zero it would be replaced with),
    // and the test is ready before the division is.
    const MaskOf<T> valid = (denominator >= kSmallestDenominator * t.denominator) & (numerator > 0.0);
    SlopeOf<T> v;
    v.slope = select(valid, slope, T{});
    if constexpr (WithDerivatives) {
        // By H the Langevin argument moves 1/a, by M alpha/a.
        const T lagByH = core.ms * l.slope * core.inverseA;
        const T lagByM = lagByH * core.alpha - 1.0;
        const T tanhValue = t.numerator / t.denominator;
        const T sign = 0.5 * tanhValue + (w - 0.5);
        const T signByLag = 0.5 * (1.0 - tanhValue * tanhValue) * core.fiftyOverMs;
        const T reversibleByH = core.reversibleScale * l.curvature * core.inverseA;
        const T inverseE = 1.0 + core.alpha * slope;
        const T scale = inverseE * inverseE;
        const T lagTerm = sign + lag * signByLag;
        const T numeratorByMagnetisation = core.oneMinusCOverK * lagByM * lagTerm + reversibleByH * core.alpha;
        const T byField = (core.oneMinusCOverK * lagByH * lagTerm + reversibleByH) * scale;
        const T byMagnetisation = numeratorByMagnetisation * scale;
        v.numerator = a * tanhValue + b;
        v.numeratorByMagnetisation = numeratorByMagnetisation;
        v.numeratorByWeight = pinnedLag;
        v.weightByMagnetisation = core.oneMinusCOverK * lagByM;
        const T byWeight = pinnedLag * scale;
        const T constant = slope - byField * h - byMagnetisation * m - byWeight * w;
        v.byField = select(valid, byField, T{});
        v.byMagnetisation = select(valid, byMagnetisation, T{});
        v.byWeight = select(valid, byWeight, T{});
        v.constant = select(valid, constant, T{});
    }
    return v;
}

// The slope of some of the lanes, each field taken through lanesOf.
template <class T, class LanesOf>
[[gnu::always_inline]] inline SlopeOf<Lanes> slopeLanesOf(const SlopeOf<T>& v, LanesOf lanesOf) {
    return {lanesOf(v.slope),
            lanesOf(v.constant),
            lanesOf(v.byField),
            lanesOf(v.byMagnetisation),
            lanesOf(v.byWeight),
            lanesOf(v.numerator),
            lanesOf(v.numeratorByMagnetisation),
            lanesOf(v.numeratorByWeight),
            lanesOf(v.weightByMagnetisation)};
}

// The slope of the last two of four lanes.
[[gnu::always_inline]] inline SlopeOf<Lanes> highHalfOf(const SlopeOf<WideLanes>& v) {
    return slopeLanesOf(v, [](WideLanes lanes) __attribute__((always_inline)) { return highHalf(lanes); });
}

// The slope of a single core's second lane, in both.
[[gnu::always_inline]] inline SlopeOf<Lanes> secondLaneOf(const SlopeOf<Lanes>& v) {
    return slopeLanesOf(
        v, [](Lanes lanes) __attribute__((always_inline)) { return __builtin_shufflevector(lanes, lanes, 1, 1); });
}

// n / (1 - alpha n), zero where the slope is (see ironSlopeOf).
[[gnu::always_inline]] inline Lanes slopeOfNumerator(const CoreTerms<Lanes>& core, Lanes numerator) {
    constexpr double kSmallestDenominator = 1e-9;
    const Lanes denominator = 1.0 - core.alpha * numerator;
    // Over a positive denominator the slope is positive where the numerator
    // is (a quotient that underflows keeps the zero it would be replaced
    // with), so that the test is ready before the division is.
    return select((denominator >= kSmallestDenominator) & (numerator > 0.0), numerator / denominator, Lanes{});
}

// The slope at the last step's closing field, at m and w, continued from
// its closing numerator (see NumeratorExpansion): one division in place of
// an evaluation of the laws; zero where the slope is.
template <std::size_t N>
[[gnu::always_inline]] inline Lanes continuedSlope(const std::array<TransformerIron*, N>& cores,
                                                   const CoreTerms<Lanes>& core, Lanes m, Lanes w) {
    const auto lanes = [&cores](auto field) { return laneValues(cores, field); };
    const Lanes dw = w - lanes([](const TransformerIron& c) { return c.closingNumerator.weight; });
    const Lanes dm = m - lanes([](const TransformerIron& c) { return c.closingNumerator.magnetisation; });
    const Lanes byMagnetisation =
        lanes([](const TransformerIron& c) { return c.closingNumerator.byMagnetisation; }) +
        lanes([](const TransformerIron& c) { return c.closingNumerator.weightByMagnetisation; }) * dw;
    const Lanes numerator = (lanes([](const TransformerIron& c) { return c.closingNumerator.value; }) +
                             lanes([](const TransformerIron& c) { return c.closingNumerator.byWeight; }) * dw) +
                            byMagnetisation * dm;
    return slopeOfNumerator(core, numerator);
}

// k3 of a fourth-order step from k2's evaluation, at the same field and w:
// their M lie (k2 - k1) step/2 apart, of second order in the step, so that
// k2's numerator continued to first order in M leaves k3 an error of fourth
// order and M one of fifth, as the step's own. Steps larger than
// kLargestContinuedThirdStep evaluate k3, unless their lane's k3 is
// unused.
template <class Laws>
[[gnu::always_inline]] inline Lanes thirdSlopeOf(const CoreTerms<Lanes>& core, const Laws& laws,
                                                 const SlopeOf<Lanes>& second, Lanes midField, Lanes m, Lanes k1,
                                                 Lanes half, Lanes w, Lanes step, LaneMask unused = LaneMask{}) {
    const LaneMask near = (magnitudeOf(step) <= kLargestContinuedThirdStep) | unused;
    const auto continued = [&] {
        return slopeOfNumerator(core,
                                second.numerator + second.numeratorByMagnetisation * ((second.slope - k1) * half));
    };
    if (allOf(near)) return continued();
    const Lanes evaluated = ironSlopeOf<false>(core, laws, midField, m + second.slope * half, w).slope;
    return anyOf(near) ? select(near, continued(), evaluated) : evaluated;
}

// A fourth-order step's estimates of its first and midpoint slopes and of
// the M its midpoint and end slopes are evaluated at (see stepCores).
struct SlopeEstimates {
    Lanes first;
    Lanes middle;
    Lanes middleM;
    Lanes endM;
};

// What a fourth-order step through estimates gives.
struct StepThroughEstimates {
    Lanes closingPointM;
    SlopeOf<Lanes> closing;
    Lanes magnetisation;
};

[[gnu::always_inline]] inline SlopeOf<Lanes> selectSlope(LaneMask m, const SlopeOf<Lanes>& a,
                                                         const SlopeOf<Lanes>& b) {
    return {select(m, a.slope, b.slope),
            select(m, a.constant, b.constant),
            select(m, a.byField, b.byField),
            select(m, a.byMagnetisation, b.byMagnetisation),
            select(m, a.byWeight, b.byWeight),
            select(m, a.numerator, b.numerator),
            select(m, a.numeratorByMagnetisation, b.numeratorByMagnetisation),
            select(m, a.numeratorByWeight, b.numeratorByWeight),
            select(m, a.weightByMagnetisation, b.weightByMagnetisation)};
}

// One step of each core to its field; a core whose field stands still keeps
// its magnetisation.
//
// A small step takes the midpoint rule, M += step k2 with k1 the slope at
// the start and k2 the slope at the midpoint field and M + step/2 k1. k1 is
// not evaluated. After another midpoint step it is extrapolated in time,
// linearly from the last two slopes (the last step's k2, half a step back,
// and the one before); after a fourth-order step, to first order in H, M and
// w from that step's closing slope and its derivatives. Either error, of
// second order in the distance, reaches M only through step/2 dk2/dM, and so
// stays far below the rule's own. One slope evaluation a step remains, and a
// midpoint step takes no derivatives. Without a last slope (after a reset or
// a change of material) k1 is evaluated.
// Larger steps take the full fourth-order Runge-Kutta step; it shares k1 and
// k2 with the midpoint rule, and up to kLargestContinuedThirdStep its k3, at
// k2's field and w, continues k2's numerator (see thirdSlopeOf).
// Right after another fourth-order step (both at most kLargestContinuedStep)
// no slope evaluation is on the chain. k1 is continued: the last step closed
// at this step's start field, at an M a distance of second order in the
// step away, so that its closing numerator, continued exactly in w and to
// first order in M, gives k1 within rounding (see continuedSlope). The other
// slopes are evaluated at estimates of their M, M + step/2 k1e for the
// midpoint and M + step kme for the end, with k1e the last closing slope
// moved to this step's w and kme that moved on to the midpoint field along
// the last closing slope's derivatives. Both estimates are one multiply-add
// from M, so that the two evaluations run side by side beside k1's
// division, and k2, k3 and k4 each follow by one multiply-add, as their
// evaluation continued to first order in M from its estimate. The
// estimates miss by the third order in the step, so that the slopes' errors,
// of twice that, stay far below the step's own. The step closes at the
// end's estimate, from which the next one continues its first slope.
// Right after a midpoint step the same step evaluates k1 beside its other
// two evaluations, whose estimates extrapolate the last two slopes in time
// as a midpoint step's k1 is (an error of second order in the step, which
// the first-order continuation in M squares).
//
// N cores (one or two) step side by side in the lanes; a slope that only
// one lane needs is evaluated in both and kept where needed.
template <std::size_t N, bool Fused>
[[gnu::always_inline]] inline void stepCores(const std::array<TransformerIron*, N>& cores,
                                             const std::array<double, N>& fields, std::array<double, N>& outputs) {
    const TabulatedLaws<N, Fused> laws{*cores[0]->laws};
    const CoreTerms<Lanes> core = termsOf(cores);
    const auto lanes = [&cores](auto field) { return laneValues(cores, field); };
    const Lanes input{fields[0], fields[N - 1]};
    // A field that is not a number reads as zero, so that no NaN reaches the
    // flux and, through it, the state of the shelf after the core.
    const Lanes h = select(input == input, clampLanes(input, splat(-kFieldLimit), splat(kFieldLimit)), Lanes{});
    const Lanes lastField = lanes([](const TransformerIron& c) { return c.lastField; });
    const Lanes m = lanes([](const TransformerIron& c) { return c.magnetisation; });
    const Lanes step = h - lastField;
    const LaneMask moving = magnitudeOf(step) > kSmallestFieldStep;
    Lanes magnetisation = m;
    if (anyOf(moving)) {
        const LaneMask large = magnitudeOf(step) > kLargestMidpointStep;
        // Close to 1 for a rising field, 0 for a falling one.
        const Lanes w = 0.5 + 0.5 * tanhOf(step * kDirectionScale);
        const Lanes half = 0.5 * step;
        const LaneMask known = laneFlags(cores, [](const TransformerIron& c) { return c.closingSlope.known; });
        const LaneMask extrapolated = ~large & known;
        const Lanes lastStep = lanes([](const TransformerIron& c) { return c.closingNumerator.step; });
        const LaneMask afterMidpoint = known & (lastStep <= kLargestMidpointStep);
        // Fourth-order steps that take their slopes through estimates: a last
        // slope is known, and neither step is so large that the distance
        // spoils the first-order terms in M.
        const auto continuedLanes = [&] {
            return known & (magnitudeOf(step) <= kLargestContinuedStep) & (lastStep <= kLargestContinuedStep);
        };
        // M + step/2 k1 with the extrapolated k1, for a midpoint step after
        // another from the last two slopes in time, else from the closing
        // slope's expansion: each is one multiply-add from M.
        const auto timedMOf = [&] {
            const Lanes recent = lanes([](const TransformerIron& c) { return c.recentSlope; });
            const Lanes earlier = lanes([](const TransformerIron& c) { return c.earlierSlope; });
            const Lanes lead = lanes([](const TransformerIron& c) { return c.slopeLead; });
            return m + half * (recent + (recent - earlier) * lead);
        };
        const auto extrapolatedMOf = [&] {
            const Lanes timed = timedMOf();
            if (allOf(afterMidpoint)) return timed;
            const Lanes byMagnetisation =
                lanes([](const TransformerIron& c) { return c.closingSlope.byMagnetisation; });
            const Lanes constant = lanes([](const TransformerIron& c) { return c.closingSlope.constant; });
            const Lanes byField = lanes([](const TransformerIron& c) { return c.closingSlope.byField; });
            const Lanes byWeight = lanes([](const TransformerIron& c) { return c.closingSlope.byWeight; });
            const Lanes expanded =
                m * (1.0 + half * byMagnetisation) + half * (constant + byField * lastField + byWeight * w);
            return select(afterMidpoint, timed, expanded);
        };
        Lanes k1{};
        // Only a fourth-order step's expansion and numerator are continued.
        const auto keepFourthOrder = [&](std::size_t lane, const SlopeOf<Lanes>& closing, Lanes closingPointM)
                                         __attribute__((always_inline)) {
            TransformerIron& c = *cores[lane];
            c.recentSlope = closing.slope[lane];
            c.closingSlope = {closing.constant[lane], closing.byField[lane], closing.byMagnetisation[lane],
                              closing.byWeight[lane], true};
            c.closingNumerator = {closingPointM[lane],
                                  w[lane],
                                  closing.numerator[lane],
                                  closing.numeratorByMagnetisation[lane],
                                  closing.numeratorByWeight[lane],
                                  closing.weightByMagnetisation[lane],
                                  std::fabs(step[lane])};
        };
        // What the next step continues from, kept in each moving lane: after
        // a midpoint step its closing slope, after a fourth-order step also
        // that slope's expansion and its numerator's at closingPointM. Each
        // way through the step keeps its own slopes, so that no slope of one
        // way joins another's in memory on its way to the next step.
        const auto keep = [&](const SlopeOf<Lanes>& closing, Lanes closingPointM) __attribute__((always_inline)) {
            for (std::size_t lane = 0; lane < N; ++lane) {
                if (moving[lane] == 0) continue;
                TransformerIron& c = *cores[lane];
                if (large[lane] == 0) {
                    // The slope before the closing one lies a whole step back
                    // after a midpoint step, half a step where it closed a
                    // fourth-order step at its end or was evaluated at this
                    // step's start.
                    c.earlierSlope = known[lane] != 0 ? c.recentSlope : k1[lane];
                    c.slopeLead = afterMidpoint[lane] != 0 ? 0.5 : 1.0;
                    c.recentSlope = closing.slope[lane];
                    c.closingSlope.known = true;
                    c.closingNumerator.step = std::fabs(step[lane]);
                    continue;
                }
                keepFourthOrder(lane, closing, closingPointM);
            }
        };
        // The same where every lane takes a fourth-order step, with no test
        // of a lane on the way.
        const auto keepFourthOrders = [&](const SlopeOf<Lanes>& closing, Lanes closingPointM)
                                          __attribute__((always_inline)) {
            for (std::size_t lane = 0; lane < N; ++lane) keepFourthOrder(lane, closing, closingPointM);
        };
        // The same where every lane takes a midpoint step after a known
        // slope, from the closing slope alone.
        const auto keepMidpoints = [&](Lanes closingSlope) __attribute__((always_inline)) {
            for (std::size_t lane = 0; lane < N; ++lane) {
                TransformerIron& c = *cores[lane];
                c.earlierSlope = c.recentSlope;
                c.slopeLead = afterMidpoint[lane] != 0 ? 0.5 : 1.0;
                c.recentSlope = closingSlope[lane];
                c.closingNumerator.step = std::fabs(step[lane]);
            }
        };
        // The Langevin pieces of a fourth-order step's slopes read ahead at
        // an estimate of their M (see PiecesAhead): k2's (and an evaluated
        // k3's) with the last step's closing slope in place of k1, k4's with
        // k2 in place of k3. The midpoint rule's single slope takes its M
        // from M by one multiply-add, too soon for an estimate to gain.
        const auto recentSlope = [&] { return lanes([](const TransformerIron& c) { return c.recentSlope; }); };
        const auto ahead = [&](Lanes field, Lanes estimate) {
            return LawsAhead<N, Fused>{laws, laws.piecesNear(core, field, estimate)};
        };
        // A fourth-order step right after another, through two evaluations
        // at estimates of its midpoint's and its end's M (see above): the
        // estimates, then the step from the evaluations at them.
        // After a midpoint step the first and midpoint slopes are
        // extrapolated in time from the last two, as a midpoint step's first
        // slope is; the midpoint lies twice as far beyond the last slope as
        // the start.
        const auto estimatesOf = [&]() __attribute__((always_inline)) {
            const Lanes recent = recentSlope();
            const auto expanded = [&] {
                const Lanes byField = lanes([](const TransformerIron& c) { return c.closingSlope.byField; });
                const Lanes byMagnetisation =
                    lanes([](const TransformerIron& c) { return c.closingSlope.byMagnetisation; });
                const Lanes byWeight = lanes([](const TransformerIron& c) { return c.closingSlope.byWeight; });
                const Lanes lastWeight = lanes([](const TransformerIron& c) { return c.closingNumerator.weight; });
                const Lanes first = recent + byWeight * (w - lastWeight);
                return SlopeEstimates{first, first + half * (byField + byMagnetisation * recent), {}, {}};
            };
            const auto timed = [&] {
                const Lanes earlier = lanes([](const TransformerIron& c) { return c.earlierSlope; });
                const Lanes lead = lanes([](const TransformerIron& c) { return c.slopeLead; });
                const Lanes change = recent - earlier;
                return SlopeEstimates{recent + change * lead, recent + change * (2.0 * lead), {}, {}};
            };
            SlopeEstimates e;
            if (!anyOf(afterMidpoint)) e = expanded();
            else if (allOf(afterMidpoint)) e = timed();
            else {
                const SlopeEstimates x = expanded();
                const SlopeEstimates t = timed();
                e.first = select(afterMidpoint, t.first, x.first);
                e.middle = select(afterMidpoint, t.middle, x.middle);
            }
            e.middleM = m + half * e.first;
            e.endM = m + step * e.middle;
            return e;
        };
        // The first slope is continued from the last step's closing
        // numerator after a fourth-order step, and evaluated (given) after a
        // midpoint step.
        const auto stepThrough = [&](const SlopeEstimates& e, Lanes middleSlope, Lanes middleByMagnetisation,
                                     SlopeOf<Lanes> end, Lanes evaluatedFirst) __attribute__((always_inline)) {
            // Each slope is its evaluation continued to first order in M,
            // slope + dk/dM (M - estimate), as one multiply-add from the
            // slope before it.
            const Lanes middleByFirst = middleByMagnetisation * half;
            const Lanes middleConstant = middleSlope - middleByFirst * e.first;
            const Lanes endByThird = end.byMagnetisation * step;
            const Lanes endConstant = end.slope - endByThird * e.middle;
            const Lanes k1 = !anyOf(afterMidpoint) ? continuedSlope(cores, core, m, w)
                             : allOf(afterMidpoint)
                                 ? evaluatedFirst
                                 : select(afterMidpoint, evaluatedFirst, continuedSlope(cores, core, m, w));
            const Lanes k2 = middleConstant + middleByFirst * k1;
            const Lanes k3 = middleConstant + middleByFirst * k2;
            const Lanes k4 = endConstant + endByThird * k3;
            const Lanes sixth = step * (1.0 / 6.0);
            const Lanes moved = (m + sixth * (k1 + 2.0 * (k2 + k3))) + sixth * k4;
            // The next step continues the end's evaluation from its estimate.
            end.slope = k4;
            return StepThroughEstimates{e.endM, end, clampLanes(moved, -core.ms, core.ms)};
        };
        // The midpoint's and the end's slopes are evaluated side by side: a
        // single core's in the two lanes, a pair's in four lanes in the fused
        // builds (see MaskOf).
        const auto throughEstimates = [&]() __attribute__((always_inline)) {
            const SlopeEstimates e = estimatesOf();
            const Lanes first = anyOf(afterMidpoint) ? ironSlopeOf<false>(core, laws, lastField, m, w).slope : Lanes{};
            if constexpr (N == 1) {
                const auto firstLanes = [](Lanes a, Lanes b) { return __builtin_shufflevector(a, b, 0, 2); };
                const SlopeOf<Lanes> both =
                    ironSlopeOf<true>(core, TabulatedLaws<2, Fused>{laws.tables}, firstLanes(lastField + half, h),
                                      firstLanes(e.middleM, e.endM), w);
                const auto middle = [](Lanes v) { return __builtin_shufflevector(v, v, 0, 0); };
                return stepThrough(e, middle(both.slope), middle(both.byMagnetisation), secondLaneOf(both), first);
            } else if constexpr (Fused) {
                const SlopeOf<WideLanes> both = ironSlopeOf<true>(widened(core), laws, joined(lastField + half, h),
                                                                  joined(e.middleM, e.endM), joined(w, w));
                return stepThrough(e, lowHalf(both.slope), lowHalf(both.byMagnetisation), highHalfOf(both), first);
            } else {
                const SlopeOf<Lanes> middle = ironSlopeOf<true>(core, laws, lastField + half, e.middleM, w);
                return stepThrough(e, middle.slope, middle.byMagnetisation, ironSlopeOf<true>(core, laws, h, e.endM, w),
                                   first);
            }
        };
        // The usual step, with no choice on the chain from M to M; a
        // midpoint step's closing slope is extrapolated in time, not in its
        // derivatives. The step is written out for each way to its
        // midpoint, so that the midpoint's M reaches the laws in a register;
        // a join of the two ways before the step kept it in memory.
        const auto midpointStep = [&](Lanes midpointM) __attribute__((always_inline)) {
            const Lanes slope = ironSlopeOf<false>(core, laws, lastField + half, midpointM, w).slope;
            magnetisation = clampLanes(m + step * slope, -core.ms, core.ms);
            keepMidpoints(slope);
        };
        if (allOf(extrapolated & moving)) {
            if (allOf(afterMidpoint)) midpointStep(timedMOf());
            else midpointStep(extrapolatedMOf());
        } else if (allOf(large)) {
            // Every lane takes the fourth-order step, with no choice on its
            // chain where every lane continues from a last slope. Its slopes
            // read table pieces far from the last step's, which the cache
            // seldom holds: their lines are fetched ahead, near the
            // midpoint's and the end's M as the last step's closing M and
            // slope foresee them (the M a fourth-order step closed at is
            // known a step before this step's M is).
            const Lanes closedAt = select(
                afterMidpoint, m, lanes([](const TransformerIron& c) { return c.closingNumerator.magnetisation; }));
            const Lanes recent = recentSlope();
            laws.prefetchNear(core, lastField + half, closedAt + half * recent);
            laws.prefetchNear(core, h, closedAt + step * recent);
            const LaneMask continued = continuedLanes();
            if (allOf(continued)) {
                const StepThroughEstimates s = throughEstimates();
                magnetisation = s.magnetisation;
                keepFourthOrders(s.closing, s.closingPointM);
            } else {
                // A lane that continues takes its two evaluations, at its
                // estimates, as the other lane's second and fourth slopes,
                // so that the pair costs one fourth-order step.
                const bool anyContinued = anyOf(continued);
                const SlopeEstimates e = anyContinued ? estimatesOf() : SlopeEstimates{};
                k1 = ironSlopeOf<false>(core, laws, lastField, m, w).slope;
                const LawsAhead<N, Fused> midLaws =
                    ahead(lastField + half, select(continued, e.middleM, m + half * recentSlope()));
                const SlopeOf<Lanes> second =
                    ironSlopeOf<true>(core, midLaws, lastField + half, select(continued, e.middleM, m + k1 * half), w);
                const Lanes k2 = second.slope;
                const Lanes k3 =
                    thirdSlopeOf(core, midLaws, second, lastField + half, m, k1, half, w, step, continued);
                Lanes closingPointM = select(continued, e.endM, m + k3 * step);
                SlopeOf<Lanes> closing = ironSlopeOf<true>(core, ahead(h, select(continued, e.endM, m + k2 * step)),
                                                           h, closingPointM, w);
                magnetisation = clampLanes(m + step * (k1 + 2.0 * k2 + 2.0 * k3 + closing.slope) * (1.0 / 6.0),
                                           -core.ms, core.ms);
                if (anyContinued) {
                    const StepThroughEstimates s = stepThrough(e, second.slope, second.byMagnetisation, closing, k1);
                    closingPointM = select(continued, s.closingPointM, closingPointM);
                    closing = selectSlope(continued, s.closing, closing);
                    magnetisation = select(continued, s.magnetisation, magnetisation);
                }
                keepFourthOrders(closing, closingPointM);
            }
        } else {
            // k1 of the fourth-order lanes that do not continue it; the
            // midpoint lanes read it only where they have no last slope.
            const LaneMask estimated = large & continuedLanes();
            if (anyOf((~extrapolated & ~estimated) | (estimated & afterMidpoint)))
                k1 = ironSlopeOf<false>(core, laws, lastField, m, w).slope;
            const auto midpointMOf = [&] {
                return anyOf(extrapolated) ? select(extrapolated, extrapolatedMOf(), m + k1 * half) : m + k1 * half;
            };
            if (anyOf(estimated) && allOf(estimated | ~large)) {
                // Every fourth-order lane steps through its estimates, its
                // midpoint slope evaluated beside the midpoint lanes' one.
                const Lanes midpointM = midpointMOf();
                const SlopeEstimates e = estimatesOf();
                const SlopeOf<Lanes> middle =
                    ironSlopeOf<true>(core, laws, lastField + half, select(large, e.middleM, midpointM), w);
                const StepThroughEstimates s = stepThrough(e, middle.slope, middle.byMagnetisation,
                                                           ironSlopeOf<true>(core, laws, h, e.endM, w), k1);
                magnetisation = select(
                    moving, select(large, s.magnetisation, clampLanes(m + step * middle.slope, -core.ms, core.ms)), m);
                keep(selectSlope(large, s.closing, middle), select(large, s.closingPointM, midpointM));
            } else {
                Lanes k2{};
                Lanes k3{};
                if (anyOf(large)) {
                    const LawsAhead<N, Fused> midLaws = ahead(lastField + half, m + half * recentSlope());
                    const SlopeOf<Lanes> second =
                        ironSlopeOf<true>(core, midLaws, lastField + half, m + k1 * half, w);
                    k2 = second.slope;
                    k3 = thirdSlopeOf(core, midLaws, second, lastField + half, m, k1, half, w, step);
                }
                const Lanes midpointM = midpointMOf();
                Lanes closingPointM = select(large, m + k3 * step, midpointM);
                const Lanes closingField = select(large, h, lastField + half);
                const Lanes estimate = select(large, m + k2 * step, m + half * recentSlope());
                SlopeOf<Lanes> closing =
                    ironSlopeOf<true>(core, ahead(closingField, estimate), closingField, closingPointM, w);
                // The midpoint lanes add their change as the usual step does,
                // so that both round alike.
                const Lanes moved =
                    select(large, m + step * (k1 + 2.0 * k2 + 2.0 * k3 + closing.slope) * (1.0 / 6.0),
                           m + step * closing.slope);
                magnetisation = select(moving, clampLanes(moved, -core.ms, core.ms), m);
                if (anyOf(estimated)) {
                    const StepThroughEstimates s = throughEstimates();
                    closingPointM = select(estimated, s.closingPointM, closingPointM);
                    closing = selectSlope(estimated, s.closing, closing);
                    magnetisation = select(estimated, s.magnetisation, magnetisation);
                }
                keep(closing, closingPointM);
            }
        }
    }
    const Lanes out = magnetisation * core.inverseMs + h * core.fourOverMs;
    // The display point held within its range as clampTo holds it, in the
    // lanes and with no branch.
    const Lanes displayLow = splat(-kDisplayLimit);
    const Lanes displayHigh = splat(kDisplayLimit);
    const Lanes displayX = clampLanes(h * kDisplayFieldScale, displayLow, displayHigh);
    const Lanes displayY = clampLanes(out, displayLow, displayHigh);
    for (std::size_t lane = 0; lane < N; ++lane) {
        TransformerIron& c = *cores[lane];
        c.magnetisation = magnetisation[lane];
        c.displayX = static_cast<float>(displayX[lane]);
        c.displayY = static_cast<float>(displayY[lane]);
        c.lastField = h[lane];
        outputs[lane] = out[lane];
    }
}

// N independent transformers, one sample each.
template <std::size_t N, bool Fused>
[[gnu::always_inline]] inline void processIronStages(const std::array<IronStage*, N>& stages,
                                                     const std::array<double, N>& inputs, double coreFlux,
                                                     std::array<double, N>& outputs) {
    std::array<TransformerIron*, N> cores{};
    std::array<double, N> fields{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        cores[lane] = &stages[lane]->core;
        fields[lane] = stages[lane]->preShelf.process(inputs[lane]) * coreFlux;
    }
    // The flux's gain is ready before the step is, so that no division
    // follows the step.
    std::array<double, N> gains{};
    for (std::size_t lane = 0; lane < N; ++lane) gains[lane] = stages[lane]->smallSignalGain / std::max(coreFlux, 1.0);
    std::array<double, N> flux{};
    stepCores<N, Fused>(cores, fields, flux);
    for (std::size_t lane = 0; lane < N; ++lane)
        outputs[lane] = stages[lane]->postShelf.process(flux[lane] * gains[lane]);
}

// The same samples built with fused multiply-add.
KESTRIVAUNE_FMA void stepCoresWithFma(const std::array<TransformerIron*, 1>& cores, const std::array<double, 1>& fields,
                                      std::array<double, 1>& outputs) {
    stepCores<1, true>(cores, fields, outputs);
}

template <std::size_t N>
KESTRIVAUNE_FMA void processIronStagesWithFma(const std::array<IronStage*, N>& stages,
                                              const std::array<double, N>& inputs, double coreFlux,
                                              std::array<double, N>& outputs) {
    processIronStages<N, true>(stages, inputs, coreFlux, outputs);
}

// The fused build again, for CPUs with AVX-512: the same operations to the
// bit, but with 32 vector registers the many live values of a pair's step
// mostly stay out of the stack. Vectors stay at 128 bits, as in the fused
// build.
__attribute__((target("avx512f,avx512vl,avx2,fma,prefer-vector-width=128"))) void stepCoresWithAvx512(
    const std::array<TransformerIron*, 1>& cores, const std::array<double, 1>& fields, std::array<double, 1>& outputs) {
    stepCores<1, true>(cores, fields, outputs);
}

template <std::size_t N>
__attribute__((target("avx512f,avx512vl,avx2,fma,prefer-vector-width=128"))) void processIronStagesWithAvx512(
    const std::array<IronStage*, N>& stages, const std::array<double, N>& inputs, double coreFlux,
    std::array<double, N>& outputs) {
    processIronStages<N, true>(stages, inputs, coreFlux, outputs);
}

template <std::size_t N>
void processIronStagesWith(CircuitBuild build, const std::array<IronStage*, N>& stages,
                           const std::array<double, N>& inputs, double coreFlux, std::array<double, N>& outputs) {
    switch (build) {
    case CircuitBuild::Avx512:
        processIronStagesWithAvx512<N>(stages, inputs, coreFlux, outputs);
        return;
    case CircuitBuild::Fma:
        processIronStagesWithFma<N>(stages, inputs, coreFlux, outputs);
        return;
    case CircuitBuild::Portable:
        break;
    }
    processIronStages<N, false>(stages, inputs, coreFlux, outputs);
}

} // namespace

LangevinValue langevin(double x) {
    const LangevinLookupOf<Lanes> l = TabulatedLaws<1, false>{ironLawTables()}.langevin(Lanes{x, x});
    return {l.value[0], l.slope[0]};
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
    alphaOverA = alpha * inverseA;
    reversibleScale = c * ms * inverseA;
    magnetisation = std::clamp(magnetisation, -ms, ms);
    closingSlope.known = false;
}

double TransformerIron::ironSlope(double h, double m, double w) const {
    const std::array<TransformerIron*, 1> core{const_cast<TransformerIron*>(this)};
    const TabulatedLaws<1, false> tabulated{*laws};
    return ironSlopeOf<false>(termsOf(core), tabulated, Lanes{h, h}, Lanes{m, m}, Lanes{w, w}).slope[0];
}

double TransformerIron::exactIronSlope(double h, double m, double w) const {
    return ironSlopeOf<false>(termsOf<double>(*this), ExactLaws{}, h, m, w).slope;
}

double TransformerIron::process(double field) {
    std::array<double, 1> out{};
    switch (build) {
    case CircuitBuild::Avx512:
        stepCoresWithAvx512({this}, {field}, out);
        break;
    case CircuitBuild::Fma:
        stepCoresWithFma({this}, {field}, out);
        break;
    case CircuitBuild::Portable:
        stepCores<1, false>({this}, {field}, out);
        break;
    }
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
    processIronStagesWith<1>(core.build, {this}, {w}, coreFlux, out);
    return out[0];
}

void IronStage::processPair(IronStage& a, IronStage& b, double wa, double wb, double coreFlux, double& ya,
                            double& yb) {
    std::array<double, 2> out{};
    processIronStagesWith<2>(std::min(a.core.build, b.core.build), {&a, &b}, {wa, wb}, coreFlux, out);
    ya = out[0];
    yb = out[1];
}

void IronStage::reset() {
    core.reset();
    preShelf.reset();
    postShelf.reset();
}

} // namespace tarvinole::dsp
