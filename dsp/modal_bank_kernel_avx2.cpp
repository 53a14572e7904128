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

// Eight sums of eight lanes at once, in double precision: the lanes are
// widened, then folded pairwise across the eight sums, so that the result
// holds sum k in element k.
KESTRIVAUNE_AVX2_INLINE __m256d widen(__m256 v) {
    return _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
}

KESTRIVAUNE_AVX2_INLINE __m256d foldPair(__m256d a, __m256d b) {
    return _mm256_add_pd(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b));
}

KESTRIVAUNE_AVX2_INLINE __m256d foldLanes(__m256d a, __m256d b) {
    return _mm256_add_pd(_mm256_permute2f128_pd(a, b, 0x20), _mm256_permute2f128_pd(a, b, 0x31));
}

// Only named vectors, no arrays of them, so that none needs an aligned slot
// on the stack.
KESTRIVAUNE_AVX2_INLINE void reduceEight(__m256 v0, __m256 v1, __m256 v2, __m256 v3, __m256 v4, __m256 v5,
                                         __m256 v6, __m256 v7, double out[8]) {
    _mm256_storeu_pd(out, foldLanes(foldPair(widen(v0), widen(v1)), foldPair(widen(v2), widen(v3))));
    _mm256_storeu_pd(out + 4, foldLanes(foldPair(widen(v4), widen(v5)), foldPair(widen(v6), widen(v7))));
}

struct PredictAccumulators {
    __m256 p;
    __m256 q;
    __m256 r;
    __m256 s;
};

// The drive force of eight modes: the input drives, the strike and the friction.
template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX2_INLINE __m256 driveForce(const BlockArrays& m, const PredictTerms& terms, int i) {
    __m256 force = _mm256_mul_ps(_mm256_set1_ps(terms.mid), _mm256_loadu_ps(m.gainMid + i));
    if (WithSide) force = _mm256_fmadd_ps(_mm256_set1_ps(terms.side), _mm256_loadu_ps(m.gainSide + i), force);
    if (WithStrike) force = _mm256_fmadd_ps(_mm256_set1_ps(terms.strike), _mm256_loadu_ps(m.strikeShape + i), force);
    if (WithTouch) {
        force = _mm256_fmadd_ps(_mm256_set1_ps(terms.friction), _mm256_loadu_ps(m.touchWeights + i), force);
    }
    return force;
}

template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX2_INLINE void predictEight(const BlockArrays& m, const PredictTerms& terms, int i,
                                          PredictAccumulators& acc) {
    const __m256 force = driveForce<WithSide, WithStrike, WithTouch>(m, terms, i);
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
KESTRIVAUNE_AVX2 PredictSums predictVariant(const ModeBlockView& block, const PredictTerms& given) {
    // Copies that the pass's stores cannot alias, so that they stay in
    // registers instead of being read again on every turn.
    const PredictTerms terms = given;
    const int count = block.count;
    const BlockArrays m(block);
    const __m256 zero = _mm256_setzero_ps();
    // Two sets of accumulators, 16 modes per turn, to hide the FMA latency.
    PredictAccumulators first{zero, zero, zero, zero};
    PredictAccumulators second{zero, zero, zero, zero};
    int i = 0;
    for (; i < block.touchCount; i += 8) predictEight<WithSide, WithStrike, true>(m, terms, i, first);
    for (; i + 16 <= count; i += 16) {
        predictEight<WithSide, WithStrike, false>(m, terms, i, first);
        predictEight<WithSide, WithStrike, false>(m, terms, i + 8, second);
    }
    for (; i < count; i += 8) predictEight<WithSide, WithStrike, false>(m, terms, i, first);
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

// What a corrector pass does besides correcting: nothing, the drift sums,
// or the prediction of the next sample without its drives.
enum class After { nothing, drift, predict };

struct CorrectAccumulators {
    __m256 left;
    __m256 right;
    __m256 drift;
    __m256 weight;
};

// The next sample's predictor sums.
struct NextAccumulators {
    __m256 p;
    __m256 q;
    __m256 r;
    __m256 s;
    __m256 rMid;
    __m256 rSide;
    __m256 rStrike;
};

template <bool Carried, bool WithStrike, After Then, bool Weighted>
KESTRIVAUNE_AVX2_INLINE void correctEight(const BlockArrays& m, const CorrectTerms& terms, int i,
                                          CorrectAccumulators& acc, NextAccumulators& next) {
    const __m256 q = _mm256_loadu_ps(m.displacement + i);
    const __m256 kappa = _mm256_loadu_ps(m.kappa + i);
    const __m256 c = _mm256_loadu_ps(m.invComplement + i);
    __m256 v0 = _mm256_loadu_ps(m.predictedVelocity + i);
    if (Carried) {
        v0 = _mm256_fmadd_ps(_mm256_set1_ps(terms.mid), _mm256_loadu_ps(m.driveMid + i), v0);
        v0 = _mm256_fmadd_ps(_mm256_set1_ps(terms.side), _mm256_loadu_ps(m.driveSide + i), v0);
        if (WithStrike) v0 = _mm256_fmadd_ps(_mm256_set1_ps(terms.strike), _mm256_loadu_ps(m.driveStrike + i), v0);
    }
    // The first block has no weights (w is zero there).
    const __m256 w = Weighted ? _mm256_loadu_ps(m.couplingWeight + i) : _mm256_setzero_ps();
    const __m256 kq = _mm256_mul_ps(kappa, q);
    const __m256 response = Weighted ? _mm256_fmadd_ps(_mm256_set1_ps(terms.couplingE), kq,
                                                  _mm256_mul_ps(_mm256_set1_ps(terms.couplingF), w))
                                 : _mm256_mul_ps(_mm256_set1_ps(terms.couplingE), kq);
    const __m256 vm = _mm256_sub_ps(v0, _mm256_fnmadd_ps(response, c, response));
    const __m256 qNew = _mm256_fmadd_ps(_mm256_set1_ps(terms.step), vm, q);
    // vm + vm is exact, so the sum and difference round as a fused 2 vm - p
    // would, and they run on the adders, which this pass leaves idle while
    // its multiply-adds keep the other units busy.
    const __m256 pNew = _mm256_sub_ps(_mm256_add_ps(vm, vm), _mm256_loadu_ps(m.velocity + i));
    _mm256_storeu_ps(m.displacement + i, qNew);
    _mm256_storeu_ps(m.velocity + i, pNew);
    acc.left = _mm256_fmadd_ps(vm, _mm256_loadu_ps(m.pickupL + i), acc.left);
    acc.right = _mm256_fmadd_ps(vm, _mm256_loadu_ps(m.pickupR + i), acc.right);
    if (Then == After::drift) {
        acc.drift = _mm256_fmadd_ps(_mm256_mul_ps(kappa, qNew), qNew, acc.drift);
        acc.weight = _mm256_fmadd_ps(w, qNew, acc.weight);
    }
    if (Then == After::predict) {
        // The predictor with neither drive nor coupling (see the portable
        // kernel).
        const __m256 kqNext = _mm256_mul_ps(kappa, qNew);
        const __m256 v =
            _mm256_fnmadd_ps(_mm256_loadu_ps(m.carriedStiffness + i), qNew, _mm256_fnmadd_ps(c, pNew, pNew));
        _mm256_storeu_ps(m.predictedVelocity + i, v);
        const __m256 kqInv = _mm256_fnmadd_ps(kqNext, c, kqNext);
        next.p = _mm256_fmadd_ps(kqNext, kqInv, next.p);
        next.r = _mm256_fmadd_ps(kqNext, v, next.r);
        if (Weighted) {
            next.q = _mm256_fmadd_ps(w, kqInv, next.q);
            next.s = _mm256_fmadd_ps(w, v, next.s);
        }
        next.rMid = _mm256_fmadd_ps(kqNext, _mm256_loadu_ps(m.driveMid + i), next.rMid);
        next.rSide = _mm256_fmadd_ps(kqNext, _mm256_loadu_ps(m.driveSide + i), next.rSide);
        if (WithStrike) next.rStrike = _mm256_fmadd_ps(kqNext, _mm256_loadu_ps(m.driveStrike + i), next.rStrike);
    }
}

template <bool Carried, bool WithStrike, After Then, bool Weighted>
KESTRIVAUNE_AVX2 CorrectSums correctVariant(const ModeBlockView& block, const CorrectTerms& given) {
    // Copies that the pass's stores cannot alias, so that they stay in
    // registers instead of being read again on every turn.
    const CorrectTerms terms = given;
    const int count = block.count;
    const BlockArrays m(block);
    const __m256 zero = _mm256_setzero_ps();
    CorrectAccumulators acc[4] = {{zero, zero, zero, zero}, {zero, zero, zero, zero}, {zero, zero, zero, zero},
                                  {zero, zero, zero, zero}};
    NextAccumulators next{zero, zero, zero, zero, zero, zero, zero};
    int i = 0;
    if (Then == After::nothing) {
        // 32 modes per turn: four independent output sums per side.
        for (; i + 32 <= count; i += 32) {
            correctEight<Carried, WithStrike, Then, Weighted>(m, terms, i, acc[0], next);
            correctEight<Carried, WithStrike, Then, Weighted>(m, terms, i + 8, acc[1], next);
            correctEight<Carried, WithStrike, Then, Weighted>(m, terms, i + 16, acc[2], next);
            correctEight<Carried, WithStrike, Then, Weighted>(m, terms, i + 24, acc[3], next);
        }
    }
    // The other passes carry enough independent sums in one set.
    for (; i < count; i += 8) correctEight<Carried, WithStrike, Then, Weighted>(m, terms, i, acc[0], next);
    CorrectSums out;
    if (Then == After::predict) {
        double reduced[8];
        reduceEight(acc[0].left, acc[0].right, next.p, next.q, next.r, next.s, next.rMid, next.rSide, reduced);
        out.outL = reduced[0];
        out.outR = reduced[1];
        out.p = reduced[2];
        out.q = reduced[3];
        out.r = reduced[4];
        out.s = reduced[5];
        out.rMid = reduced[6];
        out.rSide = reduced[7];
        if (WithStrike) out.rStrike = reduce8(next.rStrike);
        return out;
    }
    out.outL = reduce8(_mm256_add_ps(_mm256_add_ps(acc[0].left, acc[1].left), _mm256_add_ps(acc[2].left, acc[3].left)));
    out.outR =
        reduce8(_mm256_add_ps(_mm256_add_ps(acc[0].right, acc[1].right), _mm256_add_ps(acc[2].right, acc[3].right)));
    if (Then == After::drift) {
        out.drift = reduce8(acc[0].drift);
        out.weight = reduce8(acc[0].weight);
    }
    return out;
}

template <bool Carried, bool WithStrike, After Then>
KESTRIVAUNE_AVX2 CorrectSums correctWeighted(const ModeBlockView& block, const CorrectTerms& terms) {
    return block.weighted ? correctVariant<Carried, WithStrike, Then, true>(block, terms)
                          : correctVariant<Carried, WithStrike, Then, false>(block, terms);
}

template <bool Carried, bool WithStrike>
KESTRIVAUNE_AVX2 CorrectSums correctThen(const ModeBlockView& block, const CorrectTerms& terms) {
    if (terms.predictNext) return correctWeighted<Carried, WithStrike, After::predict>(block, terms);
    if (terms.driftStep) return correctVariant<Carried, WithStrike, After::drift, true>(block, terms);
    return correctWeighted<Carried, WithStrike, After::nothing>(block, terms);
}

KESTRIVAUNE_AVX2 CorrectSums correctAvx2(const ModeBlockView& block, const CorrectTerms& terms) {
    if (!terms.carried) {
        return terms.withStrike ? correctThen<false, true>(block, terms) : correctThen<false, false>(block, terms);
    }
    return terms.withStrike ? correctThen<true, true>(block, terms) : correctThen<true, false>(block, terms);
}

// predictEight with zero coupling, then correctEight with zero response: the
// coupling terms they would add are zeros, which leave every value as it is.
template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX2_INLINE void advanceEight(const BlockArrays& m, const PredictTerms& terms, int i,
                                          CorrectAccumulators& acc) {
    const __m256 force = driveForce<WithSide, WithStrike, WithTouch>(m, terms, i);
    const __m256 q = _mm256_loadu_ps(m.displacement + i);
    const __m256 c = _mm256_loadu_ps(m.invComplement + i);
    const __m256 g = _mm256_fmsub_ps(_mm256_loadu_ps(m.stiffness + i), q, force);
    const __m256 p = _mm256_loadu_ps(m.velocity + i);
    const __m256 t = _mm256_mul_ps(_mm256_set1_ps(terms.halfStep), g);
    const __m256 v0 = _mm256_sub_ps(p, _mm256_fmadd_ps(c, _mm256_sub_ps(p, t), t));
    _mm256_storeu_ps(m.displacement + i, _mm256_fmadd_ps(_mm256_set1_ps(terms.step), v0, q));
    _mm256_storeu_ps(m.velocity + i, _mm256_sub_ps(_mm256_add_ps(v0, v0), p));
    acc.left = _mm256_fmadd_ps(v0, _mm256_loadu_ps(m.pickupL + i), acc.left);
    acc.right = _mm256_fmadd_ps(v0, _mm256_loadu_ps(m.pickupR + i), acc.right);
}

template <bool WithSide, bool WithStrike>
KESTRIVAUNE_AVX2_INLINE void advanceGroup(const BlockArrays& m, const PredictTerms& terms, int i, int touchCount,
                                          CorrectAccumulators& acc) {
    if (i < touchCount) {
        advanceEight<WithSide, WithStrike, true>(m, terms, i, acc);
    } else {
        advanceEight<WithSide, WithStrike, false>(m, terms, i, acc);
    }
}

template <bool WithSide, bool WithStrike>
KESTRIVAUNE_AVX2 CorrectSums advanceVariant(const ModeBlockView& block, const PredictTerms& given, bool driftStep) {
    // Copies that the pass's stores cannot alias, so that they stay in
    // registers instead of being read again on every turn.
    const PredictTerms terms = given;
    const int count = block.count;
    const BlockArrays m(block);
    const __m256 zero = _mm256_setzero_ps();
    CorrectAccumulators acc[4] = {{zero, zero, zero, zero}, {zero, zero, zero, zero}, {zero, zero, zero, zero},
                                  {zero, zero, zero, zero}};
    int i = 0;
    // The corrector's order of the output sums (see correctVariant).
    if (!driftStep) {
        for (; i + 32 <= count; i += 32) {
            for (int k = 0; k < 4; ++k) advanceGroup<WithSide, WithStrike>(m, terms, i + 8 * k, block.touchCount, acc[k]);
        }
    }
    for (; i < count; i += 8) advanceGroup<WithSide, WithStrike>(m, terms, i, block.touchCount, acc[0]);
    CorrectSums out;
    out.outL = reduce8(_mm256_add_ps(_mm256_add_ps(acc[0].left, acc[1].left), _mm256_add_ps(acc[2].left, acc[3].left)));
    out.outR =
        reduce8(_mm256_add_ps(_mm256_add_ps(acc[0].right, acc[1].right), _mm256_add_ps(acc[2].right, acc[3].right)));
    return out;
}

KESTRIVAUNE_AVX2 CorrectSums advanceAvx2(const ModeBlockView& block, const PredictTerms& terms, bool driftStep) {
    if (terms.withSide) {
        return terms.withStrike ? advanceVariant<true, true>(block, terms, driftStep)
                                : advanceVariant<true, false>(block, terms, driftStep);
    }
    return terms.withStrike ? advanceVariant<false, true>(block, terms, driftStep)
                            : advanceVariant<false, false>(block, terms, driftStep);
}

// The grouped cascade of the portable step, with fused multiply-adds, two
// sections to a 256-bit vector wherever the sections of a group are
// independent: every value is the one the section-by-section form gives, to
// the bit, in about two thirds of the instructions.
KESTRIVAUNE_AVX2 void dispersionFma(const float* a0, const float* a1, const float* groupGain, float* s1, float* s2,
                                    int sections, float x[4]) {
    const __m128 first = _mm_loadu_ps(x);
    // The group's input in both halves.
    __m256 in = _mm256_set_m128(first, first);
    for (int j = 0; j < sections; j += 4) {
        const int o = j * 4;
        // The states' part of each section's output, known before the input.
        const __m128 b0 = _mm_loadu_ps(s1 + o);
        const __m128 b1 = _mm_fmadd_ps(_mm_loadu_ps(a0 + o + 4), b0, _mm_loadu_ps(s1 + o + 4));
        const __m128 b2 = _mm_fmadd_ps(_mm_loadu_ps(a0 + o + 8), b1, _mm_loadu_ps(s1 + o + 8));
        const __m128 b3 = _mm_fmadd_ps(_mm_loadu_ps(a0 + o + 12), b2, _mm_loadu_ps(s1 + o + 12));
        const __m256 y01 = _mm256_fmadd_ps(_mm256_loadu_ps(groupGain + o), in, _mm256_set_m128(b1, b0));
        const __m256 y23 = _mm256_fmadd_ps(_mm256_loadu_ps(groupGain + o + 8), in, _mm256_set_m128(b3, b2));
        // Each section's input: the group's for the first, the output before
        // it for the others.
        const __m256 section01 = _mm256_insertf128_ps(in, _mm256_castps256_ps128(y01), 1);
        const __m256 section23 = _mm256_permute2f128_ps(y01, y23, 0x21);
        _mm256_storeu_ps(s1 + o, _mm256_fmadd_ps(_mm256_loadu_ps(a1 + o), _mm256_sub_ps(section01, y01),
                                                 _mm256_loadu_ps(s2 + o)));
        _mm256_storeu_ps(s1 + o + 8, _mm256_fmadd_ps(_mm256_loadu_ps(a1 + o + 8), _mm256_sub_ps(section23, y23),
                                                     _mm256_loadu_ps(s2 + o + 8)));
        _mm256_storeu_ps(s2 + o, _mm256_fnmadd_ps(_mm256_loadu_ps(a0 + o), y01, section01));
        _mm256_storeu_ps(s2 + o + 8, _mm256_fnmadd_ps(_mm256_loadu_ps(a0 + o + 8), y23, section23));
        // The last section's output, worked out again in both halves, so that
        // the chain from group to group waits on one multiply-add and no
        // shuffle.
        in = _mm256_fmadd_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(groupGain + o + 12)), in,
                             _mm256_set_m128(b3, b3));
    }
    _mm_storeu_ps(x, _mm256_castps256_ps128(in));
}

bool cpuRunsAvx2Fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const ModalBankKernel kAvx2Kernel = {predictAvx2, correctAvx2, advanceAvx2, "avx2-fma"};

} // namespace

const ModalBankKernel* vectorModalBankKernel() {
    static const bool supported = cpuRunsAvx2Fma();
    return supported ? &kAvx2Kernel : nullptr;
}

DispersionStep vectorDispersionStep() {
    return vectorModalBankKernel() != nullptr ? dispersionFma : nullptr;
}

} // namespace tarvinole::dsp
