#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/settings_record.h"

// Preset text for the clipboard: one element
//   <KestrivaunePreset v="1.0" name="..." data="<464 hex digits>"/>
// whose data attribute carries one SettingsRecord.
namespace tarvinole::plugin {

constexpr size_t kPresetTextMaxBytes = 16384;
constexpr size_t kImportedNameMaxBytes = 80;
constexpr std::string_view kImportedPresetFallbackName = "Imported Clipboard Preset";

// The text of a record under a name; characters that would end the attribute
// or the element (line ends, quotes, angle brackets) become spaces.
std::string buildPresetXml(std::string_view name, const uint8_t* record232);

// The raw value of the element's first attribute called `attribute`, or the
// empty text. Attributes are matched by their whole name, outside any quoted
// value, so a name holding ` data="` cannot pose as the data.
std::string extractXmlAttribute(std::string_view text, std::string_view attribute);

// Exactly 2n hex digits (either case) into n bytes.
bool decodeHex(std::string_view hex, uint8_t* out, size_t n);

struct ParsedPresetXml {
    std::string name;  // never empty, at most 80 bytes
    dsp::EngineSettings settings;
    TankPoints points;
};

// Validates a pasted text completely; `out` is untouched on failure.
bool parsePresetXml(std::string_view text, ParsedPresetXml& out);

} // namespace tarvinole::plugin
