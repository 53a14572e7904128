#pragma once

#include <cstdint>

namespace tarvinole::dsp {

// Five-shape low-frequency oscillator with its own seeded random generator,
// so that a restart always replays the same sample-and-hold sequence.
struct Lfo {
    double sampleRate = 48000.0;
    double inverseSampleRate = 1.0 / 48000.0;
    double rampCoefficient = 0.0;
    double sampleHoldCoefficient = 0.0;
    double phase = 0.0;
    double driftPhase = 0.25;
    double shapedValue = 0.0;
    double sampleHoldTarget = 0.0;
    uint32_t generatorState = kRestartState;
    double output = 0.0;
    // The shape of the last advance, when it is not yet worked out.
    bool shapePending = false;
    int32_t pendingWave = 0;

    // Rate at least 8 kHz; sets the glide coefficients, then restarts.
    void prepare(double rate);
    void restart();

    // Advances one sample at rateHz (0.02..25 Hz) and returns -1..1.
    // wave: 0 sine, 1 triangle, 2 ramp, 3 smooth sample-and-hold, else drift.
    double tick(double rateHz, int32_t wave) {
        advance(rateHz, wave);
        return value();
    }

    // tick without its result: the shapes that hold no state of their own
    // (sine, triangle, drift) are worked out only when value() asks, so a
    // sample nobody reads costs no sine.
    void advance(double rateHz, int32_t wave);
    // The result of the last advance, the same as tick would have returned.
    double value() {
        if (shapePending) shape(pendingWave);
        return output;
    }

private:
    void shape(int32_t wave);

public:
    // One xorshift step of the generator.
    static constexpr uint32_t nextRandom(uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    static constexpr uint32_t kSeed = 0x5EED40F1u;
    // The state one generator step after the seed.
    static constexpr uint32_t kRestartState = 0x28906A88u;
};

} // namespace tarvinole::dsp
