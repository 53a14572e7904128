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

constexpr double kMeanSquareFloor = 1e-8;
constexpr double kMeanSquareRate = 2.5; // 1 / 400 ms

LoudnessMeter::Biquad designShelf(double fs) {
    const double k = std::tan(kPi * kShelfHz / fs);
    const double a0 = 1.0 + k * kShelfInvQ + k * k;
    LoudnessMeter::Biquad f;
    f.b0 = (kShelfVh + k * kShelfVbOverQ + k * k) / a0;
    f.b1 = 2.0 * (k * k - kShelfVh) / a0;
    f.b2 = (kShelfVh - k * kShelfVbOverQ + k * k) / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k * kShelfInvQ + k * k) / a0;
    return f;
}

LoudnessMeter::Biquad designHighPass(double fs) {
    const double k = std::tan(kPi * kHighPassHz / fs);
    const double a0 = 1.0 + k * kHighPassInvQ + k * k;
    LoudnessMeter::Biquad f;
    f.b0 = 1.0 / a0;
    f.b1 = -2.0 / a0;
    f.b2 = 1.0 / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k * kHighPassInvQ + k * k) / a0;
    return f;
}

} // namespace

void LoudnessMeter::prepare(double rate) {
    sampleRate = rate;
    for (int c = 0; c < 2; ++c) {
        shelf[c] = designShelf(rate);
        highPass[c] = designHighPass(rate);
    }
    smoothing = 1.0 - std::exp(-kMeanSquareRate / rate);
    meanSquare = kMeanSquareFloor;
}

void LoudnessMeter::reset() {
    for (int c = 0; c < 2; ++c) {
        shelf[c].z1 = shelf[c].z2 = 0.0;
        highPass[c].z1 = highPass[c].z2 = 0.0;
    }
    meanSquare = kMeanSquareFloor;
}

double LoudnessMeter::process(double left, double right) {
    const double yl = highPass[0].process(shelf[0].process(left));
    const double yr = highPass[1].process(shelf[1].process(right));
    const double z = 0.5 * (yl * yl + yr * yr);
    meanSquare += (z - meanSquare) * smoothing;
    return z;
}

} // namespace tarvinole::dsp
