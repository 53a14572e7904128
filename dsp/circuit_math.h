#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tarvinole::dsp {

// Smooth positive part of z, (z + sqrt(z^2 + w)) / 2, with its slope: the
// device laws use it in place of max(z, 0) so that every Jacobian stays
// continuous; w sets the width of the rounded corner. The slope costs a
// division, so it is computed only when a Jacobian is needed.
struct SmoothMax {
    double z;
    double root;

    double value() const { return 0.5 * (z + root); }
    double slope() const { return 0.5 * (1.0 + z / root); }
};

inline SmoothMax smoothMax(double z, double w) { return {z, std::sqrt(z * z + w)}; }

// 2^n for -1022 <= n <= 1023, built from its bits.
inline double powerOfTwo(int n) {
    const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// softplus(z) = ln(1 + e^z) and its slope 1 / (1 + e^-z), built from a
// power-of-two split and short series so the tube laws avoid libm calls.
struct SoftplusWithSlope {
    double value;
    double slope;
};

inline SoftplusWithSlope softplusWithSlope(double z) {
    constexpr double kCut = 34.0;
    constexpr double kLog2E = 1.4426950408889634;
    constexpr double kLn2High = 0.6931471803691238;
    constexpr double kLn2Low = 1.9082149292705877e-10;
    if (z > kCut) return {z, 1.0};
    if (!(z >= -kCut)) return {0.0, 0.0};
    const double negAbs = -std::fabs(z);
    // Round to nearest; negAbs * log2(e) lies in [-49.1, 0].
    const int n = static_cast<int>(negAbs * kLog2E - 0.5);
    const double r = (negAbs - n * kLn2High) - n * kLn2Low;
    // e^r for |r| <= ln2 / 2, degree-8 Taylor polynomial, evaluated in
    // pairs of terms (Estrin) to keep the dependency chain short.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double er = ((1.0 + r) + r2 * (1.0 / 2.0 + r * (1.0 / 6.0))) +
                      r4 * (((1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0))) +
                            r4 * (1.0 / 40320.0));
    const double e = er * powerOfTwo(n);
    // ln(1 + e) = 2 atanh(e / (e + 2)), series in t^2 up to t^12.
    // One reciprocal gives both t = e / (e + 2) and 1 / (1 + e).
    const double reciprocal = 1.0 / ((e + 2.0) * (1.0 + e));
    const double t = e * (1.0 + e) * reciprocal;
    const double inverseOnePlusE = (e + 2.0) * reciprocal;
    const double u = t * t;
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double log1pE = 2.0 * t *
                          (((1.0 + u * (1.0 / 3.0)) + u2 * (1.0 / 5.0 + u * (1.0 / 7.0))) +
                           u4 * ((1.0 / 9.0 + u * (1.0 / 11.0)) + u2 * (1.0 / 13.0)));
    if (z > 0.0) return {z + log1pE, inverseOnePlusE};
    return {log1pE, e * inverseOnePlusE};
}

// fastPow04's constants and its expansion of the mantissa, which the
// console triode also evaluates with its own exponent split.
// 2^(k/5) for k = 0..4.
inline constexpr double kFifthRootsOfTwo[5] = {1.0, 1.148698354997035, 1.3195079107728942, 1.515716566510398,
                                               1.7411011265922482};
// 0.75^0.4.
inline constexpr double kPow04OfThreeQuarters = 0.8913012289830017;

// (1 + d)^0.4 with d = mantissa / 0.75 - 1 in [-1/3, 1/3), degree-7 Taylor
// polynomial; T is a double or the lanes of a vector.
template <class T>
[[gnu::always_inline]] inline T fastPow04Series(T mantissa) {
    const T d = mantissa * (1.0 / 0.75) - 1.0;
    constexpr double c1 = 0.4;
    constexpr double c2 = c1 * (0.4 - 1.0) / 2.0;
    constexpr double c3 = c2 * (0.4 - 2.0) / 3.0;
    constexpr double c4 = c3 * (0.4 - 3.0) / 4.0;
    constexpr double c5 = c4 * (0.4 - 4.0) / 5.0;
    constexpr double c6 = c5 * (0.4 - 5.0) / 6.0;
    constexpr double c7 = c6 * (0.4 - 6.0) / 7.0;
    const T d2 = d * d;
    const T d4 = d2 * d2;
    return ((1.0 + d * c1) + d2 * (c2 + d * c3)) + d4 * ((c4 + d * c5) + d2 * (c6 + d * c7));
}

// x^0.4 for x > 1e-18 (0 otherwise): twice the binary exponent is split into
// a multiple of 5 and a remainder, and the mantissa is expanded around 0.75.
inline double fastPow04(double x) {
    if (!(x > 1e-18)) return 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    // x = mantissa * 2^exponent with mantissa in [0.5, 1); x is normal here.
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1022;
    bits = (bits & 0x000fffffffffffffULL) | (uint64_t{1022} << 52);
    double mantissa = 0.0;
    std::memcpy(&mantissa, &bits, sizeof mantissa);
    // (2^exponent)^0.4 = 2^(2 exponent / 5) = 2^quotient * 2^(remainder / 5).
    const int twice = 2 * exponent;
    int quotient = twice / 5;
    int remainder = twice - 5 * quotient;
    if (remainder < 0) {
        remainder += 5;
        quotient -= 1;
    }
    return fastPow04Series(mantissa) * kPow04OfThreeQuarters * kFifthRootsOfTwo[remainder] * powerOfTwo(quotient);
}

inline double clampTo(double v, double low, double high) {
    return v < low ? low : (v > high ? high : v);
}

// Input clamp of the cores: +-limit, and a value that is not a number reads as -limit.
inline double clampInputVoltage(double x, double limit) {
    if (!(x >= -limit)) return -limit;
    return x > limit ? limit : x;
}

} // namespace tarvinole::dsp
