#include "dsp/modal_tank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "dsp/double_lanes.h"

#include <emmintrin.h>

namespace tarvinole::dsp {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kLnThousand = 6.907755278982138;

constexpr double kMinDecaySeconds = 0.25;
constexpr double kMaxDecaySeconds = 12.0;

constexpr double kSpringBaseHz[4] = {37.5, 41.2, 44.8, 49.1};
constexpr int kPlateUniquenessAttempts = 32;

constexpr double kShimmerChangeThreshold = 0.0001;
constexpr uint32_t kDriftInterval = 16;
constexpr double kDriftPull = 0.004;
constexpr double kPlateOutputGain = 0.16;
constexpr double kSpringOutputGain = 0.145;
constexpr double kSideThreshold = 1e-9;

constexpr double kCrashStrengthMin = 0.1;
constexpr double kCrashStrengthMax = 2.5;
constexpr double kCrashAmplitude = 960.0;
constexpr double kStrikeAmplitude = 420.0;
// The mailbox default; a strike is otherwise taken as given, bounded only so
// that no absurd value can blow the tank up.
constexpr double kStrikeStrengthDefault = 2.0;
constexpr double kStrikeStrengthLimit = 8.0;
constexpr double kDampTouchDepth = 35.0;
constexpr double kFrictionOnThreshold = 0.0001;

constexpr double kPositionDefaults[4] = {0.68, 0.34, 0.32, 0.71};

// The shimmer matrices: A is these rows times sqrt(2 s), B this diagonal
// times sqrt(s). The per-sample coupling sums visit only the entries that
// are nonzero for every amount, in the order of the full sums, so that they
// give the same result to the bit with a third of the multiplies.
constexpr double kShimmerRowsA[16] = {1, 1, 1, 1, 280, 25, 0, 0, 65, 85, 12, 0, 25, 35, 22, 4};
constexpr double kShimmerDiagonalB[4] = {0, 16, 38, 88};

constexpr bool inShimmerA(int r, int v) { return kShimmerRowsA[r * 4 + v] != 0.0; }
constexpr bool inShimmerB(int r, int v) { return r == v && kShimmerDiagonalB[v] != 0.0; }

// Every product of the coupling matrix and the right-hand side then begins
// with a term of A alone.
constexpr bool shimmerBWithinDiagonalA() {
    for (int v = 0; v < 4; ++v) {
        if (kShimmerDiagonalB[v] != 0.0 && !inShimmerA(v, v)) return false;
    }
    return true;
}
static_assert(shimmerBWithinDiagonalA());

// Whether the coupling matrix reads product table t (0: A A^T, 1: the
// symmetrised A B^T, 2: B B^T) of block v at triangle entry (r, c).
constexpr bool readsCouplingProduct(int t, int v, int r, int c) {
    if (!inShimmerA(r, v) || !inShimmerA(c, v)) return false;
    if (t == 1) return inShimmerB(c, v) || inShimmerB(r, v);
    if (t == 2) return inShimmerB(r, v) && inShimmerB(c, v);
    return true;
}

// Whether every entry of the coupling matrix's triangle reads block 0, by A
// alone (B's first diagonal entry is zero).
constexpr bool firstBlockStartsEverySum() {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c <= r; ++c) {
            if (!readsCouplingProduct(0, 0, r, c) || readsCouplingProduct(1, 0, r, c)) return false;
        }
    }
    return true;
}

// The coupling matrix's triangle is summed two entries at a time, one in
// each lane of a vector: entries k = r (r + 1) / 2 + c pair up where they
// read nearly the same products. A lane reads a zero product where its entry
// reads none, which adds +-0 to a term or a sum that is never -0 (see
// couplingMatrixOf) and so changes no bit while the sums are finite.
constexpr int kTrianglePairs = 5;
constexpr int kPairedEntries[kTrianglePairs][2] = {{0, 5}, {1, 4}, {2, 7}, {3, 8}, {6, 9}};

constexpr int entryRow(int k) { return k < 1 ? 0 : k < 3 ? 1 : k < 6 ? 2 : 3; }
constexpr int entryColumn(int k) { return k - entryRow(k) * (entryRow(k) + 1) / 2; }

constexpr bool entryReads(int t, int v, int k) { return readsCouplingProduct(t, v, entryRow(k), entryColumn(k)); }

constexpr bool pairReads(int t, int v, int j) {
    return entryReads(t, v, kPairedEntries[j][0]) || entryReads(t, v, kPairedEntries[j][1]);
}

constexpr bool pairsCoverTheTriangle() {
    bool seen[10] = {};
    for (const auto& pair : kPairedEntries) {
        for (int k : pair) {
            if (k < 0 || k > 9 || seen[k]) return false;
            seen[k] = true;
        }
    }
    return true;
}
static_assert(pairsCoverTheTriangle());

// The places of the read product pairs in ModalTank::couplingProductPairs,
// by table, block and pair of entries, in the order the matrix reads them:
// pair by pair, block by block, table by table. A pair that reads none has
// no place (-1).
struct CouplingPairPlaces {
    int8_t index[3][4][kTrianglePairs] = {};
    int count = 0;
};

constexpr CouplingPairPlaces couplingPairPlaces() {
    CouplingPairPlaces places;
    for (int j = 0; j < kTrianglePairs; ++j) {
        for (int v = 0; v < 4; ++v) {
            for (int t = 0; t < 3; ++t) {
                places.index[t][v][j] = static_cast<int8_t>(pairReads(t, v, j) ? places.count++ : -1);
            }
        }
    }
    return places;
}

constexpr CouplingPairPlaces kCouplingPairPlaces = couplingPairPlaces();
static_assert(kCouplingPairPlaces.count == ModalTank::kCouplingProductPairs);

constexpr int couplingPairIndex(int t, int v, int j) { return kCouplingPairPlaces.index[t][v][j]; }

// The column sums sum_r A[r][v] x[r] and sum_r B[r][v] x[r] of all four
// columns, two columns to a vector, lanes (0, 1) then (2, 3). Each sum starts
// from 0.0 and adds the terms in the order of r; where a lane's column has
// no entry it reads A's zero or B's zero diagonal entry, which adds +-0 to a
// sum that starting from 0.0 keeps from being -0, so that the lane is the
// same to the bit as the sum over its nonzero entries alone while x is
// finite.
struct ColumnSums {
    Lanes a[2];
    Lanes b[2];
};

[[gnu::always_inline]] inline Lanes loadLanes(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

[[gnu::always_inline]] inline ColumnSums columnSums(const double* a, const double* b, const double x[4]) {
    ColumnSums sums;
#pragma GCC unroll 2
    for (int pair = 0; pair < 2; ++pair) {
        const int v = 2 * pair;
        Lanes sum = splat<Lanes>(0.0);
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            if (inShimmerA(r, v) || inShimmerA(r, v + 1)) sum += loadLanes(a + r * 4 + v) * splat<Lanes>(x[r]);
        }
        sums.a[pair] = sum;
        sums.b[pair] = splat<Lanes>(0.0) + Lanes{b[v * 4 + v], b[(v + 1) * 4 + v + 1]} * loadLanes(x + v);
    }
    return sums;
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

double modeShape(int32_t m, int32_t n, double x, double y) {
    return std::sin(kPi * n * y) * std::sin(kPi * m * x);
}

// Under freeze the modes are lossless, and a float denominator rounded either
// way would let the mode gain or lose a little on every sample, without
// bound over a long hold. The step is amplitude-neutral exactly when
// (1 - c)(1 + h^2 S) = 1 for its float complement c and float stiffness S, so
// this searches the floats around the exact values for the pair nearest to
// that; S then differs from omega^2 by a few parts in 100,000, a pitch change
// of a few hundredths of a cent.
void frozenCoefficients(double omegaSquared, float halfStep, float& complement, float& stiffness) {
    constexpr int32_t kMaxComplementSteps = 128;
    // A gain error of 2e-10 per sample is 0.03 dB over ten minutes at 48 kHz.
    constexpr double kGoodEnough = 2e-10;
    const double h2 = static_cast<double>(halfStep) * static_cast<double>(halfStep);
    // Neighbouring positive floats are neighbouring bit patterns.
    const uint32_t nearest = std::bit_cast<uint32_t>(static_cast<float>(h2 * omegaSquared / (1.0 + h2 * omegaSquared)));
    auto gainError = [h2](float c, float s) {
        return std::fabs((1.0 - static_cast<double>(c)) * (1.0 + h2 * static_cast<double>(s)) - 1.0);
    };
    float bestC = std::bit_cast<float>(nearest);
    float bestS = static_cast<float>(omegaSquared);
    double bestError = gainError(bestC, bestS);
    auto tryComplement = [&](uint32_t bits) {
        const float c = std::bit_cast<float>(bits);
        if (!(c > 0.0f) || !(c < 1.0f)) return;
        const float centre = static_cast<float>(static_cast<double>(c) / ((1.0 - c) * h2));
        const uint32_t centreBits = std::bit_cast<uint32_t>(centre);
        for (uint32_t s = centreBits - 1; s != centreBits + 2; ++s) {
            const double error = gainError(c, std::bit_cast<float>(s));
            if (error < bestError) {
                bestError = error;
                bestC = c;
                bestS = std::bit_cast<float>(s);
            }
        }
    };
    tryComplement(nearest);
    for (int32_t step = 1; step <= kMaxComplementSteps && bestError > kGoodEnough; ++step) {
        tryComplement(nearest - static_cast<uint32_t>(step));
        tryComplement(nearest + static_cast<uint32_t>(step));
    }
    complement = bestC;
    stiffness = bestS;
}

// The coupling system M y = r, M symmetric positive definite (only its lower
// triangle is read), by an L D L^T factorisation: no square root and one
// division per pivot, where a Cholesky solve waits on four roots and
// fourteen divisions every sample. A pivot at or below 1e-14 leaves y as it
// was, as the Cholesky solve of the calibration does.
[[gnu::always_inline]] inline bool factorCoupling4x4(const double m[16], CouplingFactors& f) {
    constexpr double kPivotFloor = 1e-14;
    // Unrolled on locals, so that the chain of pivots runs in registers and
    // the factors are stored once.
    double l[16];
    double inverseD[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        // l[i][j] d[j] first, as w[j], then scaled to l[i][j].
        double w[4];
#pragma GCC unroll 4
        for (int j = 0; j < i; ++j) {
            double v = m[i * 4 + j];
#pragma GCC unroll 4
            for (int k = 0; k < j; ++k) v -= w[k] * l[j * 4 + k];
            w[j] = v;
        }
        double pivot = m[i * 4 + i];
#pragma GCC unroll 4
        for (int j = 0; j < i; ++j) {
            l[i * 4 + j] = w[j] * inverseD[j];
            pivot -= w[j] * l[i * 4 + j];
        }
        if (!(pivot > kPivotFloor)) return false;
        inverseD[i] = 1.0 / pivot;
    }
#pragma GCC unroll 4
    for (int i = 1; i < 4; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j < i; ++j) f.l[i * 4 + j] = l[i * 4 + j];
    }
    std::copy(inverseD, inverseD + 4, f.inverseD);
    return true;
}

// Unrolled, so that z and y stay in registers.
[[gnu::always_inline]] inline void substituteCoupling4x4(const CouplingFactors& f, const double r[4], double y[4]) {
    double z[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        double v = r[i];
#pragma GCC unroll 4
        for (int k = 0; k < i; ++k) v -= f.l[i * 4 + k] * z[k];
        z[i] = v;
    }
#pragma GCC unroll 4
    for (int i = 3; i >= 0; --i) {
        double v = z[i] * f.inverseD[i];
#pragma GCC unroll 4
        for (int k = i + 1; k < 4; ++k) v -= f.l[k * 4 + i] * y[k];
        y[i] = v;
    }
}

} // namespace

bool isAcceptedTankTempo(double bpm) {
    constexpr double kMinBpm = 20.0;
    constexpr double kMaxBpm = 360.0;
    return std::isfinite(bpm) && bpm >= kMinBpm && bpm <= kMaxBpm;
}

ModalTank::ModalTank(double rate) { prepare(rate); }

void ModalTank::prepare(double rate) {
    constexpr double kMinRate = 8000.0;
    constexpr double kMaxRate = 384000.0;
    sampleRate = std::isnan(rate) ? kMinRate : std::clamp(rate, kMinRate, kMaxRate);
    samplePeriod = 1.0 / sampleRate;
    plateCalibration = calibratePlate();
    springCalibration = calibrateSpring(sampleRate);
    designDispersion(dispersion, springCalibration.allpassCoef);
    prepareLayout(true, layouts[0]);
    prepareLayout(false, layouts[1]);

    constexpr double kGoldenAngle = 2.399963229728653;
    std::fill(couplingWeight, couplingWeight + kBlockModes, 0.0f);
    for (int b = 1; b < kBlocks; ++b) {
        const int first = b * kBlockModes;
        double raw[kBlockModes];
        double sumSquares = 0.0;
        for (int j = 0; j < kBlockModes; ++j) {
            raw[j] = std::sin(kGoldenAngle * (first + j + 1)) / std::sqrt(1.0 + 0.015 * j);
            sumSquares += raw[j] * raw[j];
        }
        const double norm = 1.0 / std::sqrt(std::max(sumSquares, 1e-12));
        for (int j = 0; j < kBlockModes; ++j) couplingWeight[first + j] = static_cast<float>(raw[j] * norm);
    }

    constexpr int32_t kMinTap = 1;
    constexpr int32_t kMaxTap = 16382;
    const double fs = sampleRate;
    const double taps[4] = {fs * springCalibration.tapTimeA, fs * springCalibration.tapTimeB,
                            fs * (1.19 * springCalibration.tapTimeA), fs * (1.17 * springCalibration.tapTimeB)};
    for (int t = 0; t < 4; ++t) {
        tapLength[t] = std::clamp(static_cast<int32_t>(taps[t]), kMinTap, kMaxTap);
    }

    buildModes(routingMode, decaySeconds);
    reset();
}

void ModalTank::reset() {
    std::fill(std::begin(displacement), std::end(displacement), 0.0f);
    std::fill(std::begin(velocity), std::end(velocity), 0.0f);
    std::fill(std::begin(couplingState), std::end(couplingState), 0.0);
    dispersion.clearState();
    std::fill(std::begin(delayL), std::end(delayL), 0.0f);
    std::fill(std::begin(delayR), std::end(delayR), 0.0f);
    delayWrite = 0;
    strikePhase = 1.0;
    strikeAmplitude = 0.0;
    touching = 0;
    frictionEnvelope = 0.0;
    predictionCarried = 0;
}

void ModalTank::layoutModes(bool spring, ModeRecord* records) const {
    const double fs = sampleRate;
    if (spring) {
        const double ceiling = std::min(0.41 * fs, 11800.0);
        for (int i = 0; i < kModes; ++i) {
            const int k = i % 4;
            const int h = i / 4 + 1;
            double f = h * kSpringBaseHz[k] * std::sqrt(1.0 + 0.00018 * h * h) / (1.0 + 0.0052 * h);
            if (f >= ceiling) f = ceiling * (0.85 + 0.15 * std::tanh((f - ceiling) / ceiling));
            records[i].m = h;
            records[i].n = k + 1 + (3 * h) % 5;
            records[i].omega = kTwoPi * f;
            records[i].kappa = h * (0.014 + 0.000056 * h);
        }
        return;
    }

    const double ceiling = std::min(0.415 * fs, 14200.0);
    const double tension = plateCalibration.tension;
    const double omegaCeiling = kTwoPi * ceiling;
    for (int i = 0; i < kModes; ++i) {
        const double e = std::pow(i * 0.0009775171065493646, 0.9);
        const double target = std::pow(ceiling * 0.021739130434782608, 2.0 * e);
        const double big = std::sqrt(194900.56613429534 * target + 23.027004505469677 * tension * tension);
        const double small = 0.8572200000000001 * big - 4.113495419883634 * tension;
        const double radius = std::sqrt(std::max(small, 1.0));
        const double phase = 0.618033988749895 * (i + 1);
        const double angle = 0.085 + 1.4007963267948966 * (phase - std::floor(phase));
        int32_t m = std::max(1, static_cast<int32_t>(std::round(radius * std::cos(angle) * 0.6366197723675814)));
        int32_t n = std::max(1, static_cast<int32_t>(std::round(radius * std::sin(angle) * 0.3183098861837907)));
        for (int attempt = 0; attempt < kPlateUniquenessAttempts; ++attempt) {
            bool taken = false;
            for (int j = 0; j < i && !taken; ++j) taken = records[j].m == m && records[j].n == n;
            if (!taken) break;
            if ((i + attempt) % 2 == 1) {
                ++m;
            } else {
                ++n;
            }
        }
        const double m2 = static_cast<double>(m) * m;
        const double n2 = static_cast<double>(n) * n;
        // The frequency depends on m and n only through m^2 + 4 n^2; taking
        // that sum exactly makes modes of equal frequency bit-identical, so
        // that their order is decided by (m, n) and not by rounding.
        const double radius2 = static_cast<double>(static_cast<int64_t>(m) * m + 4 * static_cast<int64_t>(n) * n);
        double w = std::sqrt(3.55105351579825 * radius2 * radius2 + 11.840184695861165 * tension * radius2);
        if (w > omegaCeiling) w = omegaCeiling * (0.86 + 0.14 * std::tanh((w - omegaCeiling) / omegaCeiling));
        records[i].m = m;
        records[i].n = n;
        records[i].omega = w;
        records[i].kappa = 0.000044413219804902113 * m2 + 0.00017765287921960845 * n2;
    }
}

void ModalTank::prepareLayout(bool spring, TankLayout& layout) const {
    ModeRecord records[kModes];
    layoutModes(spring, records);
    // Equal frequencies are ordered by (m, n) so that every build, on every
    // machine, gives the same table.
    std::sort(records, records + kModes, [](const ModeRecord& x, const ModeRecord& y) {
        if (x.omega != y.omega) return x.omega < y.omega;
        if (x.m != y.m) return x.m < y.m;
        return x.n < y.n;
    });

    layout.largestM = 1;
    layout.largestN = 1;
    for (int i = 0; i < kModes; ++i) {
        const double w = records[i].omega;
        layout.modeM[i] = records[i].m;
        layout.modeN[i] = records[i].n;
        layout.largestM = std::max(layout.largestM, records[i].m);
        layout.largestN = std::max(layout.largestN, records[i].n);
        layout.omega[i] = static_cast<float>(w);
        layout.omegaSq[i] = static_cast<float>(w * w);
        layout.kappa[i] = static_cast<float>(records[i].kappa);
        layout.modeHz[i] = w / kTwoPi;
        frozenCoefficients(layout.omegaSq[i], static_cast<float>(0.5 * samplePeriod), layout.frozenComplement[i],
                           layout.frozenStiffness[i]);
    }

    for (int j = 0; j < kDisplayModes; ++j) {
        layout.displayModeIndex[j] = j < 32 ? 4 * j : 36 * j - 1024;
        const double m = layout.modeM[layout.displayModeIndex[j]];
        const double n = layout.modeN[layout.displayModeIndex[j]];
        for (int k = 0; k < kDisplayPoints; ++k) {
            layout.displayShapeX[j][k] =
                static_cast<float>(std::sin(0.09817477042468103 * m + 0.19634954084936207 * k * m));
            layout.displayShapeY[j][k] =
                static_cast<float>(std::sin(0.09817477042468103 * n + 0.19634954084936207 * k * n));
        }
    }

    const TankCalibration& calibration = spring ? springCalibration : plateCalibration;
    for (int i = 0; i < kModes; ++i) {
        const double fc = std::clamp(layout.modeHz[i], 28.0, 20000.0);
        layout.modeLaw[i] = std::max(dampingLaw(calibration, fc), 0.05);
        layout.modeLawPower[i] = std::pow(0.001 * fc, 0.35);
        layout.modeTiltLog[i] = std::log(layout.modeHz[i] * 0.0008928571428571428 + 0.19642857142857142);
    }

    const double midGain = spring ? 40.0 : 16.5;
    const double sideGain = spring ? 46.0 : 18.974999999999998;
    for (int i = 0; i < kModes; ++i) {
        const double m = layout.modeM[i];
        const double n = layout.modeN[i];
        const double roll = 1.0 / std::sqrt(1.0 + std::pow(layout.modeHz[i] * 0.0004166666666666667, 1.35));
        layout.roll[i] = roll;
        // The mode shape at the fixed drive point (0.283, 0.371) and its mirror.
        const double s1 = std::sin(0.8890707209659113 * m);
        const double s2 = std::sin(1.1655308744818131 * n);
        const double s3 = std::sin(2.2525219326238815 * m);
        const double s4 = std::sin(1.97606177910798 * n);
        layout.gainMid[i] = static_cast<float>(roll * s1 * s2 * midGain);
        layout.gainSide[i] = static_cast<float>((s1 * s2 - s3 * s4) * roll * sideGain);

        const double omegaI = static_cast<double>(layout.omega[i]);
        const double shape = 0.25 * (std::sin(0.8482300164692442 * n) * std::sin(0.5969026041820606 * m) -
                                     0.82 * std::sin(1.288052987971815 * n) * std::sin(2.293362637120549 * m)) +
                             0.1625 * std::sin(1.382300767579509 * m) * std::sin(2.607521902479528 * n);
        layout.crashShape[i] = static_cast<float>(shape / (1.0 + std::pow(omegaI * 0.000056841051104248336, 1.45)));
        layout.strikeRollOff[i] = 1.0 + std::pow(omegaI * 0.00025670152111596025, 1.85);
        if (i < kTouchModes) layout.touchRollOff[i] = 1.0 + std::pow(0.00025670152111596025 * layout.omega[i], 2.2);
    }
}

void ModalTank::buildModes(int mode, double decay) {
    routingMode = mode;
    decaySeconds = std::clamp(finiteOr(decay, decaySeconds), kMinDecaySeconds, kMaxDecaySeconds);

    const TankLayout& layout = activeLayout();
    std::copy(std::begin(layout.modeM), std::end(layout.modeM), modeM);
    std::copy(std::begin(layout.modeN), std::end(layout.modeN), modeN);
    std::copy(std::begin(layout.modeHz), std::end(layout.modeHz), modeHz);
    std::copy(std::begin(layout.modeLaw), std::end(layout.modeLaw), modeLaw);
    std::copy(std::begin(layout.modeLawPower), std::end(layout.modeLawPower), modeLawPower);
    std::copy(std::begin(layout.modeTiltLog), std::end(layout.modeTiltLog), modeTiltLog);
    std::copy(std::begin(layout.omega), std::end(layout.omega), omega);
    std::copy(std::begin(layout.omegaSq), std::end(layout.omegaSq), omegaSq);
    std::copy(std::begin(layout.kappa), std::end(layout.kappa), kappa);
    std::copy(std::begin(layout.gainMid), std::end(layout.gainMid), gainMid);
    std::copy(std::begin(layout.gainSide), std::end(layout.gainSide), gainSide);
    std::copy(std::begin(layout.frozenComplement), std::end(layout.frozenComplement), frozenComplement);
    std::copy(std::begin(layout.frozenStiffness), std::end(layout.frozenStiffness), frozenStiffness);
    std::copy(std::begin(layout.displayModeIndex), std::end(layout.displayModeIndex), displayModeIndex);
    std::copy(&layout.displayShapeX[0][0], &layout.displayShapeX[0][0] + kDisplayModes * kDisplayPoints,
              &displayShapeX[0][0]);
    std::copy(&layout.displayShapeY[0][0], &layout.displayShapeY[0][0] + kDisplayModes * kDisplayPoints,
              &displayShapeY[0][0]);
    plateSurfaceDrawn = 0;
    std::fill(std::begin(extraDamping), std::end(extraDamping), 0.0f);

    updateModeGains();
    setDecay(decaySeconds, tailTilt);
}

void ModalTank::setDecay(double decay, double tilt) {
    constexpr double kMinRate = 0.08;
    constexpr double kMaxRate = 172.69388197455345;
    constexpr double kBlendThreshold = 1.05;
    constexpr double kTiltThreshold = 0.0001;
    decaySeconds = std::clamp(finiteOr(decay, decaySeconds), kMinDecaySeconds, kMaxDecaySeconds);
    tailTilt = std::clamp(finiteOr(tilt, 0.0), -1.0, 1.0);

    const TankCalibration& cal = activeCalibration();
    const double lawAt500 = std::max(cal.c + 0.2 * cal.b + 0.5 * cal.a + 0.25 * cal.d, 0.05);
    const double scaled = decaySeconds * lawAt500;
    double lambda = kLnThousand / scaled;
    double mu = 0.0;
    // Short decays blend toward a fixed frequency slope.
    if (lambda > kBlendThreshold) {
        mu = 0.8289306334778564 / scaled - 0.12;
        lambda = 6.078824645504281 / scaled + 0.12;
    }
    const bool tilted = std::fabs(tailTilt) > kTiltThreshold;
    for (int i = 0; i < kModes; ++i) {
        double sigma = std::clamp(lambda * modeLaw[i] + mu * modeLawPower[i], kMinRate, kMaxRate);
        if (tilted) {
            // [4/4] Pade form of exp(-0.68 x).
            const double x = tailTilt * modeTiltLog[i];
            const double numerator = 1680.0 + x * (-571.2 + x * (83.232 + x * (-6.28864 + x * 0.21381376)));
            const double denominator = 1680.0 + x * (571.2 + x * (83.232 + x * (6.28864 + x * 0.21381376)));
            sigma *= std::clamp(numerator / denominator, 0.18, 5.5);
        }
        decayRate[i] = static_cast<float>(sigma);
    }
    updateModeCoefficients();
}

void ModalTank::updateModeCoefficients() {
    const double dt = samplePeriod;
    for (int i = 0; i < kModes; ++i) {
        if (frozen) {
            invComplement[i] = frozenComplement[i];
            stepOmegaSq[i] = frozenStiffness[i];
        } else {
            const double loss = static_cast<double>(decayRate[i]) + static_cast<double>(extraDamping[i]);
            const double excess = dt * loss + 0.25 * dt * dt * static_cast<double>(omegaSq[i]);
            invComplement[i] = static_cast<float>(excess / (1.0 + excess));
            stepOmegaSq[i] = omegaSq[i];
        }
        invDenominator[i] = static_cast<float>(1.0 - static_cast<double>(invComplement[i]));
        carriedStiffness[i] = static_cast<float>(0.5 * dt * static_cast<double>(stepOmegaSq[i]) *
                                                 (1.0 - static_cast<double>(invComplement[i])));
    }
    blockWeightSum[0] = 0.0;
    for (int b = 1; b < kBlocks; ++b) {
        double sum = 0.0;
        for (int i = b * kBlockModes; i < (b + 1) * kBlockModes; ++i) {
            const double w = couplingWeight[i];
            sum += w * w * static_cast<double>(invDenominator[i]);
        }
        blockWeightSum[b] = sum;
    }
    updateDrive(gainMid, driveMid, driveWeightMid);
    updateDrive(gainSide, driveSide, driveWeightSide);
    updateDrive(strikeShape, driveStrike, driveWeightStrike);
    predictionCarried = 0;
}

void ModalTank::updateDrive(const float* shape, float* drive, double* weightSums) const {
    const double h = 0.5 * samplePeriod;
    for (int b = 0; b < kBlocks; ++b) {
        double sum = 0.0;
        for (int i = b * kBlockModes; i < (b + 1) * kBlockModes; ++i) {
            drive[i] = static_cast<float>(h * (1.0 - static_cast<double>(invComplement[i])) * shape[i]);
            sum += static_cast<double>(couplingWeight[i]) * drive[i];
        }
        weightSums[b] = sum;
    }
}

void ModalTank::setPositions(double x1, double y1, double x2, double y2) {
    constexpr double kMinPosition = 0.05;
    constexpr double kMaxPosition = 0.95;
    const double given[4] = {x1, y1, x2, y2};
    for (int k = 0; k < 4; ++k) {
        positions[k] = std::clamp(finiteOr(given[k], kPositionDefaults[k]), kMinPosition, kMaxPosition);
    }
    updateModeGains();
}

void ModalTank::modeShapes(double x, double y, double* out) {
    // The shapes sin(pi n y) sin(pi m x) take their factors from one sine per
    // distinct m and n.
    const TankLayout& layout = activeLayout();
    double* sineX = sineScratch[0];
    double* sineY = sineScratch[1];
    for (int32_t k = 1; k <= layout.largestM; ++k) sineX[k] = std::sin(kPi * k * x);
    for (int32_t k = 1; k <= layout.largestN; ++k) sineY[k] = std::sin(kPi * k * y);
    for (int i = 0; i < kModes; ++i) out[i] = sineY[modeN[i]] * sineX[modeM[i]];
}

void ModalTank::updateModeGains() {
    const bool spring = springLayout();
    const TankLayout& layout = activeLayout();
    double* left = shapeScratch[0];
    double* right = shapeScratch[1];
    modeShapes(positions[0], positions[1], left);
    modeShapes(positions[2], positions[3], right);
    double energyL = 0.0;
    double energyR = 0.0;
    for (int i = 0; i < kModes; ++i) {
        left[i] *= layout.roll[i];
        right[i] *= layout.roll[i];
        energyL += left[i] * left[i];
        energyR += right[i] * right[i];
    }
    double scaleL = 1.0;
    double scaleR = 1.0;
    // The spring's two pickups carry the same energy.
    if (spring && energyL > 1e-9 && energyR > 1e-9) {
        const double mean = std::sqrt(0.5 * (energyL + energyR));
        scaleL = mean / std::sqrt(energyL);
        scaleR = mean / std::sqrt(energyR);
    }
    for (int i = 0; i < kModes; ++i) {
        pickupL[i] = static_cast<float>(left[i] * scaleL);
        pickupR[i] = static_cast<float>(right[i] * scaleR);
    }
}

void ModalTank::frictionStep(double& friction, bool& frictionOn) {
    const double fs = sampleRate;
    double speed = 0.0;
    if (touching) {
        const double glide = 1.0 - std::exp(-55.55555555555556 / fs);
        const double oldX = touchX;
        const double oldY = touchY;
        touchX += glide * (touchTargetX - touchX);
        touchY += glide * (touchTargetY - touchY);
        speed = std::hypot(touchX - oldX, touchY - oldY);
    }
    const double target = touching ? std::min(speed * fs, 2.5) : 0.0;
    frictionEnvelope += (1.0 - std::exp(-40.0 / fs)) * (target - frictionEnvelope);
    if (!(frictionEnvelope > kFrictionOnThreshold)) return;

    frictionOn = true;
    double surfaceVelocity = 0.0;
    for (int i = 0; i < kTouchModes; ++i) {
        if (i >= 12 && i % 2 == 1) {
            touchWeights[i] = 0.0f;
            continue;
        }
        const double weight =
            modeShape(modeM[i], modeN[i], touchX, touchY) * 0.48 / activeLayout().touchRollOff[i];
        touchWeights[i] = static_cast<float>(weight);
        surfaceVelocity += weight * velocity[i];
    }
    const double e = frictionEnvelope;
    const double t = surfaceVelocity;
    friction = e * (78.2 * e - 20.24 * t) *
               std::exp(-2.047902494331066 * e * e + 2.0 * 0.530045351473923 * e * t - 0.13718820861678008 * t * t);
}

namespace {

// Inlined where it is factored, so that the matrix reaches its
// factorisation in registers rather than through memory, on the chain from
// one sample's corrector to the next.
[[gnu::always_inline]] inline void couplingMatrixOf(const ModalTank& tank, const double p[4], const double q[4],
                                                    double m[16]) {
    // M = I + h^2 sum_v (P_v AA_v + Q_v AB_v + W_v BB_v), lower triangle
    // only, which is all the solver reads.
    const double h = 0.5 * tank.samplePeriod;
    const double h2 = h * h;
    // All of the triangle before any store to m, which the compiler must
    // otherwise assume may overwrite p and q.
    //
    // Each sum starts from its first term, and only a pair with an entry on
    // the diagonal adds 1.0 and 0.0. Neither a missing 0.0 nor a zero term
    // of a padded lane changes a bit, because no sum is -0: every entry
    // reads block 0, whose term is p[0] (a sum of squares times positive
    // factors, never -0) times a positive product, and a padded lane's term
    // is p times +0 plus q and W times 0, which is +0.
    static_assert(firstBlockStartsEverySum());
    Lanes pairs[kTrianglePairs];
    // Aligned, so that the products are read by the multiplies themselves.
    const auto* products = static_cast<const double*>(__builtin_assume_aligned(tank.couplingProductPairs, 16));
    auto productPair = [products](int t, int v, int j) {
        Lanes pair;
        std::memcpy(&pair, products + 2 * couplingPairIndex(t, v, j), sizeof(pair));
        return pair;
    };
#pragma GCC unroll 5
    for (int j = 0; j < kTrianglePairs; ++j) {
        Lanes sum = splat<Lanes>(p[0]) * productPair(0, 0, j);
#pragma GCC unroll 4
        for (int v = 1; v < ModalTank::kBlocks; ++v) {
            if (!pairReads(0, v, j)) continue;
            Lanes term = splat<Lanes>(p[v]) * productPair(0, v, j);
            if (pairReads(1, v, j)) term += splat<Lanes>(q[v]) * productPair(1, v, j);
            if (pairReads(2, v, j)) term += splat<Lanes>(tank.blockWeightSum[v]) * productPair(2, v, j);
            sum += term;
        }
        pairs[j] = sum;
    }
#pragma GCC unroll 5
    for (int j = 0; j < kTrianglePairs; ++j) {
        const int low = kPairedEntries[j][0];
        const int high = kPairedEntries[j][1];
        const bool lowOnDiagonal = entryRow(low) == entryColumn(low);
        const bool highOnDiagonal = entryRow(high) == entryColumn(high);
        Lanes entries = splat<Lanes>(h2) * pairs[j];
        if (lowOnDiagonal || highOnDiagonal) entries += Lanes{lowOnDiagonal ? 1.0 : 0.0, highOnDiagonal ? 1.0 : 0.0};
        m[entryRow(low) * 4 + entryColumn(low)] = entries[0];
        m[entryRow(high) * 4 + entryColumn(high)] = entries[1];
    }
}

[[gnu::always_inline]] inline void couplingRhsOf(const ModalTank& tank, const double r[4], const double s[4],
                                                 double rhs[4]) {
    const double h = 0.5 * tank.samplePeriod;
    const double* a = tank.shimmerCoupling;
    const double* b = tank.shimmerCoupling + 16;
#pragma GCC unroll 4
    for (int row = 0; row < 4; ++row) {
        double sum = 0.0;
#pragma GCC unroll 4
        for (int v = 0; v < ModalTank::kBlocks; ++v) {
            if (!inShimmerA(row, v)) continue;
            double term = a[row * 4 + v] * r[v];
            if (inShimmerB(row, v)) term += b[row * 4 + v] * s[v];
            sum += h * term;
        }
        rhs[row] = sum;
    }
}

// The predictor sums p, q, r and s of every block.
struct PredictorSums {
    double p[ModalTank::kBlocks];
    double q[ModalTank::kBlocks];
    double r[ModalTank::kBlocks];
    double s[ModalTank::kBlocks];
};

// This sample's drives, as the passes take them.
struct SampleDrives {
    float mid;
    float side; // zero below the side threshold
    float strike;
};

// The coupling algebra around the bank passes lives in functions of its own,
// not inlined into process: there it shared the registers with everything
// live across the passes' calls, and the shimmer matrices and sums were
// spilled to the stack and read back on every sample.

// Solves this sample's coupling system, moves the coupling state and gives
// every block's coupling response. predicted holds the predictor passes'
// sums, or is null for a prediction carried from the previous sample, whose
// sums take this sample's drives and explicit coupling here and whose matrix
// was factored at the end of that sample.
[[gnu::noinline]] void solveCoupling(ModalTank& tank, const PredictorSums* predicted, const SampleDrives& drives,
                                     float couplingE[ModalTank::kBlocks], float couplingF[ModalTank::kBlocks]) {
    const double h = 0.5 * tank.samplePeriod;
    const double* a = tank.shimmerCoupling;
    const double* b = tank.shimmerCoupling + 16;
    const bool carried = predicted == nullptr;
    PredictorSums sums;
    if (carried) {
        // Two blocks to a vector, each lane the same to the bit as the sums
        // of its block alone.
        const Lanes mid = splat<Lanes>(drives.mid);
        const Lanes side = splat<Lanes>(drives.side);
        const Lanes strike = splat<Lanes>(drives.strike);
#pragma GCC unroll 2
        for (int v = 0; v < ModalTank::kBlocks; v += 2) {
            const CorrectSums& low = tank.carriedSums[v];
            const CorrectSums& high = tank.carriedSums[v + 1];
            const auto both = [&](double CorrectSums::*sum) __attribute__((always_inline)) {
                return Lanes{low.*sum, high.*sum};
            };
            const Lanes p = both(&CorrectSums::p);
            const Lanes q = both(&CorrectSums::q);
            const Lanes couplingA = loadLanes(tank.carriedCouplingA + v);
            const Lanes couplingB = loadLanes(tank.carriedCouplingB + v);
            const Lanes r = both(&CorrectSums::r) + mid * both(&CorrectSums::rMid) + side * both(&CorrectSums::rSide) +
                            strike * both(&CorrectSums::rStrike) - couplingA * p - couplingB * q;
            const Lanes s = both(&CorrectSums::s) + mid * loadLanes(tank.driveWeightMid + v) +
                            side * loadLanes(tank.driveWeightSide + v) +
                            strike * loadLanes(tank.driveWeightStrike + v) - couplingA * q -
                            couplingB * loadLanes(tank.blockWeightSum + v);
            std::memcpy(sums.r + v, &r, sizeof(r));
            std::memcpy(sums.s + v, &s, sizeof(s));
        }
    } else {
        sums = *predicted;
        double m[16];
        couplingMatrixOf(tank, sums.p, sums.q, m);
        tank.carriedSolvable = factorCoupling4x4(m, tank.carriedFactors) ? 1 : 0;
    }

    double y[4] = {0.0, 0.0, 0.0, 0.0};
    double rhs[4];
    couplingRhsOf(tank, sums.r, sums.s, rhs);
    if (tank.carriedSolvable) substituteCoupling4x4(tank.carriedFactors, rhs, y);
    double state[4];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) state[r] = tank.couplingState[r] + 2.0 * y[r];

    // Every sum before any store to the tank's doubles, which the compiler
    // must otherwise assume may overwrite the shimmer matrices.
    const ColumnSums response = columnSums(a, b, y);
    const ColumnSums next = columnSums(a, b, state);
    const Lanes halfStep = splat<Lanes>(h);
#pragma GCC unroll 2
    for (int pair = 0; pair < 2; ++pair) {
        const int v = 2 * pair;
        Lanes e = halfStep * response.a[pair];
        Lanes f = halfStep * response.b[pair];
        if (carried) {
            e += loadLanes(tank.carriedCouplingA + v);
            f += loadLanes(tank.carriedCouplingB + v);
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(couplingE + v), _mm_cvtpd_ps(reinterpret_cast<__m128d>(e)));
        _mm_storel_pi(reinterpret_cast<__m64*>(couplingF + v), _mm_cvtpd_ps(reinterpret_cast<__m128d>(f)));
    }
#pragma GCC unroll 2
    for (int pair = 0; pair < 2; ++pair) {
        const int v = 2 * pair;
        const Lanes nextA = halfStep * next.a[pair];
        const Lanes nextB = halfStep * next.b[pair];
        std::memcpy(tank.carriedCouplingA + v, &nextA, sizeof(nextA));
        std::memcpy(tank.carriedCouplingB + v, &nextB, sizeof(nextB));
    }
    std::copy(state, state + 4, tank.couplingState);
}

// The coupling matrix of the next sample, from the sums its prediction left,
// factored while the audio around the tank goes on.
[[gnu::noinline]] void factorNextCoupling(ModalTank& tank) {
    double p[ModalTank::kBlocks];
    double q[ModalTank::kBlocks];
#pragma GCC unroll 4
    for (int v = 0; v < ModalTank::kBlocks; ++v) {
        p[v] = tank.carriedSums[v].p;
        q[v] = tank.carriedSums[v].q;
    }
    double m[16];
    couplingMatrixOf(tank, p, q, m);
    tank.carriedSolvable = factorCoupling4x4(m, tank.carriedFactors) ? 1 : 0;
}

} // namespace

void ModalTank::couplingMatrix(const double p[4], const double q[4], double m[16]) const {
    couplingMatrixOf(*this, p, q, m);
}

void ModalTank::couplingRhs(const double r[4], const double s[4], double rhs[4]) const {
    couplingRhsOf(*this, r, s, rhs);
}

double ModalTank::couplingColumnA(int block, const double x[4]) const {
    const int v = std::clamp(block, 0, kBlocks - 1);
    return columnSums(shimmerCoupling, shimmerCoupling + 16, x).a[v / 2][v % 2];
}

double ModalTank::couplingColumnB(int block, const double x[4]) const {
    const int v = std::clamp(block, 0, kBlocks - 1);
    return columnSums(shimmerCoupling, shimmerCoupling + 16, x).b[v / 2][v % 2];
}

void ModalTank::process(double mid, double side, double shimmer, double& outL, double& outR) {
    const double dt = samplePeriod;
    const double h = 0.5 * dt;
    const double* a = shimmerCoupling;
    const double* b = shimmerCoupling + 16;

    if (std::fabs(shimmer - lastShimmer) > kShimmerChangeThreshold) {
        std::fill(std::begin(shimmerCoupling), std::end(shimmerCoupling), 0.0);
        lastShimmer = shimmer;
        predictionCarried = 0;
        const double s = std::max(shimmer, 0.0);
        if (s > 1e-12) {
            const double f = std::sqrt(2.0 * s);
            const double g = std::sqrt(s);
            for (int k = 0; k < 16; ++k) shimmerCoupling[k] = kShimmerRowsA[k] * f;
            for (int v = 0; v < kBlocks; ++v) shimmerCoupling[16 + v * 4 + v] = kShimmerDiagonalB[v] * g;
        }
        for (int j = 0; j < kTrianglePairs; ++j) {
            for (int v = 0; v < kBlocks; ++v) {
                for (int t = 0; t < 3; ++t) {
                    if (!pairReads(t, v, j)) continue;
                    for (int lane = 0; lane < 2; ++lane) {
                        const int k = kPairedEntries[j][lane];
                        const int r = entryRow(k) * 4 + v;
                        const int c = entryColumn(k) * 4 + v;
                        double product = 0.0;
                        if (entryReads(t, v, k)) {
                            product = t == 0 ? a[r] * a[c] : t == 1 ? a[r] * b[c] + b[r] * a[c] : b[r] * b[c];
                        }
                        couplingProductPairs[2 * couplingPairIndex(t, v, j) + lane] = product;
                    }
                }
            }
        }
    }
    const bool coupled = lastShimmer > 1e-12;

    double strike = 0.0;
    if (strikePhase < 1.0) {
        const double pulse = std::sin(kPi * strikePhase);
        strike = pulse * pulse * strikeAmplitude;
        strikePhase += strikeIncrement;
    }

    double friction = 0.0;
    bool frictionOn = false;
    // Tested here, so that a sample without touch or friction makes no call.
    if (touching || frictionEnvelope > kFrictionOnThreshold) frictionStep(friction, frictionOn);

    PredictTerms predict{};
    predict.mid = static_cast<float>(mid);
    predict.side = static_cast<float>(side);
    predict.strike = static_cast<float>(strike);
    predict.friction = static_cast<float>(friction);
    predict.halfStep = static_cast<float>(h);
    predict.step = static_cast<float>(dt);
    predict.withSide = std::fabs(side) > kSideThreshold;
    predict.withStrike = predict.strike != 0.0f;

    bool driftStep = false;
    if (!frozen) {
        ++sampleCounter;
        driftStep = sampleCounter % kDriftInterval == 0;
    }

    // One view for every pass, moved from block to block, so that a call
    // costs three stores rather than a whole view.
    ModeBlockView view{};
    view.bank = this;
    view.count = kBlockModes;
    auto blockView = [&view, frictionOn](int block) -> const ModeBlockView& {
        view.first = block * kBlockModes;
        view.touchCount = block == 0 && frictionOn ? kTouchModes : 0;
        // The first block carries no coupling weight.
        view.weighted = block != 0;
        return view;
    };

    double sumL = 0.0;
    double sumR = 0.0;
    if (!coupled) {
        // Without coupling every mode steps on its own, in one pass.
        for (int v = 0; v < kBlocks; ++v) {
            const CorrectSums out = kernel->advance(blockView(v), predict, driftStep);
            sumL += out.outL;
            sumR += out.outR;
        }
    } else {
        // A prediction carried from the previous sample lacks friction and
        // the lossless rounding of freeze. It also lacks this sample's
        // drives and its explicit coupling, which enter its sums here and its
        // velocities in the corrector below.
        const bool carried = predictionCarried && !frictionOn && !frozen;
        const float carriedSide = predict.withSide ? predict.side : 0.0f;
        float couplingE[kBlocks];
        float couplingF[kBlocks];
        const SampleDrives drives{predict.mid, carriedSide, predict.strike};
        if (carried) {
            solveCoupling(*this, nullptr, drives, couplingE, couplingF);
        } else {
            PredictorSums predicted;
            const ColumnSums explicitCoupling = columnSums(a, b, couplingState);
            for (int v = 0; v < kBlocks; ++v) {
                predict.couplingA = static_cast<float>(explicitCoupling.a[v / 2][v % 2]);
                predict.couplingB = static_cast<float>(explicitCoupling.b[v / 2][v % 2]);
                const PredictSums out = kernel->predict(blockView(v), predict);
                predicted.p[v] = out.p;
                predicted.q[v] = out.q;
                predicted.r[v] = out.r;
                predicted.s[v] = out.s;
            }
            solveCoupling(*this, &predicted, drives, couplingE, couplingF);
        }

        // The corrector predicts the next sample too, unless the coupling
        // state moves after it (drift) or the next sample needs friction or
        // freeze; the strike term goes in while a pulse runs.
        CorrectTerms correct{};
        correct.step = static_cast<float>(dt);
        correct.driftStep = driftStep;
        correct.carried = carried;
        correct.mid = predict.mid;
        correct.side = carriedSide;
        correct.strike = predict.strike;
        correct.predictNext = !driftStep && !frozen && !touching && !(frictionEnvelope > kFrictionOnThreshold);
        correct.withStrike = (carried && predict.withStrike) || (correct.predictNext && strikePhase < 1.0);
        // Nothing is held in a register across the passes (every one of
        // which a call clobbers): their sums are read after the last.
        const auto correctPass = kernel->correct;
        // Unrolled, so that each view is set from constants.
#pragma GCC unroll 4
        for (int v = 0; v < kBlocks; ++v) {
            correct.couplingE = couplingE[v];
            correct.couplingF = couplingF[v];
            // Made in place, so that the pass's sums reach carriedSums without
            // a copy that would wait on the pass's stores.
            ::new (&carriedSums[v]) CorrectSums(correctPass(blockView(v), correct));
        }
        for (int v = 0; v < kBlocks; ++v) {
            sumL += carriedSums[v].outL;
            sumR += carriedSums[v].outR;
        }
        predictionCarried = correct.predictNext ? 1 : 0;
        if (correct.predictNext) factorNextCoupling(*this);

        if (driftStep) {
            for (int r = 0; r < 4; ++r) {
                double target = 0.0;
                for (int v = 0; v < kBlocks; ++v) {
                    target += 0.5 * a[r * 4 + v] * carriedSums[v].drift + b[r * 4 + v] * carriedSums[v].weight;
                }
                couplingState[r] += kDriftPull * (target - couplingState[r]);
            }
        }
    }

    if (!springLayout()) {
        outL = kPlateOutputGain * sumL;
        outR = kPlateOutputGain * sumR;
        return;
    }

    constexpr int kDelayMask = kDelayLength - 1;
    const float left = static_cast<float>(sumL);
    const float right = static_cast<float>(sumR);
    const int w = delayWrite;
    delayL[w] = left;
    delayR[w] = right;
    const float tapA = delayL[(w - tapLength[0]) & kDelayMask];
    const float tapB = delayR[(w - tapLength[1]) & kDelayMask];
    const float tapC = delayL[(w - tapLength[2]) & kDelayMask];
    const float tapD = delayR[(w - tapLength[3]) & kDelayMask];
    delayWrite = (w + 1) & kDelayMask;
    float dispersedL = 0.0f;
    float dispersedR = 0.0f;
    dispersion.process(0.58f * left + 0.54f * tapA, 0.58f * right + 0.54f * tapB, 0.42f * left + 0.5f * tapC,
                       0.42f * right + 0.5f * tapD, dispersedL, dispersedR);
    outL = kSpringOutputGain * dispersedL;
    outR = kSpringOutputGain * dispersedR;
}

double ModalTank::blockEnergy(int block) const {
    const int first = std::clamp(block, 0, kBlocks - 1) * kBlockModes;
    double energy = 0.0;
    for (int i = first; i < first + kBlockModes; ++i) {
        const double q = displacement[i];
        const double p = velocity[i];
        energy += 0.5 * (static_cast<double>(omegaSq[i]) * q * q + p * p);
    }
    return energy;
}

void ModalTank::crash(double strength) {
    const double s = std::clamp(std::isnan(strength) ? kCrashStrengthMin : strength, kCrashStrengthMin,
                                kCrashStrengthMax);
    const TankLayout& layout = activeLayout();
    std::copy(std::begin(layout.crashShape), std::end(layout.crashShape), strikeShape);
    updateDrive(strikeShape, driveStrike, driveWeightStrike);
    predictionCarried = 0;
    strikeAmplitude = kCrashAmplitude * s;
    strikeIncrement = 1.0 / std::max(0.0068 * sampleRate, 32.0);
    strikePhase = 0.0;
}

void ModalTank::strike(double x, double y, double strength) {
    const double px = std::clamp(finiteOr(x, 0.5), 0.03, 0.97);
    const double py = std::clamp(finiteOr(y, 0.5), 0.03, 0.97);
    const double s =
        std::clamp(finiteOr(strength, kStrikeStrengthDefault), -kStrikeStrengthLimit, kStrikeStrengthLimit);
    const TankLayout& layout = activeLayout();
    double* shapes = shapeScratch[0];
    modeShapes(px, py, shapes);
    for (int i = 0; i < kModes; ++i) strikeShape[i] = static_cast<float>(0.25 * shapes[i] / layout.strikeRollOff[i]);
    updateDrive(strikeShape, driveStrike, driveWeightStrike);
    predictionCarried = 0;
    strikeAmplitude = kStrikeAmplitude * s;
    strikeIncrement = 1.0 / std::max(0.0028 * sampleRate, 16.0);
    strikePhase = 0.0;
}

void ModalTank::dragTouch(bool held, double x, double y) {
    if (!held) {
        touching = 0;
        return;
    }
    const double px = std::clamp(finiteOr(x, 0.5), 0.03, 0.97);
    const double py = std::clamp(finiteOr(y, 0.5), 0.03, 0.97);
    if (!touching) {
        touchX = px;
        touchY = py;
        touching = 1;
    }
    touchTargetX = px;
    touchTargetY = py;
}

void ModalTank::dampTouch(bool held, double x, double y) {
    dampTouchDown = held ? 1 : 0;
    dampTouchX = std::clamp(finiteOr(x, 0.5), 0.02, 0.98);
    dampTouchY = std::clamp(finiteOr(y, 0.5), 0.02, 0.98);
    dampTouchDepth = kDampTouchDepth;
    double* shapes = shapeScratch[0];
    if (held) modeShapes(dampTouchX, dampTouchY, shapes);
    for (int i = 0; i < kModes; ++i) {
        const double shape = held ? shapes[i] : 0.0;
        extraDamping[i] = static_cast<float>(dampTouchDepth * shape * shape);
    }
    updateModeCoefficients();
}

} // namespace tarvinole::dsp
