#include "dsp/preamp_kernels.h"

#include <immintrin.h>

#include <array>
#include <cstddef>

namespace tarvinole::dsp {
namespace {

// The circuit processing of the N high-rate samples of one base-rate
// sample, each with the result circuit.processSample(v * drive, flux) gives. The tube solve
// and the transformer step are each one long chain of dependent
// operations, too long for the CPU to look past, so the parts of
// successive samples are interleaved: the input filters of one sample and
// the transformer of the one before are placed beside a core, and the
// output filters beside the next core, where the CPU runs them in the
// core's shadow. Every part still sees the samples in time order.
template <std::size_t N>
[[gnu::always_inline]] inline std::array<double, N> circuitRun(PreampCircuit& circuit, const std::array<double, N>& v,
                                                               double drive, double flux) {
    std::array<double, N> y{};
    double c = circuit.core(circuit.inputFilters(v[0] * drive));
    for (std::size_t k = 1; k < N; ++k) {
        const double u = circuit.inputFilters(v[k] * drive);
        const double r = circuit.transformer(c, flux);
        c = circuit.core(u);
        y[k - 1] = circuit.outputFilters(r);
    }
    y[N - 1] = circuit.outputFilters(circuit.transformer(c, flux));
    return y;
}

template <class Oversampler>
[[gnu::always_inline]] inline double circuitKernel(Oversampler& oversampler, PreampCircuit& circuit,
                                                  const PreampKernelContext& context, double x) {
    const double drive = context.driveGain;
    const double flux = context.coreFlux;
    if (context.factor == 4) return oversampler.down4x(circuitRun<4>(circuit, oversampler.up4x(x), drive, flux));
    if (context.factor == 2) return oversampler.down2x(circuitRun<2>(circuit, oversampler.up2x(x), drive, flux));
    return circuitRun<1>(circuit, {x}, drive, flux)[0];
}

// The input and output filters of routing mode 0's two circuits: in the
// lanes of one vector where both circuits have the same filters, else each
// circuit's own.
class SeparateFilters {
public:
    SeparateFilters(PreampCircuit& a, PreampCircuit& b) : a_(a), b_(b) {}
    [[gnu::always_inline]] __m128d input(__m128d x) {
        const double ua = a_.inputFilters(_mm_cvtsd_f64(x));
        return _mm_set_pd(b_.inputFilters(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x))), ua);
    }
    [[gnu::always_inline]] __m128d output(const double& ra, const double& rb) {
        const double filteredA = a_.outputFilters(ra);
        return _mm_set_pd(b_.outputFilters(rb), filteredA);
    }
    void storeStates(PreampCircuit&, PreampCircuit&) const {}

private:
    PreampCircuit& a_;
    PreampCircuit& b_;
};

class AlikeFilters {
public:
    AlikeFilters(PreampCircuit& a, PreampCircuit& b) : lanes_(a, b) {}
    [[gnu::always_inline]] __m128d input(__m128d x) { return lanes_.input(x); }
    [[gnu::always_inline]] __m128d output(const double& ra, const double& rb) {
        return lanes_.output(storedLanes(ra, rb));
    }
    void storeStates(PreampCircuit& a, PreampCircuit& b) const { lanes_.storeStates(a, b); }

private:
    PreampFilterLanes lanes_;
};

// The tone filter and clip of routing mode 0's two channels in the
// portable build: each high-rate sample is toned and clipped as it comes.
class PairTone {
public:
    PairTone(const ZdfSvf& a, const ZdfSvf& b, double morph) : svf_(a, b, morph) {}
    template <std::size_t N>
    [[gnu::always_inline]] void step(std::size_t k, __m128d filtered, std::array<double, N>& ya,
                                     std::array<double, N>& yb) {
        const __m128d toned = toneProcessingPair(svf_, filtered);
        ya[k] = _mm_cvtsd_f64(toned);
        yb[k] = _mm_cvtsd_f64(_mm_unpackhi_pd(toned, toned));
    }
    template <std::size_t N>
    void finish(std::array<double, N>&, std::array<double, N>&) {}
    void storeStates(ZdfSvf& a, ZdfSvf& b) const { svf_.storeStates(a, b); }

private:
    ZdfSvfLanes svf_;
};

// The same in the AVX2 build: the tone filter saturates its four states in
// one vector, and the clip waits for the run's last sample, so that it takes
// the high-rate samples two at a time, in four lanes, instead of one by one.
class QuadTone {
public:
    [[gnu::target("avx2")]] QuadTone(const ZdfSvf& a, const ZdfSvf& b, double morph) : svf_(a, b, morph) {}
    template <std::size_t N>
    [[gnu::target("avx2")]] void step(std::size_t k, __m128d filtered, std::array<double, N>&,
                                      std::array<double, N>&) {
        toned_[k] = svf_.process(filtered);
    }
    template <std::size_t N>
    [[gnu::target("avx2")]] void finish(std::array<double, N>& ya, std::array<double, N>& yb) {
        if constexpr (N == 1) {
            const __m128d y = _mm_mul_pd(_mm_set1_pd(kToneClipCeiling),
                                         fastTanhPair(_mm_mul_pd(toned_[0], _mm_set1_pd(kToneClipInverseCeiling))));
            _mm_storel_pd(&ya[0], y);
            _mm_storeh_pd(&yb[0], y);
        } else {
            for (std::size_t k = 0; k < N; k += 2) {
                const __m256d x = _mm256_set_m128d(toned_[k + 1], toned_[k]);
                const __m256d y = _mm256_mul_pd(
                    _mm256_set1_pd(kToneClipCeiling),
                    fastTanhQuad(_mm256_mul_pd(x, _mm256_set1_pd(kToneClipInverseCeiling))));
                const __m128d first = _mm256_castpd256_pd128(y);
                const __m128d second = _mm256_extractf128_pd(y, 1);
                _mm_storel_pd(&ya[k], first);
                _mm_storeh_pd(&yb[k], first);
                _mm_storel_pd(&ya[k + 1], second);
                _mm_storeh_pd(&yb[k + 1], second);
            }
        }
    }
    [[gnu::target("avx2")]] void storeStates(ZdfSvf& a, ZdfSvf& b) const { svf_.storeStates(a, b); }

private:
    ZdfSvfQuad svf_;
    __m128d toned_[4];
};

// circuitRun for the two channels of routing mode 0, each followed by its
// tone filter and clip, which are placed beside the next core as well. The
// filters and the tone filter hold their coefficients and states in vectors
// for the whole run.
template <class Filters, class Tone, std::size_t N>
[[gnu::always_inline]] inline void circuitsToneRunWith(const PreampKernelContext& context, std::array<double, N>& ya,
                                                       std::array<double, N>& yb) {
    PreampCircuit& a = *context.circuitA;
    PreampCircuit& b = *context.circuitB;
    const __m128d drive = _mm_set1_pd(context.driveGain);
    const double flux = context.coreFlux;
    Filters filters(a, b);
    Tone tone(*context.toneA, *context.toneB, context.morph);
    const auto input = [&filters, drive](double va, double vb) {
        return filters.input(_mm_mul_pd(_mm_set_pd(vb, va), drive));
    };
    const auto core = [&a, &b](__m128d u, double& ca, double& cb) {
        PreampCircuit::corePair(a, b, _mm_cvtsd_f64(u), _mm_cvtsd_f64(_mm_unpackhi_pd(u, u)), ca, cb);
    };
    double ca = 0.0;
    double cb = 0.0;
    core(input(ya[0], yb[0]), ca, cb);
    for (std::size_t k = 1; k < N; ++k) {
        const __m128d u = input(ya[k], yb[k]);
        double ra = 0.0;
        double rb = 0.0;
        PreampCircuit::transformerPair(a, b, ca, cb, flux, ra, rb);
        core(u, ca, cb);
        tone.step(k - 1, filters.output(ra, rb), ya, yb);
    }
    double ra = 0.0;
    double rb = 0.0;
    PreampCircuit::transformerPair(a, b, ca, cb, flux, ra, rb);
    tone.step(N - 1, filters.output(ra, rb), ya, yb);
    tone.finish(ya, yb);
    filters.storeStates(a, b);
    tone.storeStates(*context.toneA, *context.toneB);
}

template <class Tone, std::size_t N>
[[gnu::always_inline]] inline void circuitsToneRun(const PreampKernelContext& context, std::array<double, N>& ya,
                                                   std::array<double, N>& yb) {
    if (PreampCircuit::filtersAlike(*context.circuitA, *context.circuitB))
        circuitsToneRunWith<AlikeFilters, Tone>(context, ya, yb);
    else
        circuitsToneRunWith<SeparateFilters, Tone>(context, ya, yb);
}

// The rest of circuitsToneRunWith for one base-rate sample whose cores' outputs
// ca and cb were worked out ahead: transformer, output filters, tone filter
// and clip.
template <class Tone, std::size_t N>
[[gnu::always_inline]] inline void circuitsToneFromCores(const PreampKernelContext& context, const double* ca,
                                                         const double* cb, std::array<double, N>& ya,
                                                         std::array<double, N>& yb) {
    PreampCircuit& a = *context.circuitA;
    PreampCircuit& b = *context.circuitB;
    const double flux = context.coreFlux;
    AlikeFilters filters(a, b);
    Tone tone(*context.toneA, *context.toneB, context.morph);
    for (std::size_t k = 0; k < N; ++k) {
        double ra = 0.0;
        double rb = 0.0;
        PreampCircuit::transformerPair(a, b, ca[k], cb[k], flux, ra, rb);
        tone.step(k, filters.output(ra, rb), ya, yb);
    }
    tone.finish(ya, yb);
    filters.storeStates(a, b);
    tone.storeStates(*context.toneA, *context.toneB);
}

template <class Tone, class Oversampler>
[[gnu::always_inline]] inline SamplePair circuitsToneKernelFromCores(Oversampler& a, Oversampler& b,
                                                                     const PreampKernelContext& context) {
    PairCoresAhead& ahead = *context.coresAhead;
    const std::size_t n = static_cast<std::size_t>(ahead.next++);
    if (context.factor == 4) {
        std::array<double, 4> ya{};
        std::array<double, 4> yb{};
        circuitsToneFromCores<Tone, 4>(context, &ahead.a[4 * n], &ahead.b[4 * n], ya, yb);
        return {a.down4x(ya), b.down4x(yb)};
    }
    if (context.factor == 2) {
        std::array<double, 2> ya{};
        std::array<double, 2> yb{};
        circuitsToneFromCores<Tone, 2>(context, &ahead.a[2 * n], &ahead.b[2 * n], ya, yb);
        return {a.down2x(ya), b.down2x(yb)};
    }
    std::array<double, 1> ya{};
    std::array<double, 1> yb{};
    circuitsToneFromCores<Tone, 1>(context, &ahead.a[n], &ahead.b[n], ya, yb);
    return {ya[0], yb[0]};
}

template <std::size_t N, class Oversampler>
[[gnu::always_inline]] inline std::array<double, N> upsampled(Oversampler& oversampler, double x) {
    if constexpr (N == 4) return oversampler.up4x(x);
    else if constexpr (N == 2) return oversampler.up2x(x);
    else return {x};
}

// The up-sampler, the input filters and both cores over a run, as
// circuitsToneRunWith takes each sample through them.
template <std::size_t N, class Oversampler>
void coresAheadRun(Oversampler& oa, Oversampler& ob, const PreampKernelContext& context, const double* xa,
                   const double* xb, int32_t count) {
    PreampCircuit& a = *context.circuitA;
    PreampCircuit& b = *context.circuitB;
    PairCoresAhead& ahead = *context.coresAhead;
    const __m128d drive = _mm_set1_pd(context.driveGain);
    double* ua = ahead.inputA.data();
    double* ub = ahead.inputB.data();
    PreampFilterLanes filters(a, b);
    for (int32_t i = 0; i < count; ++i) {
        const std::array<double, N> va = upsampled<N>(oa, xa[i]);
        const std::array<double, N> vb = upsampled<N>(ob, xb[i]);
        for (std::size_t k = 0; k < N; ++k) {
            const __m128d u = filters.input(_mm_mul_pd(_mm_set_pd(vb[k], va[k]), drive));
            _mm_storel_pd(&ua[N * static_cast<std::size_t>(i) + k], u);
            _mm_storeh_pd(&ub[N * static_cast<std::size_t>(i) + k], u);
        }
    }
    filters.storeStates(a, b);
    const std::size_t solves = N * static_cast<std::size_t>(count);
    if (a.type == 0) {
        VintageTubeStage::processPairRun(a.vintage, b.vintage, ua, ub, ahead.a.data(), ahead.b.data(), solves);
    } else {
        ConsoleTubeStage::processPairRun(a.console, b.console, ua, ub, ahead.a.data(), ahead.b.data(), solves);
        for (std::size_t k = 0; k < solves; ++k) PreampCircuit::consoleShapingPair(a, b, ahead.a[k], ahead.b[k]);
    }
    ahead.count = count;
    ahead.next = 0;
}

template <class Oversampler>
void coresAheadKernel(Oversampler& a, Oversampler& b, const PreampKernelContext& context, const double* xa,
                      const double* xb, int32_t count) {
    if (context.factor == 4) coresAheadRun<4>(a, b, context, xa, xb, count);
    else if (context.factor == 2) coresAheadRun<2>(a, b, context, xa, xb, count);
    else coresAheadRun<1>(a, b, context, xa, xb, count);
}

template <class Tone, class Oversampler>
[[gnu::always_inline]] inline SamplePair circuitsToneKernel(Oversampler& a, Oversampler& b,
                                                            const PreampKernelContext& context, double xa, double xb) {
    if (context.coresAhead != nullptr && context.coresAhead->next < context.coresAhead->count)
        return circuitsToneKernelFromCores<Tone>(a, b, context);
    if (context.factor == 4) {
        std::array<double, 4> ya = a.up4x(xa);
        std::array<double, 4> yb = b.up4x(xb);
        circuitsToneRun<Tone, 4>(context, ya, yb);
        return {a.down4x(ya), b.down4x(yb)};
    }
    if (context.factor == 2) {
        std::array<double, 2> ya = a.up2x(xa);
        std::array<double, 2> yb = b.up2x(xb);
        circuitsToneRun<Tone, 2>(context, ya, yb);
        return {a.down2x(ya), b.down2x(yb)};
    }
    std::array<double, 1> ya{xa};
    std::array<double, 1> yb{xb};
    circuitsToneRun<Tone, 1>(context, ya, yb);
    return {ya[0], yb[0]};
}

// Routing mode 0's kernels built for AVX2 (without fused multiply-add, so
// that every operation rounds as in the portable build): the same operations
// in the same order, in VEX form and with the tone filter's four lanes.
// Flattened, so that the helpers built for AVX2 that the templates reach are
// inlined. The one-circuit kernel of the tank modes stays portable: its
// build for AVX2 gained nothing and, with its larger code, cost the tank
// modes one to two percent.
#define KESTRIVAUNE_AVX2_KERNEL __attribute__((target("avx2"), flatten))

KESTRIVAUNE_AVX2_KERNEL SamplePair firStageCircuitsFilteredWithAvx2(const PreampKernelContext& context, double xa,
                                                                    double xb) {
    return circuitsToneKernel<QuadTone>(*context.firA, *context.firB, context, xa, xb);
}
KESTRIVAUNE_AVX2_KERNEL SamplePair iirStageCircuitsFilteredWithAvx2(const PreampKernelContext& context, double xa,
                                                                    double xb) {
    return circuitsToneKernel<QuadTone>(*context.iirA, *context.iirB, context, xa, xb);
}

} // namespace

double firStageCircuitA(const PreampKernelContext& context, double x) {
    return circuitKernel(*context.firA, *context.circuitA, context, x);
}

double iirStageCircuitA(const PreampKernelContext& context, double x) {
    return circuitKernel(*context.iirA, *context.circuitA, context, x);
}

SamplePair firStageCircuitsFiltered(const PreampKernelContext& context, double xa, double xb) {
    if (context.avx2Build) return firStageCircuitsFilteredWithAvx2(context, xa, xb);
    return circuitsToneKernel<PairTone>(*context.firA, *context.firB, context, xa, xb);
}

SamplePair iirStageCircuitsFiltered(const PreampKernelContext& context, double xa, double xb) {
    if (context.avx2Build) return iirStageCircuitsFilteredWithAvx2(context, xa, xb);
    return circuitsToneKernel<PairTone>(*context.iirA, *context.iirB, context, xa, xb);
}

bool coresRunAhead(const PreampKernelContext& context) {
    const PreampCircuit& a = *context.circuitA;
    const PreampCircuit& b = *context.circuitB;
    return context.coresAhead != nullptr && (a.type == 0 || a.type == 1) && PreampCircuit::filtersAlike(a, b);
}

void firStageCoresAhead(const PreampKernelContext& context, const double* xa, const double* xb, int32_t count) {
    coresAheadKernel(*context.firA, *context.firB, context, xa, xb, count);
}

void iirStageCoresAhead(const PreampKernelContext& context, const double* xa, const double* xb, int32_t count) {
    coresAheadKernel(*context.iirA, *context.iirB, context, xa, xb, count);
}

} // namespace tarvinole::dsp
