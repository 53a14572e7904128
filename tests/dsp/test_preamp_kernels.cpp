#include "dsp/preamp_kernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvinole::dsp {
namespace {

constexpr double kBaseRate = 48000.0;

// The engine's objects for both channels, prepared as the engine would.
class PreampKernels : public ::testing::Test {
protected:
    void prepare(int32_t factor) {
        const double rate = kBaseRate * factor;
        for (PreampCircuit* circuit : {&circuitA, &circuitB}) {
            circuit->setCircuitType(1);
            circuit->prepare(rate);
        }
        for (ZdfSvf* tone : {&toneA, &toneB}) {
            tone->prepare(rate, 0.44 * rate);
            tone->setCutoffResonance(3600.0, 0.35);
        }
        firA.reset();
        firB.reset();
        iirA.reset();
        iirB.reset();
        context = PreampKernelContext{&firA, &firB, &iirA, &iirB, &circuitA, &circuitB, &toneA, &toneB,
                                      factor, 3.46, 892.5, 0.0};
    }

    FirOversampler firA;
    FirOversampler firB;
    IirHalfbandOversampler iirA;
    IirHalfbandOversampler iirB;
    PreampCircuit circuitA;
    PreampCircuit circuitB;
    ZdfSvf toneA;
    ZdfSvf toneB;
    PreampKernelContext context;
};

using Kernel = double (*)(const PreampKernelContext&, double);

struct KernelCase {
    const char* name;
    Kernel kernel;
    bool channelB;
};

// The two-channel kernels with the signal on one channel and silence on the other.
double firFilteredOnA(const PreampKernelContext& context, double x) {
    return firStageCircuitsFiltered(context, x, 0.0).first;
}
double firFilteredOnB(const PreampKernelContext& context, double x) {
    return firStageCircuitsFiltered(context, 0.0, x).second;
}
double iirFilteredOnA(const PreampKernelContext& context, double x) {
    return iirStageCircuitsFiltered(context, x, 0.0).first;
}
double iirFilteredOnB(const PreampKernelContext& context, double x) {
    return iirStageCircuitsFiltered(context, 0.0, x).second;
}

const KernelCase kKernels[] = {
    {"FirCircuitA", firStageCircuitA, false},
    {"IirCircuitA", iirStageCircuitA, false},
    {"FirCircuitAFiltered", firFilteredOnA, false},
    {"FirCircuitBFiltered", firFilteredOnB, true},
    {"IirCircuitAFiltered", iirFilteredOnA, false},
    {"IirCircuitBFiltered", iirFilteredOnB, true},
};

TEST_F(PreampKernels, SilenceGivesExactZeroAtEveryFactor) {
    for (const int32_t factor : {4, 2, 1}) {
        for (const KernelCase& k : kKernels) {
            prepare(factor);
            for (int n = 0; n < 1000; ++n) ASSERT_EQ(k.kernel(context, 0.0), 0.0) << k.name << " x" << factor;
        }
    }
}

TEST_F(PreampKernels, EachKernelDrivesOnlyItsOwnChannel) {
    for (const int32_t factor : {4, 2, 1}) {
        for (const KernelCase& k : kKernels) {
            prepare(factor);
            double loudest = 0.0;
            for (int n = 0; n < 2000; ++n) {
                const double y = k.kernel(context, 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * n / kBaseRate));
                ASSERT_TRUE(std::isfinite(y));
                loudest = std::fmax(loudest, std::fabs(y));
            }
            EXPECT_GT(loudest, 0.05) << k.name << " x" << factor;
            const PreampCircuit& idle = k.channelB ? circuitA : circuitB;
            const ZdfSvf& idleTone = k.channelB ? toneA : toneB;
            EXPECT_EQ(idle.console.vp, idle.console.previousVp) << k.name << " x" << factor;
            EXPECT_EQ(idle.dcBlockPreviousInput, 0.0) << k.name << " x" << factor;
            EXPECT_EQ(idleTone.s1, 0.0) << k.name << " x" << factor;
        }
    }
}

} // namespace
} // namespace tarvinole::dsp
