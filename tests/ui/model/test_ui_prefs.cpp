/*
 * Checks how the preferences file is read and saved through UiPrefsCache, including two caches
 * that share one file. Each test works in a fresh folder, writes raw bytes or saves through a
 * cache, then compares the loaded values or the exact file content. load fills a cache from the
 * file or from defaults, and save merges the cache's own changes with what the file holds by then.
 */
#include "ui/ui_prefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvinole::ui {
namespace {

// Stands in for system detection. No file content in these tests names Japanese, so seeing it
// means that the language came from detection.
UiLanguage detectsJapanese() { return kLanguageJapanese; }

// A settings folder of its own for every test.
class UiPrefsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ = std::filesystem::temp_directory_path() /
                  ("kestrivaune_ui_prefs_" + std::to_string(ticks) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(folder_);
        file_ = folder_ / kUiPrefsFileName;
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    void write(const std::string& content) const
    {
        // Binary mode keeps the bytes as given; text mode on Windows would alter the line ends and
        // the exact sizes tested below.
        std::ofstream stream(file_, std::ios::binary | std::ios::trunc);
        stream << content;
    }
    std::string read() const
    {
        std::ifstream stream(file_, std::ios::binary);
        std::ostringstream content;
        content << stream.rdbuf();
        return content.str();
    }
    UiPrefs loaded() const
    {
        // A new cache each time, so the values come from the disk and not from an earlier load.
        UiPrefsCache cache(file_, &detectsJapanese);
        cache.load();
        return cache.values();
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
};

TEST_F(UiPrefsFile, ReadsEachLineByTheFileRules)
{
    struct Case {
        const char* content;
        int32_t hints;
        UiLanguage language;
        int32_t explicitLanguage;
    };
    // Later lines win, but an unusable value changes nothing: "fr" then "xx" stays French, while
    // "es" then "auto" returns to detection. Keys must match exactly, so "UI_LANG" and " ui_lang"
    // are ignored, though the value "KO" may be in capitals. The last line needs no line end.
    const Case cases[] = {
        {"popover_hints=0\nui_lang=de\n", 0, kLanguageGerman, 1},
        {"popover_hints=0\r\nui_lang=de\r\n", 0, kLanguageGerman, 1},
        {"ui_lang=KO\n", 1, kLanguageKorean, 1},
        {"ui_lang=auto \n", 1, kLanguageJapanese, 0},
        {"ui_lang=\n", 1, kLanguageJapanese, 0},
        {"ui_lang=xx\n", 1, kLanguageJapanese, 0},
        {"ui_lang=fr\nui_lang=xx\n", 1, kLanguageFrench, 1},
        {"UI_LANG=de\n", 1, kLanguageJapanese, 0},
        {"popover_hints=10\n", 0, kLanguageJapanese, 0},
        {"popover_hints=yes\n", 1, kLanguageJapanese, 0},
        {"popover_hints=\n", 1, kLanguageJapanese, 0},
        {"popover_hints=0\npopover_hints=1\nui_lang=es\nui_lang=auto", 1, kLanguageJapanese, 0},
        {" ui_lang=de\nhints=0\n\n\n", 1, kLanguageJapanese, 0},
        {"\xFF\xFE garbage \x01\nui_lang=zh-CN\n", 1, kLanguageChinese, 1},
    };
    for (const Case& c : cases) {
        write(c.content);
        const UiPrefs prefs = loaded();
        EXPECT_EQ(prefs.hints, c.hints) << c.content;
        EXPECT_EQ(prefs.language, c.language) << c.content;
        EXPECT_EQ(prefs.explicitLanguage, c.explicitLanguage) << c.content;
    }
}

TEST_F(UiPrefsFile, UnusableFilesGiveTheDefaults)
{
    const UiPrefs missing = loaded();
    EXPECT_EQ(missing.hints, 1);
    EXPECT_EQ(missing.language, kLanguageJapanese);
    EXPECT_EQ(missing.explicitLanguage, 0);

    // Oversized: a valid first line does not make a 5000-byte file readable.
    write("popover_hints=0\nui_lang=de\n" + std::string(5000 - 27, '#'));
    EXPECT_EQ(loaded().hints, 1);
    // The two lines take 16 + 11 = 27 bytes, so this file is exactly kUiPrefsMaxBytes long and
    // must still be read.
    write("popover_hints=0\nui_lang=de\n" + std::string(kUiPrefsMaxBytes - 27, '#'));
    EXPECT_EQ(loaded().hints, 0);

    // A folder in the file's place must give the defaults too.
    std::filesystem::remove(file_);
    std::filesystem::create_directory(file_);
    EXPECT_EQ(loaded().language, kLanguageJapanese);
}

TEST_F(UiPrefsFile, ALinkedFileIsNotFollowed)
{
    const std::filesystem::path target = folder_ / "elsewhere.cfg";
    // The temporary stream closes at the end of this statement, so the content is complete before
    // the link is tried.
    std::ofstream(target) << "popover_hints=0\nui_lang=de\n";
    std::error_code error;
    std::filesystem::create_symlink(target, file_, error);
    if (error)
        GTEST_SKIP() << "no symbolic links here";
    const UiPrefs prefs = loaded();
    EXPECT_EQ(prefs.hints, 1);
    EXPECT_EQ(prefs.language, kLanguageJapanese);
}

TEST_F(UiPrefsFile, SavingWritesExactlyTwoLinesAndRoundTrips)
{
    write("popover_hints=0\nui_lang=de\n");
    UiPrefsCache cache(file_, &detectsJapanese);
    cache.load();
    cache.values().hints = 1;
    cache.save();
    EXPECT_EQ(read(), "popover_hints=1\nui_lang=de\n");

    // Without an explicit choice the file says auto, whatever language the cache holds.
    cache.values().hints = 0;
    cache.values().language = kLanguageKorean;
    cache.values().explicitLanguage = 0;
    cache.save();
    EXPECT_EQ(read(), "popover_hints=0\nui_lang=auto\n");

    // An index past the end is written as the last language, zh.
    cache.values().language = 99;
    cache.values().explicitLanguage = 1;
    cache.save();
    EXPECT_EQ(read(), "popover_hints=0\nui_lang=zh\n");
    // No temporary file is left beside the preferences.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(UiPrefsFile, SavingCreatesTheSettingsFolder)
{
    // The parent folder does not exist yet; save must create it.
    const std::filesystem::path nested = folder_ / "Kestrivaune" / kUiPrefsFileName;
    UiPrefsCache cache(nested, &detectsJapanese);
    cache.load();
    cache.values().hints = 0;
    cache.save();
    EXPECT_TRUE(std::filesystem::is_regular_file(nested));
}

// The program and both plug-ins each keep a cache of the same file; a save must
// keep the newer choice another of them wrote since this one read the file.
TEST_F(UiPrefsFile, TwoModulesKeepEachOthersNewerChoice)
{
    UiPrefsCache program(file_, &detectsJapanese);
    UiPrefsCache plugin(file_, &detectsJapanese);
    // Both load before either saves, so both start from the same defaults.
    program.load();
    plugin.load();

    plugin.setLanguage(kLanguageGerman, true);
    plugin.save();
    // Only the hints changed here, so the save must take the German choice from the file instead
    // of writing its own older language.
    program.setHints(0);
    program.save();
    EXPECT_EQ(read(), "popover_hints=0\nui_lang=de\n");
    // The running program keeps showing its own language until it reloads.
    EXPECT_EQ(program.values().language, kLanguageJapanese);

    program.setLanguage(kLanguageFrench, true);
    program.save();
    // The plug-in's cache still says hints on; choosing on again must count.
    plugin.setHints(1);
    plugin.save();
    EXPECT_EQ(read(), "popover_hints=1\nui_lang=fr\n");

    // A change written straight into the values counts as well.
    plugin.values().language = kLanguageSpanish;
    plugin.save();
    EXPECT_EQ(read(), "popover_hints=1\nui_lang=es\n");
    // French was this cache's last choice, but it is already saved and no longer counts as a
    // change, so the newer Spanish stays.
    program.setHints(1);
    program.save();
    EXPECT_EQ(read(), "popover_hints=1\nui_lang=es\n");
}

TEST_F(UiPrefsFile, ASaveOverAnUnreadableFileWritesTheCache)
{
    // 6000 bytes is over the size limit, so load gives defaults and save has no file values to
    // merge: hints stay 1.
    write(std::string(6000, 'x'));
    UiPrefsCache cache(file_, &detectsJapanese);
    cache.load();
    cache.values().language = kLanguageKorean;
    cache.values().explicitLanguage = 1;
    cache.save();
    EXPECT_EQ(read(), "popover_hints=1\nui_lang=ko\n");
}

} // namespace
} // namespace tarvinole::ui
