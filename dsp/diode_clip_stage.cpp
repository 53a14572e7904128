#include "dsp/diode_clip_stage.h"

#include "dsp/circuit_math.h"
#include "dsp/fast_math.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kParallelConductance = 1.0 / 15000.0;
constexpr double kForwardSaturation = 2.6e-4;
constexpr double kInverseForwardVoltage = 1.0 / 0.34;
constexpr double kReverseSaturation = 3.2e-4;
constexpr double kInverseReverseVoltage = 1.0 / 0.38;
constexpr double kLinearCapacitance = 3.6e-9;
constexpr double kJunctionCapacitance = 6.5e-10;
constexpr double kJunctionVoltage = 0.85;
constexpr double kInverseJunctionVoltage = 1.0 / 0.85;

constexpr double kSeriesConductance = 1.0 / 2200.0;
constexpr double kSourceDivider = 0.22;
constexpr double kInputLimit = 80.0;
constexpr double kOutputGain = 2.15;
constexpr double kGuessLimit = 2.5;
constexpr double kStepLimit = 0.45;
constexpr double kNodeLimit = 3.5;
constexpr double kTolerance = 1e-11;
constexpr int kMaxSteps = 4;

// e^arg with its slope: continued by a polynomial above 20 so that nothing
// overflows, and floored at -40.
struct ExpWithSlope {
    double value;
    double slope;
};

ExpWithSlope guardedExp(double arg) {
    constexpr double kCeiling = 20.0;
    constexpr double kFloor = -40.0;
    if (arg > kCeiling) {
        const double e20 = std::exp(kCeiling);
        const double d = arg - kCeiling;
        return {e20 * (1.0 + d + 0.5 * d * d), e20 * (1.0 + d)};
    }
    const double e = fastExp(arg < kFloor ? kFloor : arg);
    return {e, e};
}

// The junction term's charge and capacitance share sqrt(1 + r^2), r = v / 0.85;
// asinh r = log1p(|r| + r^2 / (1 + sqrt(1 + r^2))) keeps its precision near 0.
struct JunctionTerms {
    double charge;
    double capacitance;
};

JunctionTerms junctionTerms(double v) {
    const double ratio = v * kInverseJunctionVoltage;
    const double square = ratio * ratio;
    const double root = std::sqrt(1.0 + square);
    const double magnitude = std::log1p(std::fabs(ratio) + square / (1.0 + root));
    const double inverseSinh = ratio < 0.0 ? -magnitude : magnitude;
    return {kLinearCapacitance * v + kJunctionCapacitance * kJunctionVoltage * inverseSinh,
            kLinearCapacitance + kJunctionCapacitance / root};
}

} // namespace

DiodePairState diodePairModel(double v) {
    const ExpWithSlope forward = guardedExp(v * kInverseForwardVoltage);
    const ExpWithSlope reverse = guardedExp(-v * kInverseReverseVoltage);
    const double current = v * kParallelConductance + kForwardSaturation * (forward.value - 1.0) -
                           kReverseSaturation * (reverse.value - 1.0);
    const double slope = kParallelConductance + kForwardSaturation * kInverseForwardVoltage * forward.slope +
                         kReverseSaturation * kInverseReverseVoltage * reverse.slope;
    return {current, slope};
}

double diodeCharge(double v) { return junctionTerms(v).charge; }

double diodeCapacitance(double v) { return junctionTerms(v).capacitance; }

void DiodeClipStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
}

void DiodeClipStage::reset() {
    v = 0.0;
    previousV = 0.0;
    previousSource = 0.0;
    q = 0.0;
    i = 0.0;
}

double DiodeClipStage::process(double x) {
    const double u = kSourceDivider * clampInputVoltage(x, kInputLimit);
    const double inverseDt = sampleRate;
    // The previous sample's half of the trapezoidal current balance.
    const double constant = -q * inverseDt + 0.5 * ((v - previousSource) * kSeriesConductance + i);
    double node = clampTo(2.0 * v - previousV, -kGuessLimit, kGuessLimit);
    DiodePairState pair = diodePairModel(node);
    JunctionTerms junction = junctionTerms(node);
    for (int step = 0; step < kMaxSteps; ++step) {
        const double residual = junction.charge * inverseDt + 0.5 * ((node - u) * kSeriesConductance + pair.current) + constant;
        if (std::fabs(residual) < kTolerance) break;
        const double derivative = junction.capacitance * inverseDt + 0.5 * (kSeriesConductance + pair.slope);
        node = clampTo(node - clampTo(residual / derivative, -kStepLimit, kStepLimit), -kNodeLimit, kNodeLimit);
        pair = diodePairModel(node);
        junction = junctionTerms(node);
    }
    i = pair.current;
    q = junction.charge;
    previousV = v;
    previousSource = u;
    v = node;
    return kOutputGain * node;
}

} // namespace tarvinole::dsp
