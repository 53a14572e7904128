/*
 * Compares the fast approximations of tanh, exp, exp2 and tan with the standard library over the
 * ranges they serve, and the two-lane versions with their scalar ones. Accuracy is checked by
 * dense sweeps against a worst-case bound, while saturation, symmetry and lane agreement are
 * checked for exact equality. The lane tests make the scalar functions the reference, so a change
 * to a scalar form has to be matched in its vector form.
 */
#include "dsp/fast_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvinole::dsp {
namespace {

TEST(FastMath, TanhTracksTheTrueCurveAndSaturatesAtTheTails) {
    double worst = 0.0;
    for (double x = -25.0; x <= 25.0; x += 1e-3) worst = std::fmax(worst, std::fabs(fastTanh(x) - std::tanh(x)));
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(fastTanh(0.0), 0.0);
    EXPECT_EQ(fastTanh(30.0), fastTanh(20.0));
    EXPECT_EQ(fastTanh(-30.0), fastTanh(-20.0));
    EXPECT_EQ(fastTanh(-1.3), -fastTanh(1.3));
}

TEST(FastMath, TanhIsContinuousWhereTheFormsMeet) {
    for (double edge : {4.8, -4.8}) {
        const double inside = fastTanh(edge);
        // Takes the neighbouring double just beyond the edge. The true curve hardly moves over
        // that distance, so any difference is the gap between the two forms.
        const double outside = fastTanh(edge > 0 ? std::nextafter(edge, 5.0) : std::nextafter(edge, -5.0));
        EXPECT_NEAR(inside, outside, 1e-6) << edge;
    }
}

TEST(FastMath, TanhPairIsTheScalarTanhInEachLane) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // Both lanes inside the Pade range, one or both in a tail, and non-numbers.
    const double cases[][2] = {{0.3, -1.7},    {4.8, -4.8},  {4.8000001, 0.2}, {-0.1, -6.0},   {25.0, -30.0},
                               {kNan, 0.5},    {-2.0, kNan}, {kInfinity, 1.0}, {-0.0, 3.9999}, {1e-300, -1e-300}};
    for (const auto& c : cases) {
        // _mm_set_pd takes the high lane first, so c[0] lands in the low lane. _mm_cvtsd_f64 reads
        // only that lane, and the unpack below brings the high one down to it. Exact comparison
        // works for the NaN cases too, because the scalar returns 0 for NaN.
        const __m128d y = fastTanhPair(_mm_set_pd(c[1], c[0]));
        EXPECT_EQ(_mm_cvtsd_f64(y), fastTanh(c[0])) << c[0] << " " << c[1];
        EXPECT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)), fastTanh(c[1])) << c[0] << " " << c[1];
    }
    for (double x = -6.0; x <= 6.0; x += 0.013) {
        // The factor puts the lanes in different forms for part of the sweep: at x = 5 one is in
        // the tail while the other, 3.5, is still in the Pade range.
        const __m128d y = fastTanhPair(_mm_set_pd(0.7 * x, x));
        ASSERT_EQ(_mm_cvtsd_f64(y), fastTanh(x)) << x;
        ASSERT_EQ(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)), fastTanh(0.7 * x)) << x;
    }
}

// The lanes' exponential, which the transformer's direction weight takes in
// its tails, rounds each lane as the scalar does, across the whole range
// (down to the smallest normal results and up to the largest) and with the
// two lanes far apart in scale.
TEST(FastMath, ExpLanesAreTheScalarExpInEachLane) {
    const double cases[][2] = {{0.0, -0.0},   {1.0, -1.0},     {-9.6, -40.0}, {-708.0, 709.0},
                               {0.5, -0.5},   {-12.3, 700.25}, {1e-300, -3e-17}, {-38.4, -9.600000000000001}};
    for (const auto& c : cases) {
        const Lanes y = fastExpOf(Lanes{c[0], c[1]});
        EXPECT_EQ(y[0], fastExp(c[0])) << c[0];
        EXPECT_EQ(y[1], fastExp(c[1])) << c[1];
    }
    for (double x = -708.0; x <= 709.0; x += 0.0937) {
        const Lanes y = fastExpOf(Lanes{x, -0.03 * x});
        ASSERT_EQ(y[0], fastExp(x)) << x;
        ASSERT_EQ(y[1], fastExp(-0.03 * x)) << x;
    }
    double worst = 0.0;
    for (double x = -40.0; x <= 0.0; x += 1e-3)
        worst = std::fmax(worst, std::fabs(fastExpOf(Lanes{x, x})[1] / std::exp(x) - 1.0));
    EXPECT_LT(worst, 1e-15);
}

TEST(FastMath, Exp2TracksThePowerOfTwoWithinItsRange) {
    double worstRelative = 0.0;
    for (double x = -4.5; x <= 4.5; x += 1e-3)
        worstRelative = std::fmax(worstRelative, std::fabs(fastExp2(x) / std::exp2(x) - 1.0));
    EXPECT_LT(worstRelative, 5e-5);
    EXPECT_NEAR(fastExp2(2.6), 6.063, 1e-3);
    // Arguments are limited to -4.5 to 4.5, so 10 gives the result for 4.5, about 22.6, and not
    // 1024.
    EXPECT_EQ(fastExp2(10.0), fastExp2(4.5));
    EXPECT_EQ(fastExp2(-10.0), fastExp2(-4.5));
    EXPECT_EQ(fastExp2(3.0), 8.0);
    EXPECT_EQ(fastExp2(-3.0), 0.125);
}

TEST(FastMath, Exp2HasNoStepAtWholeNumbers) {
    // Between neighbouring doubles the true power changes by less than 1e-15 of itself. The 1e-12
    // bound therefore exposes a seam that the 5e-5 accuracy bound would let through.
    for (double n = -4.0; n <= 4.0; n += 1.0)
        EXPECT_NEAR(fastExp2(std::nextafter(n, -10.0)), fastExp2(n), 1e-12 * fastExp2(n)) << n;
}

TEST(FastMath, NonFiniteInputsGiveFiniteResults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN is answered as if the argument were 0, hence 0 for tanh and 1 for the power; infinities
    // take the saturated ends.
    EXPECT_EQ(fastTanh(nan), 0.0);
    EXPECT_EQ(fastTanh(inf), fastTanh(20.0));
    EXPECT_EQ(fastTanh(-inf), fastTanh(-20.0));
    EXPECT_EQ(fastExp2(nan), 1.0);
    EXPECT_EQ(fastExp2(inf), fastExp2(4.5));
    EXPECT_EQ(fastExp2(-inf), fastExp2(-4.5));
}

TEST(FastMath, TanMatchesOverTheFilterPrewarpRange) {
    // 0.44 of any rate maps to w = 1.382; the high-pass ceiling 0.48 to 1.508.
    double worstRelative = 0.0;
    for (double w = 1e-4; w <= 1.4; w += 1e-4) worstRelative = std::fmax(worstRelative, std::fabs(fastTan(w) / std::tan(w) - 1.0));
    EXPECT_LT(worstRelative, 1e-8);
    EXPECT_NEAR(fastTan(1.508) / std::tan(1.508), 1.0, 1e-6);
}

} // namespace
} // namespace tarvinole::dsp
