/*
 * Decides which of the seven UI languages to use from what the system reports, and maps languages
 * to their two-letter codes. querySystemLanguageSources collects the raw names, and
 * detectUiLanguage runs them in order through parseLanguageCode until one is recognised. Querying
 * and choosing are separate, so the choice depends only on the sources passed in.
 */
#include "ui/ui_language.h"

#include <algorithm>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvinole::ui {

namespace {

struct LanguageCodes {
    const char* lower;
    const char* upper;
};

// Indexed by the UiLanguage value, so the rows must keep the enum's order.
constexpr LanguageCodes kCodes[kUiLanguageCount] = {
    {"en", "EN"}, {"ko", "KO"}, {"ja", "JA"}, {"de", "DE"}, {"es", "ES"}, {"fr", "FR"}, {"zh", "ZH"},
};

// The order in which codes are compared; English is tried last.
constexpr UiLanguage kMatchOrder[kUiLanguageCount] = {
    kLanguageKorean, kLanguageJapanese, kLanguageGerman, kLanguageSpanish,
    kLanguageFrench, kLanguageChinese,  kLanguageEnglish,
};

// Parsing looks at two characters only, so cutting longer names loses nothing.
constexpr size_t kMaxNameCharacters = 63;

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Language names are ASCII; anything else cannot start a known code.
std::string asciiCopy(const std::u16string& name)
{
    std::string out;
    const size_t count = std::min(name.size(), kMaxNameCharacters);
    // A unit above 127 becomes '?', which is in no code, so the narrowing cast cannot turn it into
    // a matching letter.
    for (size_t i = 0; i < count; ++i)
        out += name[i] > 127 ? '?' : static_cast<char>(name[i]);
    return out;
}

ParsedLanguage parse(const std::string& text) { return parseLanguageCode(text.c_str(), text.size()); }

} // namespace

// Out-of-range values go to the nearest end: -1 gives 0 (English) and 9 gives 6 (Chinese).
UiLanguage clampUiLanguage(int32_t language) { return std::clamp(language, 0, kUiLanguageCount - 1); }

const char* languageCodeLower(UiLanguage language) { return kCodes[clampUiLanguage(language)].lower; }

const char* languageCode(UiLanguage language) { return kCodes[clampUiLanguage(language)].upper; }

ParsedLanguage parseLanguageCode(const char* text, size_t length)
{
    if (text == nullptr || length < 2)
        return {};
    const char first = foldAscii(text[0]);
    const char second = foldAscii(text[1]);
    for (const UiLanguage language : kMatchOrder) {
        const char* code = kCodes[language].lower;
        if (first == code[0] && second == code[1])
            return {language, true};
    }
    return {};
}

UiLanguage detectUiLanguage(const SystemLanguageSources& sources)
{
    // Unknown names are passed over, not taken as English: "pt-BR" followed by "de-DE" gives
    // German.
    for (const std::u16string& name : sources.preferredUiLanguages) {
        const ParsedLanguage parsed = parse(asciiCopy(name));
        if (parsed.valid)
            return parsed.language;
    }
    if (const ParsedLanguage parsed = parse(asciiCopy(sources.userDefaultLocale)); parsed.valid)
        return parsed.language;
    // A LANG of "C" is too short to parse and ends at the English fallback.
    if (sources.langVariable) {
        if (const ParsedLanguage parsed = parse(*sources.langVariable); parsed.valid)
            return parsed.language;
    }
    return kLanguageEnglish;
}

#ifdef _WIN32
SystemLanguageSources querySystemLanguageSources()
{
    SystemLanguageSources sources;
    WCHAR names[256] = {};
    ULONG count = 0;
    ULONG size = 256;
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &size) != FALSE) {
        // A list of null-terminated names ended by an empty one.
        for (ULONG i = 0; i < size && names[i] != 0;) {
            std::u16string name;
            while (i < size && names[i] != 0)
                name += static_cast<char16_t>(names[i++]);
            sources.preferredUiLanguages.push_back(name);
            // Steps over the terminator. With "de-DE" and "en-US", i goes from 5 to 6, then from
            // 11 to 12, where the empty name ends the loop.
            ++i;
        }
    }
    WCHAR locale[LOCALE_NAME_MAX_LENGTH] = {};
    // The call returns 0 on failure, which leaves userDefaultLocale empty and so unrecognised.
    if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0) {
        for (const WCHAR* c = locale; *c != 0; ++c)
            sources.userDefaultLocale += static_cast<char16_t>(*c);
    }
    // The text is copied, since a later change to the environment may invalidate getenv's pointer.
    if (const char* lang = std::getenv("LANG"))
        sources.langVariable = std::string(lang);
    return sources;
}
#else
SystemLanguageSources querySystemLanguageSources()
{
    SystemLanguageSources sources;
    if (const char* lang = std::getenv("LANG"))
        sources.langVariable = std::string(lang);
    return sources;
}
#endif

UiLanguage detectUiLanguage() { return detectUiLanguage(querySystemLanguageSources()); }

} // namespace tarvinole::ui
