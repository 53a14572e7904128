#include "dsp/preamp_circuit.h"

#include "dsp/circuit_math.h"
#include "dsp/fast_math.h"

#include <algorithm>
#include <array>
#include <cstddef>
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
constexpr double kHighFrequencyRate = 88000.0;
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

bool isKnownType(int32_t type) { return type >= 0 && type <= 2; }

// Runs the cores of N circuits of one type.
template <std::size_t N>
void processCores(const std::array<PreampCircuit*, N>& circuits, const std::array<double, N>& u,
                  std::array<double, N>& c);

template <>
[[gnu::always_inline]] inline void processCores<1>(const std::array<PreampCircuit*, 1>& circuits, const std::array<double, 1>& u,
                     std::array<double, 1>& c) {
    PreampCircuit& a = *circuits[0];
    if (a.type == 0) c[0] = a.vintage.process(u[0]);
    else if (a.type == 1) c[0] = a.console.process(u[0]);
    else if (a.type == 2) c[0] = a.diode.process(u[0]);
}

template <>
[[gnu::always_inline]] inline void processCores<2>(const std::array<PreampCircuit*, 2>& circuits, const std::array<double, 2>& u,
                     std::array<double, 2>& c) {
    PreampCircuit& a = *circuits[0];
    PreampCircuit& b = *circuits[1];
    if (a.type == 0) VintageTubeStage::processPair(a.vintage, b.vintage, u[0], u[1], c[0], c[1]);
    else if (a.type == 1) ConsoleTubeStage::processPair(a.console, b.console, u[0], u[1], c[0], c[1]);
    else if (a.type == 2) DiodeClipStage::processPair(a.diode, b.diode, u[0], u[1], c[0], c[1]);
}

[[gnu::always_inline]] inline void processIron(const std::array<PreampCircuit*, 1>& circuits, const std::array<double, 1>& w, double flux,
                 std::array<double, 1>& r) {
    r[0] = circuits[0]->iron.process(w[0], flux);
}

[[gnu::always_inline]] inline void processIron(const std::array<PreampCircuit*, 2>& circuits, const std::array<double, 2>& w, double flux,
                 std::array<double, 2>& r) {
    IronStage::processPair(circuits[0]->iron, circuits[1]->iron, w[0], w[1], flux, r[0], r[1]);
}

// One oversampled sample of N circuits of the same type.
template <std::size_t N>
[[gnu::always_inline]] inline void processCircuits(const std::array<PreampCircuit*, N>& circuits, const std::array<double, N>& x,
                     double coreFlux, std::array<double, N>& out) {
    const int32_t type = circuits[0]->type;
    // A sample that is not finite would lock the filter states at NaN for good.
    const double flux = std::isfinite(coreFlux) ? coreFlux : 0.0;
    std::array<double, N> core{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        PreampCircuit& p = *circuits[lane];
        const double input = std::isfinite(x[lane]) ? x[lane] : 0.0;
        const double u = p.inputLowPass.process(input);
        if (type == 0) core[lane] = p.emphasis.process(u, p.vintageEmphasisState);
        else if (type == 1) core[lane] = p.emphasis.process(u, p.consoleEmphasisState);
        else core[lane] = u;
    }
    std::array<double, N> c{};
    processCores<N>(circuits, core, c);
    std::array<double, N> w{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        PreampCircuit& p = *circuits[lane];
        if (type == 1) {
            const double t = fastTanh(kConsoleDrive * c[lane]);
            const double l = kConsoleLinear * t + kConsoleSquare * t * t;
            const double h =
                (l + p.consoleHighPassPreviousOutput - p.consoleHighPassPreviousInput) * p.consoleHighPassCoefficient;
            p.consoleHighPassPreviousOutput = h;
            p.consoleHighPassPreviousInput = l;
            c[lane] = kConsoleOutput * h;
        }
        w[lane] = p.postCoreLowPass.process(c[lane]);
    }
    std::array<double, N> iron{};
    processIron(circuits, w, flux, iron);
    for (std::size_t lane = 0; lane < N; ++lane) {
        PreampCircuit& p = *circuits[lane];
        double r = iron[lane];
        if (type == 0) r = p.deEmphasis.process(r, p.vintageDeEmphasisState);
        if (type == 1) r = p.deEmphasis.process(r, p.consoleDeEmphasisState);
        if (p.sampleRate >= kHighFrequencyRate) {
            r = p.highFrequency2.process(p.highFrequency1.process(r));
            if (type == 1) r = p.highFrequency3.process(r);
        }
        if (type == 0 || type == 1) r = p.coupling.process(r);
        const double y = (r + p.dcBlockPreviousOutput - p.dcBlockPreviousInput) * p.dcBlockCoefficient;
        p.dcBlockPreviousOutput = y;
        p.dcBlockPreviousInput = r;
        out[lane] = y;
    }
}

} // namespace

IronMaterial ironMaterialFor(int32_t circuitType) {
    return kMaterials[std::clamp(circuitType, int32_t{0}, int32_t{2})];
}

void designPoleZero(FirstOrderSection& section, double rate, double zeroHz, double poleHz) {
    constexpr double kLowestZeroHz = 1000.0;
    constexpr double kZeroRateShare = 0.45;
    constexpr double kLowestPoleHz = 2000.0;
    constexpr double kPoleRateShare = 0.46;
    const double z = clampTo(zeroHz, kLowestZeroHz, kZeroRateShare * rate);
    const double p = clampTo(poleHz, kLowestPoleHz, kPoleRateShare * rate);
    const double tz = fastTan(kPi * z / rate);
    const double tp = fastTan(kPi * p / rate);
    const double m = (tp / tz) * (tz + 1.0) / (tp + 1.0);
    section.coefficients = {m, m * (tz - 1.0) / (tz + 1.0), (tp - 1.0) / (tp + 1.0)};
    section.state = 0.0;
}

PreampCircuit::PreampCircuit() {
    vintage.solveOperatingPoint();
    console.solveOperatingPoint();
    sampleRate = kPlaceholderRate;
    iron.sampleRate = kPlaceholderRate;
    iron.configure(iron.material);
    designFilters();
}

void PreampCircuit::designFilters() {
    const double f = sampleRate;
    inputLowPass.prepare(f, std::min(kInputLowPassHz, kLowPassRateShare * f));
    postCoreLowPass.prepare(f, std::min(kPostCoreLowPassHz, kLowPassRateShare * f));
    const double filterRate = std::max(f, kLowestFilterRate);
    consoleHighPassCoefficient = kConsoleHighPassSeconds * f / (1.0 + kConsoleHighPassSeconds * f);
    dcBlockCoefficient = std::exp(-2.0 * kPi * kDcBlockHz / filterRate);
    // A shelf with gain 1 at DC and 1/22 at the Nyquist frequency, and its exact inverse.
    const double t = std::tan(kPi * kEmphasisHz / f);
    emphasis = {(t + kEmphasisFloor) / (t + 1.0), (t - kEmphasisFloor) / (t + 1.0), (t - 1.0) / (t + 1.0)};
    deEmphasis = {(t + 1.0) / (t + kEmphasisFloor), (t - 1.0) / (t + kEmphasisFloor),
                  (t - kEmphasisFloor) / (t + kEmphasisFloor)};
    const double pole = std::min(kHighFrequencyPoleShare * f, kHighestHighFrequencyPoleHz);
    designPoleZero(highFrequency1, f, kFirstZeroHz, pole);
    designPoleZero(highFrequency2, f, kOtherZeroHz, pole);
    designPoleZero(highFrequency3, f, kOtherZeroHz, pole);
    // Backward Euler of (4.2 + 0.042 s) / (1 + 0.042 s): 4.2 at DC, 1 above about 16 Hz.
    const double step = 1.0 / filterRate;
    const double denominator = step + kCouplingSeconds;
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
    setCircuitType(type);
}

void PreampCircuit::setCircuitType(int32_t newType) {
    type = newType;
    if (isKnownType(newType)) iron.configure(kMaterials[newType]);
}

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

double PreampCircuit::processSample(double x, double coreFlux) {
    std::array<double, 1> out{};
    processCircuits<1>({this}, {x}, coreFlux, out);
    return out[0];
}

void PreampCircuit::processSamplePair(PreampCircuit& a, PreampCircuit& b, double xa, double xb, double coreFlux,
                                      double& ya, double& yb) {
    // The cores advance side by side only when both lanes run the same one.
    if (a.type != b.type) {
        ya = a.processSample(xa, coreFlux);
        yb = b.processSample(xb, coreFlux);
        return;
    }
    std::array<double, 2> out{};
    processCircuits<2>({&a, &b}, {xa, xb}, coreFlux, out);
    ya = out[0];
    yb = out[1];
}

double PreampCircuit::operatingVoltage() const {
    constexpr double kScreenOffset = 102.0;
    constexpr double kDiodeRest = 242.0;
    constexpr double kDiodeSwing = 18.0;
    constexpr double kDiodeScale = 1.4;
    constexpr double kUnknownTypeVoltage = 238.0;
    if (type == 0) return vintage.vg2 + kScreenOffset;
    if (type == 1) return console.vs;
    if (type == 2) return kDiodeRest - kDiodeSwing * std::min(kDiodeScale * std::fabs(diode.v), 1.0);
    return kUnknownTypeVoltage;
}

double PreampCircuit::modulateFeedback(double sample, double feedback, double dt) {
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
    if (type != 2) return sample;
    if (feedback <= kActiveFeedback) {
        ferritePosition *= kDecay;
        ferriteVelocity *= kDecay;
        return sample;
    }
    const double u = clampTo(sample * feedback, -kDriveLimit, kDriveLimit);
    const double x = ferritePosition;
    const double acceleration =
        kLinearStiffness * x - kCubicStiffness * x * x * x + kDriveStrength * u - kDamping * ferriteVelocity;
    ferriteVelocity = clampTo(ferriteVelocity + dt * acceleration, -kVelocityLimit, kVelocityLimit);
    ferritePosition = clampTo(ferritePosition + dt * ferriteVelocity, -kPositionLimit, kPositionLimit);
    const double depth = clampTo(kDepthScale * (feedback - kActiveFeedback), 0.0, kDepthLimit);
    return sample * (1.0 + depth * ferritePosition) + kOffsetShare * depth * fastTanh(kOffsetDrive * ferritePosition);
}

} // namespace tarvinole::dsp
