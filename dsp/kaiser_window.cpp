/*
 * Gives a window point as a ratio of two series sums, 1 at offset 0 and 1 / I0(beta) at either
 * end.
 */
#include "dsp/kaiser_window.h"

#include <cmath>

namespace tarvinole::dsp {

double besselI0(double x) {
    constexpr int kMaxTerms = 28;
    constexpr double kRelativeStop = 1e-16;
    const double quarterSquare = 0.25 * x * x;
    double sum = 1.0;
    double term = 1.0;
    for (int m = 1; m <= kMaxTerms; ++m) {
        // Each term comes from the one before: x = 2 gives 1, 1, 0.25.
        term *= quarterSquare / (static_cast<double>(m) * static_cast<double>(m));
        sum += term;
        if (term < kRelativeStop * sum) break;
    }
    return sum;
}

double kaiserWindow(double n, double halfLength, double beta) {
    const double ratio = n / halfLength;
    const double inside = 1.0 - ratio * ratio;
    // An offset at or past the end counts as the end, which keeps the square root real.
    return besselI0(beta * std::sqrt(inside > 0.0 ? inside : 0.0)) / besselI0(beta);
}

} // namespace tarvinole::dsp
