#include "dsp/vintage_tube_stage.h"

#include "dsp/circuit_math.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kGridLimit = 80.0;
constexpr double kOutputScale = 1.0 / 96.0;
constexpr double kOutputHighPassSeconds = 0.01;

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
    // The constant halves of the residuals: the previous sample's currents
    // and the capacitor terms of the previous node voltages.
    Vector3 constant;
    Vector3 capacitance;
    double ip = 0.0;
    double ig2 = 0.0;

    void evaluate(const Vector3& x, Vector3& r, Matrix3& j) {
        const VintageTubeStage::Currents c = stage.pentodeCurrents(vg, x[0], x[1], x[2]);
        ip = c.ip;
        ig2 = c.ig2;
        const double b = stage.supplyVoltage;
        r[0] = capacitance[0] * x[0] + 0.5 * ((x[0] - b) / stage.plateLoad + c.ip) + constant[0];
        r[1] = capacitance[1] * x[1] + 0.5 * ((x[1] - b) / stage.screenResistor + c.ig2) + constant[1];
        r[2] = capacitance[2] * x[2] + 0.5 * (x[2] / stage.cathodeResistor - c.ip - c.ig2) + constant[2];
        for (int col = 0; col < 3; ++col) {
            j[0][col] = 0.5 * c.dIp[col];
            j[1][col] = 0.5 * c.dIg2[col];
            j[2][col] = -0.5 * (c.dIp[col] + c.dIg2[col]);
        }
        j[0][0] += capacitance[0] + 0.5 / stage.plateLoad;
        j[1][1] += capacitance[1] + 0.5 / stage.screenResistor;
        j[2][2] += capacitance[2] + 0.5 / stage.cathodeResistor;
    }

};

} // namespace

void VintageTubeStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
}

VintageTubeStage::Currents VintageTubeStage::pentodeCurrents(double vg, double plate, double screen,
                                                              double cathode) const {
    constexpr double kScreenFloor = 2.0;
    constexpr double kScreenCorner = 1.0;
    constexpr double kPlateFloor = 4.0;
    constexpr double kPlateCorner = 36.0;
    constexpr double kGridFlattening = 0.52;
    constexpr double kGridKnee = 0.35;
    constexpr double kGridCorner = 0.64;
    constexpr double kCurrentCorner = 0.12;
    constexpr double kExponent = 1.4;

    const double vgk = vg - cathode;
    const double vpk = plate - cathode;
    const double vsk = screen - cathode;
    const SmoothMax screenTerm = smoothMax(vsk - kScreenFloor, kScreenCorner);
    const double s = kScreenFloor + screenTerm.value;
    const SmoothMax plateTerm = smoothMax(vpk - kPlateFloor, kPlateCorner);
    const double p = kPlateFloor + plateTerm.value;
    // The grid drive flattens to slope 0.48 once the grid rises above -0.35 V.
    const SmoothMax gridTerm = smoothMax(vgk + kGridKnee, kGridCorner);
    const double g = vgk - kGridFlattening * gridTerm.value;
    const double dGdVgk = 1.0 - kGridFlattening * gridTerm.slope;

    const double inverseS = 1.0 / s;
    const SoftplusWithSlope soft = softplusWithSlope(kp * (inverseMu + g * inverseS));
    const double e1 = s * inverseKp * soft.value;
    const double dE1dG = soft.slope;
    const double dE1dS = soft.value * inverseKp - soft.slope * g * inverseS;

    const SmoothMax current = smoothMax(e1, kCurrentCorner);
    const double pow04 = fastPow04(current.value);
    const double i1 = current.value * pow04 * inverseKg1;
    const double dI1dE1 = kExponent * pow04 * inverseKg1 * current.slope;

    const double kneeRoot = std::sqrt(p * p + sqrtKvb * sqrtKvb);
    const double knee = p / kneeRoot;
    const double dKneedP = sqrtKvb * sqrtKvb / (kneeRoot * kneeRoot * kneeRoot);
    const double share = screenCurrentFloor + screenCurrentShare * (1.0 - knee);

    // Partial derivatives by (Vp, Vg2, Vk).
    const double dSdVsk = screenTerm.slope;
    const double dI1dVg2 = dI1dE1 * dE1dS * dSdVsk;
    const double dI1dVk = -dI1dE1 * (dE1dG * dGdVgk + dE1dS * dSdVsk);
    const double dKneedVp = dKneedP * plateTerm.slope;
    const Vector3 dI1{0.0, dI1dVg2, dI1dVk};
    const Vector3 dKnee{dKneedVp, 0.0, -dKneedVp};

    Currents out{};
    out.ip = i1 * knee;
    out.ig2 = i1 * share;
    for (int n = 0; n < 3; ++n) {
        out.dIp[n] = dI1[n] * knee + i1 * dKnee[n];
        out.dIg2[n] = dI1[n] * share - i1 * screenCurrentShare * dKnee[n];
    }
    return out;
}

void VintageTubeStage::solveOperatingPoint() {
    constexpr int kIterations = 150;
    constexpr double kDamping = 0.25;
    double plate = 115.0;
    double screen = 138.0;
    double cathode = 2.2;
    for (int n = 0; n < kIterations; ++n) {
        const Currents c = pentodeCurrents(0.0, plate, screen, cathode);
        const double nextCathode = cathode + kDamping * (cathodeResistor * (c.ip + c.ig2) - cathode);
        const double nextPlate = plate + kDamping * (supplyVoltage - plateLoad * c.ip - plate);
        const double nextScreen = screen + kDamping * (supplyVoltage - screenResistor * c.ig2 - screen);
        plate = nextPlate;
        screen = nextScreen;
        cathode = nextCathode;
    }
    vp = previousVp = plate;
    vg2 = previousVg2 = screen;
    vk = previousVk = cathode;
    highPassPreviousInput = plate;
    highPassPreviousOutput = 0.0;
    const Currents c = pentodeCurrents(0.0, plate, screen, cathode);
    ip = c.ip;
    ig2 = c.ig2;
}

double VintageTubeStage::process(double x) {
    const double vg = clampInputVoltage(x, kGridLimit);
    const double h = 1.0 / dt;
    const double b = supplyVoltage;
    PentodeSample sample{*this, vg, {}, {}};
    sample.capacitance = {plateCapacitance * h, screenCapacitance * h, cathodeCapacitance * h};
    sample.constant = {
        -sample.capacitance[0] * vp + 0.5 * ((vp - b) / plateLoad + ip),
        -sample.capacitance[1] * vg2 + 0.5 * ((vg2 - b) / screenResistor + ig2),
        -sample.capacitance[2] * vk + 0.5 * (vk / cathodeResistor - ip - ig2),
    };
    Vector3 x3{2.0 * vp - previousVp, 2.0 * vg2 - previousVg2, 2.0 * vk - previousVk};
    recordNewton(statistics, solveNewton3(sample, x3, kPentodeLimits));
    previousVp = vp;
    previousVg2 = vg2;
    previousVk = vk;
    vp = x3[0];
    vg2 = x3[1];
    vk = x3[2];
    ip = sample.ip;
    ig2 = sample.ig2;

    const double alpha = kOutputHighPassSeconds / (kOutputHighPassSeconds + dt);
    const double y = alpha * (highPassPreviousOutput + vp - highPassPreviousInput);
    highPassPreviousOutput = y;
    highPassPreviousInput = vp;
    return -y * kOutputScale;
}

} // namespace tarvinole::dsp
