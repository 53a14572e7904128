/*
 * Checks where a 352 by 104 hover card lands for a given anchor rectangle. The rows cover cards
 * above and below their anchor and the limits on the position: left 18 to 710, top 46 to 582. Some
 * anchors come from the editor's own layout, so moving those controls changes the expected
 * numbers.
 */
#include "ui/hover_card_placement.h"

#include <gtest/gtest.h>

namespace tarvinole::ui {
namespace {

TEST(HoverCardPlacement, CardSitsBesideItsAnchorInsideTheEditor) {
    struct Case {
        const char* name;
        UiRect anchor;
        float left;
        float top;
    };
    // The card is centred on its anchor: 500 + 10 - 176 = 334. Below, it keeps a gap of 10: 320 +
    // 20 + 10 = 350. Above, 710 - 10 - 104 = 596 is then limited to 582.
    const Case cases[] = {
        {"a lower-row knob: above it", kKnobLayout[14].hitRect, 18.0f, 460.0f},
        {"a big knob of the middle row: above it", kKnobLayout[7].hitRect, 399.5f, 304.0f},
        {"a tab at y 51: below it", routingTabRect(1), 97.0f, 89.0f},
        {"a top-strip item: below, limited to the right", topStripRect(TopStripItem::Help), 710.0f, 48.0f},
        {"the tank view: just inside its top", kTankPadRect, 142.0f, 100.0f},
        {"far right", UiRect{1030, 100, 20, 20}, 710.0f, 130.0f},
        {"far left", UiRect{0, 100, 20, 20}, 18.0f, 130.0f},
        {"bottom edge: limited to 582", UiRect{500, 710, 20, 9}, 334.0f, 582.0f},
        {"an anchor at y 320 still gets the card below", UiRect{500, 320, 20, 20}, 334.0f, 350.0f},
        {"top edge: limited to 46", UiRect{500, 0, 20, 10}, 334.0f, 46.0f},
    };
    for (const Case& c : cases) {
        const UiRect card = placeHoverCard(c.anchor);
        EXPECT_FLOAT_EQ(card.x, c.left) << c.name;
        EXPECT_FLOAT_EQ(card.y, c.top) << c.name;
        EXPECT_FLOAT_EQ(card.w, 352.0f) << c.name;
        EXPECT_FLOAT_EQ(card.h, 104.0f) << c.name;
    }
}

} // namespace
} // namespace tarvinole::ui
