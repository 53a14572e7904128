#pragma once

#include "dsp/cubic_table.h"
#include "dsp/fma_dispatch.h"
#include "dsp/newton_solver.h"

#include <cstddef>

namespace tarvinole::dsp {

// The node voltage's range: every Newton iterate is clamped to +-3.5 V.
inline constexpr double kDiodeNodeLimit = 3.5;

// The exact laws at v, the references the table is built from: the pair's
// current (value) and its slope, and the charge (value) and capacitance.
TableLookup exactDiodeCurrent(double v);
TableLookup exactDiodeJunction(double v);

// Both laws over the node's range -3.5 to 3.5 V, current first and charge
// second: one lookup in place of two exponentials, a square root, two
// divisions and a logarithm. Built on first use, which the stage's
// constructor makes; safe to call from any thread.
inline constexpr std::size_t kDiodeLawIntervals = 1024;
using DiodeLawTable = CubicTablePair<kDiodeLawIntervals>;
const DiodeLawTable& diodeLawTable();

// Circuit type 2: a diode pair with asymmetric forward laws, a parallel
// resistor and a voltage-dependent junction capacitance, fed through a series
// resistor; one unknown node voltage per sample.
struct DiodeClipStage {
    double sampleRate = 192000.0;
    double dt = 1.0 / 192000.0;
    double v = 0.0;
    double previousSource = 0.0;
    double q = 0.0;
    double i = 0.0;
    // Slope of the current and the capacitance at v: the next sample's
    // Newton start is one linear step from this solution.
    double slope = 0.0;
    double capacitance = 0.0;
    // Their rates of change at v: the start is a Chebyshev step, which
    // takes the residual's curvature too.
    double slopeChange = 0.0;
    double capacitanceChange = 0.0;

    // Test builds attach this to count Newton steps; null in the product.
    NewtonStatistics* statistics = nullptr;

    // Whether the per-sample code runs its build with fused multiply-add:
    // where the CPU has it, unless a test chooses the portable build.
    bool fused = cpuRunsFma();

    // The law table, built by the first stage constructed.
    const DiodeLawTable* lawTable = &diodeLawTable();

    DiodeClipStage() { reset(); }

    void setSampleRate(double rate);
    void reset();

    // One sample: x is the source voltage before the 0.22 divider.
    double process(double x);

    // One sample of two independent stages at once, with the results of
    // a.process(xa) and b.process(xb).
    static void processPair(DiodeClipStage& a, DiodeClipStage& b, double xa, double xb, double& ya, double& yb);
};

// Current through the pair and its slope at node voltage v.
struct DiodePairState {
    double current;
    double slope;
};
DiodePairState diodePairModel(double v);

// Junction and parallel charge at v, and its capacitance dq/dv.
double diodeCharge(double v);
double diodeCapacitance(double v);

} // namespace tarvinole::dsp
