#include "dsp/pentode_law_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace tarvinole::dsp {
namespace {

// Each table against the exact law it was built from, at points between its
// nodes over its whole input range: the value within a stated error relative
// to the value's scale over the range, the slope (which only the Newton
// Jacobian uses) within a looser one.
TEST(PentodeLawTables, EveryTableTracksItsExactLawOverItsWholeRange) {
    const PentodeLawTables& tables = pentodeLawTables();
    struct Case {
        const char* name;
        TableLookup (*table)(const PentodeLawTables&, double);
        TableLookup (*exact)(double);
        double low;
        double high;
        double valueError;
        double slopeError;
    };
    const Case cases[] = {
        {"grid drive", [](const PentodeLawTables& t, double x) { return t.gridDrive(x); }, exactGridDrive,
         PentodeLawTables::kGridLow, PentodeLawTables::kGridHigh, 1e-9, 1e-4},
        {"screen", [](const PentodeLawTables& t, double x) { return t.screen(x); }, exactScreenTerm,
         PentodeLawTables::kScreenLow, PentodeLawTables::kScreenHigh, 1e-9, 1e-4},
        {"inverse screen", [](const PentodeLawTables& t, double x) { return t.inverseScreen(x); },
         exactInverseScreenTerm, PentodeLawTables::kScreenLow, PentodeLawTables::kScreenHigh, 5e-9, 1e-4},
        {"softplus", [](const PentodeLawTables& t, double x) { return t.softplus(x); }, exactSoftplus,
         PentodeLawTables::kSoftplusLow, PentodeLawTables::kSoftplusHigh, 1e-9, 1e-4},
        {"current", [](const PentodeLawTables& t, double x) { return t.current(x); }, exactPentodeCurrent,
         PentodeLawTables::kCurrentLow, PentodeLawTables::kCurrentHigh, 1e-9, 1e-4},
        {"knee", [](const PentodeLawTables& t, double x) { return t.knee(x); }, exactPlateKnee,
         PentodeLawTables::kKneeLow, PentodeLawTables::kKneeHigh, 1e-9, 1e-4},
    };
    for (const Case& c : cases) {
        // An irrational stride lands everywhere between the nodes.
        const double stride = (c.high - c.low) / 1e6 * 0.7390851332151607;
        double valueScale = 0.0;
        double slopeScale = 0.0;
        for (double x = c.low; x <= c.high; x += stride) {
            const TableLookup e = c.exact(x);
            valueScale = std::fmax(valueScale, std::fabs(e.value));
            slopeScale = std::fmax(slopeScale, std::fabs(e.slope));
        }
        double worstValue = 0.0;
        double worstSlope = 0.0;
        for (double x = c.low; x <= c.high; x += stride) {
            const TableLookup e = c.exact(x);
            const TableLookup t = c.table(tables, x);
            worstValue = std::fmax(worstValue, std::fabs(t.value - e.value) / valueScale);
            worstSlope = std::fmax(worstSlope, std::fabs(t.slope - e.slope) / slopeScale);
        }
        EXPECT_LT(worstValue, c.valueError) << c.name;
        EXPECT_LT(worstSlope, c.slopeError) << c.name;
        const TableLookup top = c.table(tables, c.high);
        EXPECT_NEAR(top.value, c.exact(c.high).value, c.valueError * valueScale) << c.name << " at the top end";
        char errors[64];
        std::snprintf(errors, sizeof errors, "value %.3g, slope %.3g", worstValue, worstSlope);
        RecordProperty(c.name, errors);
    }
}

} // namespace
} // namespace tarvinole::dsp
