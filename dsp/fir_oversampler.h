#pragma once

#include <array>
#include <cstdint>

namespace tarvinole::dsp {

// Two samples in time order.
struct SamplePair {
    double first;
    double second;
};

// A 2x halfband FIR stage with SideTaps symmetric coefficient pairs around an
// implicit centre of 0.5. Each ring holds its delay line twice, so that any
// window of RingLength entries from the index on is contiguous and the
// convolutions need no wrap test.
template <int SideTaps>
struct HalfbandFir {
    static constexpr int kSideTaps = SideTaps;
    static constexpr int kRingLength = 2 * SideTaps;

    std::array<double, SideTaps> coefficients{};
    std::array<double, 2 * kRingLength> interpolationRing{};
    std::array<double, 2 * kRingLength> decimationRingA{};
    std::array<double, 2 * kRingLength> decimationRingB{};
    int32_t interpolationIndex = 0;
    int32_t decimationIndex = 0;

    void reset() {
        interpolationRing.fill(0.0);
        decimationRingA.fill(0.0);
        decimationRingB.fill(0.0);
        interpolationIndex = 0;
        decimationIndex = 0;
    }

    // One input sample -> (filtered, centre): filtered is the interpolated
    // value half an input sample before centre.
    SamplePair upsampleStep(double x) {
        const int32_t i = interpolationIndex;
        interpolationRing[i] = x;
        interpolationRing[i + kRingLength] = x;
        const double* q = interpolationRing.data() + i;
        const double sum = symmetricSum(q);
        interpolationIndex = i == 0 ? kRingLength - 1 : i - 1;
        return {2.0 * sum, q[SideTaps - 1]};
    }

    // Decimation with the centre tap on the first sample of each pair.
    double firHalfbandDecimate(double first, double second) {
        const double* a = storeDecimationPair(first, second);
        const double* b = a + (decimationRingB.data() - decimationRingA.data());
        const double y = symmetricSum(b) + 0.5 * a[SideTaps - 1];
        advanceDecimation();
        return y;
    }

    // Decimation with the centre tap on the second sample of each pair.
    double firHalfbandDecimateSwapped(double first, double second) {
        const double* a = storeDecimationPair(first, second);
        const double* b = a + (decimationRingB.data() - decimationRingA.data());
        const double y = symmetricSum(a) + 0.5 * b[SideTaps];
        advanceDecimation();
        return y;
    }

    double downsampleStep(double first, double second) { return firHalfbandDecimateSwapped(first, second); }

private:
    static_assert(SideTaps % 4 == 0, "the convolution runs four partial sums");

    // Sum of c[k] (q[N-1-k] + q[N+k]): symmetric taps are added before one
    // multiply, and four partial sums keep the additions from forming one chain.
    double symmetricSum(const double* q) const {
        double s0 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        double s3 = 0.0;
        for (int k = 0; k < SideTaps; k += 4) {
            s0 += coefficients[k] * (q[SideTaps - 1 - k] + q[SideTaps + k]);
            s1 += coefficients[k + 1] * (q[SideTaps - 2 - k] + q[SideTaps + 1 + k]);
            s2 += coefficients[k + 2] * (q[SideTaps - 3 - k] + q[SideTaps + 2 + k]);
            s3 += coefficients[k + 3] * (q[SideTaps - 4 - k] + q[SideTaps + 3 + k]);
        }
        return (s0 + s1) + (s2 + s3);
    }

    const double* storeDecimationPair(double first, double second) {
        const int32_t j = decimationIndex;
        decimationRingA[j] = first;
        decimationRingA[j + kRingLength] = first;
        decimationRingB[j] = second;
        decimationRingB[j + kRingLength] = second;
        return decimationRingA.data() + j;
    }

    void advanceDecimation() { decimationIndex = decimationIndex == 0 ? kRingLength - 1 : decimationIndex - 1; }
};

// Between the base rate and 2x.
using HalfbandOuter = HalfbandFir<48>;
// Between 2x and 4x.
using HalfbandInner = HalfbandFir<20>;

// Kaiser-windowed halfband designs (beta 13.4 and 12.6); they fill the
// coefficients with exactly unity gain at DC and clear rings and indices.
void designOuterHalfband(HalfbandOuter& stage);
void designInnerHalfband(HalfbandInner& stage);

// Linear-phase oversampling: two cascaded halfband FIR stages whose round
// trip delays by a whole number of base-rate samples. Processing is any
// callable double(double) run on every high-rate sample in time order.
struct FirOversampler {
    static constexpr int32_t kLatency4x = 114;
    static constexpr int32_t kLatency2x = 95;

    HalfbandOuter outer;
    HalfbandInner inner;

    // Designs both stages (the designs do not depend on the sample rate).
    FirOversampler();

    void reset() {
        outer.reset();
        inner.reset();
    }

    template <class Processing>
    double process4x(double x, Processing&& processing) {
        const SamplePair up = outer.upsampleStep(x);
        const double first = innerRoundTrip(up.first, processing);
        const double second = innerRoundTrip(up.second, processing);
        return outer.firHalfbandDecimate(first, second);
    }

    template <class Processing>
    double process2x(double x, Processing&& processing) {
        const SamplePair up = outer.upsampleStep(x);
        const double first = processing(up.first);
        const double second = processing(up.second);
        return outer.firHalfbandDecimateSwapped(first, second);
    }

    // Two oversamplers stepped together: pairProcessing(va, vb) returns the
    // processed pair of one high-rate instant, so two channels' processing
    // can advance side by side.
    template <class PairProcessing>
    static SamplePair process4xPair(FirOversampler& a, FirOversampler& b, double xa, double xb,
                                    PairProcessing&& pairProcessing) {
        const SamplePair upA = a.outer.upsampleStep(xa);
        const SamplePair upB = b.outer.upsampleStep(xb);
        const SamplePair first = innerRoundTripPair(a, b, upA.first, upB.first, pairProcessing);
        const SamplePair second = innerRoundTripPair(a, b, upA.second, upB.second, pairProcessing);
        return {a.outer.firHalfbandDecimate(first.first, second.first),
                b.outer.firHalfbandDecimate(first.second, second.second)};
    }

    template <class PairProcessing>
    static SamplePair process2xPair(FirOversampler& a, FirOversampler& b, double xa, double xb,
                                    PairProcessing&& pairProcessing) {
        const SamplePair upA = a.outer.upsampleStep(xa);
        const SamplePair upB = b.outer.upsampleStep(xb);
        const SamplePair first = pairProcessing(upA.first, upB.first);
        const SamplePair second = pairProcessing(upA.second, upB.second);
        return {a.outer.firHalfbandDecimateSwapped(first.first, second.first),
                b.outer.firHalfbandDecimateSwapped(first.second, second.second)};
    }

private:
    template <class PairProcessing>
    static SamplePair innerRoundTripPair(FirOversampler& a, FirOversampler& b, double va, double vb,
                                         PairProcessing& pairProcessing) {
        const SamplePair upA = a.inner.upsampleStep(va);
        const SamplePair upB = b.inner.upsampleStep(vb);
        const SamplePair first = pairProcessing(upA.first, upB.first);
        const SamplePair second = pairProcessing(upA.second, upB.second);
        return {a.inner.downsampleStep(first.first, second.first), b.inner.downsampleStep(first.second, second.second)};
    }

    template <class Processing>
    double innerRoundTrip(double v, Processing& processing) {
        const SamplePair up = inner.upsampleStep(v);
        const double first = processing(up.first);
        const double second = processing(up.second);
        return inner.downsampleStep(first, second);
    }
};

} // namespace tarvinole::dsp
