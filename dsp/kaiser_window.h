#pragma once

namespace tarvinole::dsp {

// Modified Bessel function of the first kind, order 0, by its power series
// (stops after the first term below 1e-16 of the sum, at most 28 terms).
double besselI0(double x);

// Kaiser window at tap offset n of a window with half-length halfLength.
double kaiserWindow(double n, double halfLength, double beta);

} // namespace tarvinole::dsp
