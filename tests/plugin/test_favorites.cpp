/*
 * Checks how factory and user favourites are parsed, written and shared through two small text
 * files. The first group of tests calls the parse, write and read functions directly. The second
 * drives whole plugin instances that share one temporary settings folder. Factory favourites are
 * flags indexed by preset number, user favourites an ordered list of stems. An instance loads both
 * files when it is built and a toggle saves at once, so a test sees its effect by building another
 * instance or by reading the file's bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "plugin/favorites.h"
#include "plugin/plugin_instance.h"
#include "plugin/small_file.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

namespace fs = std::filesystem;

// Any nonzero flag counts as set. The indices come out in ascending order, so a test can compare
// them with a plain list whatever order the file had.
std::vector<int> setIndices(const FactoryFavoriteFlags& flags)
{
    std::vector<int> indices;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] != 0)
            indices.push_back(static_cast<int>(i));
    return indices;
}

TEST(FavoriteFiles, FactoryIndicesStopAtTheFirstNonInteger)
{
    // 72 and -1 are integers outside the flag range and set nothing, while x ends the reading, so
    // the valid 5 after it is lost. "7abc" still yields its leading 7 and then stops. A number too
    // large for an integer also ends the reading, which is why the 3 behind it is missing.
    const struct {
        const char* text;
        std::vector<int> expected;
    } cases[] = {
        {"3\n70\n71\n72\n-1\nx\n5\n", {3, 70, 71}},
        {"1\r\n2\r\n", {1, 2}},
        {"  4   9\t+11 ", {4, 9, 11}},
        {"7abc 8", {7}},
        {"99999999999999999999 3", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setIndices(parseFactoryFavorites(c.text)), c.expected) << c.text;
}

TEST(FavoriteFiles, FactoryIndicesReadAtMost512Items)
{
    std::string text;
    // 100 is out of range and sets no flag, but each one still uses up one of the 512 items. The
    // valid 6 is item 513 and must not show up.
    for (int i = 0; i < 512; ++i)
        text += "100\n";
    text += "6\n";
    EXPECT_EQ(setIndices(parseFactoryFavorites(text)), std::vector<int>{});
}

TEST(FavoriteFiles, UserStemsAreTrimmedSkippedAndCapped)
{
    // Trailing blanks, tabs and carriage returns go, leading and inner spaces stay, and a line of
    // blanks alone gives no stem.
    EXPECT_EQ(parseUserFavorites("a b \t\r\n\n   \r\nc\r\n  d"),
              (std::vector<std::string>{"a b", "c", "  d"}));
    std::string many;
    for (int i = 0; i < 600; ++i)
        many += "stem" + std::to_string(i) + "\n";
    const std::vector<std::string> stems = parseUserFavorites(many);
    ASSERT_EQ(stems.size(), 512u);
    EXPECT_EQ(stems.back(), "stem511");
}

TEST(FavoriteFiles, WrittenWithCrLfAndReadBack)
{
    testing::TemporarySettingsFolder folder;
    FactoryFavoriteFlags flags{};
    flags[0] = flags[71] = 1;
    // The empty stem in the middle must not become a blank line in the file.
    ASSERT_TRUE(writeFavoriteFiles(folder.productFolder(), flags, {"Warm_Vox", "", "Dark"}));
    EXPECT_EQ(readSmallFile(folder.productFolder() / "favorites.txt", 100), "0\r\n71\r\n");
    EXPECT_EQ(readSmallFile(folder.productFolder() / "user_favorites.txt", 100), "Warm_Vox\r\nDark\r\n");
    const FavoriteFiles read = readFavoriteFiles(folder.productFolder());
    ASSERT_TRUE(read.factory && read.user);
    EXPECT_EQ(setIndices(*read.factory), (std::vector<int>{0, 71}));
    EXPECT_EQ(*read.user, (std::vector<std::string>{"Warm_Vox", "Dark"}));
    // Written through temporary files that are gone again.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.productFolder()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(FavoriteFiles, OversizedFilesAndFoldersAreIgnored)
{
    testing::TemporarySettingsFolder folder;
    // A folder under the file's name must read as no favourites. Creating it also creates the
    // product folder that the stream below writes into.
    fs::create_directories(folder.productFolder() / "favorites.txt");
    {
        // The block closes the stream, so all bytes are on disk before the files are read.
        std::ofstream user(folder.productFolder() / "user_favorites.txt", std::ios::binary);
        user << std::string(32769, 'a');
    }
    FavoriteFiles read = readFavoriteFiles(folder.productFolder());
    EXPECT_FALSE(read.factory);
    EXPECT_FALSE(read.user);

    fs::remove(folder.productFolder() / "favorites.txt");
    {
        std::ofstream factory(folder.productFolder() / "favorites.txt", std::ios::binary);
        // The first item is a valid index, so the rejection must come from the size and not from
        // the content.
        factory << "1\n" << std::string(20000, ' ');
    }
    read = readFavoriteFiles(folder.productFolder());
    EXPECT_FALSE(read.factory);
}

class FavoritesTest : public ::testing::Test {
protected:
    // Construction reads both files.
    std::unique_ptr<TarvinolePluginInstance> fresh() { return std::make_unique<TarvinolePluginInstance>(); }

    std::optional<std::string> fileText(const char* name) const
    {
        return readSmallFile(folder.productFolder() / name, 65536);
    }

    // Lives in the fixture, so it exists before a test body builds an instance and outlasts the
    // instances, which are locals of that body.
    testing::TemporarySettingsFolder folder;
};

TEST_F(FavoritesTest, TogglesPersistAcrossInstances)
{
    auto first = fresh();
    first->toggleFactoryFavorite(3);
    first->toggleUserFavorite("Warm_Vox__2");
    // Built while the first instance is still alive, so the toggles must have been saved when made
    // and not on destruction.
    auto second = fresh();
    EXPECT_TRUE(second->isFactoryFavorite(3));
    EXPECT_FALSE(second->isFactoryFavorite(4));
    EXPECT_TRUE(second->isUserFavorite("Warm_Vox__2"));
    EXPECT_FALSE(second->isUserFavorite("warm_vox__2")) << "stems compare case-sensitively";
}

TEST_F(FavoritesTest, TwoInstancesKeepEachOthersToggles)
{
    auto first = fresh();
    // Both instances exist before the first toggle, so neither has loaded the other's marks. The
    // files end up with both only if a toggle starts from what is on disk.
    auto second = fresh();
    first->toggleFactoryFavorite(3);
    second->toggleFactoryFavorite(5);
    first->toggleUserFavorite("A");
    second->toggleUserFavorite("B");
    EXPECT_EQ(fileText("favorites.txt"), "3\r\n5\r\n");
    EXPECT_EQ(fileText("user_favorites.txt"), "A\r\nB\r\n");
    // The toggling instance also sees the other's marks now.
    EXPECT_TRUE(second->isFactoryFavorite(3));
    EXPECT_TRUE(second->isUserFavorite("A"));

    // A toggle asks for the opposite of what its own instance shows: one that
    // shows 5 as a favourite switches it off, whatever else is on disk.
    auto third = std::make_unique<TarvinolePluginInstance>();
    {
        std::lock_guard<std::mutex> lock(third->presetMutex);
        third->factoryFavorites[5] = 1;
    }
    third->toggleFactoryFavorite(5);
    EXPECT_EQ(fileText("favorites.txt"), "3\r\n");
}

TEST_F(FavoritesTest, UserToggleRemovesOnlyTheFirstOccurrence)
{
    fs::create_directories(folder.productFolder());
    // The temporary stream closes at the end of this statement, so the instance built next reads
    // the complete file.
    std::ofstream(folder.productFolder() / "user_favorites.txt", std::ios::binary) << "x\ny\nx\n";
    auto instance = fresh();
    instance->toggleUserFavorite("x");
    // From x, y, x the first x goes and the order of the rest stays. The rewrite also turns the
    // plain line feeds into CR LF.
    EXPECT_EQ(fileText("user_favorites.txt"), "y\r\nx\r\n");
}

TEST_F(FavoritesTest, OutOfRangeOrEmptyTogglesWriteNothing)
{
    auto instance = fresh();
    instance->toggleFactoryFavorite(72);
    instance->toggleFactoryFavorite(-1);
    instance->toggleUserFavorite("");
    EXPECT_FALSE(fs::exists(folder.productFolder() / "favorites.txt"));
    EXPECT_FALSE(fs::exists(folder.productFolder() / "user_favorites.txt"));
    EXPECT_FALSE(instance->isFactoryFavorite(72));
    EXPECT_FALSE(instance->isUserFavorite(""));
}

TEST_F(FavoritesTest, CurrentPresetFavoriteFollowsTheUserStemFirst)
{
    auto instance = fresh();
    instance->loadFactoryPreset(7, false);
    instance->toggleCurrentPresetFavorite();
    EXPECT_TRUE(instance->isFactoryFavorite(7));
    EXPECT_TRUE(instance->isCurrentPresetFavorite());
    {
        // Sets the stem directly, so no user preset file is needed. The block releases the mutex
        // before the instance's methods are called again.
        std::lock_guard<std::mutex> lock(instance->presetMutex);
        instance->userPresetStem = "Mine";
    }
    // Factory flag 7 is still set, but a stem that is not empty decides which favourite is meant.
    EXPECT_FALSE(instance->isCurrentPresetFavorite());
    instance->toggleCurrentPresetFavorite();
    EXPECT_TRUE(instance->isUserFavorite("Mine"));
    EXPECT_TRUE(instance->isFactoryFavorite(7));
    instance->loadFactoryPreset(7, false);
    EXPECT_TRUE(instance->isCurrentPresetFavorite()) << "a factory load returns to the factory flag";
}

} // namespace
} // namespace tarvinole::plugin
