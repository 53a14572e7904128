#pragma once

#include "dsp/fir_oversampler.h"
#include "dsp/iir_halfband_oversampler.h"

#include <array>

namespace tarvinole::dsp {

// Minimum-phase 2x halfband pair around the bright tone filter (the second
// stage of the zero-latency oversampler), so that a resonant peak near the
// top of the band does not fold back.
struct BrightToneChain {
    std::array<double, 3> upA{};
    std::array<double, 3> upB{};
    std::array<double, 3> downA{};
    std::array<double, 3> downB{};

    void reset() {
        upA.fill(0.0);
        upB.fill(0.0);
        downA.fill(0.0);
        downB.fill(0.0);
    }

    // One input sample to the pair in time order (path A first).
    SamplePair up(double x) {
        return {allpassPath(IirHalfbandOversampler::kStage2PathA, upA, x),
                allpassPath(IirHalfbandOversampler::kStage2PathB, upB, x)};
    }

    // The pair in time order back to one sample.
    double down(double first, double second) {
        return 0.5 * (allpassPath(IirHalfbandOversampler::kStage2PathA, downA, second) +
                      allpassPath(IirHalfbandOversampler::kStage2PathB, downB, first));
    }
};

} // namespace tarvinole::dsp
