#include "dsp/modal_bank_kernel.h"

namespace tarvinole::dsp {

namespace {

// Eight lanes, like the vector kernel, so that both accumulate their block
// sums in the same order up to the rounding of the multiply-adds.
constexpr int kLanes = 8;

struct LaneSums {
    float a[kLanes] = {};
    float b[kLanes] = {};
    float c[kLanes] = {};
    float d[kLanes] = {};
};

double reduce(const float (&lanes)[kLanes]) {
    double sum = 0.0;
    for (float v : lanes) sum += v;
    return sum;
}

void predictRange(const ModeBlockView& block, const PredictTerms& terms, int begin, int end, bool withTouch,
                  LaneSums& sums) {
    for (int base = begin; base < end; base += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const int i = base + lane;
            float force = terms.mid * block.gainMid[i];
            if (terms.withSide) force += terms.side * block.gainSide[i];
            if (terms.withStrike) force += terms.strike * block.strikeShape[i];
            if (withTouch) force += terms.friction * block.touchWeights[i];
            const float q = block.displacement[i];
            const float w = block.couplingWeight[i];
            const float inv = block.invDenominator[i];
            const float kq = block.kappa[i] * q;
            const float g = block.stiffness[i] * q - force + terms.couplingA * kq + terms.couplingB * w;
            // v0 = (p - h g)(1 - c), rounded once against p: a mode whose
            // c is a few float steps of 1 would otherwise be rounded the same
            // way on every sample and drift in level.
            const float p = block.velocity[i];
            const float t = terms.halfStep * g;
            const float v0 = p - (t + block.invComplement[i] * (p - t));
            block.predictedVelocity[i] = v0;
            const float kqInv = kq * inv;
            sums.a[lane] += kq * kqInv;
            sums.b[lane] += w * kqInv;
            sums.c[lane] += kq * v0;
            sums.d[lane] += w * v0;
        }
    }
}

PredictSums predictPortable(const ModeBlockView& block, const PredictTerms& terms) {
    LaneSums sums;
    predictRange(block, terms, 0, block.touchCount, true, sums);
    predictRange(block, terms, block.touchCount, block.count, false, sums);
    PredictSums out;
    out.p = reduce(sums.a);
    out.q = reduce(sums.b);
    out.r = reduce(sums.c);
    out.s = reduce(sums.d);
    return out;
}

CorrectSums correctPortable(const ModeBlockView& block, const CorrectTerms& terms) {
    LaneSums sums;
    for (int base = 0; base < block.count; base += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const int i = base + lane;
            const float q = block.displacement[i];
            const float w = block.couplingWeight[i];
            const float kq = block.kappa[i] * q;
            const float vm =
                block.predictedVelocity[i] - (terms.couplingE * kq + terms.couplingF * w) * block.invDenominator[i];
            const float qNew = q + terms.step * vm;
            block.displacement[i] = qNew;
            block.velocity[i] = 2.0f * vm - block.velocity[i];
            sums.a[lane] += vm * block.pickupL[i];
            sums.b[lane] += vm * block.pickupR[i];
            if (terms.driftStep) {
                sums.c[lane] += block.kappa[i] * qNew * qNew;
                sums.d[lane] += w * qNew;
            }
        }
    }
    CorrectSums out;
    out.outL = reduce(sums.a);
    out.outR = reduce(sums.b);
    out.drift = reduce(sums.c);
    out.weight = reduce(sums.d);
    return out;
}

// Transposed direct form II, four lanes side by side.
void dispersionPortable(const float* a0, const float* a1, float* s1, float* s2, int sections, float x[4]) {
    for (int j = 0; j < sections; ++j) {
        const int o = j * 4;
        for (int k = 0; k < 4; ++k) {
            const float in = x[k];
            const float y = a0[o + k] * in + s1[o + k];
            s1[o + k] = a1[o + k] * in - a1[o + k] * y + s2[o + k];
            s2[o + k] = in - a0[o + k] * y;
            x[k] = y;
        }
    }
}

const ModalBankKernel kPortableKernel = {predictPortable, correctPortable, "portable"};

} // namespace

const ModalBankKernel& portableModalBankKernel() { return kPortableKernel; }

const ModalBankKernel& selectModalBankKernel() {
    const ModalBankKernel* vector = vectorModalBankKernel();
    return vector != nullptr ? *vector : kPortableKernel;
}

DispersionStep portableDispersionStep() { return dispersionPortable; }

DispersionStep selectDispersionStep() {
    const DispersionStep vector = vectorDispersionStep();
    return vector != nullptr ? vector : dispersionPortable;
}

} // namespace tarvinole::dsp
