#pragma once

namespace tarvinole::dsp {

// One block of consecutive modes as the two bank passes see it. Every array
// starts at the block's first mode; the tank keeps them 32-byte aligned.
struct ModeBlockView {
    const float* stiffness;      // omega^2 used by the step
    const float* kappa;
    const float* couplingWeight;
    const float* invComplement;  // 1 - the implicit step's 1/denominator
    const float* gainMid;
    const float* gainSide;
    const float* strikeShape;
    const float* touchWeights;   // the first touchCount modes only
    const float* pickupL;
    const float* pickupR;
    float* displacement;
    float* velocity;
    float* predictedVelocity;
    int count;                   // a multiple of 32
    int touchCount;              // 0 or a multiple of 8, at most count
};

// Per-block values of the predictor: the drives and the explicit coupling.
struct PredictTerms {
    float mid;
    float side;
    float strike;
    float friction;
    float halfStep;
    float couplingA; // sum_r A[r][v] z_r
    float couplingB; // sum_r B[r][v] z_r
    bool withSide;
    bool withStrike;
};

struct PredictSums {
    double p = 0.0;
    double q = 0.0;
    double r = 0.0;
    double s = 0.0;
};

// Per-block values of the corrector: the implicit coupling response.
struct CorrectTerms {
    float couplingE;
    float couplingF;
    float step;
    bool driftStep;
};

struct CorrectSums {
    double outL = 0.0;
    double outR = 0.0;
    double drift = 0.0;  // sum kappa q^2 with the new q, drift steps only
    double weight = 0.0; // sum w q with the new q, drift steps only
};

// The two passes of the mode bank. Both kernels do the same single-precision
// arithmetic; they differ only in instruction set and so in rounding.
struct ModalBankKernel {
    PredictSums (*predict)(const ModeBlockView& block, const PredictTerms& terms);
    CorrectSums (*correct)(const ModeBlockView& block, const CorrectTerms& terms);
    const char* name;
};

const ModalBankKernel& portableModalBankKernel();
// The AVX2/FMA kernel, or nullptr when this CPU cannot run it.
const ModalBankKernel* vectorModalBankKernel();
// The AVX-512 kernel, or nullptr when this CPU (or its system) cannot run it.
const ModalBankKernel* avx512ModalBankKernel();
// The fastest kernel this CPU runs.
const ModalBankKernel& selectModalBankKernel();

// The four-lane all-pass cascade step of SpringDispersion, per instruction set.
using DispersionStep = void (*)(const float* a0, const float* a1, float* s1, float* s2, int sections,
                                float x[4]);
DispersionStep portableDispersionStep();
DispersionStep vectorDispersionStep(); // nullptr when this CPU cannot run it
DispersionStep selectDispersionStep();

} // namespace tarvinole::dsp
