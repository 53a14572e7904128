#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <utility>
#include <memory>
#include <vector>

#include "dsp/spring_dispersion.h"
#include "dsp/tank_calibration.h"

namespace {

using namespace tarvinole::dsp;

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;

// Uniform noise in [-0.5, 0.5) from a xorshift state.
float nextNoise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 4294967296.0f - 0.5f;
}

std::unique_ptr<SpringDispersion> designedAt(double rate) {
    auto dispersion = std::make_unique<SpringDispersion>();
    designDispersion(*dispersion, calibrateSpring(rate).allpassCoef);
    return dispersion;
}

struct LaneResponses {
    std::vector<double> left;
    std::vector<double> right;
};

LaneResponses impulseIntoLane(SpringDispersion& dispersion, int lane, int samples) {
    LaneResponses out{std::vector<double>(samples), std::vector<double>(samples)};
    for (int i = 0; i < samples; ++i) {
        float x[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (i == 0) x[lane] = 1.0f;
        float l = 0.0f;
        float r = 0.0f;
        dispersion.process(x[0], x[1], x[2], x[3], l, r);
        out.left[i] = l;
        out.right[i] = r;
    }
    return out;
}

// Group delay in samples from the phase slope of the response around hz.
double groupDelaySamples(const std::vector<double>& h, double hz, double rate) {
    auto phaseAt = [&](double f) {
        std::complex<double> sum = 0.0;
        const double w = 2.0 * kPi * f / rate;
        for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
        return std::arg(sum);
    };
    const double delta = 0.5;
    double dPhase = phaseAt(hz + delta) - phaseAt(hz - delta);
    while (dPhase > kPi) dPhase -= 2.0 * kPi;
    while (dPhase < -kPi) dPhase += 2.0 * kPi;
    return -dPhase / (2.0 * kPi * 2.0 * delta / rate);
}

TEST(SpringDispersion, LanesAreIndependentAllPasses) {
    constexpr int kSamples = 32768;
    auto dispersion = designedAt(kRate);
    const LaneResponses lane0 = impulseIntoLane(*dispersion, 0, kSamples);
    double energy = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        ASSERT_EQ(lane0.right[i], 0.0) << i;
        const double own = lane0.left[i] / 0.58;
        energy += own * own;
    }
    EXPECT_NEAR(energy, 1.0, 2e-3);

    dispersion->clearState();
    const LaneResponses lane3 = impulseIntoLane(*dispersion, 3, kSamples);
    for (int i = 0; i < kSamples; ++i) ASSERT_EQ(lane3.left[i], 0.0) << i;
}

// The chirp of a spring: low frequencies arrive last, by about the amount the
// calibration fitted to the measured group delays.
TEST(SpringDispersion, LowFrequenciesArriveLaterThanHighOnes) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        auto dispersion = designedAt(rate);
        const int samples = static_cast<int>(rate * 0.5);
        const LaneResponses lane0 = impulseIntoLane(*dispersion, 0, samples);
        const double low = groupDelaySamples(lane0.left, 100.0, rate) / rate * 1000.0;
        const double high = groupDelaySamples(lane0.left, 6000.0, rate) / rate * 1000.0;
        EXPECT_GT(low, high + 10.0) << rate;

        const TankCalibration cal = calibrateSpring(rate);
        const double pure = cal.tapTimeA / 0.00094;
        for (const auto& [hz, measured] : {std::pair{100.0, low}, std::pair{6000.0, high}}) {
            const double modelled = springModelGroupDelayMs(cal.allpassCoef, 0.0, hz, rate);
            EXPECT_NEAR(measured, modelled, 0.1 * modelled + 0.5) << rate << " rate, " << hz << " Hz, pure " << pure;
        }
    }
}

TEST(SpringDispersion, OutOfRangeBaseCoefficientsAreClamped) {
    SpringDispersion wild;
    SpringDispersion edge;
    const double wildCoefficients[4] = {-5.0, 3.0, -1.0, -0.999};
    const double edgeCoefficients[4] = {-0.992, 0.95, -0.992, -0.992};
    designDispersion(wild, wildCoefficients);
    designDispersion(edge, edgeCoefficients);
    EXPECT_EQ(0, std::memcmp(wild.a0, edge.a0, sizeof(wild.a0)));
    EXPECT_EQ(0, std::memcmp(wild.a1, edge.a1, sizeof(wild.a1)));
}

// The steps run the sections in groups of four whose outputs come straight
// from the group's input; they must give what the sections give one after
// the other (here in double precision), for every lane.
TEST(SpringDispersion, GroupedStepsFollowTheCascadeSectionBySection) {
    std::vector<std::pair<const char*, DispersionStep>> steps = {{"portable", portableDispersionStep()}};
    if (vectorDispersionStep() != nullptr) steps.emplace_back("vector", vectorDispersionStep());
    if (avx512DispersionStep() != nullptr) steps.emplace_back("avx512", avx512DispersionStep());
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        auto grouped = designedAt(kRate);
        grouped->step = step;
        constexpr int kValues = SpringDispersion::kValues;
        std::vector<double> s1(kValues, 0.0);
        std::vector<double> s2(kValues, 0.0);
        uint32_t state = 7;
        double worst = 0.0;
        for (int i = 0; i < 4800; ++i) {
            float x[4];
            for (float& v : x) v = nextNoise(state);
            double lanes[4] = {x[0], x[1], x[2], x[3]};
            for (int j = 0; j < SpringDispersion::kSections; ++j) {
                for (int k = 0; k < 4; ++k) {
                    const int at = 4 * j + k;
                    const double in = lanes[k];
                    const double y = grouped->a0[at] * in + s1[at];
                    s1[at] = grouped->a1[at] * (in - y) + s2[at];
                    s2[at] = in - grouped->a0[at] * y;
                    lanes[k] = y;
                }
            }
            float left = 0.0f;
            float right = 0.0f;
            grouped->process(x[0], x[1], x[2], x[3], left, right);
            worst = std::max(worst, std::fabs(left - (0.58 * lanes[0] + 0.42 * lanes[2])));
            worst = std::max(worst, std::fabs(right - (0.58 * lanes[1] + 0.42 * lanes[3])));
        }
        EXPECT_LT(worst, 2e-5);
    }
}

TEST(SpringDispersion, VectorAndPortableStepsAgree) {
    if (vectorDispersionStep() == nullptr) GTEST_SKIP() << "this CPU has no AVX2/FMA";
    auto vector = designedAt(kRate);
    auto portable = designedAt(kRate);
    vector->step = vectorDispersionStep();
    portable->step = portableDispersionStep();
    uint32_t state = 99;
    for (int i = 0; i < 4800; ++i) {
        float x[4];
        for (float& v : x) v = nextNoise(state);
        float al = 0.0f, ar = 0.0f, bl = 0.0f, br = 0.0f;
        vector->process(x[0], x[1], x[2], x[3], al, ar);
        portable->process(x[0], x[1], x[2], x[3], bl, br);
        ASSERT_NEAR(al, bl, 1e-4f) << i;
        ASSERT_NEAR(ar, br, 1e-4f) << i;
    }
}

// The grouped cascade, section by section and lane by lane, with the fused
// multiply-adds of the vector step: the CPU's own, since a C library's fmaf
// may round twice.
__attribute__((target("fma"))) void fusedGroupedCascade(SpringDispersion& d, float x[4]) {
    for (int lane = 0; lane < SpringDispersion::kLanes; ++lane) {
        float in = x[lane];
        for (int j = 0; j < SpringDispersion::kSections; j += SpringDispersion::kGroupSections) {
            float offset[SpringDispersion::kGroupSections];
            for (int k = 0; k < SpringDispersion::kGroupSections; ++k) {
                const int at = (j + k) * SpringDispersion::kLanes + lane;
                offset[k] = k == 0 ? d.s1[at] : __builtin_fmaf(d.a0[at], offset[k - 1], d.s1[at]);
            }
            float section = in;
            for (int k = 0; k < SpringDispersion::kGroupSections; ++k) {
                const int at = (j + k) * SpringDispersion::kLanes + lane;
                const float y = __builtin_fmaf(d.groupGain[at], in, offset[k]);
                d.s1[at] = __builtin_fmaf(d.a1[at], section - y, d.s2[at]);
                d.s2[at] = __builtin_fmaf(-d.a0[at], y, section);
                section = y;
            }
            in = section;
        }
        x[lane] = in;
    }
}

// The vector step packs two sections into one register wherever a group's
// sections are independent; each value must still be the fused cascade's,
// so that the vector and AVX-512 steps, and the renders made with either,
// stay the same to the bit, across a silent stretch too.
TEST(SpringDispersion, VectorStepIsTheFusedCascadeToTheBit) {
    if (vectorDispersionStep() == nullptr) GTEST_SKIP() << "this CPU has no AVX2/FMA";
    auto vector = designedAt(kRate);
    auto reference = designedAt(kRate);
    vector->step = vectorDispersionStep();
    uint32_t state = 43;
    for (int i = 0; i < 4800; ++i) {
        float x[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (i < 2400 || i >= 3600) {
            for (float& v : x) v = nextNoise(state);
        }
        float lanes[4] = {x[0], x[1], x[2], x[3]};
        vector->step(vector->a0, vector->a1, vector->groupGain, vector->s1, vector->s2, SpringDispersion::kSections,
                     x);
        fusedGroupedCascade(*reference, lanes);
        ASSERT_EQ(0, std::memcmp(x, lanes, sizeof(x))) << i;
    }
    EXPECT_EQ(0, std::memcmp(vector->s1, reference->s1, sizeof(vector->s1)));
    EXPECT_EQ(0, std::memcmp(vector->s2, reference->s2, sizeof(vector->s2)));
}

// The AVX-512 step takes a group of four sections in one vector; it must do
// the vector step's multiply-adds on the same values, so that the spring
// sounds the same to the bit whichever of the two the CPU runs, including on
// input that the sections carry across a silent stretch.
TEST(SpringDispersion, Avx512StepIsTheVectorStepToTheBit) {
    if (avx512DispersionStep() == nullptr) GTEST_SKIP() << "this CPU has no AVX-512";
    auto wide = designedAt(kRate);
    auto vector = designedAt(kRate);
    wide->step = avx512DispersionStep();
    vector->step = vectorDispersionStep();
    uint32_t state = 41;
    for (int i = 0; i < 9600; ++i) {
        float x[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (i < 4800 || i >= 7200) {
            for (float& v : x) v = nextNoise(state);
        }
        float al = 0.0f, ar = 0.0f, bl = 0.0f, br = 0.0f;
        wide->process(x[0], x[1], x[2], x[3], al, ar);
        vector->process(x[0], x[1], x[2], x[3], bl, br);
        ASSERT_EQ(al, bl) << i;
        ASSERT_EQ(ar, br) << i;
    }
    EXPECT_EQ(0, std::memcmp(wide->s1, vector->s1, sizeof(wide->s1)));
    EXPECT_EQ(0, std::memcmp(wide->s2, vector->s2, sizeof(wide->s2)));
}

} // namespace
