#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvinole::dsp {

// A value and its slope.
struct TableLookup {
    double value;
    double slope;
};

// The cubic Hermite piece over one interval of width step between two
// samples of a function, as c0 + t (c1 + t (c2 + t c3)) for t in [0, 1).
inline std::array<double, 4> hermitePieceBetween(const TableLookup& left, const TableLookup& right, double step) {
    const double d0 = left.slope * step;
    const double d1 = right.slope * step;
    const double rise = right.value - left.value;
    return {left.value, d0, 3.0 * rise - 2.0 * d0 - d1, d0 + d1 - 2.0 * rise};
}

// The value and slope of a piece at t, the slope by the table's variable.
[[gnu::always_inline]] inline TableLookup cubicPieceAt(const std::array<double, 4>& c, double t, double inverseStep) {
    const double value = c[0] + t * (c[1] + t * (c[2] + t * c[3]));
    const double slope = (c[1] + t * (2.0 * c[2] + t * (3.0 * c[3]))) * inverseStep;
    return {value, slope};
}

// The interval of x in a uniform table and the position t within it. Inputs
// that the caller knows to lie inside the range need no test: the index is
// clamped either way, so that any input reads memory of the table.
struct TablePosition {
    std::size_t n;
    double t;
};

// The interval that holds a position (x - low) / step.
template <std::size_t Intervals>
[[gnu::always_inline]] inline std::size_t intervalAt(double position) {
    int64_t n = static_cast<int64_t>(position);
    n = n < 0 ? 0 : (n > static_cast<int64_t>(Intervals) - 1 ? static_cast<int64_t>(Intervals) - 1 : n);
    return static_cast<std::size_t>(n);
}

template <std::size_t Intervals>
[[gnu::always_inline]] inline TablePosition tablePositionWithin(double x, double low, double inverseStep) {
    const double position = (x - low) * inverseStep;
    const std::size_t n = intervalAt<Intervals>(position);
    return {n, position - static_cast<double>(n)};
}

// A smooth function of one variable and its slope, sampled uniformly over
// [low, high] and interpolated by cubic Hermite pieces that match the exact
// value and slope at every node: value and slope cost one index and two
// short polynomials instead of the square roots and divisions of the exact
// law. Built once, before the audio thread runs; inputs outside the range
// are the caller's to handle.
template <std::size_t Intervals>
struct CubicTable {
    double low = 0.0;
    double high = 0.0;
    double inverseStep = 0.0;
    double step = 0.0;
    // Per interval, c0 + t (c1 + t (c2 + t c3)) for t in [0, 1).
    std::array<std::array<double, 4>, Intervals> pieces{};

    // exact(x) gives {value, slope} at x.
    template <class Exact>
    void build(double from, double to, Exact exact) {
        low = from;
        high = to;
        step = (to - from) / static_cast<double>(Intervals);
        inverseStep = static_cast<double>(Intervals) / (to - from);
        TableLookup left = exact(from);
        for (std::size_t n = 0; n < Intervals; ++n) {
            const double x1 = n + 1 == Intervals ? to : from + static_cast<double>(n + 1) * step;
            const TableLookup right = exact(x1);
            pieces[n] = hermitePieceBetween(left, right, step);
            left = right;
        }
    }

    bool covers(double x) const { return x >= low && x <= high; }

    // x within [low, high]. Always inlined, so that each build of the
    // per-sample code that looks it up carries its own copy.
    [[gnu::always_inline]] TableLookup operator()(double x) const {
        const double position = (x - low) * inverseStep;
        std::size_t n = static_cast<std::size_t>(position);
        if (n >= Intervals) n = Intervals - 1;
        const double t = position - static_cast<double>(n);
        return cubicPieceAt(pieces[n], t, inverseStep);
    }

    // x known to lie within [low, high], without the test.
    [[gnu::always_inline]] TableLookup within(double x) const {
        const TablePosition p = tablePositionWithin<Intervals>(x, low, inverseStep);
        return cubicPieceAt(pieces[p.n], p.t, inverseStep);
    }
};

// Two smooth functions of the same variable in one table: one index for both,
// and both pieces of an interval in one cache line.
template <std::size_t Intervals>
struct CubicTablePair {
    struct alignas(64) Pieces {
        std::array<double, 4> first;
        std::array<double, 4> second;
    };

    double low = 0.0;
    double high = 0.0;
    double inverseStep = 0.0;
    double step = 0.0;
    std::array<Pieces, Intervals> pieces{};

    template <class First, class Second>
    void build(double from, double to, First first, Second second) {
        low = from;
        high = to;
        step = (to - from) / static_cast<double>(Intervals);
        inverseStep = static_cast<double>(Intervals) / (to - from);
        TableLookup leftFirst = first(from);
        TableLookup leftSecond = second(from);
        for (std::size_t n = 0; n < Intervals; ++n) {
            const double x1 = n + 1 == Intervals ? to : from + static_cast<double>(n + 1) * step;
            const TableLookup rightFirst = first(x1);
            const TableLookup rightSecond = second(x1);
            pieces[n] = {hermitePieceBetween(leftFirst, rightFirst, step), hermitePieceBetween(leftSecond, rightSecond, step)};
            leftFirst = rightFirst;
            leftSecond = rightSecond;
        }
    }

    struct Lookups {
        TableLookup first;
        TableLookup second;
    };

    bool covers(double x) const { return x >= low && x <= high; }

    // x known to lie within [low, high], without the test.
    [[gnu::always_inline]] Lookups within(double x) const {
        const TablePosition p = tablePositionWithin<Intervals>(x, low, inverseStep);
        const Pieces& c = pieces[p.n];
        return {cubicPieceAt(c.first, p.t, inverseStep), cubicPieceAt(c.second, p.t, inverseStep)};
    }
};

} // namespace tarvinole::dsp
