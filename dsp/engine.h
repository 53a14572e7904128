#pragma once

#include "dsp/adaa_soft_clip.h"
#include "dsp/bright_tone_chain.h"
#include "dsp/engine_settings.h"
#include "dsp/envelope_follower.h"
#include "dsp/fir_oversampler.h"
#include "dsp/iir_halfband_oversampler.h"
#include "dsp/lfo.h"
#include "dsp/loudness_meter.h"
#include "dsp/metal_visual_telemetry.h"
#include "dsp/modal_tank.h"
#include "dsp/modulation_matrix.h"
#include "dsp/one_pole_high_pass.h"
#include "dsp/output_stage.h"
#include "dsp/param_smoother.h"
#include "dsp/pre_delay.h"
#include "dsp/preamp_circuit.h"
#include "dsp/preamp_kernels.h"
#include "dsp/zdf_svf.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvinole::dsp {

// The gain the circuits' input takes for a Preamp Drive in dB, and the
// transformer core's field for an Iron amount: the engine's drive and core
// flux smoothers glide to these.
double driveGainOf(double driveDb);
double coreFluxOf(double iron);

// The DSP engine: stereo in, stereo out under one EngineSettings.
//
// Threads: the audio thread calls processChunk, applySettings, setTempoBpm,
// retargetPreDelay, applyTankPositions and tank(); prepare and reset run on
// whichever thread changes the rate or resets, never while a chunk runs
// elsewhere (the owner guarantees it). The only state another thread reads is
// the telemetry double buffer (readTelemetry, telemetryFrontIndex), handed over
// by a release store of the front index.
class Engine {
public:
    explicit Engine(double sampleRate = 48000.0);

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Sets every member up for a rate (clamped to 8000..384000 Hz; not a
    // number gives 8000): oversampling factor, latency, coefficients, rings.
    void prepare(double sampleRate);
    // Takes one block's settings; force jumps to them instead of gliding.
    void applySettings(const EngineSettings& settings, bool force);
    // Renders n samples (the owner passes at most 2048). A missing inL reads
    // as silence, a missing inR as inL; missing outputs or n <= 0 do nothing.
    void processChunk(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    // Back to the silent state of the current rate; settings stay.
    void reset();
    // Pickup points of the tank, each clamped to 0.05..0.95.
    void applyTankPositions(double x1, double y1, double x2, double y2);

    int32_t latencySamples() const { return latencySamples_; }
    int32_t oversamplingFactor() const { return oversamplingFactor_; }
    double sampleRate() const { return sampleRate_; }
    const EngineSettings& settings() const { return settings_; }

    // Host tempo for the synced pre-delay; the caller accepts only finite
    // tempi within 20..360 bpm. With a synced pre-delay the new length is
    // taken by the retarget rule.
    double tempoBpm() const { return tempoBpm_; }
    void setTempoBpm(double bpm);

    // Pre-delay length of the current settings and tempo, in samples.
    double preDelaySamples() const;
    // Moves the pre-delay toward preDelaySamples(): at once within 24
    // samples, else by a crossfade; nothing while a crossfade runs.
    void retargetPreDelay();
    // Reads both pre-delay rings `delay` samples behind the slot just written.
    void readPreDelay(double delay, double inL, double inR, double& outL, double& outR) const {
        const bool allocated = preDelayRingLeft_.size() == kPreDelayRingSize;
        outL = readPreDelayRing(allocated ? preDelayRingLeft_.data() : nullptr, preDelayWriteIndex_, delay, inL,
                                preDelayWritten_);
        outR = readPreDelayRing(allocated ? preDelayRingRight_.data() : nullptr, preDelayWriteIndex_, delay, inR,
                                preDelayWritten_);
    }

    // The tank, for the excitation events applied at block start.
    ModalTank& tank() { return tank_; }
    const ModalTank& tank() const { return tank_; }

    // UI thread: the record readers may copy, and a copy of it.
    int32_t telemetryFrontIndex() const { return telemetry_.frontIndex(); }
    void readTelemetry(MetalVisualTelemetry& out) const { telemetry_.copyFront(out); }
    // Fills the back record and makes it the front one.
    void publishTelemetry();

private:
    static constexpr int32_t kSmootherCount = 15;
    static constexpr int32_t kModTargetCount = 6;
    static constexpr int32_t kDryRingSize = 256;
    static constexpr int32_t kHistoryLength = MetalVisualTelemetry::kHistoryLength;
    static constexpr uint64_t kBhSampleInterval = 16;
    static constexpr uint64_t kModSampleInterval = 256;

    // One sample's smoothed controls, before modulation.
    struct SmoothedControls {
        ModulatedParams params;
        double trim = 1.0;
        double envDepth = 0.0;
        double lfoDepth = 0.0;
        double lfoRate = 0.0;
    };

    void snapSmoothers();
    void setSmootherTargets(bool snap);
    bool smoothersGliding() const;
    SmoothedControls nextControls(bool pureCircuit);
    void clearToneFilterStates();
    void clearOversamplerStates();
    void clearDryRings();
    void clearPreDelay();

    void processDry(double inL, double inR, bool pureCircuit, bool zeroLatency, double& dryL, double& dryR);
    void runCoresAhead(const float* inL, const float* inR, int32_t from, int32_t count, bool zeroLatency);
    void processWetTank(double inL, double inR, const ModulatedParams& p, bool zeroLatency, double& wetL,
                        double& wetR);
    void processWetPureCircuit(double inL, double inR, const ModulatedParams& p, bool zeroLatency, double& wetL,
                               double& wetR);
    void readPreDelayPair(double inL, double inR, double& outL, double& outR);
    void applyWidth(double width, double& left, double& right);
    void runToneFilter(double cutoffHz, double resonance, double morph, double& left, double& right);
    // The transformer's and the modulation's display histories take a point
    // every kBhSampleInterval and every kModSampleInterval samples.
    void sampleHistories(bool pureCircuit) {
        const uint64_t c = sampleCounter_++;
        if (c % kBhSampleInterval == 0) recordTransformerHistory(pureCircuit);
        if (c % kModSampleInterval == 0) recordModulationHistory();
    }
    void recordTransformerHistory(bool pureCircuit);
    void recordModulationHistory();
    void finishChunkTelemetry(float chunkInL, float chunkInR, float chunkOutL, float chunkOutR, int32_t n);

    // Rate, factor and latency.
    double sampleRate_ = 48000.0;
    double inverseSampleRate_ = 1.0 / 48000.0;
    double maxCutoffHz_ = 20500.0;
    double tempoBpm_ = 120.0;
    int32_t oversamplingFactor_ = 4;
    int32_t latencySamples_ = 114;
    bool applied_ = false;

    EngineSettings settings_{};

    // Structural values last applied.
    int32_t lastRoutingMode_ = 2;
    int32_t lastCircuit_ = 0;
    bool lastZeroLatency_ = false;
    bool brightToneOn_ = false;
    double lastDecay_ = 2.8;
    double lastBrightness_ = 0.0;

    // Oversampling: channel A carries the left channel (pure circuit) or the
    // mid signal (tank modes), channel B the right channel.
    FirOversampler firA_;
    FirOversampler firB_;
    IirHalfbandOversampler iirCircuitA_;
    IirHalfbandOversampler iirCircuitB_;
    IirHalfbandOversampler iirDryLeft_;
    IirHalfbandOversampler iirDryRight_;
    BrightToneChain brightChainLeft_;
    BrightToneChain brightChainRight_;

    PreampCircuit circuitA_;
    PreampCircuit circuitB_;
    // Points at the objects above; the per-sample values are set before
    // each kernel call.
    PreampKernelContext kernelContext_;
    // Routing mode 0's core outputs of the run of samples ahead.
    PairCoresAhead coresAhead_;
    ModalTank tank_;

    ZdfSvf wetToneLeft_;
    ZdfSvf wetToneRight_;
    ZdfSvf brightToneLeft_;
    ZdfSvf brightToneRight_;
    ZdfSvf pureToneLeft_;
    ZdfSvf pureToneRight_;

    AdaaSoftClip outputClipLeft_;
    AdaaSoftClip outputClipRight_;
    AdaaSoftClip sideClip_;
    OnePoleHighPass lowCutLeft_;
    OnePoleHighPass lowCutRight_;
    OnePoleHighPass widthSideFilter_;

    OutputStage output_;

    EnvelopeFollower envelope_;
    Lfo lfo_;
    std::array<ParamSmoother, kSmootherCount> smoothers_{};

    // Dry delay matching the oversampled wet path.
    std::array<float, kDryRingSize> dryRingLeft_{};
    std::array<float, kDryRingSize> dryRingRight_{};
    int32_t dryWriteIndex_ = 0;

    // Pre-delay rings, sized by prepare.
    std::vector<float> preDelayRingLeft_;
    std::vector<float> preDelayRingRight_;
    uint32_t preDelayWriteIndex_ = 0;
    // Slots written since the rings were last cleared (at most the ring's
    // size); older ones read as silence.
    uint32_t preDelayWritten_ = 0;
    PreDelayCrossfade preDelay_;

    double lastWetLeft_ = 0.0;
    double lastWetRight_ = 0.0;
    uint64_t sampleCounter_ = 0;

    // Telemetry collected while rendering.
    std::array<float, kHistoryLength> bhFieldHistory_{};
    std::array<float, kHistoryLength> bhFluxHistory_{};
    std::array<float, kHistoryLength> envelopeHistory_{};
    std::array<float, kHistoryLength> lfoHistory_{};
    int32_t bhHistoryIndex_ = 0;
    int32_t modHistoryIndex_ = 0;
    std::array<float, kModTargetCount> modDisplay_{};
    std::array<float, kModTargetCount> chunkModAmounts_{};
    bool chunkModulationRan_ = false;
    float envelopeDisplay_ = 0.0f;
    float lfoDisplay_ = 0.0f;
    // Peaks: input, output, input L, input R, output L, output R.
    std::array<float, 6> peaks_{};
    std::array<float, 4> tankPoints_{0.68f, 0.34f, 0.32f, 0.71f};
    int32_t publishCounter_ = 0;
    // The next record, filled on the audio thread before it is published.
    MetalVisualTelemetry telemetryStaging_ = MetalVisualTelemetry::initial();
    TelemetryDoubleBuffer telemetry_;
};

} // namespace tarvinole::dsp
