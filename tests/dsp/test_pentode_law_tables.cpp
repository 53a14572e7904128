/*
 * Runs one shared check over a list of cases, each pairing a table lookup with the exact function
 * it approximates, the ends of its input range and two numeric limits for the check.
 */
#include "dsp/pentode_law_tables.h"

#include "tests/dsp/law_table_check.h"

#include <gtest/gtest.h>

namespace tarvinole::dsp {
namespace {

// Each table against the exact law it was built from, over its whole input range.
TEST(PentodeLawTables, EveryTableTracksItsExactLawOverItsWholeRange) {
    // The captureless lambdas give differently named lookups one call shape. The screen table
    // returns a pair, the screen term first and its inverse second, so it takes two rows over the
    // same range; the inverse row has the wider first limit, 5e-9 instead of 1e-9.
    const test::LawTableCase<PentodeLawTables> cases[] = {
        {"grid drive", [](const PentodeLawTables& t, double x) { return t.gridDrive(x); }, exactGridDrive,
         PentodeLawTables::kGridLow, PentodeLawTables::kGridHigh, 1e-9, 1e-4},
        {"screen", [](const PentodeLawTables& t, double x) { return t.screen.within(x).first; }, exactScreenTerm,
         PentodeLawTables::kScreenLow, PentodeLawTables::kScreenHigh, 1e-9, 1e-4},
        {"inverse screen", [](const PentodeLawTables& t, double x) { return t.screen.within(x).second; },
         exactInverseScreenTerm, PentodeLawTables::kScreenLow, PentodeLawTables::kScreenHigh, 5e-9, 1e-4},
        {"softplus", [](const PentodeLawTables& t, double x) { return t.softplus(x); }, exactSoftplus,
         PentodeLawTables::kSoftplusLow, PentodeLawTables::kSoftplusHigh, 1e-9, 1e-4},
        {"current", [](const PentodeLawTables& t, double x) { return t.current(x); }, exactPentodeCurrent,
         PentodeLawTables::kCurrentLow, PentodeLawTables::kCurrentHigh, 1e-9, 1e-4},
        {"knee", [](const PentodeLawTables& t, double x) { return t.knee(x); }, exactPlateKnee,
         PentodeLawTables::kKneeLow, PentodeLawTables::kKneeHigh, 1e-9, 1e-4},
    };
    test::expectTablesTrackLaws(pentodeLawTables(), cases);
}

} // namespace
} // namespace tarvinole::dsp
