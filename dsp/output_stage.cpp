/*
 * Sets up and clears the state that the per-sample process works on, and hides jumps in the
 * output. Arming only records the last output pair; the next processed sample measures its
 * distance from that pair, and the bridge then fades this distance out.
 */
#include "dsp/output_stage.h"

#include "dsp/fast_math.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLevelMatchRate = 12.5; // 1/s of the gain glide
constexpr double kMeanSquareFloor = 1e-8;

} // namespace

void OutputStage::prepare(double sampleRate) {
    dryMeter.prepare(sampleRate);
    outputMeter.prepare(sampleRate);
    // Share of the remaining gain error closed per sample, about 0.00026 at 48000 Hz, a time
    // constant of 80 ms.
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
    // This floor lies below the dry meter's silence threshold, so until signal arrives the
    // evaluations lead the target to 1 instead of forming a ratio.
    dryMeter.meanSquare = outputMeter.meanSquare = kMeanSquareFloor;
    levelMatchGain = 1.0;
    levelMatchTarget = 1.0;
    evaluationCounter = 0;
    declickPending = false;
    declickRemaining = 0;
    lastLeft = lastRight = 0.0f;
}

void OutputStage::armDeclick() {
    // The last output includes a bridge still in progress, so arming again mid-fade continues from
    // the level actually reached.
    heldLeft = lastLeft;
    heldRight = lastRight;
    declickPending = true;
}

void OutputStage::bridgeDeclick(double& left, double& right) {
    if (declickPending) {
        jumpLeft = heldLeft - static_cast<float>(left);
        jumpRight = heldRight - static_cast<float>(right);
        declickRemaining = declickLength;
        declickPending = false;
    }
    if (declickRemaining > 0) {
        // The weight is exactly 1 on the first sample: with 0.5 held and 0.2 arriving, the jump is
        // 0.3 and the output starts at 0.5.
        const double w = 0.5 + 0.5 * std::cos(kPi * (1.0 - static_cast<double>(declickRemaining) / declickLength));
        // The bridge adds to a fresh sample, so it could push a limited
        // sample past the limiter's ceiling; hold the ceiling.
        left = std::clamp(left + w * jumpLeft, -kLimiterCeiling, kLimiterCeiling);
        right = std::clamp(right + w * jumpRight, -kLimiterCeiling, kLimiterCeiling);
        --declickRemaining;
    }
}

} // namespace tarvinole::dsp
