#include "dsp/modal_bank_kernel.h"

#include <immintrin.h>

// The mode bank in 16-lane AVX-512 vectors: the same fused arithmetic per
// mode as the AVX2 kernel, so that only the order of the block sums differs.
// As there, only these functions use the wider instruction set, and every
// vector stays in a register: helpers that take or return vectors are always
// inlined, loads and stores are unaligned-safe, and the tail of a range that
// is not a multiple of 16 modes goes through a lane mask.
#define KESTRIVAUNE_AVX512 __attribute__((target("avx512f,fma")))
#define KESTRIVAUNE_AVX512_INLINE inline __attribute__((target("avx512f,fma"), always_inline))

namespace tarvinole::dsp {

namespace {

KESTRIVAUNE_AVX512_INLINE double reduce8(__m256 v) {
    const __m256d wide = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(wide), _mm256_extractf128_pd(wide, 1));
    return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// The sixteen lanes summed in double precision, eight at a time. The halves
// go through memory (unaligned, so stack alignment does not matter) because
// the register forms of the split read an undefined vector that GCC warns of.
KESTRIVAUNE_AVX512_INLINE double reduce16(__m512 v) {
    float lanes[16];
    _mm512_storeu_ps(lanes, v);
    return reduce8(_mm256_loadu_ps(lanes)) + reduce8(_mm256_loadu_ps(lanes + 8));
}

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

// Lanes [0, count) of a 16-mode group.
KESTRIVAUNE_AVX512_INLINE __mmask16 firstLanes(int count) {
    return count >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << count) - 1u);
}

KESTRIVAUNE_AVX512_INLINE __m512 load(const float* p, __mmask16 lanes) { return _mm512_maskz_loadu_ps(lanes, p); }

struct PredictAccumulators {
    __m512 p;
    __m512 q;
    __m512 r;
    __m512 s;
};

template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX512_INLINE void predictSixteen(const BlockPointers& m, const PredictTerms& terms, int i,
                                              __mmask16 lanes, PredictAccumulators& acc) {
    __m512 force = _mm512_mul_ps(_mm512_set1_ps(terms.mid), load(m.gainMid + i, lanes));
    if (WithSide) force = _mm512_fmadd_ps(_mm512_set1_ps(terms.side), load(m.gainSide + i, lanes), force);
    if (WithStrike) force = _mm512_fmadd_ps(_mm512_set1_ps(terms.strike), load(m.strikeShape + i, lanes), force);
    if (WithTouch) force = _mm512_fmadd_ps(_mm512_set1_ps(terms.friction), load(m.touchWeights + i, lanes), force);
    const __m512 q = load(m.displacement + i, lanes);
    const __m512 w = load(m.couplingWeight + i, lanes);
    const __m512 c = load(m.invComplement + i, lanes);
    const __m512 kq = _mm512_mul_ps(load(m.kappa + i, lanes), q);
    __m512 g = _mm512_fmsub_ps(load(m.stiffness + i, lanes), q, force);
    g = _mm512_fmadd_ps(_mm512_set1_ps(terms.couplingA), kq, g);
    g = _mm512_fmadd_ps(_mm512_set1_ps(terms.couplingB), w, g);
    // v0 = (p - h g)(1 - c), rounded once against p (see the portable kernel).
    const __m512 p = load(m.velocity + i, lanes);
    const __m512 t = _mm512_mul_ps(_mm512_set1_ps(terms.halfStep), g);
    const __m512 v0 = _mm512_sub_ps(p, _mm512_fmadd_ps(c, _mm512_sub_ps(p, t), t));
    _mm512_mask_storeu_ps(m.predictedVelocity + i, lanes, v0);
    const __m512 kqInv = _mm512_fnmadd_ps(kq, c, kq);
    acc.p = _mm512_fmadd_ps(kq, kqInv, acc.p);
    acc.q = _mm512_fmadd_ps(w, kqInv, acc.q);
    acc.r = _mm512_fmadd_ps(kq, v0, acc.r);
    acc.s = _mm512_fmadd_ps(w, v0, acc.s);
}

// Modes [begin, end) in groups of 16, the last group masked.
template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX512_INLINE void predictRange(const BlockPointers& m, const PredictTerms& terms, int begin, int end,
                                            PredictAccumulators& first, PredictAccumulators& second) {
    int i = begin;
    // Two sets of accumulators, 32 modes per turn, to hide the FMA latency.
    for (; i + 32 <= end; i += 32) {
        predictSixteen<WithSide, WithStrike, WithTouch>(m, terms, i, firstLanes(16), first);
        predictSixteen<WithSide, WithStrike, WithTouch>(m, terms, i + 16, firstLanes(16), second);
    }
    for (; i < end; i += 16) predictSixteen<WithSide, WithStrike, WithTouch>(m, terms, i, firstLanes(end - i), first);
}

template <bool WithSide, bool WithStrike>
KESTRIVAUNE_AVX512 PredictSums predictVariant(const ModeBlockView& block, const PredictTerms& terms) {
    const BlockPointers m(block);
    const __m512 zero = _mm512_setzero_ps();
    PredictAccumulators first{zero, zero, zero, zero};
    PredictAccumulators second{zero, zero, zero, zero};
    predictRange<WithSide, WithStrike, true>(m, terms, 0, block.touchCount, first, second);
    predictRange<WithSide, WithStrike, false>(m, terms, block.touchCount, block.count, first, second);
    PredictSums out;
    out.p = reduce16(_mm512_add_ps(first.p, second.p));
    out.q = reduce16(_mm512_add_ps(first.q, second.q));
    out.r = reduce16(_mm512_add_ps(first.r, second.r));
    out.s = reduce16(_mm512_add_ps(first.s, second.s));
    return out;
}

KESTRIVAUNE_AVX512 PredictSums predictAvx512(const ModeBlockView& block, const PredictTerms& terms) {
    if (terms.withSide) {
        return terms.withStrike ? predictVariant<true, true>(block, terms) : predictVariant<true, false>(block, terms);
    }
    return terms.withStrike ? predictVariant<false, true>(block, terms) : predictVariant<false, false>(block, terms);
}

struct CorrectAccumulators {
    __m512 left;
    __m512 right;
    __m512 drift;
    __m512 weight;
};

template <bool DriftStep>
KESTRIVAUNE_AVX512_INLINE void correctSixteen(const BlockPointers& m, const CorrectTerms& terms, int i,
                                              __mmask16 lanes, CorrectAccumulators& acc) {
    const __m512 q = load(m.displacement + i, lanes);
    const __m512 w = load(m.couplingWeight + i, lanes);
    const __m512 kappa = load(m.kappa + i, lanes);
    const __m512 kq = _mm512_mul_ps(kappa, q);
    const __m512 response =
        _mm512_fmadd_ps(_mm512_set1_ps(terms.couplingE), kq, _mm512_mul_ps(_mm512_set1_ps(terms.couplingF), w));
    const __m512 scaled = _mm512_fnmadd_ps(response, load(m.invComplement + i, lanes), response);
    const __m512 vm = _mm512_sub_ps(load(m.predictedVelocity + i, lanes), scaled);
    const __m512 qNew = _mm512_fmadd_ps(_mm512_set1_ps(terms.step), vm, q);
    _mm512_mask_storeu_ps(m.displacement + i, lanes, qNew);
    _mm512_mask_storeu_ps(m.velocity + i, lanes, _mm512_sub_ps(_mm512_add_ps(vm, vm), load(m.velocity + i, lanes)));
    acc.left = _mm512_fmadd_ps(vm, load(m.pickupL + i, lanes), acc.left);
    acc.right = _mm512_fmadd_ps(vm, load(m.pickupR + i, lanes), acc.right);
    if (DriftStep) {
        acc.drift = _mm512_fmadd_ps(_mm512_mul_ps(kappa, qNew), qNew, acc.drift);
        acc.weight = _mm512_fmadd_ps(w, qNew, acc.weight);
    }
}

KESTRIVAUNE_AVX512 CorrectSums correctAvx512(const ModeBlockView& block, const CorrectTerms& terms) {
    const BlockPointers m(block);
    const __m512 zero = _mm512_setzero_ps();
    CorrectAccumulators first{zero, zero, zero, zero};
    CorrectAccumulators second{zero, zero, zero, zero};
    int i = 0;
    if (terms.driftStep) {
        for (; i < block.count; i += 16) correctSixteen<true>(m, terms, i, firstLanes(block.count - i), first);
    } else {
        // 32 modes per turn: two independent output sums per side.
        for (; i + 32 <= block.count; i += 32) {
            correctSixteen<false>(m, terms, i, firstLanes(16), first);
            correctSixteen<false>(m, terms, i + 16, firstLanes(16), second);
        }
        for (; i < block.count; i += 16) correctSixteen<false>(m, terms, i, firstLanes(block.count - i), first);
    }
    CorrectSums out;
    out.outL = reduce16(_mm512_add_ps(first.left, second.left));
    out.outR = reduce16(_mm512_add_ps(first.right, second.right));
    if (terms.driftStep) {
        out.drift = reduce16(first.drift);
        out.weight = reduce16(first.weight);
    }
    return out;
}

bool cpuRunsAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
}

const ModalBankKernel kAvx512Kernel = {predictAvx512, correctAvx512, "avx512"};

} // namespace

const ModalBankKernel* avx512ModalBankKernel() {
    static const bool supported = cpuRunsAvx512();
    return supported ? &kAvx512Kernel : nullptr;
}

} // namespace tarvinole::dsp
