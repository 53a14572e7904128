#include "dsp/triode_law_tables.h"

#include "tests/dsp/law_table_check.h"

#include <gtest/gtest.h>

namespace tarvinole::dsp {
namespace {

// Each table against the exact law it was built from, over its whole input range.
TEST(TriodeLawTables, EveryTableTracksItsExactLawOverItsWholeRange) {
    const TriodeLawTables& tables = triodeLawTables();
    struct Case {
        const char* name;
        TableLookup (*table)(const TriodeLawTables&, double);
        TableLookup (*exact)(double);
        double low;
        double high;
        double valueError;
        double slopeError;
    };
    const Case cases[] = {
        {"plate term", [](const TriodeLawTables& t, double x) { return t.plate.within(x).first; }, exactTriodePlateTerm,
         TriodeLawTables::kPlateLow, TriodeLawTables::kPlateHigh, 1e-9, 1e-4},
        {"grid scale", [](const TriodeLawTables& t, double x) { return t.plate.within(x).second; }, exactTriodeGridScale,
         TriodeLawTables::kPlateLow, TriodeLawTables::kPlateHigh, 1e-9, 1e-4},
    };
    for (const Case& c : cases) {
        test::expectTableTracksLaw(
            c.name, [&](double x) { return c.table(tables, x); }, c.exact, c.low, c.high, c.valueError, c.slopeError);
    }
}

} // namespace
} // namespace tarvinole::dsp
