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

// The halves of a 16-lane vector. The zero-masked forms of the split (every
// lane selected) keep GCC from warning of the undefined source vector of the
// plain forms; they stay in registers, where a round trip through memory
// would wait on store forwarding at the end of every pass.
KESTRIVAUNE_AVX512_INLINE __m256 lowHalf(__m512 v) {
    return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(v), 0));
}

KESTRIVAUNE_AVX512_INLINE __m256 highHalf(__m512 v) {
    return _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xff, _mm512_castps_pd(v), 1));
}

// The sixteen lanes summed in double precision, eight at a time.
KESTRIVAUNE_AVX512_INLINE double reduce16(__m512 v) { return reduce8(lowHalf(v)) + reduce8(highHalf(v)); }

// Eight sums of sixteen lanes at once, in double precision: the lanes are
// widened, then folded pairwise across the eight sums, so that the result
// holds sum k in lane k. The zero-masked forms of the shuffles (every lane
// selected) keep GCC from warning, as in the halves above.
KESTRIVAUNE_AVX512_INLINE __m512d shuffleLanes(__m512d a, __m512d b, bool odd) {
    return odd ? _mm512_maskz_shuffle_f64x2(0xff, a, b, _MM_SHUFFLE(3, 1, 3, 1))
               : _mm512_maskz_shuffle_f64x2(0xff, a, b, _MM_SHUFFLE(2, 0, 2, 0));
}

KESTRIVAUNE_AVX512_INLINE __m512d widen(__m512 v) {
    return _mm512_add_pd(_mm512_maskz_cvtps_pd(0xff, lowHalf(v)), _mm512_maskz_cvtps_pd(0xff, highHalf(v)));
}

KESTRIVAUNE_AVX512_INLINE __m512d foldPair(__m512d a, __m512d b) {
    return _mm512_add_pd(_mm512_maskz_unpacklo_pd(0xff, a, b), _mm512_maskz_unpackhi_pd(0xff, a, b));
}

KESTRIVAUNE_AVX512_INLINE __m512d foldLanes(__m512d a, __m512d b) {
    return _mm512_add_pd(shuffleLanes(a, b, false), shuffleLanes(a, b, true));
}

// Only named vectors, no arrays of them, so that none needs an aligned slot
// on the stack.
KESTRIVAUNE_AVX512_INLINE void reduceEight(__m512 v0, __m512 v1, __m512 v2, __m512 v3, __m512 v4, __m512 v5,
                                           __m512 v6, __m512 v7, double out[8]) {
    const __m512d low = foldLanes(foldPair(widen(v0), widen(v1)), foldPair(widen(v2), widen(v3)));
    const __m512d high = foldLanes(foldPair(widen(v4), widen(v5)), foldPair(widen(v6), widen(v7)));
    _mm512_storeu_pd(out, foldLanes(low, high));
}

// Lanes [0, count) of a 16-mode group.
KESTRIVAUNE_AVX512_INLINE __mmask16 firstLanes(int count) {
    return count >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << count) - 1u);
}

KESTRIVAUNE_AVX512_INLINE __m512 load(const float* p, __mmask16 lanes) { return _mm512_maskz_loadu_ps(lanes, p); }

// The drive force of 16 modes: the input drives and the strike, and the
// friction in the lanes [touchLanes) that carry touch weights.
template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX512_INLINE __m512 driveForce(const BlockArrays& m, const PredictTerms& terms, int i, __mmask16 lanes,
                                            __mmask16 touchLanes) {
    __m512 force = _mm512_mul_ps(_mm512_set1_ps(terms.mid), load(m.gainMid + i, lanes));
    if (WithSide) force = _mm512_fmadd_ps(_mm512_set1_ps(terms.side), load(m.gainSide + i, lanes), force);
    if (WithStrike) force = _mm512_fmadd_ps(_mm512_set1_ps(terms.strike), load(m.strikeShape + i, lanes), force);
    if (WithTouch) {
        force = _mm512_mask3_fmadd_ps(_mm512_set1_ps(terms.friction), load(m.touchWeights + i, touchLanes), force,
                                      touchLanes);
    }
    return force;
}

struct PredictAccumulators {
    __m512 p;
    __m512 q;
    __m512 r;
    __m512 s;
};

template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX512_INLINE void predictSixteen(const BlockArrays& m, const PredictTerms& terms, int i,
                                              __mmask16 lanes, PredictAccumulators& acc) {
    const __m512 force = driveForce<WithSide, WithStrike, WithTouch>(m, terms, i, lanes, lanes);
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
KESTRIVAUNE_AVX512_INLINE void predictRange(const BlockArrays& m, const PredictTerms& terms, int begin, int end,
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
KESTRIVAUNE_AVX512 PredictSums predictVariant(const ModeBlockView& block, const PredictTerms& given) {
    // Copies that the pass's stores cannot alias, so that they stay in
    // registers instead of being read again on every turn.
    const PredictTerms terms = given;
    const int count = block.count;
    const BlockArrays m(block);
    const __m512 zero = _mm512_setzero_ps();
    PredictAccumulators first{zero, zero, zero, zero};
    PredictAccumulators second{zero, zero, zero, zero};
    predictRange<WithSide, WithStrike, true>(m, terms, 0, block.touchCount, first, second);
    predictRange<WithSide, WithStrike, false>(m, terms, block.touchCount, count, first, second);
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

// What a corrector pass does besides correcting: nothing, the drift sums,
// or the prediction of the next sample without its drives.
enum class After { nothing, drift, predict };

struct CorrectAccumulators {
    __m512 left;
    __m512 right;
    __m512 drift;
    __m512 weight;
};

// The next sample's predictor sums.
struct NextAccumulators {
    __m512 p;
    __m512 q;
    __m512 r;
    __m512 s;
    __m512 rMid;
    __m512 rSide;
    __m512 rStrike;
};

template <bool Carried, bool WithStrike, After Then, bool Weighted>
KESTRIVAUNE_AVX512_INLINE void correctSixteen(const BlockArrays& m, const CorrectTerms& terms, int i,
                                              __mmask16 lanes, CorrectAccumulators& acc, NextAccumulators& next) {
    const __m512 q = load(m.displacement + i, lanes);
    const __m512 kappa = load(m.kappa + i, lanes);
    const __m512 c = load(m.invComplement + i, lanes);
    __m512 v0 = load(m.predictedVelocity + i, lanes);
    if (Carried) {
        v0 = _mm512_fmadd_ps(_mm512_set1_ps(terms.mid), load(m.driveMid + i, lanes), v0);
        v0 = _mm512_fmadd_ps(_mm512_set1_ps(terms.side), load(m.driveSide + i, lanes), v0);
        if (WithStrike) v0 = _mm512_fmadd_ps(_mm512_set1_ps(terms.strike), load(m.driveStrike + i, lanes), v0);
    }
    // The first block has no weights (w is zero there).
    const __m512 w = Weighted ? load(m.couplingWeight + i, lanes) : _mm512_setzero_ps();
    const __m512 kq = _mm512_mul_ps(kappa, q);
    const __m512 response = Weighted ? _mm512_fmadd_ps(_mm512_set1_ps(terms.couplingE), kq,
                                                  _mm512_mul_ps(_mm512_set1_ps(terms.couplingF), w))
                                 : _mm512_mul_ps(_mm512_set1_ps(terms.couplingE), kq);
    const __m512 vm = _mm512_sub_ps(v0, _mm512_fnmadd_ps(response, c, response));
    const __m512 qNew = _mm512_fmadd_ps(_mm512_set1_ps(terms.step), vm, q);
    // 2 vm is exact, so the fused form rounds as the sum and difference do.
    const __m512 pNew = _mm512_fmsub_ps(vm, _mm512_set1_ps(2.0f), load(m.velocity + i, lanes));
    _mm512_mask_storeu_ps(m.displacement + i, lanes, qNew);
    _mm512_mask_storeu_ps(m.velocity + i, lanes, pNew);
    acc.left = _mm512_fmadd_ps(vm, load(m.pickupL + i, lanes), acc.left);
    acc.right = _mm512_fmadd_ps(vm, load(m.pickupR + i, lanes), acc.right);
    if (Then == After::drift) {
        acc.drift = _mm512_fmadd_ps(_mm512_mul_ps(kappa, qNew), qNew, acc.drift);
        acc.weight = _mm512_fmadd_ps(w, qNew, acc.weight);
    }
    if (Then == After::predict) {
        // The predictor with neither drive nor coupling (see the portable
        // kernel).
        const __m512 kqNext = _mm512_mul_ps(kappa, qNew);
        const __m512 v = _mm512_fnmadd_ps(load(m.carriedStiffness + i, lanes), qNew, _mm512_fnmadd_ps(c, pNew, pNew));
        _mm512_mask_storeu_ps(m.predictedVelocity + i, lanes, v);
        const __m512 kqInv = _mm512_fnmadd_ps(kqNext, c, kqNext);
        next.p = _mm512_fmadd_ps(kqNext, kqInv, next.p);
        next.r = _mm512_fmadd_ps(kqNext, v, next.r);
        if (Weighted) {
            next.q = _mm512_fmadd_ps(w, kqInv, next.q);
            next.s = _mm512_fmadd_ps(w, v, next.s);
        }
        next.rMid = _mm512_fmadd_ps(kqNext, load(m.driveMid + i, lanes), next.rMid);
        next.rSide = _mm512_fmadd_ps(kqNext, load(m.driveSide + i, lanes), next.rSide);
        if (WithStrike) next.rStrike = _mm512_fmadd_ps(kqNext, load(m.driveStrike + i, lanes), next.rStrike);
    }
}

template <bool Carried, bool WithStrike, After Then, bool Weighted>
KESTRIVAUNE_AVX512 CorrectSums correctVariant(const ModeBlockView& block, const CorrectTerms& given) {
    // Copies that the pass's stores cannot alias, so that they stay in
    // registers instead of being read again on every turn.
    const CorrectTerms terms = given;
    const int count = block.count;
    const BlockArrays m(block);
    const __m512 zero = _mm512_setzero_ps();
    CorrectAccumulators first{zero, zero, zero, zero};
    CorrectAccumulators second{zero, zero, zero, zero};
    NextAccumulators next{zero, zero, zero, zero, zero, zero, zero};
    int i = 0;
    if (Then == After::nothing) {
        // 32 modes per turn: two independent output sums per side.
        for (; i + 32 <= count; i += 32) {
            correctSixteen<Carried, WithStrike, Then, Weighted>(m, terms, i, firstLanes(16), first, next);
            correctSixteen<Carried, WithStrike, Then, Weighted>(m, terms, i + 16, firstLanes(16), second, next);
        }
    } else {
        // The other passes carry enough independent sums in one set.
        for (; i + 16 <= count; i += 16) {
            correctSixteen<Carried, WithStrike, Then, Weighted>(m, terms, i, firstLanes(16), first, next);
        }
    }
    for (; i < count; i += 16) {
        correctSixteen<Carried, WithStrike, Then, Weighted>(m, terms, i, firstLanes(count - i), first, next);
    }
    CorrectSums out;
    if (Then == After::predict) {
        double reduced[8];
        reduceEight(first.left, first.right, next.p, next.q, next.r, next.s, next.rMid, next.rSide, reduced);
        out.outL = reduced[0];
        out.outR = reduced[1];
        out.p = reduced[2];
        out.q = reduced[3];
        out.r = reduced[4];
        out.s = reduced[5];
        out.rMid = reduced[6];
        out.rSide = reduced[7];
        if (WithStrike) out.rStrike = reduce16(next.rStrike);
        return out;
    }
    out.outL = reduce16(_mm512_add_ps(first.left, second.left));
    out.outR = reduce16(_mm512_add_ps(first.right, second.right));
    if (Then == After::drift) {
        out.drift = reduce16(first.drift);
        out.weight = reduce16(first.weight);
    }
    return out;
}

template <bool Carried, bool WithStrike, After Then>
KESTRIVAUNE_AVX512 CorrectSums correctWeighted(const ModeBlockView& block, const CorrectTerms& terms) {
    return block.weighted ? correctVariant<Carried, WithStrike, Then, true>(block, terms)
                          : correctVariant<Carried, WithStrike, Then, false>(block, terms);
}

template <bool Carried, bool WithStrike>
KESTRIVAUNE_AVX512 CorrectSums correctThen(const ModeBlockView& block, const CorrectTerms& terms) {
    if (terms.predictNext) return correctWeighted<Carried, WithStrike, After::predict>(block, terms);
    if (terms.driftStep) return correctVariant<Carried, WithStrike, After::drift, true>(block, terms);
    return correctWeighted<Carried, WithStrike, After::nothing>(block, terms);
}

KESTRIVAUNE_AVX512 CorrectSums correctAvx512(const ModeBlockView& block, const CorrectTerms& terms) {
    if (!terms.carried) {
        return terms.withStrike ? correctThen<false, true>(block, terms) : correctThen<false, false>(block, terms);
    }
    return terms.withStrike ? correctThen<true, true>(block, terms) : correctThen<true, false>(block, terms);
}

// predictSixteen with zero coupling, then correctSixteen with zero response:
// the coupling terms they would add are zeros, which leave every value as it
// is. The touch weights are read only in the lanes [touchLanes) that the
// predictor gives them.
template <bool WithSide, bool WithStrike, bool WithTouch>
KESTRIVAUNE_AVX512_INLINE void advanceSixteen(const BlockArrays& m, const PredictTerms& terms, int i,
                                              __mmask16 lanes, __mmask16 touchLanes, CorrectAccumulators& acc) {
    const __m512 force = driveForce<WithSide, WithStrike, WithTouch>(m, terms, i, lanes, touchLanes);
    const __m512 q = load(m.displacement + i, lanes);
    const __m512 c = load(m.invComplement + i, lanes);
    const __m512 g = _mm512_fmsub_ps(load(m.stiffness + i, lanes), q, force);
    const __m512 p = load(m.velocity + i, lanes);
    const __m512 t = _mm512_mul_ps(_mm512_set1_ps(terms.halfStep), g);
    const __m512 v0 = _mm512_sub_ps(p, _mm512_fmadd_ps(c, _mm512_sub_ps(p, t), t));
    _mm512_mask_storeu_ps(m.displacement + i, lanes, _mm512_fmadd_ps(_mm512_set1_ps(terms.step), v0, q));
    _mm512_mask_storeu_ps(m.velocity + i, lanes, _mm512_fmsub_ps(v0, _mm512_set1_ps(2.0f), p));
    acc.left = _mm512_fmadd_ps(v0, load(m.pickupL + i, lanes), acc.left);
    acc.right = _mm512_fmadd_ps(v0, load(m.pickupR + i, lanes), acc.right);
}

template <bool WithSide, bool WithStrike>
KESTRIVAUNE_AVX512_INLINE void advanceGroup(const BlockArrays& m, const PredictTerms& terms, int i, int count,
                                            int touchCount, CorrectAccumulators& acc) {
    const __mmask16 lanes = firstLanes(count - i);
    if (i < touchCount) {
        advanceSixteen<WithSide, WithStrike, true>(m, terms, i, lanes, firstLanes(touchCount - i), acc);
    } else {
        advanceSixteen<WithSide, WithStrike, false>(m, terms, i, lanes, 0, acc);
    }
}

template <bool WithSide, bool WithStrike>
KESTRIVAUNE_AVX512 CorrectSums advanceVariant(const ModeBlockView& block, const PredictTerms& given, bool driftStep) {
    // Copies that the pass's stores cannot alias, so that they stay in
    // registers instead of being read again on every turn.
    const PredictTerms terms = given;
    const BlockArrays m(block);
    const __m512 zero = _mm512_setzero_ps();
    CorrectAccumulators first{zero, zero, zero, zero};
    CorrectAccumulators second{zero, zero, zero, zero};
    const int count = block.count;
    const int touchCount = block.touchCount;
    int i = 0;
    // The corrector's order of the output sums (see correctVariant).
    if (!driftStep) {
        for (; i + 32 <= count; i += 32) {
            advanceGroup<WithSide, WithStrike>(m, terms, i, count, touchCount, first);
            advanceGroup<WithSide, WithStrike>(m, terms, i + 16, count, touchCount, second);
        }
    }
    for (; i < count; i += 16) advanceGroup<WithSide, WithStrike>(m, terms, i, count, touchCount, first);
    CorrectSums out;
    out.outL = reduce16(_mm512_add_ps(first.left, second.left));
    out.outR = reduce16(_mm512_add_ps(first.right, second.right));
    return out;
}

KESTRIVAUNE_AVX512 CorrectSums advanceAvx512(const ModeBlockView& block, const PredictTerms& terms,
                                             bool driftStep) {
    if (terms.withSide) {
        return terms.withStrike ? advanceVariant<true, true>(block, terms, driftStep)
                                : advanceVariant<true, false>(block, terms, driftStep);
    }
    return terms.withStrike ? advanceVariant<false, true>(block, terms, driftStep)
                            : advanceVariant<false, false>(block, terms, driftStep);
}

// The grouped cascade of the AVX2/FMA step with one 16-lane vector per group
// of four sections (four lanes each): the same multiply-adds on the same
// values, so the same to the bit, with a quarter of the loads and stores.
// The group's offsets still run section after section, but they wait only on
// the states; the chain from input to output waits on one multiply-add per
// group, whose input, gain and offset sit in all four sections of a vector.
// As in shuffleLanes, the zero-masked forms (every lane selected) keep GCC
// from warning of the undefined source vector of the plain forms; they merge
// into no register, where a merging shuffle or multiply-add would also wait
// on the one it merges into.
// Each section of v moved up by one, section 0 kept.
KESTRIVAUNE_AVX512_INLINE __m512 sectionsUp(__m512 v) {
    return _mm512_maskz_shuffle_f32x4(0xffff, v, v, _MM_SHUFFLE(2, 1, 0, 0));
}

KESTRIVAUNE_AVX512_INLINE __m512 lastSection(__m512 v) {
    return _mm512_maskz_shuffle_f32x4(0xffff, v, v, _MM_SHUFFLE(3, 3, 3, 3));
}

KESTRIVAUNE_AVX512 void dispersionAvx512(const float* a0, const float* a1, const float* groupGain, float* s1,
                                         float* s2, int sections, float x[4]) {
    __m512 in = _mm512_maskz_broadcast_f32x4(0xffff, _mm_loadu_ps(x));
    for (int j = 0; j < sections; j += 4) {
        const int o = j * 4;
        const __m512 state1 = _mm512_loadu_ps(s1 + o);
        const __m512 gainA0 = _mm512_loadu_ps(a0 + o);
        const __m512 gain = _mm512_loadu_ps(groupGain + o);
        // b_k = a0_k b_(k-1) + s1_k, b_0 = s1_0: each turn settles one more
        // section, and those settled before come out the same again. With
        // a0 zero in section 0, that section takes 0 b_0 + s1_0, which is
        // s1_0 exactly, signed zeros included.
        const __m512 prefixGain = _mm512_maskz_mov_ps(0xfff0, gainA0);
        __m512 offset = state1;
        for (int k = 1; k < 4; ++k) offset = _mm512_fmadd_ps(prefixGain, sectionsUp(offset), state1);
        const __m512 y = _mm512_fmadd_ps(gain, in, offset);
        // Each section's input: the group's (the same in every section of
        // in) for the first, the output before it for the others.
        const __m512 section =
            _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(0xffff, _mm512_castps_si512(y), _mm512_castps_si512(in), 12));
        _mm512_storeu_ps(s1 + o, _mm512_fmadd_ps(_mm512_loadu_ps(a1 + o), _mm512_sub_ps(section, y),
                                                 _mm512_loadu_ps(s2 + o)));
        _mm512_storeu_ps(s2 + o, _mm512_fnmadd_ps(gainA0, y, section));
        // The last section's gain comes broadcast from memory, on the load
        // unit rather than as one more shuffle.
        const __m512 lastGain = _mm512_maskz_broadcast_f32x4(0xffff, _mm_loadu_ps(groupGain + o + 12));
        in = _mm512_fmadd_ps(lastGain, in, lastSection(offset));
    }
    // Every section of in holds the four lanes. A plain store of the first,
    // where a masked store would keep the caller's loads of the lanes from
    // taking them straight from the store, on the tank's chain to its output
    // (the zero-masked extract, every lane selected, as in sectionsUp).
    _mm_storeu_ps(x, _mm512_maskz_extractf32x4_ps(0x0f, in, 0));
}

bool cpuRunsAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
}

const ModalBankKernel kAvx512Kernel = {predictAvx512, correctAvx512, advanceAvx512, "avx512"};

} // namespace

const ModalBankKernel* avx512ModalBankKernel() {
    static const bool supported = cpuRunsAvx512();
    return supported ? &kAvx512Kernel : nullptr;
}

DispersionStep avx512DispersionStep() { return avx512ModalBankKernel() != nullptr ? dispersionAvx512 : nullptr; }

} // namespace tarvinole::dsp
