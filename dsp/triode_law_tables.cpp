#include "dsp/triode_law_tables.h"

#include "dsp/circuit_math.h"

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kPlateFloor = 0.5;
constexpr double kPlateCorner = 0.01;
constexpr double kKvb = 300.0;

constexpr double kLn2 = 0.6931471805599453;
// softplusWithSlope's split of ln 2 and its power-of-two rule.
constexpr double kLog2E = 1.4426950408889634;
constexpr double kLn2High = 0.6931471803691238;
constexpr double kLn2Low = 1.9082149292705877e-10;

int softplusPowerOfTwo(double z) { return static_cast<int>(-std::fabs(z) * kLog2E - 0.5); }

// A function's value and its first two derivatives at one point.
struct Jet {
    double value;
    double slope;
    double curvature;
};

// softplusWithSlope's value and slope at z as smooth functions, with their
// derivatives, computed with the power of two n and the side (z above 0 or
// not) of the piece that z ends: each piece of the law is a composition of
// its series, so these are exact within the piece up to its end points.
struct SoftplusJets {
    Jet value;
    Jet slope;
};

SoftplusJets softplusJetsAt(double z, int n, bool positive) {
    const double side = positive ? 1.0 : -1.0;
    const double r = (-side * z - n * kLn2High) - n * kLn2Low;
    // e^r's degree-8 Taylor polynomial and its first two derivatives.
    double p = 0.0;
    double p1 = 0.0;
    double p2 = 0.0;
    double term = 1.0;
    for (int k = 0; k <= 8; ++k) {
        p += term;
        if (k <= 7) p1 += term;
        if (k <= 6) p2 += term;
        term *= r / (k + 1);
    }
    const double scale = std::ldexp(1.0, n);
    const double e = p * scale;
    const double eZ = -side * p1 * scale;
    const double eZZ = p2 * scale;
    // ln(1 + e) = 2 t Q(t^2) with t = e / (e + 2) and Q(u) = sum u^k / (2k + 1), k <= 6.
    const double t = e / (e + 2.0);
    const double u = t * t;
    double q = 0.0;
    double q1 = 0.0;
    double q2 = 0.0;
    for (int k = 6; k >= 0; --k) q = q * u + 1.0 / (2 * k + 1);
    for (int k = 6; k >= 1; --k) q1 = q1 * u + k / (2.0 * k + 1);
    for (int k = 6; k >= 2; --k) q2 = q2 * u + k * (k - 1.0) / (2 * k + 1);
    const double tE = 2.0 / ((e + 2.0) * (e + 2.0));
    const double tEE = -2.0 * tE / (e + 2.0);
    const double lT = 2.0 * q + 4.0 * u * q1;
    const double lTT = 12.0 * t * q1 + 8.0 * t * u * q2;
    const double lE = lT * tE;
    const double lEE = lTT * tE * tE + lT * tEE;
    SoftplusJets jets{};
    jets.value = {2.0 * t * q + (positive ? z : 0.0), lE * eZ + (positive ? 1.0 : 0.0), lEE * eZ * eZ + lE * eZZ};
    // The slope: 1 / (1 + e) above 0, e / (1 + e) below.
    const double w = 1.0 / (1.0 + e);
    const double gZ = eZ * w * w;
    const double gZZ = eZZ * w * w - 2.0 * eZ * eZ * w * w * w;
    jets.slope = positive ? Jet{w, -gZ, -gZZ} : Jet{e * w, gZ, gZZ};
    return jets;
}

// The quintic Hermite piece over one interval of width step between the jets
// at its ends, as c0 + t (c1 + ... + t c5) for t in [0, 1).
std::array<double, 6> quinticPieceBetween(const Jet& left, const Jet& right, double step) {
    const double rise = right.value - left.value;
    const double d0 = left.slope * step;
    const double d1 = right.slope * step;
    const double s0 = left.curvature * step * step;
    const double s1 = right.curvature * step * step;
    return {left.value,
            d0,
            0.5 * s0,
            10.0 * rise - 6.0 * d0 - 4.0 * d1 - 1.5 * s0 + 0.5 * s1,
            -15.0 * rise + 8.0 * d0 + 7.0 * d1 + 1.5 * s0 - s1,
            6.0 * rise - 3.0 * d0 - 3.0 * d1 - 0.5 * s0 + 0.5 * s1};
}

// fastPow04's split of twice the exponent of each field into 5 q + r.
void buildPow04Scales(std::array<double, 2048>& scales) {
    for (int field = 0; field < 2048; ++field) {
        const int twice = 2 * (field - 1022);
        int quotient = twice / 5;
        int remainder = twice - 5 * quotient;
        if (remainder < 0) {
            remainder += 5;
            quotient -= 1;
        }
        scales[static_cast<std::size_t>(field)] = kFifthRootsOfTwo[remainder] * powerOfTwo(quotient);
    }
}

void build(TriodeLawTables& t) {
    t.plate.build(TriodeLawTables::kPlateLow, TriodeLawTables::kPlateHigh, exactTriodePlateTerm, exactTriodeGridScale);
    t.softplus.build();
    buildPow04Scales(t.pow04Scales);
}

} // namespace

void SoftplusTable::build() {
    const double step = kLn2 / kPiecesPerLn2;
    low = -0.5 * static_cast<double>(kIntervals) * step;
    inverseStep = 1.0 / step;
    for (std::size_t i = 0; i < kIntervals; ++i) {
        const double z0 = low + static_cast<double>(i) * step;
        const double z1 = low + static_cast<double>(i + 1) * step;
        const double middle = 0.5 * (z0 + z1);
        const int n = softplusPowerOfTwo(middle);
        const bool positive = middle > 0.0;
        const SoftplusJets left = softplusJetsAt(z0, n, positive);
        const SoftplusJets right = softplusJetsAt(z1, n, positive);
        pieces[i] = {quinticPieceBetween(left.value, right.value, step),
                     quinticPieceBetween(left.slope, right.slope, step)};
    }
}

TableLookup exactTriodePlateTerm(double vpk) {
    const SmoothMax term = smoothMax(vpk - kPlateFloor, kPlateCorner);
    return {kPlateFloor + term.value(), term.slope()};
}

TableLookup exactTriodeGridScale(double vpk) {
    const TableLookup v = exactTriodePlateTerm(vpk);
    const double inverseQ = 1.0 / std::sqrt(v.value * v.value + kKvb);
    return {inverseQ, -v.value * inverseQ * inverseQ * inverseQ * v.slope};
}

const TriodeLawTables& triodeLawTables() {
    // Filled in place: the tables are too large for a thread's stack.
    static TriodeLawTables tables;
    static const bool built = (build(tables), true);
    (void)built;
    return tables;
}

} // namespace tarvinole::dsp
