/*
 * Computes the pieces of the pentode law exactly, each with its derivative, and samples them into
 * tables once. The tables are built from the same exact functions that callers can use as a
 * reference, so a changed constant reaches both. Each derivative is written out by the chain rule
 * and has to be changed together with its value.
 */
#include "dsp/pentode_law_tables.h"

#include "dsp/circuit_math.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kScreenFloor = 2.0;
constexpr double kScreenCorner = 1.0;
constexpr double kPlateFloor = 4.0;
constexpr double kPlateCorner = 36.0;
constexpr double kGridFlattening = 0.52;
constexpr double kGridKnee = 0.35;
constexpr double kGridCorner = 0.64;
constexpr double kCurrentCorner = 0.12;
// The 0.4 power in exactPentodeCurrent is this exponent less one; the two must change together.
constexpr double kExponent = 1.4;
constexpr double kInverseKg1 = 1.0 / 1150.0;
constexpr double kKneeVoltage = 34.0;

void build(PentodeLawTables& t) {
    t.gridDrive.build(PentodeLawTables::kGridLow, PentodeLawTables::kGridHigh, exactGridDrive);
    t.screen.build(PentodeLawTables::kScreenLow, PentodeLawTables::kScreenHigh, exactScreenTerm,
                   exactInverseScreenTerm);
    t.softplus.build(PentodeLawTables::kSoftplusLow, PentodeLawTables::kSoftplusHigh, exactSoftplus);
    t.current.build(PentodeLawTables::kCurrentLow, PentodeLawTables::kCurrentHigh, exactPentodeCurrent);
    t.knee.build(PentodeLawTables::kKneeLow, PentodeLawTables::kKneeHigh, exactPlateKnee);
}

} // namespace

TableLookup exactGridDrive(double vgk) {
    const SmoothMax term = smoothMax(vgk + kGridKnee, kGridCorner);
    return {vgk - kGridFlattening * term.value(), 1.0 - kGridFlattening * term.slope()};
}

TableLookup exactScreenTerm(double vsk) {
    const SmoothMax term = smoothMax(vsk - kScreenFloor, kScreenCorner);
    return {kScreenFloor + term.value(), term.slope()};
}

TableLookup exactInverseScreenTerm(double vsk) {
    const TableLookup s = exactScreenTerm(vsk);
    // The derivative of 1/S is -S'/S^2: for S = 4 with slope 1 the pair is 0.25 and -0.0625.
    return {1.0 / s.value, -s.slope / (s.value * s.value)};
}

TableLookup exactSoftplus(double z) {
    const SoftplusWithSlope soft = softplusWithSlope(z);
    return {soft.value, soft.slope};
}

TableLookup exactPentodeCurrent(double e1) {
    const SmoothMax term = smoothMax(e1, kCurrentCorner);
    const double e = term.value();
    // One power serves both results, as e^1.4 is e times e^0.4: for e = 32 it is 4, giving 128 /
    // 1150. The base is the smoothed term, since a negative e1 would make pow return NaN.
    const double pow04 = std::pow(e, 0.4);
    return {e * pow04 * kInverseKg1, kExponent * pow04 * kInverseKg1 * term.slope()};
}

TableLookup exactPlateKnee(double vpk) {
    const SmoothMax term = smoothMax(vpk - kPlateFloor, kPlateCorner);
    const double p = kPlateFloor + term.value();
    const double inverseRoot = 1.0 / std::sqrt(p * p + kKneeVoltage * kKneeVoltage);
    // The quotient rule leaves 34^2 over the cubed root. At p = 34 the value is about 0.707, and
    // it nears 1 as p grows.
    return {p * inverseRoot, kKneeVoltage * kKneeVoltage * inverseRoot * inverseRoot * inverseRoot * term.slope()};
}

const PentodeLawTables& pentodeLawTables() {
    // Filled in place: the tables are too large for a thread's stack.
    static PentodeLawTables tables;
    // Initialising a local static runs once, and other threads arriving meanwhile wait for it, so
    // the tables are complete before anyone gets the reference. The comma expression only gives
    // build's call a value to store.
    static const bool built = (build(tables), true);
    (void)built;
    return tables;
}

} // namespace tarvinole::dsp
