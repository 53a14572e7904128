/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions. Well-formed text must survive
 * the round trip, null gives an empty string, and broken input turns into U+FFFD instead of being
 * dropped.
 */
#include "ui/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvinole::ui {
namespace {

TEST(WideText, NullAndEmptyGiveEmptyStrings)
{
    EXPECT_EQ(utf8ToWide(nullptr), u"");
    EXPECT_EQ(utf8ToWide(""), u"");
    EXPECT_EQ(wideToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(wideToUtf8(u""), "");
}

// The same UTF-16 units natively and on Windows: characters beyond the basic
// plane become surrogate pairs, as DirectWrite expects them.
TEST(WideText, ConvertsEveryPlaneToUtf16AndBack)
{
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    // The literal is split before "ais" because a hex escape would otherwise take in the following
    // "a".
    const Case cases[] = {
        {"Ready", u"Ready"},
        {"Fran\xC3\xA7" "ais", u"Fran\u00E7ais"},
        {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", u"\uD55C\uAD6D\uC5B4"},
        {"\xF0\x9F\x92\xA1 ON", u"\xD83D\xDCA1 ON"},
        {"\xE2\x86\xBA \xE2\x9C\x93", u"\u21BA \u2713"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(wideToUtf8(c.utf16.c_str()), c.utf8) << c.utf8;
    }
}

TEST(WideText, IllFormedInputBecomesReplacementCharacters)
{
    // A sequence cut short gives one replacement, while 0xC0 and 0xAF, neither able to start a
    // character, give one each.
    EXPECT_EQ(utf8ToWide("a\xFFz"), u"a\uFFFDz");
    EXPECT_EQ(utf8ToWide("cut \xE2\x86"), u"cut \uFFFD");
    EXPECT_EQ(utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");
    const char16_t loneHigh[] = {u'a', 0xD83D, u'z', 0};
    const char16_t loneLow[] = {0xDCA1, 0};
    EXPECT_EQ(wideToUtf8(loneHigh), "a\xEF\xBF\xBDz");
    EXPECT_EQ(wideToUtf8(loneLow), "\xEF\xBF\xBD");
}

} // namespace
} // namespace tarvinole::ui
