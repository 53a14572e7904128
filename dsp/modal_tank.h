#pragma once

#include <cstdint>

#include "dsp/modal_bank_kernel.h"
#include "dsp/spring_dispersion.h"
#include "dsp/tank_calibration.h"

namespace tarvinole::dsp {

// The engine's 1,024-mode reverberator: four filaments x 256 harmonics of a
// spring, or the (m, n) modes of a plate, with a nonlinear energy-conserving
// shimmer coupling between the four 256-mode blocks.
//
// Threads: the tank belongs to the thread that runs the engine. prepare and
// buildModes may also run on the thread that prepares the engine, never while
// a sample is processed. The event functions (crash, strike, dragTouch,
// dampTouch) are called on the audio thread at block start with the values the
// instance took from its mailboxes; nothing here is shared with the UI thread.
struct ModeRecord {
    int32_t m;
    int32_t n;
    double omega;
    double kappa;
};

// Everything about one layout (spring or plate) that depends only on the
// sample rate, computed when the rate is prepared, so that a switch of layout,
// a crash, a strike or a move of the pickups on the audio thread only copies
// and multiplies.
struct TankLayout {
    static constexpr int kModes = 1024;
    static constexpr int kTouchModes = 48;
    static constexpr int kDisplayModes = 48;
    static constexpr int kDisplayPoints = 16;

    int32_t modeM[kModes] = {};
    int32_t modeN[kModes] = {};
    // The largest m and n, which bound the sine tables of a position.
    int32_t largestM = 1;
    int32_t largestN = 1;
    double modeHz[kModes] = {};
    double modeLaw[kModes] = {};
    double modeLawPower[kModes] = {};
    double modeTiltLog[kModes] = {};
    // The pickup roll-off and the fixed drive-point gains.
    double roll[kModes] = {};
    float omega[kModes] = {};
    float omegaSq[kModes] = {};
    float kappa[kModes] = {};
    float gainMid[kModes] = {};
    float gainSide[kModes] = {};
    float frozenComplement[kModes] = {};
    float frozenStiffness[kModes] = {};
    float crashShape[kModes] = {};
    double strikeRollOff[kModes] = {};
    double touchRollOff[kTouchModes] = {};
    int32_t displayModeIndex[kDisplayModes] = {};
    float displayShapeX[kDisplayModes][kDisplayPoints] = {};
    float displayShapeY[kDisplayModes][kDisplayPoints] = {};
};

// The L D L^T factors of the tank's 4 x 4 coupling matrix: the unit lower
// triangle and the reciprocal pivots.
struct CouplingFactors {
    double l[16] = {};
    double inverseD[4] = {};
};

// The arrays the bank passes use (displacement, velocity, the coefficients,
// shapes and drives) are those of its ModeBank.
struct alignas(64) ModalTank : ModeBank {
    static constexpr int kBlockModes = 256;
    static constexpr int kBlocks = 4;
    static constexpr int kDelayLength = 16384;
    static constexpr int kDisplayModes = 48;
    static constexpr int kDisplayPoints = 16;
    static constexpr int kSurfaceValues = 256;
    // The pairs of products of the shimmer matrices' columns that the
    // coupling matrix reads (see couplingProductPairs).
    static constexpr int kCouplingProductPairs = 23;

    double sampleRate = 48000.0;
    double samplePeriod = 1.0 / 48000.0;
    int32_t routingMode = 2;
    double decaySeconds = 2.8;
    double tailTilt = 0.0;
    uint8_t frozen = 0;
    // Unsigned so that hours of unfrozen audio wrap instead of overflowing;
    // only its residue modulo 16 matters.
    uint32_t sampleCounter = 0;
    double lastShimmer = -1.0;
    double shimmerCoupling[32] = {};
    // The entries of the lower triangles of A[.][v] A[.][v]^T, of the
    // symmetrised A[.][v] B[.][v]^T and of B[.][v] B[.][v]^T that the coupling
    // system reads, two triangle entries side by side (zero where one entry
    // reads none), packed in the order it reads them, rebuilt with the
    // matrices so that the system costs a few multiply-adds per sample.
    alignas(16) double couplingProductPairs[2 * kCouplingProductPairs] = {};
    // Per block, the sums of w times driveMid, driveSide and driveStrike,
    // rebuilt with them.
    double driveWeightMid[4] = {};
    double driveWeightSide[4] = {};
    double driveWeightStrike[4] = {};
    // The next sample's predictor sums, left by a corrector that predicted it
    // when predictionCarried is set. A change of the modes' coefficients,
    // shapes or states between samples clears it.
    CorrectSums carriedSums[4] = {};
    uint8_t predictionCarried = 0;
    // The explicit coupling h sum_r A[r][v] z_r and h sum_r B[r][v] z_r that
    // the carried prediction leaves out: its sums and its corrector's
    // response take it in.
    double carriedCouplingA[4] = {};
    double carriedCouplingB[4] = {};
    // The factors of the coupling matrix of the sample being predicted
    // (carriedSolvable is clear when a pivot vanished).
    CouplingFactors carriedFactors;
    uint8_t carriedSolvable = 0;

    double couplingState[4] = {};
    double blockWeightSum[4] = {};
    double positions[4] = {0.68, 0.34, 0.32, 0.71};

    uint8_t dampTouchDown = 0;
    double dampTouchX = 0.5;
    double dampTouchY = 0.5;
    double dampTouchDepth = 35.0;

    double strikePhase = 1.0;
    double strikeIncrement = 0.0;
    double strikeAmplitude = 0.0;

    uint8_t touching = 0;
    double touchX = 0.5;
    double touchY = 0.5;
    double touchTargetX = 0.5;
    double touchTargetY = 0.5;
    double frictionEnvelope = 0.0;

    const ModalBankKernel* kernel = &selectModalBankKernel();

    TankCalibration plateCalibration;
    TankCalibration springCalibration;

    int32_t modeM[kModes] = {};
    int32_t modeN[kModes] = {};
    alignas(32) double modeHz[kModes] = {};
    alignas(32) double modeLaw[kModes] = {};
    alignas(32) double modeLawPower[kModes] = {};
    alignas(32) double modeTiltLog[kModes] = {};

    alignas(64) float omega[kModeArrayLength] = {};
    alignas(64) float omegaSq[kModeArrayLength] = {};
    alignas(64) float decayRate[kModeArrayLength] = {};
    alignas(64) float extraDamping[kModeArrayLength] = {};
    alignas(64) float invDenominator[kModeArrayLength] = {};
    // The lossless pairs of complement and stiffness, searched once per
    // layout so that switching freeze costs no more than a copy.
    alignas(64) float frozenComplement[kModeArrayLength] = {};
    alignas(64) float frozenStiffness[kModeArrayLength] = {};
    SpringDispersion dispersion;

    alignas(32) float delayL[kDelayLength] = {};
    alignas(32) float delayR[kDelayLength] = {};
    int32_t delayWrite = 0;
    int32_t tapLength[4] = {};

    int32_t displayModeIndex[kDisplayModes] = {};
    float displayShapeX[kDisplayModes][kDisplayPoints] = {};
    float displayShapeY[kDisplayModes][kDisplayPoints] = {};
    // The last plate picture and the display modes' amplitudes it was drawn
    // from: a tank that stands still (routing mode 0) is not drawn again.
    // buildModes, which sets the display shapes, clears plateSurfaceDrawn.
    float plateSurface[kSurfaceValues] = {};
    float plateSurfaceAmplitudes[kDisplayModes] = {};
    uint8_t plateSurfaceDrawn = 0;

    // Both layouts at the prepared rate: spring, then plate.
    TankLayout layouts[2];

    // Scratch of the mode-shape builds (pickups, strike, damping touch), kept
    // here rather than on the audio thread's stack.
    double shapeScratch[2][kModes] = {};
    double sineScratch[2][kModes + 1] = {};

    explicit ModalTank(double rate = 48000.0);

    void prepare(double rate);
    void reset();
    void buildModes(int mode, double decay);
    void setDecay(double decay, double tilt);
    void updateModeCoefficients();
    void setPositions(double x1, double y1, double x2, double y2);
    void updateModeGains();

    // One sample: mid and side excitation, the smoothed shimmer amount (0..120).
    void process(double mid, double side, double shimmer, double& outL, double& outR);

    // 256 display values: a 16 x 16 plate height field or 256 points along
    // the spring, clamped to +-1.5. Not const: a plate picture is kept for
    // the next call while the tank stands still.
    void snapshotSurface(float* out);

    // Energy 0.5 (omega^2 q^2 + p^2) of one 256-mode block (0..3).
    double blockEnergy(int block) const;

    // Gestures, with the values taken from the instance's mailboxes. Every
    // value is sanitised here, so that nothing non-finite reaches the modes:
    // a non-finite crash strength counts as the weakest crash, a non-finite
    // strike strength as the mailbox default, a non-finite point as the
    // centre of the pad.
    void crash(double strength);
    void strike(double x, double y, double strength);
    void dragTouch(bool held, double x, double y);
    void dampTouch(bool held, double x, double y);

    bool springLayout() const { return routingMode == 1; }
    const TankCalibration& activeCalibration() const {
        return springLayout() ? springCalibration : plateCalibration;
    }

    const TankLayout& activeLayout() const { return layouts[springLayout() ? 0 : 1]; }

    // The shimmer coupling's per-sample algebra at the last shimmer amount
    // process saw, over only the nonzero entries of A and B: the coupling
    // matrix's lower triangle from the blocks' predictor sums p and q, the
    // right-hand side from their r and s, and the column sums
    // sum_r A[r][v] x[r] and sum_r B[r][v] x[r].
    void couplingMatrix(const double p[4], const double q[4], double m[16]) const;
    void couplingRhs(const double r[4], const double s[4], double rhs[4]) const;
    double couplingColumnA(int block, const double x[4]) const;
    double couplingColumnB(int block, const double x[4]) const;

private:
    void layoutModes(bool spring, ModeRecord* records) const;
    void prepareLayout(bool spring, TankLayout& layout) const;
    void modeShapes(double x, double y, double* out);
    // Only while touching or while the friction envelope is above its
    // threshold; friction and frictionOn come in cleared.
    void frictionStep(double& friction, bool& frictionOn);
    void updateDrive(const float* shape, float* drive, double* weightSums) const;
};

// The host tempo a mailbox may carry: finite and within 20..360 bpm.
bool isAcceptedTankTempo(double bpm);

} // namespace tarvinole::dsp
