#pragma once

#include "dsp/modal_bank_kernel.h"

namespace tarvinole::dsp {

// Four parallel dispersive lanes of 80 second-order all-pass sections each,
// lane-interleaved so that one 128-bit vector holds one section of all lanes.
//
// Each section's output is a0 times its input plus its first state, so
// within a group of four sections the k-th output is the group's input times
// the product of the a0 up to k, plus a sum of states known before the
// sample; the serial chain from input to output then waits on one
// multiply-add per group instead of one per section.
struct SpringDispersion {
    static constexpr int kSections = 80;
    static constexpr int kLanes = 4;
    static constexpr int kValues = kSections * kLanes;
    static constexpr int kGroupSections = 4;

    alignas(32) float a0[kValues] = {};
    alignas(32) float a1[kValues] = {};
    // Per section, the product of a0 over its group up to and including it.
    alignas(32) float groupGain[kValues] = {};
    alignas(32) float s1[kValues] = {};
    alignas(32) float s2[kValues] = {};
    DispersionStep step = selectDispersionStep();

    // Inline, so that the lanes and the outputs reach the tank in registers.
    void process(float x0, float x1, float x2, float x3, float& outL, float& outR) {
        float lanes[kLanes] = {x0, x1, x2, x3};
        step(a0, a1, groupGain, s1, s2, kSections, lanes);
        outL = 0.58f * lanes[0] + 0.42f * lanes[2];
        outR = 0.58f * lanes[1] + 0.42f * lanes[3];
    }
    void clearState();
};

// Writes a0 and a1 from the four base coefficients; the states are untouched.
void designDispersion(SpringDispersion& dispersion, const double coefficients[4]);

} // namespace tarvinole::dsp
