#include "dsp/triode_law_tables.h"

#include "dsp/circuit_math.h"
#include "tests/dsp/law_table_check.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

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

// x^0.4 from the table of exponent factors against fastPow04, bit for bit,
// alone and in either lane beside another value: across every exponent from
// the cutoff at 1e-18 up (each remainder of the split by 5, both signs of the
// exponent), at the powers of two where the split steps, and at the inputs
// that read as 0.
TEST(TriodeLawTables, PowerOfTheCurrentIsFastPow04ToTheBit) {
    const TriodeLawTables& tables = triodeLawTables();
    std::vector<double> xs = {0.0, -0.0, -1.0, 1e-18, std::nextafter(1e-18, 1.0), 1e-300, 0.75, 1.0,
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (int exponent = -60; exponent <= 60; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        xs.insert(xs.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, 2.0 * power), 1.5 * power});
    }
    for (double x = 1e-18; x < 1e30; x *= 1.0137) xs.push_back(x);
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        const double other = xs[xs.size() - 1 - i];
        const uint64_t expected = bits(fastPow04(x));
        ASSERT_EQ(bits(tables.pow04(x)), expected) << x;
        const Lanes first = tables.pow04(Lanes{x, other});
        const Lanes second = tables.pow04(Lanes{other, x});
        ASSERT_EQ(bits(first[0]), expected) << x << " in the first lane";
        ASSERT_EQ(bits(second[1]), expected) << x << " in the second lane";
        ASSERT_EQ(bits(first[1]), bits(fastPow04(other))) << other << " beside " << x;
    }
}

} // namespace
} // namespace tarvinole::dsp
