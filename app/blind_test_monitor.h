#pragma once

#include "dsp/loudness_meter.h"

#include <array>
#include <cstdint>

namespace tarvinole::app {

// What the listener hears in the blind test: a crossfade between the
// processed signal and the unprocessed one, where the unprocessed side is
// first delayed by the engine's latency and brought to the processed side's
// K-weighted loudness, so that neither timing nor level gives the answer away.
//
// Output thread only (or the UI thread when it renders with no output thread).
class BlindTestMonitor {
public:
    // 1 - e^(-1/576): a 12 ms crossfade time constant at 48 kHz.
    static constexpr double kCrossfadeCoef = 0.0017346049419677545;
    static constexpr float kOutputLimit = 1.5f;
    static constexpr int32_t kMaxLatency = 1023;

    BlindTestMonitor();

    // One block: `dryL/R` the instance's input, `wetL/R` its output, `target`
    // 1 for the processed side, 0 for the unprocessed one; results in outL/R.
    // `gain` is the crossfade position carried between blocks (1 = processed).
    void process(const float* dryL, const float* dryR, const float* wetL, const float* wetR, float* outL,
                 float* outR, uint32_t frames, int32_t latency, double target, double& gain);

    // The level the unprocessed side is given, as a linear factor.
    double matchGain() const { return matchGain_; }
    void reset();

private:
    static constexpr int32_t kRingSize = 1024;

    dsp::LoudnessMeter dryMeter_;
    dsp::LoudnessMeter wetMeter_;
    std::array<float, kRingSize> ringL_{};
    std::array<float, kRingSize> ringR_{};
    int32_t write_ = 0;
    double dryPower_ = 0.0;
    double wetPower_ = 0.0;
    double matchGain_ = 1.0;
};

} // namespace tarvinole::app
