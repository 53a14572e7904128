#pragma once

#include "dsp/cubic_table.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvinole::dsp {

// The Langevin function L(x) = coth x - 1/x and its slope L'(x) on one
// uniform grid over [-19.2, 19.2] (beyond, L = sign(x) - 1/x and L' = 1/x^2
// exactly), each by cubic Hermite pieces of its own that match the exact
// form's value and true derivative at every node. Near |x| = 4.8 the exact
// slope formula is not quite the derivative of the exact value (both lean
// on a rational tanh there), so one table for both would hold one of them
// only to about 2e-6; two tables hold each within rounding. The exact form
// switches at |x| = 4.8 and the grid puts a node there; every piece is built
// from the values just inside its own ends, so that the tables keep the
// law's own small step at the switch. A piece is one cache line. One more
// piece continues the law beyond the last node, so that a position at the
// table's end, or a rounding past it, reads a piece without a clamp.
struct LangevinTable {
    static constexpr std::size_t kIntervals = 8192;
    static constexpr double kLimit = 19.2;

    struct alignas(64) Piece {
        std::array<double, 4> value;
        std::array<double, 4> slope;
    };

    double low = -kLimit;
    double inverseStep = static_cast<double>(kIntervals) / (2.0 * kLimit);
    std::array<Piece, kIntervals + 1> pieces{};
};

// L, L' and L'' (the last the derivative of the slope table), for one core
// or for the lanes of a vector of cores.
template <class T>
struct LangevinLookupOf {
    T value;
    T slope;
    T curvature;
};
using LangevinLookup = LangevinLookupOf<double>;

// The transformer core's laws as tables:
// - the Langevin function and its slope (above);
// - tanh u with its slope, u in [4.8, 19.2], where fastTanh takes an
//   exponential (below, its rational form is cheaper than a lookup; beyond,
//   tanh is 1; tanh is odd).
struct IronLawTables {
    static constexpr double kTanhLow = 4.8;
    static constexpr double kTanhHigh = 19.2;
    static constexpr std::size_t kTanhIntervals = 2048;

    LangevinTable langevin;
    CubicTable<kTanhIntervals> tanh;
};

// L(x) and L'(x) in the core's exact form: a series near 0, the rational
// tanh of fastTanh up to |x| = 4.8, fastTanh's exponential form beyond.
TableLookup exactLangevin(double x);
// fastTanh(u) and 1 - tanh^2.
TableLookup exactTanh(double u);

// Built on first use, which the transformer's constructor makes; safe to
// call from any thread.
const IronLawTables& ironLawTables();

// The value and slope pieces at position t of their interval; T is double,
// or a vector whose lanes hold the pieces of several lookups.
template <class T>
[[gnu::always_inline]] inline LangevinLookupOf<T> langevinPieceAt(const std::array<T, 4>& v, const std::array<T, 4>& s,
                                                                  T t, double inverseStep) {
    const T t2 = t * t;
    const T value = (v[0] + t * v[1]) + t2 * (v[2] + t * v[3]);
    const T slope = (s[0] + t * s[1]) + t2 * (s[2] + t * s[3]);
    const T curvature = (s[1] + t * (2.0 * s[2]) + t2 * (3.0 * s[3])) * inverseStep;
    return {value, slope, curvature};
}

// x within [-19.2, 19.2]: the index by a signed conversion of the position
// (which is not negative there) and each cubic in two halves, so that the
// lookup adds as little as it can to the dependency chain of a slope.
[[gnu::always_inline]] inline LangevinLookup lookUp(const LangevinTable& table, double x) {
    constexpr int64_t kLast = static_cast<int64_t>(LangevinTable::kIntervals) - 1;
    const double position = x * table.inverseStep - table.low * table.inverseStep;
    int64_t n = static_cast<int64_t>(position);
    if (n > kLast) n = kLast;
    const double t = position - static_cast<double>(n);
    const LangevinTable::Piece& piece = table.pieces[static_cast<std::size_t>(n)];
    return langevinPieceAt(piece.value, piece.slope, t, table.inverseStep);
}

// u within the table's range gives the table's value. A vector lane that
// takes another form may pass any finite u: its index is held inside the
// table, so that the discarded read stays in bounds.
template <std::size_t Intervals>
[[gnu::always_inline]] inline double lookUpValue(const CubicTable<Intervals>& table, double u) {
    constexpr int64_t kLast = static_cast<int64_t>(Intervals) - 1;
    const double position = (u - table.low) * table.inverseStep;
    int64_t n = static_cast<int64_t>(position);
    if (n < 0) n = 0;
    if (n > kLast) n = kLast;
    const double t = position - static_cast<double>(n);
    const std::array<double, 4>& c = table.pieces[static_cast<std::size_t>(n)];
    return (c[0] + t * c[1]) + t * t * (c[2] + t * c[3]);
}

} // namespace tarvinole::dsp
