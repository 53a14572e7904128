/*
 * Checks which paths and addresses the editor hands to the shell, without opening any of them. The
 * fixture replaces the opener with one that records its targets, and points APPDATA at a folder of
 * its own for the time of a test. Each hand-off test then calls an opening function and compares
 * what was recorded. Both replacements affect the whole process, so TearDown has to undo them.
 */
#include "ui/win/shell_handoff.h"

#include "plugin/settings_folder.h"
#include "ui/offline_manual.h"
#include "ui/ui_prefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

namespace tarvinole::ui {
namespace {

// A null module means the program file of the running process.
std::filesystem::path programFolder()
{
    wchar_t name[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, name, MAX_PATH);
    return std::filesystem::path(name).parent_path();
}

// Records what would have been opened; no browser or explorer window appears.
class ShellHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder holds this fixture's address, so it must not stay installed after the test.
        previous_ = setShellOpener([this](const std::wstring& target) { opened_.push_back(target); });
        // The pointer leads into the environment, which is changed below, so the text is copied
        // first.
        const wchar_t* appData = _wgetenv(L"APPDATA");
        savedAppData_ = appData != nullptr ? appData : L"";
        // A folder of this process's own: the suite's shards run side by side.
        settingsBase_ = std::filesystem::temp_directory_path() /
                        (L"kestrivaune_shell_handoff_" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::create_directories(settingsBase_);
        _wputenv_s(L"APPDATA", settingsBase_.wstring().c_str());
    }
    void TearDown() override
    {
        setShellOpener(previous_);
        _wputenv_s(L"APPDATA", savedAppData_.c_str());
        // With an error code the removal reports failure instead of throwing, so a file still in
        // use does not fail the test.
        std::error_code error;
        std::filesystem::remove_all(settingsBase_, error);
    }

    ShellOpener previous_;
    std::vector<std::wstring> opened_;
    std::wstring savedAppData_;
    std::filesystem::path settingsBase_;
};

TEST_F(ShellHandOff, ModuleFolderIsTheFolderOfTheFileHoldingTheCode)
{
    // The test program links the editor statically, so its own file holds it.
    EXPECT_EQ(currentModuleFolder(), programFolder());
}

TEST_F(ShellHandOff, WithoutALocalManualTheWebManualOpensInTheUiLanguage)
{
    openUserManual();
    ASSERT_EQ(opened_.size(), 1u);
    // The expected address is built from the current language, so the test does not depend on the
    // machine's setting.
    const std::string code = languageCodeLower(uiLanguage());
    const std::string expected = std::string(kWebManualAddress) + "?lang=" + code;
    EXPECT_EQ(opened_[0], std::wstring(expected.begin(), expected.end()));
}

TEST_F(ShellHandOff, ALocalManualOpensThroughItsBridgeInTheSettingsFolder)
{
    // The settings folder's copy: the program folder is shared with the other shards.
    std::filesystem::create_directories(plugin::settingsRoot());
    // The temporary stream closes at the end of this statement, so the manual is complete on disk
    // before it is looked for.
    std::ofstream(plugin::settingsRoot() / kManualFileName, std::ios::binary)
        << "<html><head></head><body>m</body></html>";
    openUserManual();
    ASSERT_EQ(opened_.size(), 1u);
    const std::filesystem::path bridge = plugin::settingsRoot() / kManualBridgeFileName;
    // The opener receives the bridge file, not the manual itself.
    EXPECT_EQ(std::filesystem::path(opened_[0]), bridge);
    std::ifstream stream(bridge, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("window.__ZQV_FORCE_LANG__="), std::string::npos);
}

TEST_F(ShellHandOff, FoldersAndAddressesReachTheOpenerAsUtf16)
{
    shellOpenPath(std::filesystem::path(L"C:\\Users\\Public\\Kestrivaune\\Presets"));
    shellOpenAddress("https://kestrivaune-audio.com/manual?lang=ko");
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0], L"C:\\Users\\Public\\Kestrivaune\\Presets");
    EXPECT_EQ(opened_[1], L"https://kestrivaune-audio.com/manual?lang=ko");
}

} // namespace
} // namespace tarvinole::ui
