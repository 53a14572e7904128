#pragma once

#include <cstdint>

namespace tarvinole::dsp {

// Value sets of the discrete parameters.
enum class RoutingMode : int32_t { PureDriveAndIron = 0, SpringTank = 1, SteelPlate = 2 };
enum class CircuitType : int32_t { VintageTube1957 = 0, ConsoleTube1964 = 1, Diode1975 = 2 };
enum class ModTarget : int32_t { Cutoff = 0, Drive = 1, Shimmer = 2, Feedback = 3, Morph = 4, Wet = 5 };
enum class LfoWave : int32_t { Sine = 0, Triangle = 1, Ramp = 2, SmoothSampleAndHold = 3, Drift = 4 };

// One sound in engine units: the engine's input, the unit of the A/B slots and
// the undo ring, and the payload of factory presets and stored records.
// Stored forms are written field by field, never by copying this struct.
struct EngineSettings {
    int32_t routingMode = 2;
    int32_t circuit = 0;
    double driveDb = 9.0;
    double iron = 0.55;
    double shimmer = 18.0;
    double decay = 2.8;
    double cutoffHz = 3600.0;
    double resonance = 0.35;
    double morph = 0.0;
    double feedback = 0.25;
    double lowCutHz = 85.0;
    double mix = 0.45;
    uint8_t levelMatch = 1;
    uint8_t zeroLatency = 0;
    double envAttackMs = 12.0;
    double envReleaseMs = 220.0;
    double envDepth = 0.0;
    int32_t envTarget = 0;
    double lfoRateHz = 0.65;
    int32_t lfoWave = 0;
    double lfoDepth = 0.0;
    int32_t lfoTarget = 0;
    double preDelayMs = 0.0;
    int32_t preDelaySync = 0;
    double width = 1.0;
    uint8_t freeze = 0;
    double brightness = 0.0;
    double trimDb = 0.0;
};

static_assert(sizeof(EngineSettings) == 208, "EngineSettings keeps its 208-byte layout");

} // namespace tarvinole::dsp
