#include "dsp/iron_law_tables.h"

#include "dsp/fast_math.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kSeriesLimit = 0.002;
constexpr double kRationalLimit = 4.8;
constexpr double kTanhFormLimit = 25.0;

// The exact form's value and slope with the true derivative of each.
struct LangevinNode {
    double value;
    double valueSlope;
    double slope;
    double slopeSlope;
};

LangevinNode exactLangevinNode(double x) {
    const double ax = std::fabs(x);
    const double x2 = x * x;
    if (ax < kSeriesLimit) {
        const double slope = 1.0 / 3.0 - x2 * (1.0 / 15.0 - x2 * (2.0 / 189.0));
        return {x * (1.0 / 3.0 - x2 * (1.0 / 45.0 - x2 * (2.0 / 945.0))), slope, slope,
                x * (-2.0 / 15.0 + x2 * (8.0 / 189.0))};
    }
    const double inverseX = 1.0 / x;
    if (ax <= kRationalLimit) {
        // tanh x = x N / D, so coth x = D / (x N) =: C, with C' from N' and D'.
        const double x4 = x2 * x2;
        const double n = (34459425.0 + x2 * 4729725.0) + x4 * ((135135.0 + x2 * 990.0) + x4);
        const double d = (34459425.0 + x2 * 16216200.0) + x4 * ((945945.0 + x2 * 13860.0) + x4 * 45.0);
        const double nSlope = x * ((9459450.0 + x2 * 540540.0) + x4 * (5940.0 + x2 * 8.0));
        const double dSlope = x * ((32432400.0 + x2 * 3783780.0) + x4 * (83160.0 + x2 * 360.0));
        const double inverseXN = 1.0 / (x * n);
        const double coth = d * inverseXN;
        const double cothSlope = (dSlope - coth * (n + x * nSlope)) * inverseXN;
        const double inverseX2 = inverseX * inverseX;
        return {(d - n) * inverseXN, inverseX2 + cothSlope, n * inverseXN * (n * inverseXN) + 1.0 - coth * coth,
                -2.0 * inverseX2 * inverseX - 2.0 * coth * cothSlope};
    }
    if (ax <= kTanhFormLimit) {
        const TanhQuotient t = fastTanhQuotient(x);
        const double inverseXP = 1.0 / (x * t.numerator);
        const double inverseXFromP = t.numerator * inverseXP;
        const double coth = x * t.denominator * inverseXP;
        const double slope = inverseXFromP * inverseXFromP + 1.0 - coth * coth;
        return {(x * t.denominator - t.numerator) * inverseXP, slope, slope,
                -2.0 * inverseX * inverseX * inverseX + 2.0 * coth * (coth * coth - 1.0)};
    }
    const double inverseX2 = inverseX * inverseX;
    return {(x > 0.0 ? 1.0 : -1.0) - inverseX, inverseX2, inverseX2, -2.0 * inverseX2 * inverseX};
}

// The Hermite piece over one interval from value and slope at its ends.
std::array<double, 4> hermitePiece(TableLookup left, TableLookup right, double step) {
    const double d0 = left.slope * step;
    const double d1 = right.slope * step;
    const double rise = right.value - left.value;
    return {left.value, d0, 3.0 * rise - 2.0 * d0 - d1, d0 + d1 - 2.0 * rise};
}

// Just inside each end of an interval, carried back to the node along the
// slope, so that a node where the law switches form takes each side's own.
constexpr double kInside = 1e-12;

void buildLangevin(LangevinTable& table) {
    const double step = 2.0 * LangevinTable::kLimit / static_cast<double>(LangevinTable::kIntervals);
    const auto near = [](double x, double inside) {
        const LangevinNode e = exactLangevinNode(x + inside);
        return LangevinNode{e.value - inside * e.valueSlope, e.valueSlope, e.slope - inside * e.slopeSlope,
                            e.slopeSlope};
    };
    // The last piece starts at the table's end and continues the law beyond.
    for (std::size_t n = 0; n <= LangevinTable::kIntervals; ++n) {
        const bool beyond = n == LangevinTable::kIntervals;
        const double x0 = beyond ? LangevinTable::kLimit : table.low + static_cast<double>(n) * step;
        const double x1 = n + 1 == LangevinTable::kIntervals ? LangevinTable::kLimit : x0 + step;
        const LangevinNode left = near(x0, kInside);
        const LangevinNode right = near(x1, -kInside);
        table.pieces[n].value = hermitePiece({left.value, left.valueSlope}, {right.value, right.valueSlope}, step);
        table.pieces[n].slope = hermitePiece({left.slope, left.slopeSlope}, {right.slope, right.slopeSlope}, step);
    }
}

template <std::size_t Intervals, class Exact>
void buildOneSided(CubicTable<Intervals>& table, double from, double to, Exact exact) {
    table.low = from;
    table.high = to;
    table.step = (to - from) / static_cast<double>(Intervals);
    table.inverseStep = static_cast<double>(Intervals) / (to - from);
    const auto near = [&exact](double x, double inside) {
        const TableLookup e = exact(x + inside);
        return TableLookup{e.value - inside * e.slope, e.slope};
    };
    for (std::size_t n = 0; n < Intervals; ++n) {
        const double x0 = from + static_cast<double>(n) * table.step;
        const double x1 = n + 1 == Intervals ? to : from + static_cast<double>(n + 1) * table.step;
        table.pieces[n] = hermitePiece(near(x0, kInside), near(x1, -kInside), table.step);
    }
}

void build(IronLawTables& t) {
    buildLangevin(t.langevin);
    buildOneSided(t.tanh, IronLawTables::kTanhLow, IronLawTables::kTanhHigh, exactTanh);
}

} // namespace

TableLookup exactLangevin(double x) {
    const LangevinNode e = exactLangevinNode(x);
    return {e.value, e.slope};
}

TableLookup exactTanh(double u) {
    const double t = fastTanh(u);
    return {t, 1.0 - t * t};
}

const IronLawTables& ironLawTables() {
    // Filled in place: the tables are too large for a thread's stack.
    static IronLawTables tables;
    static const bool built = (build(tables), true);
    (void)built;
    return tables;
}

} // namespace tarvinole::dsp
