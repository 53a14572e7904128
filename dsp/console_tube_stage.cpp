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

constexpr double kCurrentCorner = 0.001;
constexpr double kGridOffset = 0.2;
constexpr double kGridCorner = 0.0004;
// 0.0012 s^1.5, computed as 0.0006 * 2 s sqrt(s).
constexpr double kGridScale = 0.0006;

// A source that moves more than this within a substep (volts) is a large
// input slope: there the Newton start is the linear step from the last
// solution; elsewhere it is the extrapolation of the node history.
constexpr double kLargeSourceStep = 0.25;

// Vg, Vp, Vk.
constexpr std::array<NodeLimits, 3> kTriodeLimits{{
    {-90.0, 90.0, 25.0, -100.0, 100.0},
    {0.5, 270.0, 45.0, 0.2, 280.0},
    {0.0, 50.0, 10.0, 0.0, 60.0},
}};

// The laws, inlined into the Newton frame so that their temporaries stay in
// registers; the members of the stage call the same code.
[[gnu::always_inline]] inline ConsoleTubeStage::PlateLaw plateLaw(const ConsoleTubeStage& stage, double vpk,
                                                                  double vgk) {
    const TriodeLawTables& tables = *stage.lawTables;
    ConsoleTubeStage::PlateLaw law{};
    law.vgk = vgk;
    const bool tabulated = tables.plate.covers(vpk);
    const CubicTablePair<2048>::Lookups both = tables.plate.within(vpk);
    const TableLookup v = tabulated ? both.first : exactTriodePlateTerm(vpk);
    const TableLookup q = tabulated ? both.second : exactTriodeGridScale(vpk);
    law.v = v.value;
    law.dVdVpk = v.slope;
    law.inverseQ = q.value;
    law.dInverseQdVpk = q.slope;
    const SoftplusWithSlope soft = softplusWithSlope(stage.kp * (stage.inverseMu + vgk * law.inverseQ));
    law.softplus = soft.value;
    law.softplusSlope = soft.slope;
    const double e1 = law.v * stage.inverseKp * soft.value;
    law.currentTerm = smoothMax(e1, kCurrentCorner);
    const double e = law.currentTerm.value();
    law.pow04 = fastPow04(e);
    law.ip = e * law.pow04 * stage.inverseKg1;
    return law;
}

[[gnu::always_inline]] inline ConsoleTubeStage::PlateSlopes plateLawSlopes(const ConsoleTubeStage& stage,
                                                                       const ConsoleTubeStage::PlateLaw& law) {
    const double dIpdE1 = stage.exponent * law.pow04 * stage.inverseKg1 * law.currentTerm.slope();
    const double dE1dVgk = law.v * law.softplusSlope * law.inverseQ;
    const double dE1dVpk =
        law.softplus * stage.inverseKp * law.dVdVpk + law.v * law.softplusSlope * law.vgk * law.dInverseQdVpk;
    return {dIpdE1 * dE1dVpk, dIpdE1 * dE1dVgk};
}

[[gnu::always_inline]] inline ConsoleTubeStage::GridLaw gridLaw(double vgk) {
    const SmoothMax term = smoothMax(vgk + kGridOffset, kGridCorner);
    const double s = term.value();
    const double root = std::sqrt(s);
    return {kGridScale * 2.0 * s * root, term, root};
}

[[gnu::always_inline]] inline double gridLawSlope(const ConsoleTubeStage::GridLaw& law) {
    return kGridScale * 3.0 * law.root * law.term.slope();
}

// delta = j^-1 r; false where j is singular or the step is not finite.
bool solveLinear3(const Matrix3& j, const Vector3& r, Vector3& delta) {
    if (!solveCramer3(j, r, delta)) return false;
    return std::isfinite(delta[0]) && std::isfinite(delta[1]) && std::isfinite(delta[2]);
}

// The trapezoidal nodal equations of one substep, for the Newton frame.
struct TriodeSubstep {
    const ConsoleTubeStage* stage = nullptr;
    // Vs = supplyOffset + supplySlope * Vp: the supply node is linear given Vp.
    double supplyOffset = 0.0;
    double supplySlope = 0.0;
    double coupling = 0.0;   // Cgp * h
    double cathodeCap = 0.0; // Ck * h
    double gridSource = 0.0; // Vj
    Vector3 constant{};
    ConsoleTubeStage::PlateLaw plate{};
    ConsoleTubeStage::GridLaw grid{};
    ConsoleTubeStage::PlateSlopes plateSlopes{};
    double gridSlope = 0.0;

    // The residuals at x with the device currents given.
    void residualWith(const Vector3& x, double ip, double ig, Vector3& r) const {
        const double vg = x[0];
        const double vp = x[1];
        const double vk = x[2];
        const double vs = supplyOffset + supplySlope * vp;
        r[0] = coupling * (vp - vg) + 0.5 * ((vp - vs) * stage->plateConductance + ip) + constant[0];
        r[1] = coupling * (vg - vp) + 0.5 * ((vg - gridSource) * kGridConductance + ig) + constant[1];
        r[2] = cathodeCap * vk + 0.5 * (vk * stage->cathodeConductance - ip - ig) + constant[2];
    }

    void residual(const Vector3& x, Vector3& r) {
        plate = plateLaw(*stage, x[1] - x[2], x[0] - x[2]);
        grid = gridLaw(x[0] - x[2]);
        residualWith(x, plate.ip, grid.ig, r);
    }

    void jacobian(Matrix3& j) {
        plateSlopes = plateLawSlopes(*stage, plate);
        gridSlope = gridLawSlope(grid);
        jacobianWith(plateSlopes, gridSlope, j);
    }

    // The Jacobian with the current slopes given.
    void jacobianWith(const ConsoleTubeStage::PlateSlopes& p, double g, Matrix3& j) const {
        j[0][0] = -coupling + 0.5 * p.dIpdVgk;
        j[0][1] = coupling + 0.5 * (1.0 - supplySlope) * stage->plateConductance + 0.5 * p.dIpdVpk;
        j[0][2] = -0.5 * (p.dIpdVgk + p.dIpdVpk);
        j[1][0] = coupling + 0.5 * kGridConductance + 0.5 * g;
        j[1][1] = -coupling;
        j[1][2] = -0.5 * g;
        j[2][0] = -0.5 * (p.dIpdVgk + g);
        j[2][1] = -0.5 * p.dIpdVpk;
        j[2][2] = cathodeCap + 0.5 * stage->cathodeConductance + 0.5 * (p.dIpdVgk + p.dIpdVpk + g);
    }

    // One Newton step from the stage's last solution, whose currents are
    // stored and whose slopes are those of its last Jacobian: no law is
    // evaluated. Where the input jumps, the grid follows it at once (the
    // grid-plate capacitance is tiny) and the plate with it, so this start
    // lands near the solution where the extrapolation of the node history
    // would leave the clamped Newton steps too far to go. The grid is held
    // within 1.5 V above the cathode, where its current holds it.
    // False where the stored Jacobian is singular.
    bool linearStart(const ConsoleTubeStage& s, Vector3& start) const {
        constexpr double kGridAboveCathode = 1.5;
        const Vector3 x{s.vg, s.vp, s.vk};
        Vector3 r{};
        residualWith(x, s.ip, s.ig, r);
        Matrix3 j{};
        jacobianWith({s.ipSlopeByVpk, s.ipSlopeByVgk}, s.igSlope, j);
        Vector3 delta{};
        if (!solveLinear3(j, r, delta)) return false;
        start = {x[0] - delta[0], x[1] - delta[1], x[2] - delta[2]};
        if (start[0] > start[2] + kGridAboveCathode) start[0] = start[2] + kGridAboveCathode;
        return true;
    }

    // Unknowns (Vg, Vp, Vk): the plate law reads Vgk and Vpk, the grid law Vgk.
    void followTangent(const Vector3& delta) {
        const double dVgk = delta[0] - delta[2];
        const double dVpk = delta[1] - delta[2];
        plate.ip -= plateSlopes.dIpdVgk * dVgk + plateSlopes.dIpdVpk * dVpk;
        grid.ig -= gridSlope * dVgk;
    }
};

// One sample of N independent stages, solved side by side; a lane that
// needs one substep sits out the second.
template <std::size_t N>
[[gnu::always_inline]] inline void processTriodes(const std::array<ConsoleTubeStage*, N>& stages, const std::array<double, N>& inputs,
                    std::array<double, N>& outputs) {
    std::array<double, N> vin{};
    std::array<int, N> substeps{};
    std::array<double, N> reservoir{};
    std::array<double, N> inverseD{};
    std::array<double, N> coupling{};
    std::array<double, N> cathodeCap{};
    std::array<double, N> inputStep{};
    int mostSubsteps = 1;
    for (std::size_t lane = 0; lane < N; ++lane) {
        const ConsoleTubeStage& s = *stages[lane];
        vin[lane] = clampInputVoltage(inputs[lane], kInputLimit);
        const double gridMargin = s.vg - s.vk > vin[lane] - s.vk ? s.vg - s.vk : vin[lane] - s.vk;
        substeps[lane] = gridMargin > kSubstepThreshold ? 2 : 1;
        if (substeps[lane] > mostSubsteps) mostSubsteps = substeps[lane];
        const double h = substeps[lane] * s.sampleRate;
        reservoir[lane] = s.reservoirCapacitor * h;
        inverseD[lane] = 1.0 / (reservoir[lane] + 0.5 * s.plateConductance + 0.5 * s.supplyConductance);
        coupling[lane] = s.gridPlateCapacitor * h;
        cathodeCap[lane] = s.cathodeCapacitor * h;
        inputStep[lane] = (vin[lane] - s.previousInputSample) / substeps[lane];
    }
    for (int step = 1; step <= mostSubsteps; ++step) {
        std::array<TriodeSubstep, N> subs{};
        std::array<Vector3, N> guesses{};
        // The lanes still stepping, packed to the front.
        std::array<std::size_t, N> active{};
        std::size_t count = 0;
        for (std::size_t lane = 0; lane < N; ++lane) {
            if (step > substeps[lane]) continue;
            const ConsoleTubeStage& s = *stages[lane];
            const double vin0 = s.previousInputSample;
            const double sourceBefore = vin0 + (step - 1) * inputStep[lane];
            const double sourceNow = step == substeps[lane] ? vin[lane] : vin0 + step * inputStep[lane];
            TriodeSubstep& sub = subs[count];
            sub.stage = &s;
            sub.supplySlope = 0.5 * s.plateConductance * inverseD[lane];
            sub.coupling = coupling[lane];
            sub.cathodeCap = cathodeCap[lane];
            sub.gridSource = sourceNow;
            // A solve that takes no step keeps the stored slopes.
            sub.plateSlopes = {s.ipSlopeByVpk, s.ipSlopeByVgk};
            sub.gridSlope = s.igSlope;
            sub.supplyOffset = (0.5 * s.supplyVoltage * s.supplyConductance -
                                0.5 * ((s.vs - s.vp) * s.plateConductance + (s.vs - s.supplyVoltage) * s.supplyConductance) +
                                reservoir[lane] * s.vs) * inverseD[lane];
            sub.constant = {
                -coupling[lane] * (s.vp - s.vg) + 0.5 * ((s.vp - s.vs) * s.plateConductance + s.ip),
                -coupling[lane] * (s.vg - s.vp) + 0.5 * ((s.vg - sourceBefore) * kGridConductance + s.ig),
                -cathodeCap[lane] * s.vk + 0.5 * (s.vk * s.cathodeConductance - s.ip - s.ig),
            };
            guesses[count] = {2.0 * s.vg - s.previousVg, 2.0 * s.vp - s.previousVp, 2.0 * s.vk - s.previousVk};
            if (std::fabs(sourceNow - sourceBefore) > kLargeSourceStep) {
                Vector3 linear{};
                if (sub.linearStart(s, linear)) guesses[count] = linear;
            }
            active[count] = lane;
            ++count;
        }
        if (count == N) {
            std::array<TriodeSubstep*, N> circuits{};
            std::array<Vector3*, N> unknowns{};
            for (std::size_t n = 0; n < N; ++n) {
                circuits[n] = &subs[n];
                unknowns[n] = &guesses[n];
            }
            const std::array<NewtonOutcome, N> outcomes = solveNewton3(circuits, unknowns, kTriodeLimits);
            for (std::size_t n = 0; n < N; ++n) recordNewton(stages[n]->statistics, outcomes[n]);
        } else {
            for (std::size_t n = 0; n < count; ++n) {
                const std::array<NewtonOutcome, 1> outcome =
                    solveNewton3<TriodeSubstep, 1>({&subs[n]}, {&guesses[n]}, kTriodeLimits);
                recordNewton(stages[active[n]]->statistics, outcome[0]);
            }
        }
        for (std::size_t n = 0; n < count; ++n) {
            ConsoleTubeStage& s = *stages[active[n]];
            const Vector3& x3 = guesses[n];
            s.previousVg = s.vg;
            s.previousVp = s.vp;
            s.previousVk = s.vk;
            s.vg = x3[0];
            s.vp = x3[1];
            s.vk = x3[2];
            s.ip = subs[n].plate.ip;
            s.ig = subs[n].grid.ig;
            s.ipSlopeByVpk = subs[n].plateSlopes.dIpdVpk;
            s.ipSlopeByVgk = subs[n].plateSlopes.dIpdVgk;
            s.igSlope = subs[n].gridSlope;
            s.vs = clampTo(subs[n].supplyOffset + subs[n].supplySlope * s.vp, kSupplyLow, kSupplyHigh);
        }
    }
    for (std::size_t lane = 0; lane < N; ++lane) {
        ConsoleTubeStage& s = *stages[lane];
        s.previousInputSample = vin[lane];
        const double y = s.outputHighPassAlpha * (s.highPassPreviousOutput + s.vp - s.highPassPreviousInput);
        s.highPassPreviousOutput = y;
        s.highPassPreviousInput = s.vp;
        outputs[lane] = -y * kOutputScale;
    }
}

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
    return plateLaw(*this, vpk, vgk);
}

ConsoleTubeStage::PlateSlopes ConsoleTubeStage::triodePlateSlopes(const PlateLaw& law) const {
    return plateLawSlopes(*this, law);
}

ConsoleTubeStage::GridLaw ConsoleTubeStage::gridCurrent(double vgk) { return gridLaw(vgk); }

double ConsoleTubeStage::GridLaw::slope() const { return gridLawSlope(*this); }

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
    const PlateLaw plateAtRest = triodePlateCurrent(plate - cathode, grid - cathode);
    const GridLaw gridAtRest = gridCurrent(grid - cathode);
    ip = plateAtRest.ip;
    ig = gridAtRest.ig;
    const PlateSlopes slopes = triodePlateSlopes(plateAtRest);
    ipSlopeByVpk = slopes.dIpdVpk;
    ipSlopeByVgk = slopes.dIpdVgk;
    igSlope = gridAtRest.slope();
}

double ConsoleTubeStage::process(double x) {
    std::array<double, 1> y{};
    processTriodes<1>({this}, {x}, y);
    return y[0];
}

void ConsoleTubeStage::processPair(ConsoleTubeStage& a, ConsoleTubeStage& b, double xa, double xb, double& ya,
                                   double& yb) {
    std::array<double, 2> y{};
    processTriodes<2>({&a, &b}, {xa, xb}, y);
    ya = y[0];
    yb = y[1];
}

} // namespace tarvinole::dsp
