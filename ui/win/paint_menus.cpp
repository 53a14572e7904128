/*
 * Paints what floats above the finished editor: one of the drop-down menus, or the hover card.
 * paintOpenMenu reports whether it drew a menu, and the caller paints the card only when it did
 * not. The menus share one panel style and take their ticks and highlights from the current zoom,
 * language and preferences. The card's content is built from the pointer position, then placed as
 * one block and filled in at fixed offsets from its corner.
 */
#include "ui/display_numbers.h"
#include "ui/hover_card_placement.h"
#include "ui/hover_popover.h"
#include "ui/ui_prefs.h"
#include "ui/ui_strings.h"
#include "ui/win/paint_primitives.h"

#include <string>

namespace tarvinole::ui {

namespace {

constexpr float kMenuStroke = 1.4f;

constexpr UiColor kZoomMenuOutline{0.44f, 0.88f, 1.0f, 0.9f};
constexpr UiColor kZoomMenuTitleColour{0.48f, 0.90f, 1.0f, 1.0f};
constexpr UiColor kZoomItemColour{0.38f, 0.92f, 1.0f, 1.0f};

constexpr UiColor kLanguageMenuOutline{0.88f, 0.68f, 0.36f, 0.9f};
constexpr UiColor kLanguageMenuTitleColour{0.96f, 0.78f, 0.42f, 1.0f};
constexpr UiColor kLanguageItemColour{1.0f, 0.76f, 0.30f, 1.0f};
constexpr UiColor kAutoLanguageColour{0.30f, 0.92f, 0.82f, 1.0f};

constexpr UiColor kHelpMenuOutline{0.34f, 0.86f, 1.0f, 0.88f};
constexpr UiColor kHelpMenuTitleColour{0.48f, 0.90f, 1.0f, 1.0f};
constexpr UiColor kHintsItemColour{0.28f, 0.94f, 0.76f, 1.0f};
constexpr UiColor kManualItemColour{0.34f, 0.86f, 1.0f, 1.0f};

constexpr UiColor kWarmCardBorder{1.0f, 0.72f, 0.26f, 1.0f};
constexpr UiColor kCoolCardBorder{0.30f, 0.88f, 1.0f, 1.0f};
constexpr UiColor kCardShadow{0.0f, 0.0f, 0.0f, 0.45f};
constexpr UiColor kCardFill{0.028f, 0.036f, 0.052f, 0.96f};
constexpr UiColor kCardBodyColour{0.88f, 0.90f, 0.95f, 1.0f};
constexpr float kCardStroke = 1.25f;
constexpr float kCardShadowDrop = 4.0f;
constexpr float kCardValueBoxRadius = 4.0f;
constexpr float kCardValueBoxTint = 0.22f;
constexpr float kCardValueBoxAlpha = 0.96f;

constexpr const char* kSelectedMark = "\u2713 ";
constexpr const char* kUnselectedMark = "   ";

// The outline follows the fill, which would otherwise cover its inner part.
void paintMenuPanel(PaintContext& context, const UiRect& rect, const UiColor& outline) {
    fillRoundedRect(context, rect, kMenuRadius, kMenuPanelColor);
    strokeRoundedRect(context, rect, kMenuRadius, outline, kMenuStroke);
}

void paintZoomMenu(PaintContext& context) {
    // This menu has two wordings only: Korean, and English for every other language.
    const bool korean = context.state.language == kLanguageKorean;
    paintMenuPanel(context, kZoomMenuRect, kZoomMenuOutline);
    drawText(context, context.editor.captionFormat.get(),
             korean ? "\ud654\uba74 \ubc30\uc728 (UI SCALE)" : "WINDOW SCALE", kZoomMenuTitleRect,
             kZoomMenuTitleColour);
    for (int32_t i = 0; i < static_cast<int32_t>(kZoomSteps.size()); ++i) {
        const float step = kZoomSteps[static_cast<size_t>(i)];
        // The caption and the highlight are both worked out from the same step and zoom.
        const std::string caption = zoomMenuCaption(step, context.editor.zoom, korean);
        drawButton(context, zoomMenuItemRect(i), caption.c_str(), isZoomStepSelected(step, context.editor.zoom),
                   kZoomItemColour);
    }
}

void paintLanguageMenu(PaintContext& context) {
    // Clamped once here, so that the string lookups and the comparison with each row use a
    // language within range.
    const UiLanguage current = clampUiLanguage(context.state.language);
    paintMenuPanel(context, kLanguageMenuRect, kLanguageMenuOutline);
    drawText(context, context.editor.captionFormat.get(), uiString(current, kStringLanguageMenuTitle),
             kLanguageMenuTitleRect, kLanguageMenuTitleColour);
    for (UiLanguage j = 0; j < kUiLanguageCount; ++j) {
        // The first piece is made a std::string so that + joins text; two plain character pointers
        // cannot be added.
        const std::string caption = std::string(j == current ? kSelectedMark : kUnselectedMark) +
                                    languageNativeName(j) + "  (" + languageCode(j) + ")";
        drawButton(context, languageMenuItemRect(j), caption.c_str(), j == current, kLanguageItemColour);
    }
    // The cached preferences say whether the language follows the system.
    const bool automatic = uiPrefs().explicitLanguage != 1;
    // Any explicitLanguage other than 1 counts as automatic. The row of the language in use keeps
    // its tick in that case, so two rows can be ticked at once: that language and this one.
    const std::string caption =
        std::string(automatic ? kSelectedMark : "\u27F3 ") + uiString(current, kStringAutoLanguage);
    drawButton(context, kLanguageMenuAutoItemRect, caption.c_str(), automatic, kAutoLanguageColour);
}

void paintHelpMenu(PaintContext& context) {
    const UiLanguage language = clampUiLanguage(context.state.language);
    const bool hintsOn = context.state.hoverHintsOn;
    paintMenuPanel(context, kHelpMenuRect, kHelpMenuOutline);
    drawText(context, context.editor.captionFormat.get(), uiString(language, kStringHelpMenuTitle), kHelpMenuTitleRect,
             kHelpMenuTitleColour);
    // The hint setting picks both the wording of the row and its highlight.
    drawButton(context, kHelpMenuHintsItemRect, uiString(language, hintsOn ? kStringHintsOnRow : kStringHintsOffRow),
               hintsOn, kHintsItemColour);
    // This row is an action with no on or off state, so it is not highlighted.
    drawButton(context, kHelpMenuManualItemRect, uiString(language, kStringManualRow), false, kManualItemColour);
}

} // namespace

// If more than one flag is set, only the first in the order zoom, language, help is drawn. False
// means that no menu is open and nothing was painted.
bool paintOpenMenu(PaintContext& context) {
    const EditorMenuState& menus = context.editor.menus;
    if (menus.zoomOpen) {
        paintZoomMenu(context);
    } else if (menus.languageOpen) {
        paintLanguageMenu(context);
    } else if (menus.helpOpen) {
        paintHelpMenu(context);
    } else {
        return false;
    }
    return true;
}

// Has to run after the regions, since the card lies over them. It needs the hints switched on and
// the pointer inside the editor; a dragKnob of 0 or more, a nonzero padGesture or a grip drag
// keeps it away.
void paintHoverCard(PaintContext& context) {
    const D2DEditorWnd& editor = context.editor;
    const EditorGestureState& gesture = editor.gesture;
    // A card would only cover what a gesture is working on.
    if (!context.state.hoverHintsOn || !editor.hover.inside || gesture.dragKnob >= 0 || gesture.padGesture != 0 ||
        gesture.gripDrag)
        return;
    // Takes the telemetry already read for this frame, so the card is built from the same snapshot
    // as the knobs.
    const HoverPopover card = buildHoverPopover(editor.hover.x, editor.hover.y, editor.callbacks, editor.telemetry,
                                                context.state.mixLockOn, clampUiLanguage(context.state.language));
    if (!card.visible) return;

    // Everything below is measured from this corner, so the card moves as one piece when its
    // placement changes.
    const UiRect body = placeHoverCard(card.anchor);
    const float left = body.x;
    const float top = body.y;
    const UiColor& border = card.warm ? kWarmCardBorder : kCoolCardBorder;
    // The shadow has the card's size but sits 4 units lower. It is painted first, so mainly a
    // strip along the bottom edge remains visible.
    fillRoundedRect(context, UiRect{left, top + kCardShadowDrop, body.w, body.h}, kHoverCardRadius, kCardShadow);
    fillRoundedRect(context, body, kHoverCardRadius, kCardFill);
    strokeRoundedRect(context, body, kHoverCardRadius, border, kCardStroke);

    IDWriteTextFormat* text = editor.textFormat.get();
    drawText(context, text, card.title.c_str(), rectFromCorners(left + 11, top + 6, left + 248, top + 24),
             kPrimaryTextColor);
    // Without a value format both the box and its text are left out, unlike on the knobs, where
    // the box stays.
    if (editor.valueFormat) {
        // The title ends at 248 and this box starts at 254, leaving a gap of 6 units. A wider
        // title area would run into the box.
        const UiRect valueBox = rectFromCorners(left + 254, top + 6.5f, left + 342, top + 23.5f);
        // The fill is the border colour darkened to 22 percent: the warm border 1.0, 0.72, 0.26
        // becomes about 0.22, 0.16, 0.06.
        fillRoundedRect(context, valueBox, kCardValueBoxRadius,
                        UiColor{border.r * kCardValueBoxTint, border.g * kCardValueBoxTint,
                                border.b * kCardValueBoxTint, kCardValueBoxAlpha});
        drawText(context, editor.valueFormat.get(), card.value.c_str(), valueBox, border);
    }
    // The body text has 50 units of height, from 27 to 77, and the last line starts 3 units below
    // it. More room for one means moving the other.
    drawText(context, editor.bodyFormat.get(), card.line1.c_str(),
             rectFromCorners(left + 11, top + 27, left + 341, top + 77), kCardBodyColour);
    drawText(context, text, card.line2.c_str(), rectFromCorners(left + 11, top + 80, left + 341, top + 98), border);
}

} // namespace tarvinole::ui
