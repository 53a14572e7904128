/*
 * Converts text between UTF-8 and the platform's wide strings, one scalar value at a time. UTF-8
 * input is decoded by decodeUtf8Scalar and re-emitted as wide units, while wide input has its
 * surrogates paired or replaced and is then written by appendUtf8Scalar. The path functions choose
 * at compile time, by the character type of std::filesystem::path, between these conversions and a
 * plain byte copy. No state is kept between calls; the caller's pos is what carries a decode
 * forward.
 */
#include "plugin/text_utf8.h"

#include <cstdint>
#include <cwchar>
#include <type_traits>

namespace tarvinole::plugin {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

} // namespace

// Starts from the payload bits of the lead byte and shifts in six bits per following byte: E2 82
// AC gives 2, then 130, then 0x20AC.
char32_t decodeUtf8Scalar(std::string_view text, size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    int length = 0;
    char32_t value = 0;
    // Bounds for the next byte. Leads E0 and F0 raise low to shut out overlong forms, ED lowers
    // high to shut out surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        if (pos >= text.size())
            return kReplacement;
        const auto byte = static_cast<unsigned char>(text[pos]);
        // pos stays on the refused byte, so the next call starts there: E2 82 41 yields one U+FFFD
        // and then the letter A.
        if (byte < low || byte > high)
            return kReplacement;
        // The narrowed range applies to the second byte alone.
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (byte & 0x3Fu);
        ++pos;
    }
    return value;
}

// Surrogates and values above U+10FFFF are not checked here, so the caller must replace them
// first, as wideToUtf8 does.
void appendUtf8Scalar(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

namespace {

// Paths hold UTF-16 on Windows and UTF-8 bytes elsewhere.
template <typename Char>
std::basic_string<Char> nativeFromUtf8(std::string_view text)
{
    // Where paths hold bytes, the text passes through unchecked and unchanged, even if it is
    // ill-formed UTF-8.
    if constexpr (std::is_same_v<Char, wchar_t>)
        return utf8ToWide(text);
    else
        return std::string(text);
}

template <typename Char>
std::string nativeToUtf8(const std::basic_string<Char>& text)
{
    if constexpr (std::is_same_v<Char, wchar_t>)
        return wideToUtf8(std::wstring_view(text));
    else
        return text;
}

} // namespace

std::wstring utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t value = decodeUtf8Scalar(text, pos);
        if (kWideIsUtf16 && value >= 0x10000) {
            // U+1F600 leaves the offset 0xF600, which splits into D83D and DE00.
            const char32_t offset = value - 0x10000;
            out += static_cast<wchar_t>(0xD800 + (offset >> 10));
            out += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out += static_cast<wchar_t>(value);
        }
    }
    return out;
}

std::string wideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto value = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if (value >= 0xD800 && value <= 0xDFFF) {
            // With 32-bit units a surrogate is never valid, so even two matching halves become two
            // U+FFFD there.
            const bool pairs = kWideIsUtf16 && value <= 0xDBFF && i + 1 < text.size() &&
                               text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (pairs) {
                value = 0x10000 + ((value - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                ++i;
            } else {
                value = kReplacement;
            }
        } else if (value > 0x10FFFF) {
            value = kReplacement;
        }
        appendUtf8Scalar(out, value);
    }
    return out;
}

std::wstring utf8ToWide(const char* text)
{
    return text == nullptr ? std::wstring() : utf8ToWide(std::string_view(text));
}

std::string wideToUtf8(const wchar_t* text)
{
    return text == nullptr ? std::string() : wideToUtf8(std::wstring_view(text));
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(nativeFromUtf8<std::filesystem::path::value_type>(text));
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    return nativeToUtf8(path.native());
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // A sequence is at most four bytes, so at most three are given back.
    size_t cut = maxBytes;
    // text[cut] is the first byte left out; while it is a continuation byte, the cut lies inside a
    // sequence. For 61 E2 82 AC and a limit of 3, cut goes from 3 to 1 and only the first letter
    // stays.
    while (cut > 0 && maxBytes - cut < 3 && isContinuation(static_cast<unsigned char>(text[cut])))
        --cut;
    return text.substr(0, cut);
}

} // namespace tarvinole::plugin
