#pragma once

#include "dsp/cubic_table.h"
#include "dsp/fma_dispatch.h"
#include "dsp/newton_solver.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

// The node voltage that solves a sample's current balance, as a function of
// the balance's known part. With W(v) = q(v) h + (v / 2200 + i(v)) / 2 (the
// laws of the table above, h the stage's rate), a sample's residual is
// W(v) - b, where b holds the new source and the last solution; so the
// solution is W's inverse at b, the same function for every sample at one
// rate. It spans decades of b, so it is tabulated by the binary exponent and
// leading mantissa bits of |b| + kOffset (64 cubic pieces an octave over
// eight octaves, each sign apart): one index from the bits and one piece.
// Wherever the node stays below about 1.3 V the start it gives lies within
// the solve's tolerance, at the default drive and under hot input alike, so
// that no Newton step is taken and the solve's branches go the same way
// from one sample to the next.
struct DiodeSolutionTable {
    static constexpr int32_t kMantissaBits = 6;
    static constexpr int32_t kLowestOctave = -12;
    static constexpr int32_t kOctaves = 8;
    static constexpr std::size_t kPiecesPerSign = std::size_t{kOctaves} << kMantissaBits;
    // Added to |b|: the lowest octave's start, so that |b| from 0 up reads
    // the lowest octave's pieces.
    static constexpr double kOffset = 1.0 / static_cast<double>(1 << -kLowestOctave);
    // The largest magnitude below the last octave's end.
    static constexpr double kHighest = 1.0 / static_cast<double>(1 << -(kLowestOctave + kOctaves)) -
                                       1.0 / static_cast<double>(uint64_t{1} << (53 - (kLowestOctave + kOctaves)));

    // Per sign (b >= 0 first), per piece, the node and the law table's
    // charge there, each c0 + t (c1 + t (c2 + t c3)).
    struct alignas(64) Piece {
        std::array<double, 4> node;
        std::array<double, 4> charge;
    };
    std::array<Piece, 2 * kPiecesPerSign> pieces{};

    // Between these b the start is within the tolerance, as the build checks
    // it at points spaced by 1/32 of a piece with a quarter to spare: there
    // the table is the solution, and no law need be evaluated to check it.
    double lowestSolved = 0.0;
    double highestSolved = 0.0;
    // The rate the pieces were built for; none yet while 0.
    double builtRate = 0.0;

    // The inverse of W at the rate, from the law table, and the range of b
    // where it solves the balance within tolerance.
    void build(const DiodeLawTable& laws, double sampleRate, double tolerance);

    struct Solution {
        double node;
        double charge;
    };

    // The node voltage where W is b, with the charge there; beyond the last
    // octave (the node near 2.1 V or beyond, which no clamped input
    // reaches), those of its end.
    [[gnu::always_inline]] Solution solutionFor(double b) const {
        constexpr int32_t kFractionBits = 52 - kMantissaBits;
        constexpr uint64_t kFirstKey = std::bit_cast<uint64_t>(kOffset) >> kFractionBits;
        const double magnitude = std::fabs(b) + kOffset;
        const uint64_t bits = std::bit_cast<uint64_t>(magnitude < kHighest ? magnitude : kHighest);
        const uint64_t negative = std::bit_cast<uint64_t>(b) >> 63;
        const std::size_t n = static_cast<std::size_t>((bits >> kFractionBits) - kFirstKey + negative * kPiecesPerSign);
        // The bits below the leading ones, as a mantissa of a number in [1, 2).
        const double t =
            std::bit_cast<double>(((bits << kMantissaBits) & 0x000fffffffffffffu) | 0x3ff0000000000000u) - 1.0;
        const Piece& c = pieces[n];
        return {c.node[0] + t * (c.node[1] + t * (c.node[2] + t * c.node[3])),
                c.charge[0] + t * (c.charge[1] + t * (c.charge[2] + t * c.charge[3]))};
    }
};

// Circuit type 2: a diode pair with asymmetric forward laws, a parallel
// resistor and a voltage-dependent junction capacitance, fed through a series
// resistor; one unknown node voltage per sample.
struct DiodeClipStage {
    double sampleRate = 192000.0;
    double dt = 1.0 / 192000.0;
    double v = 0.0;
    double q = 0.0;
    // The last sample's half of the trapezoidal current balance,
    // -q h + ((v - u) / 2200 + i) / 2 with its source u.
    double balance = 0.0;

    // Test builds attach this to count Newton steps; null in the product.
    NewtonStatistics* statistics = nullptr;

    // Whether the per-sample code runs its build with fused multiply-add:
    // where the CPU has it, unless a test chooses the portable build.
    bool fused = cpuRunsFma();

    // The law table, built by the first stage constructed.
    const DiodeLawTable* lawTable = &diodeLawTable();

    // The Newton start at this rate, built with it.
    DiodeSolutionTable solutions;

    DiodeClipStage() {
        setSampleRate(sampleRate);
        reset();
    }

    // Builds the solution table for the rate: not on the audio thread.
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
