/*
 * Moves audio through the engine block by block and holds the atomic parameter values that steer
 * it. Setters store clamped values or post to mailboxes; beginBlock collects both at the start of
 * each block, so a change made during a block is heard from a later one. processBlock then keeps a
 * dry copy of the input, runs the engine in chunks and blends the two by the bypass gain, which
 * carries over from block to block. setSampleRate and reset put that gain and the dry rings back
 * to a known state.
 */
#include "plugin/plugin_instance.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tarvinole::plugin {

namespace {

constexpr double kBypassTimeConstantSeconds = 0.008;
// Below this distance from its target the bypass gain has arrived.
constexpr double kBypassRampStartDistance = 1e-7;
// Scaled by max(|target|, 1), so it is 1e-6 for both targets. A full ramp needs about 13.8 time
// constants to get this close, roughly 110 ms.
constexpr double kBypassSettleTolerance = 1e-6;
// At or above this target the bypass counts as engaged for skipping the engine.
constexpr double kBypassEngagedTarget = 0.999;
// Below this dry share the 32-bit entry leaves the engine output untouched.
constexpr double kBypassAudibleGain = 1e-6;
// Works as a wrap only while the ring size is a power of two: 256 gives 255, and a negative index
// such as -7 wraps to 249.
constexpr int32_t kRingMask = TarvinolePluginInstance::kBypassRingSize - 1;

constexpr double kMinTankPosition = 0.05;
constexpr double kMaxTankPosition = 0.95;
constexpr std::array<double, 4> kDefaultTankPositions = {0.68, 0.34, 0.32, 0.71};

template <typename Sample>
Sample finiteOrZero(Sample x) {
    return std::isfinite(x) ? x : Sample(0);
}

} // namespace

// The preset is loaded first so that both A/B slots and the undo history start from its sound. The
// lock covers just the slot copies, because the undo history is guarded by the same non-recursive
// mutex. Clearing modified last drops any mark left by the loading.
TarvinolePluginInstance::TarvinolePluginInstance() : engine(kDefaultSampleRate) {
    loadFavorites();
    loadFactoryPreset(0, false);
    {
        const dsp::EngineSettings live = buildStoredSettings();
        std::lock_guard<std::mutex> lock(presetMutex);
        abSlotA = live;
        abSlotB = live;
    }
    resetUndoHistory();
    modified.store(false, std::memory_order_relaxed);
}

// The rate is limited before anything uses it: NaN becomes 48000, 500000 becomes 384000. The
// engine is prepared at the new rate before tank points and settings are applied to it, and the
// bypass restarts without a fade.
void TarvinolePluginInstance::setSampleRate(double rate) {
    const double r = std::isfinite(rate) ? std::clamp(rate, kMinSampleRate, kMaxSampleRate) : kDefaultSampleRate;
    sampleRate = r;
    engine.prepare(r);
    const std::array<float, 4> points = tankPositions();
    engine.applyTankPositions(points[0], points[1], points[2], points[3]);
    engine.applySettings(buildEngineSettings(), true);
    // One-pole step per sample. At 48000 Hz the time constant is 384 samples, giving about 0.0026,
    // so some 63% of the distance is covered after 384 samples.
    bypassCoef = 1.0 - std::exp(-1.0 / std::max(kBypassTimeConstantSeconds * r, 1.0));
    snapBypassToParam();
    clearBypassRings();
}

void TarvinolePluginInstance::reset() {
    engine.reset();
    snapBypassToParam();
    clearBypassRings();
}

// Gain and target become equal, so the next beginBlock finds no distance to ramp over unless the
// parameter changes in between.
void TarvinolePluginInstance::snapBypassToParam() {
    bypassRamping = false;
    bypassGain = masterBypassOn() ? 1.0 : 0.0;
    bypassTarget = bypassGain;
}

// Clears the rings of both precisions, since the next block may come through either entry. An
// aligned dry signal then starts with as many zeros as the latency has samples.
void TarvinolePluginInstance::clearBypassRings() {
    bypassDryRingL.fill(0.0f);
    bypassDryRingR.fill(0.0f);
    bypassDryWrite = 0;
    bypassDryRingDoubleL.fill(0.0);
    bypassDryRingDoubleR.fill(0.0);
    bypassDryWriteDouble = 0;
}

void TarvinolePluginInstance::applyPendingTankEvents() {
    if (std::tuple<float> tempo; tempoMailbox.take(tempo)) {
        const double bpm = std::get<0>(tempo);
        // A tempo that fails the test is dropped and the engine keeps the one it has.
        if (dsp::isAcceptedTankTempo(bpm)) {
            engine.setTempoBpm(bpm);
        }
    }
    if (std::tuple<float, float, float, float> p; tankPositionMailbox.take(p)) {
        engine.applyTankPositions(std::get<0>(p), std::get<1>(p), std::get<2>(p), std::get<3>(p));
    }
    if (std::tuple<float> crash; crashMailbox.take(crash)) {
        engine.tank().crash(std::get<0>(crash));
    }
    if (std::tuple<float, float, float> strike; strikeMailbox.take(strike)) {
        engine.tank().strike(std::get<0>(strike), std::get<1>(strike), std::get<2>(strike));
    }
    if (std::tuple<bool, float, float> drag; dragMailboxA.take(drag)) {
        engine.tank().dragTouch(std::get<0>(drag), std::get<1>(drag), std::get<2>(drag));
    }
    if (std::tuple<bool, float, float> drag; dragMailboxB.take(drag)) {
        engine.tank().dampTouch(std::get<0>(drag), std::get<1>(drag), std::get<2>(drag));
    }
}

void TarvinolePluginInstance::beginBlock() {
    applyPendingTankEvents();
    // The flag is cleared before the parameters are read. A request raised after this exchange
    // stays set and forces the next block; clearing it after the read could lose that request.
    const bool force = applyPending.exchange(false, std::memory_order_acq_rel);
    engine.applySettings(buildEngineSettings(), force);
    bypassTarget = masterBypassOn() ? 1.0 : 0.0;
    // Decided anew for each block from the present gain, so toggling bypass in mid-fade turns
    // around from there, say from 0.4 back towards 0, without a jump.
    bypassRamping = std::fabs(bypassTarget - bypassGain) > kBypassRampStartDistance;
}

// Each chunk goes through three stages: input into scratch and dry ring, engine, blend into the
// output. All input of a chunk is read before its output is written, so input and output may be
// the same buffer.
template <typename Sample>
void TarvinolePluginInstance::processBlock(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                                           int32_t numInputs, int32_t numOutputs, int32_t numFrames) {
    static_assert(std::is_same_v<Sample, float> || std::is_same_v<Sample, double>);
    constexpr bool kDoublePrecision = std::is_same_v<Sample, double>;

    // Returns before beginBlock, so an empty block consumes no mailbox and leaves applyPending for
    // the next real one.
    if (numFrames <= 0 || numOutputs <= 0 || outL == nullptr) {
        return;
    }
    beginBlock();

    const bool zeroLatency = param(kParamZeroLatency) >= 0.5;
    const int32_t latency = engine.latencySamples();
    // The dry path is delayed to match the engine, so that the crossfade doesn't mix two
    // time-shifted copies. The ring reaches back at most 255 samples, which bounds the latency it
    // can align.
    const bool alignDry = !zeroLatency && latency > 0;
    const bool hasLeftIn = numInputs >= 1 && inL != nullptr;
    const bool hasRightIn = numInputs >= 2 && inR != nullptr;
    // A missing right output, or one that shares the left buffer, is treated as mono; writing both
    // channels there would overwrite the left with the right.
    const bool stereoOut = numOutputs != 1 && outR != nullptr && outR != outL;

    // The two rings have different element types, so a plain conditional expression can't select
    // between them; the discarded branch of if constexpr leaves one return type.
    auto& ringL = [&]() -> auto& {
        if constexpr (kDoublePrecision) { return bypassDryRingDoubleL; } else { return bypassDryRingL; }
    }();
    auto& ringR = [&]() -> auto& {
        if constexpr (kDoublePrecision) { return bypassDryRingDoubleR; } else { return bypassDryRingR; }
    }();
    int32_t& ringWrite = kDoublePrecision ? bypassDryWriteDouble : bypassDryWrite;

    // The latency-aligned dry copy of one chunk, in the block's own precision.
    Sample dryL[kMaxChunkFrames];
    Sample dryR[kMaxChunkFrames];

    // Advances the fade by one sample and must be called once per frame. Landing exactly on the
    // target ends the ramp; the pure exponential would only creep towards it.
    const auto stepBypassGain = [this]() {
        if (bypassRamping) {
            bypassGain += (bypassTarget - bypassGain) * bypassCoef;
            if (std::fabs(bypassTarget - bypassGain) <= std::max(std::fabs(bypassTarget), 1.0) * kBypassSettleTolerance) {
                bypassGain = bypassTarget;
                bypassRamping = false;
            }
        }
        return bypassGain;
    };

    // The scratch arrays hold 2048 frames, so a block of 5000 runs as 2048, 2048 and 904.
    for (int32_t start = 0; start < numFrames; start += kMaxChunkFrames) {
        const int32_t m = std::min(kMaxChunkFrames, numFrames - start);
        const Sample* chunkInL = hasLeftIn ? inL + start : nullptr;
        const Sample* chunkInR = hasRightIn ? inR + start : nullptr;
        Sample* chunkOutL = outL + start;
        Sample* chunkOutR = stereoOut ? outR + start : nullptr;

        for (int32_t k = 0; k < m; ++k) {
            const Sample rawL = chunkInL != nullptr ? chunkInL[k] : Sample(0);
            const Sample left = finiteOrZero(rawL);
            // Without a right input the left feeds both channels; without a left input the left
            // channel is silent.
            const Sample right = finiteOrZero(chunkInR != nullptr ? chunkInR[k] : rawL);
            // A finite double beyond the float range would reach the engine as infinity.
            inputScratchL[k] = finiteOrZero(static_cast<float>(left));
            inputScratchR[k] = finiteOrZero(static_cast<float>(right));
            // Written in every mode, even when the dry copy isn't delayed, so that the history is
            // already there once alignment is needed.
            ringL[ringWrite] = left;
            ringR[ringWrite] = right;
            if (alignDry) {
                // With the write index at 10 and a latency of 20, -10 & 255 reads slot 246, the
                // sample stored 20 frames ago.
                dryL[k] = ringL[(ringWrite - latency) & kRingMask];
                dryR[k] = ringR[(ringWrite - latency) & kRingMask];
            } else {
                dryL[k] = left;
                dryR[k] = right;
            }
            ringWrite = (ringWrite + 1) & kRingMask;
        }

        // Tested per chunk, so a fade to dry that settles inside one chunk lets the next chunk of
        // the same block skip the engine.
        if (!(bypassRamping || bypassTarget < kBypassEngagedTarget)) {
            // Bypass engaged and settled: the engine stands still, the dry copy plays.
            for (int32_t k = 0; k < m; ++k) {
                if (chunkOutR != nullptr) {
                    chunkOutL[k] = dryL[k];
                    chunkOutR[k] = dryR[k];
                } else {
                    // The mean keeps the level of a mono signal: equal channels x and x give x
                    // again.
                    chunkOutL[k] = (dryL[k] + dryR[k]) * Sample(0.5);
                }
            }
            continue;
        }

        engine.processChunk(inputScratchL.data(), inputScratchR.data(), outputScratchL.data(),
                            outputScratchR.data(), m);

        if constexpr (kDoublePrecision) {
            // Every frame is blended; with the bypass settled off g is 0 and the wet passes exactly.
            const auto crossfade = [](double g, double dry, double wet) {
                // Computes g * dry + (wet - wet * g): g 0.25, dry 0.8 and wet 0.4 give 0.2 + 0.3 =
                // 0.5. The dry value must be finite, as 0 times infinity would turn the sum into
                // NaN even at g = 0.
                return std::fma(g, dry, std::fma(-wet, g, wet));
            };
            for (int32_t k = 0; k < m; ++k) {
                const double g = stepBypassGain();
                const double wetL = outputScratchL[k];
                const double wetR = outputScratchR[k];
                if (chunkOutR != nullptr) {
                    chunkOutL[k] = crossfade(g, dryL[k], wetL);
                    chunkOutR[k] = crossfade(g, dryR[k], wetR);
                } else {
                    // Both channels share one g, so blending the sums once equals averaging two
                    // blended channels.
                    chunkOutL[k] = 0.5 * crossfade(g, dryL[k] + dryR[k], wetL + wetR);
                }
            }
        } else {
            if (bypassRamping || bypassGain > kBypassAudibleGain) {
                for (int32_t k = 0; k < m; ++k) {
                    // If the ramp settles within the chunk, the remaining frames keep blending at
                    // the exact target.
                    const float g = static_cast<float>(stepBypassGain());
                    outputScratchL[k] = outputScratchL[k] * (1.0f - g) + dryL[k] * g;
                    outputScratchR[k] = outputScratchR[k] * (1.0f - g) + dryR[k] * g;
                }
            }
            if (chunkOutR != nullptr) {
                std::copy_n(outputScratchL.data(), m, chunkOutL);
                std::copy_n(outputScratchR.data(), m, chunkOutR);
            } else {
                for (int32_t k = 0; k < m; ++k) {
                    chunkOutL[k] = (outputScratchL[k] + outputScratchR[k]) * 0.5f;
                }
            }
        }
    }
}

void TarvinolePluginInstance::process(const float* inL, const float* inR, float* outL, float* outR,
                                      int32_t numInputs, int32_t numOutputs, int32_t numFrames) {
    processBlock(inL, inR, outL, outR, numInputs, numOutputs, numFrames);
}

void TarvinolePluginInstance::processDouble(const double* inL, const double* inR, double* outL, double* outR,
                                            int32_t numInputs, int32_t numOutputs, int32_t numFrames) {
    processBlock(inL, inR, outL, outR, numInputs, numOutputs, numFrames);
}

// An id outside the table is ignored. The value is clamped before it is stored, so readers of
// params get one within the row's range from here.
void TarvinolePluginInstance::setParam(uint32_t id, double value) {
    if (id >= static_cast<uint32_t>(kParamCount)) {
        return;
    }
    const auto index = static_cast<int32_t>(id);
    const double v = clampParamValue(index, value);
    const double old = params[id].exchange(v, std::memory_order_acq_rel);
    if (index == kParamCrash) {
        // Only the rise through 0.5 triggers: 0 to 1 posts a crash, a repeated 1 doesn't, and the
        // value must fall below 0.5 before the next one. Returning here keeps a crash from marking
        // the sound as modified.
        if (!(old >= 0.5) && v >= 0.5) {
            crashMailbox.post(kAutomationCrashStrength);
        }
        return;
    }
    if (index != kParamBypass && std::fabs(old - v) > kParamChangeEpsilon) {
        modified.store(true, std::memory_order_relaxed);
    }
}

double TarvinolePluginInstance::param(uint32_t id) const {
    if (id >= static_cast<uint32_t>(kParamCount)) {
        return 0.0;
    }
    return params[id].load(std::memory_order_relaxed);
}

// Each value is whole, but the set isn't read as one unit: a snapshot taken while a sound is being
// written can hold old and new values side by side.
ParamValues TarvinolePluginInstance::paramSnapshot() const {
    ParamValues values{};
    for (int32_t i = 0; i < kParamCount; ++i) {
        values[i] = params[i].load(std::memory_order_relaxed);
    }
    return values;
}

ParamValues TarvinolePluginInstance::paramModSnapshot() const {
    ParamValues values{};
    for (int32_t i = 0; i < kParamCount; ++i) {
        values[i] = paramMod[i].load(std::memory_order_relaxed);
    }
    return values;
}

bool TarvinolePluginInstance::masterBypassOn() const {
    return param(kParamBypass) >= 0.5;
}

dsp::EngineSettings TarvinolePluginInstance::buildEngineSettings() const {
    // The namespace must be spelled out, because inside the class the member of the same name
    // hides the free function.
    return plugin::buildEngineSettings(paramSnapshot(), paramModSnapshot());
}

dsp::EngineSettings TarvinolePluginInstance::buildStoredSettings() const {
    return plugin::buildStoredSettings(paramSnapshot());
}

// Writes params directly instead of through setParam, so values aren't clamped here and no crash
// is posted. applyPending is left alone; a caller that wants the settings forced in has to raise
// it.
void TarvinolePluginInstance::applySettingsToParams(const dsp::EngineSettings& settings, bool bypass) {
    bool changed = false;
    for (int32_t id = 0; id < kParamCount; ++id) {
        if (id == kParamCrash) {
            continue;
        }
        const double v = paramValueFromSettings(settings, bypass, id);
        const double old = params[id].exchange(v, std::memory_order_acq_rel);
        if (id != kParamBypass && std::fabs(old - v) > kParamChangeEpsilon) {
            changed = true;
        }
    }
    if (changed) {
        modified.store(true, std::memory_order_relaxed);
    }
}

void TarvinolePluginInstance::applyMixLock(dsp::EngineSettings& settings) const {
    plugin::applyMixLock(paramSnapshot(), mixLock.load(std::memory_order_relaxed), settings);
}

// Each coordinate is repaired on its own: (NaN, 1.2, 0.5, 0) becomes (0.68, 0.95, 0.5, 0.05). The
// four are posted together and reach the engine at the start of a block.
void TarvinolePluginInstance::setTankPositions(double x1, double y1, double x2, double y2) {
    const std::array<double, 4> raw = {x1, y1, x2, y2};
    std::array<float, 4> points{};
    for (size_t i = 0; i < raw.size(); ++i) {
        const double v = std::isfinite(raw[i]) ? raw[i] : kDefaultTankPositions[i];
        points[i] = static_cast<float>(std::clamp(v, kMinTankPosition, kMaxTankPosition));
    }
    tankPositionMailbox.post(points[0], points[1], points[2], points[3]);
}

std::array<float, 4> TarvinolePluginInstance::tankPositions() const {
    return {tankPositionMailbox.peek<0>(), tankPositionMailbox.peek<1>(), tankPositionMailbox.peek<2>(),
            tankPositionMailbox.peek<3>()};
}

namespace {

// The finite test comes first because NaN compares false with both limits and would pass through
// the clamp.
float sanitiseUiScale(float scale) {
    return std::isfinite(scale) ? std::clamp(scale, TarvinolePluginInstance::kMinUiScale,
                                             TarvinolePluginInstance::kMaxUiScale)
                                : 1.0f;
}

} // namespace

void TarvinolePluginInstance::setUiScale(float scale) {
    uiScale.store(sanitiseUiScale(scale), std::memory_order_relaxed);
}

// Checked again on reading, since uiScale is a public member and can be stored without going
// through setUiScale.
float TarvinolePluginInstance::getUiScale() const {
    return sanitiseUiScale(uiScale.load(std::memory_order_relaxed));
}

} // namespace tarvinole::plugin
