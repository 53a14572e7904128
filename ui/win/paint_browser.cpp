/*
 * Paints the preset browser from the bottom up: panel, search header, filter chips, the save panel
 * when it is open, the grid of entries and the details box. Everything shown comes from the
 * editor's browser state, which is read here and not changed. The current entry is looked up once
 * per paint and passed to both the grid and the details, so the two agree. The savePanelOpen flag
 * also changes a header caption and the row count and cell positions of the grid.
 */
#include "ui/preset_browser.h"
#include "ui/preset_browser_layout.h"
#include "ui/win/paint_primitives.h"

#include <string>

namespace tarvinole::ui {

namespace {

constexpr UiColor kPanelFill{0.036f, 0.045f, 0.064f, 0.99f};
constexpr UiColor kPanelOutline{0.82f, 0.64f, 0.36f, 0.8f};
constexpr float kPanelStroke = 1.6f;
constexpr UiColor kSearchFill{0.045f, 0.062f, 0.09f, 0.98f};
constexpr UiColor kSearchOutline{0.32f, 0.50f, 0.72f, 0.85f};
constexpr UiColor kSearchPlaceholderColour{0.50f, 0.56f, 0.65f, 1.0f};
// The 72 is plain text and is not counted from the entry list.
constexpr const char* kSearchPlaceholder = "Search 72 factory & user presets...";

// One colour per header button, in the order of BrowserHeaderButton, because paintHeader uses the
// same index for both. A surplus colour is a compile error, but a missing one is not.
constexpr std::array<UiColor, kBrowserHeaderButtonCount> kHeaderColours = {{
    {0.45f, 0.58f, 0.74f, 1.0f},
    {0.32f, 0.88f, 1.0f, 1.0f},
    {1.0f, 0.74f, 0.28f, 1.0f},
    {0.26f, 0.94f, 0.72f, 1.0f},
    {0.36f, 0.86f, 1.0f, 1.0f},
    {0.72f, 0.78f, 0.88f, 1.0f},
    {1.0f, 0.72f, 0.26f, 1.0f},
    {0.56f, 0.64f, 0.76f, 1.0f},
}};
constexpr UiColor kCategoryChipColour{0.35f, 0.88f, 1.0f, 1.0f};
constexpr UiColor kTagChipColour{1.0f, 0.74f, 0.30f, 1.0f};

constexpr UiColor kSavePanelFill{0.055f, 0.068f, 0.094f, 0.98f};
constexpr UiColor kSavePanelOutline{1.0f, 0.74f, 0.30f, 0.88f};
constexpr float kSavePanelStroke = 1.3f;
constexpr UiColor kNameCaptionColour{1.0f, 0.78f, 0.36f, 1.0f};
constexpr UiColor kNotesCaptionColour{0.56f, 0.86f, 1.0f, 1.0f};
constexpr UiColor kCategoryCaptionColour{0.78f, 0.82f, 0.90f, 1.0f};
constexpr UiColor kSaveCategoryColour{1.0f, 0.74f, 0.26f, 1.0f};
constexpr UiColor kCancelColour{0.45f, 0.54f, 0.66f, 1.0f};
constexpr UiColor kConfirmColour{0.28f, 0.96f, 0.72f, 1.0f};

constexpr UiColor kUserEntryColour{1.0f, 0.74f, 0.28f, 1.0f};
constexpr UiColor kDeleteColour{1.0f, 0.36f, 0.36f, 1.0f};

constexpr UiColor kDetailsFill{0.03f, 0.038f, 0.054f, 0.96f};
constexpr UiColor kDetailsTitleColour{1.0f, 0.76f, 0.35f, 1.0f};
constexpr UiColor kDetailsDescriptionColour{0.80f, 0.84f, 0.90f, 1.0f};
constexpr UiColor kMessageSuccessColour{0.28f, 0.95f, 0.72f, 1.0f};
constexpr UiColor kMessageFailureColour{1.0f, 0.55f, 0.38f, 1.0f};
constexpr UiColor kMessageNeutralColour{0.46f, 0.84f, 0.98f, 1.0f};
constexpr const char* kKeyboardHint =
    "Keyboard: \u2191/\u2193/\u2190/\u2192 Live Audition  \u2022  Enter: Confirm  \u2022  Esc: Close";

// Callers use -1 or a stale index for "no entry", so both ends are checked before the list is
// indexed. With an empty list every index is refused.
bool inList(const PresetBrowserState& browser, int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(browser.entries.size());
}

void paintHeader(PaintContext& context, const PresetBrowserState& browser) {
    fillRoundedRect(context, kBrowserSearchRect, kBrowserSearchRadius, kSearchFill);
    strokeRoundedRect(context, kBrowserSearchRect, kBrowserSearchRadius, kSearchOutline, 1.0f);
    // On screen the search edit control lies over the box and shows the text itself.
    if (context.offscreen) {
        // An empty search shows the placeholder in its dimmer colour; otherwise the typed text is
        // drawn in the primary colour.
        const bool empty = browser.searchText.empty();
        drawText(context, context.editor.textFormat.get(), empty ? kSearchPlaceholder : browser.searchText.c_str(),
                 kBrowserSearchTextRect, empty ? kSearchPlaceholderColour : kPrimaryTextColor);
    }
    for (int32_t i = 0; i < kBrowserHeaderButtonCount; ++i) {
        // The cast relies on the enumerators running from 0 without gaps.
        const auto button = static_cast<BrowserHeaderButton>(i);
        const BrowserHeaderButtonLayout& layout = browserHeaderButton(button);
        const bool saveToggle = button == BrowserHeaderButton::SaveToggle;
        // Only the save toggle has a second caption, shown while the panel is open. Its highlight
        // flag stays true in both states, so the caption alone tells them apart.
        const char* caption = saveToggle && browser.savePanelOpen ? kBrowserHideSaveCaption : layout.caption;
        drawButton(context, layout.rect, caption, saveToggle, kHeaderColours[static_cast<size_t>(i)]);
    }
}

void paintChips(PaintContext& context, const PresetBrowserState& browser) {
    // One loop serves both chip rows, which have the same number of chips.
    for (int32_t i = 0; i < kBrowserChipCount; ++i) {
        // The category filter is compared with a value from kCategoryChipFilters, while the tag
        // filter below is compared with the chip's own index. A tag filter outside the chip range
        // highlights no tag chip.
        drawButton(context, browserCategoryChipRect(i), kBrowserCategoryChipCaptions[static_cast<size_t>(i)],
                   browser.categoryFilter == kCategoryChipFilters[static_cast<size_t>(i)], kCategoryChipColour);
        drawButton(context, browserTagChipRect(i), kBrowserTagChipCaptions[static_cast<size_t>(i)],
                   browser.tagFilter == i, kTagChipColour);
    }
}

// Draws the captions, the category buttons and the two action buttons; the contents of the name
// and notes fields are not painted here.
void paintSavePanel(PaintContext& context, const PresetBrowserState& browser) {
    fillRoundedRect(context, kSavePanelRect, kSavePanelRadius, kSavePanelFill);
    strokeRoundedRect(context, kSavePanelRect, kSavePanelRadius, kSavePanelOutline, kSavePanelStroke);
    IDWriteTextFormat* caption = context.editor.captionFormat.get();
    drawText(context, caption, "PRESET NAME", kSaveNameCaptionRect, kNameCaptionColour);
    drawText(context, caption, "NOTES", kSaveNotesCaptionRect, kNotesCaptionColour);
    drawText(context, caption, "CATEGORY", kSaveCategoryCaptionRect, kCategoryCaptionColour);
    // saveCategory is an index into kSaveCategories, so at most one button is highlighted.
    for (int32_t i = 0; i < static_cast<int32_t>(kSaveCategories.size()); ++i) {
        drawButton(context, saveCategoryRect(i), kSaveCategories[static_cast<size_t>(i)], browser.saveCategory == i,
                   kSaveCategoryColour);
    }
    drawButton(context, kSaveCancelRect, kSaveCancelCaption, false, kCancelColour);
    drawButton(context, kSaveConfirmRect, kSaveConfirmCaption, true, kConfirmColour);
}

void paintEntries(PaintContext& context, const PresetBrowserState& browser, int32_t currentEntry) {
    const UiColor accent = frameAccent(context);
    // The row count and the cell rectangles below must follow the same savePanelOpen flag, or the
    // rows drawn would not fit the positions they are given.
    const int32_t rows = browser.savePanelOpen ? kBrowserRowsWithSavePanel : kBrowserRows;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < kBrowserColumns; ++c) {
            // scrollRow counts rows, not entries, and the cells fill from left to right. With
            // three columns, scrollRow 2, r 1 and c 2 give 3 * 3 + 2 = 11.
            const int32_t index = kBrowserColumns * (browser.scrollRow + r) + c;
            // Cells past the end of the list stay blank, as in a last row that is only partly
            // filled.
            if (!inList(browser, index)) continue;
            const PresetBrowserEntry& entry = browser.entries[static_cast<size_t>(index)];
            const bool user = entry.kind == kBrowserEntryUser;
            // A filled star marks a favourite and an outlined star any other entry.
            const std::string caption = (entry.favourite ? "\u2605 " : "\u2606 ") + entry.displayName;
            // The loaded preset and the selected entry are both highlighted, so two cells can be
            // lit at once.
            drawButton(context, browserEntryRect(r, c, browser.savePanelOpen), caption.c_str(),
                       index == currentEntry || index == browser.selectedEntry, user ? kUserEntryColour : accent);
            if (!user) continue;
            // Only user entries reach this point and get a delete button. deleteArmedEntry holds a
            // single index, so at most one button shows the armed caption.
            const bool armed = index == browser.deleteArmedEntry;
            drawButton(context, browserDeleteButtonRect(r, c, browser.savePanelOpen),
                       armed ? kBrowserDeleteArmedCaption : kBrowserDeleteCaption, armed, kDeleteColour);
        }
    }
}

void paintDetails(PaintContext& context, const PresetBrowserState& browser, int32_t currentEntry) {
    fillRoundedRect(context, kBrowserDetailsRect, kBrowserDetailsRadius, kDetailsFill);
    IDWriteTextFormat* text = context.editor.textFormat.get();
    // Without a text format the box is still filled, but stays empty.
    if (text == nullptr) return;
    // The selected entry wins over the current one. With ten entries, a selection of 12 and a
    // current entry of 5, entry 5 is described; if neither is in the list, the title and
    // description are left out and the message line is still drawn.
    const int32_t described = inList(browser, browser.selectedEntry) ? browser.selectedEntry
                              : inList(browser, currentEntry)        ? currentEntry
                                                                     : -1;
    if (described >= 0) {
        const PresetBrowserEntry& entry = browser.entries[static_cast<size_t>(described)];
        const std::string title = entry.displayName + "   \u2022   [" + entry.label + "]";
        drawText(context, text, title.c_str(), kBrowserDetailsTitleRect, kDetailsTitleColour);
        drawText(context, text, entry.description.c_str(), kBrowserDetailsDescriptionRect, kDetailsDescriptionColour);
    }
    // The colour follows messageKind even when the message is empty, so the keyboard hint takes it
    // too. All three choices are named constants of one type, so the reference binds to the
    // constant itself and not to a temporary.
    const UiColor& messageColour = browser.messageKind == kBrowserMessageSuccess   ? kMessageSuccessColour
                                   : browser.messageKind == kBrowserMessageFailure ? kMessageFailureColour
                                                                                   : kMessageNeutralColour;
    if (browser.message.empty()) {
        drawText(context, text, kKeyboardHint, kBrowserMessageRect, messageColour);
    } else {
        drawText(context, text, browser.message, kBrowserMessageRect, messageColour);
    }
}

} // namespace

void paintPresetBrowser(PaintContext& context) {
    const PresetBrowserState& browser = context.editor.browser;
    fillRoundedRect(context, kBrowserPanelRect, kBrowserPanelRadius, kPanelFill);
    strokeRoundedRect(context, kBrowserPanelRect, kBrowserPanelRadius, kPanelOutline, kPanelStroke);
    paintHeader(context, browser);
    paintChips(context, browser);
    if (browser.savePanelOpen) paintSavePanel(context, browser);
    // The result may lie outside the list: the grid only compares it with valid indices, and the
    // details check its range before using it.
    const int32_t currentEntry =
        findCurrentBrowserEntry(browser.entries, context.editor.callbacks.instance, context.state.presetIndex);
    paintEntries(context, browser, currentEntry);
    paintDetails(context, browser, currentEntry);
}

} // namespace tarvinole::ui
