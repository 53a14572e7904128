/*
 * Drives the tank with strikes, crashes, fingers and surface snapshots and checks what each event
 * leaves behind. Events set up a pulse or a touch and process carries it out over the following
 * samples, so most tests trigger an event, ring the tank and then look at the output or the state.
 * Many compare two tanks built alike, one given an odd value and one the value it should act as,
 * and demand identical output. The surface tests read snapshots, which hold the same number of
 * values for spring and plate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/modal_tank.h"
#include "dsp/tank_surface.h"

namespace {

using tarvinole::dsp::isAcceptedTankTempo;
using tarvinole::dsp::ModalTank;
using tarvinole::dsp::springSurfaceTable;

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::unique_ptr<ModalTank> makeTank(int mode, double rate = 48000.0) {
    auto tank = std::make_unique<ModalTank>(rate);
    tank->buildModes(mode, 2.8);
    return tank;
}

std::vector<double> ring(ModalTank& tank, int samples) {
    std::vector<double> out(samples);
    double right = 0.0;
    // Silent inputs and no shimmer, so what is heard comes from earlier events and the energy
    // already in the modes. The left output is written straight into the vector.
    for (int i = 0; i < samples; ++i) tank.process(0.0, 0.0, 0.0, out[i], right);
    return out;
}

// Counts the samples until strikePhase reaches 1, which marks the end of a pulse. Call it right
// after the event, since a pulse already under way gives just its remainder. The limit of 100000
// ends the loop if the phase never gets there.
int pulseLength(ModalTank& tank) {
    int length = 0;
    double left = 0.0;
    double right = 0.0;
    while (tank.strikePhase < 1.0 && length < 100000) {
        tank.process(0.0, 0.0, 0.0, left, right);
        ++length;
    }
    return length;
}

TEST(TankTempo, OnlyFiniteTemposFrom20To360AreAccepted) {
    struct Case {
        double bpm;
        bool accepted;
    };
    for (const Case c : {Case{19.9, false}, Case{20.0, true}, Case{120.0, true}, Case{360.0, true},
                         Case{360.1, false}, Case{kNaN, false}, Case{kInf, false}, Case{-kInf, false}}) {
        EXPECT_EQ(isAcceptedTankTempo(c.bpm), c.accepted) << c.bpm;
    }
}

// A crash is judged by what it makes the tank ring with.
TEST(TankCrash, StrengthIsClampedAndANonNumberIsTheWeakestCrash) {
    struct Case {
        double given;
        double actsAs;
    };
    // Strengths are held to 0.1 to 2.5, infinities included, and NaN takes the lower end. Equal
    // vectors also rule out NaN in the output, because NaN is unequal to itself.
    for (const Case c : {Case{5.0, 2.5}, Case{kInf, 2.5}, Case{0.01, 0.1}, Case{-3.0, 0.1}, Case{kNaN, 0.1},
                         Case{-kInf, 0.1}}) {
        auto given = makeTank(1);
        auto reference = makeTank(1);
        given->crash(c.given);
        reference->crash(c.actsAs);
        EXPECT_EQ(ring(*given, 2000), ring(*reference, 2000)) << c.given;
    }
}

TEST(TankStrike, StrengthIsTakenAsGivenAndANonNumberIsTheDefault) {
    auto gentle = makeTank(2);
    auto hard = makeTank(2);
    gentle->strike(0.3, 0.6, 2.0);
    hard->strike(0.3, 0.6, 4.0);
    const auto a = ring(*gentle, 2000);
    const auto b = ring(*hard, 2000);
    // Twice the strength must give twice the output. The tolerance is relative, with a tiny
    // absolute part so that samples near zero do not demand an impossible match.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], 2.0 * a[i], 1e-5 * (std::fabs(b[i]) + 1e-9)) << i;

    auto undefined = makeTank(2);
    undefined->strike(0.3, 0.6, kNaN);
    // A NaN strength has to act as 2.0, the strength used for the gentle tank.
    EXPECT_EQ(ring(*undefined, 2000), a);

    auto centred = makeTank(2);
    auto unplaced = makeTank(2);
    centred->strike(0.5, 0.5, 2.0);
    // A position that is not finite becomes the centre, 0.5, even when it is infinite. Finite
    // positions outside the plate are instead moved to the nearest limit, 0.03 or 0.97, as the
    // next pair shows.
    unplaced->strike(kNaN, kInf, 2.0);
    EXPECT_EQ(ring(*unplaced, 500), ring(*centred, 500));
    auto edge = makeTank(2);
    auto beyond = makeTank(2);
    edge->strike(0.03, 0.97, 2.0);
    beyond->strike(-4.0, 2.0, 2.0);
    EXPECT_EQ(ring(*beyond, 500), ring(*edge, 500));
}

TEST(TankStrike, NothingNonFiniteReachesTheModes) {
    auto tank = makeTank(1);
    tank->strike(kNaN, kNaN, kInf);
    tank->crash(kNaN);
    tank->strike(kInf, -kInf, -kInf);
    tank->dragTouch(true, kNaN, kInf);
    tank->dampTouch(true, kNaN, -kInf);
    tank->setPositions(kNaN, kNaN, kInf, -kInf);
    double left = 0.0;
    double right = 0.0;
    for (int i = 0; i < 4800; ++i) {
        // Alternating NaN with a valid position checks that a bad move in the middle of a drag
        // does not spoil the glide toward the good ones.
        tank->dragTouch(true, i % 2 == 0 ? kNaN : 0.8, 0.3);
        tank->process(0.1, 0.05, 30.0, left, right);
        ASSERT_TRUE(std::isfinite(left) && std::isfinite(right)) << i;
    }
}

TEST(TankPulses, StrikeAndCrashLastTheirShareOfASecondWithFloors) {
    struct Case {
        double rate;
        bool crash;
        int samples;
    };
    // ceil(max(0.0068 fs, 32)) for a crash, ceil(max(0.0028 fs, 16)) for a strike.
    for (const Case c : {Case{48000.0, true, 327}, Case{48000.0, false, 135}, Case{8000.0, true, 55},
                         Case{8000.0, false, 23}, Case{384000.0, false, 1076}}) {
        // At 48 kHz a crash takes 0.0068 * 48000 = 326.4, rounded up to 327 samples, and a strike
        // 134.4, rounded up to 135. At 8 kHz they take 54.4 and 22.4, giving 55 and 23, still
        // above the floors of 32 and 16.
        auto tank = makeTank(2, c.rate);
        if (c.crash) {
            tank->crash(1.1);
        } else {
            tank->strike(0.5, 0.5, 2.2);
        }
        EXPECT_EQ(pulseLength(*tank), c.samples) << c.rate << (c.crash ? " crash" : " strike");
    }
}

TEST(TankPulses, ANewStrikeRestartsARunningPulse) {
    auto tank = makeTank(2);
    tank->crash(1.0);
    // After 100 of its 327 samples the crash has 227 left. Counting 135 afterwards shows that the
    // strike replaced both the phase and the length of the pulse.
    ring(*tank, 100);
    tank->strike(0.4, 0.4, 2.2);
    EXPECT_EQ(pulseLength(*tank), 135);
}

// Dragging a finger over the plate rubs its lowest modes into motion.
TEST(TankDrag, FrictionExcitesOnlyTheLowestTouchModesAndFadesAfterRelease) {
    auto tank = makeTank(2);
    double left = 0.0;
    double right = 0.0;
    tank->dragTouch(true, 0.3, 0.3);
    for (int i = 0; i < 4800; ++i) {
        // The finger changes its target every 10 ms, between 0.7 and 0.3, because friction needs
        // movement and a resting finger would soon stop rubbing.
        if (i % 480 == 0) tank->dragTouch(true, i % 960 == 0 ? 0.7 : 0.3, 0.5);
        tank->process(0.0, 0.0, 0.0, left, right);
    }
    double touched = 0.0;
    for (int i = 0; i < ModalTank::kModes; ++i) {
        // Modes 0 to 11 can be rubbed, and above them the even ones below kTouchModes. The rest
        // must be exactly zero, which holds because there is no input and no shimmer to pass
        // energy across.
        const bool reachable = i < 12 || (i < ModalTank::kTouchModes && i % 2 == 0);
        if (reachable) {
            touched += std::fabs(tank->displacement[i]);
        } else {
            ASSERT_EQ(tank->displacement[i], 0.0f) << i;
        }
    }
    EXPECT_GT(touched, 0.0);

    tank->dragTouch(false, 0.0, 0.0);
    for (int i = 0; i < 48000; ++i) tank->process(0.0, 0.0, 0.0, left, right);
    EXPECT_LE(tank->frictionEnvelope, 0.0001);
}

TEST(TankDrag, LandingFingerDoesNotJumpAndAMoveOnlyRetargets) {
    auto tank = makeTank(2);
    // The first call of a touch places the finger at once. Later calls while it is down just set a
    // target, which process approaches gradually, so touchX still reads 0.2 right after the second
    // call.
    tank->dragTouch(true, 0.2, 0.8);
    EXPECT_DOUBLE_EQ(tank->touchX, 0.2);
    EXPECT_DOUBLE_EQ(tank->touchY, 0.8);
    tank->dragTouch(true, 0.9, 0.1);
    EXPECT_DOUBLE_EQ(tank->touchX, 0.2);
    double left = 0.0;
    double right = 0.0;
    for (int i = 0; i < 9600; ++i) tank->process(0.0, 0.0, 0.0, left, right);
    EXPECT_NEAR(tank->touchX, 0.9, 1e-3);
    EXPECT_NEAR(tank->touchY, 0.1, 1e-3);
}

// Strikes the tank itself, so the count of samples includes the strike pulse. Both tanks in a
// comparison get the same hit and differ in their damping alone.
double energyAfter(ModalTank& tank, int samples) {
    tank.strike(0.5, 0.5, 2.2);
    ring(tank, samples);
    double energy = 0.0;
    for (int b = 0; b < ModalTank::kBlocks; ++b) energy += tank.blockEnergy(b);
    return energy;
}

TEST(TankDampTouch, RestingFingerShortensTheRingAndReleaseRestoresIt) {
    auto free = makeTank(2);
    auto damped = makeTank(2);
    const std::vector<float> plain(free->invDenominator, free->invDenominator + ModalTank::kModes);
    damped->dampTouch(true, 0.5, 0.5);
    EXPECT_LT(energyAfter(*damped, 24000), 0.5 * energyAfter(*free, 24000));

    damped->dampTouch(false, 0.5, 0.5);
    // The coefficients must return bit for bit to those of a tank that was never touched, so
    // lifting the finger may not leave a rounding residue.
    EXPECT_EQ(std::vector<float>(damped->invDenominator, damped->invDenominator + ModalTank::kModes), plain);
}

TEST(TankDampTouch, FreezeIgnoresTheFinger) {
    auto tank = makeTank(2);
    tank->frozen = 1;
    tank->updateModeCoefficients();
    // Taken after the freeze, so the comparison shows whether the finger changes the frozen
    // coefficients and not whether freezing did.
    const std::vector<float> frozen(tank->invDenominator, tank->invDenominator + ModalTank::kModes);
    tank->dampTouch(true, 0.3, 0.3);
    EXPECT_EQ(std::vector<float>(tank->invDenominator, tank->invDenominator + ModalTank::kModes), frozen);
}

class TankSurface : public ::testing::TestWithParam<int> {};

TEST_P(TankSurface, ResetTankShowsAFlatSurface) {
    auto tank = makeTank(GetParam());
    tank->strike(0.3, 0.3, 2.2);
    ring(*tank, 500);
    tank->reset();
    float out[ModalTank::kSurfaceValues];
    // A filler that no snapshot can contain, as values stay within 1.5, so an entry that is not
    // written would show.
    std::fill(std::begin(out), std::end(out), 9.0f);
    tank->snapshotSurface(out);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_P(TankSurface, HardHitSaturatesAtExactlyOnePointFive) {
    auto tank = makeTank(GetParam());
    float out[ModalTank::kSurfaceValues];
    float extreme = 0.0f;
    for (int round = 0; round < 20; ++round) {
        tank->strike(0.31, 0.47, 8.0);
        for (int i = 0; i < 200; ++i) {
            double left = 0.0;
            double right = 0.0;
            // The huge input at the start of each round drives the picture far past its limit.
            // Checking it every 20 samples then proves both that 1.5 is never exceeded and that it
            // is reached exactly.
            tank->process(i == 0 ? 4000.0 : 0.0, 0.0, 0.0, left, right);
            if (i % 20 != 0) continue;
            tank->snapshotSurface(out);
            for (float v : out) {
                ASSERT_LE(std::fabs(v), 1.5f);
                extreme = std::max(extreme, std::fabs(v));
            }
        }
    }
    EXPECT_EQ(extreme, 1.5f);
}

INSTANTIATE_TEST_SUITE_P(SpringAndPlate, TankSurface, ::testing::Values(1, 2));

TEST(TankSurface, SpringLineIsInterpolatedFromSixtyFourPoints) {
    auto tank = makeTank(1);
    tank->strike(0.3, 0.6, 0.02);
    ring(*tank, 300);
    float out[ModalTank::kSurfaceValues];
    tank->snapshotSurface(out);
    // The spring has 64 points, each followed by three interpolated values. The last point has no
    // neighbour to lead to, so its run from 252 to 255 stays flat.
    EXPECT_EQ(out[252], out[255]);
    EXPECT_EQ(out[253], out[254]);
    EXPECT_EQ(out[252], out[253]);
    double swing = 0.0;
    for (int k = 0; k + 4 < ModalTank::kSurfaceValues; k += 4) {
        // The value two places on lies halfway between two points, so it must be their mean. The
        // loop stops before the flat last run.
        EXPECT_NEAR(out[k + 2], 0.5f * (out[k] + out[k + 4]), 1e-6f) << k;
        swing = std::max(swing, static_cast<double>(std::fabs(out[k])));
    }
    // Guards against a picture of zeros, which would satisfy the interpolation checks above.
    EXPECT_GT(swing, 0.0);
}

// Every point of the plate picture is the sum, in mode order, of each
// shown mode's amplitude times its two shapes there, scaled and held to
// +-1.5: the same to the bit, whichever lanes the points share.
TEST(TankSurface, PlatePictureSumsEachPointsModesInOrder) {
    auto tank = makeTank(2);
    tank->strike(0.27, 0.61, 1.4);
    ring(*tank, 240);
    float out[ModalTank::kSurfaceValues];
    tank->snapshotSurface(out);
    int moving = 0;
    for (int y = 0; y < ModalTank::kDisplayPoints; ++y) {
        for (int x = 0; x < ModalTank::kDisplayPoints; ++x) {
            float sum = 0.0f;
            for (int j = 0; j < ModalTank::kDisplayModes; ++j) {
                const int i = tank->displayModeIndex[j];
                const float amplitude = tank->displacement[i] * tank->omega[i];
                // Float addition and multiplication depend on their order, so this must go through
                // the modes in the same sequence and multiply amplitude by the x shape before the
                // y shape, or the last bits differ.
                sum += amplitude * tank->displayShapeX[j][x] * tank->displayShapeY[j][y];
            }
            const float expected = std::clamp(0.55f * sum, -1.5f, 1.5f);
            const int point = ModalTank::kDisplayPoints * y + x;
            ASSERT_EQ(std::memcmp(&out[point], &expected, sizeof(float)), 0) << x << ", " << y;
            if (expected != 0.0f) ++moving;
        }
    }
    EXPECT_GT(moving, ModalTank::kSurfaceValues / 2);
}

TEST(TankSurface, SwitchingTheLayoutSwitchesThePicture) {
    auto tank = makeTank(2);
    tank->strike(0.3, 0.6, 1.0);
    ring(*tank, 300);
    float plate[ModalTank::kSurfaceValues];
    float spring[ModalTank::kSurfaceValues];
    tank->snapshotSurface(plate);
    tank->buildModes(1, 2.8);
    tank->snapshotSurface(spring);
    // The spring picture is a line: every run of four holds a straight segment.
    EXPECT_NE(std::memcmp(plate, spring, sizeof(plate)), 0);
    EXPECT_EQ(spring[254], spring[255]);
}

// A still tank keeps its last plate picture; moving any one of the modes the
// picture shows must draw it again, exactly as a tank that never drew.
class TankSurfaceRedraw : public ::testing::TestWithParam<int> {};

TEST_P(TankSurfaceRedraw, MovingAShownModeRedrawsThePicture) {
    auto tank = makeTank(2);
    tank->strike(0.3, 0.6, 1.0);
    ring(*tank, 300);
    float still[ModalTank::kSurfaceValues];
    tank->snapshotSurface(still);
    const int mode = tank->displayModeIndex[GetParam()];
    // The picture uses displacement times omega as amplitude, so dividing by omega raises the
    // amplitude by 0.5 whatever the mode's frequency.
    tank->displacement[mode] += 0.5f / tank->omega[mode];
    float moved[ModalTank::kSurfaceValues];
    tank->snapshotSurface(moved);
    auto fresh = std::make_unique<ModalTank>(*tank);
    // Clearing the flag makes the copy draw from its present state instead of reusing the picture
    // it was copied with.
    fresh->plateSurfaceDrawn = 0;
    float expected[ModalTank::kSurfaceValues];
    fresh->snapshotSurface(expected);
    // The old and the expected picture must differ first; otherwise a stale picture would pass the
    // next check too.
    EXPECT_NE(std::memcmp(still, expected, sizeof(still)), 0);
    EXPECT_EQ(std::memcmp(moved, expected, sizeof(moved)), 0);
}

INSTANTIATE_TEST_SUITE_P(FirstMiddleAndLastShownMode, TankSurfaceRedraw,
                         ::testing::Values(0, ModalTank::kDisplayModes / 2, ModalTank::kDisplayModes - 1));

TEST(TankSurface, SpringTableIsBuiltOnceForEveryEngine) {
    const tarvinole::dsp::SpringSurfaceTable* seen[2] = {nullptr, nullptr};
    // Two threads ask at the same time, and the equal addresses show that they share one table.
    // The joins come before the reads, so both pointers are written by then.
    std::thread first([&] { seen[0] = &springSurfaceTable(); });
    std::thread second([&] { seen[1] = &springSurfaceTable(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    const auto& table = springSurfaceTable();
    // Entry [m][p] is sin(pi * (m + 1) * (p + 0.5) / 64), so points sit at the middle of their
    // 64ths. The first entry is about 0.0245, and the other, row 23 at point 63, about -0.556.
    EXPECT_NEAR(table.value[0][0], std::sin(kPi * 0.5 / 64.0), 1e-7);
    EXPECT_NEAR(table.value[23][63], std::sin(kPi * 24.0 * 63.5 / 64.0), 1e-6);
}

} // namespace
