/*
 * Renders one wet sample, through the tank or through the pure circuit. The tank path mixes
 * feedback from the previous sample into the pre-delayed input, drives the tank with a
 * circuit-shaped mid and a clipped side, then applies tone, low cut, width and the output clip.
 * The pure path sends left and right through the circuit kernels, then low cut and width. Both
 * paths share the kernel context, the low-cut and width filters and the stored last wet sample, so
 * one call must finish before the next begins.
 */
#include "dsp/engine.h"

#include "dsp/fast_math.h"

#include <cmath>

namespace tarvinole::dsp {

namespace {

// Share of the feedback signal injected into the tank input, per layout.
constexpr double kSpringFeedbackInjection = 0.06124999999999999;
constexpr double kPlateFeedbackInjection = 0.14848484848484847;
constexpr double kFeedbackThreshold = 1e-7;
constexpr double kGateClosed = 1e-6;
constexpr double kSideThreshold = 1e-9;
constexpr double kSideDriveShare = 0.85;
constexpr double kSideOutputShare = 0.92;
constexpr double kLowCutBypassHz = 20.2;
constexpr double kWidthTolerance = 1e-4;
// Widening acts on the side content above this, so the bass stays centred.
constexpr double kWidthSideHz = 135.0;

} // namespace

// During a crossfade both delays are read and blended with weights that add up to 1: at weight
// 0.25 the result is 0.75 of A plus 0.25 of B. Call it once per sample, since it also advances the
// fade.
[[gnu::always_inline]] inline void Engine::readPreDelayPair(double inL, double inR, double& outL, double& outR) {
    if (!preDelay_.settled()) {
        double aL, aR, bL, bR;
        readPreDelay(preDelay_.delayA, inL, inR, aL, aR);
        readPreDelay(preDelay_.delayB, inL, inR, bL, bR);
        const double w = preDelay_.weightB();
        outL = (1.0 - w) * aL + w * bL;
        outR = (1.0 - w) * aR + w * bR;
        // retargetPreDelay does nothing while a fade runs, so the length is looked up again here
        // to pick up a change made meanwhile.
        if (preDelay_.advance())
            preDelay_.continueTo(preDelaySamples());
        return;
    }
    readPreDelay(preDelay_.delayA, inL, inR, outL, outR);
}

// Inlined, so that the tank's output and the tone's reach the low cut in
// registers.
[[gnu::always_inline]] inline void Engine::runToneFilter(double cutoffHz, double resonance, double morph, double& left,
                                                          double& right) {
    if (oversamplingFactor_ == 4 && brightToneOn_) {
        // A bright resonant tone runs at twice the rate so that its peak
        // near the top of the band does not fold back.
        if (brightToneLeft_.setCutoffResonance(cutoffHz, resonance))
            brightToneRight_.copyCoefficientsFrom(brightToneLeft_);
        // Each input sample becomes two, which must pass the filter in time order, first before
        // second.
        const SamplePair upL = brightChainLeft_.up(left);
        const SamplePair upR = brightChainRight_.up(right);
        // The lanes work on the filters' states until storeStates writes them back; without that
        // the next sample would resume from old states. Left sits in the low lane, right in the
        // high one.
        ZdfSvfLanes tone(brightToneLeft_, brightToneRight_, morph);
        const __m128d a = tone.process(_mm_set_pd(upR.first, upL.first));
        const __m128d b = tone.process(_mm_set_pd(upR.second, upL.second));
        tone.storeStates(brightToneLeft_, brightToneRight_);
        left = brightChainLeft_.down(_mm_cvtsd_f64(a), _mm_cvtsd_f64(b));
        right = brightChainRight_.down(_mm_cvtsd_f64(_mm_unpackhi_pd(a, a)), _mm_cvtsd_f64(_mm_unpackhi_pd(b, b)));
        return;
    }
    if (wetToneLeft_.setCutoffResonance(cutoffHz, resonance))
        wetToneRight_.copyCoefficientsFrom(wetToneLeft_);
    const __m128d toned = ZdfSvf::processPair(wetToneLeft_, wetToneRight_, _mm_set_pd(right, left), morph);
    left = _mm_cvtsd_f64(toned);
    right = _mm_cvtsd_f64(_mm_unpackhi_pd(toned, toned));
}

// Inlined, so that the default width costs its one test and no call.
[[gnu::always_inline]] inline void Engine::applyWidth(double width, double& left, double& right) {
    if (std::fabs(width - 1.0) <= kWidthTolerance)
        return;
    // With left 1 and right 0, mid and side are both 0.5; width 0.5 halves the side and gives 0.75
    // and 0.25, while width 0 gives mono. Above 1, only the high-passed side is added, so width
    // 1.5 adds half of it.
    const double mid = 0.5 * (left + right);
    double side = 0.5 * (left - right);
    if (width > 1.0)
        side += (width - 1.0) * widthSideFilter_.process(side, kWidthSideHz);
    else
        side *= width;
    left = mid + side;
    right = mid - side;
}

void Engine::processWetTank(double inL, double inR, const ModulatedParams& p, bool zeroLatency, double& wetL,
                            double& wetR) {
    // Feedback stays zero below the threshold, and the circuits' feedback modulation is then not
    // advanced.
    double fbL = 0.0, fbR = 0.0;
    if (p.feedback > kFeedbackThreshold) {
        const double modulatedL = circuitA_.modulateFeedback(lastWetLeft_, p.feedback, inverseSampleRate_);
        const double modulatedR = circuitB_.modulateFeedback(lastWetRight_, p.feedback, inverseSampleRate_);
        // The tanh limits the returned signal, so a loud wet sample cannot feed back in full
        // proportion.
        const __m128d fb = fastTanhPair(_mm_mul_pd(_mm_set1_pd(p.feedback), _mm_set_pd(modulatedR, modulatedL)));
        fbL = _mm_cvtsd_f64(fb);
        fbR = _mm_cvtsd_f64(_mm_unpackhi_pd(fb, fb));
    }

    // With Infinite Freeze the gate closes and new input stops reaching the tank.
    const double gL = inL * p.gate;
    const double gR = inR * p.gate;
    // The order matters: write the slot, count it, read, then advance the index. Delays are
    // measured back from the slot just written, so advancing earlier would shift every read by one
    // sample.
    preDelayRingLeft_[preDelayWriteIndex_] = static_cast<float>(gL);
    preDelayRingRight_[preDelayWriteIndex_] = static_cast<float>(gR);
    if (preDelayWritten_ < kPreDelayRingSize) ++preDelayWritten_;
    double pL, pR;
    readPreDelayPair(gL, gR, pL, pR);
    preDelayWriteIndex_ = (preDelayWriteIndex_ + 1) & kPreDelayRingMask;

    // The gate scales the feedback too, so a freeze closes both ways into the tank. The 0.5
    // belongs to the mid/side split: on the plate with an open gate, feedback of 1 on both sides
    // adds about 0.148 to mid and nothing to side.
    const double injection =
        0.5 * (settings_.routingMode == 1 ? kSpringFeedbackInjection : kPlateFeedbackInjection) * p.gate;
    const double mid = 0.5 * (pL + pR) + injection * (fbL + fbR);
    const double side = 0.5 * (pL - pR) + injection * (fbL - fbR);

    // The side clip comes first, so that it runs beside the circuit's chain.
    const bool gateShut = settings_.freeze != 0 && p.gate < kGateClosed;
    double sideExcitation = 0.0;
    if (std::fabs(side) > kSideThreshold && !gateShut)
        sideExcitation = kSideOutputShare * sideClip_.process(side * p.driveGain * kSideDriveShare);

    // The kernel reads these from the context, so they must be set before the call.
    kernelContext_.driveGain = p.driveGain;
    kernelContext_.coreFlux = p.coreFlux;
    kernelContext_.morph = p.morph;
    double midExcitation =
        zeroLatency ? iirStageCircuitA(kernelContext_, mid) : firStageCircuitA(kernelContext_, mid);
    // The circuit has run on this sample regardless; only its output is dropped, so the tank gets
    // exactly zero excitation while frozen.
    if (gateShut)
        midExcitation = 0.0;

    double tL, tR;
    tank_.process(midExcitation, sideExcitation, p.shimmer, tL, tR);

    runToneFilter(p.cutoffHz, p.resonance, p.morph, tL, tR);

    if (p.lowCutHz > kLowCutBypassHz) {
        tL = lowCutLeft_.process(tL, p.lowCutHz);
        tR = lowCutRight_.process(tR, p.lowCutHz);
    }
    // Stored ahead of width and the output clip, which keeps both outside the feedback loop.
    lastWetLeft_ = tL;
    lastWetRight_ = tR;

    applyWidth(p.width, tL, tR);
    const __m128d wet = AdaaSoftClip::processPair(outputClipLeft_, outputClipRight_, storedLanes(tL, tR));
    wetL = _mm_cvtsd_f64(wet);
    wetR = _mm_cvtsd_f64(_mm_unpackhi_pd(wet, wet));
}

void Engine::processWetPureCircuit(double inL, double inR, const ModulatedParams& p, bool zeroLatency,
                                   double& wetL, double& wetR) {
    // The kernel call below does the filtering, so the coefficients must be current before it.
    // Right takes over left's coefficients only when the setter returns true.
    if (pureToneLeft_.setCutoffResonance(p.cutoffHz, p.resonance))
        pureToneRight_.copyCoefficientsFrom(pureToneLeft_);

    kernelContext_.driveGain = p.driveGain;
    kernelContext_.coreFlux = p.coreFlux;
    kernelContext_.morph = p.morph;
    const SamplePair out = zeroLatency ? iirStageCircuitsFiltered(kernelContext_, inL, inR)
                                       : firStageCircuitsFiltered(kernelContext_, inL, inR);
    double left = out.first;
    double right = out.second;

    if (p.lowCutHz > kLowCutBypassHz) {
        left = lowCutLeft_.process(left, p.lowCutHz);
        right = lowCutRight_.process(right, p.lowCutHz);
    }
    // Nothing on this path reads these back; processWetTank takes them as its feedback source.
    lastWetLeft_ = left;
    lastWetRight_ = right;

    applyWidth(p.width, left, right);
    wetL = left;
    wetR = right;
}

} // namespace tarvinole::dsp
