/*
 * Fuzzes the preset XML reader: a text that parses is turned into a settings record, rebuilt as
 * XML, parsed again and turned into a second record, and the two records must match byte for byte.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "plugin/preset_xml.h"

using namespace tarvinole::plugin;

// Whatever name an accepted text carries, the text written from it parses
// back to the same sound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The result is dropped; the call only checks that attribute lookup survives arbitrary text.
    extractXmlAttribute(text, "v");
    ParsedPresetXml parsed;
    if (!parsePresetXml(text, parsed))
        return 0;
    FUZZ_CHECK(!parsed.name.empty() && parsed.name.size() <= kImportedNameMaxBytes);

    uint8_t record[kSettingsRecordSize];
    const TankPoints& p = parsed.points;
    writeSettingsRecord(parsed.settings, p.x1, p.y1, p.x2, p.y2, record, sizeof record);
    ParsedPresetXml again;
    // The parsed name goes back in, so a name that upsets the built text fails here.
    FUZZ_CHECK(parsePresetXml(buildPresetXml(parsed.name, record), again));
    uint8_t rewritten[kSettingsRecordSize];
    writeSettingsRecord(again.settings, again.points.x1, again.points.y1, again.points.x2, again.points.y2,
                        rewritten, sizeof rewritten);
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(record), sizeof record) ==
               std::string_view(reinterpret_cast<const char*>(rewritten), sizeof rewritten));
    return 0;
}
