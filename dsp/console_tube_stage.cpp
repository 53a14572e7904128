#include "dsp/console_tube_stage.h"

#include "dsp/circuit_math.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kInputLimit = 80.0;
constexpr double kGridResistor = 68000.0;
constexpr double kOutputScale = 1.0 / 55.0;
constexpr double kOutputHighPassSeconds = 0.01;
constexpr double kSupplyLow = 50.0;
constexpr double kSupplyHigh = 260.0;
// Two substeps once the grid or the new input comes within this of the cathode.
constexpr double kSubstepThreshold = -0.25;

// Vg, Vp, Vk.
constexpr std::array<NodeLimits, 3> kTriodeLimits{{
    {-90.0, 90.0, 25.0, -100.0, 100.0},
    {0.5, 270.0, 45.0, 0.2, 280.0},
    {0.0, 50.0, 10.0, 0.0, 60.0},
}};

// The trapezoidal nodal equations of one substep, for the Newton frame.
struct TriodeSubstep {
    const ConsoleTubeStage& stage;
    // Vs = supplyOffset + supplySlope * Vp: the supply node is linear given Vp.
    double supplyOffset;
    double supplySlope;
    double coupling;   // Cgp * h
    double cathodeCap; // Ck * h
    double gridSource; // Vj
    Vector3 constant;
    double ip = 0.0;
    double ig = 0.0;

    void evaluate(const Vector3& x, Vector3& r, Matrix3& j) {
        const double vg = x[0];
        const double vp = x[1];
        const double vk = x[2];
        const ConsoleTubeStage::PlateCurrent plate = stage.triodePlateCurrent(vp - vk, vg - vk);
        const ConsoleTubeStage::GridCurrent grid = ConsoleTubeStage::gridCurrent(vg - vk);
        ip = plate.ip;
        ig = grid.ig;
        const double inverseRp = 1.0 / stage.plateLoad;
        const double inverseRk = 1.0 / stage.cathodeResistor;
        const double vs = supplyOffset + supplySlope * vp;
        r[0] = coupling * (vp - vg) + 0.5 * ((vp - vs) * inverseRp + plate.ip) + constant[0];
        r[1] = coupling * (vg - vp) + 0.5 * ((vg - gridSource) / kGridResistor + grid.ig) + constant[1];
        r[2] = cathodeCap * vk + 0.5 * (vk * inverseRk - plate.ip - grid.ig) + constant[2];
        j[0][0] = -coupling + 0.5 * plate.dIpdVgk;
        j[0][1] = coupling + 0.5 * (1.0 - supplySlope) * inverseRp + 0.5 * plate.dIpdVpk;
        j[0][2] = -0.5 * (plate.dIpdVgk + plate.dIpdVpk);
        j[1][0] = coupling + 0.5 / kGridResistor + 0.5 * grid.dIgdVgk;
        j[1][1] = -coupling;
        j[1][2] = -0.5 * grid.dIgdVgk;
        j[2][0] = -0.5 * (plate.dIpdVgk + grid.dIgdVgk);
        j[2][1] = -0.5 * plate.dIpdVpk;
        j[2][2] = cathodeCap + 0.5 * inverseRk + 0.5 * (plate.dIpdVgk + plate.dIpdVpk + grid.dIgdVgk);
    }

};

} // namespace

void ConsoleTubeStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
}

ConsoleTubeStage::PlateCurrent ConsoleTubeStage::triodePlateCurrent(double vpk, double vgk) const {
    constexpr double kPlateFloor = 0.5;
    constexpr double kPlateCorner = 0.01;
    constexpr double kCurrentCorner = 0.001;
    const SmoothMax plateTerm = smoothMax(vpk - kPlateFloor, kPlateCorner);
    const double v = kPlateFloor + plateTerm.value;
    const double q2 = v * v + kvb;
    const double inverseQ = 1.0 / std::sqrt(q2);
    const SoftplusWithSlope soft = softplusWithSlope(kp * (inverseMu + vgk * inverseQ));
    const double e1 = v * inverseKp * soft.value;
    const double dE1dVgk = v * soft.slope * inverseQ;
    const double dE1dV = soft.value * inverseKp - soft.slope * vgk * v * v * inverseQ / q2;
    const SmoothMax current = smoothMax(e1, kCurrentCorner);
    const double pow04 = fastPow04(current.value);
    const double dIpdE1 = exponent * pow04 * inverseKg1 * current.slope;
    return {current.value * pow04 * inverseKg1, dIpdE1 * dE1dV * plateTerm.slope, dIpdE1 * dE1dVgk};
}

ConsoleTubeStage::GridCurrent ConsoleTubeStage::gridCurrent(double vgk) {
    constexpr double kGridOffset = 0.2;
    constexpr double kGridCorner = 0.0004;
    constexpr double kHalfScale = 0.0006; // 0.0012 s^1.5 = 0.0006 * 2 s sqrt(s)
    const SmoothMax s = smoothMax(vgk + kGridOffset, kGridCorner);
    const double root = std::sqrt(s.value);
    return {kHalfScale * 2.0 * s.value * root, kHalfScale * 3.0 * root * s.slope};
}

void ConsoleTubeStage::solveOperatingPoint() {
    constexpr int kIterations = 120;
    constexpr double kDamping = 0.25;
    constexpr double kGridScale = 0.0006;
    double supply = 238.0;
    double plate = 155.0;
    double cathode = 1.35;
    double grid = 0.0;
    for (int n = 0; n < kIterations; ++n) {
        const double current = triodePlateCurrent(plate - cathode, grid - cathode).ip;
        // w = 2 s^1.5, so that the grid current is 0.0006 w.
        const double w = gridCurrent(grid - cathode).ig / kGridScale;
        const double nextGrid = grid + kDamping * (-kGridResistor * kGridScale * w - grid);
        const double nextSupply = supply + kDamping * (supplyVoltage - supplyResistor * current - supply);
        const double nextPlate = plate + kDamping * (nextSupply - plateLoad * current - plate);
        const double nextCathode = cathode + kDamping * (cathodeResistor * (current + kGridScale * w) - cathode);
        grid = nextGrid;
        supply = nextSupply;
        plate = nextPlate;
        cathode = nextCathode;
    }
    vs = supply;
    vp = previousVp = plate;
    vk = previousVk = cathode;
    vg = previousVg = grid;
    previousInputSample = 0.0;
    highPassPreviousOutput = 0.0;
    highPassPreviousInput = plate;
    ip = triodePlateCurrent(plate - cathode, grid - cathode).ip;
    ig = gridCurrent(grid - cathode).ig;
}

double ConsoleTubeStage::process(double x) {
    const double vin = clampInputVoltage(x, kInputLimit);
    const int substeps = std::fmax(vg - vk, vin - vk) > kSubstepThreshold ? 2 : 1;
    const double h = substeps / dt;
    const double inverseRp = 1.0 / plateLoad;
    const double inverseRsup = 1.0 / supplyResistor;
    const double d = reservoirCapacitor * h + 0.5 * inverseRp + 0.5 * inverseRsup;
    const double vin0 = previousInputSample;
    for (int step = 1; step <= substeps; ++step) {
        const double sourceNow = vin0 + (static_cast<double>(step) / substeps) * (vin - vin0);
        const double sourceBefore = vin0 + (static_cast<double>(step - 1) / substeps) * (vin - vin0);
        const double coupling = gridPlateCapacitor * h;
        TriodeSubstep sub{*this, 0.0, 0.0, coupling, cathodeCapacitor * h, sourceNow, {}};
        sub.supplyOffset =
            (0.5 * supplyVoltage * inverseRsup -
             0.5 * ((vs - vp) * inverseRp + (vs - supplyVoltage) * inverseRsup) + reservoirCapacitor * h * vs) / d;
        sub.supplySlope = 0.5 * inverseRp / d;
        sub.constant = {
            -coupling * (vp - vg) + 0.5 * ((vp - vs) * inverseRp + ip),
            -coupling * (vg - vp) + 0.5 * ((vg - sourceBefore) / kGridResistor + ig),
            -sub.cathodeCap * vk + 0.5 * (vk / cathodeResistor - ip - ig),
        };
        Vector3 x3{2.0 * vg - previousVg, 2.0 * vp - previousVp, 2.0 * vk - previousVk};
        recordNewton(statistics, solveNewton3(sub, x3, kTriodeLimits));
        previousVg = vg;
        previousVp = vp;
        previousVk = vk;
        vg = x3[0];
        vp = x3[1];
        vk = x3[2];
        ip = sub.ip;
        ig = sub.ig;
        vs = clampTo(sub.supplyOffset + sub.supplySlope * vp, kSupplyLow, kSupplyHigh);
    }
    previousInputSample = vin;
    const double alpha = kOutputHighPassSeconds / (kOutputHighPassSeconds + dt);
    const double y = alpha * (highPassPreviousOutput + vp - highPassPreviousInput);
    highPassPreviousOutput = y;
    highPassPreviousInput = vp;
    return -y * kOutputScale;
}

} // namespace tarvinole::dsp
