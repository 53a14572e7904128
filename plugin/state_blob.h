#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/engine_settings.h"
#include "plugin/settings_record.h"

// StateBlob: the 480-byte host state of one instance (live sound, the other
// A/B slot, bypass, Mix Lock, A/B flag, factory index, zoom, CRC-32), and the
// older, shorter forms a restore still accepts.
namespace tarvinole::plugin {

class TarvinolePluginInstance;

constexpr size_t kStateBlobSize = 480;

// What a state carries; the writer stores all of it.
struct StateSnapshot {
    dsp::EngineSettings live;
    TankPoints points;
    bool bypass = false;
    bool mixLock = false;
    bool slotBActive = false;
    int32_t factoryPreset = 0;
    float uiScale = 1.0f;
    dsp::EngineSettings inactiveSlot;
};

enum class StateForm { Full480, Full448, Short212, Short156, BareRecord };

// A decoded state; the flags say which parts the accepted form held.
struct DecodedState {
    StateForm form = StateForm::BareRecord;
    dsp::EngineSettings live;
    TankPoints points;
    bool bypass = false;
    bool hasPresetIndex = false;
    int32_t factoryPreset = 0;  // clamped to the factory rows
    bool hasUiScale = false;
    float uiScale = 1.0f;       // as stored; the instance clamps it
    bool hasMixLockAndSlots = false;
    bool mixLock = false;
    bool slotBActive = false;
    bool hasInactiveSlot = false;  // record 2 decoded
    dsp::EngineSettings inactiveSlot;
};

void encodeStateBlob(const StateSnapshot& snapshot, uint8_t* out480);

// Tries the 480-, 448-, 212- and 156-byte forms, then a bare SettingsRecord.
// False when none is accepted; `out` is then untouched.
bool decodeStateBlob(const uint8_t* bytes, size_t length, DecodedState& out);

// Fills the 480-byte buffer with the instance's current state.
void writeStateBlob(const TarvinolePluginInstance& instance, uint8_t* out480);

} // namespace tarvinole::plugin
