#pragma once

#include "dsp/fma_dispatch.h"
#include "dsp/newton_solver.h"
#include "dsp/triode_law_tables.h"

#include <array>
#include <cstddef>

namespace tarvinole::dsp {

// Circuit type 1: a triode with grid current through a grid resistor, a
// grid-plate capacitor, a bypassed cathode resistor and a supply node behind
// a resistor with a reservoir capacitor, so heavy drive sags the supply.
// Unknowns per substep: Vg, Vp, Vk.
struct ConsoleTubeStage {
    // Where the node voltages start, and where the operating-point search begins.
    static constexpr double kStartSupply = 238.0;
    static constexpr double kStartPlate = 155.0;
    static constexpr double kStartCathode = 1.35;

    double sampleRate = 384000.0;
    double dt = 1.0 / 384000.0;
    double supplyVoltage = 250.0;
    double supplyResistor = 12000.0;
    double reservoirCapacitor = 1e-5;
    double plateLoad = 100000.0;
    double cathodeResistor = 1500.0;
    double cathodeCapacitor = 6.8e-5;
    double gridPlateCapacitor = 1.7e-12;
    double inverseMu = 0.01;
    double exponent = 1.4;
    double inverseKg1 = 1.0 / 1060.0;
    double kp = 600.0;
    double inverseKp = 1.0 / 600.0;
    double kvb = 300.0;
    double vs = kStartSupply;
    double vp = kStartPlate;
    double vk = kStartCathode;
    double vg = 0.0;
    double previousVg = 0.0;
    double previousVp = kStartPlate;
    double previousVk = kStartCathode;
    double highPassPreviousInput = kStartPlate;
    double previousInputSample = 0.0;
    double highPassPreviousOutput = 0.0;
    double ip = 0.0;
    double ig = 0.0;
    // Slopes of the plate current by Vpk and Vgk and of the grid current, from
    // the last Jacobian: the linear start of the next substep uses them.
    double ipSlopeByVpk = 0.0;
    double ipSlopeByVgk = 0.0;
    double igSlope = 0.0;
    // The source jumped within the last substep, or within the one before:
    // the node history runs through the jump, or through the nodes' sharp
    // turn right after it, so the next substep starts from the linear step
    // too.
    bool sourceJumped = false;
    bool sourceJumpedBefore = false;

    // Derived from the rate and the component values by setSampleRate.
    double outputHighPassAlpha = 0.0;
    double plateConductance = 0.0;
    double supplyConductance = 0.0;
    double cathodeConductance = 0.0;

    // Test builds attach this to count Newton steps; null in the product.
    NewtonStatistics* statistics = nullptr;

    // The widest build the CPU runs; a test may choose a narrower one.
    CircuitBuild build = widestCircuitBuild();

    // The plate law's tables, built by the first stage constructed.
    const TriodeLawTables* lawTables = &triodeLawTables();

    ConsoleTubeStage() { setSampleRate(sampleRate); }

    void setSampleRate(double rate);

    // The quiescent state with no input; called on prepare and reset.
    void solveOperatingPoint();

    // One sample: x is the voltage driving the grid resistor.
    double process(double x);

    // One sample of two independent stages at once, the two in the lanes of
    // one vector, with the results of a.process(xa) and b.process(xb) to the
    // bit where both stages run the same build (otherwise the pair runs the
    // narrower of the two).
    static void processPair(ConsoleTubeStage& a, ConsoleTubeStage& b, double xa, double xb, double& ya, double& yb);

    // count samples of two independent stages, with the results of
    // a.process(xa[i]) and b.process(xb[i]) in turn to the bit (as
    // processPair), but each stage moving on to its next sample as soon as
    // its own substeps end.
    static void processPairRun(ConsoleTubeStage& a, ConsoleTubeStage& b, const double* xa, const double* xb,
                               double* ya, double* yb, std::size_t count);

    // The triode plate law at (Vpk, Vgk): the current, and what its partial
    // derivatives need; T is one stage's double or a pair's two lanes.
    template <class T>
    struct PlateLawOf {
        T ip;
        T v;
        T dVdVpk;
        T vgk;
        T inverseQ;
        T dInverseQdVpk;
        T softplus;
        T softplusSlope;
        // smax(E1, 0.001) as its input and root, and its 0.4th power: the
        // slope by E1 needs all three.
        T currentZ;
        T currentRoot;
        T pow04;
    };
    using PlateLaw = PlateLawOf<double>;
    PlateLaw triodePlateCurrent(double vpk, double vgk) const;

    // Slopes of the plate current by Vpk and by Vgk.
    template <class T>
    struct PlateSlopesOf {
        T dIpdVpk;
        T dIpdVgk;
    };
    using PlateSlopes = PlateSlopesOf<double>;
    PlateSlopes triodePlateSlopes(const PlateLaw& law) const;

    // The grid current at Vgk, and what its slope needs: the smooth
    // maximum's input and root, and the root of its value.
    template <class T>
    struct GridLawOf {
        T ig;
        T termZ;
        T termRoot;
        T root;
    };
    struct GridLaw : GridLawOf<double> {
        double slope() const;
    };
    static GridLaw gridCurrent(double vgk);

    // The plate and grid currents at one set of nodes and their slopes,
    // which a Jacobian at those nodes takes.
    template <class T>
    struct CurrentsOf {
        T ip;
        T ig;
        PlateSlopesOf<T> plateSlopes;
        T gridSlope;
    };

    // The laws at the start that the next substep is expected to take,
    // 2 x - x before the substep from the nodes x of the last evaluation,
    // found beside that evaluation in another lane of a vector: where the
    // next substep does start there, its first residual and Jacobian need no
    // evaluation of their own. Keyed on the nodes to the bit and on whether
    // the build that found them fuses (the fused builds agree to the bit).
    struct LawsAhead {
        bool valid = false;
        bool fused = false;
        std::array<double, 3> nodes{};
        CurrentsOf<double> currents{};
    };
    LawsAhead ahead;
};

} // namespace tarvinole::dsp
