#include "dsp/modal_bank_kernel.h"

#include <cstring>

namespace tarvinole::dsp {

namespace {

// Four floats, which every x86-64 CPU handles in one SSE register; the
// compiler's vector extension keeps this file free of instruction-set
// intrinsics. Two of them make the eight lanes of the vector kernel, so that
// both kernels accumulate their block sums in the same lane order.
typedef float Quad __attribute__((vector_size(16)));

inline Quad load(const float* p) {
    Quad v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void store(float* p, Quad v) { std::memcpy(p, &v, sizeof(v)); }

inline Quad splat(float x) { return Quad{x, x, x, x}; }

inline double reduce(Quad a, Quad b) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += static_cast<double>(a[k]) + static_cast<double>(b[k]);
    return sum;
}

// The force that drives four modes: the mid signal's, and the side's, the
// strike's and the touch's where they are on.
template <bool WithSide, bool WithStrike, bool WithTouch>
inline Quad drivingForceAt(const BlockArrays& m, int i, Quad mid, Quad side, Quad strike, Quad friction) {
    Quad force = mid * load(m.gainMid + i);
    if (WithSide) force += side * load(m.gainSide + i);
    if (WithStrike) force += strike * load(m.strikeShape + i);
    if (WithTouch) force += friction * load(m.touchWeights + i);
    return force;
}

struct QuadSums {
    Quad a[2] = {};
    Quad b[2] = {};
    Quad c[2] = {};
    Quad d[2] = {};
};

template <bool WithSide, bool WithStrike, bool WithTouch>
void predictRange(const ModeBlockView& block, const PredictTerms& terms, int begin, int end, QuadSums& sums) {
    const BlockArrays m(block);
    const Quad mid = splat(terms.mid);
    const Quad side = splat(terms.side);
    const Quad strike = splat(terms.strike);
    const Quad friction = splat(terms.friction);
    const Quad halfStep = splat(terms.halfStep);
    const Quad couplingA = splat(terms.couplingA);
    const Quad couplingB = splat(terms.couplingB);
    for (int base = begin; base < end; base += 8) {
        for (int half = 0; half < 2; ++half) {
            const int i = base + 4 * half;
            const Quad force = drivingForceAt<WithSide, WithStrike, WithTouch>(m, i, mid, side, strike, friction);
            const Quad q = load(m.displacement + i);
            const Quad w = load(m.couplingWeight + i);
            const Quad c = load(m.invComplement + i);
            const Quad kq = load(m.kappa + i) * q;
            const Quad g = load(m.stiffness + i) * q - force + couplingA * kq + couplingB * w;
            // v0 = (p - h g)(1 - c), rounded once against p: a mode whose
            // c is a few float steps of 1 would otherwise be rounded the same
            // way on every sample and drift in level.
            const Quad p = load(m.velocity + i);
            const Quad t = halfStep * g;
            const Quad v0 = p - (t + c * (p - t));
            store(m.predictedVelocity + i, v0);
            const Quad kqInv = kq - kq * c;
            sums.a[half] += kq * kqInv;
            sums.b[half] += w * kqInv;
            sums.c[half] += kq * v0;
            sums.d[half] += w * v0;
        }
    }
}

template <bool WithSide, bool WithStrike>
PredictSums predictVariant(const ModeBlockView& block, const PredictTerms& terms) {
    QuadSums sums;
    predictRange<WithSide, WithStrike, true>(block, terms, 0, block.touchCount, sums);
    predictRange<WithSide, WithStrike, false>(block, terms, block.touchCount, block.count, sums);
    PredictSums out;
    out.p = reduce(sums.a[0], sums.a[1]);
    out.q = reduce(sums.b[0], sums.b[1]);
    out.r = reduce(sums.c[0], sums.c[1]);
    out.s = reduce(sums.d[0], sums.d[1]);
    return out;
}

PredictSums predictPortable(const ModeBlockView& block, const PredictTerms& terms) {
    if (terms.withSide) {
        return terms.withStrike ? predictVariant<true, true>(block, terms) : predictVariant<true, false>(block, terms);
    }
    return terms.withStrike ? predictVariant<false, true>(block, terms) : predictVariant<false, false>(block, terms);
}

// What a corrector pass does besides correcting: nothing, the drift sums,
// or the prediction of the next sample without its drives.
enum class After { nothing, drift, predict };

struct CorrectQuadSums {
    Quad left[2] = {};
    Quad right[2] = {};
    Quad drift[2] = {};
    Quad weight[2] = {};
    Quad p[2] = {};
    Quad q[2] = {};
    Quad r[2] = {};
    Quad s[2] = {};
    Quad rMid[2] = {};
    Quad rSide[2] = {};
    Quad rStrike[2] = {};
};

template <bool Carried, bool WithStrike, After Then>
CorrectSums correctVariant(const ModeBlockView& block, const CorrectTerms& terms) {
    const BlockArrays m(block);
    const Quad couplingE = splat(terms.couplingE);
    const Quad couplingF = splat(terms.couplingF);
    const Quad step = splat(terms.step);
    const Quad mid = splat(terms.mid);
    const Quad side = splat(terms.side);
    const Quad strike = splat(terms.strike);
    CorrectQuadSums sums;
    for (int base = 0; base < block.count; base += 8) {
        for (int i = base; i < base + 8; i += 4) {
            // The predicting pass keeps one set of its many sums, so that
            // they stay in the SSE registers.
            const int half = Then == After::predict ? 0 : (i - base) / 4;
            const Quad q = load(m.displacement + i);
            const Quad w = load(m.couplingWeight + i);
            const Quad kappa = load(m.kappa + i);
            const Quad c = load(m.invComplement + i);
            Quad v0 = load(m.predictedVelocity + i);
            if (Carried) {
                v0 += mid * load(m.driveMid + i) + side * load(m.driveSide + i);
                if (WithStrike) v0 += strike * load(m.driveStrike + i);
            }
            const Quad response = couplingE * (kappa * q) + couplingF * w;
            const Quad vm = v0 - (response - response * c);
            const Quad qNew = q + step * vm;
            const Quad pNew = (vm + vm) - load(m.velocity + i);
            store(m.displacement + i, qNew);
            store(m.velocity + i, pNew);
            sums.left[half] += vm * load(m.pickupL + i);
            sums.right[half] += vm * load(m.pickupR + i);
            if (Then == After::drift) {
                sums.drift[half] += kappa * qNew * qNew;
                sums.weight[half] += w * qNew;
            }
            if (Then == After::predict) {
                // The predictor with neither drive nor coupling:
                // (p - h S q)(1 - c), with h S (1 - c) taken whole and
                // (1 - c) p rounded once against p (see predictRange).
                const Quad kq = kappa * qNew;
                const Quad v = (pNew - c * pNew) - load(m.carriedStiffness + i) * qNew;
                store(m.predictedVelocity + i, v);
                const Quad kqInv = kq - kq * c;
                sums.p[half] += kq * kqInv;
                sums.q[half] += w * kqInv;
                sums.r[half] += kq * v;
                sums.s[half] += w * v;
                sums.rMid[half] += kq * load(m.driveMid + i);
                sums.rSide[half] += kq * load(m.driveSide + i);
                if (WithStrike) sums.rStrike[half] += kq * load(m.driveStrike + i);
            }
        }
    }
    CorrectSums out;
    out.outL = reduce(sums.left[0], sums.left[1]);
    out.outR = reduce(sums.right[0], sums.right[1]);
    if (Then == After::drift) {
        out.drift = reduce(sums.drift[0], sums.drift[1]);
        out.weight = reduce(sums.weight[0], sums.weight[1]);
    }
    if (Then == After::predict) {
        out.p = reduce(sums.p[0], sums.p[1]);
        out.q = reduce(sums.q[0], sums.q[1]);
        out.r = reduce(sums.r[0], sums.r[1]);
        out.s = reduce(sums.s[0], sums.s[1]);
        out.rMid = reduce(sums.rMid[0], sums.rMid[1]);
        out.rSide = reduce(sums.rSide[0], sums.rSide[1]);
        if (WithStrike) out.rStrike = reduce(sums.rStrike[0], sums.rStrike[1]);
    }
    return out;
}

template <bool Carried, bool WithStrike>
CorrectSums correctThen(const ModeBlockView& block, const CorrectTerms& terms) {
    if (terms.predictNext) return correctVariant<Carried, WithStrike, After::predict>(block, terms);
    if (terms.driftStep) return correctVariant<Carried, WithStrike, After::drift>(block, terms);
    return correctVariant<Carried, WithStrike, After::nothing>(block, terms);
}

CorrectSums correctPortable(const ModeBlockView& block, const CorrectTerms& terms) {
    if (!terms.carried) {
        return terms.withStrike ? correctThen<false, true>(block, terms) : correctThen<false, false>(block, terms);
    }
    return terms.withStrike ? correctThen<true, true>(block, terms) : correctThen<true, false>(block, terms);
}

// The predictor with zero coupling and the corrector with zero response,
// fused: the coupling terms they would add are zeros.
template <bool WithSide, bool WithStrike, bool WithTouch>
void advanceRange(const ModeBlockView& block, const PredictTerms& terms, int begin, int end, QuadSums& sums) {
    const BlockArrays m(block);
    const Quad mid = splat(terms.mid);
    const Quad side = splat(terms.side);
    const Quad strike = splat(terms.strike);
    const Quad friction = splat(terms.friction);
    const Quad halfStep = splat(terms.halfStep);
    const Quad step = splat(terms.step);
    for (int base = begin; base < end; base += 8) {
        for (int half = 0; half < 2; ++half) {
            const int i = base + 4 * half;
            const Quad force = drivingForceAt<WithSide, WithStrike, WithTouch>(m, i, mid, side, strike, friction);
            const Quad q = load(m.displacement + i);
            const Quad c = load(m.invComplement + i);
            const Quad g = load(m.stiffness + i) * q - force;
            const Quad p = load(m.velocity + i);
            const Quad t = halfStep * g;
            const Quad v0 = p - (t + c * (p - t));
            store(m.displacement + i, q + step * v0);
            store(m.velocity + i, (v0 + v0) - p);
            sums.a[half] += v0 * load(m.pickupL + i);
            sums.b[half] += v0 * load(m.pickupR + i);
        }
    }
}

template <bool WithSide, bool WithStrike>
CorrectSums advanceVariant(const ModeBlockView& block, const PredictTerms& terms) {
    QuadSums sums;
    advanceRange<WithSide, WithStrike, true>(block, terms, 0, block.touchCount, sums);
    advanceRange<WithSide, WithStrike, false>(block, terms, block.touchCount, block.count, sums);
    CorrectSums out;
    out.outL = reduce(sums.a[0], sums.a[1]);
    out.outR = reduce(sums.b[0], sums.b[1]);
    return out;
}

CorrectSums advancePortable(const ModeBlockView& block, const PredictTerms& terms, bool) {
    if (terms.withSide) {
        return terms.withStrike ? advanceVariant<true, true>(block, terms) : advanceVariant<true, false>(block, terms);
    }
    return terms.withStrike ? advanceVariant<false, true>(block, terms) : advanceVariant<false, false>(block, terms);
}

// Transposed direct form II, the four lanes side by side in one vector, in
// groups of four sections: the outputs y_k = G_k x + B_k, where B_k is the
// chain B_k = a0_k B_(k-1) + s1_k of states known before the sample.
void dispersionPortable(const float* a0, const float* a1, const float* groupGain, float* s1, float* s2,
                        int sections, float x[4]) {
    Quad in = load(x);
    for (int j = 0; j < sections; j += 4) {
        const int o = j * 4;
        Quad offset[4];
        offset[0] = load(s1 + o);
        for (int k = 1; k < 4; ++k) offset[k] = load(a0 + o + 4 * k) * offset[k - 1] + load(s1 + o + 4 * k);
        Quad section = in;
        for (int k = 0; k < 4; ++k) {
            const int at = o + 4 * k;
            const Quad y = load(groupGain + at) * in + offset[k];
            store(s1 + at, load(a1 + at) * (section - y) + load(s2 + at));
            store(s2 + at, section - load(a0 + at) * y);
            section = y;
        }
        in = section;
    }
    store(x, in);
}

const ModalBankKernel kPortableKernel = {predictPortable, correctPortable, advancePortable, "portable"};

} // namespace

const ModalBankKernel& portableModalBankKernel() { return kPortableKernel; }

const ModalBankKernel& selectModalBankKernel() {
    if (const ModalBankKernel* widest = avx512ModalBankKernel(); widest != nullptr) return *widest;
    const ModalBankKernel* vector = vectorModalBankKernel();
    return vector != nullptr ? *vector : kPortableKernel;
}

DispersionStep portableDispersionStep() { return dispersionPortable; }

DispersionStep selectDispersionStep() {
    if (const DispersionStep widest = avx512DispersionStep(); widest != nullptr) return widest;
    const DispersionStep vector = vectorDispersionStep();
    return vector != nullptr ? vector : dispersionPortable;
}

} // namespace tarvinole::dsp
