/*
 * Turns blocks of stereo float input into output, one sample at a time: controls are smoothed,
 * optionally modulated, then a dry and a wet path are worked out and mixed by the output stage.
 * Routing mode 0 takes its wet signal from the circuit alone, the other modes through the tank.
 * The constructor calls prepare, which derives the oversampling, the latency and each stage's rate
 * from the sample rate. applySettings compares new settings with the last ones, resets what a
 * change makes stale and hands the rest to smoothers as targets. The chunk loop reads the settings
 * as fixed, so they may change only between chunks.
 */
#include "dsp/engine.h"

#include "dsp/flush_denormals.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

namespace {

constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;
// The cutoff ceiling is the lower of the two: at 44100 Hz the share gives 19404 Hz and wins, at
// 48000 Hz it would give 21120 Hz, so 20500 Hz holds.
constexpr double kCutoffCeilingShare = 0.44;
constexpr double kCutoffCeilingHz = 20500.0;
constexpr double kLowCutCeilingShare = 0.48;

// Oversampling by rate band, with the linear-phase latencies it brings.
constexpr double kFactor4UpToHz = 60000.0;
constexpr double kFactor2UpToHz = 120000.0;
// Counted in samples at the engine's own rate, because processDry uses them directly as a distance
// in the dry ring. They have to stay below the ring's size.
constexpr int32_t kLatency4x = 114;
constexpr int32_t kLatency2x = 95;

// Applied after the conversion from decibels: 0 dB gives a gain of 1.228 and 20 dB gives 12.28.
constexpr double kDriveGainScale = 1.228;
constexpr double kCoreFluxPerIron = 1150.0;
constexpr double kCoreFluxBase = 260.0;
// Measured against the values last built, not the last ones received, so a slow creep of tiny
// changes still adds up to an update.
constexpr double kDampingTolerance = 1e-4;
constexpr double kLiveLastOutput = 1e-5;
constexpr double kLiveOutputPeak = 1e-4;

// The bright tone runs at twice the rate only above this cutoff and
// resonance; the gap between the thresholds keeps it from chattering.
constexpr double kBrightOnCutoffHz = 5800.0;
constexpr double kBrightOnResonance = 0.42;
constexpr double kBrightOffCutoffHz = 4800.0;
constexpr double kBrightOffResonance = 0.3;

// The order is shared with kSmootherSeconds and with the smoothers_ array, so a new entry needs
// its time at the same position and a case in smootherValue.
enum Smoother : int32_t {
    kDrive, kCoreFlux, kShimmer, kCutoff, kResonance, kMorph, kFeedback, kLowCut, kMix,
    kEnvDepth, kLfoDepth, kLfoRate, kWidth, kGate, kTrim,
};

constexpr double kSmootherSeconds[] = {
    0.010, 0.010, 0.012, 0.010, 0.010, 0.010, 0.010, 0.010, 0.010, 0.010, 0.010, 0.015, 0.010, 0.018, 0.010,
};

// NaN has to be caught first, since std::clamp's comparisons all fail for it and would let it
// through. An infinite rate ends at one of the limits.
double sanitiseRate(double rate) {
    if (std::isnan(rate))
        return kMinSampleRate;
    return std::clamp(rate, kMinSampleRate, kMaxSampleRate);
}

// The target of one smoother in the unit it glides in: drive and trim move as linear gains, not as
// decibels. Freeze is a gate target of 0, so that it fades instead of switching. The default case
// serves kTrim, where -6 dB gives about 0.501.
double smootherValue(const EngineSettings& s, int32_t index) {
    switch (index) {
    case kDrive: return driveGainOf(s.driveDb);
    case kCoreFlux: return coreFluxOf(s.iron);
    case kShimmer: return s.shimmer;
    case kCutoff: return s.cutoffHz;
    case kResonance: return s.resonance;
    case kMorph: return s.morph;
    case kFeedback: return s.feedback;
    case kLowCut: return s.lowCutHz;
    case kMix: return s.mix;
    case kEnvDepth: return s.envDepth;
    case kLfoDepth: return s.lfoDepth;
    case kLfoRate: return s.lfoRateHz;
    case kWidth: return s.width;
    case kGate: return s.freeze ? 0.0 : 1.0;
    default: return std::pow(10.0, s.trimDb / 20.0);
    }
}

} // namespace

double driveGainOf(double driveDb) {
    return std::pow(10.0, driveDb / 20.0) * kDriveGainScale;
}

// Linear in iron: 0 gives 260, 0.5 gives 835 and 1 gives 1410.
double coreFluxOf(double iron) {
    return kCoreFluxPerIron * iron + kCoreFluxBase;
}

// The kernel context holds the addresses of this engine's own members, so a memberwise copy of the
// engine would go on driving the original's filters and circuits.
Engine::Engine(double sampleRate) {
    kernelContext_.firA = &firA_;
    kernelContext_.firB = &firB_;
    kernelContext_.iirA = &iirCircuitA_;
    kernelContext_.iirB = &iirCircuitB_;
    kernelContext_.circuitA = &circuitA_;
    kernelContext_.circuitB = &circuitB_;
    kernelContext_.toneA = &pureToneLeft_;
    kernelContext_.toneB = &pureToneRight_;
    kernelContext_.coresAhead = &coresAhead_;
    prepare(sampleRate);
}

// Rebuilds everything that depends on the rate while keeping the current settings and tank
// positions. The rate and the oversampling factor come first because the stages below are prepared
// from them. The pre-delay rings are assigned here, which can allocate, so this is no call for the
// audio thread.
void Engine::prepare(double sampleRate) {
    sampleRate_ = sanitiseRate(sampleRate);
    inverseSampleRate_ = 1.0 / sampleRate_;
    maxCutoffHz_ = std::min(kCutoffCeilingShare * sampleRate_, kCutoffCeilingHz);

    // 48000 Hz runs the circuits at 4 x 48000 = 192000 Hz, 96000 Hz at 2 x 96000 = 192000 Hz, and
    // 192000 Hz needs no oversampling and adds no latency.
    if (sampleRate_ <= kFactor4UpToHz) {
        oversamplingFactor_ = 4;
        latencySamples_ = kLatency4x;
    } else if (sampleRate_ <= kFactor2UpToHz) {
        oversamplingFactor_ = 2;
        latencySamples_ = kLatency2x;
    } else {
        oversamplingFactor_ = 1;
        latencySamples_ = 0;
    }

    clearOversamplerStates();
    brightChainLeft_.reset();
    brightChainRight_.reset();
    kernelContext_.factor = oversamplingFactor_;

    const double circuitRate = sampleRate_ * oversamplingFactor_;
    circuitA_.prepare(circuitRate);
    circuitB_.prepare(circuitRate);
    circuitA_.setCircuitType(settings_.circuit);
    circuitB_.setCircuitType(settings_.circuit);

    tank_.prepare(sampleRate_);

    wetToneLeft_.prepare(sampleRate_, kCutoffCeilingShare * sampleRate_);
    wetToneRight_.prepare(sampleRate_, kCutoffCeilingShare * sampleRate_);
    // The bright filters run at twice the rate, so rate and ceiling double together and the
    // ceiling stays the same share of the filter's own rate.
    brightToneLeft_.prepare(2.0 * sampleRate_, 2.0 * kCutoffCeilingShare * sampleRate_);
    brightToneRight_.prepare(2.0 * sampleRate_, 2.0 * kCutoffCeilingShare * sampleRate_);
    // The pure circuit's tone filters are reached through the kernel context and work at the
    // circuit's rate, so their limit scales with the oversampling factor.
    pureToneLeft_.prepare(circuitRate, kCutoffCeilingShare * circuitRate);
    pureToneRight_.prepare(circuitRate, kCutoffCeilingShare * circuitRate);
    lowCutLeft_.prepare(sampleRate_, kLowCutCeilingShare * sampleRate_);
    lowCutRight_.prepare(sampleRate_, kLowCutCeilingShare * sampleRate_);
    widthSideFilter_.prepare(sampleRate_, kLowCutCeilingShare * sampleRate_);
    outputClipLeft_.reset();
    outputClipRight_.reset();
    sideClip_.reset();

    output_.prepare(sampleRate_);

    envelope_.prepare(std::max(sampleRate_, kMinSampleRate));
    envelope_.setTimes(settings_.envAttackMs, settings_.envReleaseMs);
    lfo_.prepare(std::max(sampleRate_, kMinSampleRate));

    for (int32_t i = 0; i < kSmootherCount; ++i)
        smoothers_[i].setTime(sampleRate_, kSmootherSeconds[i]);

    preDelay_.prepare(sampleRate_);
    clearDryRings();
    preDelayRingLeft_.assign(kPreDelayRingSize, 0.0f);
    preDelayRingRight_.assign(kPreDelayRingSize, 0.0f);
    preDelayWriteIndex_ = 0;
    preDelayWritten_ = 0;
    preDelay_.jump(preDelaySamples());
    lastWetLeft_ = lastWetRight_ = 0.0;

    bhFieldHistory_.fill(0.0f);
    bhFluxHistory_.fill(0.0f);
    envelopeHistory_.fill(0.0f);
    lfoHistory_.fill(0.0f);
    bhHistoryIndex_ = modHistoryIndex_ = 0;
    modDisplay_.fill(0.0f);

    // Records what the stages are being built with, so that a later applySettings with the same
    // values finds no change and rebuilds nothing.
    lastRoutingMode_ = settings_.routingMode;
    lastCircuit_ = settings_.circuit;
    lastZeroLatency_ = settings_.zeroLatency != 0;
    lastDecay_ = settings_.decay;
    lastBrightness_ = settings_.brightness;

    tank_.buildModes(settings_.routingMode, settings_.decay);
    tank_.setDecay(settings_.decay, settings_.brightness);
    tank_.setPositions(tankPoints_[0], tankPoints_[1], tankPoints_[2], tankPoints_[3]);

    snapSmoothers();
    publishTelemetry();
}

// All comparisons are made before settings_ and the last values are overwritten. The first call
// counts everything as changed, whatever the values. With force the smoothers jump to their
// targets instead of gliding.
void Engine::applySettings(const EngineSettings& s, bool force) {
    const bool routingChanged = !applied_ || s.routingMode != lastRoutingMode_;
    const bool circuitChanged = !applied_ || s.circuit != lastCircuit_;
    const bool zeroLatencyChanged = !applied_ || (s.zeroLatency != 0) != lastZeroLatency_;
    const bool dampingChanged = !applied_ || std::fabs(s.decay - lastDecay_) > kDampingTolerance ||
                                std::fabs(s.brightness - lastBrightness_) > kDampingTolerance;
    // Asked before anything is reset. The last samples alone could be near a zero crossing in the
    // middle of a loud signal, so a peak is consulted as well.
    const bool outputLive = applied_ && (std::fabs(output_.lastLeft) > kLiveLastOutput ||
                                         std::fabs(output_.lastRight) > kLiveLastOutput ||
                                         peaks_[1] > kLiveOutputPeak);
    const bool wasPureCircuit = lastRoutingMode_ == 0;
    const bool firstApplication = !applied_;

    settings_ = s;
    applied_ = true;
    envelope_.setTimes(s.envAttackMs, s.envReleaseMs);

    if (circuitChanged) {
        lastCircuit_ = s.circuit;
        circuitA_.setCircuitType(s.circuit);
        circuitB_.setCircuitType(s.circuit);
    }

    if (routingChanged) {
        lastRoutingMode_ = s.routingMode;
        lastDecay_ = s.decay;
        lastBrightness_ = s.brightness;
        // Decay and brightness are applied along with the new modes, which is why the damping
        // check is only needed when the routing stays the same.
        tank_.buildModes(s.routingMode, s.decay);
        tank_.setDecay(s.decay, s.brightness);
        clearToneFilterStates();
        pureToneLeft_.reset();
        pureToneRight_.reset();
        // Paths that stood still in the mode being left would otherwise play
        // their old audio when the mode returns: the tank and pre-delay when
        // leaving the pure circuit, channel B when entering it.
        if (!firstApplication) {
            const bool pureCircuit = s.routingMode == 0;
            if (wasPureCircuit && !pureCircuit) {
                tank_.reset();
                clearPreDelay();
            } else if (!wasPureCircuit && pureCircuit) {
                firB_.reset();
                iirCircuitB_.reset();
                // processDry runs these only in the pure circuit with zero latency, so until then
                // they still hold audio from the last time that mode played.
                iirDryLeft_.reset();
                iirDryRight_.reset();
                circuitB_.reset();
            }
        }
    } else if (dampingChanged) {
        lastDecay_ = s.decay;
        lastBrightness_ = s.brightness;
        tank_.setDecay(s.decay, s.brightness);
    }

    // The coefficients depend on the flag, so they are updated after it is set, and only when it
    // really changes.
    if ((s.freeze != 0) != (tank_.frozen != 0)) {
        tank_.frozen = s.freeze != 0 ? 1 : 0;
        tank_.updateModeCoefficients();
    }

    // The switch moves the signal to other filters, and the dry ring stands still while zero
    // latency is on. Without the clearing, old audio would be heard on the way back.
    if (zeroLatencyChanged) {
        lastZeroLatency_ = s.zeroLatency != 0;
        clearOversamplerStates();
        clearDryRings();
    }

    // Turning on needs both values above their upper thresholds, turning off takes just one below
    // its lower one. At resonance 0.5, a cutoff of 6000 Hz turns it on, 5000 Hz leaves it on and
    // 4700 Hz turns it off.
    bool brightToggled = false;
    if (!brightToneOn_ && s.cutoffHz > kBrightOnCutoffHz && s.resonance > kBrightOnResonance) {
        brightToneOn_ = true;
        brightToggled = true;
    } else if (brightToneOn_ && (s.cutoffHz < kBrightOffCutoffHz || s.resonance < kBrightOffResonance)) {
        brightToneOn_ = false;
        brightToggled = true;
    }
    if (brightToggled)
        clearToneFilterStates();

    // A declick is armed only when there was sound to interrupt and something was reset or forced;
    // ordinary changes are covered by the smoothers.
    if (outputLive && (routingChanged || circuitChanged || zeroLatencyChanged || brightToggled || force))
        output_.armDeclick();

    // The pre-delay may jump only when nothing is sounding, since a jump in the read position
    // would be audible; otherwise it moves to the new length.
    if (force && !outputLive)
        preDelay_.jump(preDelaySamples());
    else
        preDelay_.retarget(preDelaySamples());

    setSmootherTargets(force);
}

// Clears the audio, the display values and the glides, but keeps the settings, the rate and the
// tank's modes, so prepare need not follow.
void Engine::reset() {
    clearOversamplerStates();
    circuitA_.reset();
    circuitB_.reset();
    tank_.reset();
    clearToneFilterStates();
    pureToneLeft_.reset();
    pureToneRight_.reset();
    lowCutLeft_.reset();
    lowCutRight_.reset();
    widthSideFilter_.reset();
    outputClipLeft_.reset();
    outputClipRight_.reset();
    sideClip_.reset();
    output_.reset();
    envelope_.reset();
    lfo_.restart();
    clearDryRings();
    clearPreDelay();
    lastWetLeft_ = lastWetRight_ = 0.0;
    modDisplay_.fill(0.0f);
    envelopeDisplay_ = lfoDisplay_ = 0.0f;
    peaks_[0] = peaks_[1] = 0.0f;
    snapSmoothers();
    publishTelemetry();
}

// NaN becomes the centre, 0.5, and other values are held within 0.05 to 0.95, so 1.2 ends as 0.95.
// The points are kept because prepare passes them to the tank again.
void Engine::applyTankPositions(double x1, double y1, double x2, double y2) {
    const double points[4] = {x1, y1, x2, y2};
    for (int32_t i = 0; i < 4; ++i) {
        const double p = std::isnan(points[i]) ? 0.5 : points[i];
        tankPoints_[i] = static_cast<float>(std::clamp(p, 0.05, 0.95));
    }
    tank_.setPositions(tankPoints_[0], tankPoints_[1], tankPoints_[2], tankPoints_[3]);
}

// The tempo is stored even without sync, so it is already right when a later setting turns sync
// on.
void Engine::setTempoBpm(double bpm) {
    tempoBpm_ = bpm;
    if (settings_.preDelaySync > 0)
        retargetPreDelay();
}

// Reads settings_ and the tempo as they stand, so applySettings has to store the new settings
// before asking for the length.
double Engine::preDelaySamples() const {
    return preDelayLengthSamples(settings_.preDelayMs, settings_.preDelaySync, tempoBpm_, sampleRate_);
}

void Engine::retargetPreDelay() { preDelay_.retarget(preDelaySamples()); }

void Engine::snapSmoothers() { setSmootherTargets(true); }

void Engine::setSmootherTargets(bool snap) {
    for (int32_t i = 0; i < kSmootherCount; ++i) {
        const double value = smootherValue(settings_, i);
        if (snap)
            smoothers_[i].snap(value);
        else
            smoothers_[i].glideTo(value);
    }
}

// The pure circuit's tone filters are left out on purpose of the bright toggle, which calls this
// too and must not cut them off; a routing change and reset clear them separately.
void Engine::clearToneFilterStates() {
    wetToneLeft_.reset();
    wetToneRight_.reset();
    brightToneLeft_.reset();
    brightToneRight_.reset();
    brightChainLeft_.reset();
    brightChainRight_.reset();
}

void Engine::clearOversamplerStates() {
    firA_.reset();
    firB_.reset();
    iirCircuitA_.reset();
    iirCircuitB_.reset();
    iirDryLeft_.reset();
    iirDryRight_.reset();
}

void Engine::clearDryRings() {
    dryRingLeft_.fill(0.0f);
    dryRingRight_.fill(0.0f);
    dryWriteIndex_ = 0;
}

// The samples stay in the rings and only the position and the count written go back to 0, which
// costs the same for any ring size. Readers have to go by the count to keep the old audio out.
void Engine::clearPreDelay() {
    preDelayWriteIndex_ = 0;
    preDelayWritten_ = 0;
    preDelay_.jump(preDelaySamples());
}

// Keeps the dry signal aligned with the wet one: delayed by the latency, sent through the same
// filters, or passed straight through when there is nothing to match, as with zero latency in the
// tank modes or without oversampling.
[[gnu::always_inline]] inline void Engine::processDry(double inL, double inR, bool pureCircuit, bool zeroLatency,
                                                      double& dryL, double& dryR) {
    if (!zeroLatency) {
        if (latencySamples_ > 0) {
            dryRingLeft_[dryWriteIndex_] = static_cast<float>(inL);
            dryRingRight_[dryWriteIndex_] = static_cast<float>(inR);
            // The mask wraps negative positions, which needs a ring size that is a power of two:
            // writing at 10 with a latency of 95 gives -85, which reads at the size minus 85.
            const int32_t readIndex = (dryWriteIndex_ - latencySamples_) & (kDryRingSize - 1);
            dryL = dryRingLeft_[readIndex];
            dryR = dryRingRight_[readIndex];
            dryWriteIndex_ = (dryWriteIndex_ + 1) & (kDryRingSize - 1);
            return;
        }
    } else if (pureCircuit && oversamplingFactor_ > 1) {
        // The wet pure circuit passes minimum-phase filters; the dry signal
        // takes the same round trip so that the two mix in phase.
        if (oversamplingFactor_ == 4) {
            dryL = iirDryLeft_.iirRoundTrip4x(inL);
            dryR = iirDryRight_.iirRoundTrip4x(inR);
        } else {
            dryL = iirDryLeft_.iirRoundTrip2x(inL);
            dryR = iirDryRight_.iirRoundTrip2x(inR);
        }
        return;
    }
    dryL = inL;
    dryR = inR;
}

// Gathers the next samples for the cores. count must not exceed kSamples, the size of the local
// arrays. Missing inputs follow the same rule as in processChunk, no left being silence and no
// right a copy of the left, so that both see the same signal.
void Engine::runCoresAhead(const float* inL, const float* inR, int32_t from, int32_t count, bool zeroLatency) {
    std::array<double, PairCoresAhead::kSamples> left{};
    std::array<double, PairCoresAhead::kSamples> right{};
    for (int32_t i = 0; i < count; ++i) {
        left[i] = inL != nullptr ? inL[from + i] : 0.0;
        right[i] = inR != nullptr ? static_cast<double>(inR[from + i]) : left[i];
    }
    if (zeroLatency)
        iirStageCoresAhead(kernelContext_, left.data(), right.data(), count);
    else
        firStageCoresAhead(kernelContext_, left.data(), right.data(), count);
}

void Engine::processChunk(const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    if (n <= 0 || outL == nullptr || outR == nullptr)
        return;
    ScopedFlushDenormals flushDenormals;

    const bool pureCircuit = settings_.routingMode == 0;
    const bool zeroLatency = settings_.zeroLatency != 0;
    const bool levelMatch = settings_.levelMatch != 0;
    const int32_t envTarget = std::clamp(settings_.envTarget, 0, 5);
    const int32_t lfoTarget = std::clamp(settings_.lfoTarget, 0, 5);
    const int32_t lfoWave = settings_.lfoWave;

    float chunkInL = 0.0f, chunkInR = 0.0f, chunkOutL = 0.0f, chunkOutR = 0.0f;
    chunkModulationRan_ = false;

    // Settings change only between chunks, so smoothers that have settled
    // give their targets for the whole chunk: read them once, and let the
    // samples read them in place rather than copy them. A glide refills them
    // every sample; the matrix works on a copy.
    const bool gliding = smoothersGliding();
    // One step of settled smoothers yields their targets, which then serve the whole chunk. While
    // gliding, the empty struct is filled in the loop before its first use.
    SmoothedControls controls = gliding ? SmoothedControls{} : nextControls(pureCircuit);
    ModulatedParams modulated;
    const bool heldModulates = !gliding && modulationRuns(controls.envDepth, controls.lfoDepth);
    // Routing mode 0 runs its cores ahead over the chunk where the drive
    // holds for all of it.
    const bool driveModulated = heldModulates &&
                                (envTarget == static_cast<int32_t>(ModTarget::Drive) ||
                                 lfoTarget == static_cast<int32_t>(ModTarget::Drive));
    // Cores worked out in advance are right only if no later sample changes the drive, so a glide
    // or a modulated drive rules this out.
    const bool coresAhead = pureCircuit && !gliding && !driveModulated && coresRunAhead(kernelContext_);
    if (coresAhead)
        kernelContext_.driveGain = controls.params.driveGain;

    for (int32_t i = 0; i < n; ++i) {
        // Blocks are counted from the start of the chunk, and the last is cut to what remains:
        // were kSamples 8, a chunk of 20 would run as 8, 8 and 4.
        if (coresAhead && i % PairCoresAhead::kSamples == 0)
            runCoresAhead(inL, inR, i, std::min(PairCoresAhead::kSamples, n - i), zeroLatency);
        // Input i is read before output i is written, and the cores only read ahead of the writes,
        // so an output buffer may also be the input buffer.
        const double left = inL != nullptr ? inL[i] : 0.0;
        const double right = inR != nullptr ? static_cast<double>(inR[i]) : left;
        chunkInL = std::max(chunkInL, static_cast<float>(std::fabs(left)));
        chunkInR = std::max(chunkInR, static_cast<float>(std::fabs(right)));

        // The choice made at the chunk's start stands to its end, so smoothers that settle midway
        // are still stepped once per sample.
        if (gliding) controls = nextControls(pureCircuit);
        const double trim = controls.trim;
        const double envDepth = controls.envDepth;
        const double lfoDepth = controls.lfoDepth;

        // The envelope follows the input even while nothing is modulated, so its value is current
        // when a depth rises and for the display.
        envelope_.process(left, right);
        // The shapes are worked out only for the samples that read them.
        lfo_.advance(controls.lfoRate, lfoWave);
        const bool modulates = gliding ? modulationRuns(envDepth, lfoDepth) : heldModulates;
        if (modulates) {
            // A fresh copy for each sample: modulating the held controls in place would pile one
            // sample's offset on the next.
            modulated = controls.params;
            applyModulationMatrix(modulated, envDepth, envelope_.value(), envTarget, lfoDepth, lfo_.value(),
                                  lfoTarget, !pureCircuit, maxCutoffHz_, chunkModAmounts_);
            chunkModulationRan_ = true;
        }
        const ModulatedParams& p = modulates ? modulated : controls.params;

        double dryL, dryR, wetL, wetR;
        processDry(left, right, pureCircuit, zeroLatency, dryL, dryR);
        if (pureCircuit)
            processWetPureCircuit(left, right, p, zeroLatency, wetL, wetR);
        else
            processWetTank(left, right, p, zeroLatency, wetL, wetR);

        sampleHistories(pureCircuit);

        // At a mix of 0.25 without modulation, the dry signal gets 0.75 and the wet signal 0.25.
        const double dryShare = 1.0 - p.mix;
        output_.process(dryL, dryR, dryL * dryShare + wetL * p.wetGain, dryR * dryShare + wetR * p.wetGain, trim,
                        levelMatch, outL[i], outR[i]);
        chunkOutL = std::max(chunkOutL, std::fabs(outL[i]));
        chunkOutR = std::max(chunkOutR, std::fabs(outR[i]));
    }

    envelopeDisplay_ = static_cast<float>(envelope_.value());
    lfoDisplay_ = static_cast<float>(lfo_.value());
    finishChunkTelemetry(chunkInL, chunkInR, chunkOutL, chunkOutR, n);
}

bool Engine::smoothersGliding() const {
    return std::any_of(smoothers_.begin(), smoothers_.end(), [](const ParamSmoother& s) { return s.active; });
}

// Moves every smoother it reads on by one sample, so a second call within a sample would make the
// glides run too fast.
Engine::SmoothedControls Engine::nextControls(bool pureCircuit) {
    SmoothedControls c;
    ModulatedParams& p = c.params;
    p.driveGain = smoothers_[kDrive].next();
    p.coreFlux = smoothers_[kCoreFlux].next();
    p.shimmer = smoothers_[kShimmer].next();
    p.cutoffHz = smoothers_[kCutoff].next();
    p.resonance = smoothers_[kResonance].next();
    p.morph = smoothers_[kMorph].next();
    // The pure circuit has no tank to feed back into; its feedback glide
    // waits where it was.
    p.feedback = pureCircuit ? 0.0 : smoothers_[kFeedback].next();
    p.lowCutHz = smoothers_[kLowCut].next();
    p.mix = smoothers_[kMix].next();
    c.trim = smoothers_[kTrim].next();
    c.envDepth = smoothers_[kEnvDepth].next();
    c.lfoDepth = smoothers_[kLfoDepth].next();
    c.lfoRate = smoothers_[kLfoRate].next();
    p.width = smoothers_[kWidth].next();
    p.gate = smoothers_[kGate].next();
    p.wetGain = p.mix;
    return c;
}

} // namespace tarvinole::dsp
