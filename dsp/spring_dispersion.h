#pragma once

#include "dsp/modal_bank_kernel.h"

namespace tarvinole::dsp {

// Four parallel dispersive lanes of 80 second-order all-pass sections each,
// lane-interleaved so that one 128-bit vector holds one section of all lanes.
struct SpringDispersion {
    static constexpr int kSections = 80;
    static constexpr int kLanes = 4;
    static constexpr int kValues = kSections * kLanes;

    alignas(32) float a0[kValues] = {};
    alignas(32) float a1[kValues] = {};
    alignas(32) float s1[kValues] = {};
    alignas(32) float s2[kValues] = {};
    DispersionStep step = selectDispersionStep();

    void process(float x0, float x1, float x2, float x3, float& outL, float& outR);
    void clearState();
};

// Writes a0 and a1 from the four base coefficients; the states are untouched.
void designDispersion(SpringDispersion& dispersion, const double coefficients[4]);

} // namespace tarvinole::dsp
