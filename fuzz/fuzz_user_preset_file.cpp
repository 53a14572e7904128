/*
 * Fuzzes the user preset file in two stages: first reading only its name and meta texts and
 * deriving a stem from the name, then decoding the whole file, encoding it and decoding it again.
 */
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "plugin/user_preset_file.h"

using namespace tarvinole::plugin;

// A file the load accepts is written back with the same name, and its name
// always gives a usable stem.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name, meta;
    if (readUserPresetTexts(data, size, name, meta)) {
        FUZZ_CHECK(name.size() <= kUserPresetTextBytes && meta.size() <= kUserPresetTextBytes);
        std::string category, notes;
        splitPresetMeta(meta, category, notes);
        const std::string stem = userPresetStemFor(name);
        FUZZ_CHECK(stem.size() <= kUserPresetStemLength);
        for (char c : stem)
            FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-');
    }
    // Runs even when the texts could not be read, so both readers see every input.
    UserPresetContent content;
    if (!decodeUserPresetFile(data, size, content))
        return 0;
    const auto image = encodeUserPresetFile(content.name, content.meta, content.settings, content.points);
    UserPresetContent again;
    FUZZ_CHECK(decodeUserPresetFile(image.data(), image.size(), again));
    // Meta, settings and points are not compared.
    FUZZ_CHECK(again.name == content.name);
    return 0;
}
