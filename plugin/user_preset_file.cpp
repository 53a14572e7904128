/*
 * Translates between the parts of a user preset and its fixed-size byte image, and derives the
 * file stem, category and notes from its texts. Encoding fits both texts into their fields, adds
 * the settings record and finishes with a CRC over all that precedes it. Decoding begins with the
 * same length and magic test that a listing uses, then checks the CRC and the record. The
 * functions work on memory alone and keep no state, so reading and writing files is left to the
 * caller.
 */
#include "plugin/user_preset_file.h"

#include <cctype>
#include <cstring>

#include "plugin/crc32.h"
#include "plugin/little_endian.h"
#include "plugin/text_utf8.h"

namespace tarvinole::plugin {

namespace {

constexpr uint8_t kMagic[4] = {'Z', 'Q', 'V', 'P'};
constexpr uint32_t kVersion = 0x00010001u;
constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 4;
constexpr size_t kNameOffset = 8;
constexpr size_t kMetaOffset = 104;
constexpr size_t kTextFieldBytes = kUserPresetTextBytes + 1;
constexpr size_t kRecordOffset = 200;
constexpr size_t kCrcOffset = 432;

// The offsets are tied together: 8 + 96 = 104, 104 + 96 = 200, and a 232-byte record then ends at
// 432, where the four CRC bytes complete the 436. Changing one size means moving what follows it.
static_assert(kNameOffset + kTextFieldBytes == kMetaOffset && kMetaOffset + kTextFieldBytes == kRecordOffset,
              "name and meta fields sit back to back");
static_assert(kRecordOffset + kSettingsRecordSize == kCrcOffset && kCrcOffset + 4 == kUserPresetFileSize,
              "the record ends right before the CRC");

constexpr std::string_view kNotesWithoutBar = "User Custom Preset (.zqvpreset)";
constexpr std::string_view kCategoryWhenEmpty = "User";

// Without a NUL, find returns npos and substr keeps the whole text.
std::string_view untilNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// A field's text ends at its first NUL and never runs past its last byte.
std::string fieldText(const uint8_t* bytes, size_t offset)
{
    const auto* start = reinterpret_cast<const char*>(bytes + offset);
    return std::string(untilNul(std::string_view(start, kUserPresetTextBytes)));
}

void writeField(uint8_t* image, size_t offset, std::string_view text)
{
    // At most 95 of the field's 96 bytes are written, and the image starts zeroed, so the text is
    // always followed by a NUL.
    const std::string stored = storedPresetText(text);
    std::memcpy(image + offset, stored.data(), stored.size());
}

// The cast matters because the character functions are undefined for negative values, which bytes
// above 0x7F give where char is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::string storedPresetText(std::string_view text)
{
    return std::string(utf8Prefix(untilNul(text), kUserPresetTextBytes));
}

std::array<uint8_t, kUserPresetFileSize> encodeUserPresetFile(std::string_view name, std::string_view meta,
                                                              const dsp::EngineSettings& settings,
                                                              const TankPoints& points)
{
    std::array<uint8_t, kUserPresetFileSize> image{};
    std::memcpy(image.data() + kMagicOffset, kMagic, sizeof kMagic);
    writeU32(image.data(), kVersionOffset, kVersion);
    writeField(image.data(), kNameOffset, name);
    // Testing up to the first NUL also gives the default to a meta that starts with one, which
    // would otherwise be stored as an empty field.
    writeField(image.data(), kMetaOffset, untilNul(meta).empty() ? kDefaultUserPresetMeta : meta);
    writeSettingsRecord(settings, points.x1, points.y1, points.x2, points.y2, image.data() + kRecordOffset,
                        kSettingsRecordSize);
    // Must come last, since the CRC covers bytes 0 to 431, including the record.
    writeU32(image.data(), kCrcOffset, crc32(image.data(), kCrcOffset));
    return image;
}

bool readUserPresetTexts(const uint8_t* bytes, size_t length, std::string& name, std::string& meta)
{
    // Bytes after the first 436 are ignored, so a longer buffer passes.
    if (bytes == nullptr || length < kUserPresetFileSize ||
        std::memcmp(bytes + kMagicOffset, kMagic, sizeof kMagic) != 0)
        return false;
    name = fieldText(bytes, kNameOffset);
    meta = fieldText(bytes, kMetaOffset);
    return true;
}

bool decodeUserPresetFile(const uint8_t* bytes, size_t length, UserPresetContent& out)
{
    UserPresetContent decoded;
    // The order counts: the text reader has to confirm the length before the CRC and the record
    // are read at fixed offsets.
    if (!readUserPresetTexts(bytes, length, decoded.name, decoded.meta) ||
        readU32(bytes, kCrcOffset) != crc32(bytes, kCrcOffset) ||
        !decodeSettingsRecord(bytes + kRecordOffset, kSettingsRecordSize, decoded.settings, decoded.points))
        return false;
    out = std::move(decoded);
    return true;
}

// "Hall | bright | long" gives the category "Hall" and the notes "bright | long"; only the spaces
// around the first bar are trimmed. meta must not view either output string, because category is
// assigned while notes still has to be copied from meta.
void splitPresetMeta(std::string_view meta, std::string& category, std::string& notes)
{
    if (meta.empty()) {
        category = kCategoryWhenEmpty;
        notes.clear();
        return;
    }
    const size_t bar = meta.find('|');
    if (bar == std::string_view::npos) {
        category = meta;
        notes = kNotesWithoutBar;
        return;
    }
    std::string_view before = meta.substr(0, bar);
    while (!before.empty() && isSpace(before.back()))
        before.remove_suffix(1);
    std::string_view after = meta.substr(bar + 1);
    while (!after.empty() && isSpace(after.front()))
        after.remove_prefix(1);
    category = before;
    notes = after;
}

// Works byte by byte, so a two-byte UTF-8 character becomes two underscores. Different names can
// share a stem: "A b" and "A_b" both give "A_b".
std::string userPresetStemFor(std::string_view name)
{
    std::string stem;
    for (char c : name) {
        if (stem.size() == kUserPresetStemLength)
            break;
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = byte < 0x80 && (std::isalnum(byte) != 0 || c == '_' || c == '-');
        stem += kept ? c : '_';
    }
    return stem;
}

bool isReservedDeviceStem(std::string_view stem)
{
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (equalsNoCase(stem, device))
            return true;
    // Exactly three letters and one digit match, in either case: "com1" is reserved, "COM10" is
    // not.
    if (stem.size() == 4 && std::isdigit(static_cast<unsigned char>(stem[3])) != 0)
        return equalsNoCase(stem.substr(0, 3), "COM") || equalsNoCase(stem.substr(0, 3), "LPT");
    return false;
}

} // namespace tarvinole::plugin
