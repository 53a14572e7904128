#pragma once

#include "dsp/fast_math.h"
#include "dsp/loudness_meter.h"

#include <algorithm>
#include <cmath>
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
    // dry is the level-match reference; trim is a linear gain. Inline, since
    // it runs every sample; the declick's bridge, which runs only after
    // structural changes, is not.
    void process(double dryLeft, double dryRight, double mixedLeft, double mixedRight, double trim, bool levelMatch,
                 float& outLeft, float& outRight) {
        double left = mixedLeft;
        double right = mixedRight;

        if (levelMatch) {
            dryMeter.process(dryLeft, dryRight);
            outputMeter.process(left, right);
            if (evaluationCounter % kEvaluationInterval == 0) {
                const double a = dryMeter.meanSquare;
                const double b = outputMeter.meanSquare;
                if (a > kDryAudible && b > kOutputAudible)
                    levelMatchTarget =
                        std::clamp(std::sqrt((a + kRatioBias) / (b + kRatioBias)), kMinTarget, kMaxTarget);
                else if (a < kDrySilent)
                    levelMatchTarget += (1.0 - levelMatchTarget) * kSilentReturn;
            }
            ++evaluationCounter;
            levelMatchGain += (levelMatchTarget - levelMatchGain) * levelMatchCoefficient;
            left *= levelMatchGain;
            right *= levelMatchGain;
        }

        left = softLimit(left * trim);
        right = softLimit(right * trim);

        if (declickPending || declickRemaining > 0) bridgeDeclick(left, right);

        outLeft = flush(left);
        outRight = flush(right);
        lastLeft = outLeft;
        lastRight = outRight;
    }

    static double softLimit(double x) {
        const double magnitude = std::fabs(x);
        if (magnitude <= kLimiterKnee) return x;
        const double limited =
            kLimiterKnee + kLimiterRange * fastTanh((magnitude - kLimiterKnee) * kInverseLimiterRange);
        return std::copysign(limited, x);
    }

    static constexpr double kLimiterKnee = 1.25;
    static constexpr double kLimiterRange = 0.7;
    static constexpr double kLimiterCeiling = kLimiterKnee + kLimiterRange; // 1.95
    static constexpr double kDeclickSeconds = 0.01;
    static constexpr int32_t kMinDeclickSamples = 64;
    static constexpr double kFlushThreshold = 1e-20;

private:
    static constexpr uint64_t kEvaluationInterval = 8;
    static constexpr double kDryAudible = 3.16e-5; // mean squares
    static constexpr double kOutputAudible = 1e-5;
    static constexpr double kDrySilent = 3.16e-6;
    static constexpr double kRatioBias = 3.5e-5;
    static constexpr double kMinTarget = 0.25;
    static constexpr double kMaxTarget = 2.81838293; // +9 dB
    static constexpr double kSilentReturn = 0.0025;  // share of the way back to unity per evaluation
    static constexpr double kInverseLimiterRange = 1.4285714285714286;

    static float flush(double x) { return std::fabs(x) < kFlushThreshold ? 0.0f : static_cast<float>(x); }
    // Starts a pending declick from the held output and adds the fading
    // bridge to the limited pair.
    void bridgeDeclick(double& left, double& right);
};

} // namespace tarvinole::dsp
