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

struct QuadSums {
    Quad a[2] = {};
    Quad b[2] = {};
    Quad c[2] = {};
    Quad d[2] = {};
};

template <bool WithSide, bool WithStrike, bool WithTouch>
void predictRange(const ModeBlockView& block, const PredictTerms& terms, int begin, int end, QuadSums& sums) {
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
            Quad force = mid * load(block.gainMid + i);
            if (WithSide) force += side * load(block.gainSide + i);
            if (WithStrike) force += strike * load(block.strikeShape + i);
            if (WithTouch) force += friction * load(block.touchWeights + i);
            const Quad q = load(block.displacement + i);
            const Quad w = load(block.couplingWeight + i);
            const Quad c = load(block.invComplement + i);
            const Quad kq = load(block.kappa + i) * q;
            const Quad g = load(block.stiffness + i) * q - force + couplingA * kq + couplingB * w;
            // v0 = (p - h g)(1 - c), rounded once against p: a mode whose
            // c is a few float steps of 1 would otherwise be rounded the same
            // way on every sample and drift in level.
            const Quad p = load(block.velocity + i);
            const Quad t = halfStep * g;
            const Quad v0 = p - (t + c * (p - t));
            store(block.predictedVelocity + i, v0);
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

template <bool DriftStep>
CorrectSums correctVariant(const ModeBlockView& block, const CorrectTerms& terms) {
    const Quad couplingE = splat(terms.couplingE);
    const Quad couplingF = splat(terms.couplingF);
    const Quad step = splat(terms.step);
    QuadSums sums;
    for (int base = 0; base < block.count; base += 8) {
        for (int half = 0; half < 2; ++half) {
            const int i = base + 4 * half;
            const Quad q = load(block.displacement + i);
            const Quad w = load(block.couplingWeight + i);
            const Quad kappa = load(block.kappa + i);
            const Quad response = couplingE * (kappa * q) + couplingF * w;
            const Quad vm = load(block.predictedVelocity + i) - (response - response * load(block.invComplement + i));
            const Quad qNew = q + step * vm;
            store(block.displacement + i, qNew);
            store(block.velocity + i, (vm + vm) - load(block.velocity + i));
            sums.a[half] += vm * load(block.pickupL + i);
            sums.b[half] += vm * load(block.pickupR + i);
            if (DriftStep) {
                sums.c[half] += kappa * qNew * qNew;
                sums.d[half] += w * qNew;
            }
        }
    }
    CorrectSums out;
    out.outL = reduce(sums.a[0], sums.a[1]);
    out.outR = reduce(sums.b[0], sums.b[1]);
    if (DriftStep) {
        out.drift = reduce(sums.c[0], sums.c[1]);
        out.weight = reduce(sums.d[0], sums.d[1]);
    }
    return out;
}

CorrectSums correctPortable(const ModeBlockView& block, const CorrectTerms& terms) {
    return terms.driftStep ? correctVariant<true>(block, terms) : correctVariant<false>(block, terms);
}

// Transposed direct form II, the four lanes side by side in one vector.
void dispersionPortable(const float* a0, const float* a1, float* s1, float* s2, int sections, float x[4]) {
    Quad in = load(x);
    for (int j = 0; j < sections; ++j) {
        const int o = j * 4;
        const Quad c0 = load(a0 + o);
        const Quad c1 = load(a1 + o);
        const Quad y = c0 * in + load(s1 + o);
        store(s1 + o, c1 * (in - y) + load(s2 + o));
        store(s2 + o, in - c0 * y);
        in = y;
    }
    store(x, in);
}

const ModalBankKernel kPortableKernel = {predictPortable, correctPortable, "portable"};

} // namespace

const ModalBankKernel& portableModalBankKernel() { return kPortableKernel; }

const ModalBankKernel& selectModalBankKernel() {
    if (const ModalBankKernel* widest = avx512ModalBankKernel(); widest != nullptr) return *widest;
    const ModalBankKernel* vector = vectorModalBankKernel();
    return vector != nullptr ? *vector : kPortableKernel;
}

DispersionStep portableDispersionStep() { return dispersionPortable; }

DispersionStep selectDispersionStep() {
    const DispersionStep vector = vectorDispersionStep();
    return vector != nullptr ? vector : dispersionPortable;
}

} // namespace tarvinole::dsp
