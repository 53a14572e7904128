/*
 * Drives a ModalTank one sample at a time and checks exact silence after a reset, linearity
 * without shimmer, bounded output, agreement between processing kernels and the movement of the
 * sample counter. Several tests build a tank with makeTank, push mid and side signals through run
 * and compare the collected left and right vectors. The tank carries state from call to call, so
 * tests that compare two runs of one tank reset it in between. The kernel test instead gives two
 * tanks the same touches and the same seeded noise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/flush_denormals.h"
#include "dsp/modal_tank.h"
#include "tests/dsp/xorshift_noise.h"

namespace {

using tarvinole::dsp::avx512ModalBankKernel;
using tarvinole::dsp::ModalBankKernel;
using tarvinole::dsp::ModalTank;
using tarvinole::dsp::ScopedFlushDenormals;
using tarvinole::dsp::XorshiftNoise;
using tarvinole::dsp::portableModalBankKernel;
using tarvinole::dsp::portableDispersionStep;
using tarvinole::dsp::vectorModalBankKernel;

// The sanitizer builds, ten times slower, play a tenth of the loud minute.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLoudSeconds = 6;
#else
// At 48000 samples per second this makes 2,880,000 process calls, against 288,000 in the short
// variant.
constexpr int kLoudSeconds = 60;
#endif

struct Stereo {
    std::vector<double> left;
    std::vector<double> right;
};

// Tank state is not reset here, so a second run continues from where the first one ended. The loop
// length comes from mid alone and side is indexed without a check, so side must be at least as
// long as mid. Denormal flushing lasts only for this call.
Stereo run(ModalTank& tank, const std::vector<double>& mid, const std::vector<double>& side, double shimmer) {
    ScopedFlushDenormals flush;
    Stereo out{std::vector<double>(mid.size()), std::vector<double>(mid.size())};
    for (size_t i = 0; i < mid.size(); ++i) tank.process(mid[i], side[i], shimmer, out.left[i], out.right[i]);
    return out;
}

// Each call starts its own generator, so a seed and level identify one signal; tests pass
// different seeds where two signals must not be copies of each other.
std::vector<double> noise(uint32_t seed, size_t count, double level) {
    XorshiftNoise source{seed};
    std::vector<double> v(count);
    for (double& x : v) x = level * source.next();
    return v;
}

// An empty vector gives 0. A NaN sample leaves p unchanged, because comparing with NaN is false,
// so finiteness has to be tested separately.
double peak(const std::vector<double>& v) {
    double p = 0.0;
    for (double x : v) p = std::max(p, std::fabs(x));
    return p;
}

std::unique_ptr<ModalTank> makeTank(int mode) {
    auto tank = std::make_unique<ModalTank>(48000.0);
    tank->buildModes(mode, 2.8);
    return tank;
}

// The parameter is the mode handed to buildModes.
class TankProcess : public ::testing::TestWithParam<int> {};

TEST_P(TankProcess, SilenceAfterResetIsExactlyZero) {
    auto tank = makeTank(GetParam());
    // Noise, a strike and a drag all put energy or touch state into the tank, so whatever reset
    // leaves behind from any of them would show up under silence. The comparison with 0.0 is
    // exact, and even a tiny residue fails.
    run(*tank, noise(1, 4800, 0.5), noise(2, 4800, 0.5), 60.0);
    tank->strike(0.3, 0.6, 2.2);
    tank->dragTouch(true, 0.4, 0.4);
    tank->reset();
    const std::vector<double> silence(9600, 0.0);
    const Stereo out = run(*tank, silence, silence, 60.0);
    for (size_t i = 0; i < silence.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.0) << i;
        ASSERT_EQ(out.right[i], 0.0) << i;
    }
}

// Superposition test: the response to x + y must equal the response to x plus the response to y,
// for mid and side together. The reset before each later run keeps the previous tail out of the
// comparison.
TEST_P(TankProcess, WithoutShimmerTheTankIsLinear) {
    constexpr size_t kSamples = 9600;
    const auto x = noise(3, kSamples, 0.4);
    const auto y = noise(4, kSamples, 0.4);
    const auto sx = noise(5, kSamples, 0.2);
    const auto sy = noise(6, kSamples, 0.2);
    std::vector<double> xy(kSamples);
    std::vector<double> sxy(kSamples);
    for (size_t i = 0; i < kSamples; ++i) {
        xy[i] = x[i] + y[i];
        sxy[i] = sx[i] + sy[i];
    }
    auto tank = makeTank(GetParam());
    const Stereo a = run(*tank, x, sx, 0.0);
    tank->reset();
    const Stereo b = run(*tank, y, sy, 0.0);
    tank->reset();
    const Stereo sum = run(*tank, xy, sxy, 0.0);
    const double scale = peak(sum.left) + peak(sum.right);
    // A tank that put out nothing would satisfy the difference check below trivially, so some real
    // output is required first.
    ASSERT_GT(scale, 1e-3);
    double worst = 0.0;
    for (size_t i = 0; i < kSamples; ++i) {
        worst = std::max(worst, std::fabs(sum.left[i] - a.left[i] - b.left[i]));
        worst = std::max(worst, std::fabs(sum.right[i] - a.right[i] - b.right[i]));
    }
    EXPECT_LT(worst, 1e-4 * scale);
}

TEST_P(TankProcess, ShimmerReshapesTheTail) {
    constexpr size_t kSamples = 48000;
    auto x = noise(7, kSamples, 0.5);
    // The appended 48000 zeros make the second half pure tail; only that half is compared, on the
    // left channel.
    x.resize(2 * kSamples, 0.0);
    const std::vector<double> silence(x.size(), 0.0);
    auto tank = makeTank(GetParam());
    const Stereo plain = run(*tank, x, silence, 0.0);
    tank->reset();
    const Stereo shimmer = run(*tank, x, silence, 120.0);
    double worst = 0.0;
    double tailPeak = 0.0;
    for (size_t i = kSamples; i < x.size(); ++i) {
        worst = std::max(worst, std::fabs(shimmer.left[i] - plain.left[i]));
        tailPeak = std::max(tailPeak, std::fabs(plain.left[i]));
    }
    // Far above float rounding, which stays near 1e-7 of the peak.
    EXPECT_GT(worst, 2e-5 * tailPeak);
}

TEST_P(TankProcess, LoudInputWithFullShimmerStaysBounded) {
    ScopedFlushDenormals flush;
    auto tank = makeTank(GetParam());
    XorshiftNoise mid{11};
    XorshiftNoise side{12};
    double left = 0.0;
    double right = 0.0;
    double loudest = 0.0;
    constexpr int kSamples = 48000 * kLoudSeconds;
    for (int i = 0; i < kSamples; ++i) {
        // Calling process directly instead of run avoids storing the output, which for 60 seconds
        // of two double channels would take about 46 MB.
        tank->process(2.0 * mid.next(), side.next(), 120.0, left, right);
        loudest = std::max({loudest, std::fabs(left), std::fabs(right)});
        // std::max would pass over a NaN and leave loudest looking normal, so finiteness is
        // asserted on each sample.
        ASSERT_TRUE(std::isfinite(left) && std::isfinite(right)) << i;
    }
    EXPECT_LT(loudest, 50.0);
    for (int i = 0; i < ModalTank::kModes; ++i) ASSERT_TRUE(std::isfinite(tank->displacement[i]));
}

INSTANTIATE_TEST_SUITE_P(SpringAndPlate, TankProcess, ::testing::Values(1, 2));

// Every vector kernel runs the portable kernel's arithmetic; only the rounding
// of fused and separate multiply-adds and the order of the block sums differ.
TEST(TankKernels, VectorKernelsAgreeWithThePortableOne) {
    const ModalBankKernel* vectorKernels[] = {vectorModalBankKernel(), avx512ModalBankKernel()};
    bool anyRan = false;
    for (const ModalBankKernel* kernel : vectorKernels) {
        // Either getter may return null, and that kernel is then left out.
        if (kernel == nullptr) continue;
        anyRan = true;
        for (int mode : {1, 2}) {
            auto vector = makeTank(mode);
            auto portable = makeTank(mode);
            // The kernels are swapped after buildModes and before any touch or input, so both
            // tanks start from the same state. The portable tank also gets the portable dispersion
            // step, while the other keeps the one it was built with.
            vector->kernel = kernel;
            portable->kernel = &portableModalBankKernel();
            portable->dispersion.step = portableDispersionStep();
            const auto mid = noise(21, 4800, 0.3);
            const auto side = noise(22, 4800, 0.2);
            for (ModalTank* tank : {vector.get(), portable.get()}) {
                tank->strike(0.3, 0.7, 2.2);
                tank->dragTouch(true, 0.3, 0.3);
                tank->dragTouch(true, 0.7, 0.6);
            }
            const Stereo a = run(*vector, mid, side, 40.0);
            const Stereo b = run(*portable, mid, side, 40.0);
            const double scale = peak(a.left) + peak(a.right);
            ASSERT_GT(scale, 1e-3);
            double worst = 0.0;
            for (size_t i = 0; i < mid.size(); ++i) {
                worst = std::max({worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
            }
            EXPECT_LT(worst, 1e-4 * scale) << kernel->name << ", mode " << mode;
        }
    }
    // Reporting a skip rather than a pass shows that nothing was compared.
    if (!anyRan) GTEST_SKIP() << "this CPU runs no vector kernel";
}

// Hours of unfrozen audio run the drift counter past any 32-bit limit.
TEST(TankProcess, DriftCounterWrapsWithoutLosingItsRhythm) {
    auto tank = makeTank(2);
    // Eight of the 40 calls take the counter from UINT32_MAX - 7 to 0, and the other 32 bring it
    // to 32. This pins exactly one increment per call across the wrap.
    tank->sampleCounter = UINT32_MAX - 7;
    double left = 0.0;
    double right = 0.0;
    tank->process(0.5, 0.0, 40.0, left, right);
    for (int i = 0; i < 39; ++i) tank->process(0.0, 0.0, 40.0, left, right);
    EXPECT_EQ(tank->sampleCounter, 32u);
    EXPECT_TRUE(std::isfinite(left) && std::isfinite(right));
}

TEST(TankProcess, FreezeStopsTheDriftCorrection) {
    auto tank = makeTank(2);
    double left = 0.0;
    double right = 0.0;
    for (int i = 0; i < 480; ++i) tank->process(0.5, 0.0, 40.0, left, right);
    tank->frozen = 1;
    // The flag is written directly, so the coefficients are refreshed after it changes and before
    // processing goes on.
    tank->updateModeCoefficients();
    const uint32_t counter = tank->sampleCounter;
    for (int i = 0; i < 480; ++i) tank->process(0.0, 0.0, 40.0, left, right);
    EXPECT_EQ(tank->sampleCounter, counter);
}

} // namespace
