/*
 * Designs the two weighting filters for the running rate and sets the start state of the smoothed
 * power. prepare() must run before process(), because the default filters pass the signal
 * unchanged and the default smoothing of zero freezes meanSquare. reset() clears the signal
 * history but keeps the design.
 */
#include "dsp/loudness_meter.h"

#include <cmath>

namespace tarvinole::dsp {

namespace {

constexpr double kPi = 3.14159265358979323846;

// K-weighting stage 1: the high shelf modelling the head.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfVh = 1.5848647011308556;
constexpr double kShelfVbOverQ = 1.7799278940417869;
constexpr double kShelfInvQ = 1.414076664088621;
// K-weighting stage 2: the low-frequency high-pass.
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassInvQ = 1.9986927057725021;

// A start value, not a lower bound: silence lets process() decay below it.
constexpr double kMeanSquareFloor = 1e-8;
constexpr double kMeanSquareRate = 2.5; // 1 / 400 ms

LoudnessMeter::Biquad designShelf(double fs) {
    // The tangent prewarps the corner frequency for the bilinear transform, so it lands in the
    // same place at any sample rate.
    const double k = std::tan(kPi * kShelfHz / fs);
    const double a0 = 1.0 + k * kShelfInvQ + k * k;
    LoudnessMeter::Biquad f;
    // Dividing by a0 leaves unity gain at DC and kShelfVh, about +4 dB, at Nyquist.
    f.b0 = _mm_set1_pd((kShelfVh + k * kShelfVbOverQ + k * k) / a0);
    f.b1 = _mm_set1_pd(2.0 * (k * k - kShelfVh) / a0);
    f.b2 = _mm_set1_pd((kShelfVh - k * kShelfVbOverQ + k * k) / a0);
    f.a1 = _mm_set1_pd(2.0 * (k * k - 1.0) / a0);
    f.a2 = _mm_set1_pd((1.0 - k * kShelfInvQ + k * k) / a0);
    return f;
}

LoudnessMeter::Biquad designHighPass(double fs) {
    const double k = std::tan(kPi * kHighPassHz / fs);
    const double a0 = 1.0 + k * kHighPassInvQ + k * k;
    LoudnessMeter::Biquad f;
    // The 1, -2, 1 numerator puts a double zero at DC; gain at Nyquist is 1.
    f.b0 = _mm_set1_pd(1.0 / a0);
    f.b1 = _mm_set1_pd(-2.0 / a0);
    f.b2 = _mm_set1_pd(1.0 / a0);
    f.a1 = _mm_set1_pd(2.0 * (k * k - 1.0) / a0);
    f.a2 = _mm_set1_pd((1.0 - k * kHighPassInvQ + k * k) / a0);
    return f;
}

} // namespace

void LoudnessMeter::prepare(double rate) {
    sampleRate = rate;
    // The new filters arrive with zeroed state, so this also clears the history.
    shelf = designShelf(rate);
    highPass = designHighPass(rate);
    smoothing = 1.0 - std::exp(-kMeanSquareRate / rate);
    meanSquare = kMeanSquareFloor;
}

void LoudnessMeter::reset() {
    shelf.reset();
    highPass.reset();
    meanSquare = kMeanSquareFloor;
}

} // namespace tarvinole::dsp
