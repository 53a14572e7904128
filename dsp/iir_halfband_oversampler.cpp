/*
 * Zeroes the oversampler's state arrays and runs its 4x and 2x paths with a pass-through callback.
 */
#include "dsp/iir_halfband_oversampler.h"

namespace tarvinole::dsp {

void IirHalfbandOversampler::reset() {
    stage1UpA.fill(0.0);
    stage1UpB.fill(0.0);
    stage1DownA.fill(0.0);
    stage1DownB.fill(0.0);
    stage2UpA.fill(0.0);
    stage2UpB.fill(0.0);
    stage2DownA.fill(0.0);
    stage2DownB.fill(0.0);
}

double IirHalfbandOversampler::iirRoundTrip4x(double x) {
    // The callback returns its input, so any difference from x comes from process4x itself.
    return process4x(x, [](double v) { return v; });
}

double IirHalfbandOversampler::iirRoundTrip2x(double x) {
    return process2x(x, [](double v) { return v; });
}

} // namespace tarvinole::dsp
