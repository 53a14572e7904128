/*
 * Checks how a language code is read, how the interface language is chosen from the system's
 * sources, and how a language index turns back into a code. Detection rests on parsing: a source
 * counts once its first two characters form a supported code, and English is the answer when none
 * does. The system query is tested separately for Windows and for other platforms, because they
 * offer different sources.
 */
#include "ui/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tarvinole::ui {
namespace {

// Text must not be null, since strlen reads it; the null case below calls parseLanguageCode
// directly.
ParsedLanguage parse(const char* text) { return parseLanguageCode(text, std::strlen(text)); }

TEST(UiLanguage, ParseReadsOnlyTheFirstTwoCharactersCaseFolded)
{
    struct Case {
        const char* text;
        UiLanguage language;
        bool valid;
    };
    // Rejected text also reports English, so only the valid flag tells "nl" from a real "en".
    const Case cases[] = {
        {"en", kLanguageEnglish, true},  {"EN", kLanguageEnglish, true},     {"english", kLanguageEnglish, true},
        {"EN-us", kLanguageEnglish, true}, {"en_GB.UTF-8", kLanguageEnglish, true}, {"ko_KR.UTF-8", kLanguageKorean, true},
        {"Ja", kLanguageJapanese, true}, {"de-AT", kLanguageGerman, true},   {"es-419", kLanguageSpanish, true},
        {"fr-CA", kLanguageFrench, true}, {"zh-Hant-TW", kLanguageChinese, true}, {"e", kLanguageEnglish, false},
        {"", kLanguageEnglish, false},   {"nl", kLanguageEnglish, false},    {"pt-BR", kLanguageEnglish, false},
        {"?e", kLanguageEnglish, false},
    };
    for (const Case& c : cases) {
        const ParsedLanguage parsed = parse(c.text);
        EXPECT_EQ(parsed.valid, c.valid) << c.text;
        EXPECT_EQ(parsed.language, c.language) << c.text;
    }
    EXPECT_FALSE(parseLanguageCode(nullptr, 2).valid);
    // The length bounds the text: "de" cut to one character is not a code.
    EXPECT_FALSE(parseLanguageCode("de", 1).valid);
}

TEST(UiLanguage, DetectionTakesTheFirstUsableSourceInOrder)
{
    struct Case {
        const char* name;
        SystemLanguageSources sources;
        UiLanguage expected;
    };
    // Each sources value lists the preferred languages, the locale name and LANG, in order of
    // precedence. In the first case "pt-BR" is unsupported, so "de-DE" wins before the French
    // locale or the Korean LANG is considered.
    const Case cases[] = {
        {"second preferred language", {{u"pt-BR", u"de-DE"}, u"fr-FR", "ko_KR.UTF-8"}, kLanguageGerman},
        {"traditional Chinese reads as Chinese", {{u"zh-Hant-TW"}, u"", std::nullopt}, kLanguageChinese},
        {"locale after unsupported preferences", {{u"pt-BR", u"nl-NL"}, u"fr-CA", "ko_KR.UTF-8"}, kLanguageFrench},
        {"LANG when nothing else is usable", {{u"pt-BR"}, u"sv-SE", "ko_KR.UTF-8"}, kLanguageKorean},
        {"failed queries fall through to LANG", {{}, u"", "ja_JP.UTF-8"}, kLanguageJapanese},
        {"nothing usable is English", {{u"pt-BR"}, u"it-IT", "C.UTF-8"}, kLanguageEnglish},
        {"no sources at all is English", {{}, u"", std::nullopt}, kLanguageEnglish},
        {"a name outside ASCII is skipped", {{u"\u00E9s-ES", u"es-ES"}, u"", std::nullopt}, kLanguageSpanish},
        {"a one-letter name is skipped", {{u"k", u"ko-KR"}, u"", std::nullopt}, kLanguageKorean},
        {"an empty LANG is English", {{}, u"", ""}, kLanguageEnglish},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectUiLanguage(c.sources), c.expected) << c.name;
}

#ifdef _WIN32
// The system's list arrives as null-separated names; each must come out whole.
TEST(UiLanguage, SystemQuerySplitsThePreferredLanguageList)
{
    const SystemLanguageSources sources = querySystemLanguageSources();
    ASSERT_FALSE(sources.preferredUiLanguages.empty());
    for (const std::u16string& name : sources.preferredUiLanguages) {
        // Parsing needs two characters, so a shorter name could not select a language.
        EXPECT_GE(name.size(), 2u);
        EXPECT_EQ(name.find(u'\0'), std::u16string::npos);
    }
    EXPECT_EQ(detectUiLanguage(), detectUiLanguage(sources));
}
#else
// Natively LANG is the only source the system offers.
TEST(UiLanguage, SystemQueryReadsLang)
{
    const char* previous = std::getenv("LANG");
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("LANG", "de_DE.UTF-8", 1);
    const SystemLanguageSources sources = querySystemLanguageSources();
    const UiLanguage detected = detectUiLanguage();
    // Restored before the checks so that later tests see the old environment; a variable that was
    // unset is removed again, not left empty.
    if (previous != nullptr)
        setenv("LANG", saved.c_str(), 1);
    else
        unsetenv("LANG");
    EXPECT_TRUE(sources.preferredUiLanguages.empty());
    EXPECT_EQ(sources.langVariable, std::optional<std::string>("de_DE.UTF-8"));
    EXPECT_EQ(detected, kLanguageGerman);
}
#endif

TEST(UiLanguage, CodesClampTheIndex)
{
    EXPECT_STREQ(languageCode(kLanguageGerman), "DE");
    EXPECT_STREQ(languageCodeLower(kLanguageChinese), "zh");
    // Indices outside the table go to the nearest end: -3 gives the first language, English, and
    // 42 the last, Chinese.
    EXPECT_STREQ(languageCode(-3), "EN");
    EXPECT_STREQ(languageCodeLower(42), "zh");
}

} // namespace
} // namespace tarvinole::ui
