/*
 * Runs a preamp channel sample by sample: input filters, a nonlinear core chosen by circuit type,
 * a transformer stage, then output filters. Types 0, 1 and 2 select the vintage tube, console tube
 * and diode cores. The rate has to be set before the filters are designed, and reset follows so
 * that no history from an earlier rate remains. The pair functions run two circuits side by side
 * while each keeps its own state. PreampFilterLanes copies the filter states of two circuits into
 * SSE lanes, and the circuits see the results only after storeStates.
 */
#include "dsp/preamp_circuit.h"

#include "dsp/circuit_math.h"
#include "dsp/fast_math.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kPlaceholderRate = 192000.0;
constexpr double kInputLowPassHz = 21500.0;
constexpr double kPostCoreLowPassHz = 22000.0;
constexpr double kLowPassRateShare = 0.48;
constexpr double kEmphasisHz = 780.0;
constexpr double kEmphasisFloor = 1.0 / 22.0;
constexpr double kDcBlockHz = 5.0;
constexpr double kLowestFilterRate = 8000.0;
constexpr double kHighFrequencyPoleShare = 0.42;
constexpr double kHighestHighFrequencyPoleHz = 72000.0;
constexpr double kFirstZeroHz = 21500.0;
constexpr double kOtherZeroHz = 22000.0;
constexpr double kCouplingSeconds = 0.042;
constexpr double kCouplingDcGain = 4.2;
constexpr double kConsoleHighPassSeconds = 0.045;
constexpr double kConsoleDrive = 0.42;
constexpr double kConsoleLinear = 2.05;
constexpr double kConsoleSquare = 0.06;
constexpr double kConsoleOutput = 0.45;

// Nickel, silicon steel and ferrite, by circuit type.
constexpr IronMaterial kMaterials[3] = {
    {285000.0, 118.0, 0.00012, 105.0, 0.52, 128.0, 22.0},
    {415000.0, 178.0, 0.000165, 255.0, 0.24, 165.0, 19.0},
    {310000.0, 132.0, 0.000135, 145.0, 0.4, 195.0, 21.0},
};

// kMaterials has one row per known type, so passing this test also makes the type a valid index.
bool isKnownType(int32_t type) { return type >= 0 && type <= 2; }

} // namespace

IronMaterial ironMaterialFor(int32_t circuitType) {
    // Unknown types take the nearest row, -1 the first and 7 the last, whereas setCircuitType
    // leaves the iron's material alone for them.
    return kMaterials[std::clamp(circuitType, int32_t{0}, int32_t{2})];
}

// Designs a first-order section by the bilinear transform, with zero and pole prewarped through
// the tangent. It also clears the section's state, so a redesign drops the filter's history.
void designPoleZero(FirstOrderSection& section, double rate, double zeroHz, double poleHz) {
    constexpr double kLowestZeroHz = 1000.0;
    constexpr double kZeroRateShare = 0.45;
    constexpr double kLowestPoleHz = 2000.0;
    constexpr double kPoleRateShare = 0.46;
    // Both frequencies stay below half the rate, where the tangent grows without bound. At 44100
    // Hz a zero of 21500 Hz becomes 19845 Hz.
    const double z = clampTo(zeroHz, kLowestZeroHz, kZeroRateShare * rate);
    const double p = clampTo(poleHz, kLowestPoleHz, kPoleRateShare * rate);
    const double tz = fastTan(kPi * z / rate);
    const double tp = fastTan(kPi * p / rate);
    // This factor makes the gain at DC exactly 1 and leaves tp / tz at the Nyquist frequency. At
    // 192000 Hz, a zero at 21500 Hz and a pole at 72000 Hz give about 6.6 there, a treble lift.
    const double m = (tp / tz) * (tz + 1.0) / (tp + 1.0);
    section.coefficients = {m, m * (tz - 1.0) / (tz + 1.0), (tp - 1.0) / (tp + 1.0)};
    section.state = 0.0;
}

PreampCircuit::PreampCircuit() {
    vintage.solveOperatingPoint();
    console.solveOperatingPoint();
    // Coefficients need some rate before prepare supplies the real one. The iron gets its rate
    // ahead of configure, as it does in prepare.
    sampleRate = kPlaceholderRate;
    iron.sampleRate = kPlaceholderRate;
    iron.configure(iron.material);
    designFilters();
}

// Derives the filter coefficients from sampleRate, which must be current. The low-passes,
// pole-zero sections and coupling also lose their state here, but the emphasis, console high-pass
// and DC-block histories stay until reset clears them.
void PreampCircuit::designFilters() {
    const double f = sampleRate;
    inputLowPass.prepare(f, std::min(kInputLowPassHz, kLowPassRateShare * f));
    postCoreLowPass.prepare(f, std::min(kPostCoreLowPassHz, kLowPassRateShare * f));
    const double filterRate = std::max(f, kLowestFilterRate);
    // The usual RC high-pass factor, RC / (RC + T): at 192000 Hz it is 8640 / 8641, for a corner
    // near 3.5 Hz.
    consoleHighPassCoefficient = kConsoleHighPassSeconds * f / (1.0 + kConsoleHighPassSeconds * f);
    // Pole radius of a 5 Hz blocker, about 0.99984 at 192000 Hz.
    dcBlockCoefficient = std::exp(-2.0 * kPi * kDcBlockHz / filterRate);
    // A shelf with gain 1 at DC and 1/22 at the Nyquist frequency, and its exact inverse.
    const double t = std::tan(kPi * kEmphasisHz / f);
    emphasis = {(t + kEmphasisFloor) / (t + 1.0), (t - kEmphasisFloor) / (t + 1.0), (t - 1.0) / (t + 1.0)};
    // The inverse swaps zero and pole by dividing through the shelf's leading coefficient, so its
    // gain at the Nyquist frequency is 22. The two sets must change together, or the cascade no
    // longer cancels outside the nonlinear core.
    deEmphasis = {(t + 1.0) / (t + kEmphasisFloor), (t - 1.0) / (t + kEmphasisFloor),
                  (t - kEmphasisFloor) / (t + kEmphasisFloor)};
    // At 96000 Hz the share decides, 40320 Hz; at 192000 Hz it would be 80640 Hz, so the fixed
    // 72000 Hz limit applies.
    const double pole = std::min(kHighFrequencyPoleShare * f, kHighestHighFrequencyPoleHz);
    designPoleZero(highFrequency1, f, kFirstZeroHz, pole);
    designPoleZero(highFrequency2, f, kOtherZeroHz, pole);
    designPoleZero(highFrequency3, f, kOtherZeroHz, pole);
    // Backward Euler of (4.2 + 0.042 s) / (1 + 0.042 s): 4.2 at DC, 1 above about 16 Hz.
    const double step = 1.0 / filterRate;
    const double denominator = step + kCouplingSeconds;
    // With s replaced by (1 - z^-1) / T and both sides multiplied by T, the coefficients at DC sum
    // to 4.2 T over T, which confirms the gain of 4.2.
    coupling.coefficients = {(kCouplingDcGain * step + kCouplingSeconds) / denominator,
                             -kCouplingSeconds / denominator, -kCouplingSeconds / denominator};
    coupling.state = 0.0;
}

void PreampCircuit::prepare(double rate) {
    sampleRate = rate;
    vintage.setSampleRate(rate);
    console.setSampleRate(rate);
    diode.setSampleRate(rate);
    iron.sampleRate = rate;
    designFilters();
    iron.configure(iron.material);
    reset();
    // A known type loads its own material again; for an unknown type the configure call above is
    // the one that ran at the new rate.
    setCircuitType(type);
}

// Switches the core without clearing anything, so stage and filter histories carry over. An
// unknown type is stored too, and the iron keeps its previous material.
void PreampCircuit::setCircuitType(int32_t newType) {
    type = newType;
    if (isKnownType(newType)) iron.configure(kMaterials[newType]);
}

// Returns to rest without touching rate, type or coefficients. The tube stages go back to their
// solved operating point, while the filter histories and the ferrite motion become zero.
void PreampCircuit::reset() {
    vintage.solveOperatingPoint();
    console.solveOperatingPoint();
    diode.reset();
    ferritePosition = 0.0;
    ferriteVelocity = 0.0;
    inputLowPass.reset();
    postCoreLowPass.reset();
    consoleHighPassPreviousOutput = 0.0;
    consoleHighPassPreviousInput = 0.0;
    dcBlockPreviousOutput = 0.0;
    dcBlockPreviousInput = 0.0;
    vintageEmphasisState = 0.0;
    vintageDeEmphasisState = 0.0;
    consoleEmphasisState = 0.0;
    consoleDeEmphasisState = 0.0;
    highFrequency1.reset();
    highFrequency2.reset();
    highFrequency3.reset();
    coupling.reset();
    iron.reset();
}

// Saturates the console stage's output, then high-passes it. The square term makes the curve
// asymmetric and so adds an offset, which the high-pass removes. From rest, c = 1 gives t of about
// 0.397, l of about 0.823 and an output near 0.37.
double PreampCircuit::consoleShaping(double c) {
    const double t = fastTanh(kConsoleDrive * c);
    const double l = kConsoleLinear * t + kConsoleSquare * t * t;
    const double h = (l + consoleHighPassPreviousOutput - consoleHighPassPreviousInput) * consoleHighPassCoefficient;
    // The history keeps the high-pass output before the final scaling, because the recursion works
    // on unscaled values.
    consoleHighPassPreviousOutput = h;
    consoleHighPassPreviousInput = l;
    return kConsoleOutput * h;
}

void PreampCircuit::corePair(PreampCircuit& a, PreampCircuit& b, double ua, double ub, double& ca, double& cb) {
    // The two-lane solvers need the same known type on both sides; otherwise each circuit runs its
    // own core.
    if (a.type != b.type || !isKnownType(a.type)) {
        ca = a.core(ua);
        cb = b.core(ub);
        return;
    }
    if (a.type == 0) {
        VintageTubeStage::processPair(a.vintage, b.vintage, ua, ub, ca, cb);
        return;
    }
    if (a.type == 2) {
        DiodeClipStage::processPair(a.diode, b.diode, ua, ub, ca, cb);
        return;
    }
    // Type 1 is what remains here. The stage writes its outputs to ca and cb, and the shaping then
    // replaces them in place.
    ConsoleTubeStage::processPair(a.console, b.console, ua, ub, ca, cb);
    consoleShapingPair(a, b, ca, cb);
}

// Same arithmetic in the same order as consoleShaping, with a in the low lane and b in the high
// one; a change to either function belongs in both.
void PreampCircuit::consoleShapingPair(PreampCircuit& a, PreampCircuit& b, double& ca, double& cb) {
    const __m128d t = fastTanhPair(_mm_mul_pd(_mm_set1_pd(kConsoleDrive), _mm_set_pd(cb, ca)));
    const __m128d l = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kConsoleLinear), t),
                                 _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(kConsoleSquare), t), t));
    const __m128d previousOutput = _mm_set_pd(b.consoleHighPassPreviousOutput, a.consoleHighPassPreviousOutput);
    const __m128d previousInput = _mm_set_pd(b.consoleHighPassPreviousInput, a.consoleHighPassPreviousInput);
    const __m128d coefficient = _mm_set_pd(b.consoleHighPassCoefficient, a.consoleHighPassCoefficient);
    const __m128d h = _mm_mul_pd(_mm_sub_pd(_mm_add_pd(l, previousOutput), previousInput), coefficient);
    _mm_storel_pd(&a.consoleHighPassPreviousOutput, h);
    _mm_storeh_pd(&b.consoleHighPassPreviousOutput, h);
    _mm_storel_pd(&a.consoleHighPassPreviousInput, l);
    _mm_storeh_pd(&b.consoleHighPassPreviousInput, l);
    const __m128d y = _mm_mul_pd(_mm_set1_pd(kConsoleOutput), h);
    ca = _mm_cvtsd_f64(y);
    cb = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
}

void PreampCircuit::transformerPair(PreampCircuit& a, PreampCircuit& b, double ca, double cb, double coreFlux,
                                    double& ra, double& rb) {
    // One flux value drives both channels, so a NaN or infinity is replaced by 0 before it can
    // enter the state of either iron stage.
    const double flux = std::isfinite(coreFlux) ? coreFlux : 0.0;
    IronStage::processPair(a.iron, b.iron, a.postCoreLowPass.process(ca), b.postCoreLowPass.process(cb), flux, ra, rb);
}

namespace {

// _mm_set_pd takes the high lane first, so a lands in the low lane, where storeLanes expects it.
__m128d lanesOf(double a, double b) { return _mm_set_pd(b, a); }

void storeLanes(__m128d v, double& a, double& b) {
    _mm_storel_pd(&a, v);
    _mm_storeh_pd(&b, v);
}

} // namespace

// Takes a snapshot: coefficients changed in the circuits afterwards are not seen here. Type and
// the high-frequency switch are read from a alone, so b must have the same type and rate.
PreampFilterLanes::PreampFilterLanes(const PreampCircuit& a, const PreampCircuit& b)
    : type_(a.type), highFrequency_(a.sampleRate >= PreampCircuit::kHighFrequencyRate) {
    const auto section = [](const FirstOrderCoefficients& x, const FirstOrderCoefficients& y) {
        return Section{lanesOf(x.b0, y.b0), lanesOf(x.b1, y.b1), lanesOf(x.a1, y.a1)};
    };
    lowPassGain_ = lanesOf(a.inputLowPass.gain, b.inputLowPass.gain);
    // OnePoleLowPass moves its state by twice the gain, so the product is formed once here.
    lowPassTwoGain_ = _mm_mul_pd(_mm_set1_pd(2.0), lowPassGain_);
    lowPassState_ = lanesOf(a.inputLowPass.state, b.inputLowPass.state);
    emphasis_ = section(a.emphasis, b.emphasis);
    deEmphasis_ = section(a.deEmphasis, b.deEmphasis);
    highFrequency1_ = section(a.highFrequency1.coefficients, b.highFrequency1.coefficients);
    highFrequency2_ = section(a.highFrequency2.coefficients, b.highFrequency2.coefficients);
    highFrequency3_ = section(a.highFrequency3.coefficients, b.highFrequency3.coefficients);
    coupling_ = section(a.coupling.coefficients, b.coupling.coefficients);
    const bool vintage = type_ == 0;
    // Vintage and console keep separate emphasis histories. Type 2 loads the console's as well,
    // but storeStates does not write them back.
    emphasisState_ = vintage ? lanesOf(a.vintageEmphasisState, b.vintageEmphasisState)
                             : lanesOf(a.consoleEmphasisState, b.consoleEmphasisState);
    deEmphasisState_ = vintage ? lanesOf(a.vintageDeEmphasisState, b.vintageDeEmphasisState)
                               : lanesOf(a.consoleDeEmphasisState, b.consoleDeEmphasisState);
    highFrequencyState1_ = lanesOf(a.highFrequency1.state, b.highFrequency1.state);
    highFrequencyState2_ = lanesOf(a.highFrequency2.state, b.highFrequency2.state);
    highFrequencyState3_ = lanesOf(a.highFrequency3.state, b.highFrequency3.state);
    couplingState_ = lanesOf(a.coupling.state, b.coupling.state);
    dcBlockCoefficient_ = lanesOf(a.dcBlockCoefficient, b.dcBlockCoefficient);
    dcBlockOutput_ = lanesOf(a.dcBlockPreviousOutput, b.dcBlockPreviousOutput);
    dcBlockInput_ = lanesOf(a.dcBlockPreviousInput, b.dcBlockPreviousInput);
}

// Expects the two circuits the constructor read, in the same order. The type remembered from then
// picks the emphasis histories to write, so those of the other type stay untouched. The post-core
// low-pass and the console high-pass are not held in the lanes and remain in the circuits.
void PreampFilterLanes::storeStates(PreampCircuit& a, PreampCircuit& b) const {
    storeLanes(lowPassState_, a.inputLowPass.state, b.inputLowPass.state);
    if (type_ == 0) {
        storeLanes(emphasisState_, a.vintageEmphasisState, b.vintageEmphasisState);
        storeLanes(deEmphasisState_, a.vintageDeEmphasisState, b.vintageDeEmphasisState);
    } else if (type_ == 1) {
        storeLanes(emphasisState_, a.consoleEmphasisState, b.consoleEmphasisState);
        storeLanes(deEmphasisState_, a.consoleDeEmphasisState, b.consoleDeEmphasisState);
    }
    storeLanes(highFrequencyState1_, a.highFrequency1.state, b.highFrequency1.state);
    storeLanes(highFrequencyState2_, a.highFrequency2.state, b.highFrequency2.state);
    storeLanes(highFrequencyState3_, a.highFrequency3.state, b.highFrequency3.state);
    storeLanes(couplingState_, a.coupling.state, b.coupling.state);
    storeLanes(dcBlockOutput_, a.dcBlockPreviousOutput, b.dcBlockPreviousOutput);
    storeLanes(dcBlockInput_, a.dcBlockPreviousInput, b.dcBlockPreviousInput);
}

double PreampCircuit::processSample(double x, double coreFlux) {
    // Each stage advances its own state, so this chain has to run exactly once per sample.
    return outputFilters(transformer(core(inputFilters(x)), coreFlux));
}

void PreampCircuit::processSamplePair(PreampCircuit& a, PreampCircuit& b, double xa, double xb, double coreFlux,
                                      double& ya, double& yb) {
    double ca = 0.0;
    double cb = 0.0;
    // C++ leaves the order of the two filter calls open, so a and b must be separate circuits.
    corePair(a, b, a.inputFilters(xa), b.inputFilters(xb), ca, cb);
    double ra = 0.0;
    double rb = 0.0;
    transformerPair(a, b, ca, cb, coreFlux, ra, rb);
    ya = a.outputFilters(ra);
    yb = b.outputFilters(rb);
}

double PreampCircuit::operatingVoltage() const {
    constexpr double kScreenOffset = 102.0;
    constexpr double kDiodeRest = 242.0;
    constexpr double kDiodeSwing = 18.0;
    constexpr double kDiodeScale = 1.4;
    constexpr double kUnknownTypeVoltage = 238.0;
    if (type == 0) return vintage.vg2 + kScreenOffset;
    if (type == 1) return console.vs;
    // Falls from 242 at rest to 224 once the diode voltage reaches about 0.71 in either direction;
    // at 0.5 it is 242 - 18 * 0.7 = 229.4.
    if (type == 2) return kDiodeRest - kDiodeSwing * std::min(kDiodeScale * std::fabs(diode.v), 1.0);
    return kUnknownTypeVoltage;
}

// Modulates the sample with a driven, damped oscillator. Its linear term pushes away from zero and
// the cubic one pulls back, so without drive it settles near +0.75 or -0.75, the root of the
// stiffness ratio.
double PreampCircuit::ferriteFeedback(double sample, double feedback, double dt) {
    constexpr double kActiveFeedback = 0.05;
    constexpr double kDecay = 0.995;
    constexpr double kDriveLimit = 2.5;
    constexpr double kLinearStiffness = 118656.33195165671;  // 4 pi^2 * 3005.6
    constexpr double kCubicStiffness = 209930.4334529311;    // 4 pi^2 * 5317.6
    constexpr double kDriveStrength = 155165.97255216647;    // 4 pi^2 * 3930.4
    constexpr double kDamping = 162.35750833752053;          // 2 pi * 25.84
    constexpr double kVelocityLimit = 18.0;
    constexpr double kPositionLimit = 1.8;
    constexpr double kDepthScale = 0.32;
    constexpr double kDepthLimit = 0.4;
    constexpr double kOffsetShare = 0.18;
    constexpr double kOffsetDrive = 1.7;
    if (feedback <= kActiveFeedback) {
        // While the effect is off the motion fades instead of stopping, halving in about 138
        // samples, so turning it on again soon resumes from what is left.
        ferritePosition *= kDecay;
        ferriteVelocity *= kDecay;
        return sample;
    }
    const double u = clampTo(sample * feedback, -kDriveLimit, kDriveLimit);
    const double x = ferritePosition;
    const double acceleration =
        kLinearStiffness * x - kCubicStiffness * x * x * x + kDriveStrength * u - kDamping * ferriteVelocity;
    // Velocity is updated first and the position then uses the new value. This semi-implicit step
    // avoids the energy that plain Euler feeds into an oscillation, and the limits bound the state
    // when dt is large.
    ferriteVelocity = clampTo(ferriteVelocity + dt * acceleration, -kVelocityLimit, kVelocityLimit);
    ferritePosition = clampTo(ferritePosition + dt * ferriteVelocity, -kPositionLimit, kPositionLimit);
    // Depth starts from 0 at the threshold, so crossing it makes no step; feedback 1 gives 0.304,
    // and the cap is reached at 1.3.
    const double depth = clampTo(kDepthScale * (feedback - kActiveFeedback), 0.0, kDepthLimit);
    // At depth 0.304 and position 0.75 the gain is 1.228 and the added offset about 0.047. The
    // offset does not depend on the sample, so it is present in silence too.
    return sample * (1.0 + depth * ferritePosition) + kOffsetShare * depth * fastTanh(kOffsetDrive * ferritePosition);
}

} // namespace tarvinole::dsp
