#include "dsp/triode_law_tables.h"

#include "tests/dsp/law_table_check.h"

#include <gtest/gtest.h>

namespace tarvinole::dsp {
namespace {

// Each table against the exact law it was built from, over its whole input range.
TEST(TriodeLawTables, EveryTableTracksItsExactLawOverItsWholeRange) {
    const test::LawTableCase<TriodeLawTables> cases[] = {
        {"plate term", [](const TriodeLawTables& t, double x) { return t.plate.within(x).first; }, exactTriodePlateTerm,
         TriodeLawTables::kPlateLow, TriodeLawTables::kPlateHigh, 1e-9, 1e-4},
        {"grid scale", [](const TriodeLawTables& t, double x) { return t.plate.within(x).second; }, exactTriodeGridScale,
         TriodeLawTables::kPlateLow, TriodeLawTables::kPlateHigh, 1e-9, 1e-4},
    };
    test::expectTablesTrackLaws(triodeLawTables(), cases);
}

} // namespace
} // namespace tarvinole::dsp
