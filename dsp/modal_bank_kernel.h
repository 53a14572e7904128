#pragma once

namespace tarvinole::dsp {

// The per-mode float arrays that the bank passes read and write. As members
// of one object they lie at fixed distances from each other, so that a pass
// reaches every array of a block from one address register plus constant
// offsets, instead of a register (or a stack slot) for each.
//
// Each array is one cache line longer than the modes, so that no two start
// at the same offset within a 4 KB page: the passes load a dozen arrays at
// one index while storing to three, and a load that shares its low twelve
// address bits with a pending store waits for it. Spaced 4 KB apart, the
// arrays cost the tank a third of its time.
struct ModeBank {
    static constexpr int kModes = 1024;
    static constexpr int kTouchModes = 48;
    static constexpr int kModeArrayLength = kModes + 16;

    // The omega^2 the step uses: omegaSq, except under freeze, where it is
    // nudged by a few parts in 100,000 so that each lossless mode keeps its
    // amplitude.
    alignas(64) float stepOmegaSq[kModeArrayLength] = {};
    alignas(64) float kappa[kModeArrayLength] = {};
    alignas(64) float couplingWeight[kModeArrayLength] = {};
    // 1 - invDenominator. The denominators lie within about 1e-7 of 1 for
    // the low modes at high rates, closer than a float resolves; the step
    // multiplies by this complement instead, which keeps their damping (and
    // the losslessness of freeze) exact to float precision.
    alignas(64) float invComplement[kModeArrayLength] = {};
    alignas(64) float gainMid[kModeArrayLength] = {};
    alignas(64) float gainSide[kModeArrayLength] = {};
    alignas(64) float strikeShape[kModeArrayLength] = {};
    alignas(64) float pickupL[kModeArrayLength] = {};
    alignas(64) float pickupR[kModeArrayLength] = {};
    // h (1 - c) times gainMid, gainSide and strikeShape: what a unit of each
    // drive adds to the predicted velocity.
    alignas(64) float driveMid[kModeArrayLength] = {};
    alignas(64) float driveSide[kModeArrayLength] = {};
    alignas(64) float driveStrike[kModeArrayLength] = {};
    // h (1 - c) stepOmegaSq, rounded once from double, for the carried
    // prediction.
    alignas(64) float carriedStiffness[kModeArrayLength] = {};
    alignas(64) float displacement[kModeArrayLength] = {};
    alignas(64) float velocity[kModeArrayLength] = {};
    // The predicted velocity, or, when the prediction was carried from the
    // previous sample's corrector, its part without this sample's drives.
    alignas(64) float predictedVelocity[kModeArrayLength] = {};
    // The friction's weights of the first modes.
    alignas(64) float touchWeights[kTouchModes] = {};
};

// One block of consecutive modes of a bank as a pass sees it.
struct ModeBlockView {
    ModeBank* bank;
    int first; // the block's first mode
    int count; // a multiple of 32
    // The block's first modes that feel the friction, 0 or a multiple of 8,
    // at most count; their weights are the bank's touchWeights from its
    // start, so only a block that starts at mode 0 has them.
    int touchCount;
    bool weighted; // false when every coupling weight is zero
};

// The block's arrays, each from its first mode (the touch weights from the
// bank's first), as pointers that the passes' stores cannot alias, so that
// no load is repeated after a store.
struct BlockArrays {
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
    const float* __restrict driveMid;
    const float* __restrict driveSide;
    const float* __restrict driveStrike;
    const float* __restrict carriedStiffness;
    float* __restrict displacement;
    float* __restrict velocity;
    float* __restrict predictedVelocity;

    explicit BlockArrays(const ModeBlockView& b)
        : stiffness(b.bank->stepOmegaSq + b.first), kappa(b.bank->kappa + b.first),
          couplingWeight(b.bank->couplingWeight + b.first), invComplement(b.bank->invComplement + b.first),
          gainMid(b.bank->gainMid + b.first), gainSide(b.bank->gainSide + b.first),
          strikeShape(b.bank->strikeShape + b.first), touchWeights(b.bank->touchWeights),
          pickupL(b.bank->pickupL + b.first), pickupR(b.bank->pickupR + b.first),
          driveMid(b.bank->driveMid + b.first), driveSide(b.bank->driveSide + b.first),
          driveStrike(b.bank->driveStrike + b.first), carriedStiffness(b.bank->carriedStiffness + b.first),
          displacement(b.bank->displacement + b.first), velocity(b.bank->velocity + b.first),
          predictedVelocity(b.bank->predictedVelocity + b.first) {}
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
