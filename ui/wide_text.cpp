/*
 * Converts null-terminated texts between UTF-8 and UTF-16 one code point at a time, splitting or
 * joining surrogate pairs on the wide side.
 */
#include "ui/wide_text.h"

#include "plugin/text_utf8.h"

#include <string_view>

namespace tarvinole::ui {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf16(std::u16string& out, char32_t value)
{
    // Values past U+FFFF need two units: U+1F4CB has offset 0xF4CB, giving 0xD83D and 0xDCCB.
    if (value >= 0x10000) {
        const char32_t offset = value - 0x10000;
        out += static_cast<char16_t>(0xD800 + (offset >> 10));
        out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    } else {
        out += static_cast<char16_t>(value);
    }
}

} // namespace

std::u16string utf8ToWide(const char* text)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    const std::string_view bytes(text);
    out.reserve(bytes.size());
    // The loop has no step of its own and relies on decodeUtf8Scalar to move pos forward.
    for (size_t pos = 0; pos < bytes.size();)
        appendUtf16(out, plugin::decodeUtf8Scalar(bytes, pos));
    return out;
}

std::string wideToUtf8(const char16_t* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        const char32_t unit = text[i];
        // Reading text[i + 1] stays in bounds: after a nonzero unit comes at worst the terminator,
        // which is no low surrogate.
        if (isHighSurrogate(unit) && isLowSurrogate(text[i + 1])) {
            const char32_t low = text[++i];
            plugin::appendUtf8Scalar(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            plugin::appendUtf8Scalar(out, kReplacement);
        } else {
            plugin::appendUtf8Scalar(out, unit);
        }
    }
    return out;
}

} // namespace tarvinole::ui
