#pragma once

#include <cstdint>

namespace tarvinole::dsp {

// Loud noise, band-limited by a one-pole low-pass as an oversampler leaves
// it: the input moves by volts per sample and swings a stage between cutoff
// and conduction, so that its Newton steps change from sample to sample.
class SmoothedNoise {
public:
    SmoothedNoise(double level, double smoothing, uint32_t seed) : level_(level), smoothing_(smoothing), seed_(seed) {}

    double next() {
        seed_ = seed_ * 1664525u + 1013904223u;
        const double white = static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0;
        value_ += smoothing_ * (level_ * white - value_);
        return value_;
    }

private:
    double level_;
    double smoothing_;
    uint32_t seed_;
    double value_ = 0.0;
};

} // namespace tarvinole::dsp
