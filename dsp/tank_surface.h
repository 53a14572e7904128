#pragma once

namespace tarvinole::dsp {

// The spring picture's 24 harmonic shapes sampled at 64 points along the
// spring, entry [h][k] = sin(pi (h + 1) (k + 0.5) / 64). Built once per
// process on first use (safe when two engines ask at the same time) and
// read-only afterwards.
struct SpringSurfaceTable {
    static constexpr int kHarmonics = 24;
    static constexpr int kPoints = 64;
    float value[kHarmonics][kPoints];
};

const SpringSurfaceTable& springSurfaceTable();

} // namespace tarvinole::dsp
