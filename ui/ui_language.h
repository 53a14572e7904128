#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvinole::ui {

// Index of a UI language; every lookup clamps it to 0..6.
using UiLanguage = int32_t;

enum : UiLanguage {
    kLanguageEnglish = 0,
    kLanguageKorean = 1,
    kLanguageJapanese = 2,
    kLanguageGerman = 3,
    kLanguageSpanish = 4,
    kLanguageFrench = 5,
    kLanguageChinese = 6,
};
inline constexpr int32_t kUiLanguageCount = 7;

UiLanguage clampUiLanguage(int32_t language);

// "en", "ko", ...: the codes written to the preferences and passed to the manual.
const char* languageCodeLower(UiLanguage language);
// "EN", "KO", ...: the codes of the language card and menu.
const char* languageCode(UiLanguage language);

struct ParsedLanguage {
    UiLanguage language = kLanguageEnglish;
    bool valid = false;
};

// Only the first two characters count, case-folded: "english", "EN-us" and
// "en_GB.UTF-8" are all English; fewer than two characters are invalid.
ParsedLanguage parseLanguageCode(const char* text, size_t length);

// What the system says about the user's language, in the order it is asked.
struct SystemLanguageSources {
    std::vector<std::u16string> preferredUiLanguages; // empty when the query failed
    std::u16string userDefaultLocale;                  // empty when the query failed
    std::optional<std::string> langVariable;           // the LANG environment variable
};

// The first source with a known language wins; with none, English.
UiLanguage detectUiLanguage(const SystemLanguageSources& sources);

// The running system's sources (natively only LANG is known).
SystemLanguageSources querySystemLanguageSources();

// detectUiLanguage of the running system.
UiLanguage detectUiLanguage();

} // namespace tarvinole::ui
