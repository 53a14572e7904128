#include "dsp/triode_law_tables.h"

#include "dsp/circuit_math.h"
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
        // Held far below the 1e-11 that moves the stage's output, across
        // every jump of the fast law's power-of-two split.
        {"softplus", [](const TriodeLawTables& t, double x) { return t.softplus.within(x); },
         [](double z) {
             const SoftplusWithSlope s = softplusWithSlope(z);
             return TableLookup{s.value, s.slope};
         },
         -SoftplusTable::kLimit, SoftplusTable::kLimit, 1e-14, 3e-13},
    };
    test::expectTablesTrackLaws(triodeLawTables(), cases);
}

} // namespace
} // namespace tarvinole::dsp
