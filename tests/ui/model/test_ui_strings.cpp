#include "ui/ui_strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace tarvinole::ui {
namespace {

// Names the editor draws in capitals or as control captions; a translated
// text that mentions them must say them the same way.
const char* const kControlNames[] = {
    "🔒 MIX", "OUT TRIM", "DRIVE", "CORE FLUX", "ENV DEPTH", "ENV REL", "ENV ATK", "LFO RATE", "LFO DEPTH",
    "KESTRIVAUNE", "Wet Duck", "Manual→", "LP • BP • HP", "A→B", "A/B", "DAW", "LFO", "BPM", "X-Y",
    "(IN)", "(OUT)", "LIVE 0 ms", "4K/5K",
};

// Symbols and emoji that stand for a button or a key.
const char* const kSymbols[] = {"💡", "📖", "↗", "✓", "🔒", "💾", "∞", "★", "↶", "↷", "↑/↓", "→", "🌐", "?", "•"};

bool contains(const std::string& text, const char* piece) { return text.find(piece) != std::string::npos; }

// Numbers with their sign and percent, as written: "-55%", "0.3", "1/64" gives 1 and 64.
std::vector<std::string> numbers(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && text[i - 1] == '#')) {
            ++i;
            continue;
        }
        size_t start = i;
        if (start > 0 && (text[start - 1] == '-' || text[start - 1] == '+') &&
            (start == 1 || !std::isalnum(static_cast<unsigned char>(text[start - 2]))))
            --start;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                   (text[i] == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))))
            ++i;
        if (i < text.size() && text[i] == '%')
            ++i;
        found.push_back(text.substr(start, i - start));
    }
    return found;
}

bool isWholeToken(const std::string& text, const std::string& number)
{
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
        const bool digitBefore = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
        const size_t end = at + number.size();
        const bool digitAfter = end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                                      (text[end] == '.' && end + 1 < text.size() &&
                                                       std::isdigit(static_cast<unsigned char>(text[end + 1]))));
        if (!digitBefore && !digitAfter)
            return true;
    }
    return false;
}

TEST(UiStrings, EveryLanguageSaysSomethingWhereEnglishDoes)
{
    for (UiLanguage language = 0; language < kUiLanguageCount; ++language) {
        for (int32_t i = 0; i < kUiStringCount; ++i) {
            const char* text = kUiStrings[language][i];
            ASSERT_NE(text, nullptr) << language << ":" << i;
            const bool englishEmpty = kUiStrings[kLanguageEnglish][i][0] == '\0';
            EXPECT_EQ(text[0] == '\0', englishEmpty) << language << ":" << i;
        }
        // The tab cards take their hint from the tab rows, so theirs stay empty.
        for (int32_t c = 0; c < 6; ++c)
            EXPECT_STREQ(kUiStrings[language][kStringInfoCards + 4 * c + 3], "") << language << ":" << c;
        EXPECT_STREQ(kUiStrings[language][101], "75%–200%");
        // Every entry is its own translation, not a leftover English copy.
        if (language != kLanguageEnglish) {
            for (const int32_t i : {0, 5, 11, 15, 54, 141, 145, 153, 173})
                EXPECT_STRNE(kUiStrings[language][i], kUiStrings[kLanguageEnglish][i]) << language << ":" << i;
        }
    }
}

TEST(UiStrings, SymbolsNumbersAndControlNamesSurviveTranslation)
{
    for (int32_t i = 0; i < kUiStringCount; ++i) {
        const std::string english = kUiStrings[kLanguageEnglish][i];
        const std::vector<std::string> englishNumbers = numbers(english);
        for (UiLanguage language = 1; language < kUiLanguageCount; ++language) {
            const std::string text = kUiStrings[language][i];
            for (const char* name : kControlNames) {
                if (contains(english, name))
                    EXPECT_TRUE(contains(text, name)) << language << ":" << i << " lacks " << name << ": " << text;
            }
            for (const char* symbol : kSymbols) {
                if (contains(english, symbol))
                    EXPECT_TRUE(contains(text, symbol)) << language << ":" << i << " lacks " << symbol << ": " << text;
            }
            for (const std::string& number : englishNumbers)
                EXPECT_TRUE(isWholeToken(text, number)) << language << ":" << i << " lacks " << number << ": " << text;
            // Texts are never format strings; a stray conversion would print garbage.
            EXPECT_EQ(text.find("%s"), std::string::npos) << language << ":" << i;
            EXPECT_EQ(text.find("%d"), std::string::npos) << language << ":" << i;
        }
    }
}

TEST(UiStrings, HelpTextsPromiseOnlyWhatTheEditorDoes)
{
    const char* const* english = uiStrings(kLanguageEnglish);
    // The pad strikes, bows and damps; the pickups are not dragged there.
    EXPECT_FALSE(contains(english[141], "Mics"));
    // There is no pinch gesture; zoom is the menu, the right click and the grip.
    EXPECT_FALSE(contains(english[103], "Pinch"));
    // The meter holds a peak for about 1.13 s before it falls.
    EXPECT_TRUE(contains(english[145], "1.1 seconds"));
    // The sync button steps through all nine divisions in order.
    const std::string sync = english[153];
    size_t at = 0;
    for (const char* step : {"Manual", "1/64", "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/8D", "1/4"}) {
        at = sync.find(step, at);
        ASSERT_NE(at, std::string::npos) << step;
        at += std::strlen(step);
    }
}

TEST(UiStrings, LookupsClampTheLanguageAndBoundTheIndex)
{
    EXPECT_EQ(uiStrings(-1), uiStrings(kLanguageEnglish));
    EXPECT_EQ(uiStrings(7), uiStrings(kLanguageChinese));
    EXPECT_STREQ(uiString(kLanguageKorean, kStringMixLocked), "잠금됨");
    EXPECT_STREQ(uiString(kLanguageGerman, kStringMixUnlocked), "OFFEN");
    EXPECT_STREQ(uiString(kLanguageEnglish, kUiStringCount), "");
    EXPECT_STREQ(uiString(kLanguageEnglish, -1), "");
    EXPECT_STREQ(languageShortName(kLanguageChinese), "中文");
    EXPECT_STREQ(languageShortName(kLanguageSpanish), "ES");
    EXPECT_STREQ(languageNativeName(kLanguageFrench), "Français");
    EXPECT_STREQ(languageNativeName(kLanguageChinese), "简体中文");
}

} // namespace
} // namespace tarvinole::ui
