#pragma once

namespace tarvinole::dsp {

// Stereo K-weighted loudness (the two filter stages of ITU-R BS.1770) with a
// 400 ms smoothed mean square, designed at the running rate.
struct LoudnessMeter {
    struct Biquad {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        double process(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    double sampleRate = 48000.0;
    Biquad shelf[2];
    Biquad highPass[2];
    double smoothing = 0.0;
    double meanSquare = 1e-8;

    void prepare(double rate);
    void reset();
    // Returns the instantaneous weighted power of the pair; meanSquare is what
    // the level match reads.
    double process(double left, double right);
};

} // namespace tarvinole::dsp
