#pragma once

namespace tarvinole::dsp {

// Circuit type 2: a diode pair with asymmetric forward laws, a parallel
// resistor and a voltage-dependent junction capacitance, fed through a series
// resistor; one unknown node voltage per sample.
struct DiodeClipStage {
    double sampleRate = 192000.0;
    double dt = 1.0 / 192000.0;
    double v = 0.0;
    double previousV = 0.0;
    double previousSource = 0.0;
    double q = 0.0;
    double i = 0.0;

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
