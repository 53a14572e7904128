#pragma once

#include "dsp/cubic_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace tarvinole::dsp::test {

// One table against the exact law it was built from, at points between its
// nodes over its whole input range: the value within a stated error relative
// to the value's scale over the range, the slope (which only the Newton
// Jacobian uses) within a looser one. The measured errors go to the report.
template <typename Table, typename Exact>
void expectTableTracksLaw(const char* name, Table table, Exact exact, double low, double high, double valueError,
                          double slopeError) {
    // An irrational stride lands everywhere between the nodes.
    const double stride = (high - low) / 1e6 * 0.7390851332151607;
    double valueScale = 0.0;
    double slopeScale = 0.0;
    for (double x = low; x <= high; x += stride) {
        const TableLookup e = exact(x);
        valueScale = std::fmax(valueScale, std::fabs(e.value));
        slopeScale = std::fmax(slopeScale, std::fabs(e.slope));
    }
    double worstValue = 0.0;
    double worstSlope = 0.0;
    for (double x = low; x <= high; x += stride) {
        const TableLookup e = exact(x);
        const TableLookup t = table(x);
        worstValue = std::fmax(worstValue, std::fabs(t.value - e.value) / valueScale);
        worstSlope = std::fmax(worstSlope, std::fabs(t.slope - e.slope) / slopeScale);
    }
    EXPECT_LT(worstValue, valueError) << name;
    EXPECT_LT(worstSlope, slopeError) << name;
    EXPECT_NEAR(table(high).value, exact(high).value, valueError * valueScale) << name << " at the top end";
    char errors[64];
    std::snprintf(errors, sizeof errors, "value %.3g, slope %.3g", worstValue, worstSlope);
    ::testing::Test::RecordProperty(name, errors);
}

// One row of a case table for a set of law tables: which table, the exact
// law it was built from, its input range and the errors it must keep.
template <typename Tables>
struct LawTableCase {
    const char* name;
    TableLookup (*table)(const Tables&, double);
    TableLookup (*exact)(double);
    double low;
    double high;
    double valueError;
    double slopeError;
};

// Every row of the case table against its exact law.
template <typename Tables, std::size_t N>
void expectTablesTrackLaws(const Tables& tables, const LawTableCase<Tables> (&cases)[N]) {
    for (const LawTableCase<Tables>& c : cases) {
        expectTableTracksLaw(
            c.name, [&](double x) { return c.table(tables, x); }, c.exact, c.low, c.high, c.valueError, c.slopeError);
    }
}

} // namespace tarvinole::dsp::test
