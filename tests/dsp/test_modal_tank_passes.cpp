#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/flush_denormals.h"
#include "dsp/modal_tank.h"
#include "tests/dsp/xorshift_noise.h"

// The mode bank's passes as the tank combines them: the one-pass step of an
// uncoupled bank, and the coupled corrector that predicts the next sample.
namespace {

using tarvinole::dsp::avx512ModalBankKernel;
using tarvinole::dsp::CorrectSums;
using tarvinole::dsp::CorrectTerms;
using tarvinole::dsp::ModalBankKernel;
using tarvinole::dsp::ModalTank;
using tarvinole::dsp::ScopedFlushDenormals;
using tarvinole::dsp::XorshiftNoise;
using tarvinole::dsp::ModeBlockView;
using tarvinole::dsp::portableModalBankKernel;
using tarvinole::dsp::PredictTerms;
using tarvinole::dsp::vectorModalBankKernel;

std::vector<const ModalBankKernel*> runnableKernels() {
    std::vector<const ModalBankKernel*> kernels = {&portableModalBankKernel()};
    for (const ModalBankKernel* k : {vectorModalBankKernel(), avx512ModalBankKernel()}) {
        if (k != nullptr) kernels.push_back(k);
    }
    return kernels;
}

// A plate that rings with every mode moving, a strike shape and touch weights.
std::unique_ptr<ModalTank> ringingTank() {
    ScopedFlushDenormals flush;
    auto tank = std::make_unique<ModalTank>(48000.0);
    tank->buildModes(2, 2.8);
    tank->strike(0.3, 0.6, 2.0);
    for (int i = 0; i < ModalTank::kTouchModes; ++i) tank->touchWeights[i] = 0.4f * std::sin(0.7f * i);
    XorshiftNoise noise{5};
    double left = 0.0;
    double right = 0.0;
    for (int n = 0; n < 960; ++n) tank->process(0.4 * noise.next(), 0.2 * noise.next(), 0.0, left, right);
    return tank;
}

ModeBlockView blockView(ModalTank& t, int block, bool touch) {
    const int first = block * ModalTank::kBlockModes;
    ModeBlockView view{};
    view.bank = &t;
    view.first = first;
    view.count = ModalTank::kBlockModes;
    view.touchCount = touch ? ModalTank::kTouchModes : 0;
    view.weighted = block != 0;
    return view;
}

struct AdvanceCase {
    bool side;
    bool strike;
    bool touch;
    bool driftStep;
};

class TankAdvance : public ::testing::TestWithParam<AdvanceCase> {};

// Without coupling the tank steps each mode in one pass; that pass must give
// exactly what the predictor and the corrector give one after the other, so
// that a sound without shimmer is the same to the bit.
TEST_P(TankAdvance, IsBitForBitThePredictorThenTheCorrector) {
    const AdvanceCase c = GetParam();
    ScopedFlushDenormals flush;
    for (const ModalBankKernel* kernel : runnableKernels()) {
        SCOPED_TRACE(kernel->name);
        auto twoPass = ringingTank();
        auto onePass = std::make_unique<ModalTank>(*twoPass);
        PredictTerms terms{};
        terms.mid = 0.3f;
        terms.side = c.side ? -0.2f : 0.0f;
        terms.strike = c.strike ? 37.0f : 0.0f;
        terms.friction = c.touch ? 0.9f : 0.0f;
        terms.halfStep = static_cast<float>(0.5 / 48000.0);
        terms.step = static_cast<float>(1.0 / 48000.0);
        terms.withSide = c.side;
        terms.withStrike = c.strike;
        CorrectTerms correct{};
        correct.step = terms.step;
        correct.driftStep = c.driftStep;
        for (int step = 0; step < 3; ++step) {
            for (int v = 0; v < ModalTank::kBlocks; ++v) {
                const bool touch = c.touch && v == 0;
                kernel->predict(blockView(*twoPass, v, touch), terms);
                const CorrectSums expected = kernel->correct(blockView(*twoPass, v, touch), correct);
                const CorrectSums got = kernel->advance(blockView(*onePass, v, touch), terms, c.driftStep);
                ASSERT_EQ(got.outL, expected.outL) << "block " << v;
                ASSERT_EQ(got.outR, expected.outR) << "block " << v;
            }
        }
        EXPECT_EQ(0, std::memcmp(onePass->displacement, twoPass->displacement, sizeof(onePass->displacement)));
        EXPECT_EQ(0, std::memcmp(onePass->velocity, twoPass->velocity, sizeof(onePass->velocity)));
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, TankAdvance,
                         ::testing::Values(AdvanceCase{false, false, false, false}, AdvanceCase{true, false, false, false},
                                           AdvanceCase{true, true, false, false}, AdvanceCase{true, true, true, false},
                                           AdvanceCase{false, false, true, true}, AdvanceCase{true, true, true, true}));

struct CarryCase {
    const char* name;
    int mode;
    std::function<void(ModalTank&)> event;
    double shimmerAfter;
};

class TankCarriedPrediction : public ::testing::TestWithParam<CarryCase> {};

// A coupled tank predicts each sample inside the previous sample's corrector.
// Whatever happens between two samples, it must sound like the tank that
// predicts every sample afresh, up to float rounding; a prediction kept
// across a change of the modes would stand out far above that.
TEST_P(TankCarriedPrediction, FollowsTheTankThatPredictsEverySample) {
    const CarryCase c = GetParam();
    ScopedFlushDenormals flush;
    for (const ModalBankKernel* kernel : runnableKernels()) {
        SCOPED_TRACE(kernel->name);
        auto carried = std::make_unique<ModalTank>(48000.0);
        carried->buildModes(c.mode, 2.8);
        carried->kernel = kernel;
        auto afresh = std::make_unique<ModalTank>(*carried);
        constexpr int kSamples = 9600;
        // Off the drift rhythm of 16 samples, so that a prediction is carried into the event.
        constexpr int kEventAt = 2405;
        XorshiftNoise mid{31};
        XorshiftNoise side{32};
        double worst = 0.0;
        double loudest = 0.0;
        for (int n = 0; n < kSamples; ++n) {
            if (n == kEventAt) {
                c.event(*carried);
                c.event(*afresh);
            }
            const double shimmer = n < kEventAt ? 18.0 : c.shimmerAfter;
            const double m = n < 4800 ? 0.3 * mid.next() : 0.0;
            const double s = n < 4800 ? 0.1 * side.next() : 0.0;
            double l1 = 0.0;
            double r1 = 0.0;
            double l2 = 0.0;
            double r2 = 0.0;
            carried->process(m, s, shimmer, l1, r1);
            afresh->predictionCarried = 0;
            afresh->process(m, s, shimmer, l2, r2);
            worst = std::max({worst, std::fabs(l1 - l2), std::fabs(r1 - r2)});
            loudest = std::max({loudest, std::fabs(l2), std::fabs(r2)});
        }
        ASSERT_GT(loudest, 1e-3);
        EXPECT_LT(worst, 1e-4 * loudest) << worst / loudest;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, TankCarriedPrediction,
    ::testing::Values(CarryCase{"nothing", 2, [](ModalTank&) {}, 18.0},
                      CarryCase{"spring", 1, [](ModalTank&) {}, 18.0},
                      CarryCase{"strike", 2, [](ModalTank& t) { t.strike(0.3, 0.7, 4.0); }, 18.0},
                      CarryCase{"crash", 1, [](ModalTank& t) { t.crash(2.0); }, 18.0},
                      CarryCase{"dampTouch", 2, [](ModalTank& t) { t.dampTouch(true, 0.4, 0.6); }, 18.0},
                      CarryCase{"drag", 2, [](ModalTank& t) { t.dragTouch(true, 0.2, 0.3); t.dragTouch(true, 0.8, 0.6); },
                                18.0},
                      CarryCase{"decay", 2, [](ModalTank& t) { t.setDecay(0.6, 0.5); }, 18.0},
                      CarryCase{"freeze",
                                2,
                                [](ModalTank& t) {
                                    t.frozen = 1;
                                    t.updateModeCoefficients();
                                },
                                18.0},
                      CarryCase{"layout", 2, [](ModalTank& t) { t.buildModes(1, 2.8); }, 18.0},
                      CarryCase{"reset", 2, [](ModalTank& t) { t.reset(); }, 18.0},
                      CarryCase{"shimmer", 2, [](ModalTank&) {}, 90.0}),
    [](const ::testing::TestParamInfo<CarryCase>& info) { return std::string(info.param.name); });

struct StepCase {
    int mode;
    double shimmer;
    double level;
};

class TankCarriedCouplingStep : public ::testing::TestWithParam<StepCase> {};

// The carried prediction leaves out the explicit coupling, which the sums of
// the coupling solve and the next corrector's response take in. Each sample's
// coupling step must then be the one a fresh prediction gives, up to the
// float rounding of the sums (a few parts in a million); leaving out the
// weights' term of those sums moves it by parts in ten thousand.
TEST_P(TankCarriedCouplingStep, MatchesTheFreshPredictionsStep) {
    const StepCase c = GetParam();
    ScopedFlushDenormals flush;
    for (const ModalBankKernel* kernel : runnableKernels()) {
        SCOPED_TRACE(kernel->name);
        auto tank = std::make_unique<ModalTank>(48000.0);
        tank->buildModes(c.mode, 2.8);
        tank->kernel = kernel;
        XorshiftNoise mid{41};
        XorshiftNoise side{42};
        double left = 0.0;
        double right = 0.0;
        double worst = 0.0;
        int compared = 0;
        for (int n = 0; n < 3000; ++n) {
            const double m = c.level * mid.next();
            const double s = 0.4 * c.level * side.next();
            if (n < 2000 || !tank->predictionCarried) {
                tank->process(m, s, c.shimmer, left, right);
                continue;
            }
            auto fresh = std::make_unique<ModalTank>(*tank);
            fresh->predictionCarried = 0;
            double before[4];
            std::copy(tank->couplingState, tank->couplingState + 4, before);
            tank->process(m, s, c.shimmer, left, right);
            fresh->process(m, s, c.shimmer, left, right);
            double step = 0.0;
            double gap = 0.0;
            for (int r = 0; r < 4; ++r) {
                step = std::max(step, std::fabs(fresh->couplingState[r] - before[r]));
                gap = std::max(gap, std::fabs(fresh->couplingState[r] - tank->couplingState[r]));
            }
            worst = std::max(worst, gap / step);
            ++compared;
        }
        ASSERT_GT(compared, 900);
        EXPECT_LT(worst, 3e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndAmounts, TankCarriedCouplingStep,
                         ::testing::Values(StepCase{2, 18.0, 0.5}, StepCase{1, 18.0, 0.5}, StepCase{2, 120.0, 0.5},
                                           StepCase{1, 120.0, 30.0}));

} // namespace
