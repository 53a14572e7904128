/*
 * Checks that the settings root follows the APPDATA variable as it stands when asked for, and that
 * asking for the root creates nothing on disk while asking for the presets folder does.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugin/settings_folder.h"
#include "plugin/user_presets.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

namespace fs = std::filesystem;

class SettingsFolderTest : public ::testing::Test {
protected:
    testing::TemporarySettingsFolder folder;  // restores APPDATA afterwards
};

TEST_F(SettingsFolderTest, FollowsAppData)
{
    EXPECT_EQ(settingsRoot(), folder.appData() / "Kestrivaune");
    EXPECT_FALSE(fs::exists(settingsRoot())) << "asking does not create it";
    const fs::path presets = userPresetsFolder();
    EXPECT_EQ(presets, folder.appData() / "Kestrivaune" / "Presets");
    EXPECT_TRUE(fs::is_directory(presets)) << "the presets folder is created on demand";
}

TEST_F(SettingsFolderTest, MissingEmptyOrRelativeAppDataFallsBackToAnAbsoluteFolder)
{
    // Null stands for an unset variable. A relative path is turned down like an empty one, since
    // its meaning would depend on the current directory.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative\\folder"}) {
        testing::setEnvironment("APPDATA", value);
        const fs::path root = settingsRoot();
        EXPECT_TRUE(root.is_absolute()) << (value ? value : "unset");
        EXPECT_EQ(root.filename(), "Kestrivaune");
#ifdef _WIN32
        EXPECT_EQ(root, fs::path(L"C:\\Users\\Public\\Kestrivaune"));
#endif
    }
}

} // namespace
} // namespace tarvinole::plugin
