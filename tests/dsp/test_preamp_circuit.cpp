/*
 * Runs a PreampCircuit sample by sample and checks its silence, small-signal response, distortion,
 * recovery from non-finite input, solver effort and feedback modulation. Types 0, 1 and 2 select
 * the vintage, console and diode stage, and the unknown types tried here give a silent core.
 * Circuits are built by preparedCircuit, which sets the type and then prepares the rate. Tone
 * measurements go through settledSine, which drops the start-up transient. Stage members are read
 * directly where a test needs the internal state.
 */
#include "dsp/preamp_circuit.h"

#include "tests/dsp/harmonic_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <limits>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 192000.0;
// The engine's core-flux amount for an iron setting of 0.55.
constexpr double kCoreFlux = 892.5;

PreampCircuit preparedCircuit(int32_t type, double rate = kRate) {
    PreampCircuit circuit;
    circuit.setCircuitType(type);
    circuit.prepare(rate);
    return circuit;
}

// Runs a sine of whole-sample period through the circuit and returns the
// settled output over `periods` periods.
std::vector<double> settledSine(PreampCircuit& circuit, double amplitude, int period, int periods) {
    // Half a second is 96000 samples, a whole number of periods for each period used here (1920,
    // 192, 48 and 16). Recording therefore starts at phase zero, which the phase check relies on,
    // and covers whole periods.
    const int settle = static_cast<int>(0.5 * kRate);
    std::vector<double> out;
    for (int n = 0; n < settle + periods * period; ++n) {
        const double y = circuit.processSample(amplitude * std::sin(kTwoPi * n / period), kCoreFlux);
        if (n >= settle) out.push_back(y);
    }
    return out;
}

struct SilenceCase {
    const char* name;
    int32_t type;
    double rate;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class PreampSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(PreampSilence, ZerosGiveExactZeroAfterPrepareAndAfterReset) {
    const SilenceCase c = GetParam();
    PreampCircuit circuit = preparedCircuit(c.type, c.rate);
    // No warm-up is allowed: prepare itself has to leave the state at its resting point, or the
    // first samples would show a transient.
    for (int n = 0; n < 4000; ++n) ASSERT_EQ(circuit.processSample(0.0, kCoreFlux), 0.0) << n;
    // A swing of 20 pushes the stages far from rest, so that reset has something to undo.
    for (int n = 0; n < 4000; ++n) circuit.processSample(20.0 * std::sin(0.01 * n), kCoreFlux);
    circuit.reset();
    for (int n = 0; n < 4000; ++n) ASSERT_EQ(circuit.processSample(0.0, kCoreFlux), 0.0) << n;
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(TypesAndRates, PreampSilence,
                         ::testing::Values(SilenceCase{"Tube1957At192k", 0, 192000.0},
                                           SilenceCase{"Console1964At192k", 1, 192000.0},
                                           SilenceCase{"Diode1975At192k", 2, 192000.0},
                                           SilenceCase{"Tube1957At32k", 0, 32000.0},
                                           SilenceCase{"Console1964At96k", 1, 96000.0},
                                           SilenceCase{"Diode1975At384k", 2, 384000.0},
                                           SilenceCase{"UnknownType", 7, 192000.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TypeCase {
    const char* name;
    int32_t type;
    // Small-signal gain at 1 kHz, the level each circuit hands on. For the
    // diode pair it is 2.15 * 0.22 * Rd / (2200 + Rd) with the pair's
    // resistance at rest, Rd = 598 ohm.
    double gainAt1kHz;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class PreampTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PreampTypes, SmallSignalResponseIsFlatAndInPhaseAcrossTheBand) {
    // Emphasis and de-emphasis cancel around a linearised core, so the small
    // signal passes flat and without inversion.
    const int32_t type = GetParam().type;
    std::vector<double> gains;
    for (const int period : {1920, 192, 48, 16}) { // 100 Hz, 1 kHz, 4 kHz, 12 kHz
        // Each frequency gets a new circuit, so no charge left by the previous tone enters the
        // measurement.
        PreampCircuit circuit = preparedCircuit(type);
        const auto out = settledSine(circuit, 0.01, period, 40);
        const testing::ToneComponent tone = testing::measureTone(out, 1.0 / period);
        gains.push_back(tone.amplitude / 0.01);
        // Phase and absolute gain are checked at 1 kHz alone, within 5 degrees and 3 %; the other
        // frequencies are judged against it below.
        if (period == 192) {
            EXPECT_NEAR(tone.phase, 0.0, 5.0 * kTwoPi / 360.0);
            EXPECT_NEAR(gains.back() / GetParam().gainAt1kHz, 1.0, 0.03);
        }
    }
    for (const double g : gains) {
        // This lower bound also keeps the logarithm below away from zero.
        EXPECT_GT(g, 0.05);
        // gains[1] is the 1 kHz result, so the order of the period list above matters.
        EXPECT_NEAR(20.0 * std::log10(g / gains[1]), 0.0, 1.0);
    }
}

TEST_P(PreampTypes, DistortionRisesWithDrive) {
    const int32_t type = GetParam().type;
    double previous = 0.0;
    for (const double amplitude : {0.1, 1.0, 4.0, 12.0}) {
        PreampCircuit circuit = preparedCircuit(type);
        const auto out = settledSine(circuit, amplitude, 192, 20);
        const double thd = testing::totalHarmonicDistortion(out, 1.0 / 192);
        // Each drive level must distort at least 1.5 times as much as the one before. The first is
        // compared with 0 and only has to be positive.
        EXPECT_GT(thd, 1.5 * previous) << amplitude;
        previous = thd;
    }
    EXPECT_GT(previous, 0.05);
}

TEST_P(PreampTypes, HugeAndNonFiniteInputsKeepTheOutputFinite) {
    PreampCircuit circuit = preparedCircuit(GetParam().type);
    const double inf = std::numeric_limits<double>::infinity();
    // The levels run one after another through the same circuit, so each begins with whatever
    // state the previous one left.
    for (const double level : {80.0, 1e6, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        for (int n = 0; n < 500; ++n) {
            // A square wave of 50 samples per period, which makes the infinite levels flip sign as
            // well.
            const double y = circuit.processSample(n % 50 < 25 ? level : -level, kCoreFlux);
            ASSERT_TRUE(std::isfinite(y)) << level;
            ASSERT_LT(std::fabs(y), 1000.0) << level;
        }
    }
    // A stray NaN neither sticks in the filters nor keeps the circuit from settling back.
    circuit.processSample(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    double last = 1.0;
    // Two seconds of zeros let the slow states drain before the residue is judged.
    for (int n = 0; n < static_cast<int>(2.0 * kRate); ++n) last = circuit.processSample(0.0, kCoreFlux);
    EXPECT_LT(std::fabs(last), 1e-3);
}

TEST_P(PreampTypes, SwitchingAwayAndBackKeepsTheCoreState) {
    const int32_t type = GetParam().type;
    PreampCircuit circuit = preparedCircuit(type);
    for (int n = 0; n < 1000; ++n) circuit.processSample(3.0 * std::sin(0.02 * n), kCoreFlux);
    // These copies record the stage state at the moment of the switch. The exact comparisons at
    // the end require that the stage left behind does not move while another type processes
    // samples.
    const VintageTubeStage vintage = circuit.vintage;
    const ConsoleTubeStage console = circuit.console;
    const DiodeClipStage diode = circuit.diode;
    // The neighbour is 1 for type 0, 2 for type 1 and 0 for type 2.
    circuit.setCircuitType((type + 1) % 3);
    for (int n = 0; n < 1000; ++n) circuit.processSample(3.0 * std::sin(0.02 * n), kCoreFlux);
    circuit.setCircuitType(type);
    if (type == 0) {
        EXPECT_EQ(circuit.vintage.vp, vintage.vp);
        EXPECT_EQ(circuit.vintage.vk, vintage.vk);
        EXPECT_EQ(circuit.vintage.highPassPreviousOutput, vintage.highPassPreviousOutput);
    } else if (type == 1) {
        EXPECT_EQ(circuit.console.vp, console.vp);
        EXPECT_EQ(circuit.console.vs, console.vs);
        EXPECT_EQ(circuit.console.vg, console.vg);
    } else {
        EXPECT_EQ(circuit.diode.v, diode.v);
        EXPECT_EQ(circuit.diode.q, diode.q);
    }
    // The transformer takes the type's material again.
    EXPECT_EQ(circuit.iron.material.saturation, ironMaterialFor(type).saturation);
}

// The diode figure follows from the formula above: 2.15 * 0.22 * 598 / 2798 = 0.101.
INSTANTIATE_TEST_SUITE_P(Types, PreampTypes,
                         ::testing::Values(TypeCase{"Tube1957", 0, 0.611}, TypeCase{"Console1964", 1, 0.361},
                                           TypeCase{"Diode1975", 2, 0.101}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreampNewton, TubeSolversConvergeWithinTheirBudgetOnASweptSine) {
    // A logarithmic sweep 20 Hz -> 20 kHz at 8 V into the circuit takes the
    // grids from cutoff into conduction; every solve meets its tolerance
    // within four steps.
    for (const int32_t type : {0, 1}) {
        PreampCircuit circuit = preparedCircuit(type);
        NewtonStatistics statistics;
        // Both tube stages report into one object, so the checks do not depend on which stage the
        // type selects. It is reached by pointer and has to outlive the processing loop.
        circuit.vintage.statistics = &statistics;
        circuit.console.statistics = &statistics;
        const int length = static_cast<int>(kRate);
        const double logRatio = std::log(1000.0);
        for (int n = 0; n < length; ++n) {
            // This is the integral of a frequency that grows exponentially from 20 Hz at n = 0 to
            // 20 * 1000 = 20000 Hz after one second. Using the momentary frequency times n instead
            // would sweep far too high.
            const double phase = kTwoPi * 20.0 * (std::exp(logRatio * n / kRate) - 1.0) / logRatio;
            circuit.processSample(8.0 * std::sin(phase), kCoreFlux);
        }
        // At least one solve per sample must have been counted, otherwise the zero unconverged
        // solves below would prove nothing.
        EXPECT_GE(statistics.solves, static_cast<uint64_t>(length)) << type;
        EXPECT_EQ(statistics.unconverged, 0u) << type;
        EXPECT_LE(statistics.mostStepsInOneSolve, 4) << type;
        // More than half a step per solve on average shows that the solvers really iterate.
        EXPECT_GT(statistics.steps, statistics.solves / 2) << type;
    }
}

// Second and third harmonic of a 1 kHz tone at a moderate drive.
struct Harmonics {
    double second;
    double third;
};

// Dividing by the fundamental removes the different gains of the types, so the results can be
// compared directly. At 192 kHz, 1 / 192 cycles per sample is 1 kHz.
Harmonics harmonicsOf(int32_t type, double amplitude) {
    PreampCircuit circuit = preparedCircuit(type);
    const auto out = settledSine(circuit, amplitude, 192, 20);
    const double fundamental = testing::measureTone(out, 1.0 / 192).amplitude;
    return {testing::measureTone(out, 2.0 / 192).amplitude / fundamental,
            testing::measureTone(out, 3.0 / 192).amplitude / fundamental};
}

TEST(PreampHarmonics, TubesAddFarMoreEvenHarmonicsThanTheDiodePair) {
    const Harmonics pentode = harmonicsOf(0, 1.0);
    const Harmonics triode = harmonicsOf(1, 1.0);
    const Harmonics diode = harmonicsOf(2, 1.0);
    // The diode pair clips almost symmetrically: odd harmonics dominate.
    EXPECT_LT(diode.second / diode.third, 0.1);
    // The ratio of second to third harmonic measures asymmetry: a curve symmetric about zero
    // produces odd harmonics only.
    EXPECT_GT(pentode.second / pentode.third, 3.0 * diode.second / diode.third);
    EXPECT_GT(triode.second / triode.third, 0.5);
}

TEST(PreampReadout, EveryTypeReadsASupplyVoltage) {
    // Two fresh circuits of the same type start alike, so the reading of one can be checked
    // against the vg2 of the other.
    EXPECT_NEAR(preparedCircuit(0).operatingVoltage(), preparedCircuit(0).vintage.vg2 + 102.0, 1e-12);
    EXPECT_EQ(preparedCircuit(2).operatingVoltage(), 242.0);
    PreampCircuit unknown = preparedCircuit(1);
    const double saturation = unknown.iron.material.saturation;
    // An unknown type leaves the transformer with the material of the type selected before, here
    // type 1.
    unknown.setCircuitType(-1);
    EXPECT_EQ(unknown.operatingVoltage(), 238.0);
    EXPECT_EQ(unknown.iron.material.saturation, saturation);
    // An unknown type silences the core.
    for (int n = 0; n < 1000; ++n) ASSERT_EQ(unknown.processSample(5.0 * std::sin(0.05 * n), kCoreFlux), 0.0);
}

TEST(PreampFeedback, OnlyTheFerriteTypeModulatesTheFeedback) {
    for (const int32_t type : {0, 1}) {
        PreampCircuit circuit = preparedCircuit(type);
        for (int n = 0; n < 1000; ++n) {
            const double sample = 0.7 * std::sin(0.01 * n);
            // An amount of 1.2 does change the signal for type 2, so exact equality here shows
            // that these types bypass the modulation.
            ASSERT_EQ(circuit.modulateFeedback(sample, 1.2, 1.0 / 48000.0), sample);
        }
    }
    PreampCircuit ferrite = preparedCircuit(2);
    double largestChange = 0.0;
    for (int n = 0; n < 48000; ++n) {
        const double sample = 0.7 * std::sin(kTwoPi * 220.0 * n / 48000.0);
        const double y = ferrite.modulateFeedback(sample, 1.2, 1.0 / 48000.0);
        ASSERT_TRUE(std::isfinite(y));
        // Depth is at most 0.4 and the position at most 1.8.
        ASSERT_LE(std::fabs(y), std::fabs(sample) * 1.72 + 0.072);
        largestChange = std::fmax(largestChange, std::fabs(y - sample));
    }
    EXPECT_GT(largestChange, 0.01);
    // At feedback amounts up to 0.05 the signal passes and the oscillator dies away.
    const double position = ferrite.ferritePosition;
    // The oscillator keeps being updated while the signal passes unchanged: 2000 calls, about 42
    // ms, must shrink its position to a thousandth. The added 1e-12 covers a starting position
    // near zero.
    for (int n = 0; n < 2000; ++n) ASSERT_EQ(ferrite.modulateFeedback(0.3, 0.05, 1.0 / 48000.0), 0.3);
    EXPECT_LT(std::fabs(ferrite.ferritePosition), std::fabs(position) * 1e-3 + 1e-12);
}

} // namespace
} // namespace tarvinole::dsp
