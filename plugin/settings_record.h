#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/engine_settings.h"

// SettingsRecord: the fixed little-endian byte form of one sound plus the two
// tank points, embedded in the host state, user preset files and preset text.
namespace tarvinole::plugin {

constexpr size_t kSettingsRecordSize = 232;
constexpr uint32_t kSettingsRecordVersion = 0x00060000u;

// Sizes of the older, shorter layouts the reader still accepts.
constexpr size_t kSettingsRecordSizeV5 = 216;
constexpr size_t kSettingsRecordSizeV4 = 196;
constexpr size_t kSettingsRecordSizeMinimal = 144;

struct TankPoints {
    double x1 = 0.68;
    double y1 = 0.34;
    double x2 = 0.32;
    double y2 = 0.71;
};

// Writes the current 232-byte layout; returns 232, or 0 without touching `out`
// when it is missing or smaller than a record.
size_t writeSettingsRecord(const dsp::EngineSettings& settings, double x1, double y1, double x2,
                           double y2, uint8_t* out, size_t capacity);

// Reads a record of any accepted layout and sanitises every field. On failure
// returns false and leaves every output untouched.
bool decodeSettingsRecord(const uint8_t* bytes, size_t length, dsp::EngineSettings& settings,
                          double& x1, double& y1, double& x2, double& y2);

bool decodeSettingsRecord(const uint8_t* bytes, size_t length, dsp::EngineSettings& settings,
                          TankPoints& points);

} // namespace tarvinole::plugin
