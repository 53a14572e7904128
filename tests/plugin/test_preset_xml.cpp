/*
 * Checks the text form in which a preset is copied and pasted: one XML element with a name and a
 * settings record written as hex digits. The first tests take the writer, the attribute lookup,
 * the hex decoder and the parser one at a time; those on the fixture go through a whole instance
 * with presetToXml and importPresetXml. The common rule is that text is either taken completely or
 * refused without any change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin/crc32.h"
#include "plugin/plugin_instance.h"
#include "plugin/preset_xml.h"
#include "plugin/settings_record.h"
#include "tests/plugin/record_test_support.h"

namespace tarvinole::plugin {
namespace {

using testing::distinctiveSettings;
using testing::sameSettings;

// Gets the digits by writing a real preset text and reading its data attribute back, so the tests
// below start from a record whose checksum is right.
std::string recordHex(const dsp::EngineSettings& settings)
{
    uint8_t record[kSettingsRecordSize];
    writeSettingsRecord(settings, 0.25, 0.75, 0.125, 0.875, record, sizeof record);
    const std::string text = buildPresetXml("", record);
    return extractXmlAttribute(text, "data");
}

// Inserts the attributes as they are; the caller supplies the quotes and any malformed parts.
std::string element(const std::string& attributes) { return "<KestrivaunePreset " + attributes + "/>"; }

TEST(PresetXml, WriterFormIsFixed)
{
    uint8_t record[kSettingsRecordSize];
    writeSettingsRecord(distinctiveSettings(), 0.25, 0.75, 0.125, 0.875, record, sizeof record);
    const std::string text = buildPresetXml("A&B's", record);
    const std::string head = "<KestrivaunePreset v=\"1.0\" name=\"A&B's\" data=\"54564E5100000600E8000000";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The head ends with the first 24 of the 464 digits, two for each of the record's 232 bytes,
    // and the closing quote, slash and bracket add 3.
    EXPECT_EQ(text.size(), head.size() - 24 + 464 + 3);
    EXPECT_EQ(text.substr(text.size() - 3), "\"/>");
    EXPECT_EQ(extractXmlAttribute(text, "data").find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(PresetXml, AttributesAreFoundByTheirWholeName)
{
    // The lookup has to walk through the attributes in order instead of searching for the name:
    // "data=" may stand inside a quoted value, and "metadata" ends in "data". Stray text or a
    // missing closing quote ends the walk with an empty result, so a caller can't tell an absent
    // attribute from an empty one.
    const struct {
        const char* text;
        const char* attribute;
        const char* value;
    } cases[] = {
        {"<KestrivaunePreset v=\"1.0\" name=\"N\" data=\"AB\"/>", "data", "AB"},
        {"<KestrivaunePreset data=\"AB\" name=\"N\"/>", "name", "N"},
        {"<KestrivaunePreset name=\"x data=\" data=\"CD\"/>", "data", "CD"},
        {"<KestrivaunePreset name=\"x data=\" data=\"CD\"/>", "name", "x data="},
        {"<KestrivaunePreset metadata=\"EF\" data=\"CD\"/>", "data", "CD"},
        {"<KestrivaunePreset rename=\"EF\"/>", "name", ""},
        {"<KestrivaunePreset name=\"\"/>", "name", ""},
        {"<KestrivaunePreset name=\"open", "name", ""},
        {"<KestrivaunePreset name=\"a\" junk data=\"CD\"/>", "data", ""},
        {"<KestrivaunePresets data=\"CD\"/>", "data", ""},
        {"KestrivaunePreset data=\"CD\"", "data", ""},
        {"<x/>\n<KestrivaunePreset\tdata=\"CD\"/>", "data", "CD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractXmlAttribute(c.text, c.attribute), c.value) << c.text;
}

// The digit count must be exactly twice the byte count, so 5 or 7 digits for 3 bytes are refused.
// Either letter case will do, a 0x prefix won't, and no digits for no bytes is a success.
TEST(PresetXml, DecodeHexTakesExactlyTwoDigitsPerByte)
{
    uint8_t bytes[3] = {};
    EXPECT_TRUE(decodeHex("0aFf10", bytes, 3));
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x10);
    EXPECT_FALSE(decodeHex("0aFf1", bytes, 3));
    EXPECT_FALSE(decodeHex("0aFf100", bytes, 3));
    EXPECT_FALSE(decodeHex("0aFg10", bytes, 3));
    EXPECT_FALSE(decodeHex("0x0000", bytes, 3));
    EXPECT_TRUE(decodeHex("", bytes, 0));
}

TEST(PresetXml, ParseRefusesBadData)
{
    const std::string hex = recordHex(distinctiveSettings());
    std::string lower = hex;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string brokenCrc = hex;
    // Swaps one digit for another valid one, so length and alphabet still fit and the checksum is
    // what has to catch it.
    brokenCrc[100] = brokenCrc[100] == '0' ? '1' : '0';
    std::string nonHex = hex;
    nonHex[7] = 'G';
    const std::string valid = element("name=\"N\" data=\"" + hex + "\"");
    // The basis for most rows. 462 digits are one byte short and 466 one byte too many. The last
    // two rows pad with spaces to find the size limit: a text of 16384 characters is accepted, one
    // more is not.
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {valid, true},
        {element("name=\"N\" data=\"" + lower + "\""), true},
        {element("data=\"" + hex + "\" name=\"N\""), true},
        {element("name=\"N\" data=\"" + hex.substr(0, 462) + "\""), false},
        {element("name=\"N\" data=\"" + hex + "00\""), false},
        {element("name=\"N\" data=\"" + nonHex + "\""), false},
        {element("name=\"N\" data=\"" + brokenCrc + "\""), false},
        {"<Other name=\"N\" data=\"" + hex + "\"/>", false},
        {"", false},
        {valid + std::string(16384 - valid.size(), ' '), true},
        {valid + std::string(16385 - valid.size(), ' '), false},
    };
    for (const auto& c : cases) {
        ParsedPresetXml parsed;
        EXPECT_EQ(parsePresetXml(c.text, parsed), c.accepted) << c.text.substr(0, 80) << " (" << c.text.size() << ")";
    }
}

TEST(PresetXml, ImportedNamesAreDefaultedAndCut)
{
    const std::string hex = recordHex(distinctiveSettings());
    std::string korean;
    for (int i = 0; i < 30; ++i)
        korean += "\xEA\xB0\x80";
    // Names are cut to 80 bytes without splitting a character. The Korean syllable takes 3 bytes,
    // so 30 of them make 90; 26 fit, which gives 78 and not 80. A missing name and an empty one
    // both get the default.
    const struct {
        std::string attributes;
        std::string name;
    } cases[] = {
        {"data=\"" + hex + "\"", "Imported Clipboard Preset"},
        {"name=\"\" data=\"" + hex + "\"", "Imported Clipboard Preset"},
        {"name=\"" + std::string(100, 'n') + "\" data=\"" + hex + "\"", std::string(80, 'n')},
        {"name=\"" + korean + "\" data=\"" + hex + "\"", korean.substr(0, 78)},
        {"name=\"A&amp;B\" data=\"" + hex + "\"", "A&amp;B"},
    };
    for (const auto& c : cases) {
        ParsedPresetXml parsed;
        ASSERT_TRUE(parsePresetXml(element(c.attributes), parsed)) << c.attributes;
        EXPECT_EQ(parsed.name, c.name);
    }
}

// Gives each test an instance with settings that differ from the factory sound. The folder is
// declared before the instance, so it is set up first and outlives it.
class PresetXmlInstanceTest : public ::testing::Test {
protected:
    PresetXmlInstanceTest()
    {
        instance->loadFactoryPreset(0, false);
        instance->applySettingsToParams(distinctiveSettings(), false);
        instance->setTankPositions(0.25, 0.75, 0.125, 0.875);
    }

    testing::TemporarySettingsFolder folder;
    std::unique_ptr<TarvinolePluginInstance> instance = std::make_unique<TarvinolePluginInstance>();
};

TEST_F(PresetXmlInstanceTest, CopyThenPasteKeepsTheSoundAndNamesIt)
{
    {
        // The mutex guards the preset name and stem, so direct writes to them must hold it.
        std::lock_guard<std::mutex> lock(instance->presetMutex);
        instance->customPresetName = "Copied";
        instance->userPresetStem = "Copied";
    }
    instance->setParam(kParamDrive, 4.0);
    ASSERT_TRUE(instance->modified.load());
    // Starts from an empty history, so that the import accounts for any undo step found later.
    instance->resetUndoHistory();
    const dsp::EngineSettings before = instance->buildStoredSettings();
    const std::string text = instance->presetToXml();
    EXPECT_NE(text.find("name=\"Copied\""), std::string::npos) << "the modified mark is not copied";

    // Lowered by hand so that finding it raised below can be put down to the import.
    instance->applyPending.store(false);
    ASSERT_TRUE(instance->importPresetXml(text));
    EXPECT_TRUE(sameSettings(instance->buildStoredSettings(), before));
    EXPECT_EQ(instance->currentPresetDisplayName(), "Copied");
    // The pasted sound carries the name but isn't tied to a user preset, so the stem is empty.
    EXPECT_EQ(instance->currentUserPresetStem(), "");
    EXPECT_FALSE(instance->modified.load());
    EXPECT_TRUE(instance->applyPending.load());
    ASSERT_TRUE(instance->canUndo());
    instance->undo();
    EXPECT_FALSE(instance->canUndo()) << "exactly one undo step";
}

TEST_F(PresetXmlInstanceTest, WrittenTextAlwaysParsesBack)
{
    // Quotes, line breaks and brackets could end the value or the element early, and text that
    // looks like an attribute could mislead the lookup.
    const char* names[] = {"Say \"hi\"", "a\r\nb<c>", "x data=", "Xdata=", " name=\"", "name=", "A&B's"};
    auto other = std::make_unique<TarvinolePluginInstance>();
    // If modulation leaked into the text, the cutoff compared below would differ.
    instance->paramMod[kParamCutoff].store(900.0);  // host modulation is never copied
    for (const char* name : names) {
        {
            std::lock_guard<std::mutex> lock(instance->presetMutex);
            instance->customPresetName = name;
        }
        ASSERT_TRUE(other->importPresetXml(instance->presetToXml())) << name;
        EXPECT_TRUE(sameSettings(other->buildStoredSettings(), instance->buildStoredSettings())) << name;
        EXPECT_EQ(other->param(kParamCutoff), instance->param(kParamCutoff));
        EXPECT_EQ(other->tankPositions(), instance->tankPositions());
        // Compares lengths only, so a character may come back replaced but not dropped or
        // expanded.
        EXPECT_EQ(other->currentPresetName().size(), std::string(name).size()) << name;
    }
}

TEST_F(PresetXmlInstanceTest, ImportKeepsBypassAndHonoursMixLock)
{
    const std::string text = instance->presetToXml();
    // Moves the instance away from the copied sound, so that the import has something to change.
    // Pre-delay must then keep its 99 because of the mix lock, while decay has to follow the text.
    instance->loadFactoryPreset(0, false);
    instance->setParam(kParamBypass, 1.0);
    instance->setParam(kParamPreDelay, 99.0);
    instance->mixLock.store(true);
    ASSERT_TRUE(instance->importPresetXml(text));
    EXPECT_TRUE(instance->masterBypassOn());
    EXPECT_EQ(instance->param(kParamPreDelay), 99.0);
    EXPECT_EQ(instance->param(kParamDecay), distinctiveSettings().decay);
}

TEST_F(PresetXmlInstanceTest, RefusedTextChangesNothing)
{
    instance->resetUndoHistory();
    instance->applyPending.store(false);
    const ParamValues before = instance->paramSnapshot();
    const std::string name = instance->currentPresetDisplayName();
    std::string text = instance->presetToXml();
    // The text ends in three closing characters, so this position is one of the last hex digits,
    // and Z is not a hex digit. The refusal must come before any parameter, name, undo step or
    // flag is touched.
    text[text.size() - 10] = 'Z';
    EXPECT_FALSE(instance->importPresetXml(text));
    EXPECT_EQ(instance->paramSnapshot(), before);
    EXPECT_EQ(instance->currentPresetDisplayName(), name);
    EXPECT_FALSE(instance->canUndo());
    EXPECT_FALSE(instance->applyPending.load());
}

} // namespace
} // namespace tarvinole::plugin
