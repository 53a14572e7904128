#pragma once

#include "dsp/circuit_math.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tarvinole::dsp {

using Vector3 = std::array<double, 3>;
using Matrix3 = std::array<Vector3, 3>;

// Guess range, step limit and physical range of one unknown node voltage.
struct NodeLimits {
    double guessLow;
    double guessHigh;
    double stepLimit;
    double low;
    double high;
};

// Filled only when a test attaches it to a stage; the product leaves it null.
struct NewtonStatistics {
    uint64_t solves = 0;
    uint64_t steps = 0;
    uint64_t unconverged = 0;
    int32_t mostStepsInOneSolve = 0;
};

struct NewtonOutcome {
    int32_t steps;
    // The residuals of the final iterate are within the tolerance.
    bool converged;
};

inline double largestMagnitude(const Vector3& r) {
    const double a = std::fabs(r[0]);
    const double b = std::fabs(r[1]);
    const double c = std::fabs(r[2]);
    const double ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// A Newton step no longer than this (volts, on every unknown) ends the solve
// without a further evaluation: the device currents of the new iterate are
// taken from their tangent at the old one. Their error is half the current
// law's curvature times the squared step, below 1e-11 A for the tube laws,
// far inside the residual tolerance the full evaluation would accept.
inline constexpr double kTangentStepLimit = 1e-4;

// A Jacobian whose determinant is at most this in magnitude ends the iteration.
inline constexpr double kSingularJacobian = 1e-24;

// The cofactors of the first row of a 3x3 Jacobian and its determinant, for
// one double or for the lanes of a vector alike (the same operations in the
// same order).
template <class T>
struct Cofactors3 {
    T c00;
    T c01;
    T c02;
    T det;
};

template <class T>
[[gnu::always_inline]] inline Cofactors3<T> cofactorsOf(const std::array<std::array<T, 3>, 3>& j) {
    const T c00 = j[1][1] * j[2][2] - j[1][2] * j[2][1];
    const T c01 = j[1][2] * j[2][0] - j[1][0] * j[2][2];
    const T c02 = j[1][0] * j[2][1] - j[1][1] * j[2][0];
    return {c00, c01, c02, j[0][0] * c00 + j[0][1] * c01 + j[0][2] * c02};
}

// delta = j^-1 r by Cramer's rule, from the cofactors and 1/det.
template <class T>
[[gnu::always_inline]] inline void cramerStep(const std::array<std::array<T, 3>, 3>& j, const std::array<T, 3>& r,
                                              const Cofactors3<T>& c, T inverseDet, std::array<T, 3>& delta) {
    delta[0] = (r[0] * c.c00 + j[0][1] * (r[2] * j[1][2] - r[1] * j[2][2]) + j[0][2] * (r[1] * j[2][1] - r[2] * j[1][1])) *
               inverseDet;
    delta[1] = (j[0][0] * (r[1] * j[2][2] - r[2] * j[1][2]) + r[0] * c.c01 + j[0][2] * (r[2] * j[1][0] - r[1] * j[2][0])) *
               inverseDet;
    delta[2] = (j[0][0] * (r[2] * j[1][1] - r[1] * j[2][1]) + j[0][1] * (r[1] * j[2][0] - r[2] * j[1][0]) + r[0] * c.c02) *
               inverseDet;
}

// delta = j^-1 r by Cramer's rule on the cofactors of the first row; false
// where j is singular, with delta untouched.
[[gnu::always_inline]] inline bool solveCramer3(const Matrix3& j, const Vector3& r, Vector3& delta) {
    const Cofactors3<double> c = cofactorsOf(j);
    if (!(std::fabs(c.det) > kSingularJacobian)) return false;
    cramerStep(j, r, c, 1.0 / c.det, delta);
    return true;
}

// The tube stages' Newton frame: at most four clamped steps from the guess.
// Circuit::residual(x, r) fills the residuals and keeps the device currents
// of x; Circuit::newtonStep(r, delta) gives the step J^-1 r at the x of the
// last residual, keeps the current slopes and is false where J is singular;
// Circuit::followTangent(delta) moves the kept currents along those slopes to
// x - delta; Circuit::clamp(v, low, high) is clampTo as the circuit's build
// computes it. A circuit may also offer quickResidual(x, delta, r): the
// residuals after a small step more cheaply than residual(), false where the
// step is too large for it. A circuit that names a kSettledStepLimit also
// ends the solve on the tangent once a step that met a node's range moves no
// unknown further than that: the clamped node stays put and the others have
// settled, so the remaining steps would only repeat the same evaluation.
template <class Circuit>
[[gnu::always_inline]] inline NewtonOutcome solveNewton3(Circuit& circuit, Vector3& x,
                                                         const std::array<NodeLimits, 3>& limits) {
    constexpr int kMaxSteps = 4;
    constexpr double kResidualTolerance = 2e-9;
    for (int i = 0; i < 3; ++i) x[i] = Circuit::clamp(x[i], limits[i].guessLow, limits[i].guessHigh);
    Vector3 r{};
    for (int step = 0; step < kMaxSteps; ++step) {
        circuit.residual(x, r);
        if (largestMagnitude(r) < kResidualTolerance) return {step, true};
        Vector3 delta{};
        // residual() has already kept the currents of this x, so a singular
        // Jacobian ends the iteration with them.
        if (!circuit.newtonStep(r, delta)) return {step, false};
        Vector3 moved{};
        for (int i = 0; i < 3; ++i)
            moved[i] = x[i] - Circuit::clamp(delta[i], -limits[i].stepLimit, limits[i].stepLimit);
        // A node within its range is its own clamp, so the test of the three
        // ranges tells whether any was clamped; taken on predicted branches,
        // it keeps the next evaluation from waiting for the clamps.
        const auto within = [&](int i) { return moved[i] >= limits[i].low && moved[i] <= limits[i].high; };
        if (!(within(0) && within(1) && within(2))) [[unlikely]] {
            const Vector3 before = x;
            for (int i = 0; i < 3; ++i) x[i] = Circuit::clamp(moved[i], limits[i].low, limits[i].high);
            if constexpr (requires { Circuit::kSettledStepLimit; }) {
                const Vector3 movedBy{before[0] - x[0], before[1] - x[1], before[2] - x[2]};
                if (largestMagnitude(movedBy) < Circuit::kSettledStepLimit) {
                    circuit.followTangent(movedBy);
                    return {step + 1, false};
                }
            }
            continue;
        }
        x = moved;
        if (largestMagnitude(delta) < kTangentStepLimit) {
            circuit.followTangent(delta);
            return {step + 1, true};
        }
        if constexpr (requires { circuit.quickResidual(x, delta, r); }) {
            if (circuit.quickResidual(x, delta, r) && largestMagnitude(r) < kResidualTolerance) return {step + 1, true};
        }
    }
    // The currents of the final iterate; the residual only tells a test
    // whether the budget sufficed.
    circuit.residual(x, r);
    return {kMaxSteps, largestMagnitude(r) < kResidualTolerance};
}

inline void recordNewton(NewtonStatistics* statistics, NewtonOutcome outcome) {
    if (statistics == nullptr) return;
    ++statistics->solves;
    statistics->steps += static_cast<uint64_t>(outcome.steps);
    if (!outcome.converged) ++statistics->unconverged;
    if (outcome.steps > statistics->mostStepsInOneSolve) statistics->mostStepsInOneSolve = outcome.steps;
}

} // namespace tarvinole::dsp
