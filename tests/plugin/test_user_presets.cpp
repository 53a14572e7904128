/*
 * Follows user presets from the bytes of a file up to saving, scanning, loading and deleting
 * through a plugin instance. The plain tests call the helpers that turn names into file stems,
 * split the meta text and encode or check a file image. The fixture tests work on real files in a
 * temporary settings folder, some saved by the instance and some written raw to get contents that
 * a save would not produce. The file stem ties the parts together: it names the file, identifies
 * the current preset and is the key for favourites.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "plugin/crc32.h"
#include "plugin/little_endian.h"
#include "plugin/plugin_instance.h"
#include "plugin/small_file.h"
#include "plugin/text_utf8.h"
#include "plugin/user_preset_file.h"
#include "plugin/user_presets.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

namespace fs = std::filesystem;
using testing::distinctiveSettings;
using testing::sameSettings;

TEST(UserPresetFile, StemKeepsOnlySafeAsciiAndIsCapped)
{
    // Every byte other than an ASCII letter, digit, '-' or '_' becomes one underscore, so the five
    // bytes of the accented name give "__t__". Dots and slashes are replaced too, which keeps a
    // name from turning into a path. The stem ends at 64 bytes.
    const struct {
        std::string name;
        std::string stem;
    } cases[] = {
        {"Warm Vox #2", "Warm_Vox__2"},
        {"a-b_C9", "a-b_C9"},
        {"\xC3\xA9t\xC3\xA9", "__t__"},
        {"../..\\x", "______x"},
        {std::string(100, 'q'), std::string(64, 'q')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(userPresetStemFor(c.name), c.stem) << c.name;
}

TEST(UserPresetFile, ReservedDeviceStems)
{
    // Windows takes these names for devices rather than files. The match ignores case and covers
    // the whole stem, so COM1 is reserved while COM and COM10 are not.
    for (const char* stem : {"NUL", "con", "Aux", "prn", "COM1", "lpt9"})
        EXPECT_TRUE(isReservedDeviceStem(stem)) << stem;
    for (const char* stem : {"NULL", "COM", "COM10", "CON_", "Warm"})
        EXPECT_FALSE(isReservedDeviceStem(stem)) << stem;
}

TEST(UserPresetFile, MetaSplitsIntoCategoryAndNotes)
{
    // The first bar splits the text and the blanks around it are dropped; later bars stay in the
    // notes. Without a bar the whole text is the category and the notes get a stock sentence,
    // while an empty text gives "User" and no notes.
    const struct {
        const char* meta;
        const char* category;
        const char* notes;
    } cases[] = {
        {"Vocals | bright and airy", "Vocals", "bright and airy"},
        {"Drums\t|\t a | b", "Drums", "a | b"},
        {"| only notes", "", "only notes"},
        {"Keys", "Keys", "User Custom Preset (.zqvpreset)"},
        {"", "User", ""},
    };
    for (const auto& c : cases) {
        std::string category, notes;
        splitPresetMeta(c.meta, category, notes);
        EXPECT_EQ(category, c.category) << c.meta;
        EXPECT_EQ(notes, c.notes) << c.meta;
    }
}

TEST(UserPresetFile, TextsAreCutAtACharacterBoundary)
{
    std::string korean;
    for (int i = 0; i < 40; ++i)
        korean += "\xEA\xB0\x80";  // three bytes each
    // A text may take 95 bytes. 31 characters fill 93, and the 32nd would end at 96, so it is left
    // out whole.
    EXPECT_EQ(storedPresetText(korean).size(), 93u);
    EXPECT_EQ(storedPresetText(std::string(100, 'a')).size(), 95u);
    // The explicit length keeps the zero byte inside the string; the stored text must stop there.
    EXPECT_EQ(storedPresetText(std::string("ab\0cd", 5)), "ab");
}

TEST(UserPresetFile, ImageLayoutAndFullCheck)
{
    // The image holds its tag at 0, a 32-bit word at 4, the name at 8, the meta text at 104, a
    // block tagged TVNQ at 200 and, at 432, a checksum of the 432 bytes before it. Both text
    // fields are 96 bytes long, and the whole file has 436. An empty meta text is stored as "User
    // Custom".
    const auto image = encodeUserPresetFile("Name", "", distinctiveSettings(), {0.25, 0.75, 0.125, 0.875});
    EXPECT_EQ(std::memcmp(image.data(), "ZQVP", 4), 0);
    EXPECT_EQ(readU32(image.data(), 4), 0x00010001u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 8)), "Name");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 104)), "User Custom");
    EXPECT_EQ(std::memcmp(image.data() + 200, "TVNQ", 4), 0);
    EXPECT_EQ(readU32(image.data(), 432), crc32(image.data(), 432));

    UserPresetContent content;
    ASSERT_TRUE(decodeUserPresetFile(image.data(), image.size(), content));
    EXPECT_EQ(content.name, "Name");
    EXPECT_TRUE(sameSettings(content.settings, distinctiveSettings()));
    EXPECT_EQ(content.points.x2, 0.125);
    EXPECT_FALSE(decodeUserPresetFile(image.data(), image.size() - 1, content));
    // One offset for each part of the image: the tag, the word after it, the name, the meta text,
    // the TVNQ block and the checksum itself.
    for (size_t byte : {0u, 5u, 50u, 150u, 300u, 433u}) {
        auto damaged = image;
        damaged[byte] ^= 0x20;
        EXPECT_FALSE(decodeUserPresetFile(damaged.data(), damaged.size(), content)) << byte;
    }
}

TEST(UserPresetFile, UnterminatedTextFieldsEndAtTheirLastByte)
{
    auto image = encodeUserPresetFile("x", "y", distinctiveSettings(), {});
    // Fills both text fields to the end so that no terminating zero is left in either.
    std::memset(image.data() + 8, 'N', 96);
    std::memset(image.data() + 104, 'M', 96);
    // The new text makes the old checksum wrong. Writing it again leaves the missing terminators
    // as the one unusual thing about the image.
    writeU32(image.data(), 432, crc32(image.data(), 432));
    std::string name, meta;
    // The reader must treat byte 96 of each field as the end, or the name would run on into the
    // meta text.
    ASSERT_TRUE(readUserPresetTexts(image.data(), image.size(), name, meta));
    EXPECT_EQ(name, std::string(95, 'N'));
    EXPECT_EQ(meta, std::string(95, 'M'));
}

class UserPresetsTest : public ::testing::Test {
protected:
    UserPresetsTest()
    {
        // The order matters: the distinctive sound has to cover the factory preset's parameters,
        // since the tests compare against it.
        instance->loadFactoryPreset(0, false);
        instance->applySettingsToParams(distinctiveSettings(), false);
        instance->setTankPositions(0.25, 0.75, 0.125, 0.875);
    }

    fs::path presetFile(const std::string& stem) const { return folder.presetsFolder() / (stem + ".zqvpreset"); }

    std::string nameIn(const fs::path& path) const
    {
        // A missing or unreadable file gives a marker text, so a failed read shows up in the
        // comparison message.
        const auto content = readSmallFile(path, 1000);
        std::string name, meta;
        if (!content || !readUserPresetTexts(reinterpret_cast<const uint8_t*>(content->data()), content->size(),
                                             name, meta))
            return "<unreadable>";
        return name;
    }

    size_t filesInPresets() const
    {
        // Counts every entry, including folders and leftover temporary files. The error_code
        // overloads make a missing folder count as 0 instead of throwing.
        size_t count = 0;
        std::error_code error;
        for (fs::directory_iterator entry(folder.presetsFolder(), error); !error && entry != fs::directory_iterator();
             entry.increment(error))
            ++count;
        return count;
    }

    void writeRaw(const fs::path& path, const std::string& bytes) const
    {
        // Writes past the instance, so a test can place contents that a save would refuse or never
        // produce. Binary mode keeps line-end conversion from changing the bytes, and the
        // temporary stream closes the file before the function returns.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string validImage(const std::string& name) const
    {
        const auto image = encodeUserPresetFile(name, "Cat | notes", distinctiveSettings(), {});
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    }

    // Declared before the instance, so the temporary folder is in place while the instance is
    // built and is removed after the instance is gone.
    testing::TemporarySettingsFolder folder;
    std::unique_ptr<TarvinolePluginInstance> instance = std::make_unique<TarvinolePluginInstance>();
};

TEST_F(UserPresetsTest, SaveNamesTheFileAndMakesItCurrent)
{
    // Sets the modified flag first, so that finding it false later proves that saving clears it.
    instance->setParam(kParamDrive, 3.0);
    ASSERT_TRUE(instance->modified.load());
    ASSERT_TRUE(instance->saveUserPresetFile("Warm Vox #2", "Vocals | warm"));
    EXPECT_TRUE(fs::is_regular_file(presetFile("Warm_Vox__2")));
    EXPECT_EQ(fs::file_size(presetFile("Warm_Vox__2")), 436u);
    EXPECT_EQ(instance->currentPresetName(), "Warm Vox #2");
    EXPECT_EQ(instance->currentUserPresetStem(), "Warm_Vox__2");
    EXPECT_FALSE(instance->modified.load());
    EXPECT_EQ(filesInPresets(), 1u) << "no temporary file stays behind";
}

TEST_F(UserPresetsTest, LongNameGivesCappedStemAndName)
{
    // Name and stem have separate limits: 100 letters become a 95-byte name but a 64-byte stem.
    ASSERT_TRUE(instance->saveUserPresetFile(std::string(100, 'L'), ""));
    EXPECT_EQ(instance->currentUserPresetStem(), std::string(64, 'L'));
    EXPECT_EQ(instance->currentPresetName(), std::string(95, 'L'));
}

TEST_F(UserPresetsTest, SaveLoadRoundTripIntoAFreshInstance)
{
    instance->paramMod[kParamShimmer].store(30.0);  // host modulation is never stored
    ASSERT_TRUE(instance->saveUserPresetFile("Round Trip", "Keys"));
    // A second instance shares no parameters with the first, so what it holds after loading came
    // from the file.
    auto other = std::make_unique<TarvinolePluginInstance>();
    ASSERT_TRUE(other->loadUserPresetFile(presetFile("Round_Trip")));
    EXPECT_TRUE(sameSettings(other->buildStoredSettings(), instance->buildStoredSettings()));
    EXPECT_EQ(other->param(kParamShimmer), instance->param(kParamShimmer));
    EXPECT_EQ(other->tankPositions(), instance->tankPositions());
    EXPECT_EQ(other->currentPresetName(), "Round Trip");
    EXPECT_EQ(other->currentUserPresetStem(), "Round_Trip");
    // A load is not an edit, but it does request an apply and adds an undo step.
    EXPECT_FALSE(other->modified.load());
    EXPECT_TRUE(other->applyPending.load());
    EXPECT_TRUE(other->canUndo());
}

TEST_F(UserPresetsTest, StemCollisionsNeverOverwriteAnotherPreset)
{
    ASSERT_TRUE(instance->saveUserPresetFile("Warm Vox #2", ""));
    instance->setParam(kParamDrive, 1.0);
    // '#' and '@' both turn into '_', so the two names want the same stem. The name stored inside
    // the existing file differs, so the second preset moves on to the suffix "_2".
    ASSERT_TRUE(instance->saveUserPresetFile("Warm Vox @2", ""));
    EXPECT_EQ(instance->currentUserPresetStem(), "Warm_Vox__2_2");
    EXPECT_EQ(nameIn(presetFile("Warm_Vox__2")), "Warm Vox #2");
    EXPECT_EQ(nameIn(presetFile("Warm_Vox__2_2")), "Warm Vox @2");

    // Saving a name again replaces its own file, wherever it went.
    ASSERT_TRUE(instance->saveUserPresetFile("Warm Vox @2", ""));
    ASSERT_TRUE(instance->saveUserPresetFile("Warm Vox #2", ""));
    EXPECT_EQ(instance->currentUserPresetStem(), "Warm_Vox__2");
    EXPECT_EQ(filesInPresets(), 2u) << "re-saving replaces, never adds";

    // Variants of a full-length stem stay within the stem length.
    ASSERT_TRUE(instance->saveUserPresetFile(std::string(70, 'w') + " one", ""));
    ASSERT_TRUE(instance->saveUserPresetFile(std::string(70, 'w') + " two", ""));
    // Both names are cut to 64 letters w. The variant gives up two of them for its suffix: 62 + 2
    // = 64.
    EXPECT_EQ(instance->currentUserPresetStem(), std::string(62, 'w') + "_2");

    // A foreign file under the stem is left alone too.
    writeRaw(presetFile("Other"), "not a preset");
    // The existing file has no readable preset name to match, so its stem counts as taken.
    ASSERT_TRUE(instance->saveUserPresetFile("Other", ""));
    EXPECT_EQ(readSmallFile(presetFile("Other"), 100), "not a preset");
    EXPECT_EQ(instance->currentUserPresetStem(), "Other_2");
}

TEST_F(UserPresetsTest, SavesThatCannotReallyWriteFail)
{
    {
        // customPresetName is guarded by presetMutex. The inner block releases the lock before the
        // calls below, which would hang if they took the same mutex.
        std::lock_guard<std::mutex> lock(instance->presetMutex);
        instance->customPresetName = "Before";
    }
    // An empty name gives no stem, and the others would name devices, so all are refused before a
    // file appears.
    for (const char* name : {"", "NUL", "con", "COM1", "lpt3"})
        EXPECT_FALSE(instance->saveUserPresetFile(name, "")) << name;
    EXPECT_EQ(filesInPresets(), 0u);

    // The presets folder cannot exist when a file holds its place.
    fs::remove_all(folder.presetsFolder());
    writeRaw(folder.presetsFolder(), "in the way");
    EXPECT_FALSE(instance->saveUserPresetFile("Blocked", ""));
    // A failed save must leave the current preset name as it was.
    EXPECT_EQ(instance->currentPresetName(), "Before");
}

TEST_F(UserPresetsTest, ScanListsSortedPresetsWithCategoriesAndFavorites)
{
    ASSERT_TRUE(instance->saveUserPresetFile("b second", "Vocals | bright and airy"));
    ASSERT_TRUE(instance->saveUserPresetFile("a first", ""));
    ASSERT_TRUE(instance->saveUserPresetFile("C upper", "| bar first"));
    instance->toggleUserFavorite("a_first");
    // The scan must skip these four entries: an extension in capitals, a file one byte too long, a
    // wrong tag and a folder with a preset's name.
    writeRaw(folder.presetsFolder() / "wrong.ZQVPRESET", validImage("caps"));
    writeRaw(folder.presetsFolder() / "long.zqvpreset", validImage("long") + "x");
    writeRaw(folder.presetsFolder() / "magic.zqvpreset", "XXXX" + validImage("magic").substr(4));
    fs::create_directories(folder.presetsFolder() / "folder.zqvpreset");

    const std::vector<UserPresetRecord> records = instance->scanUserPresets();
    ASSERT_EQ(records.size(), 3u);
    // Sorting goes by byte value, so the capital C comes before the small a.
    EXPECT_EQ(records[0].name, "C upper");
    EXPECT_EQ(records[0].category, "");
    EXPECT_EQ(records[0].notes, "bar first");
    EXPECT_EQ(records[1].name, "a first");
    // The empty meta text was saved as "User Custom". It has no bar, so it becomes the category
    // and the notes get the stock sentence.
    EXPECT_EQ(records[1].meta, "User Custom");
    EXPECT_EQ(records[1].category, "User Custom");
    EXPECT_EQ(records[1].notes, "User Custom Preset (.zqvpreset)");
    // The favourite was set by the stem "a_first", not by the name "a first".
    EXPECT_TRUE(records[1].favorite);
    EXPECT_EQ(records[2].category, "Vocals");
    EXPECT_EQ(records[2].notes, "bright and airy");
    EXPECT_FALSE(records[2].favorite);
    EXPECT_EQ(records[2].path, presetFile("b_second"));
}

TEST_F(UserPresetsTest, ScanStopsAt1024Presets)
{
    // One image serves for every file, because the scan does not merge presets that share a name.
    const std::string image = validImage("many");
    for (int i = 0; i < 1100; ++i)
        writeRaw(folder.presetsFolder() / (std::to_string(i) + ".zqvpreset"), image);
    EXPECT_EQ(instance->scanUserPresets().size(), 1024u);
}

TEST_F(UserPresetsTest, DamagedFileIsListedButRefusedWithoutChange)
{
    std::string image = validImage("Damaged");
    // Byte 300 lies in the TVNQ block. The scan reads the texts and still lists the file, while
    // loading verifies the checksum and refuses it.
    image[300] ^= 0x01;
    writeRaw(presetFile("Damaged"), image);
    ASSERT_EQ(instance->scanUserPresets().size(), 1u);

    // Starts with an empty history, so canUndo shows at the end whether a refused load pushed a
    // step.
    instance->resetUndoHistory();
    const ParamValues before = instance->paramSnapshot();
    const std::string nameBefore = instance->currentPresetName();
    EXPECT_FALSE(instance->loadUserPresetFile(presetFile("Damaged")));
    EXPECT_FALSE(instance->loadUserPresetFile(presetFile("Missing")));
    EXPECT_FALSE(instance->loadUserPresetFile(folder.presetsFolder()));
    // A load accepts a few extra bytes, as the next test shows, so it is the size of 70436 bytes
    // that is refused here.
    writeRaw(presetFile("Huge"), validImage("Huge") + std::string(70000, '\0'));
    EXPECT_FALSE(instance->loadUserPresetFile(presetFile("Huge")));
    // One byte less than a full image, so the checksum is cut off.
    writeRaw(presetFile("Short"), validImage("Short").substr(0, 435));
    EXPECT_FALSE(instance->loadUserPresetFile(presetFile("Short")));
    EXPECT_EQ(instance->paramSnapshot(), before);
    EXPECT_EQ(instance->currentPresetName(), nameBefore);
    EXPECT_FALSE(instance->canUndo());
}

TEST_F(UserPresetsTest, LongerFileLoadsButIsNotListed)
{
    // Four extra bytes make 440. The scan wants exactly 436 and skips the file, while loading
    // reads the image at the front and ignores the short tail.
    writeRaw(presetFile("Longer"), validImage("Longer") + "tail");
    EXPECT_TRUE(instance->scanUserPresets().empty());
    EXPECT_TRUE(instance->loadUserPresetFile(presetFile("Longer")));
    EXPECT_EQ(instance->currentPresetName(), "Longer");
}

TEST_F(UserPresetsTest, LoadKeepsBypassAndHonoursMixLock)
{
    ASSERT_TRUE(instance->saveUserPresetFile("Locked", ""));
    // Replaces the live sound after the save, so the drive checked at the end has to come from the
    // file.
    instance->loadFactoryPreset(0, false);
    instance->setParam(kParamBypass, 1.0);
    instance->setParam(kParamMix, 12.0);
    instance->setParam(kParamTrim, -3.0);
    // With the lock on, mix and trim keep their live values while the drive comes from the file.
    // Bypass stays on whatever the lock says.
    instance->mixLock.store(true);
    ASSERT_TRUE(instance->loadUserPresetFile(presetFile("Locked")));
    EXPECT_TRUE(instance->masterBypassOn());
    EXPECT_EQ(instance->param(kParamMix), 12.0);
    EXPECT_EQ(instance->param(kParamTrim), -3.0);
    EXPECT_EQ(instance->param(kParamDrive), distinctiveSettings().driveDb);
}

TEST_F(UserPresetsTest, DeleteRemovesOnlyPresetFilesOfTheFolder)
{
    ASSERT_TRUE(instance->saveUserPresetFile("Doomed", ""));
    // A valid preset with the right extension, so its place outside the presets folder is the one
    // reason to refuse it.
    const fs::path outside = folder.appData() / "Outside.zqvpreset";
    writeRaw(outside, validImage("Outside"));
    writeRaw(folder.presetsFolder() / "Caps.ZQVPRESET", validImage("Caps"));
    fs::create_directories(folder.presetsFolder() / "Dir.zqvpreset");

    EXPECT_FALSE(instance->deleteUserPresetFile(outside));
    EXPECT_FALSE(instance->deleteUserPresetFile(folder.presetsFolder() / "Caps.ZQVPRESET"));
    EXPECT_FALSE(instance->deleteUserPresetFile(folder.presetsFolder() / "Dir.zqvpreset"));
    // This path begins with the presets folder but climbs out of it through "..", so comparing the
    // start of the path is not enough to keep a delete inside.
    EXPECT_FALSE(instance->deleteUserPresetFile(folder.presetsFolder() / "sub" / ".." / ".." / "Outside.zqvpreset"));
    EXPECT_FALSE(instance->deleteUserPresetFile(presetFile("Missing")));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(folder.presetsFolder() / "Caps.ZQVPRESET"));
    EXPECT_TRUE(fs::exists(folder.presetsFolder() / "Dir.zqvpreset"));

    ASSERT_TRUE(instance->deleteUserPresetFile(presetFile("Doomed")));
    EXPECT_FALSE(fs::exists(presetFile("Doomed")));
    // Deleting the current preset clears its stem but keeps its name, which is now shown with a
    // star because no file backs it.
    EXPECT_EQ(instance->currentUserPresetStem(), "");
    EXPECT_EQ(instance->currentPresetDisplayName(), "Doomed *");
}

TEST(UserPresetsBeyondAscii, FoldersAndFileNamesStayUtf8)
{
    // Korean and accented letters in both the settings folder and a file name
    // that a user gave a preset by hand.
    testing::TemporarySettingsFolder folder("-\xEC\x84\xA4\xEC\xA0\x95-\xC3\xA9");
    auto instance = std::make_unique<TarvinolePluginInstance>();
    ASSERT_TRUE(instance->saveUserPresetFile("Plain", ""));
    // Saving would turn these letters into underscores, so a file with such a stem has to be
    // written directly.
    const std::string handNamed = "\xEA\xB0\x80\xEB\x82\x98";
    const auto image = encodeUserPresetFile("Hand named", "", distinctiveSettings(), {});
    // pathFromUtf8 is needed because on Windows a path built from a plain narrow string is read in
    // the system code page, which would garble the name.
    std::ofstream(folder.presetsFolder() / pathFromUtf8(handNamed + ".zqvpreset"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    instance->toggleUserFavorite(handNamed);
    const std::vector<UserPresetRecord> records = instance->scanUserPresets();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "Hand named");
    // The favourite follows the file's stem, not the name "Hand named" stored inside.
    EXPECT_TRUE(records[0].favorite);
    EXPECT_EQ(pathToUtf8(records[0].path.filename()), handNamed + ".zqvpreset");

    ASSERT_TRUE(instance->loadUserPresetFile(records[0].path));
    EXPECT_EQ(instance->currentUserPresetStem(), handNamed);
    EXPECT_TRUE(instance->isCurrentPresetFavorite());
    // The first instance is still alive here, so toggling a favourite must have written the file
    // at once rather than at shutdown.
    auto other = std::make_unique<TarvinolePluginInstance>();
    EXPECT_TRUE(other->isUserFavorite(handNamed)) << "the favourites file is found and read back";
    ASSERT_TRUE(instance->deleteUserPresetFile(records[0].path));
    EXPECT_EQ(instance->scanUserPresets().size(), 1u);
}

} // namespace
} // namespace tarvinole::plugin
