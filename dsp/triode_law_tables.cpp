#include "dsp/triode_law_tables.h"

#include "dsp/circuit_math.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kPlateFloor = 0.5;
constexpr double kPlateCorner = 0.01;
constexpr double kKvb = 300.0;

void build(TriodeLawTables& t) {
    t.plate.build(TriodeLawTables::kPlateLow, TriodeLawTables::kPlateHigh, exactTriodePlateTerm, exactTriodeGridScale);
}

} // namespace

TableLookup exactTriodePlateTerm(double vpk) {
    const SmoothMax term = smoothMax(vpk - kPlateFloor, kPlateCorner);
    return {kPlateFloor + term.value(), term.slope()};
}

TableLookup exactTriodeGridScale(double vpk) {
    const TableLookup v = exactTriodePlateTerm(vpk);
    const double inverseQ = 1.0 / std::sqrt(v.value * v.value + kKvb);
    return {inverseQ, -v.value * inverseQ * inverseQ * inverseQ * v.slope};
}

const TriodeLawTables& triodeLawTables() {
    // Filled in place: the tables are too large for a thread's stack.
    static TriodeLawTables tables;
    static const bool built = (build(tables), true);
    (void)built;
    return tables;
}

} // namespace tarvinole::dsp
