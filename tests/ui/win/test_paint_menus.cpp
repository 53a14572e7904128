// The drop-down menus of the top strip and the hover help card.

#include "paint_test_support.h"

#include "ui/hover_card_placement.h"
#include "ui/hover_popover.h"
#include "ui/ui_prefs.h"

namespace tarvinole::ui {
namespace {

using test::colourDistance;
using test::PaintTest;
using test::Rgba;
using test::kInactiveFill;
using test::activeFill;

// Tests open a menu or place the mouse through the editor's state, render, and compare row fills,
// borders and text areas with expected colours or with pixels captured from an earlier frame. The
// preferences live in shared storage outside the editor, so the fixture copies them in SetUp,
// tests change them through pinPrefs, and TearDown puts the copy back. The hover tests build the
// same card directly to learn where it belongs, then look for its border in the picture. Captured
// pixels have to be taken before the next render.
constexpr Rgba kWarmBorder{1.0f, 0.72f, 0.26f, 1};
constexpr Rgba kCoolBorder{0.30f, 0.88f, 1.0f, 1};

class MenuPaintTest : public PaintTest {
protected:
    void SetUp() override {
        PaintTest::SetUp();
        // Taken after the base set-up and held by value, because uiPrefs() hands out the shared
        // object itself and a reference would follow the later changes.
        savedPrefs = uiPrefs();
    }
    // GoogleTest runs TearDown after a fatal assertion too, so the shared preferences come back
    // even when a test stops early.
    void TearDown() override { uiPrefs() = savedPrefs; }

    // Sets the three fields together, so a frame does not depend on a value left by an earlier
    // step. For hints and explicitLanguage, 0 means off and 1 means on.
    void pinPrefs(int32_t hints, UiLanguage language, int32_t explicitLanguage) {
        uiPrefs().hints = hints;
        uiPrefs().language = language;
        uiPrefs().explicitLanguage = explicitLanguage;
    }

    // Three units in from the left edge at mid height gives the row's fill, close to the border
    // and ahead of the text.
    Rgba face(const UiRect& rect) const { return at(rect.x + 3.0f, rect.centerY()); }

    // Builds one character per row: '#' for the active fill, '.' for the inactive one and '?' for
    // neither. The '?' keeps an unexpected colour from passing as an unmarked row. RectOf is any
    // callable that maps a row index to its rectangle.
    template <typename RectOf>
    std::string itemsSeen(int32_t count, RectOf rectOf, const UiColor& base) const {
        std::string seen;
        for (int32_t i = 0; i < count; ++i) {
            const Rgba c = face(rectOf(i));
            seen += colourDistance(c, activeFill(base)) < 0.04f ? '#'
                    : colourDistance(c, kInactiveFill) < 0.04f  ? '.'
                                                                : '?';
        }
        return seen;
    }

    UiPrefs savedPrefs;
};

TEST_F(MenuPaintTest, ZoomMenuMarksTheStepNearTheZoom) {
    editor().menus.zoomOpen = true;
    const UiColor item{0.38f, 0.92f, 1.0f, 1};
    struct Case {
        float zoom;
        const char* items;
    };
    // 1.22 marks row 2 without matching a step exactly, while 1.12 marks none. The mark therefore
    // needs the zoom to be close to a step; picking the nearest one regardless would have marked a
    // row for 1.12.
    for (const Case& c : {Case{1.0f, ".#...."}, Case{1.12f, "......"}, Case{1.22f, "..#..."}, Case{2.0f, ".....#"}}) {
        editor().zoom = c.zoom;
        // The zoom goes into the picture's name as a whole percentage, for example menu_zoom_112,
        // so each case has its own file.
        render("menu_zoom_" + std::to_string(static_cast<int>(c.zoom * 100)));
        EXPECT_EQ(itemsSeen(6, zoomMenuItemRect, item), c.items) << c.zoom;
    }
    // The panel itself: the menu colour inside, the cyan outline at its edge.
    EXPECT_LT(colourDistance(at(kZoomMenuRect.x + 4.0f, kZoomMenuRect.bottom() - 6.0f),
                             Rgba{0.032f, 0.042f, 0.06f, 1}),
              0.03f);
}

TEST_F(MenuPaintTest, LanguageMenuMarksTheLanguageAndTheAutomaticRow) {
    editor().menus.languageOpen = true;
    const UiColor item{1.0f, 0.76f, 0.30f, 1};
    const UiColor automatic{0.30f, 0.92f, 0.82f, 1};
    // With explicitLanguage at 0 both marks show at once: row 0 for the language in use and the
    // automatic row for how it was chosen. Setting it to 1 clears the second mark and leaves the
    // first.
    pinPrefs(1, kLanguageEnglish, 0);
    render("menu_language_auto");
    EXPECT_EQ(itemsSeen(7, languageMenuItemRect, item), "#......");
    EXPECT_LT(colourDistance(face(kLanguageMenuAutoItemRect), activeFill(automatic)), 0.04f);
    pinPrefs(1, kLanguageEnglish, 1);
    render("menu_language_explicit");
    EXPECT_LT(colourDistance(face(kLanguageMenuAutoItemRect), kInactiveFill), 0.04f);
    // Captured from the explicit English frame, so the Korean frame that follows differs from it
    // in the language alone.
    const std::vector<Rgba> englishTitle = capture(kLanguageMenuTitleRect);
    pinPrefs(1, kLanguageKorean, 1);
    render("menu_language_korean");
    EXPECT_EQ(itemsSeen(7, languageMenuItemRect, item), ".#.....");
    EXPECT_GT(differingPixels(capture(kLanguageMenuTitleRect), englishTitle), 100);
}

TEST_F(MenuPaintTest, ZoomMenuTitleFollowsKorean) {
    editor().menus.zoomOpen = true;
    pinPrefs(1, kLanguageEnglish, 1);
    render("menu_zoom_english");
    const std::vector<Rgba> english = capture(kZoomMenuTitleRect);
    // The row text is captured as well as the title, because the row at index 1 also has wording
    // that changes with the language.
    const std::vector<Rgba> englishDefault = capture(zoomMenuItemRect(1));
    pinPrefs(1, kLanguageKorean, 1);
    render("menu_zoom_korean");
    EXPECT_GT(differingPixels(capture(kZoomMenuTitleRect), english), 100);
    EXPECT_GT(differingPixels(capture(zoomMenuItemRect(1)), englishDefault), 100);
    // Another language keeps the English texts.
    pinPrefs(1, kLanguageGerman, 1);
    render("menu_zoom_german");
    // Exactly zero differing pixels are required. German must give the same title as English, down
    // to the antialiasing.
    EXPECT_EQ(differingPixels(capture(kZoomMenuTitleRect), english), 0);
}

TEST_F(MenuPaintTest, HelpMenuShowsTheHintsState) {
    editor().menus.helpOpen = true;
    render("menu_help");
    // The hints row is a switch and shows its state through the active fill, while the manual row
    // keeps the inactive fill.
    EXPECT_LT(colourDistance(face(kHelpMenuHintsItemRect), activeFill({0.28f, 0.94f, 0.76f, 1})), 0.04f);
    EXPECT_LT(colourDistance(face(kHelpMenuManualItemRect), kInactiveFill), 0.04f);
}

TEST_F(MenuPaintTest, OnlyTheFirstOpenMenuIsDrawnAndNoneOverTheBrowser) {
    render("menu_none");
    // Inside the help menu but outside the zoom menu; beside the browser panel but inside the zoom menu.
    const UiPoint helpOnly{760.0f, 100.0f};
    // The browser panel does not cover this point. If the plain colour returns here, the menu was
    // really left out and is not just hidden beneath the panel.
    const UiPoint zoomBesideBrowser{1001.5f, 150.0f};
    const Rgba plainHelp = at(helpOnly);
    const Rgba plainZoom = at(zoomBesideBrowser);

    // Both flags are set together to test the precedence: the zoom menu wins and the help menu's
    // own area must look as if nothing were open. They stay set for the browser frame below.
    editor().menus.zoomOpen = true;
    editor().menus.helpOpen = true;
    render("menu_zoom_and_help");
    EXPECT_LT(colourDistance(at(helpOnly), plainHelp), 0.01f);
    EXPECT_GT(colourDistance(at(zoomBesideBrowser), plainZoom), 0.05f);

    editor().browser.open = true;
    render("menu_under_browser");
    EXPECT_LT(colourDistance(at(zoomBesideBrowser), plainZoom), 0.01f);
    editor().browser.open = false;
}

// Adds the hover card to the menu fixture and keeps its saving of preferences. hoverAt tells the
// editor where the mouse is, cardAt builds the card for the same point without painting, and
// borderSeen measures whether that card's outline is in the frame.
class HoverCardPaintTest : public MenuPaintTest {
protected:
    void hoverAt(float x, float y) {
        editor().hover.x = x;
        editor().hover.y = y;
        // The position alone is not enough: with inside false the editor draws no card, as the
        // gesture test below checks.
        editor().hover.inside = true;
    }
    // How much of the card's left edge shows the border colour.
    int32_t borderSeen(const UiRect& card, const Rgba& border) const {
        // The strip is 1.2 units wide and straddles the left edge, 0.6 on either side. It starts
        // 20 units below the top, which keeps it away from the corner, and runs for 60.
        return canvas.countNear(UiRect{card.x - 0.6f, card.y + 20.0f, 1.2f, 60.0f}, border, 0.12f);
    }
    HoverPopover cardAt(float x, float y) const {
        // The language is passed as English explicitly, so the result does not depend on the
        // pinned preferences.
        return buildHoverPopover(x, y, editor().callbacks, editor().telemetry, false, kLanguageEnglish);
    }
};

TEST_F(HoverCardPaintTest, CardAboveALowerKnobAndBelowATab) {
    pinPrefs(1, kLanguageEnglish, 1);
    struct Case {
        const char* name;
        UiPoint point;
        float left;
        float top;
    };
    const UiRect& envKnob = kKnobLayout[14].hitRect;
    const UiRect tab = routingTabRect(1);
    // The expected corners are written out as numbers, so a change in the placement rules fails
    // here. Taking them from placeHoverCard would compare the function with itself.
    const Case cases[] = {
        {"hover_env_attack", {envKnob.centerX(), envKnob.centerY()}, 18.0f, 460.0f},
        {"hover_routing_tab", {tab.centerX(), tab.centerY()}, 97.0f, 89.0f},
        {"hover_tank_view", {318.0f, 249.0f}, 142.0f, 100.0f},
        {"hover_help_button", {1042.0f, 24.0f}, 710.0f, 48.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HoverPopover card = cardAt(c.point.x, c.point.y);
        // Fatal, because the anchor of an invisible card gives no position to check.
        ASSERT_TRUE(card.visible);
        const UiRect placed = placeHoverCard(card.anchor);
        EXPECT_FLOAT_EQ(placed.x, c.left);
        EXPECT_FLOAT_EQ(placed.y, c.top);
        hoverAt(c.point.x, c.point.y);
        render(c.name);
        // A card says whether it is warm, and that selects which of the two border colours to look
        // for.
        const Rgba border = card.warm ? kWarmBorder : kCoolBorder;
        EXPECT_GT(borderSeen(placed, border), 60);
        // The body below the hint line is the card's own dark fill.
        EXPECT_LT(colourDistance(at(placed.x + 200.0f, placed.y + 101.0f), Rgba{0.028f, 0.036f, 0.052f, 1}), 0.04f);
    }
}

TEST_F(HoverCardPaintTest, NoCardWhileAGestureRunsOrTheMouseIsOutside) {
    pinPrefs(1, kLanguageEnglish, 1);
    const UiRect& knob = kKnobLayout[14].hitRect;
    const UiRect placed = placeHoverCard(cardAt(knob.centerX(), knob.centerY()).anchor);
    const Rgba border = cardAt(knob.centerX(), knob.centerY()).warm ? kWarmBorder : kCoolBorder;
    hoverAt(knob.centerX(), knob.centerY());
    render("hover_shown");
    // The card must be seen first, otherwise the checks for its absence below would pass without
    // testing anything. Each later step sets one condition and undoes it again, so a missing card
    // can be put down to that condition.
    ASSERT_GT(borderSeen(placed, border), 60);

    editor().gesture.dragKnob = 14;
    render("hover_during_drag");
    // Fewer than 10 matches counts as no card. The small allowance covers stray pixels of a
    // similar colour in whatever lies beneath the edge.
    EXPECT_LT(borderSeen(placed, border), 10);
    // No drag is -1 and not 0, since 0 is the index of a real knob.
    editor().gesture.dragKnob = -1;

    editor().gesture.padGesture = 1;
    render("hover_during_pad");
    EXPECT_LT(borderSeen(placed, border), 10);
    editor().gesture.padGesture = 0;

    editor().hover.inside = false;
    render("hover_outside");
    EXPECT_LT(borderSeen(placed, border), 10);

    editor().hover.inside = true;
    editor().menus.helpOpen = true;
    render("hover_under_menu");
    EXPECT_LT(borderSeen(placed, border), 10);
    editor().menus.helpOpen = false;

    pinPrefs(0, kLanguageEnglish, 1);
    render("hover_hints_off");
    EXPECT_LT(borderSeen(placed, border), 10);
}

TEST_F(HoverCardPaintTest, CardSpeaksTheUiLanguage) {
    const UiRect& knob = kKnobLayout[7].hitRect;
    hoverAt(knob.centerX(), knob.centerY());
    const UiRect placed = placeHoverCard(cardAt(knob.centerX(), knob.centerY()).anchor);
    // One title area serves both languages, because the card's position is computed once.
    const UiRect title = rectFromCorners(placed.x + 11, placed.y + 6, placed.x + 248, placed.y + 24);
    pinPrefs(1, kLanguageEnglish, 1);
    render("hover_cutoff_en");
    const std::vector<Rgba> english = capture(title);
    pinPrefs(1, kLanguageKorean, 1);
    render("hover_cutoff_ko");
    // A blank title would also differ from the English one, so bright pixels are required as proof
    // that Korean glyphs were drawn.
    EXPECT_GT(canvas.region(title).maxLuminance, 0.6f);
    EXPECT_GT(differingPixels(capture(title), english), 200);
}

} // namespace
} // namespace tarvinole::ui
