#include "dsp/output_stage.h"

#include "dsp/fast_math.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLevelMatchRate = 12.5;      // 1/s of the gain glide
constexpr uint64_t kEvaluationInterval = 8;
constexpr double kDryAudible = 3.16e-5;       // mean squares
constexpr double kOutputAudible = 1e-5;
constexpr double kDrySilent = 3.16e-6;
constexpr double kRatioBias = 3.5e-5;
constexpr double kMinTarget = 0.25;
constexpr double kMaxTarget = 2.81838293;     // +9 dB
constexpr double kSilentReturn = 0.0025;      // share of the way back to unity per evaluation
constexpr double kInverseLimiterRange = 1.4285714285714286;
constexpr double kMeanSquareFloor = 1e-8;

float flush(double x) {
    return std::fabs(x) < OutputStage::kFlushThreshold ? 0.0f : static_cast<float>(x);
}

} // namespace

void OutputStage::prepare(double sampleRate) {
    dryMeter.prepare(sampleRate);
    outputMeter.prepare(sampleRate);
    levelMatchCoefficient = 1.0 - std::exp(-kLevelMatchRate / sampleRate);
    levelMatchGain = 1.0;
    declickLength = std::max(static_cast<int32_t>(kDeclickSeconds * sampleRate), kMinDeclickSamples);
    declickPending = false;
    declickRemaining = 0;
    lastLeft = lastRight = 0.0f;
}

void OutputStage::reset() {
    dryMeter.reset();
    outputMeter.reset();
    dryMeter.meanSquare = outputMeter.meanSquare = kMeanSquareFloor;
    levelMatchGain = 1.0;
    levelMatchTarget = 1.0;
    evaluationCounter = 0;
    declickPending = false;
    declickRemaining = 0;
    lastLeft = lastRight = 0.0f;
}

void OutputStage::armDeclick() {
    heldLeft = lastLeft;
    heldRight = lastRight;
    declickPending = true;
}

double OutputStage::softLimit(double x) {
    const double magnitude = std::fabs(x);
    if (magnitude <= kLimiterKnee)
        return x;
    const double limited = kLimiterKnee + kLimiterRange * fastTanh((magnitude - kLimiterKnee) * kInverseLimiterRange);
    return std::copysign(limited, x);
}

void OutputStage::process(double dryLeft, double dryRight, double mixedLeft, double mixedRight, double trim,
                          bool levelMatch, float& outLeft, float& outRight) {
    double left = mixedLeft;
    double right = mixedRight;

    if (levelMatch) {
        dryMeter.process(dryLeft, dryRight);
        outputMeter.process(left, right);
        if (evaluationCounter % kEvaluationInterval == 0) {
            const double a = dryMeter.meanSquare;
            const double b = outputMeter.meanSquare;
            if (a > kDryAudible && b > kOutputAudible)
                levelMatchTarget = std::clamp(std::sqrt((a + kRatioBias) / (b + kRatioBias)), kMinTarget, kMaxTarget);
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

    if (declickPending) {
        jumpLeft = heldLeft - static_cast<float>(left);
        jumpRight = heldRight - static_cast<float>(right);
        declickRemaining = declickLength;
        declickPending = false;
    }
    if (declickRemaining > 0) {
        const double w = 0.5 + 0.5 * std::cos(kPi * (1.0 - static_cast<double>(declickRemaining) / declickLength));
        // The bridge adds to a fresh sample, so it could push a limited
        // sample past the limiter's ceiling; hold the ceiling.
        left = std::clamp(left + w * jumpLeft, -kLimiterCeiling, kLimiterCeiling);
        right = std::clamp(right + w * jumpRight, -kLimiterCeiling, kLimiterCeiling);
        --declickRemaining;
    }

    outLeft = flush(left);
    outRight = flush(right);
    lastLeft = outLeft;
    lastRight = outRight;
}

} // namespace tarvinole::dsp
