#pragma once

#include <string>

// The editor keeps its texts in UTF-8 and hands UTF-16 to the platform's text
// and window calls. The wide side is char16_t so that a conversion gives the
// same code units in the native build as on Windows, where wchar_t is 16-bit.
namespace tarvinole::ui {

// A null or empty text gives an empty string; an ill-formed sequence becomes
// U+FFFD, as the system's converter does without its strict flag.
std::u16string utf8ToWide(const char* text);

// A lone surrogate becomes U+FFFD.
std::string wideToUtf8(const char16_t* text);

#ifdef _WIN32
// Win32 wide text is the same UTF-16 in wchar_t.
inline const wchar_t* asWideChars(const std::u16string& text)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline std::string wideToUtf8(const wchar_t* text)
{
    return wideToUtf8(reinterpret_cast<const char16_t*>(text));
}
#endif

} // namespace tarvinole::ui
