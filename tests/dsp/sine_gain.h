#pragma once

#include <cmath>

namespace tarvinole::dsp::testing {

// Steady-state gain in dB of a per-sample process at one frequency: a sine
// runs long enough to settle, then output and input RMS are compared over
// whole cycles of the measuring window.
template <typename Process>
double sineGainDb(Process&& process, double sampleRate, double hz, double amplitude = 0.01) {
    constexpr double kTwoPi = 6.283185307179586;
    const int settle = static_cast<int>(sampleRate * 0.25 + 8.0 * sampleRate / hz);
    const int cycles = hz < 200.0 ? 20 : 200;
    const int measure = static_cast<int>(std::round(cycles * sampleRate / hz));
    double inEnergy = 0.0;
    double outEnergy = 0.0;
    for (int n = 0; n < settle + measure; ++n) {
        const double x = amplitude * std::sin(kTwoPi * hz * n / sampleRate);
        const double y = process(x);
        if (n >= settle) {
            inEnergy += x * x;
            outEnergy += y * y;
        }
    }
    return 10.0 * std::log10(outEnergy / inEnergy);
}

inline double toDb(double gain) { return 20.0 * std::log10(gain); }

} // namespace tarvinole::dsp::testing
