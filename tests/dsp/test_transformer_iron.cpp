#include "dsp/fast_math.h"
#include "dsp/preamp_circuit.h"
#include "dsp/transformer_iron.h"

#include "tests/dsp/harmonic_analysis.h"
#include "tests/dsp/smoothed_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 192000.0;

TEST(Langevin, MatchesCothMinusInverseAcrossItsRanges) {
    for (const double x : {-40.0, -25.5, -19.2, -12.0, -4.9, -4.7, -1.0, -0.0021, -0.0019, 1e-4, 0.0019, 0.0021,
                           0.5, 2.0, 4.7, 4.9, 12.0, 19.2, 24.9, 25.1, 60.0}) {
        const double exact = 1.0 / std::tanh(x) - 1.0 / x;
        const double sinhX = std::sinh(x);
        const double exactSlope = 1.0 / (x * x) - 1.0 / (sinhX * sinhX);
        const LangevinValue l = langevin(x);
        // The rational tanh loses a little accuracy just below 4.8.
        EXPECT_NEAR(l.value, exact, 5e-7) << x;
        EXPECT_NEAR(l.slope, exactSlope, 1e-6) << x;
    }
    EXPECT_EQ(langevin(0.0).value, 0.0);
    EXPECT_DOUBLE_EQ(langevin(0.0).slope, 1.0 / 3.0);
}

class IronCore : public ::testing::Test {
protected:
    void SetUp() override { core.deriveJilesAtherton(ironMaterialFor(0)); }

    // Drives the core with a sine field and keeps the last two periods.
    void driveSine(double amplitude, double hz, int periods) {
        const int period = static_cast<int>(kRate / hz);
        field.clear();
        flux.clear();
        for (int n = 0; n < periods * period; ++n) {
            const double h = amplitude * std::sin(kTwoPi * n / period);
            const double out = core.process(h);
            if (n >= (periods - 2) * period) {
                field.push_back(h);
                flux.push_back(out);
            }
        }
        samplesPerPeriod = period;
    }

    TransformerIron core;
    std::vector<double> field;
    std::vector<double> flux;
    int samplesPerPeriod = 0;
};

TEST_F(IronCore, ConstantFieldLeavesTheMagnetisationAlone) {
    core.process(300.0);
    const double m = core.magnetisation;
    for (int n = 0; n < 100; ++n) core.process(300.0);
    EXPECT_EQ(core.magnetisation, m);
}

TEST_F(IronCore, LargeLowFrequencySineTracesAClosedHysteresisLoop) {
    driveSine(2000.0, 50.0, 6);
    const int p = samplesPerPeriod;
    // Closed: one period later the loop passes the same points.
    for (int n = 0; n < p; n += 97) EXPECT_NEAR(flux[n], flux[n + p], 1e-6) << n;
    // Saturated: the peak flux approaches Ms (out = M/Ms + 4H/Ms).
    double peak = 0.0;
    for (const double v : flux) peak = std::fmax(peak, v);
    EXPECT_GT(peak, 0.9);
    // Hysteresis: at zero field the falling branch keeps positive flux (the
    // sine falls through zero at half a period), the rising branch negative.
    const double atRisingZero = flux[p];
    const double atFallingZero = flux[p + p / 2];
    EXPECT_GT(atFallingZero, 0.05);
    EXPECT_LT(atRisingZero, -0.05);
    // The loop encloses area (the integral of out dH over a period).
    double area = 0.0;
    for (int n = p; n < 2 * p - 1; ++n) area += 0.5 * (flux[n] + flux[n + 1]) * (field[n + 1] - field[n]);
    EXPECT_LT(area, -50.0);
}

TEST_F(IronCore, DisplayPointStaysWithinItsFrame) {
    for (const double h : {1e9, -1e9, 49999.0, -3000.0, 0.0}) {
        for (int n = 0; n < 50; ++n) core.process(h * std::sin(0.3 * n));
        ASSERT_LE(std::fabs(core.displayX), 1.2f);
        ASSERT_LE(std::fabs(core.displayY), 1.2f);
    }
    core.process(1e9);
    EXPECT_FLOAT_EQ(core.displayX, 1.2f);
    EXPECT_FLOAT_EQ(core.displayY, 1.2f);
    EXPECT_LE(std::fabs(core.magnetisation), core.ms);
}

TEST_F(IronCore, FieldThatIsNotANumberGivesAFiniteFlux) {
    driveSine(2000.0, 50.0, 2);
    EXPECT_TRUE(std::isfinite(core.process(std::numeric_limits<double>::quiet_NaN())));
    driveSine(2000.0, 50.0, 3);
    for (const double v : flux) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(std::fabs(core.magnetisation), 0.0);
    // An infinite field is held at the field limit.
    const double out = core.process(std::numeric_limits<double>::infinity());
    EXPECT_EQ(core.lastField, 50000.0);
    EXPECT_DOUBLE_EQ(out, core.magnetisation * core.inverseMs + 50000.0 * core.fourOverMs);
}

// A fourth-order step beyond the estimated range (one of the two steps
// larger than 64 A/m) reads its slopes' Langevin pieces ahead from an
// estimate of their M, in which the last step's closing slope stands for its
// first; a wild estimate, whose pieces lie far from the slopes' own, must leave
// every such step the same to the bit.
TEST_F(IronCore, FourthOrderStepsBeyondTheEstimatedRangeDoNotDependOnTheirEstimate) {
    TransformerIron estimating = core;
    constexpr double kLargestMidpointStep = 1.0;
    constexpr double kLargestEstimatedStep = 64.0;
    const int period = static_cast<int>(kRate / 60.0);
    double lastStep = 0.0;
    int wild = 0;
    for (int n = 0; n < 3 * period; ++n) {
        const double h = 40000.0 * std::sin(kTwoPi * n / period) + 6000.0 * std::sin(kTwoPi * 7.3 * n / period);
        const double step = std::fabs(h - core.lastField);
        // Only a fourth-order step after another reads no other use of the
        // closing slope than the estimate.
        if (step > kLargestMidpointStep && lastStep > kLargestMidpointStep &&
            std::max(step, lastStep) > kLargestEstimatedStep) {
            estimating.recentSlope = n % 2 == 0 ? 1e9 : -1e9;
            ++wild;
        }
        lastStep = step;
        ASSERT_EQ(estimating.process(h), core.process(h)) << n;
    }
    EXPECT_GT(wild, period);
}

// Within the estimated range a fourth-order step evaluates its slopes at
// estimates of their M and continues each to first order from there, so
// that an estimate's miss reaches the step only squared: a first slope
// estimated a thousandth off leaves the flux within 2e-8 of the core's own
// (8e-10 seen), where a step that took each evaluation's slope as its own
// moves it by 2.4e-6.
TEST_F(IronCore, FourthOrderStepsWithinTheEstimatedRangeDependOnTheirEstimateOnlyAtSecondOrder) {
    TransformerIron estimating = core;
    constexpr double kLargestMidpointStep = 1.0;
    const int period = static_cast<int>(kRate / 60.0);
    double lastStep = 0.0;
    double worst = 0.0;
    int estimated = 0;
    for (int n = 0; n < 3 * period; ++n) {
        const double h = 6000.0 * std::sin(kTwoPi * n / period) + 900.0 * std::sin(kTwoPi * 7.3 * n / period);
        const double step = std::fabs(h - core.lastField);
        // Every step of this drive lies within the estimated range.
        if (step > kLargestMidpointStep && lastStep > kLargestMidpointStep) {
            estimating.recentSlope = core.recentSlope * (n % 2 == 0 ? 1.001 : 0.999);
            ++estimated;
        }
        lastStep = step;
        worst = std::max(worst, std::fabs(estimating.process(h) - core.process(h)));
    }
    EXPECT_GT(estimated, period);
    EXPECT_LT(worst, 2e-8);
}

// The slope n / (1 - alpha n) continued from its numerator n at (h, m, w)
// to first order in M, over dm, with dn/dM by a central difference.
double continuedExactSlope(const TransformerIron& core, double h, double m, double w, double dm) {
    constexpr double kDelta = 1e-3;
    const auto numerator = [&](double at) {
        const double slope = core.exactIronSlope(h, at, w);
        return slope / (1.0 + core.alpha * slope);
    };
    const double n = numerator(m) + (numerator(m + kDelta) - numerator(m - kDelta)) / (2.0 * kDelta) * dm;
    const double slope = n / (1.0 - core.alpha * n);
    return 1.0 - core.alpha * n >= 1e-9 && slope > 0.0 ? slope : 0.0;
}

// The exact slope at (h, m, w) and its derivatives by central differences,
// wide enough that the exact laws' rounding (larger in some C libraries)
// stays out of them.
SlopeExpansion exactExpansion(const TransformerIron& core, double h, double m, double w) {
    constexpr double kFieldDelta = 1e-2;
    constexpr double kMagnetisationDelta = 1.0;
    constexpr double kWeightDelta = 1e-4;
    const auto f = [&core](double atH, double atM, double atW) { return core.exactIronSlope(atH, atM, atW); };
    SlopeExpansion e;
    e.constant = f(h, m, w);
    e.byField = (f(h + kFieldDelta, m, w) - f(h - kFieldDelta, m, w)) / (2.0 * kFieldDelta);
    e.byMagnetisation = (f(h, m + kMagnetisationDelta, w) - f(h, m - kMagnetisationDelta, w)) / (2.0 * kMagnetisationDelta);
    e.byWeight = (f(h, m, w + kWeightDelta) - f(h, m, w - kWeightDelta)) / (2.0 * kWeightDelta);
    e.known = true;
    return e;
}

// The core integrated from the exact laws: with a fourth-order Runge-Kutta
// step on every sample, every slope evaluated, or (serialMidpoint) as the
// core takes its steps: the midpoint rule for steps up to 1 A/m, whose first
// slope after another midpoint step is extrapolated in time from the last
// two slopes (kept in the core's own fields), the third slope of
// fourth-order steps up to 32 A/m continued from the second's numerator, and
// a fourth-order step up to 64 A/m right after another such step through
// its estimates of the midpoint's and the end's M, from the last closing
// slope's expansion (kept in the core's closingSlope, its slope in
// recentSlope, its w in closingNumerator.weight).
double referenceStep(TransformerIron& core, double field, bool serialMidpoint = false) {
    const double h = std::clamp(field, -50000.0, 50000.0);
    const double step = h - core.lastField;
    if (std::fabs(step) > 1e-13) {
        const double w = 0.5 + 0.5 * fastTanh(step / 6.0);
        const double half = 0.5 * step;
        const double m = core.magnetisation;
        const bool midpoint = serialMidpoint && std::fabs(step) <= 1.0;
        const bool known = core.closingSlope.known;
        const double lastStep = core.closingNumerator.step;
        const bool afterMidpoint = known && lastStep <= 1.0;
        const bool estimated = serialMidpoint && !midpoint && known && !afterMidpoint && std::fabs(step) <= 64.0 &&
                               lastStep <= 64.0;
        const double k1 = midpoint && afterMidpoint
                              ? core.recentSlope + (core.recentSlope - core.earlierSlope) * core.slopeLead
                              : core.exactIronSlope(core.lastField, m, w);
        double change = 0.0;
        if (estimated) {
            const SlopeExpansion& last = core.closingSlope;
            const double firstEstimate = core.recentSlope + last.byWeight * (w - core.closingNumerator.weight);
            const double middleEstimate =
                firstEstimate + half * (last.byField + last.byMagnetisation * core.recentSlope);
            const double middleM = m + half * firstEstimate;
            const double endM = m + step * middleEstimate;
            const SlopeExpansion middle = exactExpansion(core, core.lastField + half, middleM, w);
            const SlopeExpansion end = exactExpansion(core, h, endM, w);
            const double k2 = middle.constant + middle.byMagnetisation * (m + half * k1 - middleM);
            const double k3 = middle.constant + middle.byMagnetisation * (m + half * k2 - middleM);
            const double k4 = end.constant + end.byMagnetisation * (m + step * k3 - endM);
            change = step * (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0;
            core.recentSlope = k4;
            core.closingSlope = end;
        } else {
            const double k2 = core.exactIronSlope(core.lastField + half, m + k1 * half, w);
            change = step * k2;
            if (midpoint) {
                core.earlierSlope = known ? core.recentSlope : k1;
                core.slopeLead = afterMidpoint ? 0.5 : 1.0;
                core.recentSlope = k2;
            } else {
                const double k3 =
                    serialMidpoint && std::fabs(step) <= 32.0
                        ? continuedExactSlope(core, core.lastField + half, m + k1 * half, w, (k2 - k1) * half)
                        : core.exactIronSlope(core.lastField + half, m + k2 * half, w);
                const double k4 = core.exactIronSlope(h, m + k3 * step, w);
                change = step * (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0;
                core.recentSlope = k4;
                core.closingSlope = exactExpansion(core, h, m + k3 * step, w);
            }
        }
        core.magnetisation = std::clamp(m + change, -core.ms, core.ms);
        core.closingSlope.known = true;
        core.closingNumerator.step = std::fabs(step);
        core.closingNumerator.weight = w;
    }
    core.lastField = h;
    return core.magnetisation * core.inverseMs + h * core.fourOverMs;
}

// The slope from the tabulated laws agrees with the exact laws' over the
// fields, magnetisations and direction weights the core meets.
TEST_F(IronCore, TabulatedSlopeMatchesTheExactLaws) {
    double worst = 0.0;
    for (double h = -3000.0; h <= 3000.0; h += 37.3)
        for (double m = -0.98 * core.ms; m <= 0.98 * core.ms; m += 0.0113 * core.ms)
            for (const double w : {0.01, 0.42, 0.5, 0.58, 0.99}) {
                const double exact = core.exactIronSlope(h, m, w);
                worst = std::max(worst, std::fabs(core.ironSlope(h, m, w) - exact) / std::max(exact, 1.0));
            }
    EXPECT_LT(worst, 5e-10);
}

struct FieldDrive {
    const char* name;
    double amplitude; // A/m
    double hz;
};

std::ostream& operator<<(std::ostream& os, const FieldDrive& d) { return os << d.name; }

class IronIntegration : public ::testing::TestWithParam<FieldDrive> {};

// Quiet signals (all midpoint steps), the crossover and hot low-frequency
// drive (mostly fourth-order steps) all follow the reference closely, in
// every material.
TEST_P(IronIntegration, FollowsTheFourthOrderReference) {
    const FieldDrive d = GetParam();
    for (int32_t type = 0; type < 3; ++type) {
        TransformerIron fast;
        fast.deriveJilesAtherton(ironMaterialFor(type));
        TransformerIron reference = fast;
        double worst = 0.0;
        double peak = 0.0;
        const int samples = static_cast<int>(3.0 * kRate / d.hz);
        for (int n = 0; n < samples; ++n) {
            const double t = n / kRate;
            // A second, faster partial makes the step size vary along the loop.
            const double field = d.amplitude * (std::sin(kTwoPi * d.hz * t) + 0.3 * std::sin(kTwoPi * 7.3 * d.hz * t));
            const double a = fast.process(field);
            const double b = referenceStep(reference, field);
            worst = std::max(worst, std::fabs(a - b));
            peak = std::max(peak, std::fabs(b));
        }
        EXPECT_LT(worst, 1e-5 * peak) << "type " << type;
    }
}

// The first slopes of the midpoint steps extrapolated from a fourth-order
// step's closing expansion, the continued first slope of the fourth-order
// steps and the tables keep the core within rounding of the same steps with
// their slopes from the exact laws (and the midpoint steps' time-extrapolated
// first slopes from those), across a material change on the way.
TEST_P(IronIntegration, StaysWithinRoundingOfEverySlopeEvaluated) {
    const FieldDrive d = GetParam();
    for (int32_t type = 0; type < 3; ++type) {
        TransformerIron fast;
        fast.deriveJilesAtherton(ironMaterialFor(type));
        TransformerIron reference = fast;
        double worst = 0.0;
        double peak = 0.0;
        const int samples = static_cast<int>(3.0 * kRate / d.hz);
        for (int n = 0; n < samples; ++n) {
            if (n == samples / 2) {
                fast.deriveJilesAtherton(ironMaterialFor((type + 1) % 3));
                reference.deriveJilesAtherton(ironMaterialFor((type + 1) % 3));
            }
            const double t = n / kRate;
            const double field = d.amplitude * (std::sin(kTwoPi * d.hz * t) + 0.3 * std::sin(kTwoPi * 7.3 * d.hz * t));
            const double a = fast.process(field);
            const double b = referenceStep(reference, field, true);
            worst = std::max(worst, std::fabs(a - b));
            peak = std::max(peak, std::fabs(b));
        }
        char relative[32];
        std::snprintf(relative, sizeof relative, "%.3g", worst / peak);
        RecordProperty("worstRelativeType" + std::to_string(type), relative);
        EXPECT_LT(worst, 2e-8 * peak) << "type " << type;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, IronIntegration,
                         ::testing::Values(FieldDrive{"quiet", 20.0, 1000.0}, FieldDrive{"crossover", 250.0, 150.0},
                                           FieldDrive{"hot", 6000.0, 60.0}, FieldDrive{"clipped", 80000.0, 40.0}),
                         [](const ::testing::TestParamInfo<FieldDrive>& info) { return std::string(info.param.name); });

// The core integrated from the exact laws by 64 fourth-order substeps a
// sample, the field moving linearly across the sample at the sample's
// direction weight: the solution the core's own steps approximate.
double fineReferenceStep(TransformerIron& core, double field) {
    constexpr int kSubsteps = 64;
    const double h = std::clamp(field, -50000.0, 50000.0);
    const double sampleStep = h - core.lastField;
    if (std::fabs(sampleStep) > 1e-13) {
        const double w = 0.5 + 0.5 * fastTanh(sampleStep / 6.0);
        const double step = sampleStep / kSubsteps;
        double m = core.magnetisation;
        for (int s = 0; s < kSubsteps; ++s) {
            const double start = core.lastField + s * step;
            const double k1 = core.exactIronSlope(start, m, w);
            const double k2 = core.exactIronSlope(start + 0.5 * step, m + 0.5 * step * k1, w);
            const double k3 = core.exactIronSlope(start + 0.5 * step, m + 0.5 * step * k2, w);
            const double k4 = core.exactIronSlope(start + step, m + step * k3, w);
            m = std::clamp(m + step * (k1 + 2.0 * k2 + 2.0 * k3 + k4) / 6.0, -core.ms, core.ms);
        }
        core.magnetisation = m;
    }
    core.lastField = h;
    return core.magnetisation * core.inverseMs + h * core.fourOverMs;
}

struct FineCase {
    const char* name;
    int32_t type;
    double peak; // of the signal after the circuit core
    double boundDb;
};

void PrintTo(const FineCase& c, std::ostream* os) { *os << c.name; }

class IronSolution : public ::testing::TestWithParam<FineCase> {};

// The core's own steps (midpoint and fourth-order, with their continued and
// extrapolated slopes, from the tables) stay as close to the fine solution as
// their design allows, on the default sound's drive (all midpoint steps),
// under hot input (about half fourth-order steps) and on a clipped circuit
// core's largest output (nine in ten steps of the fourth order, nearly all
// through estimates, of up to 32 A/m), in every material; the figure is the
// error's power against the flux's. A cheaper step that gives up accuracy
// where the slope bends (for instance a fourth-order step closed on its
// midpoint result where its first two slopes nearly agree) fails here long
// before it saves much.
TEST_P(IronSolution, StaysCloseToTheFineSolution) {
    constexpr double kCoreFlux = 892.5;
    const FineCase c = GetParam();
    IronStage stage;
    stage.sampleRate = kRate;
    stage.configure(ironMaterialFor(c.type));
    stage.reset();
    TransformerIron reference = stage.core;
    double error = 0.0;
    double power = 0.0;
    for (const double v : heldSmoothedNoise(c.peak, 48000)) {
        const double field = stage.preShelf.process(v) * kCoreFlux;
        const double fine = fineReferenceStep(reference, field);
        const double d = stage.core.process(field) - fine;
        error += d * d;
        power += fine * fine;
    }
    const double errorDb = 10.0 * std::log10(error / power);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f", errorDb);
    RecordProperty("errorDb", figure);
    EXPECT_LT(errorDb, c.boundDb);
}

INSTANTIATE_TEST_SUITE_P(Drives, IronSolution,
                         ::testing::Values(FineCase{"NickelDefault", 0, 0.15, -106.0},
                                           FineCase{"NickelHot", 0, 1.0, -117.5},
                                           FineCase{"NickelClipped", 0, 7.5, -125.0},
                                           FineCase{"SteelDefault", 1, 0.15, -95.7},
                                           FineCase{"SteelHot", 1, 1.0, -117.5},
                                           FineCase{"SteelClipped", 1, 7.5, -112.0},
                                           FineCase{"FerriteDefault", 2, 0.15, -99.0},
                                           FineCase{"FerriteHot", 2, 1.0, -121.0},
                                           FineCase{"FerriteClipped", 2, 7.5, -113.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The builds of the per-sample code this CPU runs, narrowest first.
std::vector<CircuitBuild> buildsOfThisCpu() {
    std::vector<CircuitBuild> builds;
    for (const CircuitBuild b : {CircuitBuild::Portable, CircuitBuild::Fma, CircuitBuild::Avx512})
        if (b <= widestCircuitBuild()) builds.push_back(b);
    return builds;
}

// The two transformers of routing mode 0 run side by side in vector lanes;
// each must give, to the bit, what it gives alone, whatever the other lane
// does: hot or still, reset or given a new material (so that one lane
// extrapolates its first slope while the other evaluates it), or fed a
// non-number; in every build.
TEST(IronStagePair, EachLaneMatchesItsTransformerRunAlone) {
    struct Lane {
        double amplitude;
        double hz;
        int resetAt;    // -1: never
        int materialAt; // -1: never
    };
    struct Case {
        const char* name;
        Lane a;
        Lane b;
    };
    const Case cases[] = {
        {"quiet beside hot", {0.05, 900.0, -1, -1}, {60.0, 45.0, -1, -1}},
        {"hot beside still", {8.0, 70.0, -1, -1}, {0.0, 1.0, -1, -1}},
        {"one lane reset", {0.2, 300.0, 4000, -1}, {0.2, 310.0, -1, -1}},
        {"one lane changes material", {0.5, 120.0, -1, -1}, {3.0, 200.0, -1, 5000}},
    };
    constexpr double kCoreFlux = 892.5;
    constexpr int kSamples = 12000;
    const auto drive = [](const Lane& l, int n) {
        if (n == 7000) return std::numeric_limits<double>::quiet_NaN();
        return l.amplitude * std::sin(kTwoPi * l.hz * n / kRate) * (1.0 + 0.5 * std::sin(0.001 * n));
    };
    for (const CircuitBuild build : buildsOfThisCpu()) {
        for (const Case& c : cases) {
            IronStage stages[4];
            for (IronStage& s : stages) {
                s.sampleRate = kRate;
                s.configure(ironMaterialFor(0));
                s.reset();
                s.core.build = build;
            }
            IronStage& pairA = stages[0];
            IronStage& pairB = stages[1];
            IronStage& aloneA = stages[2];
            IronStage& aloneB = stages[3];
            for (int n = 0; n < kSamples; ++n) {
                for (const auto& [lane, pair, alone] :
                     {std::tuple{&c.a, &pairA, &aloneA}, std::tuple{&c.b, &pairB, &aloneB}}) {
                    if (n == lane->resetAt) {
                        pair->reset();
                        alone->reset();
                    }
                    if (n == lane->materialAt) {
                        pair->configure(ironMaterialFor(2));
                        alone->configure(ironMaterialFor(2));
                    }
                }
                double ya = 0.0;
                double yb = 0.0;
                IronStage::processPair(pairA, pairB, drive(c.a, n), drive(c.b, n), kCoreFlux, ya, yb);
                const int b = static_cast<int>(build);
                ASSERT_EQ(ya, aloneA.process(drive(c.a, n), kCoreFlux)) << c.name << " in build " << b << " at " << n;
                ASSERT_EQ(yb, aloneB.process(drive(c.b, n), kCoreFlux)) << c.name << " in build " << b << " at " << n;
            }
            EXPECT_EQ(pairA.core.magnetisation, aloneA.core.magnetisation) << c.name;
            EXPECT_EQ(pairB.core.magnetisation, aloneB.core.magnetisation) << c.name;
            EXPECT_EQ(pairB.core.displayY, aloneB.core.displayY) << c.name;
        }
    }
}

// The AVX-512 build compiles the fused build's operations for more
// registers, and must give its results to the bit, quiet, hot and clipped.
TEST(IronBuilds, Avx512BuildGivesTheFusedBuildsFluxToTheBit) {
    if (widestCircuitBuild() != CircuitBuild::Avx512) GTEST_SKIP() << "this CPU has no AVX-512";
    for (const double amplitude : {20.0, 6000.0, 80000.0}) {
        TransformerIron fused;
        fused.deriveJilesAtherton(ironMaterialFor(0));
        fused.build = CircuitBuild::Fma;
        TransformerIron wide = fused;
        wide.build = CircuitBuild::Avx512;
        for (int n = 0; n < 20000; ++n) {
            const double field = amplitude * (std::sin(kTwoPi * 60.0 * n / kRate) + 0.3 * std::sin(0.07 * n));
            ASSERT_EQ(wide.process(field), fused.process(field)) << amplitude << " A/m at " << n;
        }
    }
}

TEST_F(IronCore, MaterialChangeCarriesTheMagnetisationClampedToTheNewSaturation) {
    driveSine(5000.0, 50.0, 3);
    core.process(50000.0);
    const double m = core.magnetisation;
    ASSERT_GT(m, 280000.0);
    core.deriveJilesAtherton(ironMaterialFor(1));
    EXPECT_EQ(core.magnetisation, m);
    EXPECT_EQ(core.ms, 415000.0);
    IronMaterial small = ironMaterialFor(2);
    small.saturation = 100000.0;
    core.deriveJilesAtherton(small);
    EXPECT_EQ(core.magnetisation, 100000.0);
    EXPECT_EQ(core.lastField, 50000.0);
}

struct MaterialCase {
    const char* name;
    int32_t type;
};

void PrintTo(const MaterialCase& c, std::ostream* os) { *os << c.name; }

class IronStageMaterials : public ::testing::TestWithParam<MaterialCase> {
protected:
    void SetUp() override {
        stage.sampleRate = kRate;
        stage.configure(ironMaterialFor(GetParam().type));
        stage.reset();
    }

    double gainAt(double hz, double amplitude, double coreFlux) {
        const int period = static_cast<int>(std::round(kRate / hz));
        std::vector<double> out;
        for (int n = 0; n < 40 * period; ++n) {
            const double y = stage.process(amplitude * std::sin(kTwoPi * n / period), coreFlux);
            if (n >= 20 * period) out.push_back(y);
        }
        return testing::measureTone(out, 1.0 / period).amplitude / amplitude;
    }

    IronStage stage;
};

TEST_P(IronStageMaterials, SmallSignalPassesAtUnityGain) {
    for (const double hz : {60.0, 1000.0, 12000.0}) EXPECT_NEAR(gainAt(hz, 1e-4, 900.0), 1.0, 0.02) << hz;
}

TEST_P(IronStageMaterials, LargeLowFrequencySignalSaturatesMoreThanTheTop) {
    // The pre-shelf cuts the top before the core, so low notes saturate first.
    const double low = gainAt(60.0, 4.0, 1410.0);
    stage.reset();
    const double high = gainAt(6000.0, 4.0, 1410.0);
    EXPECT_LT(low, 0.8);
    EXPECT_GT(high, low);
}

INSTANTIATE_TEST_SUITE_P(Types, IronStageMaterials,
                         ::testing::Values(MaterialCase{"Nickel", 0}, MaterialCase{"Steel", 1},
                                           MaterialCase{"Ferrite", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvinole::dsp
