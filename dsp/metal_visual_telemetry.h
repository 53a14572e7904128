#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvinole::dsp {

// One frame of display data from the audio thread, read by the editor.
struct MetalVisualTelemetry {
    static constexpr int32_t kSize = 856;
    static constexpr int32_t kSurfaceOverview = 0;   // 8 x 8
    static constexpr int32_t kSurface = 64;          // 16 x 16
    static constexpr int32_t kBandEnergy = 320;      // 4 mode groups, 0..1
    static constexpr int32_t kBhField = 324;         // 128 points, oldest first
    static constexpr int32_t kBhFlux = 452;
    static constexpr int32_t kEnvelopeTrace = 580;
    static constexpr int32_t kLfoTrace = 708;
    static constexpr int32_t kModAmounts = 836;      // 6 targets, -1..1
    static constexpr int32_t kEnvelope = 842;
    static constexpr int32_t kLfo = 843;
    static constexpr int32_t kCircuitVoltage = 844;
    static constexpr int32_t kLevelMatchDb = 845;
    static constexpr int32_t kLevelsDb = 846;        // in, out, in L, in R, out L, out R
    static constexpr int32_t kTankPoints = 852;      // x1, y1, x2, y2
    static constexpr int32_t kHistoryLength = 128;

    std::array<float, kSize> values{};

    // The frame shown before any audio has run.
    static MetalVisualTelemetry initial();
};

// Two records and the index of the one readers may copy.
// Audio thread: publish() writes the record that is not the front one and
// then stores the new front index (release).
// UI thread: copyFront() loads the index (acquire) and copies that record
// without a lock. Each record carries a version that is odd while it is being
// written; a copy that overlapped a rewrite (the writer comes back to a record
// only two publications later) is taken again, so a reader always gets a
// whole frame and the writer never waits.
class TelemetryDoubleBuffer {
public:
    TelemetryDoubleBuffer();

    void publish(const MetalVisualTelemetry& record);
    void copyFront(MetalVisualTelemetry& out) const;
    int32_t frontIndex() const { return frontIndex_.load(std::memory_order_acquire); }

private:
    static constexpr int32_t kMaxCopyAttempts = 8;

    mutable MetalVisualTelemetry records_[2];
    std::atomic<uint32_t> versions_[2] = {};
    std::atomic<int32_t> frontIndex_{0};
};

} // namespace tarvinole::dsp
