/*
 * Turns the current sound into a one-line text and back. Export packs stored settings and tank
 * points into a record and spells it as hex; import finds the element, picks out its attributes,
 * decodes the hex and lets the record decoder check the bytes. Parsing fills local values first,
 * so the instance is changed through applyLoadedPreset once the whole text has been accepted.
 */
#include "plugin/preset_xml.h"

#include <utility>

#include "plugin/plugin_instance.h"
#include "plugin/preset_load.h"
#include "plugin/text_utf8.h"

namespace tarvinole::plugin {

namespace {

constexpr std::string_view kElementOpen = "<KestrivaunePreset";
constexpr std::string_view kHead = "<KestrivaunePreset v=\"1.0\" name=\"";
constexpr std::string_view kBetween = "\" data=\"";
constexpr std::string_view kTail = "\"/>";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// Two digits a byte make 464 for the 232-byte record; any other length is refused.
constexpr size_t kDataDigits = 2 * kSettingsRecordSize;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Position just after the element's name, or npos when the text holds no
// element of ours.
size_t attributesStart(std::string_view text)
{
    // A match counts when the name ends there, so an element named KestrivaunePresetBank is passed
    // over and the search resumes one character later.
    for (size_t at = text.find(kElementOpen); at != std::string_view::npos;
         at = text.find(kElementOpen, at + 1)) {
        const size_t end = at + kElementOpen.size();
        if (end == text.size() || isXmlSpace(text[end]) || text[end] == '/' || text[end] == '>')
            return end;
    }
    return std::string_view::npos;
}

} // namespace

std::string buildPresetXml(std::string_view name, const uint8_t* record232)
{
    std::string text;
    text.reserve(kHead.size() + name.size() + kBetween.size() + kDataDigits + kTail.size());
    text += kHead;
    // Each forbidden character is swapped for one space, so the reserved length stays exact. No
    // escapes are written, which matches a reader that returns raw values.
    for (char c : name)
        text += (c == '\n' || c == '\r' || c == '"' || c == '<' || c == '>') ? ' ' : c;
    text += kBetween;
    for (size_t i = 0; i < kSettingsRecordSize; ++i) {
        text += kHexDigits[record232[i] >> 4];
        text += kHexDigits[record232[i] & 0x0F];
    }
    text += kTail;
    return text;
}

std::string extractXmlAttribute(std::string_view text, std::string_view attribute)
{
    size_t pos = attributesStart(text);
    if (pos == std::string_view::npos)
        return {};
    // name = "value" pairs until the element closes or stops making sense.
    while (pos < text.size()) {
        while (pos < text.size() && isXmlSpace(text[pos]))
            ++pos;
        const size_t nameStart = pos;
        while (pos < text.size() && !isXmlSpace(text[pos]) && text[pos] != '=' && text[pos] != '/' &&
               text[pos] != '>')
            ++pos;
        // The closing slash or bracket gives an empty name and ends the scan. The equals sign must
        // touch both the name and the opening quote; a space on either side also ends the scan
        // with nothing.
        if (pos == nameStart || pos >= text.size() || text[pos] != '=' || pos + 1 >= text.size() ||
            text[pos + 1] != '"')
            return {};
        const std::string_view name = text.substr(nameStart, pos - nameStart);
        const size_t valueStart = pos + 2;
        const size_t valueEnd = text.find('"', valueStart);
        if (valueEnd == std::string_view::npos)
            return {};
        if (name == attribute)
            return std::string(text.substr(valueStart, valueEnd - valueStart));
        pos = valueEnd + 1;
    }
    return {};
}

// A bad digit midway returns false with the earlier bytes already in out, so a caller must ignore
// the buffer after a failure.
bool decodeHex(std::string_view hex, uint8_t* out, size_t n)
{
    if (hex.size() != 2 * n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The digits A7 give 10 * 16 + 7 = 167.
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

bool parsePresetXml(std::string_view text, ParsedPresetXml& out)
{
    // Without the element, no data attribute is found.
    if (text.empty() || text.size() > kPresetTextMaxBytes)
        return false;
    const std::string data = extractXmlAttribute(text, "data");
    uint8_t record[kSettingsRecordSize] = {};
    ParsedPresetXml parsed;
    if (data.size() != kDataDigits || !decodeHex(data, record, kSettingsRecordSize) ||
        !decodeSettingsRecord(record, kSettingsRecordSize, parsed.settings, parsed.points))
        return false;
    const std::string name = extractXmlAttribute(text, "name");
    // A missing and an empty name look alike here, and both take the fallback.
    parsed.name = name.empty() ? std::string(kImportedPresetFallbackName)
                               : std::string(utf8Prefix(name, kImportedNameMaxBytes));
    out = std::move(parsed);
    return true;
}

std::string TarvinolePluginInstance::presetToXml() const
{
    const std::array<float, 4> points = tankPositions();
    uint8_t record[kSettingsRecordSize] = {};
    writeSettingsRecord(buildStoredSettings(), points[0], points[1], points[2], points[3], record, sizeof record);
    std::string name = currentPresetDisplayName();
    // The display mark is state, not part of the name: "Glass *" has 7 bytes and is cut to 5. The
    // literal must stay equal to kModifiedMark in preset_names.cpp.
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, " *") == 0)
        name.resize(name.size() - 2);
    return buildPresetXml(name, record);
}

bool TarvinolePluginInstance::importPresetXml(std::string_view text)
{
    ParsedPresetXml parsed;
    if (!parsePresetXml(text, parsed))
        return false;
    // A pasted sound is not a file: it has no stem.
    applyLoadedPreset(*this, parsed.settings, parsed.points, std::move(parsed.name), std::string());
    return true;
}

} // namespace tarvinole::plugin
