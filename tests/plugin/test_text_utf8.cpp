/*
 * Converts text between UTF-8, wide strings and filesystem paths, cuts UTF-8 to a byte limit, and
 * checks the results. Malformed input is expected to come back as replacement characters, and null
 * pointers as empty strings. Test bytes are hex escapes, so the results do not depend on how the
 * compiler reads the source encoding.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin/text_utf8.h"

namespace tarvinole::plugin {
namespace {

TEST(TextUtf8, RoundTripsEveryPlane)
{
    const std::string texts[] = {"plain", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "caf\xC3\xA9",
                                 "\xF0\x9F\x8E\xB8 riff", ""};
    for (const std::string& text : texts)
        EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text) << text;
    // U+1F3B8 does not fit in 16 bits, so it needs a surrogate pair where wchar_t has two bytes.
    EXPECT_EQ(utf8ToWide("\xF0\x9F\x8E\xB8").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
    EXPECT_EQ(utf8ToWide("\xED\x95\x9C"), std::wstring(1, static_cast<wchar_t>(0xD55C)));
}

TEST(TextUtf8, NullAndInvalidInputNeverThrow)
{
    EXPECT_EQ(utf8ToWide(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(wideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
    // A cut-off sequence gives one U+FFFD for its whole valid start (E2 82), but bytes that cannot
    // form a sequence give one each, so the encoded surrogate ED A0 80 gives three.
    const struct {
        const char* text;
        std::wstring wide;
    } cases[] = {
        {"a\xFF" "b", L"a\xFFFD" L"b"},
        {"\xC3", L"\xFFFD"},
        {"\xE2\x82" "x", L"\xFFFD" L"x"},
        {"\xC0\xAF", L"\xFFFD\xFFFD"},
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8ToWide(c.text), c.wide) << c.text;
    const wchar_t loneSurrogate[] = {static_cast<wchar_t>(0xD800), L'z', 0};
    EXPECT_EQ(wideToUtf8(loneSurrogate), "\xEF\xBF\xBDz");
}

TEST(TextUtf8, PathsCarryUtf8BothWays)
{
    const std::string name = "Pr\xC3\xA9set \xED\x95\x9C.zqvpreset";
    const std::filesystem::path path = pathFromUtf8(name);
    EXPECT_EQ(pathToUtf8(path), name);
    EXPECT_EQ(pathToUtf8(path.stem()), "Pr\xC3\xA9set \xED\x95\x9C");
    EXPECT_EQ(pathToUtf8(path.extension()), ".zqvpreset");
}

TEST(TextUtf8, PrefixNeverSplitsACharacter)
{
    const std::string text = "ab\xED\x95\x9C\xED\x95\x9C";  // 2 + 3 + 3 bytes
    const struct {
        // A limit of 7 falls inside the second Korean character, which ends at byte 8, so it is
        // dropped whole and 5 bytes remain.
        size_t maxBytes;
        size_t kept;
    } cases[] = {{8, 8}, {7, 5}, {5, 5}, {4, 2}, {2, 2}, {1, 1}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(utf8Prefix(text, c.maxBytes).size(), c.kept) << c.maxBytes;
}

} // namespace
} // namespace tarvinole::plugin
