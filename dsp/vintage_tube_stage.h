#pragma once

#include "dsp/fma_dispatch.h"
#include "dsp/newton_solver.h"
#include "dsp/pentode_law_tables.h"

#include <cstddef>

namespace tarvinole::dsp {

// Circuit type 0: a screen-grid pentode with plate load, screen resistor and
// cathode resistor, each node with its capacitor, integrated with the
// trapezoidal rule and solved by Newton's method for Vp, Vg2 and Vk.
struct VintageTubeStage {
    // Where the node voltages start, and where the operating-point search begins.
    static constexpr double kStartPlate = 115.0;
    static constexpr double kStartScreen = 138.0;
    static constexpr double kStartCathode = 2.2;

    double sampleRate = 192000.0;
    double dt = 1.0 / 192000.0;
    double supplyVoltage = 250.0;
    double plateLoad = 82000.0;
    double screenResistor = 330000.0;
    double cathodeResistor = 1100.0;
    double plateCapacitance = 6.5e-11;
    double screenCapacitance = 2.2e-6;
    double cathodeCapacitance = 6.8e-5;
    double inverseMu = 1.0 / 38.0;
    double kp = 60.0;
    double inverseKp = 1.0 / 60.0;
    double inverseKg1 = 1.0 / 1150.0;
    double sqrtKvb = 34.0;
    double screenCurrentFloor = 0.18;
    double screenCurrentShare = 0.65;
    double vp = kStartPlate;
    double vg2 = kStartScreen;
    double vk = kStartCathode;
    double previousVp = kStartPlate;
    double previousVg2 = kStartScreen;
    double previousVk = kStartCathode;
    double highPassPreviousInput = kStartPlate;
    double highPassPreviousOutput = 0.0;
    double ip = 0.0;
    double ig2 = 0.0;

    // Derived from the rate and the component values by setSampleRate.
    double inverseDt = 192000.0;
    double outputHighPassAlpha = 0.0;
    double plateConductance = 0.0;
    double screenConductance = 0.0;
    double cathodeConductance = 0.0;
    // Capacitance times rate of each node; the Jacobian's constant diagonal,
    // that plus half the node's conductance, and the inverse of the cathode's.
    Vector3 nodeCapacitance{};
    Vector3 nodeDiagonal{};
    double inverseCathodeDiagonal = 0.0;

    // Test builds attach this to count Newton steps; null in the product.
    NewtonStatistics* statistics = nullptr;

    // The widest build the CPU runs; a test may choose a narrower one.
    CircuitBuild build = widestCircuitBuild();

    // The law's tables, built by the first stage constructed.
    const PentodeLawTables* lawTables = &pentodeLawTables();

    VintageTubeStage() { setSampleRate(sampleRate); }

    void setSampleRate(double rate);

    // The quiescent state with the grid at 0 V; called on prepare and reset.
    void solveOperatingPoint();

    // One sample: x is the grid voltage; returns the output-coupled plate swing.
    double process(double x);

    // One sample of two independent stages at once, the two in the lanes of
    // one vector, with the results of a.process(xa) and b.process(xb) to the
    // bit where both stages run the same build (otherwise the pair runs the
    // narrower of the two).
    static void processPair(VintageTubeStage& a, VintageTubeStage& b, double xa, double xb, double& ya, double& yb);

    // count samples of two independent stages, with the results of
    // a.process(xa[i]) and b.process(xb[i]) in turn to the bit (as
    // processPair), but each stage moving on to its next sample as soon as
    // its own solve ends.
    static void processPairRun(VintageTubeStage& a, VintageTubeStage& b, const double* xa, const double* xb,
                               double* ya, double* yb, std::size_t count);

    // The pentode law at one set of node voltages: the plate and screen
    // currents, and what their partial derivatives need; T is a double, or
    // the two lanes of a pair solved in one vector.
    template <class T>
    struct PentodeLawOf {
        T ip;
        T ig2;
        T g;
        T dGdVgk;
        T dSdVsk;
        T inverseS;
        T softplus;
        T softplusSlope;
        T i1;
        T dI1dE1;
        T knee;
        T dKneedVpk;
        T share;
    };
    using PentodeLaw = PentodeLawOf<double>;
    PentodeLaw pentodeLaw(double vg, double plate, double screen, double cathode) const;

    // Partial derivatives of Ip and Ig2 by (Vp, Vg2, Vk).
    void pentodeSlopes(const PentodeLaw& law, Vector3& dIp, Vector3& dIg2) const;
};

} // namespace tarvinole::dsp
