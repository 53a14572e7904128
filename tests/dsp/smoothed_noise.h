#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// Noise at a quarter of the rate within [-peak, peak], held and smoothed by
// two poles as the oversampler and the circuit's filters leave the signal
// after the circuit core.
inline std::vector<double> heldSmoothedNoise(double peak, std::size_t samples) {
    constexpr double kSmoothing = 0.12;
    std::vector<double> signal(samples);
    uint32_t x = 1u;
    double held = 0.0;
    double first = 0.0;
    double second = 0.0;
    for (std::size_t n = 0; n < samples; ++n) {
        if (n % 4 == 0) {
            x = x * 1664525u + 1013904223u;
            held = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
        }
        first += kSmoothing * (held - first);
        second += kSmoothing * (first - second);
        signal[n] = peak * second;
    }
    return signal;
}

} // namespace tarvinole::dsp
