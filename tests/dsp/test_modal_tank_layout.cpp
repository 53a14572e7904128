/*
 * Checks the tables a ModalTank derives before it makes any sound: mode numbers and frequencies,
 * coupling weights, delay taps, pickups and the clamped sample rate. Each test builds its own
 * tank, usually calls buildModes for the spring or the plate, then reads the public arrays
 * directly; no audio is processed here. Calibration has to be changed before buildModes, and
 * positions are set after it. Several tests rebuild one tank in place, so they also cover what a
 * former layout might leave behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "dsp/modal_tank.h"

namespace {

using tarvinole::dsp::ModalTank;

constexpr double kPi = 3.141592653589793;
constexpr int kSpring = 1;
constexpr int kPlate = 2;

struct LayoutCase {
    int mode;
    double rate;
    double ceilingHz;    // the soft ceiling the highest modes crowd under
    double crowdFactor;  // the highest modes lie above this share of it
};

// Only the TEST_P below uses this fixture. The plain TEST cases that share its name derive from
// testing::Test and have no parameter to read.
class TankLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TankLayout, ModesAreSortedDistinctAndCrowdUnderTheCeiling) {
    const LayoutCase c = GetParam();
    auto tank = std::make_unique<ModalTank>(c.rate);
    tank->buildModes(c.mode, 2.8);

    // A repeated (m, n) pair collapses in the set, so a final size of kModes proves that no mode
    // occurs twice.
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < ModalTank::kModes; ++i) {
        EXPECT_GE(tank->modeM[i], 1);
        EXPECT_GE(tank->modeN[i], 1);
        pairs.insert({tank->modeM[i], tank->modeN[i]});
        if (i > 0) {
            EXPECT_LE(tank->omega[i - 1], tank->omega[i]) << i;
        }
        EXPECT_LT(tank->modeHz[i], c.ceilingHz);
        // This is (2 pi f)^2 worked out in double and then narrowed; 50 Hz gives about 98696.
        // EXPECT_FLOAT_EQ leaves room for a few units in the last place.
        EXPECT_FLOAT_EQ(tank->omegaSq[i], static_cast<float>(tank->modeHz[i] * tank->modeHz[i] * 4.0 * kPi * kPi));
    }
    EXPECT_EQ(pairs.size(), static_cast<size_t>(ModalTank::kModes));
    EXPECT_GT(tank->modeHz[0], 30.0);
    EXPECT_LT(tank->modeHz[0], 60.0);
    // Since the modes ascend, the last one is the highest. For the spring at 48 kHz it must lie
    // between 0.85 * 11800 = 10030 Hz and 11800 Hz.
    EXPECT_GT(tank->modeHz[ModalTank::kModes - 1], c.crowdFactor * c.ceilingHz);
}

// The 8 kHz cases have far lower ceilings, which stay under that rate's Nyquist limit of 4000 Hz.
INSTANTIATE_TEST_SUITE_P(BothLayouts, TankLayout,
                         ::testing::Values(LayoutCase{kSpring, 48000.0, 11800.0, 0.85},
                                           LayoutCase{kPlate, 48000.0, 14200.0, 0.86},
                                           LayoutCase{kSpring, 8000.0, 3280.0, 0.85},
                                           LayoutCase{kPlate, 8000.0, 3320.0, 0.86}));

TEST(TankLayout, CouplingWeightsHaveUnitEnergyPerBlockAndNoneInTheFirst) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    for (int mode : {kSpring, kPlate}) {
        // The second pass rebuilds the same tank, so weights added onto the spring's instead of
        // replacing them would break the unit sum.
        tank->buildModes(mode, 2.8);
        for (int b = 0; b < ModalTank::kBlocks; ++b) {
            double energy = 0.0;
            for (int i = b * ModalTank::kBlockModes; i < (b + 1) * ModalTank::kBlockModes; ++i) {
                energy += static_cast<double>(tank->couplingWeight[i]) * tank->couplingWeight[i];
            }
            // Energy is the sum of squared weights over one block. Block 0 must sum to zero, which
            // means each of its weights is practically zero, as squares cannot cancel.
            EXPECT_NEAR(energy, b == 0 ? 0.0 : 1.0, 1e-6) << "block " << b;
        }
    }
}

// Every table the layout derives, as one comparable image.
std::vector<double> layoutImage(const ModalTank& tank) {
    // Values go in by a fixed order, so equal positions in two images hold the same quantity.
    // Widening int and float to double is exact, so comparing images loses nothing.
    std::vector<double> image;
    for (int i = 0; i < ModalTank::kModes; ++i) {
        for (double v : {static_cast<double>(tank.modeM[i]), static_cast<double>(tank.modeN[i]),
                         static_cast<double>(tank.omega[i]), static_cast<double>(tank.kappa[i]),
                         static_cast<double>(tank.couplingWeight[i]), static_cast<double>(tank.invDenominator[i]),
                         static_cast<double>(tank.gainMid[i]), static_cast<double>(tank.gainSide[i]),
                         static_cast<double>(tank.pickupL[i]), static_cast<double>(tank.pickupR[i]),
                         tank.modeLaw[i], tank.modeTiltLog[i]}) {
            image.push_back(v);
        }
    }
    for (int t = 0; t < 4; ++t) image.push_back(tank.tapLength[t]);
    for (int j = 0; j < ModalTank::kDisplayModes; ++j) {
        image.push_back(tank.displayModeIndex[j]);
        for (int k = 0; k < ModalTank::kDisplayPoints; ++k) {
            image.push_back(tank.displayShapeX[j][k]);
            image.push_back(tank.displayShapeY[j][k]);
        }
    }
    return image;
}

TEST(TankLayout, RebuildingALayoutReproducesItExactly) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    tank->buildModes(kSpring, 2.8);
    const auto spring = layoutImage(*tank);
    tank->buildModes(kPlate, 2.8);
    const auto plate = layoutImage(*tank);
    // Each second build follows the other layout, so an entry that buildModes fails to overwrite
    // shows up as a difference. The comparison is exact, without tolerance.
    tank->buildModes(kSpring, 2.8);
    EXPECT_EQ(layoutImage(*tank), spring);
    tank->buildModes(kPlate, 2.8);
    EXPECT_EQ(layoutImage(*tank), plate);
    // Without this check, a buildModes that ignored its mode argument would pass the two
    // comparisons above.
    EXPECT_NE(spring, plate);
}

// Plate modes with equal m^2 + 4 n^2 ring at the same frequency; their order
// must be the same on every machine, whatever the rounding.
TEST(TankLayout, PlateModesOfEqualFrequencyAreOrderedByMThenN) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    int ties = 0;
    for (double tension : {15.0, 92.0, 132.0}) {
        tank->plateCalibration.tension = tension;
        tank->buildModes(kPlate, 2.8);
        for (int i = 1; i < ModalTank::kModes; ++i) {
            // Integer arithmetic finds ties exactly. For example (2, 2) gives 4 + 16 = 20 and (4,
            // 1) gives 16 + 4 = 20, so (2, 2) must come first.
            auto radius = [&](int k) { return tank->modeM[k] * tank->modeM[k] + 4 * tank->modeN[k] * tank->modeN[k]; };
            // Comparing neighbours is enough because the modes are sorted by frequency, which puts
            // equal ones side by side.
            if (radius(i) != radius(i - 1)) continue;
            ++ties;
            EXPECT_EQ(tank->omega[i], tank->omega[i - 1]);
            EXPECT_TRUE(std::make_pair(tank->modeM[i - 1], tank->modeN[i - 1]) <
                        std::make_pair(tank->modeM[i], tank->modeN[i]))
                << "tension " << tension << " index " << i;
        }
    }
    // Guards against an empty pass: with no tie at any of the three tensions, the loop would have
    // checked nothing.
    EXPECT_GT(ties, 0) << "the layouts were expected to contain ties";
}

TEST(TankLayout, HighestPlateTensionKeepsTheLayoutWhole) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    tank->plateCalibration.tension = 132.0;
    tank->buildModes(kPlate, 2.8);
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < ModalTank::kModes; ++i) {
        EXPECT_GE(tank->modeM[i], 1);
        EXPECT_GE(tank->modeN[i], 1);
        pairs.insert({tank->modeM[i], tank->modeN[i]});
    }
    EXPECT_EQ(pairs.size(), static_cast<size_t>(ModalTank::kModes));
    // Looking at the last mode alone covers the others as long as the layout is sorted by
    // frequency.
    EXPECT_LT(tank->modeHz[ModalTank::kModes - 1], 14200.0);
}

TEST(TankLayout, DelayTapsFollowTheSpringCalibrationAtEveryRate) {
    for (double rate : {8000.0, 48000.0, 384000.0}) {
        auto tank = std::make_unique<ModalTank>(rate);
        const auto& cal = tank->springCalibration;
        // The taps are read straight after construction, so the constructor must already have set
        // them. The cast drops the fraction of a sample.
        EXPECT_EQ(tank->tapLength[0], static_cast<int>(rate * cal.tapTimeA));
        // The cap matters at high rates: at 384 kHz it takes hold once tapTimeB exceeds 16382 /
        // (384000 * 1.17), about 0.036 s.
        EXPECT_EQ(tank->tapLength[3], std::min(static_cast<int>(rate * 1.17 * cal.tapTimeB), 16382));
        for (int t = 0; t < 4; ++t) {
            EXPECT_GE(tank->tapLength[t], 1);
            EXPECT_LE(tank->tapLength[t], 16382);
        }
    }
}

// The bank passes load these arrays at one index while storing to three of
// them; two that start on the same line of a 4 KB page make every such load
// wait on the store before it.
TEST(TankLayout, ArraysOfTheBankPassesStartOnDistinctLinesOfAPage) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    const std::vector<std::pair<const char*, const float*>> arrays = {
        {"stepOmegaSq", tank->stepOmegaSq},       {"kappa", tank->kappa},
        {"couplingWeight", tank->couplingWeight}, {"invComplement", tank->invComplement},
        {"gainMid", tank->gainMid},               {"gainSide", tank->gainSide},
        {"strikeShape", tank->strikeShape},       {"touchWeights", tank->touchWeights},
        {"pickupL", tank->pickupL},               {"pickupR", tank->pickupR},
        {"driveMid", tank->driveMid},             {"driveSide", tank->driveSide},
        {"driveStrike", tank->driveStrike},       {"carriedStiffness", tank->carriedStiffness},
        {"displacement", tank->displacement},     {"velocity", tank->velocity},
        {"predictedVelocity", tank->predictedVelocity}};
    std::map<uintptr_t, const char*> lines;
    for (const auto& [name, array] : arrays) {
        // Gives the 64-byte line within the page, 0 to 63. Offsets 64 and 4160 both yield 1, so
        // arrays exactly a page apart collide.
        const uintptr_t line = (reinterpret_cast<uintptr_t>(array) % 4096) / 64;
        // emplace keeps the earlier entry on a collision, so the message can name both arrays.
        const auto [at, fresh] = lines.emplace(line, name);
        EXPECT_TRUE(fresh) << name << " starts on the same line of a page as " << at->second;
    }
}

TEST(TankPickups, SpringPickupsCarryEqualEnergyAndPlatePickupsFollowTheirPoints) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    auto energies = [&]() {
        double left = 0.0, right = 0.0;
        for (int i = 0; i < ModalTank::kModes; ++i) {
            left += static_cast<double>(tank->pickupL[i]) * tank->pickupL[i];
            right += static_cast<double>(tank->pickupR[i]) * tank->pickupR[i];
        }
        return std::make_pair(left, right);
    };
    tank->buildModes(kSpring, 2.8);
    tank->setPositions(0.1, 0.9, 0.55, 0.4);
    auto spring = energies();
    // The ratio is tested rather than a fixed energy, so the common level may change but left and
    // right must stay matched.
    EXPECT_NEAR(spring.first / spring.second, 1.0, 1e-5);

    tank->buildModes(kPlate, 2.8);
    tank->setPositions(0.5, 0.34, 0.32, 0.71);
    for (int i = 0; i < ModalTank::kModes; ++i) {
        // With the first position at 0.5, the left pickup sits on a node of the even modes: for m
        // = 2, sin(2 * pi * 0.5) is 0.
        if (tank->modeM[i] % 2 == 0) {
            EXPECT_NEAR(tank->pickupL[i], 0.0f, 1e-6f) << i;
        }
    }
}

TEST(TankPickups, PositionsAreClampedAndNonFiniteOnesFallBackToTheDefaults) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    // NaN and infinity take the defaults 0.68 and 0.71, while the finite 2.0 and -1.0 are clamped
    // to 0.95 and 0.05. Infinity is therefore not treated as a very large position.
    tank->setPositions(std::nan(""), 2.0, -1.0, INFINITY);
    EXPECT_DOUBLE_EQ(tank->positions[0], 0.68);
    EXPECT_DOUBLE_EQ(tank->positions[1], 0.95);
    EXPECT_DOUBLE_EQ(tank->positions[2], 0.05);
    EXPECT_DOUBLE_EQ(tank->positions[3], 0.71);
    for (int i = 0; i < ModalTank::kModes; ++i) {
        ASSERT_TRUE(std::isfinite(tank->pickupL[i]) && std::isfinite(tank->pickupR[i]));
    }
}

} // namespace

namespace {

TEST(TankRate, RatesOutsideTheSupportedRangeAreClamped) {
    struct Case {
        double given;
        double used;
    };
    // Unlike a position, a NaN rate ends at the lower limit of 8000; 44100 lies inside the range
    // and must pass unchanged.
    for (const Case c : {Case{std::nan(""), 8000.0}, Case{0.0, 8000.0}, Case{1e6, 384000.0}, Case{44100.0, 44100.0}}) {
        auto tank = std::make_unique<ModalTank>(c.given);
        EXPECT_EQ(tank->sampleRate, c.used) << c.given;
        // The period must come from the clamped rate; taken from the given one, a rate of 0 would
        // make it infinite.
        EXPECT_EQ(tank->samplePeriod, 1.0 / c.used);
        EXPECT_TRUE(std::isfinite(tank->invComplement[ModalTank::kModes - 1]));
    }
}

} // namespace
