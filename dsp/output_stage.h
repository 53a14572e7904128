#pragma once

#include "dsp/loudness_meter.h"

#include <cstdint>

namespace tarvinole::dsp {

// The end of the engine's graph, after the dry/wet mix: Smart Level Match,
// trim, soft limiter, the declick that bridges structural changes, and the
// denormal flush. Audio thread only.
struct OutputStage {
    LoudnessMeter dryMeter;
    LoudnessMeter outputMeter;
    double levelMatchCoefficient = 0.0;
    double levelMatchGain = 1.0;
    double levelMatchTarget = 1.0;
    // 64 bits so that a session of any length keeps the evaluation grid.
    uint64_t evaluationCounter = 0;

    int32_t declickLength = 480;
    bool declickPending = false;
    int32_t declickRemaining = 0;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    float jumpLeft = 0.0f;
    float jumpRight = 0.0f;

    float lastLeft = 0.0f;
    float lastRight = 0.0f;

    // Rate-dependent values; the level-match target and counter survive.
    void prepare(double sampleRate);
    // Silent state: meters, gain, target, counter, declick and last output.
    void reset();
    // Holds the last output so that the next sample starts from it.
    void armDeclick();

    // Mixed pair in, final pair out (already flushed and rounded to float).
    // dry is the level-match reference; trim is a linear gain.
    void process(double dryLeft, double dryRight, double mixedLeft, double mixedRight, double trim, bool levelMatch,
                 float& outLeft, float& outRight);

    static double softLimit(double x);

    static constexpr double kLimiterKnee = 1.25;
    static constexpr double kLimiterRange = 0.7;
    static constexpr double kLimiterCeiling = kLimiterKnee + kLimiterRange; // 1.95
    static constexpr double kDeclickSeconds = 0.01;
    static constexpr int32_t kMinDeclickSamples = 64;
    static constexpr double kFlushThreshold = 1e-20;
};

} // namespace tarvinole::dsp
