#include "dsp/vintage_tube_stage.h"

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

// The trapezoidal nodal equations of one sample, for the Newton frame.
struct PentodeSample {
    const VintageTubeStage& stage;
    double vg;
    // Capacitance times rate, and the constant halves of the residuals: the
    // previous sample's currents and capacitor terms.
    Vector3 capacitance;
    Vector3 constant;
    VintageTubeStage::PentodeLaw law{};

    void residual(const Vector3& x, Vector3& r) {
        law = stage.pentodeLaw(vg, x[0], x[1], x[2]);
        const double b = stage.supplyVoltage;
        r[0] = capacitance[0] * x[0] + 0.5 * ((x[0] - b) * stage.plateConductance + law.ip) + constant[0];
        r[1] = capacitance[1] * x[1] + 0.5 * ((x[1] - b) * stage.screenConductance + law.ig2) + constant[1];
        r[2] = capacitance[2] * x[2] + 0.5 * (x[2] * stage.cathodeConductance - law.ip - law.ig2) + constant[2];
    }

    void jacobian(Matrix3& j) const {
        Vector3 dIp{};
        Vector3 dIg2{};
        stage.pentodeSlopes(law, dIp, dIg2);
        for (int col = 0; col < 3; ++col) {
            j[0][col] = 0.5 * dIp[col];
            j[1][col] = 0.5 * dIg2[col];
            j[2][col] = -0.5 * (dIp[col] + dIg2[col]);
        }
        j[0][0] += capacitance[0] + 0.5 * stage.plateConductance;
        j[1][1] += capacitance[1] + 0.5 * stage.screenConductance;
        j[2][2] += capacitance[2] + 0.5 * stage.cathodeConductance;
    }
};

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
    PentodeLaw law{};
    const double vgk = vg - cathode;
    law.screenTerm = smoothMax(screen - cathode - kScreenFloor, kScreenCorner);
    const double s = kScreenFloor + law.screenTerm.value();
    law.plateTerm = smoothMax(plate - cathode - kPlateFloor, kPlateCorner);
    law.p = kPlateFloor + law.plateTerm.value();
    // The grid drive flattens to slope 0.48 once the grid rises above -0.35 V.
    law.gridTerm = smoothMax(vgk + kGridKnee, kGridCorner);
    law.g = vgk - kGridFlattening * law.gridTerm.value();
    law.inverseS = 1.0 / s;
    const SoftplusWithSlope soft = softplusWithSlope(kp * (inverseMu + law.g * law.inverseS));
    law.softplus = soft.value;
    law.softplusSlope = soft.slope;
    law.currentTerm = smoothMax(s * inverseKp * soft.value, kCurrentCorner);
    const double e = law.currentTerm.value();
    law.pow04 = fastPow04(e);
    law.i1 = e * law.pow04 * inverseKg1;
    law.inverseKneeRoot = 1.0 / std::sqrt(law.p * law.p + sqrtKvb * sqrtKvb);
    law.knee = law.p * law.inverseKneeRoot;
    law.share = screenCurrentFloor + screenCurrentShare * (1.0 - law.knee);
    law.ip = law.i1 * law.knee;
    law.ig2 = law.i1 * law.share;
    return law;
}

void VintageTubeStage::pentodeSlopes(const PentodeLaw& law, Vector3& dIp, Vector3& dIg2) const {
    const double dGdVgk = 1.0 - kGridFlattening * law.gridTerm.slope();
    const double dE1dG = law.softplusSlope;
    const double dE1dS = law.softplus * inverseKp - law.softplusSlope * law.g * law.inverseS;
    const double dI1dE1 = kExponent * law.pow04 * inverseKg1 * law.currentTerm.slope();
    const double dSdVsk = law.screenTerm.slope();
    const double inverseRoot = law.inverseKneeRoot;
    const double dKneedP = sqrtKvb * sqrtKvb * inverseRoot * inverseRoot * inverseRoot;
    const double dKneedVp = dKneedP * law.plateTerm.slope();
    // By (Vp, Vg2, Vk): the grid and screen drive I1, the plate the knee.
    const Vector3 dI1{0.0, dI1dE1 * dE1dS * dSdVsk, -dI1dE1 * (dE1dG * dGdVgk + dE1dS * dSdVsk)};
    const Vector3 dKnee{dKneedVp, 0.0, -dKneedVp};
    for (int n = 0; n < 3; ++n) {
        dIp[n] = dI1[n] * law.knee + law.i1 * dKnee[n];
        dIg2[n] = dI1[n] * law.share - law.i1 * screenCurrentShare * dKnee[n];
    }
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
    const double vg = clampInputVoltage(x, kGridLimit);
    const double b = supplyVoltage;
    PentodeSample sample{*this, vg, {}, {}};
    sample.capacitance = {plateCapacitance * inverseDt, screenCapacitance * inverseDt, cathodeCapacitance * inverseDt};
    sample.constant = {
        -sample.capacitance[0] * vp + 0.5 * ((vp - b) * plateConductance + ip),
        -sample.capacitance[1] * vg2 + 0.5 * ((vg2 - b) * screenConductance + ig2),
        -sample.capacitance[2] * vk + 0.5 * (vk * cathodeConductance - ip - ig2),
    };
    Vector3 x3{2.0 * vp - previousVp, 2.0 * vg2 - previousVg2, 2.0 * vk - previousVk};
    recordNewton(statistics, solveNewton3(sample, x3, kPentodeLimits));
    previousVp = vp;
    previousVg2 = vg2;
    previousVk = vk;
    vp = x3[0];
    vg2 = x3[1];
    vk = x3[2];
    ip = sample.law.ip;
    ig2 = sample.law.ig2;

    const double y = outputHighPassAlpha * (highPassPreviousOutput + vp - highPassPreviousInput);
    highPassPreviousOutput = y;
    highPassPreviousInput = vp;
    return -y * kOutputScale;
}

} // namespace tarvinole::dsp
