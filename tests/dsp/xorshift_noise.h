#pragma once

#include <cstdint>

namespace tarvinole::dsp {

// A repeatable white noise in [-1, 1) from a xorshift state.
struct XorshiftNoise {
    uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

} // namespace tarvinole::dsp
