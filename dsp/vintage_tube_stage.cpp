#include "dsp/vintage_tube_stage.h"

#include "dsp/fma_dispatch.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kGridLimit = 80.0;
constexpr double kOutputScale = 1.0 / 96.0;
constexpr double kOutputHighPassSeconds = 0.01;

constexpr double kScreenFloor = 2.0;
constexpr double kScreenCorner = 1.0;
constexpr double kPlateFloor = 4.0;
constexpr double kPlateCorner = 36.0;
constexpr double kGridFlattening = 0.52;
constexpr double kGridKnee = 0.35;
constexpr double kGridCorner = 0.64;
constexpr double kCurrentCorner = 0.12;
constexpr double kExponent = 1.4;

// Vp, Vg2, Vk.
constexpr std::array<NodeLimits, 3> kPentodeLimits{{
    {0.5, 265.0, 40.0, 0.3, 270.0},
    {10.0, 255.0, 25.0, 5.0, 260.0},
    {0.0, 45.0, 10.0, 0.0, 55.0},
}};

// The pentode law and its slopes, always inlined so that each build of the
// per-sample code carries its own copy.
[[gnu::always_inline]] inline VintageTubeStage::PentodeLaw lawOf(const VintageTubeStage& t, double vg, double plate,
                                                                 double screen, double cathode) {
    VintageTubeStage::PentodeLaw law{};
    const double vgk = vg - cathode;
    law.screenTerm = smoothMax(screen - cathode - kScreenFloor, kScreenCorner);
    const double s = kScreenFloor + law.screenTerm.value();
    law.plateTerm = smoothMax(plate - cathode - kPlateFloor, kPlateCorner);
    law.p = kPlateFloor + law.plateTerm.value();
    // The grid drive flattens to slope 0.48 once the grid rises above -0.35 V.
    law.gridTerm = smoothMax(vgk + kGridKnee, kGridCorner);
    law.g = vgk - kGridFlattening * law.gridTerm.value();
    law.inverseS = 1.0 / s;
    const SoftplusWithSlope soft = softplusWithSlope(t.kp * (t.inverseMu + law.g * law.inverseS));
    law.softplus = soft.value;
    law.softplusSlope = soft.slope;
    law.currentTerm = smoothMax(s * t.inverseKp * soft.value, kCurrentCorner);
    const double e = law.currentTerm.value();
    law.pow04 = fastPow04(e);
    law.i1 = e * law.pow04 * t.inverseKg1;
    law.inverseKneeRoot = 1.0 / std::sqrt(law.p * law.p + t.sqrtKvb * t.sqrtKvb);
    law.knee = law.p * law.inverseKneeRoot;
    law.share = t.screenCurrentFloor + t.screenCurrentShare * (1.0 - law.knee);
    law.ip = law.i1 * law.knee;
    law.ig2 = law.i1 * law.share;
    return law;
}

[[gnu::always_inline]] inline void slopesOf(const VintageTubeStage& t, const VintageTubeStage::PentodeLaw& law,
                                            Vector3& dIp, Vector3& dIg2) {
    const double dGdVgk = 1.0 - kGridFlattening * law.gridTerm.slope();
    const double dE1dG = law.softplusSlope;
    const double dE1dS = law.softplus * t.inverseKp - law.softplusSlope * law.g * law.inverseS;
    const double dI1dE1 = kExponent * law.pow04 * t.inverseKg1 * law.currentTerm.slope();
    const double dSdVsk = law.screenTerm.slope();
    const double inverseRoot = law.inverseKneeRoot;
    const double dKneedP = t.sqrtKvb * t.sqrtKvb * inverseRoot * inverseRoot * inverseRoot;
    const double dKneedVp = dKneedP * law.plateTerm.slope();
    // By (Vp, Vg2, Vk): the grid and screen drive I1, the plate the knee.
    const Vector3 dI1{0.0, dI1dE1 * dE1dS * dSdVsk, -dI1dE1 * (dE1dG * dGdVgk + dE1dS * dSdVsk)};
    const Vector3 dKnee{dKneedVp, 0.0, -dKneedVp};
    for (int n = 0; n < 3; ++n) {
        dIp[n] = dI1[n] * law.knee + law.i1 * dKnee[n];
        dIg2[n] = dI1[n] * law.share - law.i1 * t.screenCurrentShare * dKnee[n];
    }
}

// The trapezoidal nodal equations of one sample, for the Newton frame.
struct PentodeSample {
    const VintageTubeStage* stage = nullptr;
    double vg = 0.0;
    // Capacitance times rate, and the constant halves of the residuals: the
    // previous sample's currents and capacitor terms.
    Vector3 capacitance{};
    Vector3 constant{};
    VintageTubeStage::PentodeLaw law{};

    [[gnu::always_inline]] void residual(const Vector3& x, Vector3& r) {
        law = lawOf(*stage, vg, x[0], x[1], x[2]);
        const double b = stage->supplyVoltage;
        r[0] = capacitance[0] * x[0] + 0.5 * ((x[0] - b) * stage->plateConductance + law.ip) + constant[0];
        r[1] = capacitance[1] * x[1] + 0.5 * ((x[1] - b) * stage->screenConductance + law.ig2) + constant[1];
        r[2] = capacitance[2] * x[2] + 0.5 * (x[2] * stage->cathodeConductance - law.ip - law.ig2) + constant[2];
    }

    [[gnu::always_inline]] void jacobian(Matrix3& j) const {
        Vector3 dIp{};
        Vector3 dIg2{};
        slopesOf(*stage, law, dIp, dIg2);
        for (int col = 0; col < 3; ++col) {
            j[0][col] = 0.5 * dIp[col];
            j[1][col] = 0.5 * dIg2[col];
            j[2][col] = -0.5 * (dIp[col] + dIg2[col]);
        }
        j[0][0] += capacitance[0] + 0.5 * stage->plateConductance;
        j[1][1] += capacitance[1] + 0.5 * stage->screenConductance;
        j[2][2] += capacitance[2] + 0.5 * stage->cathodeConductance;
    }
};

// One sample of N independent stages, solved side by side.
template <std::size_t N>
[[gnu::always_inline]] inline void processPentodes(const std::array<VintageTubeStage*, N>& stages, const std::array<double, N>& inputs,
                     std::array<double, N>& outputs) {
    std::array<PentodeSample, N> samples{};
    std::array<Vector3, N> guesses{};
    std::array<PentodeSample*, N> circuits{};
    std::array<Vector3*, N> unknowns{};
    for (std::size_t lane = 0; lane < N; ++lane) {
        const VintageTubeStage& s = *stages[lane];
        PentodeSample& sample = samples[lane];
        sample.stage = &s;
        sample.vg = clampInputVoltage(inputs[lane], kGridLimit);
        const double b = s.supplyVoltage;
        sample.capacitance = {s.plateCapacitance * s.inverseDt, s.screenCapacitance * s.inverseDt,
                              s.cathodeCapacitance * s.inverseDt};
        sample.constant = {
            -sample.capacitance[0] * s.vp + 0.5 * ((s.vp - b) * s.plateConductance + s.ip),
            -sample.capacitance[1] * s.vg2 + 0.5 * ((s.vg2 - b) * s.screenConductance + s.ig2),
            -sample.capacitance[2] * s.vk + 0.5 * (s.vk * s.cathodeConductance - s.ip - s.ig2),
        };
        guesses[lane] = {2.0 * s.vp - s.previousVp, 2.0 * s.vg2 - s.previousVg2, 2.0 * s.vk - s.previousVk};
        circuits[lane] = &sample;
        unknowns[lane] = &guesses[lane];
    }
    const std::array<NewtonOutcome, N> outcomes = solveNewton3(circuits, unknowns, kPentodeLimits);
    for (std::size_t lane = 0; lane < N; ++lane) {
        VintageTubeStage& s = *stages[lane];
        const Vector3& x3 = guesses[lane];
        recordNewton(s.statistics, outcomes[lane]);
        s.previousVp = s.vp;
        s.previousVg2 = s.vg2;
        s.previousVk = s.vk;
        s.vp = x3[0];
        s.vg2 = x3[1];
        s.vk = x3[2];
        s.ip = samples[lane].law.ip;
        s.ig2 = samples[lane].law.ig2;

        const double y = s.outputHighPassAlpha * (s.highPassPreviousOutput + s.vp - s.highPassPreviousInput);
        s.highPassPreviousOutput = y;
        s.highPassPreviousInput = s.vp;
        outputs[lane] = -y * kOutputScale;
    }
}

// The same sample built with fused multiply-add.
template <std::size_t N>
KESTRIVAUNE_FMA void processPentodesWithFma(const std::array<VintageTubeStage*, N>& stages,
                                            const std::array<double, N>& inputs, std::array<double, N>& outputs) {
    processPentodes<N>(stages, inputs, outputs);
}

} // namespace

void VintageTubeStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
    inverseDt = rate;
    outputHighPassAlpha = kOutputHighPassSeconds / (kOutputHighPassSeconds + dt);
    plateConductance = 1.0 / plateLoad;
    screenConductance = 1.0 / screenResistor;
    cathodeConductance = 1.0 / cathodeResistor;
}

VintageTubeStage::PentodeLaw VintageTubeStage::pentodeLaw(double vg, double plate, double screen,
                                                          double cathode) const {
    return lawOf(*this, vg, plate, screen, cathode);
}

void VintageTubeStage::pentodeSlopes(const PentodeLaw& law, Vector3& dIp, Vector3& dIg2) const {
    slopesOf(*this, law, dIp, dIg2);
}

void VintageTubeStage::solveOperatingPoint() {
    constexpr int kIterations = 150;
    constexpr double kDamping = 0.25;
    double plate = kStartPlate;
    double screen = kStartScreen;
    double cathode = kStartCathode;
    for (int n = 0; n < kIterations; ++n) {
        const PentodeLaw law = pentodeLaw(0.0, plate, screen, cathode);
        const double nextCathode = cathode + kDamping * (cathodeResistor * (law.ip + law.ig2) - cathode);
        const double nextPlate = plate + kDamping * (supplyVoltage - plateLoad * law.ip - plate);
        const double nextScreen = screen + kDamping * (supplyVoltage - screenResistor * law.ig2 - screen);
        plate = nextPlate;
        screen = nextScreen;
        cathode = nextCathode;
    }
    vp = previousVp = plate;
    vg2 = previousVg2 = screen;
    vk = previousVk = cathode;
    highPassPreviousInput = plate;
    highPassPreviousOutput = 0.0;
    const PentodeLaw law = pentodeLaw(0.0, plate, screen, cathode);
    ip = law.ip;
    ig2 = law.ig2;
}

double VintageTubeStage::process(double x) {
    std::array<double, 1> y{};
    if (kCpuRunsFma) processPentodesWithFma<1>({this}, {x}, y);
    else processPentodes<1>({this}, {x}, y);
    return y[0];
}

void VintageTubeStage::processPair(VintageTubeStage& a, VintageTubeStage& b, double xa, double xb, double& ya,
                                   double& yb) {
    std::array<double, 2> y{};
    if (kCpuRunsFma) processPentodesWithFma<2>({&a, &b}, {xa, xb}, y);
    else processPentodes<2>({&a, &b}, {xa, xb}, y);
    ya = y[0];
    yb = y[1];
}

} // namespace tarvinole::dsp
