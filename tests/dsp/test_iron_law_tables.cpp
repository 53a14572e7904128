#include "dsp/iron_law_tables.h"

#include "tests/dsp/law_table_check.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvinole::dsp {
namespace {

// Each table against the exact law it was built from, over its whole input range.
TEST(IronLawTables, EveryTableTracksItsExactLawOverItsWholeRange) {
    const IronLawTables& tables = ironLawTables();
    test::expectTableTracksLaw(
        "langevin",
        [&](double x) {
            const LangevinLookup l = lookUp(tables.langevin, x);
            return TableLookup{l.value, l.slope};
        },
        exactLangevin, -LangevinTable::kLimit, LangevinTable::kLimit, 1e-12, 1e-9);
    // At 4.8 itself the core takes fastTanh's rational form, which the table
    // starts just beyond.
    const double tanhFrom = IronLawTables::kTanhLow + 1e-9;
    test::expectTableTracksLaw(
        "tanh", [&](double u) { return tables.tanh(u); }, exactTanh, tanhFrom, IronLawTables::kTanhHigh, 1e-13, 1e-7);
    for (const double u : {tanhFrom, 7.0, 19.2}) EXPECT_NEAR(lookUpValue(tables.tanh, u), exactTanh(u).value, 1e-15) << u;
}

// L'' (which only the slope's derivatives use) against the exact slope's
// own rate of change, away from the two places where the exact form switches
// and its slope takes a small step.
TEST(IronLawTables, LangevinCurvatureFollowsTheExactSlope) {
    const LangevinTable& table = ironLawTables().langevin;
    constexpr double kDelta = 1e-4;
    double worst = 0.0;
    for (double x = -19.0; x <= 19.0; x += 0.0137) {
        const double ax = std::fabs(x);
        if (std::fabs(ax - 4.8) < 2.0 * kDelta || std::fabs(ax - 0.002) < 2.0 * kDelta) continue;
        const double numeric = (exactLangevin(x + kDelta).slope - exactLangevin(x - kDelta).slope) / (2.0 * kDelta);
        worst = std::fmax(worst, std::fabs(lookUp(table, x).curvature - numeric));
    }
    // The largest |L''| is about 0.1.
    EXPECT_LT(worst, 1e-7);
}

// Both sides of the exact law's switch at |x| = 4.8 keep their own values.
TEST(IronLawTables, LangevinKeepsEachSideOfTheSwitch) {
    const LangevinTable& table = ironLawTables().langevin;
    for (const double x : {4.8 - 1e-7, 4.8 + 1e-7, -4.8 - 1e-7, -4.8 + 1e-7}) {
        EXPECT_NEAR(lookUp(table, x).value, exactLangevin(x).value, 1e-13) << x;
        EXPECT_NEAR(lookUp(table, x).slope, exactLangevin(x).slope, 1e-13) << x;
    }
}

} // namespace
} // namespace tarvinole::dsp
