/*
 * Measures the listed interface texts in each language and compares them with the boxes they are
 * drawn in. drawnEntries pairs string numbers with boxes, the fixture creates one DirectWrite
 * format for each entry of kTextFormats, and measure lays a text out in the format its box names.
 * The test then walks languages and pairs, checking the height of wrapping texts and the width of
 * the others. A string that is missing from drawnEntries is not measured.
 */
#include "ui/editor_theme.h"
#include "ui/ui_strings.h"
#include "ui/wide_text.h"
#include "ui/win/com_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <dwrite.h>

namespace tarvinole::ui {
namespace {

// Where each entry is drawn: the text format and the box of its paint rule
// (design units, which are pixels at zoom 1). A one-line box must hold the
// whole text on one line; a wrapping box must hold all its lines.
struct TextBox {
    // Used only in the failure message, to say which place is too small.
    const char* role;
    TextFormatId format;
    float width;
    float height;
    bool wraps;
    // Drawn in front of the text, so it takes up part of the width and is measured with it.
    const char* prefix;
};

constexpr TextBox kStatusLine{"status line", TextFormatId::Text, 826, 25, false, ""};
constexpr TextBox kHelpTitle{"help menu title", TextFormatId::Caption, 296, 16, false, ""};
constexpr TextBox kLanguageTitle{"language menu title", TextFormatId::Caption, 206, 16, false, ""};
constexpr TextBox kAutoRow{"automatic language row", TextFormatId::Label, 210, 26, false, "\xE2\x9F\xB3 "};
constexpr TextBox kHelpRow{"help menu row", TextFormatId::Label, 296, 34, true, ""};
constexpr TextBox kCardTitle{"card title", TextFormatId::Text, 237, 18, false, ""};
constexpr TextBox kCardBadge{"card badge", TextFormatId::Value, 88, 17, false, ""};
constexpr TextBox kCardBody{"card body", TextFormatId::Body, 330, 50, true, ""};
constexpr TextBox kCardHint{"card hint", TextFormatId::Text, 330, 18, false, ""};

// The pointers lead to the constants above, which last as long as the program, so the list may be
// copied and returned freely.
std::vector<std::pair<int32_t, const TextBox*>> drawnEntries()
{
    std::vector<std::pair<int32_t, const TextBox*>> entries = {
        {0, &kStatusLine}, {9, &kStatusLine}, {10, &kStatusLine}, {3, &kHelpTitle}, {4, &kLanguageTitle},
        {5, &kAutoRow},    {6, &kHelpRow},    {7, &kHelpRow},     {8, &kHelpRow},   {11, &kCardHint},
        {12, &kCardHint},  {13, &kCardHint},  {112, &kCardBadge}, {113, &kCardBadge},
    };
    // Each knob has two strings in a row, title and body: k = 2 gives offsets 4 and 5.
    for (int32_t k = 0; k < 19; ++k) {
        entries.push_back({kStringKnobCards + 2 * k, &kCardTitle});
        entries.push_back({kStringKnobCards + 2 * k + 1, &kCardBody});
    }
    // Groups of four in the order title, badge, body, hint: group 2 covers offsets 8 to 11. The
    // order here must match the string table, or texts are held against the wrong box.
    for (int32_t group = 0; group < 15; ++group) {
        const int32_t first = kStringTopStripCards + 4 * group;
        entries.insert(entries.end(), {{first, &kCardTitle}, {first + 1, &kCardBadge}, {first + 2, &kCardBody},
                                       {first + 3, &kCardHint}});
    }
    // The step is four here too, but cards 0 to 5 add three entries each; the first hint is that
    // of card 6, at offset 6 * 4 + 3 = 27.
    for (int32_t card = 0; card < 15; ++card) {
        const int32_t first = kStringInfoCards + 4 * card;
        entries.insert(entries.end(), {{first, &kCardTitle}, {first + 1, &kCardBadge}, {first + 2, &kCardBody}});
        // The six tab cards take their hint from the tab rows.
        if (card >= 6)
            entries.push_back({first + 3, &kCardHint});
    }
    return entries;
}

// Measured with DirectWrite and the families the editor falls back to where
// its own are missing (DejaVu, with Noto CJK found by the system fallback).
class UiStringFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                                  reinterpret_cast<IUnknown**>(factory_.put()))));
        // The loop number is also the value of TextFormatId, which measure uses to pick the
        // format.
        for (int32_t i = 0; i < kTextFormatCount; ++i) {
            const TextFormatSpec& spec = kTextFormats[static_cast<size_t>(i)];
            ASSERT_TRUE(SUCCEEDED(factory_->CreateTextFormat(
                reinterpret_cast<const wchar_t*>(spec.fallbackFamily), nullptr,
                static_cast<DWRITE_FONT_WEIGHT>(spec.weight), DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                spec.size, reinterpret_cast<const wchar_t*>(kTextLocale), formats_[i].put())));
        }
    }

    DWRITE_TEXT_METRICS measure(const std::u16string& text, const TextBox& box)
    {
        IDWriteTextFormat* format = formats_[static_cast<int32_t>(box.format)].get();
        ComPtr<IDWriteTextLayout> layout;
        // One-line text gets far more room than it needs, so it does not wrap and its natural
        // width can be read. Wrapping text gets the real width, and a text that is too long shows
        // up as extra height.
        const float width = box.wraps ? box.width : 100000.0f;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // one to return.
        EXPECT_TRUE(SUCCEEDED(factory_->CreateTextLayout(asWideChars(text), static_cast<UINT32>(text.size()), format,
                                                         width, 100000.0f, layout.put())));
        DWRITE_TEXT_METRICS metrics{};
        // Without a layout the metrics stay zero; the failure has been reported above.
        if (layout)
            layout->GetMetrics(&metrics);
        return metrics;
    }

    ComPtr<IDWriteFactory> factory_;
    ComPtr<IDWriteTextFormat> formats_[kTextFormatCount];
};

TEST_F(UiStringFit, EveryTextFitsTheBoxItIsDrawnIn)
{
    for (UiLanguage language = 0; language < kUiLanguageCount; ++language) {
        for (const auto& [index, box] : drawnEntries()) {
            const char* entry = uiString(language, index);
            // An entry with no text in this language has nothing to measure.
            if (entry[0] == '\0')
                continue;
            const DWRITE_TEXT_METRICS metrics = measure(utf8ToWide((std::string(box->prefix) + entry).c_str()), *box);
            if (box->wraps) {
                EXPECT_LE(metrics.height, box->height)
                    << languageCode(language) << " " << index << " " << box->role << ": " << entry;
            } else {
                // Trailing blanks count too, so the figure is the full advance of the line.
                EXPECT_LE(metrics.widthIncludingTrailingWhitespace, box->width)
                    << languageCode(language) << " " << index << " " << box->role << ": " << entry;
            }
        }
    }
}

} // namespace
} // namespace tarvinole::ui
