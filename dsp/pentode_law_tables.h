#pragma once

#include "dsp/cubic_table.h"

namespace tarvinole::dsp {

// The one-variable pieces of the screen-grid pentode law, each exact (the
// reference) and as a table over every input the stage can present, so that
// the per-sample law needs neither square roots nor divisions:
// - grid drive G(Vgk) = Vgk - 0.52 smax(Vgk + 0.35, 0.64), Vgk in [-135, 80];
// - screen term S(Vsk) = 2 + smax(Vsk - 2, 1) and 1/S, Vsk in [-55, 260], in
//   one table;
// - softplus(z) = ln(1 + e^z), z in [-34, 34] (beyond, softplusWithSlope is
//   exact: z or 0);
// - current I1(E1) = smax(E1, 0.12)^1.4 / 1150 with the true power (the series
//   of fastPow04 is within 4e-6 of it), E1 in [0, 64] (the largest E1
//   the node ranges allow is about 46);
// - knee(Vpk) = P / sqrt(P^2 + 34^2) with P = 4 + smax(Vpk - 4, 36), Vpk in [-55, 270].
// Each lookup gives the value and its slope by the table's variable. Node
// voltages within the stage's ranges keep every input but the softplus's
// inside its table.
struct PentodeLawTables {
    static constexpr double kGridLow = -135.0;
    static constexpr double kGridHigh = 80.0;
    static constexpr double kScreenLow = -55.0;
    static constexpr double kScreenHigh = 260.0;
    static constexpr double kSoftplusLow = -34.0;
    static constexpr double kSoftplusHigh = 34.0;
    static constexpr double kCurrentLow = 0.0;
    static constexpr double kCurrentHigh = 64.0;
    static constexpr double kKneeLow = -55.0;
    static constexpr double kKneeHigh = 270.0;

    CubicTable<4096> gridDrive;
    // S first, 1/S second.
    CubicTablePair<8192> screen;
    CubicTable<4096> softplus;
    CubicTable<2048> current;
    CubicTable<2048> knee;
};

TableLookup exactGridDrive(double vgk);
TableLookup exactScreenTerm(double vsk);
TableLookup exactInverseScreenTerm(double vsk);
TableLookup exactSoftplus(double z);
TableLookup exactPentodeCurrent(double e1);
TableLookup exactPlateKnee(double vpk);

// Built on first use, which the stage's constructor makes; safe to call from
// any thread.
const PentodeLawTables& pentodeLawTables();

} // namespace tarvinole::dsp
