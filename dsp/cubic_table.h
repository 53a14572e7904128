#pragma once

#include <array>
#include <cstddef>

namespace tarvinole::dsp {

// A value and its slope.
struct TableLookup {
    double value;
    double slope;
};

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
            const double d0 = left.slope * step;
            const double d1 = right.slope * step;
            const double rise = right.value - left.value;
            pieces[n] = {left.value, d0, 3.0 * rise - 2.0 * d0 - d1, d0 + d1 - 2.0 * rise};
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
        const std::array<double, 4>& c = pieces[n];
        const double value = c[0] + t * (c[1] + t * (c[2] + t * c[3]));
        const double slope = (c[1] + t * (2.0 * c[2] + t * (3.0 * c[3]))) * inverseStep;
        return {value, slope};
    }
};

} // namespace tarvinole::dsp
