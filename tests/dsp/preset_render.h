#pragma once

#include "dsp/engine.h"
#include "dsp/engine_settings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// A ten-second programme through the engine and a compact fingerprint of the
// result, so that a render can be compared with a reference engine's without
// keeping the reference audio.
namespace tarvinole::dsp::test {

inline constexpr double kProgrammeRate = 48000.0;
inline constexpr int32_t kProgrammeFrames = 480000;
inline constexpr int32_t kSketchLength = 24;
inline constexpr int32_t kBandCount = 8;

struct Programme {
    std::vector<float> left;
    std::vector<float> right;
};

// Noise bursts, a sung note with vibrato, a bar of drums, then 2.5 s of tail.
inline Programme makeProgramme() {
    constexpr double kTwoPi = 6.283185307179586;
    const double fs = kProgrammeRate;
    Programme p{std::vector<float>(kProgrammeFrames, 0.0f), std::vector<float>(kProgrammeFrames, 0.0f)};
    uint32_t state = 12345u;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    };
    std::vector<double> l(kProgrammeFrames, 0.0);
    std::vector<double> r(kProgrammeFrames, 0.0);
    auto at = [fs](double seconds) { return static_cast<int32_t>(seconds * fs); };

    for (double start : {0.1, 0.6, 1.1, 1.6}) {
        for (int32_t i = 0; i < at(0.12); ++i) {
            const double e = 0.5 * std::exp(-(i / fs) / 0.04);
            l[at(start) + i] += e * noise();
            r[at(start) + i] += e * noise();
        }
    }

    // A 220 Hz voice with 5.5 Hz vibrato and two formant bumps.
    double phase = 0.0;
    const int32_t noteStart = at(2.0);
    const int32_t noteLength = at(3.0);
    for (int32_t i = 0; i < noteLength; ++i) {
        const double t = i / fs;
        const double f0 = 220.0 * (1.0 + 0.015 * std::sin(kTwoPi * 5.5 * t));
        phase += kTwoPi * f0 / fs;
        const double attack = std::min(t / 0.08, 1.0);
        const double release = std::min((noteLength - i) / fs / 0.3, 1.0);
        double v = 0.0;
        for (int h = 1; h <= 12; ++h) {
            const double f = h * 220.0;
            const double formant = 1.0 + 2.0 * std::exp(-std::pow((f - 700.0) / 250.0, 2.0)) +
                                   1.2 * std::exp(-std::pow((f - 2400.0) / 400.0, 2.0));
            v += formant / h * std::sin(h * phase);
        }
        v *= 0.12 * attack * release;
        l[noteStart + i] += v;
        r[noteStart + i] += 0.8 * v;
    }

    // Kicks on the beats, snares between, hats on every eighth.
    for (double start : {5.0, 6.0, 7.0}) {
        double kickPhase = 0.0;
        for (int32_t i = 0; i < at(0.45); ++i) {
            const double t = i / fs;
            kickPhase += kTwoPi * (45.0 + 75.0 * std::exp(-t / 0.05)) / fs;
            const double v = 0.8 * std::exp(-t / 0.15) * std::sin(kickPhase);
            l[at(start) + i] += v;
            r[at(start) + i] += v;
        }
    }
    for (double start : {5.5, 6.5}) {
        for (int32_t i = 0; i < at(0.3); ++i) {
            const double t = i / fs;
            const double v = 0.4 * std::exp(-t / 0.08) * noise() + 0.3 * std::exp(-t / 0.1) * std::sin(kTwoPi * 190.0 * t);
            l[at(start) + i] += v;
            r[at(start) + i] += 0.9 * v;
        }
    }
    for (int k = 0; k < 10; ++k) {
        const int32_t start = at(5.0 + 0.25 * k);
        double previous = 0.0;
        for (int32_t i = 0; i < at(0.08); ++i) {
            const double n = noise();
            const double v = 0.15 * std::exp(-(i / fs) / 0.02) * (n - previous);
            previous = n;
            l[start + i] += (k % 2 == 0 ? 0.6 : 1.0) * v;
            r[start + i] += (k % 2 == 0 ? 1.0 : 0.6) * v;
        }
    }
    for (int32_t i = 0; i < kProgrammeFrames; ++i) {
        p.left[i] = static_cast<float>(l[i]);
        p.right[i] = static_cast<float>(r[i]);
    }
    return p;
}

// The engine's output for the programme, in 480-frame chunks at 48 kHz.
inline Programme renderProgramme(const EngineSettings& settings, const Programme& input) {
    constexpr int32_t kChunk = 480;
    auto engine = std::make_unique<Engine>(kProgrammeRate);
    engine->prepare(kProgrammeRate);
    engine->applySettings(settings, true);
    Programme out{std::vector<float>(kProgrammeFrames), std::vector<float>(kProgrammeFrames)};
    for (int32_t i = 0; i < kProgrammeFrames; i += kChunk) {
        engine->processChunk(input.left.data() + i, input.right.data() + i, out.left.data() + i, out.right.data() + i,
                             kChunk);
    }
    return out;
}

// Per channel: the energy, kSketchLength projections on fixed random +-1
// sequences and the levels of eight octave bands (63 Hz to 8 kHz) over the
// last five seconds. For a difference d between two renders each projection
// moves by a value of variance |d|^2, so the mean square of the projection
// differences estimates |d|^2 without either render's samples.
struct ChannelFingerprint {
    double energy;
    std::array<double, kSketchLength> sketch;
    std::array<double, kBandCount> bandDb;
};

struct Fingerprint {
    ChannelFingerprint left;
    ChannelFingerprint right;
};

inline ChannelFingerprint fingerprintChannel(const std::vector<float>& x, uint32_t seed) {
    ChannelFingerprint f{};
    for (float v : x) f.energy += static_cast<double>(v) * v;
    for (int32_t k = 0; k < kSketchLength; ++k) {
        uint32_t s = seed + 7919u * static_cast<uint32_t>(k + 1);
        double sum = 0.0;
        for (float v : x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            sum += (s & 1u) != 0 ? static_cast<double>(v) : -static_cast<double>(v);
        }
        f.sketch[k] = sum;
    }
    // Band-pass biquads (constant 0 dB peak gain, Q = sqrt 2, one octave).
    constexpr double kPi = 3.141592653589793;
    for (int32_t b = 0; b < kBandCount; ++b) {
        const double centre = 62.5 * std::pow(2.0, b);
        const double w = 2.0 * kPi * centre / kProgrammeRate;
        const double alpha = std::sin(w) / (2.0 * 1.4142135623730951);
        const double a0 = 1.0 + alpha;
        const double b0 = alpha / a0;
        const double a1 = -2.0 * std::cos(w) / a0;
        const double a2 = (1.0 - alpha) / a0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, energy = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double in = x[i];
            const double y = b0 * in - b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            if (i >= x.size() / 2) energy += y * y;
        }
        f.bandDb[b] = 10.0 * std::log10(energy + 1e-30);
    }
    return f;
}

inline Fingerprint fingerprint(const Programme& render) {
    return {fingerprintChannel(render.left, 0x9e3779b9u), fingerprintChannel(render.right, 0x7f4a7c15u)};
}

// The estimated level of the difference between two renders relative to the
// reference's, in dB.
inline double differenceDb(const ChannelFingerprint& reference, const ChannelFingerprint& candidate) {
    double sum = 0.0;
    for (int32_t k = 0; k < kSketchLength; ++k) {
        const double d = candidate.sketch[k] - reference.sketch[k];
        sum += d * d;
    }
    return 10.0 * std::log10(sum / kSketchLength / std::max(reference.energy, 1e-30) + 1e-300);
}

// A render that still rings loudly 2.5 s after the programme ended: the last
// half second within 30 dB of the mean level.
inline bool sustainsOnItsOwn(const Programme& render) {
    double total = 0.0;
    double tail = 0.0;
    const int32_t tailStart = kProgrammeFrames - static_cast<int32_t>(0.5 * kProgrammeRate);
    for (int32_t i = 0; i < kProgrammeFrames; ++i) {
        const double e = static_cast<double>(render.left[i]) * render.left[i] +
                         static_cast<double>(render.right[i]) * render.right[i];
        total += e;
        if (i >= tailStart) tail += e;
    }
    const double meanAll = total / kProgrammeFrames;
    const double meanTail = tail / (kProgrammeFrames - tailStart);
    return meanTail > 1e-3 * meanAll;
}

} // namespace tarvinole::dsp::test
