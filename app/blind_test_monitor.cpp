#include "app/blind_test_monitor.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::app {

namespace {

constexpr double kMonitorRate = 48000.0;
// Below this K-weighted mean square (about -70 LUFS) a side counts as silent
// and the match holds its last gain instead of chasing noise.
constexpr double kSilentMeanSquare = 1e-7;
constexpr double kMaxMatchGain = 16.0; // +-24 dB
constexpr double kMinMatchGain = 1.0 / kMaxMatchGain;
// The match compares K-weighted power averaged over about 3 s, so that it
// follows the material rather than each note and the unprocessed side never
// pumps; the gain then glides over about 50 ms.
constexpr double kPowerAverageCoef = 1.0 / (3.0 * kMonitorRate);
constexpr double kMatchGlideCoef = 1.0 / (0.05 * kMonitorRate);
constexpr int32_t kRingMask = 1023;

} // namespace

BlindTestMonitor::BlindTestMonitor() {
    dryMeter_.prepare(kMonitorRate);
    wetMeter_.prepare(kMonitorRate);
}

void BlindTestMonitor::reset() {
    dryMeter_.reset();
    wetMeter_.reset();
    ringL_.fill(0.0f);
    ringR_.fill(0.0f);
    write_ = 0;
    dryPower_ = 0.0;
    wetPower_ = 0.0;
    matchGain_ = 1.0;
}

void BlindTestMonitor::process(const float* dryL, const float* dryR, const float* wetL, const float* wetR,
                               float* outL, float* outR, uint32_t frames, int32_t latency, double target,
                               double& gain) {
    const int32_t delay = std::clamp(latency, 0, kMaxLatency);
    for (uint32_t i = 0; i < frames; ++i) {
        ringL_[static_cast<size_t>(write_)] = dryL[i];
        ringR_[static_cast<size_t>(write_)] = dryR[i];
        const auto read = static_cast<size_t>((write_ - delay) & kRingMask);
        write_ = (write_ + 1) & kRingMask;
        const float alignedL = ringL_[read];
        const float alignedR = ringR_[read];

        dryPower_ += kPowerAverageCoef * (dryMeter_.process(alignedL, alignedR) - dryPower_);
        wetPower_ += kPowerAverageCoef * (wetMeter_.process(wetL[i], wetR[i]) - wetPower_);
        if (dryPower_ > kSilentMeanSquare && wetPower_ > kSilentMeanSquare) {
            const double wanted = std::clamp(std::sqrt(wetPower_ / dryPower_), kMinMatchGain, kMaxMatchGain);
            matchGain_ += kMatchGlideCoef * (wanted - matchGain_);
        }

        gain += kCrossfadeCoef * (target - gain);
        const auto g = static_cast<float>(gain);
        const auto match = static_cast<float>(matchGain_);
        const float unprocessedL = alignedL * match;
        const float unprocessedR = alignedR * match;
        const float yL = std::fma(g, wetL[i], std::fma(-g, unprocessedL, unprocessedL));
        const float yR = std::fma(g, wetR[i], std::fma(-g, unprocessedR, unprocessedR));
        outL[i] = std::clamp(yL, -kOutputLimit, kOutputLimit);
        outR[i] = std::clamp(yR, -kOutputLimit, kOutputLimit);
    }
}

} // namespace tarvinole::app
