#pragma once

#include <cmath>
#include <vector>

namespace tarvinole::dsp::testing {

// Amplitude and phase (radians, relative to a sine of zero phase) of one
// frequency in a signal. Exact for tones that complete whole cycles within
// the signal, which every caller arranges.
struct ToneComponent {
    double amplitude;
    double phase;
};

inline ToneComponent measureTone(const std::vector<double>& signal, double cyclesPerSample) {
    constexpr double kTwoPi = 6.283185307179586;
    double sinePart = 0.0;
    double cosinePart = 0.0;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double angle = kTwoPi * cyclesPerSample * static_cast<double>(n);
        sinePart += signal[n] * std::sin(angle);
        cosinePart += signal[n] * std::cos(angle);
    }
    const double scale = 2.0 / static_cast<double>(signal.size());
    return {scale * std::hypot(sinePart, cosinePart), std::atan2(cosinePart, sinePart)};
}

// Harmonics 2..highest of a tone relative to its fundamental.
inline double totalHarmonicDistortion(const std::vector<double>& signal, double cyclesPerSample, int highest = 7) {
    const double fundamental = measureTone(signal, cyclesPerSample).amplitude;
    double sum = 0.0;
    for (int k = 2; k <= highest; ++k) {
        const double a = measureTone(signal, k * cyclesPerSample).amplitude;
        sum += a * a;
    }
    return std::sqrt(sum) / fundamental;
}

} // namespace tarvinole::dsp::testing
