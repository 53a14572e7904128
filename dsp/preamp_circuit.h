#pragma once

#include "dsp/console_tube_stage.h"
#include "dsp/diode_clip_stage.h"
#include "dsp/first_order_section.h"
#include "dsp/one_pole_low_pass.h"
#include "dsp/transformer_iron.h"
#include "dsp/vintage_tube_stage.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvinole::dsp {

// One channel of the "Preamp & Iron" front end at the oversampled rate:
// input low-pass, emphasis, one of three circuit cores, low-pass, output
// transformer, de-emphasis, high-frequency sections, coupling and DC block.
// Audio thread only; prepare, reset and type changes never overlap processing.
struct PreampCircuit {
    double sampleRate = 192000.0;
    int32_t type = 1;
    VintageTubeStage vintage;
    ConsoleTubeStage console;
    DiodeClipStage diode;
    double ferritePosition = 0.0;
    double ferriteVelocity = 0.0;
    OnePoleLowPass inputLowPass;
    OnePoleLowPass postCoreLowPass;
    IronStage iron;
    FirstOrderSection highFrequency1;
    FirstOrderSection highFrequency2;
    FirstOrderSection highFrequency3;
    FirstOrderSection coupling;
    double consoleHighPassPreviousOutput = 0.0;
    double consoleHighPassPreviousInput = 0.0;
    double consoleHighPassCoefficient = 0.0;
    double dcBlockCoefficient = 0.0;
    double dcBlockPreviousOutput = 0.0;
    double dcBlockPreviousInput = 0.0;
    FirstOrderCoefficients emphasis;
    double vintageEmphasisState = 0.0;
    FirstOrderCoefficients deEmphasis;
    double vintageDeEmphasisState = 0.0;
    double consoleEmphasisState = 0.0;
    double consoleDeEmphasisState = 0.0;

    // Cores at their operating points with placeholder rates and filters;
    // the engine prepares the circuit before first use.
    PreampCircuit();

    // rate is the base rate times the oversampling factor; clears all state.
    void prepare(double rate);

    // 0, 1 or 2 loads that type's transformer material; any other value
    // silences the core and keeps the material. No core state is touched.
    void setCircuitType(int32_t newType);

    // Re-solves both tube operating points and clears every state.
    void reset();

    // One oversampled sample: x already carries the drive gain; coreFlux is
    // the field scale of the transformer.
    double processSample(double x, double coreFlux);

    // One oversampled sample of two circuits at once, with the results of
    // a.processSample(xa, coreFlux) and b.processSample(xb, coreFlux).
    static void processSamplePair(PreampCircuit& a, PreampCircuit& b, double xa, double xb, double coreFlux,
                                  double& ya, double& yb);

    // processSample in its four parts, in order: input filters, circuit
    // core, transformer, output filters. Each part keeps its own states and
    // must see the samples in time order, but a caller may interleave the
    // parts of successive samples, so that the filters of one sample run
    // beside the core of the next.
    [[gnu::always_inline]] double inputFilters(double x) {
        // A sample that is not finite would lock the filter states at NaN for
        // good. A branch, not a select, so that the sample reaches the filter
        // without a detour through an integer register: the empty statement
        // keeps the compiler from turning the branch back into a select.
        if (__builtin_expect(!std::isfinite(x), 0)) {
            x = 0.0;
            asm("" : "+x"(x));
        }
        const double u = inputLowPass.process(x);
        if (type == 0) return emphasis.process(u, vintageEmphasisState);
        if (type == 1) return emphasis.process(u, consoleEmphasisState);
        return u;
    }
    [[gnu::always_inline]] double core(double u) {
        if (type == 0) return vintage.process(u);
        if (type == 1) return consoleShaping(console.process(u));
        if (type == 2) return diode.process(u);
        return 0.0;
    }
    [[gnu::always_inline]] double transformer(double c, double coreFlux) {
        return iron.process(postCoreLowPass.process(c), std::isfinite(coreFlux) ? coreFlux : 0.0);
    }
    [[gnu::always_inline]] double outputFilters(double r) {
        if (type == 0) r = deEmphasis.process(r, vintageDeEmphasisState);
        if (type == 1) r = deEmphasis.process(r, consoleDeEmphasisState);
        if (sampleRate >= kHighFrequencyRate) {
            r = highFrequency2.process(highFrequency1.process(r));
            if (type == 1) r = highFrequency3.process(r);
        }
        if (type == 0 || type == 1) r = coupling.process(r);
        const double y = (r + dcBlockPreviousOutput - dcBlockPreviousInput) * dcBlockCoefficient;
        dcBlockPreviousOutput = y;
        dcBlockPreviousInput = r;
        return y;
    }

    // Two circuits whose filters PreampFilterLanes may run side by side:
    // one type, and rates on the same side of kHighFrequencyRate, so that
    // the same sections run in both.
    static bool filtersAlike(const PreampCircuit& a, const PreampCircuit& b) {
        return a.type == b.type && (a.sampleRate >= kHighFrequencyRate) == (b.sampleRate >= kHighFrequencyRate);
    }

    // The core and transformer parts of two circuits at once, through the
    // stages' pair code where both run the same core, with the results of
    // each circuit's own part.
    static void corePair(PreampCircuit& a, PreampCircuit& b, double ua, double ub, double& ca, double& cb);
    static void transformerPair(PreampCircuit& a, PreampCircuit& b, double ca, double cb, double coreFlux,
                                double& ra, double& rb);

    // Supply-voltage readout for the display.
    double operatingVoltage() const;

    // The ferrite double-well oscillator on the tank feedback (type 2 only);
    // once per base-rate sample with dt = 1 / base rate. The other types pass
    // the sample through without a call.
    double modulateFeedback(double sample, double feedback, double dt) {
        return type == 2 ? ferriteFeedback(sample, feedback, dt) : sample;
    }

    // The high-frequency sections run only at rates of at least this.
    static constexpr double kHighFrequencyRate = 88000.0;

    // The console core's output: tanh shaping and the coupling high-pass;
    // the pair runs both circuits' in the lanes of one vector, each lane the
    // same to the bit as its circuit's own.
    static void consoleShapingPair(PreampCircuit& a, PreampCircuit& b, double& ca, double& cb);

private:
    void designFilters();
    double consoleShaping(double c);
    double ferriteFeedback(double sample, double feedback, double dt);
};

// inputFilters and outputFilters of two alike circuits (filtersAlike) side
// by side, a in the low lane and b in the high one, each lane the same to
// the bit as its circuit's own call. Coefficients and states are gathered
// into vectors once for a run of samples and the states stored back after
// it, so that the samples in between pack no scalar fields into lanes.
class PreampFilterLanes {
public:
    PreampFilterLanes(const PreampCircuit& a, const PreampCircuit& b);
    void storeStates(PreampCircuit& a, PreampCircuit& b) const;

    [[gnu::always_inline]] __m128d input(__m128d x) {
        const __m128d finite =
            _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x), _mm_set1_pd(std::numeric_limits<double>::max()));
        const __m128d v = _mm_sub_pd(_mm_and_pd(x, finite), lowPassState_);
        const __m128d u = _mm_add_pd(lowPassState_, _mm_mul_pd(lowPassGain_, v));
        lowPassState_ = _mm_add_pd(lowPassState_, _mm_mul_pd(lowPassTwoGain_, v));
        if (type_ == 0 || type_ == 1) return emphasis_.process(u, emphasisState_);
        return u;
    }

    [[gnu::always_inline]] __m128d output(__m128d r) {
        if (type_ == 0 || type_ == 1) r = deEmphasis_.process(r, deEmphasisState_);
        if (highFrequency_) {
            r = highFrequency2_.process(highFrequency1_.process(r, highFrequencyState1_), highFrequencyState2_);
            if (type_ == 1) r = highFrequency3_.process(r, highFrequencyState3_);
        }
        if (type_ == 0 || type_ == 1) r = coupling_.process(r, couplingState_);
        const __m128d y = _mm_mul_pd(_mm_sub_pd(_mm_add_pd(r, dcBlockOutput_), dcBlockInput_), dcBlockCoefficient_);
        dcBlockOutput_ = y;
        dcBlockInput_ = r;
        return y;
    }

private:
    // FirstOrderCoefficients in lanes.
    struct Section {
        __m128d b0, b1, a1;
        [[gnu::always_inline]] __m128d process(__m128d x, __m128d& state) const {
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), state);
            state = _mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y));
            return y;
        }
    };

    int32_t type_;
    bool highFrequency_;
    __m128d lowPassGain_, lowPassTwoGain_, lowPassState_;
    Section emphasis_, deEmphasis_, highFrequency1_, highFrequency2_, highFrequency3_, coupling_;
    __m128d emphasisState_, deEmphasisState_;
    __m128d highFrequencyState1_, highFrequencyState2_, highFrequencyState3_, couplingState_;
    __m128d dcBlockCoefficient_, dcBlockOutput_, dcBlockInput_;
};

// One high-frequency section: gain 1 at DC, a real zero at zeroHz and a real
// pole at poleHz (both clamped to the rate).
void designPoleZero(FirstOrderSection& section, double rate, double zeroHz, double poleHz);

// Transformer material of a circuit type (0, 1 or 2).
IronMaterial ironMaterialFor(int32_t circuitType);

} // namespace tarvinole::dsp
