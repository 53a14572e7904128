#pragma once

namespace tarvinole::dsp {

// One block of consecutive modes as the bank passes see it. Every array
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
    // h (1 - c) times gainMid, gainSide and strikeShape: what a unit of each
    // drive adds to the predicted velocity.
    const float* driveMid;
    const float* driveSide;
    const float* driveStrike;
    // h (1 - c) times the stiffness, rounded once from double, for the
    // carried prediction.
    const float* carriedStiffness;
    float* displacement;
    float* velocity;
    // The predicted velocity, or, when the prediction was carried from the
    // previous sample's corrector, its part without this sample's drives.
    float* predictedVelocity;
    int count;                   // a multiple of 32
    int touchCount;              // 0 or a multiple of 8, at most count
    bool weighted;               // false when every coupling weight is zero
};

// Per-block values of the predictor: the drives and the explicit coupling.
struct PredictTerms {
    float mid;
    float side;
    float strike;
    float friction;
    float halfStep;
    float step;      // the whole step, for advance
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

// Per-block values of the corrector: the coupling response. A corrector may
// also predict the next sample without its drives and without its explicit
// coupling, both of which enter that prediction linearly: the drives through
// the drive arrays, the coupling through the sums p and q and, in the next
// corrector, through its response.
struct CorrectTerms {
    float couplingE;
    float couplingF;
    float step;
    bool driftStep;
    // predictedVelocity holds a carried prediction, to which this sample's
    // drives (side already zero when it is below the threshold) are added.
    bool carried;
    float mid;
    float side;
    float strike;
    // Never on a drift step, whose coupling state moves after the pass.
    bool predictNext;
    // The strike term in the carried drives and in the next sample's sums.
    bool withStrike;
};

struct CorrectSums {
    double outL = 0.0;
    double outR = 0.0;
    double drift = 0.0;  // sum kappa q^2 with the new q, drift steps only
    double weight = 0.0; // sum w q with the new q, drift steps only
    // With predictNext, the next sample's predictor sums: p and q as in
    // PredictSums, r and s of the prediction without drives and coupling,
    // and the r of a unit of each drive (the s of a unit drive is a constant
    // of the coefficients, which the tank keeps).
    double p = 0.0;
    double q = 0.0;
    double r = 0.0;
    double s = 0.0;
    double rMid = 0.0;
    double rSide = 0.0;
    double rStrike = 0.0;
};

// The passes of the mode bank. Every kernel does the same single-precision
// arithmetic; they differ only in instruction set and so in rounding.
struct ModalBankKernel {
    PredictSums (*predict)(const ModeBlockView& block, const PredictTerms& terms);
    CorrectSums (*correct)(const ModeBlockView& block, const CorrectTerms& terms);
    // A whole step of uncoupled modes in one pass: bit for bit the predictor
    // with zero coupling followed by the corrector with zero response.
    // driftStep only picks the corrector's order of the output sums.
    CorrectSums (*advance)(const ModeBlockView& block, const PredictTerms& terms, bool driftStep);
    const char* name;
};

const ModalBankKernel& portableModalBankKernel();
// The AVX2/FMA kernel, or nullptr when this CPU cannot run it.
const ModalBankKernel* vectorModalBankKernel();
// The AVX-512 kernel, or nullptr when this CPU (or its system) cannot run it.
const ModalBankKernel* avx512ModalBankKernel();
// The fastest kernel this CPU runs.
const ModalBankKernel& selectModalBankKernel();

// The four-lane all-pass cascade step of SpringDispersion, per instruction
// set; sections is a multiple of its groups of four.
using DispersionStep = void (*)(const float* a0, const float* a1, const float* groupGain, float* s1, float* s2,
                                int sections, float x[4]);
DispersionStep portableDispersionStep();
DispersionStep vectorDispersionStep(); // nullptr when this CPU cannot run it
// The AVX-512 step, the same to the bit as the vector one; nullptr when this
// CPU cannot run it.
DispersionStep avx512DispersionStep();
DispersionStep selectDispersionStep();

} // namespace tarvinole::dsp
