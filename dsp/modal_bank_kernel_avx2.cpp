#include "dsp/modal_bank_kernel.h"

#include <immintrin.h>

// Only these functions use AVX2 and FMA; the rest of the program stays at the
// SSE2 baseline of x86-64, and the kernel is chosen at run time. Every load
// and store is unaligned-safe and nothing vector-sized lives on the stack
// except in registers, because 32-byte stack alignment is unreliable on
// 64-bit Windows compilers.
#define KESTRIVAUNE_AVX2 __attribute__((target("avx2,fma")))
// Helpers that take or return vectors are always inlined, so that no vector
// is ever passed through memory between functions.
#define KESTRIVAUNE_AVX2_INLINE inline __attribute__((target("avx2,fma"), always_inline))

namespace tarvinole::dsp {

namespace {

KESTRIVAUNE_AVX2_INLINE double reduce8(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    const __m256d wide = _mm256_add_pd(_mm256_cvtps_pd(low), _mm256_cvtps_pd(high));
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(wide), _mm256_extractf128_pd(wide, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// Local copies of the block's pointers, so that the stores of the loop cannot
// be taken to alias them and force reloads.
struct BlockPointers {
    const float* __restrict stiffness;
    const float* __restrict kappa;
    const float* __restrict couplingWeight;
    const float* __restrict invComplement;
    const float* __restrict gainMid;
    const float* __restrict gainSide;
    const float* __restrict strikeShape;
    const float* __restrict touchWeights;
    const float* __restrict pickupL;
    const float* __restrict pickupR;
    float* __restrict displacement;
    float* __restrict velocity;
    float* __restrict predictedVelocity;

    explicit BlockPointers(const ModeBlockView& b)
        : stiffness(b.stiffness), kappa(b.kappa), couplingWeight(b.couplingWeight), invComplement(b.invComplement),
          gainMid(b.gainMid), gainSide(b.gainSide), strikeShape(b.strikeShape), touchWeights(b.touchWeights),
          pickupL(b.pickupL), pickupR(b.pickupR), displacement(b.displacement), velocity(b.velocity),
          predictedVelocity(b.predictedVelocity) {}
};

struct PredictAccumulators {
    __m256 p;
    __m256 q;
    __m256 r;
    __m256 s;
};

template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX2_INLINE void predictEight(const BlockPointers& m, const PredictTerms& terms, int i,
                                          PredictAccumulators& acc) {
    __m256 force = _mm256_mul_ps(_mm256_set1_ps(terms.mid), _mm256_loadu_ps(m.gainMid + i));
    if (WithSide) force = _mm256_fmadd_ps(_mm256_set1_ps(terms.side), _mm256_loadu_ps(m.gainSide + i), force);
    if (WithStrike) force = _mm256_fmadd_ps(_mm256_set1_ps(terms.strike), _mm256_loadu_ps(m.strikeShape + i), force);
    if (WithTouch) {
        force = _mm256_fmadd_ps(_mm256_set1_ps(terms.friction), _mm256_loadu_ps(m.touchWeights + i), force);
    }
    const __m256 q = _mm256_loadu_ps(m.displacement + i);
    const __m256 w = _mm256_loadu_ps(m.couplingWeight + i);
    const __m256 c = _mm256_loadu_ps(m.invComplement + i);
    const __m256 kq = _mm256_mul_ps(_mm256_loadu_ps(m.kappa + i), q);
    __m256 g = _mm256_fmsub_ps(_mm256_loadu_ps(m.stiffness + i), q, force);
    g = _mm256_fmadd_ps(_mm256_set1_ps(terms.couplingA), kq, g);
    g = _mm256_fmadd_ps(_mm256_set1_ps(terms.couplingB), w, g);
    // v0 = (p - h g)(1 - c), rounded once against p (see the portable kernel).
    const __m256 p = _mm256_loadu_ps(m.velocity + i);
    const __m256 t = _mm256_mul_ps(_mm256_set1_ps(terms.halfStep), g);
    const __m256 v0 = _mm256_sub_ps(p, _mm256_fmadd_ps(c, _mm256_sub_ps(p, t), t));
    _mm256_storeu_ps(m.predictedVelocity + i, v0);
    const __m256 kqInv = _mm256_fnmadd_ps(kq, c, kq);
    acc.p = _mm256_fmadd_ps(kq, kqInv, acc.p);
    acc.q = _mm256_fmadd_ps(w, kqInv, acc.q);
    acc.r = _mm256_fmadd_ps(kq, v0, acc.r);
    acc.s = _mm256_fmadd_ps(w, v0, acc.s);
}

template <bool WithSide, bool WithStrike>
KESTRIVAUNE_AVX2 PredictSums predictVariant(const ModeBlockView& block, const PredictTerms& terms) {
    const BlockPointers m(block);
    const __m256 zero = _mm256_setzero_ps();
    // Two sets of accumulators, 16 modes per turn, to hide the FMA latency.
    PredictAccumulators first{zero, zero, zero, zero};
    PredictAccumulators second{zero, zero, zero, zero};
    int i = 0;
    for (; i < block.touchCount; i += 8) predictEight<WithSide, WithStrike, true>(m, terms, i, first);
    for (; i + 16 <= block.count; i += 16) {
        predictEight<WithSide, WithStrike, false>(m, terms, i, first);
        predictEight<WithSide, WithStrike, false>(m, terms, i + 8, second);
    }
    for (; i < block.count; i += 8) predictEight<WithSide, WithStrike, false>(m, terms, i, first);
    PredictSums out;
    out.p = reduce8(_mm256_add_ps(first.p, second.p));
    out.q = reduce8(_mm256_add_ps(first.q, second.q));
    out.r = reduce8(_mm256_add_ps(first.r, second.r));
    out.s = reduce8(_mm256_add_ps(first.s, second.s));
    return out;
}

KESTRIVAUNE_AVX2 PredictSums predictAvx2(const ModeBlockView& block, const PredictTerms& terms) {
    if (terms.withSide) {
        return terms.withStrike ? predictVariant<true, true>(block, terms) : predictVariant<true, false>(block, terms);
    }
    return terms.withStrike ? predictVariant<false, true>(block, terms) : predictVariant<false, false>(block, terms);
}

struct CorrectAccumulators {
    __m256 left;
    __m256 right;
    __m256 drift;
    __m256 weight;
};

template <bool DriftStep>
KESTRIVAUNE_AVX2_INLINE void correctEight(const BlockPointers& m, const CorrectTerms& terms, int i,
                                          CorrectAccumulators& acc) {
    const __m256 q = _mm256_loadu_ps(m.displacement + i);
    const __m256 w = _mm256_loadu_ps(m.couplingWeight + i);
    const __m256 kappa = _mm256_loadu_ps(m.kappa + i);
    const __m256 kq = _mm256_mul_ps(kappa, q);
    const __m256 response =
        _mm256_fmadd_ps(_mm256_set1_ps(terms.couplingE), kq, _mm256_mul_ps(_mm256_set1_ps(terms.couplingF), w));
    const __m256 scaled = _mm256_fnmadd_ps(response, _mm256_loadu_ps(m.invComplement + i), response);
    const __m256 vm = _mm256_sub_ps(_mm256_loadu_ps(m.predictedVelocity + i), scaled);
    const __m256 qNew = _mm256_fmadd_ps(_mm256_set1_ps(terms.step), vm, q);
    _mm256_storeu_ps(m.displacement + i, qNew);
    _mm256_storeu_ps(m.velocity + i, _mm256_sub_ps(_mm256_add_ps(vm, vm), _mm256_loadu_ps(m.velocity + i)));
    acc.left = _mm256_fmadd_ps(vm, _mm256_loadu_ps(m.pickupL + i), acc.left);
    acc.right = _mm256_fmadd_ps(vm, _mm256_loadu_ps(m.pickupR + i), acc.right);
    if (DriftStep) {
        acc.drift = _mm256_fmadd_ps(_mm256_mul_ps(kappa, qNew), qNew, acc.drift);
        acc.weight = _mm256_fmadd_ps(w, qNew, acc.weight);
    }
}

KESTRIVAUNE_AVX2 CorrectSums correctAvx2(const ModeBlockView& block, const CorrectTerms& terms) {
    const BlockPointers m(block);
    const __m256 zero = _mm256_setzero_ps();
    CorrectAccumulators acc[4] = {{zero, zero, zero, zero}, {zero, zero, zero, zero}, {zero, zero, zero, zero},
                                  {zero, zero, zero, zero}};
    int i = 0;
    if (terms.driftStep) {
        for (; i < block.count; i += 8) correctEight<true>(m, terms, i, acc[0]);
    } else {
        // 32 modes per turn: four independent output sums per side.
        for (; i + 32 <= block.count; i += 32) {
            correctEight<false>(m, terms, i, acc[0]);
            correctEight<false>(m, terms, i + 8, acc[1]);
            correctEight<false>(m, terms, i + 16, acc[2]);
            correctEight<false>(m, terms, i + 24, acc[3]);
        }
        for (; i < block.count; i += 8) correctEight<false>(m, terms, i, acc[0]);
    }
    CorrectSums out;
    out.outL = reduce8(_mm256_add_ps(_mm256_add_ps(acc[0].left, acc[1].left), _mm256_add_ps(acc[2].left, acc[3].left)));
    out.outR =
        reduce8(_mm256_add_ps(_mm256_add_ps(acc[0].right, acc[1].right), _mm256_add_ps(acc[2].right, acc[3].right)));
    if (terms.driftStep) {
        out.drift = reduce8(acc[0].drift);
        out.weight = reduce8(acc[0].weight);
    }
    return out;
}

KESTRIVAUNE_AVX2 void dispersionFma(const float* a0, const float* a1, float* s1, float* s2, int sections,
                                    float x[4]) {
    __m128 in = _mm_loadu_ps(x);
    for (int j = 0; j < sections; ++j) {
        const int o = j * 4;
        const __m128 c0 = _mm_loadu_ps(a0 + o);
        const __m128 c1 = _mm_loadu_ps(a1 + o);
        const __m128 y = _mm_fmadd_ps(c0, in, _mm_loadu_ps(s1 + o));
        _mm_storeu_ps(s1 + o, _mm_fmadd_ps(c1, _mm_sub_ps(in, y), _mm_loadu_ps(s2 + o)));
        _mm_storeu_ps(s2 + o, _mm_fnmadd_ps(c0, y, in));
        in = y;
    }
    _mm_storeu_ps(x, in);
}

bool cpuRunsAvx2Fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const ModalBankKernel kAvx2Kernel = {predictAvx2, correctAvx2, "avx2-fma"};

} // namespace

const ModalBankKernel* vectorModalBankKernel() {
    static const bool supported = cpuRunsAvx2Fma();
    return supported ? &kAvx2Kernel : nullptr;
}

DispersionStep vectorDispersionStep() {
    return vectorModalBankKernel() != nullptr ? dispersionFma : nullptr;
}

} // namespace tarvinole::dsp
