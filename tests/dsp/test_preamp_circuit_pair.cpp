#include "dsp/preamp_circuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvinole::dsp {
namespace {

constexpr double kRate = 192000.0;
constexpr double kCoreFlux = 892.5;

PreampCircuit preparedCircuit(int32_t type) {
    PreampCircuit circuit;
    circuit.setCircuitType(type);
    circuit.prepare(kRate);
    return circuit;
}

// Channel A swept and driven hard, channel B quiet with bursts and a lone
// non-number, so the two lanes take different Newton step counts and
// substeps and fall still at different times.
double driveA(int n) { return 40.0 * std::sin(0.002 * n + 1e-6 * n * n); }
double driveB(int n) {
    if (n == 3000) return std::numeric_limits<double>::quiet_NaN();
    return (n / 2000) % 2 == 0 ? 0.0 : 0.3 * std::sin(0.05 * n);
}

// Two circuits run together must give, bit for bit, what each gives alone,
// including the Newton counts a test attaches.
TEST(PreampCircuitPair, MatchesEachCircuitRunAlone) {
    struct Case {
        int32_t typeA;
        int32_t typeB;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 7}, {0, 1}};
    for (const Case& c : cases) {
        PreampCircuit pairA = preparedCircuit(c.typeA);
        PreampCircuit pairB = preparedCircuit(c.typeB);
        PreampCircuit aloneA = preparedCircuit(c.typeA);
        PreampCircuit aloneB = preparedCircuit(c.typeB);
        NewtonStatistics pairStats[2];
        NewtonStatistics aloneStats[2];
        pairA.vintage.statistics = pairA.console.statistics = &pairStats[0];
        pairB.vintage.statistics = pairB.console.statistics = &pairStats[1];
        aloneA.vintage.statistics = aloneA.console.statistics = &aloneStats[0];
        aloneB.vintage.statistics = aloneB.console.statistics = &aloneStats[1];
        for (int n = 0; n < 12000; ++n) {
            double ya = 0.0;
            double yb = 0.0;
            PreampCircuit::processSamplePair(pairA, pairB, driveA(n), driveB(n), kCoreFlux, ya, yb);
            ASSERT_EQ(ya, aloneA.processSample(driveA(n), kCoreFlux)) << c.typeA << "/" << c.typeB << " at " << n;
            ASSERT_EQ(yb, aloneB.processSample(driveB(n), kCoreFlux)) << c.typeA << "/" << c.typeB << " at " << n;
        }
        for (int lane = 0; lane < 2; ++lane) {
            EXPECT_EQ(pairStats[lane].solves, aloneStats[lane].solves) << c.typeA << "/" << c.typeB;
            EXPECT_EQ(pairStats[lane].steps, aloneStats[lane].steps) << c.typeA << "/" << c.typeB;
            EXPECT_EQ(pairStats[lane].unconverged, aloneStats[lane].unconverged) << c.typeA << "/" << c.typeB;
        }
        EXPECT_EQ(pairA.iron.core.magnetisation, aloneA.iron.core.magnetisation);
        EXPECT_EQ(pairB.iron.core.magnetisation, aloneB.iron.core.magnetisation);
    }
}

} // namespace
} // namespace tarvinole::dsp
