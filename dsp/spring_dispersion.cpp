/*
 * Turns four base coefficients into the second-order all-pass coefficients that
 * SpringDispersion::process runs, and clears that filter's state. The design works in double
 * precision on 160 first-order stages per lane, then merges neighbours into sections stored as
 * floats.
 */
#include "dsp/spring_dispersion.h"

#include <algorithm>
#include <iterator>

namespace tarvinole::dsp {

void designDispersion(SpringDispersion& dispersion, const double coefficients[4]) {
    constexpr int kGroups = 4;
    constexpr int kStagesPerGroup = 40;
    constexpr int kStages = kGroups * kStagesPerGroup;
    // Each lane spreads its stages' transition frequencies by its own factor.
    constexpr double kLaneBase[4] = {1.0, 0.938, 1.072, 0.892};
    constexpr double kLaneSlope[4] = {0.0012500000000000002, 0.0011725000000000001, 0.0013400000000000003,
                                      0.0011150000000000003};
    double stages[SpringDispersion::kLanes][kStages];
    for (int g = 0; g < kGroups; ++g) {
        const double c = std::clamp(coefficients[g], -0.992, 0.95);
        for (int i = 0; i < kStagesPerGroup; ++i) {
            for (int k = 0; k < SpringDispersion::kLanes; ++k) {
                // At s = 1 the mapping returns c itself; a larger s moves it towards -1. With c =
                // -0.5, lane 0 runs from -0.5 at i = 0 to about -0.518 at i = 39, where s =
                // 1.04875.
                const double s = kLaneBase[k] + kLaneSlope[k] * i;
                const double u = s * (1.0 - c);
                const double coefficient = ((1.0 + c) - u) / std::max((1.0 + c) + u, 1e-9);
                // A magnitude below 1 keeps each stage's pole inside the unit circle.
                stages[k][kStagesPerGroup * g + i] = std::clamp(coefficient, -0.988, 0.988);
            }
        }
    }
    for (int j = 0; j < SpringDispersion::kSections; ++j) {
        for (int k = 0; k < SpringDispersion::kLanes; ++k) {
            // Two first-order all-passes in series equal one second-order all-pass with a0 = pq
            // and a1 = p + q.
            const double p = stages[k][2 * j];
            const double q = stages[k][2 * j + 1];
            dispersion.a0[j * SpringDispersion::kLanes + k] = static_cast<float>(p * q);
            dispersion.a1[j * SpringDispersion::kLanes + k] = static_cast<float>(p + q);
        }
    }
    for (int j = 0; j < SpringDispersion::kSections; ++j) {
        for (int k = 0; k < SpringDispersion::kLanes; ++k) {
            const int at = j * SpringDispersion::kLanes + k;
            // Needs a0 complete. Section 5, for example, gets a0 of section 4 times its own,
            // within one lane.
            const double own = dispersion.a0[at];
            const double before = j % SpringDispersion::kGroupSections == 0
                                      ? 1.0
                                      : static_cast<double>(dispersion.groupGain[at - SpringDispersion::kLanes]);
            dispersion.groupGain[at] = static_cast<float>(before * own);
        }
    }
}

void SpringDispersion::clearState() {
    // Coefficients and gains stay, so the filter can run on without a new design.
    std::fill(std::begin(s1), std::end(s1), 0.0f);
    std::fill(std::begin(s2), std::end(s2), 0.0f);
}

} // namespace tarvinole::dsp
