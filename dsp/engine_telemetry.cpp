/*
 * Gathers display data while audio renders and packs it into one record at intervals. The history
 * functions append points to rings, and the chunk function turns each chunk's peaks and modulation
 * amounts into held values. Once enough samples have passed, the publishing function copies these,
 * along with the tank's surface and energies, into the staging record and hands it to the double
 * buffer.
 */
#include "dsp/engine.h"

#include <algorithm>
#include <cmath>

namespace tarvinole::dsp {

namespace {

// Each chunk lowers a held peak by about 1.1 dB unless the new peak is higher.
constexpr float kPeakFallPerChunk = 0.88f;
constexpr int32_t kPublishInterval = 800;
constexpr double kEnergyFloor = 1e-12;
constexpr double kEnergyOffsetDb = 48.0;
constexpr double kEnergyRangeDb = 60.0;
constexpr double kGainFloor = 1e-6;
constexpr double kPeakFloor = 1e-5;

enum Peak : int32_t { kInput, kOutput, kInputLeft, kInputRight, kOutputLeft, kOutputRight };

float decibels(double linear, double floor) { return static_cast<float>(20.0 * std::log10(std::max(linear, floor))); }

} // namespace

void Engine::recordTransformerHistory(bool pureCircuit) {
    // Field and flux come from the same core, so each point lies on one real loop. The pure
    // circuit shows whichever channel has the larger field; otherwise circuit A, which carries the
    // mid signal, is shown.
    const TransformerIron* core = &circuitA_.iron.core;
    if (pureCircuit && std::fabs(circuitB_.iron.core.displayX) > std::fabs(core->displayX))
        core = &circuitB_.iron.core;
    bhFieldHistory_[bhHistoryIndex_] = core->displayX;
    bhFluxHistory_[bhHistoryIndex_] = core->displayY;
    // After this step the index names the oldest point, where publishTelemetry starts its copy.
    bhHistoryIndex_ = (bhHistoryIndex_ + 1) % kHistoryLength;
}

void Engine::recordModulationHistory() {
    envelopeHistory_[modHistoryIndex_] = static_cast<float>(envelope_.value());
    lfoHistory_[modHistoryIndex_] = static_cast<float>(lfo_.value());
    modHistoryIndex_ = (modHistoryIndex_ + 1) % kHistoryLength;
}

void Engine::finishChunkTelemetry(float chunkInL, float chunkInR, float chunkOutL, float chunkOutR, int32_t n) {
    if (chunkModulationRan_)
        modDisplay_ = chunkModAmounts_;
    else
        modDisplay_.fill(0.0f);

    // The peaks fall per chunk, not per unit of time.
    peaks_[kInputLeft] = std::max(kPeakFallPerChunk * peaks_[kInputLeft], chunkInL);
    peaks_[kInputRight] = std::max(kPeakFallPerChunk * peaks_[kInputRight], chunkInR);
    peaks_[kOutputLeft] = std::max(kPeakFallPerChunk * peaks_[kOutputLeft], chunkOutL);
    peaks_[kOutputRight] = std::max(kPeakFallPerChunk * peaks_[kOutputRight], chunkOutR);
    peaks_[kInput] = std::max(peaks_[kInputLeft], peaks_[kInputRight]);
    peaks_[kOutput] = std::max(peaks_[kOutputLeft], peaks_[kOutputRight]);

    publishCounter_ += n;
    if (publishCounter_ >= kPublishInterval) {
        // The surplus is dropped, so the interval depends on chunk size: chunks of 512 publish on
        // every second one, at 1024 samples.
        publishCounter_ = 0;
        publishTelemetry();
    }
}

void Engine::publishTelemetry() {
    using T = MetalVisualTelemetry;
    auto& v = telemetryStaging_.values;

    tank_.snapshotSurface(v.data() + T::kSurface);
    // Takes every second row and column of the 16-wide surface: row 3, column 5 reads offset 96 +
    // 10 = 106.
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t column = 0; column < 8; ++column)
            v[T::kSurfaceOverview + 8 * row + column] = v[T::kSurface + 16 * (2 * row) + 2 * column];

    for (int32_t block = 0; block < ModalTank::kBlocks; ++block) {
        // Maps -48..+12 dB to 0..1: an energy of 0.001 is -30 dB, becomes 18 and gives 0.3. The
        // floor keeps zero energy out of the logarithm.
        const double db = 10.0 * std::log10(std::max(tank_.blockEnergy(block), kEnergyFloor)) + kEnergyOffsetDb;
        v[T::kBandEnergy + block] = static_cast<float>(std::clamp(db, 0.0, kEnergyRangeDb) / kEnergyRangeDb);
    }

    for (int32_t i = 0; i < kHistoryLength; ++i) {
        const int32_t bh = (bhHistoryIndex_ + i) % kHistoryLength;
        const int32_t mod = (modHistoryIndex_ + i) % kHistoryLength;
        v[T::kBhField + i] = bhFieldHistory_[bh];
        v[T::kBhFlux + i] = bhFluxHistory_[bh];
        v[T::kEnvelopeTrace + i] = envelopeHistory_[mod];
        v[T::kLfoTrace + i] = lfoHistory_[mod];
    }

    for (int32_t i = 0; i < kModTargetCount; ++i)
        v[T::kModAmounts + i] = modDisplay_[i];
    v[T::kEnvelope] = envelopeDisplay_;
    v[T::kLfo] = lfoDisplay_;

    double voltage = circuitA_.operatingVoltage();
    if (settings_.routingMode == 0)
        voltage = std::min(voltage, circuitB_.operatingVoltage());
    v[T::kCircuitVoltage] = static_cast<float>(voltage);
    v[T::kLevelMatchDb] = decibels(output_.levelMatchGain, kGainFloor);
    for (int32_t i = 0; i < 6; ++i)
        v[T::kLevelsDb + i] = decibels(peaks_[i], kPeakFloor);
    for (int32_t i = 0; i < 4; ++i)
        v[T::kTankPoints + i] = tankPoints_[i];

    telemetry_.publish(telemetryStaging_);
}

} // namespace tarvinole::dsp
