#pragma once

#include "dsp/fir_oversampler.h"

#include <array>
#include <cstddef>

namespace tarvinole::dsp {

// A chain of first-order all-pass sections y = c x + s, s <- x - c y, each
// feeding the next.
template <std::size_t N>
[[gnu::always_inline]] inline double allpassPath(const std::array<double, N>& coefficients, std::array<double, N>& states,
                                                 double x) {
    for (std::size_t i = 0; i < N; ++i) {
        const double y = coefficients[i] * x + states[i];
        states[i] = x - coefficients[i] * y;
        x = y;
    }
    return x;
}

// Minimum-phase oversampling for "Zero-Latency Live": two cascaded polyphase
// all-pass halfband stages. Its small delay is not compensated.
struct IirHalfbandOversampler {
    static constexpr std::array<double, 6> kStage1PathA{0.036681502163648017, 0.27463175937945444,
                                                        0.5610989697879195,   0.769741833863227,
                                                        0.8922608180038789,   0.9620945483780841};
    static constexpr std::array<double, 6> kStage1PathB{0.13654762463195794, 0.4231386174365671,
                                                        0.6775400499741618,  0.8398896248496389,
                                                        0.9315419599631839,  0.9878163707328959};
    static constexpr std::array<double, 3> kStage2PathA{0.07711507983241622, 0.4599545198946583,
                                                        0.8590884948242539};
    static constexpr std::array<double, 3> kStage2PathB{0.24517915684229605, 0.6725402137122585,
                                                        0.9666563224810412};

    std::array<double, 6> stage1PathA = kStage1PathA;
    std::array<double, 6> stage1PathB = kStage1PathB;
    std::array<double, 6> stage1UpA{};
    std::array<double, 6> stage1UpB{};
    std::array<double, 6> stage1DownA{};
    std::array<double, 6> stage1DownB{};
    std::array<double, 3> stage2PathA = kStage2PathA;
    std::array<double, 3> stage2PathB = kStage2PathB;
    std::array<double, 3> stage2UpA{};
    std::array<double, 3> stage2UpB{};
    std::array<double, 3> stage2DownA{};
    std::array<double, 3> stage2DownB{};

    void reset();

    [[gnu::always_inline]] SamplePair upStage1(double x) {
        return {allpassPath(stage1PathA, stage1UpA, x), allpassPath(stage1PathB, stage1UpB, x)};
    }

    // The stage-1 down step: the second sample runs through path A, the
    // first through path B, and the output is their mean.
    [[gnu::always_inline]] double iirHalfbandDecimate(double first, double second) {
        return 0.5 * (allpassPath(stage1PathA, stage1DownA, second) + allpassPath(stage1PathB, stage1DownB, first));
    }

    [[gnu::always_inline]] SamplePair upStage2(double x) {
        return {allpassPath(stage2PathA, stage2UpA, x), allpassPath(stage2PathB, stage2UpB, x)};
    }

    [[gnu::always_inline]] double downStage2(double first, double second) {
        return 0.5 * (allpassPath(stage2PathA, stage2DownA, second) + allpassPath(stage2PathB, stage2DownB, first));
    }

    // process4x and process2x in two halves, for a caller that runs the
    // high-rate samples itself: the high-rate samples of one base-rate
    // sample in time order (the path-A sample of each pair first), and the
    // base-rate sample their processed values give.
    [[gnu::always_inline]] std::array<double, 4> up4x(double x) {
        const SamplePair up = upStage1(x);
        const SamplePair first = upStage2(up.first);
        const SamplePair second = upStage2(up.second);
        return {first.first, first.second, second.first, second.second};
    }
    [[gnu::always_inline]] double down4x(const std::array<double, 4>& y) {
        const double first = downStage2(y[0], y[1]);
        const double second = downStage2(y[2], y[3]);
        return iirHalfbandDecimate(first, second);
    }
    [[gnu::always_inline]] std::array<double, 2> up2x(double x) {
        const SamplePair up = upStage1(x);
        return {up.first, up.second};
    }
    [[gnu::always_inline]] double down2x(const std::array<double, 2>& y) { return iirHalfbandDecimate(y[0], y[1]); }

    // Processing is any callable double(double), run on the high-rate samples
    // in time order.
    template <class Processing>
    double process4x(double x, Processing&& processing) {
        std::array<double, 4> y = up4x(x);
        for (double& v : y) v = processing(v);
        return down4x(y);
    }

    template <class Processing>
    double process2x(double x, Processing&& processing) {
        std::array<double, 2> y = up2x(x);
        for (double& v : y) v = processing(v);
        return down2x(y);
    }

    // Up and straight down with nothing between: the dry phase match.
    double iirRoundTrip4x(double x);
    double iirRoundTrip2x(double x);
};

} // namespace tarvinole::dsp
