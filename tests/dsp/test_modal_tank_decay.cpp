/*
 * Measures how fast the tank's modes lose energy and compares that with the decay setting, the
 * damping law, the tilt and freeze. The decay tests record an impulse response, filter one band
 * out of it and fit a straight line to its falling energy. The freeze tests skip the audio and
 * read the mode states directly, because a lossless mode has no decay to fit. Changing the frozen
 * flag takes effect through updateModeCoefficients, so the two always go together here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/modal_tank.h"

namespace {

using tarvinole::dsp::ModalTank;
using tarvinole::dsp::dampingLaw;

constexpr double kPi = 3.141592653589793;
constexpr double kLnThousand = 6.907755278982138;

// Sets the flush-to-zero and denormals-are-zero bits of the SSE control register for the current
// thread and puts the old value back at scope end. Long decays would otherwise reach denormal
// numbers, which are slow to compute with.
struct FlushDenormals {
    FlushDenormals() : saved(__builtin_ia32_stmxcsr()) { __builtin_ia32_ldmxcsr(saved | 0x8040); }
    ~FlushDenormals() { __builtin_ia32_ldmxcsr(saved); }
    unsigned saved;
};

std::unique_ptr<ModalTank> makeTank(double rate, int mode, double decay, double tilt) {
    auto tank = std::make_unique<ModalTank>(rate);
    tank->buildModes(mode, decay);
    tank->setDecay(decay, tilt);
    return tank;
}

// The impulse goes into the left input and the left output alone is kept. The tank is not reset
// first, so callers pass a newly built one.
std::vector<double> impulseResponse(ModalTank& tank, int samples) {
    FlushDenormals flush;
    std::vector<double> out(samples);
    double left = 0.0;
    double right = 0.0;
    for (int i = 0; i < samples; ++i) {
        tank.process(i == 0 ? 1.0 : 0.0, 0.0, 0.0, left, right);
        out[i] = left;
    }
    return out;
}

// Four band-pass sections (constant peak gain) at hz, steep enough that the
// louder, longer bass cannot leak into a treble band; then the Schroeder
// backward integral, and the T60 from the slope between -5 and -25 dB.
double bandT60(const std::vector<double>& signal, double rate, double hz) {
    // Identical sections run one after another, so their attenuation in dB adds up to four times
    // that of a single section.
    constexpr int kSections = 4;
    constexpr double kQuality = 5.0;
    const double w = 2.0 * kPi * hz / rate;
    const double alpha = std::sin(w) / (2.0 * kQuality);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0;
    const double b2 = -alpha / a0;
    const double a1 = -2.0 * std::cos(w) / a0;
    const double a2 = (1.0 - alpha) / a0;
    std::vector<double> band = signal;
    for (int section = 0; section < kSections; ++section) {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& v : band) {
            const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            // The input must be saved in x1 before v is overwritten, because the band is filtered
            // in place and the next section reads this section's output.
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    std::vector<double> energy(signal.size());
    for (size_t i = 0; i < band.size(); ++i) energy[i] = band[i] * band[i];
    std::vector<double> tail(signal.size() + 1, 0.0);
    // Summing from the end makes tail[i] the energy still to come at sample i. It can only fall as
    // i grows, so the fit below may stop at the first value under -25 dB.
    for (size_t i = signal.size(); i-- > 0;) tail[i] = tail[i + 1] + energy[i];
    double sumT = 0.0, sumD = 0.0, sumTT = 0.0, sumTD = 0.0;
    int count = 0;
    for (size_t i = 0; i < signal.size(); ++i) {
        // The floor of 1e-30 keeps the logarithm finite, at -300 dB, once the tail has run down to
        // zero.
        const double db = 10.0 * std::log10(std::max(tail[i] / tail[0], 1e-30));
        if (db > -5.0) continue;
        if (db < -25.0) break;
        const double t = static_cast<double>(i) / rate;
        sumT += t;
        sumD += db;
        sumTT += t * t;
        sumTD += t * db;
        ++count;
    }
    // Least-squares slope in dB per second. A slope of -10 dB per second gives -60 / -10 = 6
    // seconds.
    const double slope = (count * sumTD - sumT * sumD) / (count * sumTT - sumT * sumT);
    return -60.0 / slope;
}

struct DecayCase {
    double decay;
    int mode;
};

class TankDecayAt500Hz : public ::testing::TestWithParam<DecayCase> {};

TEST_P(TankDecayAt500Hz, MeasuredT60MatchesTheDecaySetting) {
    const DecayCase c = GetParam();
    constexpr double kRate = 48000.0;
    auto tank = makeTank(kRate, c.mode, c.decay, 0.0);
    // The fit ends at -25 dB, which is reached after 25 / 60 = 0.42 of the decay time. Recording
    // 0.6 of it plus half a second leaves some energy beyond that point, so that cutting off the
    // response bends the fitted part little.
    const auto response = impulseResponse(*tank, static_cast<int>(kRate * (0.6 * c.decay + 0.5)));
    EXPECT_NEAR(bandT60(response, kRate, 500.0), c.decay, 0.1 * c.decay);
}

INSTANTIATE_TEST_SUITE_P(PlateAndSpring, TankDecayAt500Hz,
                         ::testing::Values(DecayCase{1.0, 2}, DecayCase{2.8, 2}, DecayCase{6.0, 2},
                                           DecayCase{10.0, 2}, DecayCase{1.5, 1}, DecayCase{6.0, 1}));

// Each band decays as the fitted law says, lengthened by the implicit step's
// own factor 1 + (pi f / fs)^2 at design frequency f, which the step maps to
// fs / pi * atan(pi f / fs).
TEST(TankDecay, BandT60sFollowTheDampingLawWithTheDiscreteTimeFactor) {
    constexpr double kRate = 48000.0;
    constexpr double kDecay = 6.0;
    auto tank = makeTank(kRate, 2, kDecay, 0.0);
    const auto response = impulseResponse(*tank, static_cast<int>(kRate * 4.5));
    const auto& law = tank->plateCalibration;
    for (double heard : {250.0, 1000.0, 3000.0, 7000.0}) {
        // Inverts the atan mapping to find the design frequency that is heard at this pitch. At
        // 7000 Hz it gives about 7535 Hz, and the discrete factor is then 1 + 0.493^2 = 1.243.
        const double design = kRate / kPi * std::tan(kPi * heard / kRate);
        const double discrete = 1.0 + std::pow(kPi * design / kRate, 2.0);
        // The decay setting holds at 500 Hz and T60 is inversely proportional to damping, so the
        // ratio of the law at the two frequencies scales it.
        const double expected = kDecay * dampingLaw(law, 500.0) / dampingLaw(law, design) * discrete;
        EXPECT_NEAR(bandT60(response, kRate, heard), expected, 0.12 * expected) << heard << " Hz";
    }
}

TEST(TankDecay, PositiveTiltLengthensTheTopAndShortensTheBottom) {
    constexpr double kRate = 48000.0;
    constexpr double kDecay = 3.0;
    // Below a few hundred hertz the plate has too few modes per band for a
    // steady decay slope.
    constexpr double kLowHz = 400.0;
    constexpr double kHighHz = 4000.0;
    struct Measured {
        double low;
        double high;
    };
    auto measure = [&](double tilt) {
        auto tank = makeTank(kRate, 2, kDecay, tilt);
        const auto response = impulseResponse(*tank, static_cast<int>(kRate * 4.0));
        return Measured{bandT60(response, kRate, kLowHz), bandT60(response, kRate, kHighHz)};
    };
    const Measured flat = measure(0.0);
    const Measured bright = measure(1.0);
    const Measured dark = measure(-1.0);
    // ((f + 220) / 1120)^(0.68 tilt) scales each T60.
    auto factor = [](double hz, double tilt) { return std::pow((hz + 220.0) / 1120.0, 0.68 * tilt); };
    for (double tilt : {1.0, -1.0}) {
        const Measured tilted = tilt > 0.0 ? bright : dark;
        EXPECT_NEAR(tilted.high / flat.high, factor(kHighHz, tilt), 0.15 * factor(kHighHz, tilt)) << tilt;
        EXPECT_NEAR(tilted.low / flat.low, factor(kLowHz, tilt), 0.15 * factor(kLowHz, tilt)) << tilt;
    }
}

// Potential plus kinetic energy of one mode, computed in double so that rounding here does not
// hide a small drift in the stored values.
double modeEnergy(const ModalTank& tank, int i) {
    const double q = tank.displacement[i];
    const double p = tank.velocity[i];
    return 0.5 * (static_cast<double>(tank.omegaSq[i]) * q * q + p * p);
}

double totalEnergy(const ModalTank& tank) {
    double sum = 0.0;
    for (int b = 0; b < ModalTank::kBlocks; ++b) sum += tank.blockEnergy(b);
    return sum;
}

struct FreezeCase {
    double rate;
    int mode;
    double seconds;
};

class FrozenTank : public ::testing::TestWithParam<FreezeCase> {};

// Under freeze every mode is lossless; its float denominators must not let it
// creep up (or down) over a long hold.
TEST_P(FrozenTank, EveryModeHoldsItsLevel) {
    const FreezeCase c = GetParam();
    FlushDenormals flush;
    auto tank = makeTank(c.rate, c.mode, 12.0, 0.0);
    // Ring every mode at a comparable level.
    for (int i = 0; i < ModalTank::kModes; ++i) {
        // Dividing by omega gives both energy terms the same size, 0.5e-6 each, so modes from the
        // lowest to the highest start at 1e-6. Otherwise the per-mode ratios below could divide by
        // almost nothing.
        tank->displacement[i] = 1e-3f / tank->omega[i];
        tank->velocity[i] = (i % 2 == 0 ? 1e-3f : -1e-3f);
    }
    tank->frozen = 1;
    tank->updateModeCoefficients();
    double before[ModalTank::kModes];
    for (int i = 0; i < ModalTank::kModes; ++i) before[i] = modeEnergy(*tank, i);
    const double totalBefore = totalEnergy(*tank);

    // 600 seconds at 48 kHz are 28.8 million steps, enough for a tiny per-step error in a mode to
    // add up to a visible level change.
    const long samples = static_cast<long>(c.seconds * c.rate);
    double left = 0.0;
    double right = 0.0;
    for (long n = 0; n < samples; ++n) tank->process(0.0, 0.0, 0.0, left, right);

    double worst = 0.0;
    for (int i = 0; i < ModalTank::kModes; ++i) {
        // The absolute value makes a mode that fades count as much as one that grows.
        worst = std::max(worst, std::fabs(10.0 * std::log10(modeEnergy(*tank, i) / before[i])));
    }
    EXPECT_LT(worst, 1.0) << "dB drift of the worst mode";
    EXPECT_NEAR(10.0 * std::log10(totalEnergy(*tank) / totalBefore), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(LongHolds, FrozenTank,
                         ::testing::Values(FreezeCase{48000.0, 2, 600.0}, FreezeCase{384000.0, 1, 60.0}));

TEST(FrozenTankWithShimmer, TotalEnergyHolds) {
    constexpr double kRate = 48000.0;
    FlushDenormals flush;
    auto tank = makeTank(kRate, 2, 12.0, 0.0);
    double left = 0.0;
    double right = 0.0;
    // A 10 ms push, then 90 ms of ringing with the coupling on, so that energy has been moving
    // between blocks before the freeze.
    for (int n = 0; n < 4800; ++n) tank->process(n < 480 ? 0.3 : 0.0, 0.0, 40.0, left, right);
    tank->frozen = 1;
    tank->updateModeCoefficients();
    const double before = totalEnergy(*tank);
    for (int n = 0; n < static_cast<int>(20 * kRate); ++n) tank->process(0.0, 0.0, 40.0, left, right);
    // The coupling trades energy between blocks but adds none.
    EXPECT_NEAR(10.0 * std::log10(totalEnergy(*tank) / before), 0.0, 0.5);
}

TEST(FrozenTank, UnfreezingRestoresTheDamping) {
    auto tank = makeTank(48000.0, 2, 2.8, 0.0);
    // A copy is needed because updateModeCoefficients writes over the array. The comparison
    // afterwards is exact, so unfreezing has to recompute the same values and not merely come
    // close.
    const std::vector<float> plain(tank->invDenominator, tank->invDenominator + ModalTank::kModes);
    tank->frozen = 1;
    tank->updateModeCoefficients();
    tank->frozen = 0;
    tank->updateModeCoefficients();
    EXPECT_EQ(std::vector<float>(tank->invDenominator, tank->invDenominator + ModalTank::kModes), plain);
    EXPECT_EQ(0, std::memcmp(tank->stepOmegaSq, tank->omegaSq, sizeof(tank->omegaSq)));
}

} // namespace
