#pragma once

#include "dsp/cubic_table.h"

namespace tarvinole::dsp {

// The one-variable pieces of the console triode's plate law, each exact (the
// reference) and as a table, so that the per-sample law needs neither square
// roots nor divisions before the current where the plate is out of its
// cutoff corner:
// - plate term V(Vpk) = 0.5 + smax(Vpk - 0.5, 0.01) and the grid scale
//   1/sqrt(V^2 + 300), Vpk in [2, 282] (the node ranges allow up to 280;
//   below 2 V the sharp corner is left to the exact law);
// The current smax(E1, 0.001)^1.4 stays exact: the substep rule makes this
// stage's output sensitive to the least change, and a table of it moved the
// driven presets beyond what a faster law may change.
// Both share one table over Vpk, the plate term first and the grid scale
// second: one index, and both pieces of an interval in one cache line.
// Each lookup gives the value and its slope by the table's variable.
struct TriodeLawTables {
    static constexpr double kPlateLow = 2.0;
    static constexpr double kPlateHigh = 282.0;

    CubicTablePair<2048> plate;
};

TableLookup exactTriodePlateTerm(double vpk);
TableLookup exactTriodeGridScale(double vpk);

// Built on first use, which the stage's constructor makes; safe to call from
// any thread.
const TriodeLawTables& triodeLawTables();

} // namespace tarvinole::dsp
