/*
 * Hands display frames from one writer to readers through two records, each guarded by a version
 * counter. publish() fills the record behind the front index and then flips the index; copyFront()
 * copies the front record and accepts it only if its version was even and did not change
 * meanwhile. There must be a single publisher, since two could pick the same back record.
 */
#include "dsp/metal_visual_telemetry.h"

namespace tarvinole::dsp {

namespace {
constexpr float kIdleCircuitVoltage = 238.0f;
constexpr float kIdleLevelDb = -90.0f;
constexpr float kDefaultTankPoints[4] = {0.68f, 0.34f, 0.32f, 0.71f};
} // namespace

MetalVisualTelemetry MetalVisualTelemetry::initial() {
    MetalVisualTelemetry t;
    t.values[kCircuitVoltage] = kIdleCircuitVoltage;
    for (int32_t i = 0; i < 6; ++i)
        t.values[kLevelsDb + i] = kIdleLevelDb;
    for (int32_t i = 0; i < 4; ++i)
        t.values[kTankPoints + i] = kDefaultTankPoints[i];
    return t;
}

TelemetryDoubleBuffer::TelemetryDoubleBuffer() {
    records_[0] = MetalVisualTelemetry::initial();
    // Both records start as the idle frame, so a read before the first publish shows it.
    records_[1] = records_[0];
}

void TelemetryDoubleBuffer::publish(const MetalVisualTelemetry& record) {
    // Relaxed is enough here because only the publisher changes the index and versions.
    const int32_t back = 1 - frontIndex_.load(std::memory_order_relaxed);
    const uint32_t version = versions_[back].load(std::memory_order_relaxed);
    versions_[back].store(version + 1, std::memory_order_relaxed);
    // Keeps the odd version ahead of the float writes: a reader that sees a new float also sees
    // the version change.
    std::atomic_thread_fence(std::memory_order_release);
    for (int32_t i = 0; i < MetalVisualTelemetry::kSize; ++i)
        std::atomic_ref<float>(records_[back].values[i]).store(record.values[i], std::memory_order_relaxed);
    // A version of 4 goes to 5 during the write and 6 after it.
    versions_[back].store(version + 2, std::memory_order_release);
    frontIndex_.store(back, std::memory_order_release);
}

void TelemetryDoubleBuffer::copyFront(MetalVisualTelemetry& out) const {
    for (int32_t attempt = 0; attempt < kMaxCopyAttempts; ++attempt) {
        // Read again on each attempt, so a retry moves to the newest front record.
        const int32_t front = frontIndex_.load(std::memory_order_acquire);
        const uint32_t before = versions_[front].load(std::memory_order_acquire);
        for (int32_t i = 0; i < MetalVisualTelemetry::kSize; ++i)
            out.values[i] = std::atomic_ref<float>(records_[front].values[i]).load(std::memory_order_relaxed);
        // Keeps the float loads ahead of the second version check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1u) == 0 && versions_[front].load(std::memory_order_relaxed) == before)
            return;
    }
}

} // namespace tarvinole::dsp
