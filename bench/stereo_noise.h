#pragma once

#include <cstdint>

// Independent noise of the given peak on each channel, from one fixed seed:
// the engine's hot benchmarks feed it, and the stage benchmarks on the
// engine's own grids work their inputs out from the same signal.
inline void fillStereoNoise(float peak, float* left, float* right, int32_t frames) {
    uint32_t x = 1u;
    for (int32_t i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        left[i] = peak * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
        x = x * 1664525u + 1013904223u;
        right[i] = peak * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
    }
}
