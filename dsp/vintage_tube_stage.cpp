#include "dsp/vintage_tube_stage.h"

#include "dsp/fma_dispatch.h"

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

// Whether the law's inputs may lie outside its tables: node voltages within
// their ranges (as the Newton frame keeps them) cannot, except the softplus's.
enum class Inputs { Anywhere, WithinRanges };

template <Inputs Where, class Table>
[[gnu::always_inline]] inline TableLookup lookUp(const Table& table, double x, TableLookup (*exact)(double)) {
    if constexpr (Where == Inputs::WithinRanges) return table.within(x);
    else return table.covers(x) ? table(x) : exact(x);
}

// The knee at vpk, and the currents from it and the law's I1.
template <Inputs Where>
[[gnu::always_inline]] inline void kneeAndCurrentsOf(const VintageTubeStage& t, double vpk,
                                                     VintageTubeStage::PentodeLaw& law) {
    const TableLookup knee = lookUp<Where>(t.lawTables->knee, vpk, exactPlateKnee);
    law.knee = knee.value;
    law.dKneedVpk = knee.slope;
    law.share = t.screenCurrentFloor + t.screenCurrentShare * (1.0 - law.knee);
    law.ip = law.i1 * law.knee;
    law.ig2 = law.i1 * law.share;
}

// The pentode law and its slopes from the tables of its one-variable pieces,
// always inlined so that each build of the per-sample code carries its own copy.
template <Inputs Where>
[[gnu::always_inline]] inline VintageTubeStage::PentodeLaw lawOf(const VintageTubeStage& t, double vg, double plate,
                                                                 double screen, double cathode) {
    const PentodeLawTables& tables = *t.lawTables;
    VintageTubeStage::PentodeLaw law{};
    const double vsk = screen - cathode;
    TableLookup s{};
    if (Where == Inputs::WithinRanges || tables.screen.covers(vsk)) {
        const auto both = tables.screen.within(vsk);
        s = both.first;
        law.inverseS = both.second.value;
    } else {
        s = exactScreenTerm(vsk);
        law.inverseS = exactInverseScreenTerm(vsk).value;
    }
    law.dSdVsk = s.slope;
    // The grid drive flattens to slope 0.48 once the grid rises above -0.35 V.
    const TableLookup g = lookUp<Where>(tables.gridDrive, vg - cathode, exactGridDrive);
    law.g = g.value;
    law.dGdVgk = g.slope;
    const TableLookup soft =
        lookUp<Inputs::Anywhere>(tables.softplus, t.kp * (t.inverseMu + law.g * law.inverseS), exactSoftplus);
    law.softplus = soft.value;
    law.softplusSlope = soft.slope;
    const TableLookup i1 = lookUp<Where>(tables.current, s.value * t.inverseKp * soft.value, exactPentodeCurrent);
    law.i1 = i1.value;
    law.dI1dE1 = i1.slope;
    kneeAndCurrentsOf<Where>(t, plate - cathode, law);
    return law;
}

// The slopes of I1 by Vg2 and by Vk (it does not depend on Vp).
struct CurrentSlopes {
    double byScreen;
    double byCathode;
};

[[gnu::always_inline]] inline CurrentSlopes currentSlopesOf(const VintageTubeStage& t,
                                                            const VintageTubeStage::PentodeLaw& law) {
    const double dE1dG = law.softplusSlope;
    const double dE1dS = law.softplus * t.inverseKp - law.softplusSlope * law.g * law.inverseS;
    return {law.dI1dE1 * dE1dS * law.dSdVsk, -law.dI1dE1 * (dE1dG * law.dGdVgk + dE1dS * law.dSdVsk)};
}

[[gnu::always_inline]] inline void slopesOf(const VintageTubeStage& t, const VintageTubeStage::PentodeLaw& law,
                                            const CurrentSlopes& i1, Vector3& dIp, Vector3& dIg2) {
    // By (Vp, Vg2, Vk): the grid and screen drive I1, the plate the knee.
    const Vector3 dI1{0.0, i1.byScreen, i1.byCathode};
    const Vector3 dKnee{law.dKneedVpk, 0.0, -law.dKneedVpk};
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
    CurrentSlopes i1Slopes{};

    [[gnu::always_inline]] void residual(const Vector3& x, Vector3& r) {
        law = lawOf<Inputs::WithinRanges>(*stage, vg, x[0], x[1], x[2]);
        nodalResidual(x, r);
    }

    [[gnu::always_inline]] void nodalResidual(const Vector3& x, Vector3& r) const {
        const double b = stage->supplyVoltage;
        r[0] = capacitance[0] * x[0] + 0.5 * ((x[0] - b) * stage->plateConductance + law.ip) + constant[0];
        r[1] = capacitance[1] * x[1] + 0.5 * ((x[1] - b) * stage->screenConductance + law.ig2) + constant[1];
        r[2] = capacitance[2] * x[2] + 0.5 * (x[2] * stage->cathodeConductance - law.ip - law.ig2) + constant[2];
    }

    // The screen and cathode move little in one step (their capacitors are
    // large): I1 follows its tangent, with the error bound of
    // kTangentStepLimit, and only the knee, which the plate drives, is
    // looked up again.
    [[gnu::always_inline]] bool quickResidual(const Vector3& x, const Vector3& delta, Vector3& r) {
        if (!(std::fabs(delta[1]) < kTangentStepLimit && std::fabs(delta[2]) < kTangentStepLimit)) return false;
        law.i1 -= i1Slopes.byScreen * delta[1] + i1Slopes.byCathode * delta[2];
        kneeAndCurrentsOf<Inputs::WithinRanges>(*stage, x[0] - x[2], law);
        nodalResidual(x, r);
        return true;
    }

    // Kirchhoff's current law makes the sum of the three rows of the
    // Jacobian the constant diagonal (the device currents leave the plate and
    // screen and enter the cathode), so the cathode step follows from the
    // other two and only a 2x2 system is left.
    [[gnu::always_inline]] bool newtonStep(const Vector3& r, Vector3& delta) {
        const VintageTubeStage& s = *stage;
        i1Slopes = currentSlopesOf(s, law);
        const double plateSlope = law.i1 * law.dKneedVpk;
        const double kneeShare = s.screenCurrentShare;
        const double j00 = s.nodeDiagonal[0] + 0.5 * plateSlope;
        const double j01 = 0.5 * law.knee * i1Slopes.byScreen;
        const double j02 = 0.5 * (law.knee * i1Slopes.byCathode - plateSlope);
        const double j10 = -0.5 * kneeShare * plateSlope;
        const double j11 = s.nodeDiagonal[1] + 0.5 * law.share * i1Slopes.byScreen;
        const double j12 = 0.5 * (law.share * i1Slopes.byCathode + kneeShare * plateSlope);
        // delta2 = (R - a0 delta0 - a1 delta1) / a2, with R the sum of the residuals.
        const double sum = r[0] + r[1] + r[2];
        const double w0 = j02 * s.inverseCathodeDiagonal;
        const double w1 = j12 * s.inverseCathodeDiagonal;
        const double m00 = j00 - w0 * s.nodeDiagonal[0];
        const double m01 = j01 - w0 * s.nodeDiagonal[1];
        const double m10 = j10 - w1 * s.nodeDiagonal[0];
        const double m11 = j11 - w1 * s.nodeDiagonal[1];
        const double b0 = r[0] - w0 * sum;
        const double b1 = r[1] - w1 * sum;
        // The 3x3 determinant is a2 times the 2x2 one.
        const double det = m00 * m11 - m01 * m10;
        if (!(std::fabs(det) * s.nodeDiagonal[2] > kSingularJacobian)) return false;
        const double inverseDet = 1.0 / det;
        delta[0] = (b0 * m11 - m01 * b1) * inverseDet;
        delta[1] = (m00 * b1 - m10 * b0) * inverseDet;
        delta[2] = (sum - s.nodeDiagonal[0] * delta[0] - s.nodeDiagonal[1] * delta[1]) * s.inverseCathodeDiagonal;
        return true;
    }

    [[gnu::always_inline]] void followTangent(const Vector3& delta) {
        Vector3 dIp{};
        Vector3 dIg2{};
        slopesOf(*stage, law, i1Slopes, dIp, dIg2);
        law.ip -= dIp[0] * delta[0] + dIp[1] * delta[1] + dIp[2] * delta[2];
        law.ig2 -= dIg2[0] * delta[0] + dIg2[1] * delta[1] + dIg2[2] * delta[2];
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
    nodeDiagonal = {plateCapacitance * inverseDt + 0.5 * plateConductance,
                    screenCapacitance * inverseDt + 0.5 * screenConductance,
                    cathodeCapacitance * inverseDt + 0.5 * cathodeConductance};
    inverseCathodeDiagonal = 1.0 / nodeDiagonal[2];
}

VintageTubeStage::PentodeLaw VintageTubeStage::pentodeLaw(double vg, double plate, double screen,
                                                          double cathode) const {
    return lawOf<Inputs::Anywhere>(*this, vg, plate, screen, cathode);
}

void VintageTubeStage::pentodeSlopes(const PentodeLaw& law, Vector3& dIp, Vector3& dIg2) const {
    slopesOf(*this, law, currentSlopesOf(*this, law), dIp, dIg2);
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
