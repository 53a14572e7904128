#include "dsp/console_tube_stage.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kInputLimit = 80.0;
constexpr double kGridResistor = 68000.0;
constexpr double kGridConductance = 1.0 / kGridResistor;
constexpr double kOutputScale = 1.0 / 55.0;
constexpr double kOutputHighPassSeconds = 0.01;
constexpr double kSupplyLow = 50.0;
constexpr double kSupplyHigh = 260.0;
// Two substeps once the grid or the new input comes within this of the cathode.
constexpr double kSubstepThreshold = -0.25;

constexpr double kPlateFloor = 0.5;
constexpr double kPlateCorner = 0.01;
constexpr double kCurrentCorner = 0.001;
constexpr double kGridOffset = 0.2;
constexpr double kGridCorner = 0.0004;
// 0.0012 s^1.5, computed as 0.0006 * 2 s sqrt(s).
constexpr double kGridScale = 0.0006;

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
    ConsoleTubeStage::PlateLaw plate{};
    ConsoleTubeStage::GridLaw grid{};

    void residual(const Vector3& x, Vector3& r) {
        const double vg = x[0];
        const double vp = x[1];
        const double vk = x[2];
        plate = stage.triodePlateCurrent(vp - vk, vg - vk);
        grid = ConsoleTubeStage::gridCurrent(vg - vk);
        const double vs = supplyOffset + supplySlope * vp;
        r[0] = coupling * (vp - vg) + 0.5 * ((vp - vs) * stage.plateConductance + plate.ip) + constant[0];
        r[1] = coupling * (vg - vp) + 0.5 * ((vg - gridSource) * kGridConductance + grid.ig) + constant[1];
        r[2] = cathodeCap * vk + 0.5 * (vk * stage.cathodeConductance - plate.ip - grid.ig) + constant[2];
    }

    void jacobian(Matrix3& j) const {
        const ConsoleTubeStage::PlateSlopes p = stage.triodePlateSlopes(plate);
        const double g = grid.slope();
        j[0][0] = -coupling + 0.5 * p.dIpdVgk;
        j[0][1] = coupling + 0.5 * (1.0 - supplySlope) * stage.plateConductance + 0.5 * p.dIpdVpk;
        j[0][2] = -0.5 * (p.dIpdVgk + p.dIpdVpk);
        j[1][0] = coupling + 0.5 * kGridConductance + 0.5 * g;
        j[1][1] = -coupling;
        j[1][2] = -0.5 * g;
        j[2][0] = -0.5 * (p.dIpdVgk + g);
        j[2][1] = -0.5 * p.dIpdVpk;
        j[2][2] = cathodeCap + 0.5 * stage.cathodeConductance + 0.5 * (p.dIpdVgk + p.dIpdVpk + g);
    }
};

} // namespace

void ConsoleTubeStage::setSampleRate(double rate) {
    sampleRate = rate;
    dt = 1.0 / rate;
    outputHighPassAlpha = kOutputHighPassSeconds / (kOutputHighPassSeconds + dt);
    plateConductance = 1.0 / plateLoad;
    supplyConductance = 1.0 / supplyResistor;
    cathodeConductance = 1.0 / cathodeResistor;
}

ConsoleTubeStage::PlateLaw ConsoleTubeStage::triodePlateCurrent(double vpk, double vgk) const {
    PlateLaw law{};
    law.vgk = vgk;
    law.plateTerm = smoothMax(vpk - kPlateFloor, kPlateCorner);
    law.v = kPlateFloor + law.plateTerm.value();
    law.inverseQ = 1.0 / std::sqrt(law.v * law.v + kvb);
    const SoftplusWithSlope soft = softplusWithSlope(kp * (inverseMu + vgk * law.inverseQ));
    law.softplus = soft.value;
    law.softplusSlope = soft.slope;
    law.currentTerm = smoothMax(law.v * inverseKp * soft.value, kCurrentCorner);
    const double e = law.currentTerm.value();
    law.pow04 = fastPow04(e);
    law.ip = e * law.pow04 * inverseKg1;
    return law;
}

ConsoleTubeStage::PlateSlopes ConsoleTubeStage::triodePlateSlopes(const PlateLaw& law) const {
    const double dE1dVgk = law.v * law.softplusSlope * law.inverseQ;
    const double inverseQ3 = law.inverseQ * law.inverseQ * law.inverseQ;
    const double dE1dV = law.softplus * inverseKp - law.softplusSlope * law.vgk * law.v * law.v * inverseQ3;
    const double dIpdE1 = exponent * law.pow04 * inverseKg1 * law.currentTerm.slope();
    return {dIpdE1 * dE1dV * law.plateTerm.slope(), dIpdE1 * dE1dVgk};
}

ConsoleTubeStage::GridLaw ConsoleTubeStage::gridCurrent(double vgk) {
    const SmoothMax term = smoothMax(vgk + kGridOffset, kGridCorner);
    const double s = term.value();
    const double root = std::sqrt(s);
    return {kGridScale * 2.0 * s * root, term, root};
}

double ConsoleTubeStage::GridLaw::slope() const { return kGridScale * 3.0 * root * term.slope(); }

void ConsoleTubeStage::solveOperatingPoint() {
    constexpr int kIterations = 120;
    constexpr double kDamping = 0.25;
    double supply = kStartSupply;
    double plate = kStartPlate;
    double cathode = kStartCathode;
    double grid = 0.0;
    for (int n = 0; n < kIterations; ++n) {
        const double current = triodePlateCurrent(plate - cathode, grid - cathode).ip;
        // w = 2 s^1.5, so that the grid current is 0.0006 w.
        const GridLaw gridLaw = gridCurrent(grid - cathode);
        const double w = 2.0 * gridLaw.term.value() * gridLaw.root;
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
    const double gridMargin = vg - vk > vin - vk ? vg - vk : vin - vk;
    const int substeps = gridMargin > kSubstepThreshold ? 2 : 1;
    const double h = substeps * sampleRate;
    const double reservoir = reservoirCapacitor * h;
    const double inverseD = 1.0 / (reservoir + 0.5 * plateConductance + 0.5 * supplyConductance);
    const double coupling = gridPlateCapacitor * h;
    const double cathodeCap = cathodeCapacitor * h;
    const double vin0 = previousInputSample;
    const double inputStep = (vin - vin0) / substeps;
    for (int step = 1; step <= substeps; ++step) {
        const double sourceBefore = vin0 + (step - 1) * inputStep;
        const double sourceNow = step == substeps ? vin : vin0 + step * inputStep;
        TriodeSubstep sub{*this, 0.0, 0.5 * plateConductance * inverseD, coupling, cathodeCap, sourceNow, {}};
        sub.supplyOffset = (0.5 * supplyVoltage * supplyConductance -
                            0.5 * ((vs - vp) * plateConductance + (vs - supplyVoltage) * supplyConductance) +
                            reservoir * vs) * inverseD;
        sub.constant = {
            -coupling * (vp - vg) + 0.5 * ((vp - vs) * plateConductance + ip),
            -coupling * (vg - vp) + 0.5 * ((vg - sourceBefore) * kGridConductance + ig),
            -cathodeCap * vk + 0.5 * (vk * cathodeConductance - ip - ig),
        };
        Vector3 x3{2.0 * vg - previousVg, 2.0 * vp - previousVp, 2.0 * vk - previousVk};
        recordNewton(statistics, solveNewton3(sub, x3, kTriodeLimits));
        previousVg = vg;
        previousVp = vp;
        previousVk = vk;
        vg = x3[0];
        vp = x3[1];
        vk = x3[2];
        ip = sub.plate.ip;
        ig = sub.grid.ig;
        vs = clampTo(sub.supplyOffset + sub.supplySlope * vp, kSupplyLow, kSupplyHigh);
    }
    previousInputSample = vin;
    const double y = outputHighPassAlpha * (highPassPreviousOutput + vp - highPassPreviousInput);
    highPassPreviousOutput = y;
    highPassPreviousInput = vp;
    return -y * kOutputScale;
}

} // namespace tarvinole::dsp
