#pragma once

namespace tarvinole::dsp {

// Minimum-phase 2x halfband pair around the bright tone filter, so that a
// resonant peak near the top of the band does not fold back.
struct BrightToneChain {
    static constexpr int kSections = 3;
    static constexpr double kPathA[kSections] = {0.07711507983241622, 0.4599545198946583, 0.8590884948242539};
    static constexpr double kPathB[kSections] = {0.24517915684229605, 0.6725402137122585, 0.9666563224810412};

    double upA[kSections] = {};
    double upB[kSections] = {};
    double downA[kSections] = {};
    double downB[kSections] = {};

    void reset() {
        for (int i = 0; i < kSections; ++i)
            upA[i] = upB[i] = downA[i] = downB[i] = 0.0;
    }

    // One input sample to the pair (first, second) in time order.
    void up(double x, double& first, double& second) {
        first = run(kPathA, upA, x);
        second = run(kPathB, upB, x);
    }

    // The pair in time order back to one sample.
    double down(double first, double second) {
        return 0.5 * (run(kPathA, downA, second) + run(kPathB, downB, first));
    }

private:
    static double run(const double (&c)[kSections], double (&s)[kSections], double x) {
        for (int i = 0; i < kSections; ++i) {
            const double y = c[i] * x + s[i];
            s[i] = x - c[i] * y;
            x = y;
        }
        return x;
    }
};

} // namespace tarvinole::dsp
