#include "dsp/zdf_svf.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace tarvinole::dsp {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kMinCutoffHz = 25.0;
// Above 18.5 kHz a filter running at a high rate opens much faster, so that
// the top of the cutoff range leaves it fully open.
constexpr double kHighRate = 120000.0;
constexpr double kOpeningStartHz = 18500.0;
constexpr double kOpeningSlope = 14.5;
// Resonance 0 gives k = sqrt(2), a Butterworth response; above about 1.105
// k turns negative and the saturated states bound the oscillation.
constexpr double kButterworthDamping = 1.41421356;
constexpr double kResonanceToDamping = 1.28;
constexpr double kMaxResonance = 1.15;
} // namespace

void ZdfSvf::prepare(double rate, double highestCutoff) {
    sampleRate = rate;
    piOverSampleRate = kPi / rate;
    highestCutoffHz = highestCutoff;
    lastCutoffHz = -1.0;
    lastResonance = -1.0;
    reset();
}

void ZdfSvf::recompute(double hz, double resonance) {
    lastCutoffHz = hz;
    lastResonance = resonance;
    if (sampleRate >= kHighRate && hz > kOpeningStartHz) hz += kOpeningSlope * (hz - kOpeningStartHz);
    hz = std::clamp(hz, kMinCutoffHz, highestCutoffHz);
    g = fastTan(hz * piOverSampleRate);
    const double k = kButterworthDamping - kResonanceToDamping * std::clamp(resonance, 0.0, kMaxResonance);
    kPlusG = k + g;
    h = 1.0 / (1.0 + g * kPlusG);
}

void ZdfSvf::copyCoefficientsFrom(const ZdfSvf& other) {
    sampleRate = other.sampleRate;
    piOverSampleRate = other.piOverSampleRate;
    highestCutoffHz = other.highestCutoffHz;
    lastCutoffHz = other.lastCutoffHz;
    lastResonance = other.lastResonance;
    g = other.g;
    kPlusG = other.kPlusG;
    h = other.h;
}

double ZdfSvf::magnitudeAt(double hz, double morph) const {
    // The trapezoidal integrators map the analogue prototype by the bilinear
    // transform: s = j tan(pi f / fs) / g in units of the cutoff.
    const double omega = std::tan(hz * piOverSampleRate) / g;
    const std::complex<double> s(0.0, omega);
    const double k = kPlusG - g;
    const std::complex<double> denominator = s * s + k * s + 1.0;
    const std::complex<double> lp = 1.0 / denominator;
    const std::complex<double> bp = s / denominator;
    const std::complex<double> hp = s * s / denominator;
    const std::complex<double> y = morph <= 0.5 ? lp * (1.0 - 2.0 * morph) + bp * (2.0 * morph)
                                                : bp * (2.0 - 2.0 * morph) + hp * (2.0 * morph - 1.0);
    return std::abs(y);
}

} // namespace tarvinole::dsp
