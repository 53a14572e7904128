/*
 * Builds engines and stereo test signals, runs the signals through an engine and measures the
 * result. A typical path is quietSettings into makeEngine, a generated StereoBuffer through
 * render, then rms or peak over a range of one output channel. No state is shared between the
 * helpers, so whatever carries over from one render to the next lives in the Engine the caller
 * holds.
 */
#pragma once

#include "dsp/engine.h"
#include "dsp/engine_settings.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvinole::dsp::testing {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;

    // Both channels get the same length, which size() relies on by reading only the left.
    explicit StereoBuffer(size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// The engine is large (the tank's tables); keep it off the stack.
inline std::unique_ptr<Engine> makeEngine(double sampleRate, const EngineSettings& settings) {
    auto engine = std::make_unique<Engine>(48000.0);
    engine->prepare(sampleRate);
    engine->applySettings(settings, true);
    return engine;
}

// Settings that leave only what a test asks for: no level match, no
// modulation, no feedback, flat filters.
inline EngineSettings quietSettings(int32_t routingMode) {
    // Fields not set below keep their EngineSettings defaults.
    EngineSettings s;
    s.routingMode = routingMode;
    s.levelMatch = 0;
    s.feedback = 0.0;
    s.envDepth = 0.0;
    s.lfoDepth = 0.0;
    s.lowCutHz = 20.0;
    s.trimDb = 0.0;
    return s;
}

inline StereoBuffer render(Engine& engine, const StereoBuffer& input, int32_t chunk = 512) {
    StereoBuffer out(input.size());
    const auto n = static_cast<int32_t>(input.size());
    for (int32_t i = 0; i < n; i += chunk) {
        // The last chunk may be short: 1000 samples at the default 512 go through as 512 and 488.
        // A chunk of zero would never advance the loop.
        const int32_t m = std::min(chunk, n - i);
        engine.processChunk(input.left.data() + i, input.right.data() + i, out.left.data() + i,
                            out.right.data() + i, m);
    }
    return out;
}

inline StereoBuffer silence(size_t n) { return StereoBuffer(n); }

inline StereoBuffer impulse(size_t n, float amplitude = 1.0f, size_t at = 0) {
    StereoBuffer b(n);
    // The index must be below n, as operator[] does no bounds check.
    b.left[at] = amplitude;
    b.right[at] = amplitude;
    return b;
}

// Deterministic white noise in -amplitude..amplitude, independent per channel.
inline StereoBuffer noise(size_t n, float amplitude, uint32_t seed = 12345u) {
    StereoBuffer b(n);
    uint32_t x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits over 2^23 give 0 up to just under 2, so the result spans -1 inclusive to
        // 1 exclusive.
        return static_cast<float>(static_cast<double>(x >> 8) / 8388608.0 - 1.0);
    };
    for (size_t i = 0; i < n; ++i) {
        // Both channels draw in turn from one generator, so reordering these two lines changes
        // every seeded signal.
        b.left[i] = amplitude * next();
        b.right[i] = amplitude * next();
    }
    return b;
}

inline StereoBuffer sine(size_t n, double hz, double sampleRate, float amplitude) {
    StereoBuffer b(n);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / sampleRate));
        b.left[i] = v;
        b.right[i] = v;
    }
    return b;
}

inline double rms(const std::vector<float>& x, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    // An empty range gives 0 instead of dividing by zero.
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

inline double peak(const std::vector<float>& x, size_t begin, size_t end) {
    double p = 0.0;
    for (size_t i = begin; i < end; ++i)
        p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

} // namespace tarvinole::dsp::testing
