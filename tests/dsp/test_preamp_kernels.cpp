/*
 * Checks the preamp kernels, which run oversampler, circuit and tone filter for one or two
 * channels, against silence, channel separation and bit-exact reference runs. ChannelObjects owns
 * the objects for both channels and a context pointing at them; a test prepares it, sets further
 * context fields and then calls kernels with that context. The comparison tests keep two such
 * sets, feed both the same input and require equal outputs, so the filter and circuit state of the
 * two sets must advance in step. The last test checks when two cores may run ahead of the
 * per-sample kernel.
 */
#include "dsp/preamp_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tarvinole::dsp {
namespace {

constexpr double kBaseRate = 48000.0;

// The engine's objects for both channels, prepared as the engine would.
struct ChannelObjects {
    // A negative circuitTypeB gives channel B the type of channel A. The context is replaced as a
    // whole here, so morph, avx2Build and coresAhead have to be set after this call, or they fall
    // back to their defaults.
    void prepare(int32_t factor, int32_t circuitType = 1, int32_t circuitTypeB = -1) {
        // The circuits and tone filters run at the oversampled rate: factor 4 gives 192000 Hz, and
        // 0.44 of that is 84480 Hz.
        const double rate = kBaseRate * factor;
        circuitA.setCircuitType(circuitType);
        circuitB.setCircuitType(circuitTypeB < 0 ? circuitType : circuitTypeB);
        for (PreampCircuit* circuit : {&circuitA, &circuitB}) circuit->prepare(rate);
        for (ZdfSvf* tone : {&toneA, &toneB}) {
            tone->prepare(rate, 0.44 * rate);
            tone->setCutoffResonance(3600.0, 0.35);
        }
        firA.reset();
        firB.reset();
        iirA.reset();
        iirB.reset();
        // The context holds the addresses of this object's own members, so a copy of a prepared
        // ChannelObjects would still point into the original.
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

// Inheriting the objects lets the test bodies call prepare and use context and the circuits
// directly.
class PreampKernels : public ::testing::Test, public ChannelObjects {};

using Kernel = double (*)(const PreampKernelContext&, double);

// channelB names the channel that gets the signal, so that a test can look up the other one as the
// idle channel.
struct KernelCase {
    const char* name;
    Kernel kernel;
    bool channelB;
};

// The two-channel kernels with the signal on one channel and silence on the other.
// The high-rate samples of two oversamplers processed together, instant by
// instant: pair(va, vb) returns both channels' processed values.
template <std::size_t N, class Pair>
std::pair<std::array<double, N>, std::array<double, N>> steppedTogether(std::array<double, N> ya,
                                                                       std::array<double, N> yb, const Pair& pair) {
    // The instants go in time order because pair carries filter and circuit state from one call to
    // the next. The arrays came in by value, so each result can overwrite its own input.
    for (std::size_t k = 0; k < N; ++k) {
        const SamplePair y = pair(ya[k], yb[k]);
        ya[k] = y.first;
        yb[k] = y.second;
    }
    return {ya, yb};
}

// These four adapters give a two-channel kernel the one-input signature of Kernel, returning just
// the channel that was given the signal.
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

// The two CircuitA kernels already fit the signature and go in directly; the Filtered ones go in
// through the adapters above.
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
            // Preparing again for each kernel keeps the state one kernel leaves behind out of the
            // next one's run.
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
                // A 440 Hz sine at the base rate; 2000 samples hold about 18 periods, enough for
                // the peak to be met many times.
                const double y = k.kernel(context, 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * n / kBaseRate));
                ASSERT_TRUE(std::isfinite(y));
                loudest = std::fmax(loudest, std::fabs(y));
            }
            EXPECT_GT(loudest, 0.05) << k.name << " x" << factor;
            // The channel without signal must still be at rest. The two-channel kernels do process
            // it, with 0.0 as input, so any crosstalk would show in the state compared below.
            const PreampCircuit& idle = k.channelB ? circuitA : circuitB;
            const ZdfSvf& idleTone = k.channelB ? toneA : toneB;
            EXPECT_EQ(idle.console.vp, idle.console.previousVp) << k.name << " x" << factor;
            EXPECT_EQ(idle.dcBlockPreviousInput, 0.0) << k.name << " x" << factor;
            EXPECT_EQ(idleTone.s1, 0.0) << k.name << " x" << factor;
        }
    }
}

// One run of the sample-by-sample comparison below.
struct SampleBySampleCase {
    bool avx2;
    int32_t typeA;
    int32_t typeB;
    int32_t factor;
    bool zeroLatency;

    std::string name() const {
        // For example "portable build, circuits 0/2 x4 minimum phase".
        return std::string(avx2 ? "AVX2 build" : "portable build") + ", circuits " + std::to_string(typeA) + "/" +
               std::to_string(typeB) + " x" + std::to_string(factor) + (zeroLatency ? " minimum phase" : "");
    }
};

// The kernels run the parts of successive high-rate samples interleaved;
// each must still give, to the bit, the oversampler run sample by sample
// through processSample (and, for routing mode 0, the tone filter and
// clip), on hot and changing input with a non-number in it, and a morph
// that moves.
void expectSampleBySampleResult(const SampleBySampleCase& c) {
    const auto drive = [](int n, double scale) {
        // The non-number comes at n = 700 for channel A and, through the offset of 333, at n = 367
        // for channel B. The first is an even sample and meets the one-channel kernel, the second
        // an odd one and meets the two-channel kernel.
        if (n == 700) return std::nan("");
        return scale * std::sin(0.03 * n + 2e-5 * n * n) * (n % 900 < 450 ? 1.0 : 0.02);
    };
    ChannelObjects kernels;
    kernels.prepare(c.factor, c.typeA, c.typeB);
    PreampKernelContext& context = kernels.context;
    context.avx2Build = c.avx2;
    ChannelObjects reference;
    reference.prepare(c.factor, c.typeA, c.typeB);
    // The lambdas below hold this reference, not copies of the values, so they see each new morph
    // written into the reference context.
    const PreampKernelContext& r = reference.context;
    const int32_t factor = c.factor;
    // Drive gain and circuit alone, without the tone filter, as the one-channel kernels are
    // expected to give.
    const auto single = [&r](double v) { return r.circuitA->processSample(v * r.driveGain, r.coreFlux); };
    const auto pair = [&r](double va, double vb) {
        double ya = 0.0;
        double yb = 0.0;
        PreampCircuit::processSamplePair(*r.circuitA, *r.circuitB, va * r.driveGain, vb * r.driveGain, r.coreFlux,
                                         ya, yb);
        // The lanes are loaded from both filters for this one sample, and storeStates puts the new
        // states back; without that the next sample would start from the old ones.
        ZdfSvfLanes tone(*r.toneA, *r.toneB, r.morph);
        // _mm_set_pd takes the high half first, so channel A sits in the low half, which is read
        // back first below.
        const __m128d toned = toneProcessingPair(tone, _mm_set_pd(yb, ya));
        tone.storeStates(*r.toneA, *r.toneB);
        return SamplePair{_mm_cvtsd_f64(toned), _mm_cvtsd_f64(_mm_unpackhi_pd(toned, toned))};
    };
    // At factor 1 no oversampler takes part and the processing sees the input sample itself.
    const auto atFactor = [factor](auto& oversampler, double x, const auto& processing) {
        if (factor == 4) return oversampler.process4x(x, processing);
        if (factor == 2) return oversampler.process2x(x, processing);
        return processing(x);
    };
    // process4x and process2x serve one channel each, while pair needs both channels' samples of
    // the same instant. So both are up-sampled first, stepped together and then brought down
    // separately.
    const auto pairAtFactor = [factor, &pair](auto& a, auto& b, double xa, double xb) {
        if (factor == 4) {
            const auto [ya, yb] = steppedTogether(a.up4x(xa), b.up4x(xb), pair);
            return SamplePair{a.down4x(ya), b.down4x(yb)};
        }
        if (factor == 2) {
            const auto [ya, yb] = steppedTogether(a.up2x(xa), b.up2x(xb), pair);
            return SamplePair{a.down2x(ya), b.down2x(yb)};
        }
        return pair(xa, xb);
    };
    // The morph holds for 250 samples at a time: 0.0 up to n = 249, 0.3 up to 499, 0.8 up to 749,
    // then 0.0 again, four rounds in all.
    for (int n = 0; n < 3000; ++n) {
        const double xa = drive(n, 2.5);
        const double xb = drive(n + 333, 0.7);
        // Both halves of the tone filter's morph, changing mid-run.
        context.morph = reference.context.morph = std::array{0.0, 0.3, 0.8}[(n / 250) % 3];
        // Even samples use the one-channel kernel and odd ones the two-channel kernel on the same
        // objects, so channel A's state must pass correctly between the two. Channel B stands
        // still on even samples, on both sides of the comparison.
        if (n % 2 == 0) {
            const double y = c.zeroLatency ? iirStageCircuitA(context, xa) : firStageCircuitA(context, xa);
            const double expected = c.zeroLatency ? atFactor(*r.iirA, xa, single) : atFactor(*r.firA, xa, single);
            // A NaN compares unequal even to itself, so this also fails if the non-number in the
            // input reaches the output.
            ASSERT_EQ(y, expected) << c.name() << " at " << n;
        } else {
            const SamplePair y = c.zeroLatency ? iirStageCircuitsFiltered(context, xa, xb)
                                               : firStageCircuitsFiltered(context, xa, xb);
            const SamplePair expected =
                c.zeroLatency ? pairAtFactor(*r.iirA, *r.iirB, xa, xb) : pairAtFactor(*r.firA, *r.firB, xa, xb);
            ASSERT_EQ(y.first, expected.first) << c.name() << " at " << n;
            ASSERT_EQ(y.second, expected.second) << c.name() << " at " << n;
        }
    }
}

// In the portable build and in the AVX2 one.
TEST(PreampKernelRuns, EachKernelGivesTheSampleBySampleResult) {
    struct Types {
        int32_t a;
        int32_t b;
    };
    std::vector<bool> builds{false};
    // The AVX2 build is tried only where the CPU can run its instructions.
    if (cpuRunsFma()) builds.push_back(true);
    for (const bool avx2 : builds)
        for (const Types types : {Types{0, 0}, Types{1, 1}, Types{2, 2}, Types{0, 2}})
            for (const int32_t factor : {4, 2, 1})
                for (const bool zeroLatency : {false, true}) {
                    expectSampleBySampleResult({avx2, types.a, types.b, factor, zeroLatency});
                    // A failed ASSERT in the helper leaves only the helper, so the loops have to
                    // be stopped here.
                    if (::testing::Test::HasFatalFailure()) return;
                }
}

// Routing mode 0 with the pentode or the console triode in both channels
// runs its up-sampler, input filters and cores ahead over a run of samples,
// each core at its own pace; the per-sample kernel then takes each sample's
// core outputs from the run. Every output must be the per-sample kernel's
// own to the bit, for runs of any length up to the limit, with a non-number
// in the input and a morph that moves within a run, in both builds and both
// oversampler kinds.
TEST(PreampKernelRuns, CoresRunAheadGiveTheSampleBySampleResult) {
    std::vector<bool> builds{false};
    if (cpuRunsFma()) builds.push_back(true);
    // A single sample directly follows a full run, and lengths differ from one run to the next, so
    // state must carry over run boundaries of any kind.
    constexpr int32_t kRuns[] = {PairCoresAhead::kSamples, 1, 17, PairCoresAhead::kSamples, 40};
    for (const int32_t type : {0, 1})
        for (const bool avx2 : builds)
            for (const int32_t factor : {4, 2, 1})
                for (const bool zeroLatency : {false, true}) {
                    ChannelObjects ahead;
                    ahead.prepare(factor, type);
                    PairCoresAhead cores;
                    // Set after prepare, which would otherwise wipe the pointer.
                    ahead.context.coresAhead = &cores;
                    ahead.context.avx2Build = avx2;
                    // Without this check the test could pass by comparing the per-sample path with
                    // itself.
                    ASSERT_TRUE(coresRunAhead(ahead.context));
                    ChannelObjects perSample;
                    perSample.prepare(factor, type);
                    perSample.context.avx2Build = avx2;
                    const std::string name = "circuit " + std::to_string(type) + (avx2 ? " AVX2" : " portable") + " x" +
                                             std::to_string(factor) + (zeroLatency ? " minimum phase" : "");
                    // Counts on through all runs and rounds, so the input continues smoothly over
                    // run boundaries.
                    int n = 0;
                    for (int round = 0; round < 4; ++round) {
                        // Hot in even rounds, the default drive in odd ones.
                        ahead.context.driveGain = perSample.context.driveGain = round % 2 == 0 ? 38.8 : 3.46;
                        // The drive changes only between rounds, when the previous run's outputs
                        // have all been taken.
                        for (const int32_t length : kRuns) {
                            std::vector<double> xa(length);
                            std::vector<double> xb(length);
                            for (int32_t i = 0; i < length; ++i, ++n) {
                                xa[i] = n == 700 ? std::nan("") : 2.5 * std::sin(0.03 * n + 2e-5 * n * n);
                                // Channel B drops to a fiftieth of its level for 45 of every 90
                                // samples, so the two cores get very different work within one
                                // run.
                                xb[i] = 0.7 * std::sin(0.011 * n) * (n % 90 < 45 ? 1.0 : 0.02);
                            }
                            if (zeroLatency)
                                iirStageCoresAhead(ahead.context, xa.data(), xb.data(), length);
                            else
                                firStageCoresAhead(ahead.context, xa.data(), xb.data(), length);
                            for (int32_t i = 0; i < length; ++i) {
                                // The morph changes at each sample, after the cores have already
                                // run: 0.0, 0.3, 0.8 and round again. The outputs can match only
                                // if the tone filter uses the morph of the per-sample call.
                                ahead.context.morph = perSample.context.morph = std::array{0.0, 0.3, 0.8}[i % 3];
                                const SamplePair y =
                                    zeroLatency ? iirStageCircuitsFiltered(ahead.context, xa[i], xb[i])
                                                : firStageCircuitsFiltered(ahead.context, xa[i], xb[i]);
                                const SamplePair expected =
                                    zeroLatency ? iirStageCircuitsFiltered(perSample.context, xa[i], xb[i])
                                                : firStageCircuitsFiltered(perSample.context, xa[i], xb[i]);
                                ASSERT_EQ(y.first, expected.first) << name << " at " << i << " of " << length;
                                ASSERT_EQ(y.second, expected.second) << name << " at " << i << " of " << length;
                            }
                            // One per-sample call for each input must use up the run exactly,
                            // leaving nothing over for the next.
                            ASSERT_EQ(cores.next, cores.count) << name;
                        }
                    }
                }
}

// Only two pentode or two console triode cores run ahead.
TEST(PreampKernelRuns, OnlyTwoTubeCoresOfOneTypeRunAhead) {
    struct Types {
        int32_t a;
        int32_t b;
        bool ahead;
    };
    // One object serves all cases, since they only ask whether cores would run ahead and start no
    // run.
    PairCoresAhead cores;
    // Types 1/0 can each run ahead in a matching pair, but not mixed.
    for (const Types types : {Types{0, 0, true}, Types{1, 1, true}, Types{2, 2, false}, Types{0, 2, false}, Types{1, 0, false}}) {
        ChannelObjects objects;
        objects.prepare(4, types.a, types.b);
        // Even a matching pair such as 0/0 must say no while the context has no PairCoresAhead to
        // write into.
        EXPECT_FALSE(coresRunAhead(objects.context)) << types.a << "/" << types.b << " without a run";
        objects.context.coresAhead = &cores;
        EXPECT_EQ(coresRunAhead(objects.context), types.ahead) << types.a << "/" << types.b;
    }
}

} // namespace
} // namespace tarvinole::dsp
