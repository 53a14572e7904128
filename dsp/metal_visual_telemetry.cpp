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
    records_[1] = records_[0];
}

void TelemetryDoubleBuffer::copyFront(MetalVisualTelemetry& out) const {
    out = records_[frontIndex_.load(std::memory_order_acquire)];
}

} // namespace tarvinole::dsp
