#pragma once

#include "dsp/newton_solver.h"

namespace tarvinole::dsp {

// Circuit type 1: a triode with grid current through a grid resistor, a
// grid-plate capacitor, a bypassed cathode resistor and a supply node behind
// a resistor with a reservoir capacitor, so heavy drive sags the supply.
// Unknowns per substep: Vg, Vp, Vk.
struct ConsoleTubeStage {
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
    double vs = 238.0;
    double vp = 155.0;
    double vk = 1.35;
    double vg = 0.0;
    double previousVg = 0.0;
    double previousVp = 155.0;
    double previousVk = 1.35;
    double highPassPreviousInput = 155.0;
    double previousInputSample = 0.0;
    double highPassPreviousOutput = 0.0;
    double ip = 0.0;
    double ig = 0.0;

    // Test builds attach this to count Newton steps; null in the product.
    NewtonStatistics* statistics = nullptr;

    void setSampleRate(double rate);

    // The quiescent state with no input; called on prepare and reset.
    void solveOperatingPoint();

    // One sample: x is the voltage driving the grid resistor.
    double process(double x);

    // Plate current and its slopes by Vpk and Vgk.
    struct PlateCurrent {
        double ip;
        double dIpdVpk;
        double dIpdVgk;
    };
    PlateCurrent triodePlateCurrent(double vpk, double vgk) const;

    // Grid current and its slope by Vgk.
    struct GridCurrent {
        double ig;
        double dIgdVgk;
    };
    static GridCurrent gridCurrent(double vgk);
};

} // namespace tarvinole::dsp
