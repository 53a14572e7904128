/*
 * Checks the four-lane tanh against the scalar one, lane by lane and for exact equality. The
 * vector code sits behind a helper that takes and returns plain arrays, so the tests themselves
 * need no AVX2, and the CPU check must come before the first call to it.
 */
#include "dsp/fast_tanh_quad.h"

#include "dsp/fma_dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace tarvinole::dsp {
namespace {

// The target attribute enables AVX2 for this function alone. The unaligned load and store are
// needed because std::array<double, 4> does not promise 32-byte alignment.
[[gnu::target("avx2")]] std::array<double, 4> tanhOfFourLanes(const std::array<double, 4>& x) {
    std::array<double, 4> y{};
    _mm256_storeu_pd(y.data(), fastTanhQuad(_mm256_loadu_pd(x.data())));
    return y;
}

// Every lane is the scalar tanh to the bit, whether all four lie within the
// Pade range or one of them sends the vector to the pairs.
TEST(FastTanhQuad, EachLaneIsTheScalarTanh) {
    if (!cpuRunsFma()) GTEST_SKIP() << "the CPU does not run the AVX2 build";
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::array<double, 4> cases[] = {
        {0.3, -1.7, 4.8, -4.8},     {4.8000001, 0.2, -0.1, 1.0}, {0.5, -0.5, 2.0, -6.0},   {25.0, -30.0, 0.0, -0.0},
        {kNan, 0.5, 1.5, -2.5},     {-2.0, 1.0, 3.0, kNan},      {kInfinity, 1.0, 0.1, 0.2}, {1e-300, -1e-300, 3.9999, 4.7},
    };
    for (const auto& c : cases) {
        const std::array<double, 4> y = tanhOfFourLanes(c);
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(y[lane], fastTanh(c[lane])) << "lane " << lane << " of " << c[0] << " " << c[1] << " " << c[2]
                                                  << " " << c[3];
    }
    // The lanes leave the Pade range at different points: at x = 5 only the first is beyond 4.8,
    // at x = 5.5 the last (5.0) is too.
    for (double x = -6.0; x <= 6.0; x += 0.013) {
        const std::array<double, 4> in{x, 0.7 * x, -0.3 * x, 0.9 * x + 0.05};
        const std::array<double, 4> y = tanhOfFourLanes(in);
        for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(y[lane], fastTanh(in[lane])) << x << " lane " << lane;
    }
}

} // namespace
} // namespace tarvinole::dsp
