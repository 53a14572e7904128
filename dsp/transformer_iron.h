#pragma once

#include "dsp/first_order_section.h"
#include "dsp/fma_dispatch.h"
#include "dsp/iron_law_tables.h"

namespace tarvinole::dsp {

// The magnetic properties of one transformer core and its shelf.
struct IronMaterial {
    double saturation;        // Ms
    double shape;             // a
    double coupling;          // alpha
    double pinning;           // k
    double reversibility;     // c
    double shelfHz;
    double ratio;
};

// The material a circuit is constructed with, until prepare loads its type's.
inline constexpr IronMaterial kInitialIronMaterial{350000.0, 140.0, 0.00014, 180.0, 0.35, 155.0, 18.0};

// L(x) = coth x - 1/x and its slope, as the core reads them (from the law
// table; exactLangevin is the reference).
struct LangevinValue {
    double value;
    double slope;
};
LangevinValue langevin(double x);

// dM/dH near one point to first order: c0 + cH H + cM M + cW w, with w the
// direction weight.
struct SlopeExpansion {
    double constant = 0.0;
    double byField = 0.0;
    double byMagnetisation = 0.0;
    double byWeight = 0.0;
    bool known = false;
};

// The slope's numerator n = (1 - c)/k lag (sigma + w - 1) + c Ms/a L' at the
// point where a fourth-order step closed (its end field, the M its last slope
// was taken at, its direction weight), to first order in M and exactly in w,
// which n holds linearly:
// n = value + byWeight dw + (byMagnetisation + weightByMagnetisation dw) dM.
struct NumeratorExpansion {
    double magnetisation = 0.0;
    double weight = 0.0;
    double value = 0.0;
    double byMagnetisation = 0.0;
    double byWeight = 0.0;
    double weightByMagnetisation = 0.0;
    // |dH| of the last step, of any order.
    double step = 0.0;
};

// Jiles-Atherton core with hysteresis, integrated over the field by midpoint
// steps where the field moves little (their first slope extrapolated from
// the last steps') and fourth-order Runge-Kutta steps where it moves far.
// It keeps one B-H display point for the editor's scope (read by the engine
// on the audio thread).
struct TransformerIron {
    double ms = kInitialIronMaterial.saturation;
    double inverseMs = 1.0 / kInitialIronMaterial.saturation;
    double fiftyOverMs = 50.0 / kInitialIronMaterial.saturation;
    double a = kInitialIronMaterial.shape;
    double inverseA = 1.0 / kInitialIronMaterial.shape;
    double alpha = kInitialIronMaterial.coupling;
    double k = kInitialIronMaterial.pinning;
    double c = kInitialIronMaterial.reversibility;
    double oneMinusCOverK = (1.0 - kInitialIronMaterial.reversibility) / kInitialIronMaterial.pinning;
    double fourOverMs = 4.0 / kInitialIronMaterial.saturation;
    // alpha / a and c Ms / a, which every step reads.
    double alphaOverA = kInitialIronMaterial.coupling * (1.0 / kInitialIronMaterial.shape);
    double reversibleScale =
        kInitialIronMaterial.reversibility * kInitialIronMaterial.saturation * (1.0 / kInitialIronMaterial.shape);
    double magnetisation = 0.0;
    double lastField = 0.0;
    // The slope that closed the last fourth-order step, with its
    // derivatives, from which a midpoint step right after it extrapolates
    // its first slope (see process); no last slope is known after a reset or
    // a change of material.
    SlopeExpansion closingSlope;
    // Read only while closingSlope is known.
    NumeratorExpansion closingNumerator;
    // The slopes a midpoint step right after another extrapolates its first
    // slope from, in time: the last step's closing slope, the one before it,
    // and how far beyond the last one the next step starts, in units of
    // their distance (see process). Read only while closingSlope is known.
    double recentSlope = 0.0;
    double earlierSlope = 0.0;
    double slopeLead = 0.0;
    float displayX = 0.0f;
    float displayY = 0.0f;
    // Shared, read-only once built; the first core built builds them.
    const IronLawTables* laws = &ironLawTables();
    // The widest build the CPU runs; a test may choose a narrower one.
    CircuitBuild build = widestCircuitBuild();

    // Loads a material's core values and keeps M, clamped to the new Ms.
    void deriveJilesAtherton(const IronMaterial& material);

    // One step of the core to field h; returns the normalised flux.
    double process(double h);

    // dM/dH at field h and magnetisation m, with direction weight w, from
    // the tabulated laws the steps use, and from the exact laws.
    double ironSlope(double h, double m, double w) const;
    double exactIronSlope(double h, double m, double w) const;

    void reset();
};

// The output transformer: a low-tilting shelf, the core, the gain that makes
// the small-signal response unity, and the exact inverse shelf.
struct IronStage {
    double sampleRate = 192000.0;
    IronMaterial material = kInitialIronMaterial;
    TransformerIron core;
    FirstOrderSection preShelf;
    FirstOrderSection postShelf;
    double smallSignalGain = 1.0;

    // Copies the material and designs shelves and gain at the stored rate.
    void configure(const IronMaterial& newMaterial);

    // w is the signal after the circuit core; coreFlux scales the field.
    double process(double w, double coreFlux);

    // Two independent transformers at once, with the results of
    // a.process(wa, coreFlux) and b.process(wb, coreFlux) to the bit where
    // both cores run the same build (otherwise the pair runs the narrower of
    // the two).
    static void processPair(IronStage& a, IronStage& b, double wa, double wb, double coreFlux, double& ya, double& yb);

    // Zeroes the core's magnetisation, field and display point and both shelves.
    void reset();
};

} // namespace tarvinole::dsp
