#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dsp/engine_settings.h"
#include "plugin/settings_record.h"

// UserPresetFile: the 436-byte ".zqvpreset" file of one user preset (magic
// "ZQVP", version, name, meta text, one SettingsRecord, CRC-32), and the file
// stem rule that names it.
namespace tarvinole::plugin {

constexpr size_t kUserPresetFileSize = 436;
constexpr size_t kUserPresetTextBytes = 95;  // name and meta, each in a 96-byte field
constexpr size_t kUserPresetStemLength = 64;
constexpr std::string_view kUserPresetExtension = ".zqvpreset";
constexpr std::string_view kDefaultUserPresetMeta = "User Custom";

struct UserPresetContent {
    std::string name;
    std::string meta;
    dsp::EngineSettings settings;
    TankPoints points;
};

// A text as its 95-byte field holds it: up to its first NUL, cut at a
// character boundary.
std::string storedPresetText(std::string_view text);

// The file image of a sound; an empty meta is stored as "User Custom".
std::array<uint8_t, kUserPresetFileSize> encodeUserPresetFile(std::string_view name, std::string_view meta,
                                                              const dsp::EngineSettings& settings,
                                                              const TankPoints& points);

// Full check for a load: size, magic, CRC-32 and the embedded record. The
// version field is not read. `out` is untouched on failure.
bool decodeUserPresetFile(const uint8_t* bytes, size_t length, UserPresetContent& out);

// Quick check for a listing: the magic only, then the two texts.
bool readUserPresetTexts(const uint8_t* bytes, size_t length, std::string& name, std::string& meta);

// Splits the meta text into a category and notes at its first "|".
void splitPresetMeta(std::string_view meta, std::string& category, std::string& notes);

// The file stem of a preset name: ASCII letters, digits, "_" and "-" kept,
// every other byte "_", at most 64 characters.
std::string userPresetStemFor(std::string_view name);

// Windows opens a device, not a file, for these stems (CON, NUL, COM1...).
bool isReservedDeviceStem(std::string_view stem);

} // namespace tarvinole::plugin
