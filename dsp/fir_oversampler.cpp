#include "dsp/fir_oversampler.h"

#include "dsp/kaiser_window.h"

namespace tarvinole::dsp {
namespace {

template <int SideTaps>
void designHalfband(HalfbandFir<SideTaps>& stage, double beta) {
    constexpr double kPi = 3.141592653589793;
    const double halfLength = 2.0 * SideTaps;
    double sum = 0.0;
    for (int k = 0; k < SideTaps; ++k) {
        const double n = 2.0 * k + 1.0;
        // sin(n pi / 2) for odd n alternates +1, -1.
        const double ideal = (k % 2 == 0 ? 1.0 : -1.0) / (kPi * n);
        stage.coefficients[k] = ideal * kaiserWindow(n, halfLength, beta);
        sum += stage.coefficients[k];
    }
    // With the implicit centre of 0.5 the filter then has exactly unity gain at DC.
    const double scale = 0.25 / sum;
    for (double& c : stage.coefficients) c *= scale;
    stage.reset();
}

} // namespace

void designOuterHalfband(HalfbandOuter& stage) {
    constexpr double kOuterBeta = 13.4;
    designHalfband(stage, kOuterBeta);
}

void designInnerHalfband(HalfbandInner& stage) {
    constexpr double kInnerBeta = 12.6;
    designHalfband(stage, kInnerBeta);
}

FirOversampler::FirOversampler() {
    designOuterHalfband(outer);
    designInnerHalfband(inner);
}

} // namespace tarvinole::dsp
